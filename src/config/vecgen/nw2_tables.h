// Rows and sectors of configuration memory that the NW2A400-class read-back
// visits, by die (first matching row wins).
#pragma once

#include <cstdint>

#include "arch/chip_type.h"

struct Nw2DieExtent {
  bool ChipType::*die;
  uint32_t rows;
  uint32_t sectors;
};

inline constexpr Nw2DieExtent kNw2ReadbackExtents[] = {
    {&ChipType::is_nw2a180, 5, 2}, {&ChipType::is_nw2a90, 4, 2},  {&ChipType::is_nw2a60, 3, 2},
    {&ChipType::is_kv9000, 3, 2},  {&ChipType::is_kv9100, 7, 2},  {&ChipType::is_nw2p100, 4, 2},
    {&ChipType::is_nw2p35, 2, 1},  {&ChipType::is_nw2p55, 3, 2},  {&ChipType::is_mz6, 1, 1},
};
// NW2A400, NW2A60C and any other die of the class.
inline constexpr Nw2DieExtent kNw2ReadbackDefaultExtent = {nullptr, 7, 2};

inline Nw2DieExtent Nw2ReadbackExtent(const ChipType& chip) {
  for (const Nw2DieExtent& e : kNw2ReadbackExtents)
    if (chip.*(e.die)) return e;
  return kNw2ReadbackDefaultExtent;
}
