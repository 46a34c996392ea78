// Vector primitives, the SVF-to-vector converter, the flash page builders
// and the content checks, read back from the vector stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "config/cfgreg/config_regs.h"
#include "config/cfgreg/device_caps.h"
#include "config/frame/frame_geometry.h"
#include "config/svf/chain_info.h"
#include "config/vecgen/vecgen.h"
#include "log/log.h"
#include "ui/message.h"

namespace {

std::vector<std::string> g_messages;
void Capture(const char* text, int, const char* tag) { g_messages.push_back(std::string(tag) + "|" + text); }

class Bit2Vec : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterMessageCatalogue();
    CreateConfigRegs();
  }
  void SetUp() override {
    g_messages.clear();
    consoleEcho = false;
    SetLogHook(Capture);
    vectorStream.clear();
    pinTdi = '0';
    pinTms = '0';
    pinTdo = 'X';
    pinExtra = 'X';
    threePhaseFlag = 0;
  }
  void TearDown() override { SetLogHook(nullptr); }
  static std::string S() { return vectorStream.ToString(); }
  static std::vector<std::string> Rows(size_t w = 4) {
    std::vector<std::string> r;
    const std::string s = S();
    for (size_t i = 0; i + w <= s.size(); i += w) r.push_back(s.substr(i, w));
    return r;
  }
  static bool Said(const std::string& part) {
    for (const auto& m : g_messages)
      if (m.find(part) != std::string::npos) return true;
    return false;
  }
};

TEST_F(Bit2Vec, ClockRowsAndThreePhase) {
  BIT2VEC::RunTest(3);
  EXPECT_EQ(S(), "000X100X000X100X000X100X");
  vectorStream.clear();
  threePhaseFlag = 1;
  pinExtra = '1';
  BIT2VEC::ClockTck();
  EXPECT_EQ(S(), "000X1100X1000X");  // the third row has no extra column
  EXPECT_EQ(S().size(), 14u);
  vectorStream.clear();
  pinExtra = 'X';
  BIT2VEC::RunTest(0);
  BIT2VEC::RunTest(-4);
  BIT2VEC::TapStep(15);
  EXPECT_EQ(S(), "");
}

TEST_F(Bit2Vec, ShiftOrders) {
  struct Case {
    const char* order;
    const char* tdi_seen;
  } cases[] = {{"TDI", "0011"}, {"tdi", "0011"}, {"RTDI", "1100"}};
  for (const Case& c : cases) {
    vectorStream.clear();
    BIT2VEC::ShiftDR("1100", c.order, "", "TDO");
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 18u) << c.order;
    std::string tdi, tms;
    for (size_t k = 0; k < 9; ++k) {
      tms += rows[2 * k][2];
      if (k >= 3 && k < 7) tdi += rows[2 * k][1];
      EXPECT_EQ(rows[2 * k][3], 'X');
    }
    EXPECT_EQ(tdi, c.tdi_seen) << c.order;
    EXPECT_EQ(tms, "100000110") << c.order;
  }
  vectorStream.clear();
  BIT2VEC::ShiftExit1("0101", "TDI", "1100", "RTDO");
  std::string tdi, tdo;
  for (const auto& r : Rows()) tdi += r[1], tdo += r[3];
  EXPECT_EQ(tdi, "11001100");
  EXPECT_EQ(tdo, "HHHHLLLL");
  vectorStream.clear();
  BIT2VEC::ShiftExit1("01", "TDI", "011", "RTDO");
  EXPECT_TRUE(Said("PRG-9021"));
  EXPECT_EQ(S(), "");
}

TEST_F(Bit2Vec, ReadMarksByOrder) {
  struct Case {
    const char* order;
    const char* tdo_order;
    char mark;
  } cases[] = {{"RTDI", "TDO", 'r'}, {"TDI", "TDO", 'X'}, {"TDI", "RTDO", 'r'}};
  for (const Case& c : cases) {
    vectorStream.clear();
    BIT2VEC::ShiftExit1Read("10110011", c.order, "", c.tdo_order);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 16u);
    for (const auto& r : rows) EXPECT_EQ(r[3], c.mark) << c.order << " " << c.tdo_order;
  }
}

TEST_F(Bit2Vec, BurstShiftOfTwelveBits) {
  burstVectorLines.clear();
  const std::string T = "010011000111";
  BIT2VEC::ShiftExit1Burst("101010101010", "TDI", T, "RTDO", true);
  ASSERT_EQ(burstVectorLines.size(), 6u);
  EXPECT_EQ(burstVectorLines[1].substr(3), "XXXXXXXX");
  EXPECT_EQ(burstVectorLines[3].substr(3), "LLLLLHLL");
  EXPECT_EQ(burstVectorLines[5].substr(3), "HHLLLHHH");
  EXPECT_EQ(burstVectorLines[5][2], '1');
  EXPECT_EQ(burstVectorLines[3][2], '0');
  EXPECT_TRUE(vectorStream.empty());
}

