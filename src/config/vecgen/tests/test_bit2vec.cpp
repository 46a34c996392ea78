// Vector primitives, the SVF-to-vector converter, the flash page builders
// and the content checks, read back from the vector stream.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "arch/chip_idcode.h"
#include "arch/chip_type.h"
#include "config/cfgreg/config_regs.h"
#include "bits/bit_text.h"
#include "bits/crc_text.h"
#include "config/cfgreg/device_caps.h"
#include "config/packet/bit_file_id.h"
#include "config/packet/bit_tool_helpers.h"
#include "config/frame/frame_geometry.h"
#include "config/svf/chain_info.h"
#include "config/vecgen/bit_lines.h"
#include "config/vecgen/gen_state_writer.h"
#include "config/vecgen/vecgen.h"
#include "log/log.h"
#include "test_support.h"
#include "ui/message.h"

namespace {

// Filled by Capture through the log hook as "tag|text"; it is global because the hook is a plain
// function pointer with no place for a fixture. SetUp empties it, and tests that check several
// cases clear it again before the next one.
std::vector<std::string> g_messages;
void Capture(const char* text, int, const char* tag) { g_messages.push_back(std::string(tag) + "|" + text); }

// The code under test works on two globals, the vector stream and cfg::Gen(), and this fixture
// puts them in a known state. SetUp resets the stream, the four pins and threePhaseFlag, nothing
// else in Gen(): a test that relies on burstVectorLines, pageStreamList, MainBitLines or
// serialVecFlag has to set or clear it itself, since those values carry over from one test to the
// next.
class Bit2Vec : public ::testing::Test {
 protected:
  // Runs once per test suite. FileHelpers inherits it, so a full run calls both registrations a
  // second time for that suite.
  static void SetUpTestSuite() {
    RegisterMessageCatalogue();
    CreateConfigRegs();
  }
  void SetUp() override {
    g_messages.clear();
    consoleEcho = false;
    SetLogHook(Capture);
    vectorStream().clear();
    // A serial row is four characters: clock, TDI, TMS, TDO. These pin values are what the next
    // rows carry, so with them a plain clock cycle reads "000X" then "100X". pinExtra adds a fifth
    // column when it is not 'X'.
    cfg::Gen().pinTdi = '0';
    cfg::Gen().pinTms = '0';
    cfg::Gen().pinTdo = 'X';
    cfg::Gen().pinExtra = 'X';
    cfg::Gen().threePhaseFlag = 0;
  }
  void TearDown() override { SetLogHook(nullptr); }
  static std::string S() { return vectorStream().ToString(); }
  // Cuts the stream into rows of w characters. A tail shorter than w is dropped without a word, so
  // tests that care about the exact length compare the row count or S().size() as well.
  static std::vector<std::string> Rows(size_t w = 4) {
    std::vector<std::string> r;
    const std::string s = S();
    for (size_t i = 0; i + w <= s.size(); i += w) r.push_back(s.substr(i, w));
    return r;
  }
  // Substring search over tag and text together, so a caller can look for a message code or for a
  // piece of the wording.
  static bool Said(const std::string& part) {
    for (const auto& m : g_messages)
      if (m.find(part) != std::string::npos) return true;
    return false;
  }
};

TEST_F(Bit2Vec, ClockRowsAndThreePhase) {
  BIT2VEC::RunTest(3);
  EXPECT_EQ(S(), "000X100X000X100X000X100X");
  vectorStream().clear();
  // A three-phase cycle has the clock low, high and low again. With the extra column on the first
  // two rows the length is 5 + 5 + 4 = 14 characters.
  cfg::Gen().threePhaseFlag = 1;
  cfg::Gen().pinExtra = '1';
  BIT2VEC::ClockTck();
  EXPECT_EQ(S(), "000X1100X1000X");  // the third row has no extra column
  EXPECT_EQ(S().size(), 14u);
  vectorStream().clear();
  cfg::Gen().pinExtra = 'X';
  // Zero and negative clock counts write no row, and neither does TAP step 15; the three calls
  // together leave the stream empty.
  BIT2VEC::RunTest(0);
  BIT2VEC::RunTest(-4);
  BIT2VEC::TapStep(15);
  EXPECT_EQ(S(), "");
}

// "TDI" in either letter case shifts the text from its last character, "RTDI" from its first;
// "RTDO" does the same for the expected values. "1100" therefore leaves as 0011 or as 1100.
TEST_F(Bit2Vec, ShiftOrders) {
  struct Case {
    const char* order;
    const char* tdi_seen;
  } cases[] = {{"TDI", "0011"}, {"tdi", "0011"}, {"RTDI", "1100"}};
  for (const Case& c : cases) {
    vectorStream().clear();
    BIT2VEC::ShiftDR("1100", c.order, "", "TDO");
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 18u) << c.order;
    std::string tdi, tms;
    // Nine cycles of two rows, read at the clock-low row. TMS 1,0,0 walks from Run-Test/Idle to
    // Shift-DR, cycles 3 to 6 carry the four data bits with TMS rising on the last of them, and
    // 1,0 passes Update-DR back to idle. That gives "100000110".
    for (size_t k = 0; k < 9; ++k) {
      tms += rows[2 * k][2];
      if (k >= 3 && k < 7) tdi += rows[2 * k][1];
      EXPECT_EQ(rows[2 * k][3], 'X');
    }
    EXPECT_EQ(tdi, c.tdi_seen) << c.order;
    EXPECT_EQ(tms, "100000110") << c.order;
  }
  vectorStream().clear();
  // ShiftExit1 writes the data cycles without the moves into and out of the shift state: 4 bits, 8
  // rows. TDI "0101" from its last character is 1,0,1,0, and expected "1100" from its first is
  // H,H,L,L, each value standing on both rows of its cycle.
  BIT2VEC::ShiftExit1("0101", "TDI", "1100", "RTDO");
  std::string tdi, tdo;
  for (const auto& r : Rows()) tdi += r[1], tdo += r[3];
  EXPECT_EQ(tdi, "11001100");
  EXPECT_EQ(tdo, "HHHHLLLL");
  vectorStream().clear();
  // Two data bits against three expected ones: the lengths are compared before any row is written,
  // so the stream stays empty.
  BIT2VEC::ShiftExit1("01", "TDI", "011", "RTDO");
  EXPECT_TRUE(Said("PRG-9021"));
  EXPECT_EQ(S(), "");
}

// The mark in the TDO column depends on both order words. In these cases it is 'r' where just one
// of them carries the leading R, and 'X' where neither does.
TEST_F(Bit2Vec, ReadMarksByOrder) {
  struct Case {
    const char* order;
    const char* tdo_order;
    char mark;
  } cases[] = {{"RTDI", "TDO", 'r'}, {"TDI", "TDO", 'X'}, {"TDI", "RTDO", 'r'}};
  for (const Case& c : cases) {
    vectorStream().clear();
    BIT2VEC::ShiftExit1Read("10110011", c.order, "", c.tdo_order);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 16u);
    for (const auto& r : rows) EXPECT_EQ(r[3], c.mark) << c.order << " " << c.tdo_order;
  }
}

