// Instruction, packet, instance-model and PLL name tables.
#include <gtest/gtest.h>

#include "config/packet/name_tables.h"

namespace {

// Checks the name and number lookups against small case tables, covering hits, gaps and values
// outside each table. The code based tests come first; the later ones repeat some of the same rows
// through lookups by instruction name or by chip, so both routes have to agree. No state is shared
// between the tests.
TEST(NameTables, InstructionNamesAndClasses) {
  struct Case {
    uint32_t code;
    const char* name;
    uint32_t cls;
  } cases[] = {
      {0x8A, "PRGM_TRIM3", 4}, {0xA0, "PRGM_TRIM3", 4}, {0xA1, "READ_TRIM3", 4}, {0x02, "", 4},
      {0x100, "", 4},          {0x31, "XREAD_ENABLE", 0}, {0x22, "PRGM_DSR_FRAME", 1}, {0x23, "READ_DSR_FRAME", 2},
      {0x51, "IP_A", 3},       {0xFF, "BYPASS", 0},     {0x89, "READ_REPAIR3", 2}, {0x72, "ERASE_PRGM_DONE", 1},
  };
  // Class 4 does not single out an unknown code: PRGM_TRIM3 and READ_TRIM3 have it as well as 0x02
  // and 0x100. Two codes, 0x8A and 0xA0, share one name, so a name cannot be turned back into a
  // single code.
  for (const auto& c : cases) {
    EXPECT_EQ(cfg::GetJtagInstrName(c.code), c.name) << c.code;
    EXPECT_EQ(cfg::GetJtagInstrCodeClass(c.code), c.cls) << c.code;
  }
}

TEST(NameTables, PacketAndModelNames) {
  EXPECT_EQ(cfg::GetBitPacketName(0), "NOOP");
  EXPECT_EQ(cfg::GetBitPacketName(28), "SMFW");
  EXPECT_EQ(cfg::GetBitPacketName(30), "TRIM3");
  EXPECT_EQ(cfg::GetBitPacketName(31), "not found");
  EXPECT_EQ(cfg::GetInstModelName(6), "ERAM");
  EXPECT_EQ(cfg::GetInstModelName(17), "DIG_TOP");
  // 14 is a gap below the valid 17, while 18 and -1 lie outside on either side. The spelling of
  // the text is part of the expected result.
  for (int32_t m : {14, 18, -1}) EXPECT_EQ(cfg::GetInstModelName(m), "unkown inst model") << m;
}

TEST(NameTables, PllLocations) {
  struct Case {
    bool big;
    uint32_t index;
    uint32_t x, y;
  } cases[] = {
      {true, 35, 137, 119}, {true, 36, 0, 0},   {true, 16, 0, 0},   {true, 29, 0, 279},
      {false, 0x01800000, 79, 40}, {false, 0x01700000, 0, 159}, {false, 0x01C00000, 0, 0}, {false, 16, 0, 0},
  };
  // A zero coordinate alone does not mean a miss, since index 29 gives (0, 279). The two chips
  // number their PLLs differently: 35 for one, 0x01800000 for the other.
  for (const auto& c : cases) {
    cfg::PllLocation l = c.big ? cfg::GetPllLocationNw2a400(c.index) : cfg::GetPllLocationNw2a100(c.index);
    EXPECT_EQ(l.x, c.x) << c.index;
    EXPECT_EQ(l.y, c.y) << c.index;
  }
}

}  // namespace

#include <stdexcept>

#include "arch/chip_type.h"
#include "reader_test_util.h"

namespace {

TEST(NameTables, InstructionClassByName) {
  const std::map<std::string, std::string> table = {
      {"XREAD_ENABLE", "00110001"}, {"PRGM_DSR_FRAME", "00100010"}, {"READ_DSR_FRAME", "00100011"},
      {"EMPTY", ""},                {"BAD", "0011x001"},            {"TRIM3", "10001010"},
  };
  EXPECT_EQ(cfg::GetJtagInstrClassIn(table, "XREAD_ENABLE"), 0u);
  EXPECT_EQ(cfg::GetJtagInstrClassIn(table, "PRGM_DSR_FRAME"), 1u);
  EXPECT_EQ(cfg::GetJtagInstrClassIn(table, "READ_DSR_FRAME"), 2u);
  EXPECT_EQ(cfg::GetJtagInstrClassIn(table, "read_dsr_frame"), 4u) << "letter case counts";
  EXPECT_EQ(cfg::GetJtagInstrClassIn(table, "EMPTY"), 0u);
  EXPECT_EQ(cfg::GetJtagInstrClassIn(table, "TRIM3"), 4u);
  // The bad character is the fifth, so a conversion that stopped there and used the leading 0011
  // would return a class instead of throwing.
  EXPECT_THROW(cfg::GetJtagInstrClassIn(table, "BAD"), std::invalid_argument);
  EXPECT_EQ(cfg::GetJtagInstrClass("NO_SUCH_INSTRUCTION"), 4u);
}

TEST(NameTables, PllLocationByChipAndCpldCommands) {
  ChipType big("NW2A400FBG900");
  EXPECT_EQ(cfg::GetPLLLocationFromMap(big, 35).x, 137u);
  ChipType small("NW2A100BG256");
  EXPECT_EQ(cfg::GetPLLLocationFromMap(small, 0x01800000).y, 40u);
  ChipType other("TR6L10BG256B");
  std::string out = bitw_test::Printed([&] { cfg::GetPLLLocationFromMap(other, 16); });
  EXPECT_NE(out.find("PRG-8000 ERROR: GetPLLLocationFromMap currently only support nw2 device"), std::string::npos)
      << out;

  struct Case {
    const char* name;
    bool ok;
    int32_t type;
  } cases[] = {{"WRITE_CTRL", true, 6}, {"WRITE_STARTUP", true, 10}, {"WRITE_TRIM", true, 13},
               {"WRITE_UCODE", true, 24}, {"NOOP", false, 0},       {"NO_SUCH", false, 0}};
  for (const auto& c : cases) {
    // Starting from -1 shows that NOOP and NO_SUCH really store 0 although the call returns false.
    int32_t t = -1;
    EXPECT_EQ(cfg::GetCpldInstRegType(c.name, t), c.ok) << c.name;
    EXPECT_EQ(t, c.type) << c.name;
  }
  int32_t t = -1;
  EXPECT_FALSE(cfg::GetCpldInstRegType("", t));
  // This failure leaves the output as it was, so callers must go by the return value.
  EXPECT_EQ(t, -1);
}

}  // namespace
