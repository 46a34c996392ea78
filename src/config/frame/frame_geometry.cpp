/*
 * Reads a family's frame count and frame length from its family row, where a frame count of 0
 * means the family has none and leads to the error message.
 */
#include "config/frame/frame_geometry.h"

#include "arch/chip_type.h"
#include "ui/message.h"

bool GetFrameGeometry(const ChipType& chip, uint32_t& frame_count, uint32_t& frame_bits, const std::string& tag) {
  const FamilyRow& row = FamilyRowOf(chip);
  if (row.flash_frame_count != 0) {
    frame_count = row.flash_frame_count;
    frame_bits = row.flash_frame_bits;
    return true;
  }
  const std::string text = tag + ": Unkown chip type " + chip.device_name;
  ReportMessage(MSG_PRG, 8000, text.c_str());
  return false;
}
