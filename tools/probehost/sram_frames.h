// The simulator's own configuration-memory geometry of the SRAM devices
// (sram_frame_tables.inc): rows, sectors and the minor frames of each column,
// frame numbering, stepping and the listing of every frame address.  It
// reads none of the program's frame maps, so a simulated load checks them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "config/frame/frame_address.h"

class ChipType;

namespace probehost {

class SramFrames {
 public:
  // The geometry of a device's die, or none for a die without one.
  static std::optional<SramFrames> Of(const ChipType& chip);

  uint32_t Rows() const { return rows_; }
  uint32_t Sectors() const { return sectors_; }
  int32_t Layout() const { return layout_; }
  // Columns of (row, sector); 0 outside.
  uint32_t ColumnCount(uint32_t row, uint32_t sector) const;
  // Minor frames of the address's column (sector 0 in layout 1); 0 outside.
  int32_t ColumnMinors(const cfg::FrameAddress& a) const;
  // The next minor frame, then column 0 of the next column; an address past
  // the last column of its (row, sector) is left there.
  void Step(cfg::FrameAddress& a) const;
  // Every frame address: rows, sectors, columns, minor frames ascending.
  std::vector<cfg::FrameAddress> AllAddresses() const;

 private:
  uint32_t rows_ = 0;
  uint32_t sectors_ = 0;
  int32_t layout_ = 0;
  std::vector<std::vector<std::vector<int32_t>>> minors_;  // [row][sector][column]
};

}  // namespace probehost
