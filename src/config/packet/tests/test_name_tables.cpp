// Instruction, packet, instance-model and PLL name tables.
#include <gtest/gtest.h>

#include "config/packet/name_tables.h"

namespace {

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
  for (const auto& c : cases) {
    cfg::PllLocation l = c.big ? cfg::GetPllLocationNw2a400(c.index) : cfg::GetPllLocationNw2a100(c.index);
    EXPECT_EQ(l.x, c.x) << c.index;
    EXPECT_EQ(l.y, c.y) << c.index;
  }
}

}  // namespace
