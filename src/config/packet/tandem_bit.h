// Two-stage configuration streams built from a register-value file and an
// AXIS-value file (the gen_tandem_bit command).
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "arch/open_constants.h"

namespace cfg {

using TandemRows = std::vector<std::vector<uint32_t>>;

// The most NOOPs after one AXIS write: the NOOPs alone fill the flash that
// the stream is written into (arch_const::kTandemFlashBytes).
inline constexpr size_t kMaxTandemNoops = arch_const::kTandemFlashBytes / 4;

// Appends the leading rows (fill, feature word, sync, register writes) for
// stage 1 or 2.  An empty file name keeps the default register values.
bool ReadTandemCfgFile(const std::string& file_name, TandemRows& rows, int32_t stage);
// Appends one row per AXIS write, the done command (unless skip_done), the
// delay and the padding to a whole number of 16-word blocks.
bool ReadTandemAxisFile(const std::string& file_name, TandemRows& rows, bool skip_done, int32_t noop_count);
// The two readers on open streams (the register values start from their
// defaults as with a file).
bool ReadTandemCfgStream(std::istream& in, TandemRows& rows, int32_t stage);
bool ReadTandemAxisStream(std::istream& in, TandemRows& rows, bool skip_done, int32_t noop_count);

}  // namespace cfg
