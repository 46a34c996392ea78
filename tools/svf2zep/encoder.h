// SVF reader and ZEP encoder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "options.h"

namespace zep {

// Converts an SVF file into a ZEP file at `zep_path` (created or truncated).
// Result: 1 when the whole SVF file was converted, a negative Result on
// failure.  `line` receives the SVF line counter at the end of the run.
int svf_to_zep(const std::string& svf_path, const std::string& zep_path, const ConvertOptions& opt, long* line);

// The same over an open SVF stream (read twice: pre-scan, then conversion;
// it must be seekable) and an open, empty output file descriptor.
int encode_svf(FILE* svf, int zep_fd, const ConvertOptions& opt, long* line);

// What the pre-scan finds: the greatest SIR/SDR length that begins a line
// (not yet cut to the row limit) and the last FREQUENCY value in Hz.
struct PrescanResult {
  uint64_t max_row = 0;
  uint64_t frequency = 0;
};
PrescanResult prescan_svf(FILE* svf);

// Microseconds of a time in seconds, rounded up except for floating-point
// noise, so a wait is never shortened.
uint64_t seconds_to_us(double seconds);

}  // namespace zep
