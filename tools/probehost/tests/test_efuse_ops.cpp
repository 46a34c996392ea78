// The eFuse operations against a stand-in `program` command that records
// what it is asked to play: the length of each vector program, the speeds,
// the read-back length checks and the runs that must play nothing.
#include <gtest/gtest.h>
#include <tcl.h>

#include <deque>
#include <string>
#include <vector>

#include "arch/chip_idcode.h"
#include "arch/chip_type.h"
#include "commands/security/nw_efuse_ops.h"
#include "commands/efusemap/tr_efuse.h"
#include "config/svf/svf2vec.h"
#include "config/vecgen/bit2vec.h"
#include "log/log.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace {

struct Play {
  std::string line;
  size_t tcks = 0;
};

std::vector<Play> g_plays;
std::vector<std::string> g_messages;
int g_fail_from = -1;           // plays from this index on fail
std::string g_readback;         // what a vector play captures

void CaptureLine(const char* text, int, const char*) { g_messages.push_back(text); }

int StandInProgram(ClientData, Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  Play p;
  for (int i = 0; i < objc; ++i) p.line += std::string(i ? " " : "") + Tcl_GetString(objv[i]);
  const bool svf = p.line.find("-mode svf") != std::string::npos;
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  p.tcks = svf ? e->PinTckCount() : vectorStream().size() / 8;
  g_plays.push_back(p);
  if (g_fail_from >= 0 && static_cast<int>(g_plays.size()) > g_fail_from) return TCL_ERROR;
  if (!svf) {
    std::deque<char>& chars = e->tdoCaptureStream();
    chars.assign(g_readback.begin(), g_readback.end());
  } else {
    e->Readback().Clear();
  }
  return TCL_OK;
}

// Rows of a read pass's word scans (two a clock): 747 clocks for TR (the
// key included), 570 for QV3; the IDCODE that closes it is read from row
// 1397 (TR) or 1043 (QV3), last bit first.
constexpr size_t kTrReadRows = 1494, kQvReadRows = 1140;
constexpr size_t kTrIdcodeRow = 1397, kQvIdcodeRow = 1043;

// `capture` with the IDCODE of `device` written in at `row`.
std::string WithIdcode(std::string capture, size_t row, const char* device) {
  const uint32_t id = cfg::ConfigChipIDCode::Instance()->GetIdcodeOfName(device);
  for (int i = 0; i < 32 && row + 2 * i < capture.size(); ++i) capture[row + 2 * static_cast<size_t>(i)] = ((id >> i) & 1u) ? '1' : '0';
  return capture;
}

// A read pass's capture of TR words: every character `fill` except the
// given bits of TRIM_EXTRA (from character 511, one TCK apart), and the
// IDCODE of a TR6 device.
std::string TrCapture(const std::vector<int>& trim_extra_bits, char fill = '0', size_t length = kTrReadRows) {
  std::string s(length, fill);
  for (int k : trim_extra_bits) s[511 + 2 * static_cast<size_t>(k)] = '1';
  return WithIdcode(s, kTrIdcodeRow, "tr6_4");
}
std::string QvCapture(char fill = '0', size_t length = kQvReadRows) {
  return WithIdcode(std::string(length, fill), kQvIdcodeRow, "varkel_20");
}

