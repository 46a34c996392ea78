// The padding of vector plays for a target inside a chain: instruction scans
// with the others' BYPASS bits around the own ones, bridge writes followed by
// one bit per device nearer TDI only, reads also by one per device nearer
// TDO with their marks that many clocks later (a register read of the
// target: later by the devices nearer TDO alone), no pad clock under the
// frame-step instruction, the guard byte in front of bridge scans, and the
// captured rows taken back to the one-device form.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "arch/open_constants.h"
#include "config/svf/chain_pad.h"
#include "config/svf/play_settings.h"
#include "config/svf/tap.h"
#include "config/svf/vector_stream.h"

namespace {

void Clk(std::string& rows, char tdi, char tms, char mark = 'X') {
  rows += std::string{'0', tdi, tms, mark};
  rows += std::string{'1', tdi, tms, mark};
}

// An IR scan of `ir` (8 bits, low bit first) from Run-Test/Idle back to it.
void Ir(std::string& rows, unsigned ir) {
  for (char t : {'1', '1', '0', '0'}) Clk(rows, '0', t);
  for (int i = 0; i < 8; ++i) Clk(rows, (ir >> i) & 1u ? '1' : '0', i == 7 ? '1' : '0');
  for (char t : {'1', '0'}) Clk(rows, '0', t);
}

// A DR scan of the bits in shift order, every bit marked `mark`.
void Dr(std::string& rows, const std::string& bits, char mark) {
  for (char t : {'1', '0', '0'}) Clk(rows, '0', t);
  for (size_t i = 0; i < bits.size(); ++i) Clk(rows, bits[i], i + 1 == bits.size() ? '1' : '0', mark);
  for (char t : {'1', '0'}) Clk(rows, '0', t);
}

std::string Byte(unsigned v) {
  std::string s;
  for (int b = 7; b >= 0; --b) s += (v >> b) & 1u ? '1' : '0';
  return s;
}

struct Scan {
  bool ir;
  std::string tdi;
  std::string marks;  // the second row's mark of each clock
  size_t first_clock; // clock index of its first shifted bit
};

// The scans of a padded stream, read with a TAP of its own.
std::vector<Scan> Scans(const std::string& rows) {
  std::vector<Scan> scans;
  TapState s = TAP_RESET;
  for (size_t c = 0; 8 * c + 8 <= rows.size(); ++c) {
    const char* r1 = rows.data() + 8 * c + 4;
    const bool shifting = s == TAP_IRSHIFT || s == TAP_DRSHIFT;
    if (shifting) {
      if (scans.empty() || scans.back().first_clock + scans.back().tdi.size() != c)
        scans.push_back({s == TAP_IRSHIFT, "", "", c});
      scans.back().tdi += r1[1];
      scans.back().marks += r1[3];
    }
    s = TapNextState(s, r1[2] == '1');
  }
  return scans;
}

class ChainPadTest : public ::testing::Test {
 protected:
  void TearDown() override { SetChainPadding(nullptr); }
  // One device nearer TDI, one nearer TDO, 8-bit instructions.
  ChainPadding Middle(bool guard = false) {
    ChainPadding p;
    p.hir = "11111111";
    p.tir = "11111111";
    p.before = 1;
    p.after = 1;
    p.guard = guard;
    return p;
  }
  std::string Pad(const std::string& rows) {
    VectorRowStream v;
    v.AppendRaw(rows);
    PadVectorStream(v);
    return v.ToString();
  }
};

TEST_F(ChainPadTest, ScansPaddedForTheOtherDevices) {
  std::string rows;
  for (int i = 0; i < 5; ++i) Clk(rows, '0', '1');
  Clk(rows, '0', '0');
  Ir(rows, 0x39);
  Dr(rows, Byte(0x06), 'r');                             // write enable: a write
  Dr(rows, Byte(0x05) + std::string(9, '0'), 'r');       // status read
  Dr(rows, std::string(5, '1'), 'X');                    // a write of no command (too short)
  Ir(rows, 0x80);
  Dr(rows, std::string(64, '0'), 'X');                   // not a bridge scan, nothing read
  Dr(rows, std::string(10, '1'), 'H');                   // not a bridge scan, compared
  const ChainPadding p = Middle();
  SetChainPadding(&p);
  const std::vector<Scan> scans = Scans(Pad(rows));
  ASSERT_EQ(scans.size(), 7u);
  // Instructions: the header (device nearer TDO) first, the trailer last.
  EXPECT_EQ(scans[0].tdi, "11111111" "10011100" "11111111");
  EXPECT_EQ(scans[4].tdi, "11111111" "00000001" "11111111");
  // Data scans: one 0 bit for the device nearer TDI after every scan, one
  // more for the device nearer TDO after a scan that reads.
  struct Case {
    size_t scan;
    std::string tdi;
  } cases[] = {
      {1, Byte(0x06) + "0"},
      {2, Byte(0x05) + std::string(9, '0') + "00"},
      {3, std::string(5, '1') + "0"},
      {5, std::string(64, '0') + "0"},
      {6, std::string(10, '1') + "00"},
  };
  for (const Case& c : cases) EXPECT_EQ(scans[c.scan].tdi, c.tdi) << c.scan;
  // The bridge read's marks: own clock j's mark on clock j + 2 (the bit
  // goes in through one device and its answer out through the other).  A
  // register of the target shifts out what it captured: its marks are late
  // by the device nearer TDO alone.
  EXPECT_EQ(scans[2].marks, "XX" + std::string(17, 'r'));
  EXPECT_EQ(scans[6].marks, "X" + std::string(10, 'H') + "X");
}

// A register read of the target behind other devices: its captured rows
// back to one per own row, row k holding what TDO gave one clock (the
// device nearer TDO) after own clock k; and a scan under the frame-step
// instruction, whose every clock steps the frame address, keeps its own
// clock count.
TEST_F(ChainPadTest, RegisterReadsAndFrameStepsBehindOtherDevices) {
  std::string rows;
  for (int i = 0; i < 5; ++i) Clk(rows, '0', '1');
  Clk(rows, '0', '0');
  Ir(rows, 0x3A);
  Dr(rows, std::string(40, '0'), 'X');
  Ir(rows, 0x38);
  Dr(rows, std::string(12, '0'), 'r');
  const ChainPadding p = Middle();
  SetChainPadding(&p);
  const std::string padded = Pad(rows);
  const std::vector<Scan> own = Scans(rows);
  const std::vector<Scan> out = Scans(padded);
  ASSERT_EQ(own.size(), 4u);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[1].tdi, std::string(40, '0'));
  EXPECT_EQ(out[3].tdi, std::string(12, '0') + "00");
  EXPECT_EQ(out[3].marks, "X" + std::string(12, 'r') + "X");
  // TDO of padded clock c: the clock number's low bit.
  std::deque<char> captured;
  for (size_t c = 0; 8 * c < padded.size(); ++c) captured.insert(captured.end(), 2, c & 1 ? '1' : '0');
  UnpadCapturedRows(captured, 0);
  ASSERT_EQ(captured.size(), rows.size() / 4);
  for (size_t j = 0; j < own[3].tdi.size(); ++j) {
    const size_t clock = out[3].first_clock + j + 1;
    EXPECT_EQ(captured[2 * (own[3].first_clock + j) + 1], clock & 1 ? '1' : '0') << j;
  }
}