TEST_F(Bit2Vec, BurstShiftOfTwelveBits) {
  // SetUp does not empty this list, and the burst shift writes here instead of to the vector
  // stream, so lines of an earlier test would upset the count of six.
  cfg::Gen().burstVectorLines.clear();
  const std::string T = "010011000111";
  BIT2VEC::ShiftExit1Burst("101010101010", "TDI", T, "RTDO", true);
  ASSERT_EQ(cfg::Gen().burstVectorLines.size(), 6u);
  EXPECT_EQ(cfg::Gen().burstVectorLines[1].substr(3), "XXXXXXXX");
  EXPECT_EQ(cfg::Gen().burstVectorLines[3].substr(3), "LLLLLHLL");
  EXPECT_EQ(cfg::Gen().burstVectorLines[5].substr(3), "HHLLLHHH");
  EXPECT_EQ(cfg::Gen().burstVectorLines[5][2], '1');
  EXPECT_EQ(cfg::Gen().burstVectorLines[3][2], '0');
  EXPECT_TRUE(vectorStream().empty());
}

// The last bit of an SPI-direct shift is clocked with chip select low, and
// chip select rises one cycle later with the clock held low.
TEST_F(Bit2Vec, SpiDirectLastBitIsClocked) {
  // In this mode the third column is the chip select. Three bits make six rows with it low, then
  // two rows follow with it high and the clock at 0. The shift leaves pinTms at '1', which is why
  // the idle rows of RunTestSpiDir start from "011X". "101" reads the same from both ends, so this
  // test says nothing about bit order.
  BIT2VEC::SetResetPinState();
  BIT2VEC::ShiftSpiDir("101", "RTDI", "", "TDO");
  EXPECT_EQ(S(), "010X110X000X100X010X110X011X011X");
  EXPECT_EQ(cfg::Gen().pinTms, '1');
  vectorStream().clear();
  BIT2VEC::RunTestSpiDir(2);
  EXPECT_EQ(S(), "011X011X011X011X");
}

TEST_F(Bit2Vec, HelpersOfTheSequences) {
  // The result is 24 characters wide with leading zeros kept. 0xFFFFFF is the largest value that
  // fits; one more gives an empty string and a message instead of a cut number.
  EXPECT_EQ(BIT2VEC::DecToBin(0), std::string(24, '0'));
  EXPECT_EQ(BIT2VEC::DecToBin(0xFFFFFF), std::string(24, '1'));
  EXPECT_EQ(BIT2VEC::DecToBin(0x1000000), "");
  EXPECT_TRUE(Said("BIT2VEC::DecToBin: data is larger than 24 bits."));
  // A sequence of 10 bits takes 12 cycles, two more than its bits. For 70 bits the result is 66
  // cycles, which is 64 bits plus the same two: the excess is cut.
  BIT2VEC::ShiftMfgSequence(std::string(70, '1'));
  EXPECT_EQ(S().size(), 66u * 8);
  vectorStream().clear();
  BIT2VEC::ShiftMfgSequence("1010101010");
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 24u);
  EXPECT_EQ(rows[0], "000X");
  // Rows 4 and 6 are the clock-low rows of cycles 2 and 3. The sequence shows in the TMS column, 1
  // and then 0, while TDI stays at 1.
  EXPECT_EQ(rows[4], "011X");
  EXPECT_EQ(rows[6], "010X");
  EXPECT_EQ(IntToBytesLE(0x12345678), (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}));
}

TEST_F(Bit2Vec, ByteCycles) {
  cfg::Gen().serialVecFlag = 0;
  cfg::Gen().byteCycleRzFlag = false;
  BitConcat bits;
  bits.AddText("10110011" + std::string(12, '0'));
  BIT2VEC::PcmByteStream(bits);
  // A byte-wide row is 32 columns in four groups of eight joined by three underscores, 35
  // characters. The first column stands before the data, so the byte 10110011 fills columns 1 to 8
  // and runs across the first underscore.
  const auto rows = Rows(35);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], "01011001_10000000_XXXXXXXX_XXXXXXXX");
  vectorStream().clear();
  cfg::Gen().serialVecFlag = 1;
  const char c[8] = {'1', '0', '1', '1', '0', '0', '1', '1'};
  BIT2VEC::ByteCycle(c);
  EXPECT_EQ(S(), "0111");
  // Put back by hand because SetUp leaves this flag alone, and a later test would otherwise
  // generate serial cycles.
  cfg::Gen().serialVecFlag = 0;
}

TEST_F(Bit2Vec, SvfLinesToRows) {
  ASSERT_TRUE(SvfToVec({"SDR 6 TDI (3F) TDO (15) MASK (0F);"}));
  const auto rows = Rows();
  // 11 reset cycles, 3 moves, 6 bits, 2 moves.
  ASSERT_EQ(rows.size(), 2u * 22);
  std::string tdo;
  // Cycle 14 is the first data bit, after 11 + 3 cycles, and + 1 picks its clock-high row, where
  // the expected value stands. 0x15 from its lowest bit is 1,0,1,0,1,0; mask 0x0F covers the first
  // four, so the last two become X.
  for (int k = 0; k < 6; ++k) tdo += rows[2 * (14 + k) + 1][3];
  EXPECT_EQ(tdo, "HLHLXX");

  // Cycle counts for a scan are 3 moves in, the bits and 2 moves out. "SDR 4" with two hex digits
  // gives 3 + 4 + 2 = 9, the surplus bits dropped. "SDR 12" with only eight bits of data is
  // refused but keeps its 5 move cycles. RUNTEST is matched strictly: a state name or a second
  // space before the count is refused.
  struct Case {
    const char* line;
    size_t cycles;  // after the 11 reset cycles
    bool refused;
  } cases[] = {
      {"SDR 4 TDI (1F);", 9, false},
      {"SDR 12 TDI (FF);", 5, true},
      {"SDR 99999999999 TDI (FF);", 0, true},  // out of range: refused, line skipped
      {"RUNTEST 100 TCK;", 100, false},
      {"RUNTEST IDLE 100 TCK;", 0, true},
      {"RUNTEST  100 TCK;", 0, true},
      {"STATE RESET IDLE;", 10, false},
      {"STATE DRPAUSE;", 0, false},
      {"ENDDR IDLE;", 0, false},
  };
  for (const Case& c : cases) {
    g_messages.clear();
    // No clear is needed in this loop: the exact sizes hold because the converter starts the
    // stream anew at each call.
    SvfToVec({c.line});
    EXPECT_EQ(S().size(), 8 * (11 + c.cycles)) << c.line;
    EXPECT_EQ(Said("PRG-9010"), c.refused) << c.line;
  }
  // The reset cycles fill 11 * 8 = 88 characters, still in rows of four columns. After TRSTN OFF
  // the rows have a fifth column holding '0', so the one clock is "000X0" and "100X0".
  SvfToVec({"TRSTN OFF;", "RUNTEST 1 TCK;"});
  EXPECT_EQ(S().substr(88), "000X0100X0");
}

