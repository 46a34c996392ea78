// Hard-block location words: the access bits, the KV7000 bus segment bit,
// exact block names and the dies without a table.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "arch/chip_type.h"
#include "config/cfgreg/phy_location.h"
#include "config/cfgreg/tests/message_capture.h"

namespace {

// Row of the table. The word is compared only when ok is true, so a refused row carries 0 merely
// to fill the field.
struct Case {
  const char* chip;
  const char* block;
  bool read;
  bool ok;
  uint32_t word;
};

TEST(PhyLocation, AccessWords) {
  // For nw3_106, PHY_TOP_0 is 0x40002100 to write and 0xC0001100 to read: a read sets bit 31 and
  // carries 0x1000 where a write carries 0x2000. Bit 30 depends on the block, set for PVT_SENSOR_0
  // and clear for PVT_SENSOR_1. Names are matched exactly, so "hpio" is refused where "HPIO" is
  // found, and kd4_300p knows "PHY_TOP0" but not "PHY_TOP_0".
  const Case cases[] = {
      {"nw3_106", "PHY_TOP_0", false, true, 0x40002100u},
      {"nw3_106", "PHY_TOP_0", true, true, 0xC0001100u},
      {"nw3_106", "HPIO", true, true, 0x80001302u},
      {"nw3_106", "CMAC_1", false, true, 0x00002280u},
      {"nw3_106", "PVT_SENSOR_1", false, true, 0x00002201u},
      {"nw3_106", "PVT_SENSOR_0", false, true, 0x40002160u},
      {"nw3_106", "hpio", true, false, 0},
      {"kd4_300p", "PLL_3", false, true, 0x2103u},
      {"kd4_300p", "PHY_TOP0", true, true, 0x80001400u},
      {"kd4_300p", "PHY_TOP_0", true, false, 0},
      {"nw2_50p", "PHY_TOP", false, true, 0x2882u},
      {"nw2_50p", "PHY_TOP_0", false, false, 0},
      {"nw2_35p", "HDIO_1_R", true, true, 0x80001182u},
      {"nw2_100p", "GPLL_11", false, true, 0x2481u},
      {"mz6_1", "DIG_TOP", true, true, 0x80001800u},
  };
  for (const Case& c : cases) {
    cfgtest::ClearMessages();
    const ChipType chip(c.chip);
    // A start value that no row expects, so a refused lookup that still writes to the output is
    // noticed.
    uint32_t word = 0xDEADBEEFu;
    EXPECT_EQ(cfg::GetPhyLocation(c.block, word, chip, c.read), c.ok) << c.chip << " " << c.block;
    if (c.ok) {
      EXPECT_EQ(word, c.word) << c.chip << " " << c.block;
      EXPECT_EQ(cfgtest::MessageWithKey("PRG-8000"), "");
    } else {
      // A refusal must leave the caller's word as it was.
      EXPECT_EQ(word, 0xDEADBEEFu) << c.chip << " " << c.block;
      EXPECT_NE(cfgtest::MessageWithKey("PRG-8000").find(std::string("Got phy name: ") + c.block + " in device " +
                                                         c.chip + " failed"),
                std::string::npos)
          << cfgtest::MessageWithKey("PRG-8000");
      // The refusal names the blocks that the die has.
      EXPECT_NE(cfgtest::MessageWithKey("PRG-8001").find(" are "), std::string::npos)
          << cfgtest::MessageWithKey("PRG-8001");
    }
  }
}

TEST(PhyLocation, DieWithoutTable) {
  for (const char* chip_name : {"nw2_400", "kd4_90", "no_such_chip"}) {
    cfgtest::ClearMessages();
    const ChipType chip(chip_name);
    uint32_t word = 7;
    // The access flag plays no part here: without a table for the die the lookup fails before a
    // word is stored, and the message names the device instead of the block.
    EXPECT_FALSE(cfg::GetPhyLocation("PHY_TOP_0", word, chip, false)) << chip_name;
    EXPECT_EQ(word, 7u);
    EXPECT_NE(cfgtest::MessageWithKey("PRG-8000").find(std::string("Got device ") + chip_name +
                                                       " phy location failed"),
              std::string::npos)
        << cfgtest::MessageWithKey("PRG-8000");
    // With no block list to offer, the second message names dies instead, NW2P100_DIE among them.
    EXPECT_NE(cfgtest::MessageWithKey("PRG-8001").find("NW2P100_DIE"), std::string::npos)
        << cfgtest::MessageWithKey("PRG-8001");
  }
}

}  // namespace