class EfuseOps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterMessageCatalogue(); }
  void SetUp() override {
    consoleEcho = false;
    SetLogHook(CaptureLine);
    g_plays.clear();
    g_messages.clear();
    g_fail_from = -1;
    g_readback = TrCapture({}, '1');
    Tcl_CreateObjCommand(GetThreadInterp(), "program", StandInProgram, nullptr, nullptr);
  }
  void TearDown() override { SetLogHook(nullptr); }
  Tcl_Interp* interp() { return GetThreadInterp(); }
  bool Logged(const std::string& text) const {
    for (const auto& m : g_messages)
      if (m.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(EfuseOps, TrBurnAndReadLengths) {
  ASSERT_TRUE(TrProgramEfuse(interp(), {}, {0, 1, 2, 3}, {}, {}, 0, 1, 1));
  ASSERT_EQ(g_plays.size(), 3u);
  // The TAP reset, IR 0x30, IR 0x61, four burns of 5 + 9 + 3000 TCK, the
  // closing steps.
  EXPECT_EQ(g_plays[0].line, "program -spd 1 -cable 0");
  EXPECT_EQ(g_plays[0].tcks, 6u + 58 + 4 * 3014 + 20901);
  EXPECT_EQ(g_plays[1].line, "program -spd 6 -cable 0");
  // The TAP reset (six clocks), then the access enable.
  EXPECT_EQ(g_plays[1].tcks, 6u + 14 + 69 + 20000);
  // The word scans, then IR 0x06 and the IDCODE.
  EXPECT_EQ(g_plays[2].tcks, 666u + 14 + 15 + 37 + 15);
  // A key bit burns three cells; a QV pass ends with 200 idle clocks, not 800.
  g_plays.clear();
  ASSERT_TRUE(TrProgramEfuse(interp(), {}, {}, {}, {5}, 2, 4, 1));
  EXPECT_EQ(g_plays[0].line, "program -spd 4 -cable 2");
  EXPECT_EQ(g_plays[0].tcks, 6u + 58 + 3 * 3014 + 20901);
  g_plays.clear();
  g_readback = QvCapture('1');
  ASSERT_TRUE(QvProgramEfuse(interp(), {1}, {}, {}, 0, 1, 1));
  EXPECT_EQ(g_plays[0].tcks, 6u + 58 + 3013 + 20301);
}

TEST_F(EfuseOps, BitsOutsideTheirWordAreRefusedBeforeAnyPlay) {
  EXPECT_FALSE(TrProgramEfuse(interp(), {}, {32}, {}, {}, 0, 1, 3));
  EXPECT_FALSE(TrProgramEfuse(interp(), {64}, {}, {}, {}, 0, 1, 3));
  EXPECT_FALSE(TrProgramEfuse(interp(), {}, {}, {}, {128}, 0, 1, 3));
  EXPECT_FALSE(QvProgramEfuse(interp(), {}, {}, {-1}, 0, 1, 3));
  EXPECT_TRUE(g_plays.empty());
}

TEST_F(EfuseOps, ReadBackLengthAndAttempts) {
  struct Case {
    size_t chars;
    bool ok;
  };
  // The capture must reach the IDCODE's last bit.
  for (const Case c : {Case{kTrIdcodeRow + 62, false}, Case{kTrIdcodeRow + 63, true}}) {
    g_readback = TrCapture({}, '0', c.chars);
    g_messages.clear();
    std::string d, t, te, k;
    EXPECT_EQ(TrReadEfuse(interp(), d, t, te, k, 0, 6), c.ok) << c.chars;
    EXPECT_EQ(Logged("PRG-8504 ERROR: program_spi: Out content file length error " + std::to_string(c.chars) + "."),
              !c.ok);
  }
  std::string d, t, te;
  g_readback = QvCapture('0', kQvIdcodeRow + 62);
  EXPECT_FALSE(QvReadEfuse(interp(), d, t, te, 0, 6));
  g_readback = QvCapture('0', kQvIdcodeRow + 63);
  EXPECT_TRUE(QvReadEfuse(interp(), d, t, te, 0, 6));
  EXPECT_EQ(te, std::string(32, '0'));
  // No device of the family answers: all zeros, all ones, another family's
  // IDCODE (a TR read of a QV3 device and back).  Nothing passes for read.
  struct Refused {
    std::string capture;
    bool tr;
  };
  for (const Refused& r : {Refused{std::string(kTrReadRows, '0'), true}, Refused{std::string(kTrReadRows, '1'), true},
                           Refused{WithIdcode(std::string(kTrReadRows, '0'), kTrIdcodeRow, "varkel_20"), true},
                           Refused{WithIdcode(std::string(kQvReadRows, '0'), kQvIdcodeRow, "tr6_4"), false}}) {
    g_readback = r.capture;
    g_messages.clear();
    std::string a = "x", b = "x", c = "x", k = "x";
    EXPECT_FALSE(r.tr ? TrReadEfuse(interp(), a, b, c, k, 0, 6) : QvReadEfuse(interp(), a, b, c, 0, 6));
    EXPECT_EQ(a + b + c + k, "xxxx");
    EXPECT_TRUE(Logged("PRG-9640 ERROR: ")) << (g_messages.empty() ? "" : g_messages.back());
  }
  // A bit that never reads 1: three burns, then the failure.
  g_plays.clear();
  g_readback = TrCapture({});
  EXPECT_FALSE(TrProgramEfuse(interp(), {}, {0}, {}, {}, 0, 1, 3));
  EXPECT_EQ(g_plays.size(), 9u);
  g_plays.clear();
  EXPECT_FALSE(TrProgramEfuse(interp(), {}, {0}, {}, {}, 0, 1, 0));
  EXPECT_EQ(g_plays.size(), 3u);
}

TEST_F(EfuseOps, VariantFlagIsTheMajorityOfItsThreeBits) {
  struct Case {
    std::vector<int> bits;
    bool flag;
  };
  for (const Case& c : {Case{{}, false}, Case{{23}, false}, Case{{23, 25}, true}, Case{{23, 24, 25}, true},
                        Case{{22, 26}, false}}) {
    g_readback = TrCapture(c.bits);
    EXPECT_EQ(ReadTrEfuseVariantFlag(interp(), 0), c.flag) << c.bits.size();
  }
  g_fail_from = 0;
  EXPECT_TRUE(ReadTrEfuseVariantFlag(interp(), 0));  // no device to read
}

TEST_F(EfuseOps, TrKeyOperationsRefuseBeforeBurning) {
  std::string message;
  EXPECT_FALSE(TrProgramEncryptKey(interp(), std::string(127, '1'), message, 0));
  EXPECT_EQ(message, "Key format error");
  EXPECT_TRUE(g_plays.empty());
  // Lock bits 26 and 27 set: nothing burns.
  g_readback = TrCapture({26, 27});
  EXPECT_FALSE(TrProgramEncryptKey(interp(), std::string(128, '1'), message, 0));
  EXPECT_EQ(message, "encrypt key has been locked");
  EXPECT_EQ(g_plays.size(), 2u);  // the read only
  g_plays.clear();
  EXPECT_FALSE(TrProgramKeyLock(interp(), message, 0));
  EXPECT_EQ(g_plays.size(), 2u);
  g_fail_from = 0;
  EXPECT_FALSE(TrProgramKeyLock(interp(), message, 0));
  EXPECT_EQ(message, "Failed to program encrypt key lock!");
}

TEST_F(EfuseOps, NwSpeedsAndRunsThatPlayNothing) {
  NwEfuseInfo map("nw2_100");
  // The two lock checks at speed 6, the read at its own speed; the stand-in
  // captures nothing, so the read finds its captures missing.
  EXPECT_FALSE(ReadNwEfuse(interp(), map, 1, 9));
  ASSERT_EQ(g_plays.size(), 3u);
  EXPECT_EQ(g_plays[0].line, "program -mode svf -spd 6 -cable 1");
  EXPECT_EQ(g_plays[1].line, "program -mode svf -spd 6 -cable 1");
  EXPECT_EQ(g_plays[2].line, "program -mode svf -spd 9 -cable 1");
  EXPECT_TRUE(Logged("get readback content fail"));
  // No field set: nothing is played at all.
  g_plays.clear();
  EXPECT_FALSE(ProgramNwEfuse(interp(), map, 0, 9));
  EXPECT_TRUE(g_plays.empty());
  // One field set: played at speed 3 whatever the caller's speed.
  ASSERT_TRUE(map.SetFieldValue("USER2", "1"));
  EXPECT_TRUE(ProgramNwEfuse(interp(), map, 0, 9));
  ASSERT_EQ(g_plays.size(), 1u);
  EXPECT_EQ(g_plays[0].line, "program -mode svf -spd 3 -cable 0");
  // A key field whose lock check cannot run is refused, and so is the run.
  NwEfuseInfo key_map("nw2_100");
  ASSERT_TRUE(key_map.SetFieldValue("DECRYPT_KEY", "1"));
  g_plays.clear();
  g_fail_from = 0;
  EXPECT_FALSE(ProgramNwEfuse(interp(), key_map, 0, 3));
  EXPECT_EQ(g_plays.size(), 1u);  // the lock check only
  g_fail_from = -1;
  g_plays.clear();
  EXPECT_TRUE(NwSetEfuseKeyLock(interp(), kDecryptKeyLock, map, 0));
  ASSERT_EQ(g_plays.size(), 2u);
  EXPECT_EQ(g_plays[1].line, "program -mode svf -spd 6 -cable 0");
  std::string message;
  g_plays.clear();
  EXPECT_FALSE(NWProgramEncryptKey(interp(), std::string(64, '1'), message, ChipType("nw2_100"), 0));
  EXPECT_EQ(message, "Key format error");
  EXPECT_TRUE(g_plays.empty());
}

}  // namespace