// A scan of millions of bits, its data, expected values and mask in hex:
// every cycle in shift order, header bits first and trailer bits last.
TEST_F(Bit2Vec, LongSvfScanConvertsBitForBit) {
  // 4 * 500000 - 3 = 1999997 bits, so the first hex digit supplies one bit and the width is not a
  // multiple of four.
  const size_t digits = 500000, n = 4 * digits - 3;  // leading bits of the first digit dropped
  std::string tdi(digits, '0'), tdo(digits, '0'), mask(digits, '0');
  uint32_t seed = 7;
  for (size_t d = 0; d < digits; ++d) {
    // A fixed linear congruential sequence, the same in every run. The three texts take different
    // bits of one word, and the mix of lower and upper case digits covers both forms in the hex
    // reader.
    seed = seed * 1103515245u + 12345u;
    tdi[d] = "0123456789abcdef"[(seed >> 8) & 15];
    tdo[d] = "0123456789ABCDEF"[(seed >> 12) & 15];
    mask[d] = "0123456789abcdef"[(seed >> 16) & 15];
  }
  // Finds the digit counted from the end of the text, then the bit inside it. The | 0x20 folds
  // upper case letters to lower case. This is the plain reference that the converter's result is
  // held against.
  auto bit = [](const std::string& hex, size_t i) {  // bit i, 0 the least significant
    const char c = hex[hex.size() - 1 - i / 4];
    const int v = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    return (v >> (i % 4)) & 1;
  };
  for (const bool expected : {true, false}) {
    const std::string fields = expected ? " TDO (" + tdo + ") MASK (" + mask + ")" : "";
    ASSERT_TRUE(SvfToVec({"HDR 2 TDI (1);", "TDR 1 TDI (1);", "SDR " + std::to_string(n) + " TDI (" + tdi + ")" + fields + ";"}));
    // Taken by reference and read by index: the stream has 8 * 2000016 = 16000128 characters, too
    // much to cut into one string per row.
    const VectorRowStream& v = vectorStream();
    // 11 reset cycles, 3 moves, 2 + n + 1 shifts, 2 moves; two rows each.
    ASSERT_EQ(v.size(), 8 * (11 + 3 + 2 + n + 1 + 2));
    // Returns the clock-high row, the second four characters of a cycle. The check further down
    // reaches the clock-low row's TDO column as offset 3, which has to stay X because values are
    // compared with the clock high.
    auto cycle = [&](size_t c) { return std::string{v[8 * c + 4], v[8 * c + 5], v[8 * c + 6], v[8 * c + 7]}; };
    const size_t first = 14;
    EXPECT_EQ(cycle(first), "110X");      // the header, shifted from its last character
    EXPECT_EQ(cycle(first + 1), "100X");
    // Mismatches are counted and checked once, so a wrong conversion gives one failure instead of
    // up to two million. TMS has to be 0 on the last data bit too, because the trailer bit still
    // follows it.
    size_t wrong = 0;
    for (size_t i = 0; i < n; ++i) {
      const std::string c = cycle(first + 2 + i);
      const char want_tdo = expected && bit(mask, i) ? (bit(tdo, i) ? 'H' : 'L') : 'X';
      if (c[1] != (bit(tdi, i) ? '1' : '0') || c[2] != '0' || c[3] != want_tdo || v[8 * (first + 2 + i) + 3] != 'X')
        ++wrong;
    }
    EXPECT_EQ(wrong, 0u) << expected;
    EXPECT_EQ(cycle(first + 2 + n), "111X") << expected;  // the trailer bit leaves Shift-DR
  }
}

TEST_F(Bit2Vec, BridgePagesPadAndOrder) {
  BitConcat data;
  // One bit more than a page of 256 * 8 = 2048 bits, so a second page is needed. The page list has
  // to hold the very rows of the stream, cut at the page border, and the padded second page has to
  // be as long as the first.
  data.AddText(std::string(2049, '0'));
  ASSERT_TRUE(BIT2VEC::SpiPageProgram(data, 256, ChipType("TR6L45BG256B")));
  ASSERT_EQ(cfg::Gen().pageStreamList.size(), 2u);
  EXPECT_EQ(cfg::Gen().pageStreamList[0].ToString() + cfg::Gen().pageStreamList[1].ToString(), S());
  // The second page: 2047 '1' fill bits after its one data bit.
  const std::string page1 = cfg::Gen().pageStreamList[1].ToString();
  EXPECT_EQ(page1.size(), cfg::Gen().pageStreamList[0].size());
  vectorStream().clear();
  BitConcat big;
  big.AddText(std::string(8 * 256, '1'));
  // A full page at 0xFFFF00 ends exactly at 0x1000000, the end of the 24-bit range, and is
  // accepted. Starting at 0x1000000 is refused before any row is written.
  EXPECT_TRUE(BIT2VEC::SpiDirPageProgram(big, 256, 0xFFFF00));
  vectorStream().clear();
  g_messages.clear();
  EXPECT_FALSE(BIT2VEC::SpiDirPageProgram(big, 256, 0x1000000));
  EXPECT_TRUE(Said("past the 24-bit address range"));
  EXPECT_TRUE(vectorStream().empty());
}

TEST_F(Bit2Vec, FamilyTables) {
  uint32_t count = 0, bits = 0;
  struct Case {
    const char* device;
    uint32_t count, bits;
  } cases[] = {{"TR6L45BG256B", 765, 1632}};
  for (const Case& c : cases) {
    ASSERT_TRUE(GetFrameGeometry(ChipType(c.device), count, bits, "t"));
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(bits, c.bits);
  }
  // The last argument is the caller's label, which opens the message for an unknown device.
  EXPECT_FALSE(GetFrameGeometry(ChipType("NW2P35FBG484"), count, bits, "Read Back Sram"));
  EXPECT_TRUE(Said("Read Back Sram: Unkown chip type NW2P35FBG484"));
  std::string tdr, tir, hdr, hir;
  // Levels count from 1. With level 2 of three devices, the first device's instruction ones become
  // the trailer and the third one's become the header, while each of the two adds a single '0'
  // bypass bit to the DR side. Level 4 names no device of the chain and is refused.
  ASSERT_TRUE(SplitBypassByLevel(2, {"11111111", "11111111", "1111"}, tdr, tir, hdr, hir));
  EXPECT_EQ(tdr + "|" + tir + "|" + hdr + "|" + hir, "0|11111111|0|1111");
  EXPECT_FALSE(SplitBypassByLevel(4, {"11111111", "11111111", "1111"}, tdr, tir, hdr, hir));
  // The first two texts have the same length, 160 zeros around the prefix, and differ in where it
  // lies: at 50 it counts, at 100 it does not. In the third the prefix comes early, but 60 zeros
  // after it are not enough.
  EXPECT_TRUE(IsDefaultFeatureCode(std::string(50, '0') + kFeatureCodePrefix + std::string(110, '0')));
  EXPECT_FALSE(IsDefaultFeatureCode(std::string(100, '0') + kFeatureCodePrefix + std::string(60, '0')));
  EXPECT_FALSE(IsDefaultFeatureCode(std::string(20, '0') + kFeatureCodePrefix + std::string(60, '0')));
  EXPECT_EQ(GetWaitTckCount(ChipType("TR6L45BG256B")), 1000);
  EXPECT_TRUE(IsNonBurstShownDevice("TR6L45BG256B"));
  EXPECT_TRUE(IsStateHoldIoDevice("TR6L45BG256B"));
  EXPECT_FALSE(IsStateHoldIoDevice("NW2P35FBG484"));
  EXPECT_TRUE(IsNonBurstShownDevice("NW2P35FBG484"));
}

TEST_F(Bit2Vec, InternalSpiModesGenerateNothingAndFail) {
  BitLines lines;
  for (const char* mode : {"program_internal_spi", "verify_internal_spi", "erase_internal_spi", "verify_internal_spi_s"}) {
    GenVecArgs a;
    a.lines = &lines;
    a.mode = mode;
    a.device = "TR6L45BG256B";
    EXPECT_FALSE(GenVec(a)) << mode;
  }
}

// The bits a bridge page slice shifts with the read mark: TDI of each
// rising-clock row whose TDO column is 'r' (write enable, then the page
// program command, its address and the page).
std::string MarkedBits(const std::string& rows) {
  std::string bits;
  // Reading just the clock-high row takes each shifted bit once, though its TDI value stands on
  // both rows of the cycle.
  for (size_t i = 0; i + 4 <= rows.size(); i += 4)
    if (rows[i] == '1' && rows[i + 3] == 'r') bits += rows[i + 1];
  return bits;
}

