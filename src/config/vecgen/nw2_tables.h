// Rows and sectors of configuration memory that the NW2A400-class read-back
// visits: the die's configuration rows and the sectors of its frame report,
// read from its family row.
#pragma once

#include <cstdint>

#include "arch/chip_type.h"

struct Nw2DieExtent {
  uint32_t rows;
  uint32_t sectors;
};

inline Nw2DieExtent Nw2ReadbackExtent(const ChipType& chip) {
  const FamilyRow& row = FamilyRowOf(chip);
  return {row.wlbl_rows, row.frame_sectors};
}
