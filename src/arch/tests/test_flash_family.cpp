// The SPI flash rows of the families: each die's MFG bytes, waits and
// sectors, read through a device of that die, and the catch-all row of
// every chip with no flash row of its own.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "arch/chip_type.h"
#include "arch/flash_family.h"

namespace {

// The cases fill this by position, so a new or moved field needs the same change in every row;
// swapping two neighbours of one type still compiles.
struct Expected {
  const char* device;
  const char* die;  // the row it gets ("" the catch-all)
  uint32_t program_mfg, group_mfg, erase_mfg, verify_mfg, status_mfg;
  bool erase_closes_mfg;
  int short_wait;
  // Where feature_in_flash is true, this is the last 4 KiB of the flash: 16 Mbit is 0x200000
  // bytes, less 0x1000 gives 0x1FF000.
  uint32_t feature_row;
  bool feature_in_flash;
  uint32_t jump_sector, golden_sector, golden_low_sector;
  int flash_mbit;
};

// The row follows the die, not the device name's prefix: tr7_4 expects TR7_DIE but tr7_10 expects
// KV4030_DIE. The last three cases, an unknown name among them, must fall through to the
// catch-all.
TEST(FlashFamily, EachDieGetsItsRow) {
  const Expected cases[] = {
      {"tr6_1", "TR6_DIE", 0x00, 0x80, 0x00, 0x80, 0x00, false, 5, 0x0FF000, false, 0x40, 0x41, 0x00, 4},
      {"tr7_4", "TR7_DIE", 0x90, 0x90, 0x90, 0x90, 0x90, true, 5, 0x0FF000, false, 0x60, 0x61, 0x80, 8},
      {"tr8_9", "TR8_DIE", 0x90, 0x90, 0x90, 0x90, 0x90, true, 5, 0x0FF000, false, 0x60, 0x61, 0x80, 8},
      {"tr7_10", "KV4030_DIE", 0xE0, 0xE0, 0xC0, 0xC0, 0xC0, true, 100, 0x0FF000, true, 0x80, 0x81, 0x00, 8},
      {"mz5_6", "MZ5_DIE", 0xC0, 0xC0, 0xC0, 0xC0, 0x00, true, 5, 0x0FF000, false, 0x40, 0x41, 0x00, 8},
      {"tr9l25", "TR9L25_DIE", 0xE0, 0xE0, 0xC0, 0xC0, 0xC0, false, 100, 0x07F000, true, 0x40, 0x41, 0x00, 4},
      {"tr9l150", "TR9LF0_DIE", 0xE0, 0xE0, 0xC0, 0xC0, 0xC0, false, 100, 0x1FF000, true, 0x100, 0x101, 0x00, 16},
      {"varkel_15", "", 0x00, 0x80, 0x00, 0x00, 0x00, false, 5, 0x0FF000, false, 0x40, 0x41, 0x00, 0},
      {"nw2_100", "", 0x00, 0x80, 0x00, 0x00, 0x00, false, 5, 0x0FF000, false, 0x40, 0x41, 0x00, 0},
      {"no_such_part", "", 0x00, 0x80, 0x00, 0x00, 0x00, false, 5, 0x0FF000, false, 0x40, 0x41, 0x00, 0},
  };
  for (const Expected& e : cases) {
    const FlashFamilyRow& r = FlashFamilyOf(ChipType(e.device));
    // Adds the device name to a failure message, since all cases share the same expectation lines.
    SCOPED_TRACE(e.device);
    EXPECT_STREQ(r.die, e.die);
    EXPECT_EQ(r.program_mfg, e.program_mfg);
    EXPECT_EQ(r.group_mfg, e.group_mfg);
    EXPECT_EQ(r.erase_mfg, e.erase_mfg);
    EXPECT_EQ(r.verify_mfg, e.verify_mfg);
    EXPECT_EQ(r.status_mfg, e.status_mfg);
    EXPECT_EQ(r.erase_closes_mfg, e.erase_closes_mfg);
    EXPECT_EQ(r.short_wait, e.short_wait);
    EXPECT_EQ(r.feature_row, e.feature_row);
    EXPECT_EQ(r.feature_in_flash, e.feature_in_flash);
    EXPECT_EQ(r.jump_sector, e.jump_sector);
    EXPECT_EQ(r.golden_sector, e.golden_sector);
    EXPECT_EQ(r.golden_low_sector, e.golden_low_sector);
    EXPECT_EQ(r.flash_mbit, e.flash_mbit);
  }
}

TEST(FlashFamily, RowsNameDistinctDiesAndEndWithTheCatchAll) {
  int count = 0;
  const FlashFamilyRow* rows = FlashFamilyRows(count);
  // Fatal on purpose: with a count of 0, rows[count - 1] below would read before the table.
  ASSERT_GT(count, 1);
  EXPECT_STREQ(rows[count - 1].die, "");
  std::set<std::string> dies;
  // Stops one short of the end, leaving out the catch-all, whose empty die would fail the checks.
  for (int i = 0; i + 1 < count; ++i) {
    // insert().second is false when the die is already in the set, so a repeated die fails here.
    EXPECT_TRUE(dies.insert(rows[i].die).second) << rows[i].die;
    EXPECT_NE(std::string(rows[i].die), "");
    // A die's own row is what a device of that die gets.
    ChipType chip;
    chip.die_name = rows[i].die;
    // Compares addresses, so the lookup must return the table's own row and not an equal copy.
    EXPECT_EQ(&FlashFamilyOf(chip), &rows[i]);
  }
}

}  // namespace