struct Page {
  uint32_t address = 0;
  std::string data;
};

// Undoes the page builder. A slice has to yield 16 + 24 + 2048 = 2088 marked bits: 0x06, 0x02, the
// address and 256 bytes. On anything else the pages found so far are returned, and the callers'
// size assertions stop the test. ADD_FAILURE is used because the ASSERT macros need a function
// that returns void.
std::vector<Page> Pages(const PageStreamList& list) {
  std::vector<Page> pages;
  for (const auto& slice : list) {
    const std::string bits = MarkedBits(slice.ToString());
    Page p;
    if (bits.size() != 16 + 24 + 2048 || bits.compare(0, 16, "0000011000000010") != 0) {
      ADD_FAILURE() << "not a write enable and page program: " << bits.size() << " bits";
      return pages;
    }
    // Bits 16 to 39 are the address, most significant bit first.
    for (size_t b = 16; b < 40; ++b) p.address = (p.address << 1) | (bits[b] == '1');
    p.data = bits.substr(40);
    pages.push_back(p);
  }
  return pages;
}

// Repeatable pseudo-random bits: the same length and seed give the same text, so a test can build
// its expected value by a second call instead of keeping the input. Different seeds tell the main
// image, the golden image and the feature rows apart.
std::string Pattern(size_t n, uint32_t seed) {
  std::string s(n, '0');
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    s[i] = (seed >> 16) & 1 ? '1' : '0';
  }
  return s;
}

// A header line "#Feature code: <hex>" of a row and its CRC.
std::string FeatureCodeLine(const std::string& row) {
  // The row's length has to be a multiple of four for the hex conversion: 128 bits and the 16 CRC
  // bits make 36 digits.
  const std::string bits = row + GetCrc16BitString(row);
  std::string hex;
  for (size_t i = 0; i < bits.size(); i += 4) hex += "0123456789ABCDEF"[std::stoi(bits.substr(i, 4), nullptr, 2)];
  return "#Feature code: " + hex;
}

TEST_F(Bit2Vec, DualBootPutsTheThreeImagesAtTheirFamilyAddresses) {
  // start is the address text given by the user: hex with or without 0x, or empty for the family's
  // default. golden and jump are the first page addresses expected in the flash; the main image
  // starts at 0 in all the cases.
  struct Case {
    const char* device;
    const char* start;
    uint32_t golden, jump;
  } cases[] = {
      {"TR6L45BG256B", "", 0x41000, 0x40000},
      {"TR6L45BG256B", "0x100000", 0x41000, 0x40000},  // TR6 keeps its golden address
      {"tr7_4", "80000", 0x80000, 0x60000},
      {"tr7_4", "", 0x61000, 0x60000},
      {"tr7_10", "0x90000", 0x90000, 0x80000},  // where the jump block points
      {"varkel_20", "", 0xE0000, 0xD0000},
      {"varkel_20", "F0000", 0xF0000, 0xD0000},
  };
  // The bitstreams' headers: no Feature code line (the images go to the
  // flash as bit_to_bin writes them, with no feature row), or one in each.
  const std::string main_row = Pattern(128, 7), golden_row = Pattern(128, 8);
  for (const bool coded : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.device) + " " + c.start + (coded ? ", Feature code lines" : ", no Feature code line"));
      const ChipType chip(c.device);
      // Image lengths are chosen around the 2048-bit page: 3000 and 2100 bits need two pages each,
      // with or without 128 bits of feature row in front, so both the page step of 256 and the
      // padding get checked.
      cfg::Gen().MainBitLines = {BitLine(Pattern(3000, 1))};
      BitLines golden = {BitLine(Pattern(2100, 2))};
      if (coded) {
        cfg::Gen().MainBitLines.insert(cfg::Gen().MainBitLines.begin(), BitLine(FeatureCodeLine(main_row)));
        golden.insert(golden.begin(), BitLine(FeatureCodeLine(golden_row)));
      }
      std::string start = c.start;
      // Has to run first. CPLDDualSpiBitstream is not handed the golden lines and finds the images
      // in what this call leaves behind. The stream is cleared between the two, so S() afterwards
      // holds rows of the second call alone.
      BuildDualBootImages(chip, start, golden);
      vectorStream().clear();
      ASSERT_TRUE(CPLDDualSpiBitstream(nullptr, chip, start));
      const auto main = Pages(cfg::Gen().pageStreamList), jump = Pages(cfg::Gen().jumpPageStreamList), gold = Pages(cfg::Gen().goldenPageStreamList);
      // With the lines, each image starts with the main (golden)
      // bitstream's feature row on the flash families.
      const size_t f = chip.is_tr_group && coded ? 128 : 0;
      ASSERT_EQ(main.size(), 2u);
      ASSERT_EQ(jump.size(), 1u);
      ASSERT_EQ(gold.size(), 2u);
      EXPECT_EQ(main[0].address, 0u);
      EXPECT_EQ(main[1].address, 256u);
      const std::string m = main[0].data + main[1].data, g = gold[0].data + gold[1].data;
      EXPECT_EQ(m.substr(0, f), main_row.substr(0, f));
      EXPECT_EQ(m.substr(f, 3000), Pattern(3000, 1));
      // What the image does not use in its last page is '1', the erased state of flash. Without a
      // feature row that is 4096 - 3000 = 1096 bits, with one 968.
      EXPECT_EQ(m.substr(f + 3000), std::string(m.size() - f - 3000, '1'));
      EXPECT_EQ(jump[0].address, c.jump);
      // After the feature row, if there is one, the jump block opens with 64 ones and the word
      // 0xCC55AA33. Its feature row is the main image's, not the golden one's.
      EXPECT_EQ(jump[0].data.substr(f, 96), std::string(64, '1') + "11001100010101011010101000110011");
      EXPECT_EQ(jump[0].data.substr(0, f), m.substr(0, f));
      EXPECT_EQ(gold[0].address, c.golden);
      EXPECT_EQ(gold[1].address, c.golden + 256);
      EXPECT_EQ(g.substr(0, f), golden_row.substr(0, f));
      EXPECT_EQ(g.substr(f, 2100), Pattern(2100, 2));
      EXPECT_EQ(g.substr(f + 2100), std::string(g.size() - f - 2100, '1'));
      // The stream keeps the golden image's rows only.
      EXPECT_EQ(S(), cfg::Gen().goldenPageStreamList[0].ToString() + cfg::Gen().goldenPageStreamList[1].ToString());
    }
  }
}

TEST_F(Bit2Vec, DualBootWithoutDualBootClassFails) {
  for (const char* device : {"NW2X400SFG900", "no_such_device"}) {
    g_messages.clear();
    // Valid main lines are supplied so that the device is what makes the call fail. The page list
    // is emptied because an earlier test may have left pages in it.
    cfg::Gen().MainBitLines = {BitLine(Pattern(100, 3))};
    cfg::Gen().pageStreamList.clear();
    EXPECT_FALSE(CPLDDualSpiBitstream(nullptr, ChipType(device), "80000")) << device;
    EXPECT_TRUE(Said("CPLDDualSpiBitstream: dualboot not support current device!")) << device;
    EXPECT_TRUE(cfg::Gen().pageStreamList.empty()) << device;
  }
}