// The last bit of an SPI-direct shift is clocked with chip select low, and
// chip select rises one cycle later with the clock held low.
TEST_F(Bit2Vec, SpiDirectLastBitIsClocked) {
  BIT2VEC::SetResetPinState();
  BIT2VEC::ShiftSpiDir("101", "RTDI", "", "TDO");
  EXPECT_EQ(S(), "010X110X000X100X010X110X011X011X");
  EXPECT_EQ(pinTms, '1');
  vectorStream.clear();
  BIT2VEC::RunTestSpiDir(2);
  EXPECT_EQ(S(), "011X011X011X011X");
}

TEST_F(Bit2Vec, HelpersOfTheSequences) {
  EXPECT_EQ(BIT2VEC::DecToBin(0), std::string(24, '0'));
  EXPECT_EQ(BIT2VEC::DecToBin(0xFFFFFF), std::string(24, '1'));
  EXPECT_EQ(BIT2VEC::DecToBin(0x1000000), "");
  EXPECT_TRUE(Said("BIT2VEC::DecToBin: data is larger than 24 bits."));
  BIT2VEC::ShiftMfgSequence(std::string(70, '1'));
  EXPECT_EQ(S().size(), 66u * 8);
  vectorStream.clear();
  BIT2VEC::ShiftMfgSequence("1010101010");
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 24u);
  EXPECT_EQ(rows[0], "000X");
  EXPECT_EQ(rows[4], "011X");
  EXPECT_EQ(rows[6], "010X");
  EXPECT_EQ(IntToBytesLE(0x12345678), (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}));
}

TEST_F(Bit2Vec, ByteCycles) {
  serialVecFlag = 0;
  byteCycleRzFlag = false;
  BitConcat bits;
  bits.AddText("10110011" + std::string(12, '0'));
  BIT2VEC::PcmByteStream(bits);
  const auto rows = Rows(35);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], "01011001_10000000_XXXXXXXX_XXXXXXXX");
  vectorStream.clear();
  serialVecFlag = 1;
  const char c[8] = {'1', '0', '1', '1', '0', '0', '1', '1'};
  BIT2VEC::ByteCycle(c);
  EXPECT_EQ(S(), "0111");
  serialVecFlag = 0;
}

TEST_F(Bit2Vec, SvfLinesToRows) {
  ASSERT_TRUE(SvfToVec({"SDR 6 TDI (3F) TDO (15) MASK (0F);"}));
  const auto rows = Rows();
  // 11 reset cycles, 3 moves, 6 bits, 2 moves.
  ASSERT_EQ(rows.size(), 2u * 22);
  std::string tdo;
  for (int k = 0; k < 6; ++k) tdo += rows[2 * (14 + k) + 1][3];
  EXPECT_EQ(tdo, "HLHLXX");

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
    SvfToVec({c.line});
    EXPECT_EQ(S().size(), 8 * (11 + c.cycles)) << c.line;
    EXPECT_EQ(Said("PRG-9010"), c.refused) << c.line;
  }
  SvfToVec({"TRSTN OFF;", "RUNTEST 1 TCK;"});
  EXPECT_EQ(S().substr(88), "000X0100X0");
}

TEST_F(Bit2Vec, BridgePagesPadAndOrder) {
  BitConcat data;
  data.AddText(std::string(2049, '0'));
  ASSERT_TRUE(BIT2VEC::SpiPageProgram(data, 256, ChipType("TR6L45BG256B")));
  ASSERT_EQ(pageStreamList.size(), 2u);
  EXPECT_EQ(pageStreamList[0].ToString() + pageStreamList[1].ToString(), S());
  // The second page: 2047 '1' fill bits after its one data bit.
  const std::string page1 = pageStreamList[1].ToString();
  EXPECT_EQ(page1.size(), pageStreamList[0].size());
  vectorStream.clear();
  BitConcat big;
  big.AddText(std::string(8 * 256, '1'));
  EXPECT_TRUE(BIT2VEC::SpiDirPageProgram(big, 256, 0xFFFF00));
  vectorStream.clear();
  g_messages.clear();
  EXPECT_FALSE(BIT2VEC::SpiDirPageProgram(big, 256, 0x1000000));
  EXPECT_TRUE(Said("past the 24-bit address range"));
  EXPECT_TRUE(vectorStream.empty());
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
  EXPECT_FALSE(GetFrameGeometry(ChipType("NW2P35FBG484"), count, bits, "Read Back Sram"));
  EXPECT_TRUE(Said("Read Back Sram: Unkown chip type NW2P35FBG484"));
  std::string tdr, tir, hdr, hir;
  ASSERT_TRUE(SplitBypassByLevel(2, {"11111111", "11111111", "1111"}, tdr, tir, hdr, hir));
  EXPECT_EQ(tdr + "|" + tir + "|" + hdr + "|" + hir, "0|11111111|0|1111");
  EXPECT_FALSE(SplitBypassByLevel(4, {"11111111", "11111111", "1111"}, tdr, tir, hdr, hir));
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

TEST_F(Bit2Vec, DualBootWithoutDualBootClassFails) {
  g_messages.clear();
  EXPECT_FALSE(CPLDDualSpiBitstream(nullptr, ChipType("TR6L45BG256B"), "80000"));
  EXPECT_TRUE(Said("CPLDDualSpiBitstream: dualboot not support current device!"));
}

}  // namespace
