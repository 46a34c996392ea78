/*
 * Keeps the per-die flash settings in one constant table and finds a chip's row by a linear search
 * on its die name. Both functions hand out rows of that same static table, so callers own nothing
 * and a row stays valid for the whole run.
 */
#include "arch/flash_family.h"

#include <cstring>

#include "arch/chip_type.h"

namespace {

// die, program_mfg, group_mfg, erase_mfg, verify_mfg, status_mfg, erase_closes_mfg,
// short_wait, feature_row, feature_in_flash, jump_sector, golden_sector, golden_low_sector, flash_mbit
constexpr FlashFamilyRow kRows[] = {
    {"TR6_DIE", 0x00, 0x80, 0x00, 0x80, 0x00, false, 5, 0x0FF000, false, 0x40, 0x41, 0x00, 4},
    {"TR7_DIE", 0x90, 0x90, 0x90, 0x90, 0x90, true, 5, 0x0FF000, false, 0x60, 0x61, 0x80, 8},
    {"TR8_DIE", 0x90, 0x90, 0x90, 0x90, 0x90, true, 5, 0x0FF000, false, 0x60, 0x61, 0x80, 8},
    {"KV4030_DIE", 0xE0, 0xE0, 0xC0, 0xC0, 0xC0, true, 100, 0x0FF000, true, 0x80, 0x81, 0x00, 8},
    {"MZ5_DIE", 0xC0, 0xC0, 0xC0, 0xC0, 0x00, true, 5, 0x0FF000, false, 0x40, 0x41, 0x00, 8},
    {"TR9L25_DIE", 0xE0, 0xE0, 0xC0, 0xC0, 0xC0, false, 100, 0x07F000, true, 0x40, 0x41, 0x00, 4},
    {"TR9LF0_DIE", 0xE0, 0xE0, 0xC0, 0xC0, 0xC0, false, 100, 0x1FF000, true, 0x100, 0x101, 0x00, 16},
    // Every other chip (QV3, the NW lines, an unknown name).
    {"", 0x00, 0x80, 0x00, 0x00, 0x00, false, 5, 0x0FF000, false, 0x40, 0x41, 0x00, 0},
};
constexpr int kCount = static_cast<int>(sizeof kRows / sizeof kRows[0]);

}  // namespace

const FlashFamilyRow& FlashFamilyOf(const ChipType& chip) {
  // Stops before the last row, the fallback: with eight rows, indexes 0 to 6 are compared and 7 is
  // returned when none match. A new die must therefore go above the "" row.
  for (int i = 0; i + 1 < kCount; ++i)
    if (chip.die_name == kRows[i].die) return kRows[i];
  return kRows[kCount - 1];
}

// Overwrites count with the table size, catch-all included.
const FlashFamilyRow* FlashFamilyRows(int& count) {
  count = kCount;
  return kRows;
}
