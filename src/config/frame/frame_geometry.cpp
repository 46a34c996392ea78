#include "config/frame/frame_geometry.h"

#include "arch/chip_type.h"
#include "ui/message.h"

bool GetFrameGeometry(const ChipType& chip, uint32_t& frame_count, uint32_t& frame_bits, const std::string& tag) {
  struct Row {
    bool ChipType::*flag;
    uint32_t count, bits;
  };
  static const Row kRows[] = {
      {&ChipType::is_qv3, 1259, 3904},    {&ChipType::is_tr6, 765, 1632},   {&ChipType::is_kv4030, 1198, 2616},
      {&ChipType::is_tr7, 1046, 2288},    {&ChipType::is_mz5, 952, 1648},   {&ChipType::is_tr9l25, 486, 1424},
      {&ChipType::is_tr9lf0, 1350, 2944},
  };
  for (const Row& r : kRows) {
    if (chip.*r.flag) {
      frame_count = r.count;
      frame_bits = r.bits;
      return true;
    }
  }
  const std::string text = tag + ": Unkown chip type " + chip.device_name;
  ReportMessage(MSG_PRG, 8000, text.c_str());
  return false;
}
