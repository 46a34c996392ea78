// Failing read-back lines of the flash-based families placed in the fuse
// matrix: the frame (word line) and the bit of that frame (bit line), with
// the frame's dummy bits taken out.
#pragma once

#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "commands/analysis/tester_logs.h"

namespace analysis {

// Replays the read-back vectors (the vector file, streamed; without one,
// the pin stream that "bit_to_vec -m x_rdbk -bit <bit>" leaves), counts the
// scans of one shifted frame and reports each failing line's word line and
// bit line (jtag8: one bit per failing channel).  With `save_log` the
// reported lines go to the "_wlbl.txt" report of the bit (else vector)
// file.  0 when the lines were handled; 1 when the analysis did not start
// or its report could not be written.
int ReportMatrixErrorLines(const std::string& bit_path, const std::string& vec_path,
                           const std::vector<FailLineEntry>& lines, const ChipType& chip, bool jtag8, bool save_log,
                           bool rz);

}  // namespace analysis