TEST_F(Bit2Vec, DualBootRefusedAddressFails) {
  g_messages.clear();
  cfg::Gen().MainBitLines = {BitLine(Pattern(100, 3))};
  // The 'G' makes the address invalid hex. The device is one that supports dual boot, so the
  // refusal comes from the address.
  EXPECT_FALSE(CPLDDualSpiBitstream(nullptr, ChipType("varkel_20"), "E00G0"));
  EXPECT_TRUE(Said("is not a valid param!"));
}

}  // namespace

namespace {

// Adds a temporary directory to the vector fixture. GoogleTest builds a new fixture object for
// each test, so the short file names can be reused without one test reading another's files.
class FileHelpers : public Bit2Vec {
 protected:
  void Write(const std::string& name, const std::string& bytes) {
    // Binary mode keeps "\r\n" and raw bytes unchanged on any platform. The temporary stream
    // closes at the end of the statement, so the file is complete before a reader opens it.
    std::ofstream(dir_.path() / name, std::ios::binary) << bytes;
  }
  std::string P(const std::string& name) { return (dir_.path() / name).string(); }
  qn_test::TempDir dir_;
};

TEST_F(FileHelpers, IdentificationAndEncryption) {
  std::string arch, package;
  // The length is given because the data contains zero bytes, at which a plain literal would end.
  // The ID follows F0 00 00 06, here one byte off the start, so the search is not tied to
  // four-byte steps. The next file has the ID after 90 E0 00 02 and shows that a leading zero
  // digit is kept.
  Write("a.bin", std::string("\x00\xF0\x00\x00\x06\x12\x34\x56\x78", 9));
  EXPECT_EQ(GetIdPackageFromFile(P("a.bin"), arch, package), "12345678");
  Write("b.bin", std::string("\x90\xE0\x00\x02\x0A\xBC\xDE\xF0", 8));
  EXPECT_EQ(GetIdPackageFromFile(P("b.bin"), arch, package), "0ABCDEF0");
  // The first TDO value comes before the instruction 06 and is not taken. The first scan after it
  // has no TDO and is passed over, so the ID comes from the last line.
  Write("c.svf", "SDR 32 TDI (00000000) TDO (11111111) ;\nSIR 8 TDI (06) ;\nSDR 32 TDI (00000000) ;\n"
                 "SDR 32 TDI (00000000) TDO (0ABCDEF0) MASK (FFFFFFFF) ;\n");
  EXPECT_EQ(GetIdPackageFromFile(P("c.svf"), arch, package), "0ABCDEF0");
  g_messages.clear();
  EXPECT_EQ(GetIdPackageFromFile(P("x.jed"), arch, package), "");
  EXPECT_TRUE(Said("PRG-8001"));
  Write("h.bit", "# Package: P1 \r\n# Architecture: A1\r\n\n");
  arch.clear(), package.clear();
  GetIdPackageFromFile(P("h.bit"), arch, package);
  EXPECT_EQ(arch + "|" + package, "A1|P1");
  // The header ends at its first empty line: key text in the records is not read.
  Write("r.bit", "# Architecture: A1\n\n" + std::string("\x00\x40#Package: P9\n", 15));
  arch.clear(), package.clear();
  GetIdPackageFromFile(P("r.bit"), arch, package);
  EXPECT_EQ(arch + "|" + package, "A1|");

  std::string mode;
  // The word CC 55 55 33 reports "sm4" and CC 88 88 33 reports "aes". In f.bit the plain word CC
  // 55 AA 33 comes first and must not end the search.
  Write("e.bin", std::string("\xCC\x55\x55\x33", 4));
  EXPECT_TRUE(IsBitFileEncrypted(P("e.bin"), &mode));
  EXPECT_EQ(mode, "sm4");
  Write("f.bit", "# x\n\n  " + std::string("\xCC\x55\xAA\x33\xCC\x88\x88\x33", 8));
  EXPECT_TRUE(IsBitFileEncrypted(P("f.bit"), &mode));
  EXPECT_EQ(mode, "aes");
  // The marker stands at byte 196, behind 49 zero words, and is no longer found: the search covers
  // just the front of the file. The two-byte file after it is shorter than one marker word.
  Write("g.bin", std::string(49 * 4, '\0') + std::string("\xCC\x55\x55\x33", 4));
  EXPECT_FALSE(IsBitFileEncrypted(P("g.bin")));
  Write("s.bin", "ab");
  EXPECT_FALSE(IsBitFileEncrypted(P("s.bin")));

  std::vector<std::string> list = {"old"};
  std::string msg;
  // An old list is replaced, and an unknown type empties it instead of leaving stale entries.
  // GetBitFileInfo behaves the other way on an empty path: its four outputs keep what the caller
  // put in.
  EXPECT_TRUE(GetFrequencyList(list, msg, 1));
  EXPECT_EQ(list.front(), "2MHz");
  EXPECT_FALSE(GetFrequencyList(list, msg, 2));
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(msg, "Input frequency type unkown when get freqency list.");
  std::string dev = "d", pkg = "p", t = "t", ver = "v";
  EXPECT_FALSE(GetBitFileInfo("", dev, pkg, t, ver));
  EXPECT_EQ(dev + pkg + t + ver, "dptv");
}

TEST_F(FileHelpers, FeatureCodeOfLines) {
  const std::string row = std::string(kFeatureCodePrefix) + std::string(88, '1');
  std::string hex;
  BinStrToHexStr(row + GetCrc16BitString(row), hex);
  EXPECT_EQ(GetFeatureCode(std::vector<std::string>{"# Feature code: " + hex}, ChipType("TR6L45BG256B")), row);
  EXPECT_FALSE(Said("PRG-5002"));
  std::string bad = hex;
  // Replaces the last digit, which belongs to the CRC, by a different valid hex digit, so the
  // refusal comes from the CRC and not from the text. The device's default row is returned then.
  bad.back() = bad.back() == '0' ? '1' : '0';
  const std::string def = GetFeatureCode(std::vector<std::string>{"# Feature code: " + bad}, ChipType("TR6L45BG256B"));
  EXPECT_TRUE(Said("PRG-5008"));
  EXPECT_TRUE(Said("invalid(0)"));
  EXPECT_EQ(def, GetDefaultFeatureRow(ChipType("TR6L45BG256B")));
  // A data line that begins with the feature row is used in place of the header line, even one
  // with a bad CRC, and its two extra bits are cut off.
  EXPECT_EQ(GetFeatureCode(std::vector<std::string>{row + "01", "# Feature code: " + bad}, ChipType("TR6L45BG256B")),
            row);
}

// A packed line reads as the text of its bits at any bit offset: whole
// text, cut pieces and pattern searches agree with the same text held as
// characters.
TEST(PackedBitLine, TextPiecesAndSearchAtAnyOffset) {
  // std::mt19937 yields the same numbers for a seed on every platform, so a failure can be
  // repeated.
  std::mt19937 rng(5);
  auto bytes = std::make_shared<std::vector<uint8_t>>(64);
  for (auto& b : *bytes) b = static_cast<uint8_t>(rng());
  std::string all;
  for (uint8_t b : *bytes)
    for (int k = 7; k >= 0; --k) all += (b >> k) & 1 ? '1' : '0';
  // Offsets 0 to 16 cover each bit position within a byte and go past two byte borders. The
  // lengths lie around 8 and 64, where code working on whole bytes or words changes its path.
  for (size_t off = 0; off < 17; ++off)
    for (size_t n : {0u, 1u, 7u, 8u, 9u, 40u, 63u, 64u, 65u, 200u}) {
      const BitLine line = BitLine::Packed(bytes, off, n);
      const std::string text = all.substr(off, n);
      ASSERT_EQ(line.Text(), text) << off << " " << n;
      // pos reaches n itself, where the piece is empty, and near the end the 11 bits are cut short
      // as std::string does it.
      for (size_t pos = 0; pos <= n; pos += 3) EXPECT_EQ(line.Substr(pos, 11), text.substr(pos, 11));
      // Patterns are cut from the line, so a match exists at `at`. Searching from at + 1 forces a
      // later match or npos, and near the end the pattern is shorter than m.
      for (size_t at = 0; at + 1 < n; at += 5)
        for (size_t m : {1u, 5u, 40u, 64u}) {
          const std::string pattern = text.substr(at, m);
          for (size_t from : {size_t{0}, at, at + 1})
            EXPECT_EQ(line.Find(pattern, from), text.find(pattern, from)) << off << " " << n << " " << at << " " << m;
        }
    }
}

TEST_F(FileHelpers, ContentChecks) {
  // A CRC-32 header value passes where the CRC-16 does not match.
  const std::string data = std::string(kFeatureCodePrefix) + std::string(24, '0');
  BitLines lines = {"# architecture: tr6_4", "# Bitstream CRC: " + GetCrc32OfBitText(data), data};
  std::string device;
  uint32_t bits = 0;
  EXPECT_TRUE(CheckBitContent(lines, device, bits, false, false));
  EXPECT_EQ(bits, 1632u);
  // A well-formed 32-bit value that does not match: the line is read as a CRC and refused, not
  // ignored as malformed.
  lines[1] = "# Bitstream CRC: " + std::string(31, '0') + "1";
  device.clear();
  EXPECT_FALSE(CheckBitContent(lines, device, bits, false, false));
  EXPECT_TRUE(Said("PRG-5009"));
  device.clear();
  EXPECT_TRUE(CheckBitContent(lines, device, bits, false, true));  // -no_id_check skips it
  // Packed data (whole bytes in runs of every length) after a text line of
  // 13 bits: the CRC of either width over the same bits as one text.
  {
    std::mt19937 rng(7);
    auto bytes = std::make_shared<std::vector<uint8_t>>(4099);
    for (auto& b : *bytes) b = static_cast<uint8_t>(rng());
    BitLines packed = {"# architecture: tr6_4", "# Bitstream CRC: ", "1011001110001"};
    std::string text = "1011001110001";
    // Run lengths go from 1 to 23 bytes and start over, with the last one clipped to the 4099
    // bytes. After the 13-bit line none of them begins on a byte border of the joined text, so the
    // CRC code has to carry a bit offset through.
    for (size_t at = 0, len = 1; at < bytes->size(); at += len, len = len % 23 + 1) {
      const size_t n = std::min(len, bytes->size() - at);
      packed.push_back(BitLine::Packed(bytes, at * 8, n * 8));
      text += packed.back().Text();
    }
    packed.push_back(BitLine::Packed(bytes, 3, 21));  // not byte-aligned
    text += packed.back().Text();
    // The width of the value in the header decides which CRC is computed; both have to accept the
    // same bits and refuse a value with one bit changed.
    for (const std::string& crc : {GetCrc16BitString(text), GetCrc32OfBitText(text)}) {
      packed[1] = "# Bitstream CRC: " + crc;
      device.clear();
      EXPECT_TRUE(CheckBitContent(packed, device, bits, false, false)) << crc.size();
      std::string wrong = crc;
      wrong[5] = wrong[5] == '0' ? '1' : '0';
      packed[1] = "# Bitstream CRC: " + wrong;
      device.clear();
      EXPECT_FALSE(CheckBitContent(packed, device, bits, false, false)) << crc.size();
    }
  }
  BitLines none = {"0101"};
  device.clear();
  bits = 0;
  EXPECT_FALSE(CheckBitContent(none, device, bits, false, false));

  // The converter: no marker, one line; marker without sync, false.
  BitLines out;
  // Text without the feature marker is passed through as a single line and counts as success. Once
  // the marker is there the sync word has to follow, but the one line is still delivered on
  // failure.
  EXPECT_TRUE(ConvertBitStrToBitContent(BitLine("0101"), out, ChipType("TR6L45BG256B")));
  EXPECT_EQ(out.size(), 1u);
  out.clear();
  EXPECT_FALSE(ConvertBitStrToBitContent(BitLine(std::string(kFeatureCodePrefix) + std::string(100, '0')), out,
                                         ChipType("TR6L45BG256B")));
  ASSERT_EQ(out.size(), 1u);
  out.clear();
  const std::string text = std::string(kFeatureCodePrefix) + std::string(88, '0') + "11001100010101011010101000110011" +
                           "11111111" + std::string(56, '0') + std::string(32, '0');
  EXPECT_TRUE(ConvertBitStrToBitContent(BitLine(text), out, ChipType("TR6L45BG256B")));
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[4].size(), 64u);  // NOOP; the last 32 characters are dropped
}

