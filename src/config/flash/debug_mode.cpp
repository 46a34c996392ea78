/*
 * Builds the generation record with default conversion settings, and resets a conversion record in
 * place on request.
 */
#include "config/flash/debug_mode.h"

#include "config/flash/dualboot.h"

namespace cfg {

DebugMode::DebugMode() : file_format(std::make_shared<FileFmtConversion>()) { DualbootFactory(); }

}  // namespace cfg

cfg::FileFmtConversion& InitFileFmtConversion(cfg::FileFmtConversion& record) {
  record = cfg::FileFmtConversion();
  return record;
}
