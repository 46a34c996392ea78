// The generation-mode record that the vector, SVF and dual-boot generators
// and the flash-file commands share through a shared pointer.  Creating one
// also makes sure the dual-boot registry of every die exists.
#pragma once

#include <cstdint>
#include <memory>

#include "config/packet/intel_hex.h"

namespace cfg {

class DebugMode {
 public:
  DebugMode();

  uint8_t image_count = 2;         // input images of a dual-boot run: primary, then golden
  uint8_t use_golden_feature = 0;  // 1: the image ends with the golden file's feature code
  std::shared_ptr<FileFmtConversion> file_format;
};

}  // namespace cfg

using DebugModePtr = std::shared_ptr<cfg::DebugMode>;

inline DebugModePtr MakeDebugMode() { return std::make_shared<cfg::DebugMode>(); }

// Puts the conversion defaults into a record on the caller's stack.
cfg::FileFmtConversion& InitFileFmtConversion(cfg::FileFmtConversion& record);