// The check of a .bit file as a command runs it (read in blocks) against
// the check of the lines the .bit reader makes of the whole file: the same
// result and the same messages, for files that pass and files refused, with
// data lines across the reader's 1 MiB blocks, text data lines of odd
// length among the header lines, the rest of a file after a record length
// 0x2537, a device named only by its IDCODE, and an encrypted stream.
TEST_F(FileHelpers, FileCheckAgreesWithTheLinesCheck) {
  // Fixed seed: the files are random but the same in each run, so a difference between the two
  // checks can be reproduced.
  std::mt19937 rng(13);
  auto random_bytes = [&](size_t n) {
    std::string b(n, '\0');
    for (char& c : b) c = static_cast<char>(rng());
    return b;
  };
  auto bits_of = [](const std::string& bytes) {
    std::string t;
    t.reserve(bytes.size() * 8);
    for (unsigned char b : bytes)
      for (int k = 7; k >= 0; --k) t += (b >> k) & 1 ? '1' : '0';
    return t;
  };
  // A record is its length in bits, two bytes with the high one first, and then its data. 8191
  // bytes give 65528 bits, the largest whole-byte length that fits; 8192 bytes would wrap to 0.
  auto record = [](const std::string& bytes) {
    const size_t bits = bytes.size() * 8;
    return std::string{static_cast<char>(bits >> 8), static_cast<char>(bits & 0xFF)} + bytes;
  };
  const uint32_t id = cfg::ConfigChipIDCode::Instance()->GetIdcode("", "TR6L45BG256B");
  ASSERT_NE(id, 0u);
  const std::string id_head = std::string("\xF0\x00\x00\x06", 4) +
                              std::string{static_cast<char>(id >> 24), static_cast<char>(id >> 16),
                                          static_cast<char>(id >> 8), static_cast<char>(id)};
  // Records of 1 to 8191 bytes, about `total` bytes, opened by `head`; the
  // body and the bit text of its data.
  auto records = [&](size_t total, const std::string& head, std::string& data_bits) {
    std::string body;
    std::string first = head + random_bytes(100);
    body += record(first);
    data_bits += bits_of(first);
    while (body.size() < total) {
      const std::string b = random_bytes(1 + rng() % 8191);
      body += record(b);
      data_bits += bits_of(b);
    }
    return body;
  };
  struct Case {
    const char* name;
    std::string header;    // the lines before the CRC line
    int crc_width;         // 0: no CRC line; 16 or 32: the right one; -1: a wrong one
    std::string body;      // after the empty line
    std::string data_bits; // the bits the CRC covers, header data lines first
    std::string tail;      // appended after the CRC is taken (a cut is made by `cut`)
    size_t cut = 0;        // bytes cut from the end of the file
    bool ok;
  };
  std::vector<Case> cases;
  {
    Case c{"crc32 over records across blocks", "# Architecture: tr6_4\n", 32, "", "", "", 0, true};
    // 2300000 bytes reach into a third block of 1048576 bytes. The call fills data_bits as well,
    // and the variants below are copies, so they keep the CRC of the unchanged data.
    c.body = records(2300000, "", c.data_bits);
    cases.push_back(c);
    Case flipped = c;
    flipped.name = "a bit flipped";
    // Changes the body but not data_bits: the header still carries the CRC of the original, and
    // the file has to be refused.
    flipped.body[1700001] = static_cast<char>(flipped.body[1700001] ^ 0x10);
    flipped.ok = false;
    cases.push_back(flipped);
    Case cut = c;
    cut.name = "cut in a record";
    cut.cut = 3000;
    cut.ok = false;
    cases.push_back(cut);
    Case odd = c;
    // A single byte after the last record is too short for a length field. It is ignored, so this
    // copy still passes.
    odd.name = "trailing odd byte";
    odd.tail = "\x07";
    cases.push_back(odd);
    // The same cut as above without a CRC line is accepted: a short last record is not by itself
    // an error, and it is the CRC that exposes it.
    Case no_crc = cut;
    no_crc.name = "no CRC line, cut in a record";
    no_crc.crc_width = 0;
    no_crc.ok = true;
    cases.push_back(no_crc);
  }
  {
    // A text line without '#' among the header lines is data (13 bits):
    // the CRC starts 3 zero bits before it.
    Case c{"crc16, a text data line, a 0x2537 rest", "# Architecture: tr6_4\n1011001110001\n", 16, "",
           "1011001110001", "", 0, true};
    c.body = records(300000, "", c.data_bits);
    const std::string rest = random_bytes(1500000);
    // From the length 0x2537 on, the remaining bytes are data with no further lengths. No record
    // built here can have this length by accident: it is 9527 bits, which is not a whole number of
    // bytes. The two length bytes stay out of data_bits.
    c.body += std::string("\x25\x37", 2) + rest;
    c.data_bits += bits_of(rest);
    cases.push_back(c);
    Case flipped = c;
    flipped.name = "crc16, a bit flipped in the rest";
    flipped.body[c.body.size() - 7] = static_cast<char>(flipped.body[c.body.size() - 7] ^ 1);
    flipped.ok = false;
    cases.push_back(flipped);
    Case crc32 = c;
    crc32.name = "crc32, a text data line, a 0x2537 rest";
    crc32.crc_width = 32;
    cases.push_back(crc32);
  }
  {
    Case c{"device by its IDCODE", "# Date: today\n", 32, "", "", "", 0, true};
    // The header names no architecture, so the device has to be found from the IDCODE in the first
    // record. The next case has neither and is refused even without a CRC line.
    c.body = records(5000, id_head, c.data_bits);
    cases.push_back(c);
    Case unknown{"no device", "# Date: today\n", 0, "", "", "", 0, false};
    unknown.body = records(5000, "", unknown.data_bits);
    cases.push_back(unknown);
  }
  cases.push_back({"header only", "# Architecture: tr6_4\n", -1, "", "", "", 0, false});
  cases.push_back({"header without its empty line", "# Architecture: tr6_4\n# Bitstream CRC: 0101\n", 0, "",
                   "", "", 0, false});
  cases.push_back({"wrong CRC", "# Architecture: tr6_4\n", -1, record(random_bytes(900)), "", "", 0, false});
  cases.push_back({"encrypted: no CRC check", "# Architecture: tr6_4\n", -1,
                   std::string("\xFF\xFF\xFF\xFF\xCC\x88\x88\x33", 8) + random_bytes(3000), "", "", 0, true});
  for (const Case& c : cases) {
    std::string file = c.header;
    if (c.crc_width == 16) file += "# Bitstream CRC: " + GetCrc16BitString(c.data_bits) + "\n";
    if (c.crc_width == 32) file += "# Bitstream CRC: " + GetCrc32OfBitText(c.data_bits) + "\n";
    if (c.crc_width == -1) file += "# Bitstream CRC: 10110011100011110000111100001111\n";
    // The name decides here: "header only" ends in its empty line, while the other case with an
    // empty body ends right after its last header line.
    if (!c.body.empty() || c.name == std::string("header only")) file += "\n" + c.body;
    file += c.tail;
    file.resize(file.size() - c.cut);
    Write("c.bit", file);

    g_messages.clear();
    BitInput in;
    ASSERT_TRUE(ReadBitInput(P("c.bit"), BitInputOptions{}, in)) << c.name;
    std::string device;
    uint32_t frame_bits = 0;
    const bool lines_ok = CheckBitContent(in.lines, device, frame_bits, in.encrypted, false);
    // Kept before the second run so that the two message lists can be compared whole, in order.
    // The last check ties messages to the result: a file that passes logs nothing, a refused one
    // logs something.
    const std::vector<std::string> lines_said = g_messages;
    EXPECT_EQ(lines_ok, c.ok) << c.name;

    g_messages.clear();
    // The chip type is given in all cases, even for the file that names no device, and does not
    // make that file pass.
    EXPECT_EQ(CheckBitFileContent(P("c.bit"), ChipType("TR6L45BG256B"), false), c.ok) << c.name;
    EXPECT_EQ(g_messages, lines_said) << c.name;
    EXPECT_EQ(g_messages.empty(), c.ok) << c.name;
  }
}

