// The SVF window's run without its widgets: generation with every SIR/SDR
// data bit marked for capture, `program -mode svf -spd N` (N = speed index
// + 1) with the RUN- and PRG- messages silenced, then the statement list
// rebuilt from the file and the read-back report.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "download/debug/svf_report.h"

namespace dl_gui {

// The words of the play command for speed index `index`.
std::vector<std::string> SvfProgramWords(int index);

// Reads the statement list of the file at `path`; false (and `error` set)
// when it cannot be opened, true with an empty list when it does not exist.
bool ReadSvfScanList(const std::string& path, std::vector<SvfScanRecord>& records, std::string& error);

struct SvfRunResult {
  bool generated = false;  // false: "ERROR: Fail To Generate Vector."
  bool played = false;     // false: nothing captured, no verdict
  std::string list_error;  // the statement list could not be read
};

// Runs the file at `path` and appends the pane's texts to `append`.
SvfRunResult RunSvfWithReport(const std::string& path, int speed_index, int print_mode,
                              const std::function<void(const std::string&)>& append,
                              std::vector<SvfScanRecord>& scan_list);

}  // namespace dl_gui
