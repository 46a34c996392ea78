// ZEP-to-SVF decoder.
#pragma once

#include <cstdio>
#include <string>

#include "options.h"

namespace zep {

// Converts a ZEP file back into SVF text at `svf_path` (created or
// truncated).  0 after the end byte, a negative Result on failure.
int zep_to_svf(const std::string& zep_path, const std::string& svf_path, const ConvertOptions& opt);

// The same over open streams; `zep` must be a file when the CRC is checked.
int decode_zep(FILE* zep, FILE* svf, const ConvertOptions& opt);

}  // namespace zep