TEST_F(FileHelpers, VecFileWidthsAndProgress) {
  // Ten characters are not a multiple of the row width 4, so the file is refused.
  vectorStream().AppendRaw(std::string(10, '0'));
  g_messages.clear();
  EXPECT_FALSE(WriteVectorStreamFile(P("a.vec"), "jtag", 4, false));
  EXPECT_TRUE(Said("PRG-9020"));
  vectorStream().clear();
  vectorStream().AppendRaw("000X100X011X");
  ASSERT_TRUE(WriteVectorStreamFile(P("b.vec"), "jtag", 4, false));
  std::ifstream in(P("b.vec"));
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "000X\n100X\n011X\n");
  vectorStream().clear();
  vectorStream().AppendCycles(CycleShape::kTck01, '0', '0', 'X', 125);  // 250 lines
  testing::internal::CaptureStdout();
  // The last argument turns on the console progress: it starts at 00% and, for these 250 lines,
  // shows 83% but not 84%. The rfind from position 0 tests that the output begins with the text.
  ASSERT_TRUE(WriteVectorStreamFile(P("c.vec"), "jtag", 4, true));
  const std::string progress = testing::internal::GetCapturedStdout();
  EXPECT_EQ(progress.rfind("\rGenVec 00%...", 0), 0u);
  EXPECT_NE(progress.find("\rGenVec 83%..."), std::string::npos);
  EXPECT_EQ(progress.find("\rGenVec 84%..."), std::string::npos);
}