TEST_F(ChainPadTest, GuardByteLeadsTheBridgeScansOnly) {
  std::string rows;
  for (int i = 0; i < 5; ++i) Clk(rows, '0', '1');
  Clk(rows, '0', '0');
  Ir(rows, 0x80);
  Dr(rows, std::string(64, '0'), 'X');
  Ir(rows, 0x39);
  Dr(rows, Byte(0x9F) + std::string(25, '0'), 'r');
  const ChainPadding p = Middle(true);
  SetChainPadding(&p);
  const std::vector<Scan> scans = Scans(Pad(rows));
  ASSERT_EQ(scans.size(), 4u);
  EXPECT_EQ(scans[1].tdi, std::string(64, '0') + "0");
  EXPECT_EQ(scans[3].tdi, Byte(arch_const::BridgeMarkerByte) + Byte(0x9F) + std::string(25, '0') + "00");
  EXPECT_EQ(scans[3].marks, std::string(10, 'X') + std::string(33, 'r'));
}

// The captured rows of a padded play, back to one per own row: row k of a
// read holds what TDO gave two clocks after the own bit k went in.
TEST_F(ChainPadTest, CapturedRowsBackToTheOwnRows) {
  std::string rows;
  for (int i = 0; i < 5; ++i) Clk(rows, '0', '1');
  Clk(rows, '0', '0');
  Ir(rows, 0x39);
  Dr(rows, Byte(0x06), 'r');
  Dr(rows, Byte(0x05) + std::string(9, '0'), 'r');
  const ChainPadding p = Middle(true);
  SetChainPadding(&p);
  const std::string padded = Pad(rows);
  // TDO of padded clock c: the clock number's low bit.
  std::deque<char> captured(3, 'z');  // rows of an earlier play stay
  for (size_t c = 0; 8 * c < padded.size(); ++c) captured.insert(captured.end(), 2, c & 1 ? '1' : '0');
  UnpadCapturedRows(captured, 3);
  ASSERT_EQ(captured.size(), 3 + rows.size() / 4);
  EXPECT_EQ(std::string(captured.begin(), captured.begin() + 3), "zzz");
  // The read's own bits in the one-device rows, and in the padded clocks.
  const std::vector<Scan> own = Scans(rows);
  const std::vector<Scan> out = Scans(padded);
  ASSERT_EQ(own.size(), 3u);
  ASSERT_EQ(out.size(), 3u);
  for (size_t j = 0; j < own[2].tdi.size(); ++j) {
    const size_t clock = out[2].first_clock + 8 + j + 2;  // guard, own bit j, two devices
    EXPECT_EQ(captured[3 + 2 * (own[2].first_clock + j) + 1], clock & 1 ? '1' : '0') << j;
  }
}

}  // namespace