TEST_F(FileHelpers, PreparedLinesOfAReadBack) {
  const auto walk = GenVecDataWalks().readback;
  GenVecDataWalks().readback = [](const BitLines&, const BitLines&, uint32_t, const ChipType&, bool) {
    BIT2VEC::RunTest(1);
  };
  BitLines lines = {"# architecture: tr6_4", "0101"};
  cfg::Gen().burstVectorLines.clear();
  GenVecArgs a;
  a.lines = &lines;
  a.mode = "x_rdbk";
  a.device = "TR6L45BG256B";
  a.prepared_lines = true;
  // With prepared lines the rows end up in burstVectorLines and the vector stream is left empty.
  EXPECT_TRUE(GenVec(a));
  EXPECT_TRUE(vectorStream().empty());
  ASSERT_FALSE(cfg::Gen().burstVectorLines.empty());
  EXPECT_EQ(cfg::Gen().burstVectorLines[0], "001X");  // eleven cycles with TMS 1 first
  GenVecDataWalks().readback = walk;
}

}  // namespace

namespace {

// Random and cut inputs never crash the readers: each ends with a result.
TEST_F(FileHelpers, RandomInputsNeverCrashTheReaders) {
  std::mt19937 rng(11);
  const char* words[] = {"SIR", "SDR", "HIR", "TDR", "TDI", "TDO", "MASK", "(", ")", ";", "RUNTEST", "STATE",
                         "TRSTN", "RESET", "IDLE", "ON", "12", "99999999999999999999", "FF", "zz", "//", " ", "8"};
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> svf;
    for (int l = 0; l < 5; ++l) {
      std::string line;
      // The modulus 23 is the number of entries in words and has to change with the list. Up to
      // seven words make a line, so empty lines occur too.
      for (int w = static_cast<int>(rng() % 8); w > 0; --w) line += std::string(words[rng() % 23]) + " ";
      svf.push_back(line);
    }
    // Malformed lines do not make the converter fail: it skips them and still returns true. For
    // the readers below the results are not looked at; getting through all the rounds is the
    // check.
    EXPECT_TRUE(SvfToVec(svf));
    std::string bytes(rng() % 300, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    // Every third file gets a proper header and empty line, so the random bytes are read as
    // records instead of being stopped at the header.
    if (round % 3 == 0) bytes = "# Architecture: tr6_4\n\n" + bytes;
    Write("r.bit", bytes);
    BitInputOptions opt;
    opt.mode = "jtag_burst";
    BitInput in;
    if (ReadBitInput(P("r.bit"), opt, in)) {
      std::string device;
      uint32_t fb = 0;
      CheckBitContent(in.lines, device, fb, in.encrypted, false);
    }
    BitLines out;
    // The marker, a full row and the sync word come first so that the converter gets as far as
    // reading the random packets after them.
    std::string bits = std::string(kFeatureCodePrefix) + std::string(88, '0') + "11001100010101011010101000110011";
    for (int k = 0; k < 400; ++k) bits += rng() % 2 ? '1' : '0';
    ConvertBitStrToBitContent(BitLine(bits), out, ChipType("TR6L45BG256B"));
  }
}

}  // namespace

namespace {

TEST_F(Bit2Vec, NoIdCheckRemovesTheIdcodeLine) {
  const uint32_t id = cfg::ConfigChipIDCode::Instance()->GetIdcode("", "TR6L45BG256B");
  ASSERT_NE(id, 0u);
  std::string idbits(32, '0');
  // Writes the IDCODE as text, most significant bit first, the form in which it follows the 32-bit
  // write header in a data line.
  for (int b = 0; b < 32; ++b) idbits[static_cast<size_t>(31 - b)] = (id >> b) & 1 ? '1' : '0';
  const std::string stop = "11000010000000000000000000000110" + std::string(32, '0');
  // left is the number of lines afterwards. One line goes when the IDCODE write is met first; the
  // count is unchanged when another write comes before it or when no such line exists.
  struct Case {
    std::vector<std::string> lines;
    size_t left;
  } cases[] = {
      {{"# h", "1111", "11110000000000000000000000000110" + idbits, "0101"}, 3},
      {{"# h", stop, "11110000000000000000000000000110" + idbits}, 3},  // a WRITE_CTRL word comes first
      {{"# h", "0101"}, 2},
  };
  for (const Case& c : cases) {
    BitLines lines(c.lines.begin(), c.lines.end());
    RemoveIdCheck(lines, "TR6L45BG256B");
    EXPECT_EQ(lines.size(), c.left);
  }
  g_messages.clear();
  // With no device name there is no IDCODE to look for: the call logs PRG-5000 and leaves the
  // lines as they are.
  BitLines zeros = {"# h", std::string(64, '0')};
  RemoveIdCheck(zeros, "");
  EXPECT_EQ(zeros.size(), 2u);
  EXPECT_TRUE(Said("PRG-5000"));
}

}  // namespace

namespace {

// Where each flash road's read says its answer comes back: the rows the
// status polls, the write-enable checks and the identification reads take
// their bits from.  Each answer row is the clock-high row of a clock the
// road marks for capture, and the queued rows reach the capture the road
// asks for.
TEST_F(Bit2Vec, FlashRoadsTellWhereTheirAnswersComeBack) {
  // Rows count from 0 and the answer bits are two rows apart. For the pins road eight command
  // clocks take rows 0 to 15, so the first answer bit is row 17, and eight bits end at 17 + 14 =
  // 31. On the bridge, 31 idle clocks move the start by 62 rows, from 25 to 87.
  struct Case {
    const char* what;
    spiport::Answer (*queue)();
    size_t first_row, bits, rows_needed;
  };
  const Case cases[] = {
      {"bridge JEDEC ID", BIT2VEC::SpiReadId, 25, 24, 75},
      {"bridge status 1", BIT2VEC::SpiReadStatus, 25, 8, 43},
      {"bridge status 2", BIT2VEC::SpiReadStatus2, 25, 8, 43},
      {"bridge status after 31 idle clocks", BIT2VEC::SpiReadStatusIdle, 87, 8, 105},
      {"guarded bridge status after 31 idle clocks", BIT2VEC::SpiReadStatusGuarded, 103, 8, 121},
      {"pins JEDEC ID", BIT2VEC::SpiDirReadId, 17, 24, 64},
      {"pins status 1", BIT2VEC::SpiDirReadStatus, 17, 8, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vectorStream().clear();
    // A read can leave its capture mark in the pin, so the pin goes back to 'X'; the marks found
    // below then belong to this read.
    cfg::Gen().pinTdo = 'X';
    const spiport::Answer a = c.queue();
    EXPECT_EQ(a.first_row, c.first_row);
    EXPECT_EQ(a.bits, c.bits);
    EXPECT_EQ(a.rows_needed, c.rows_needed);
    const std::vector<std::string> rows = Rows();
    // An assertion, not an expectation, because the loop below indexes the rows by the answer's
    // own numbers.
    ASSERT_GE(rows.size(), a.rows_needed);
    for (size_t i = 0; i < a.bits; ++i) {
      EXPECT_EQ(rows[a.Row(i)][0], '1') << "answer bit " << i;
      EXPECT_NE(rows[a.Row(i)][3], 'X') << "answer bit " << i;
    }
  }
  // The status poll's WIP bit is the register's last one.
  vectorStream().clear();
  // 87 + 2 * 7 = 101: the status register arrives with its highest bit first, so the lowest one,
  // WIP, is the eighth. The pins road gives 17 + 14 = 31 in the same way.
  EXPECT_EQ(BIT2VEC::SpiReadStatusIdle().StatusRow(spiport::kStatusWip), 101u);
  vectorStream().clear();
  EXPECT_EQ(BIT2VEC::SpiDirReadStatus().StatusRow(spiport::kStatusWip), 31u);
}

}  // namespace
