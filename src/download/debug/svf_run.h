// The SVF window's run without its widgets: generation with every SIR/SDR
// data bit marked for capture, `program -mode svf -spd N` (N = speed index
// + 1) with the RUN- and PRG- messages silenced, then the read-back report.
// The report streams: the statements are read from the file one at a time
// and each is paired with its read-back text as it is read, so neither the
// statement list nor the texts are held whole (a file of 100 MB reports in
// memory of its longest statement).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "download/debug/svf_report.h"

namespace dl_gui {

// The words of the play command for speed index `index`.
std::vector<std::string> SvfProgramWords(int index);

// True when `text` holds no statement: nothing but blanks and comment
// lines ("//" or "!").
bool SvfTextIsEmpty(const std::string& text);

// Calls `each` for every statement record of the file at `path`, in file
// order; false (and `error` set) when it cannot be opened, true without a
// call when it does not exist.
bool ForEachSvfScanRecord(const std::string& path, const std::function<void(SvfScanRecord&)>& each,
                          std::string& error);

// Reads the statement list of the file at `path` (ForEachSvfScanRecord's
// rules).
bool ReadSvfScanList(const std::string& path, std::vector<SvfScanRecord>& records, std::string& error);

struct SvfRunResult {
  bool generated = false;  // false: "ERROR: Fail To Generate Vector."
  bool played = false;     // false: nothing captured, no verdict
  std::string list_error;  // the statement list could not be read
  size_t statements = 0;   // SIR and SDR records of the file
};

// Runs the file at `path` and appends the pane's texts to `append`, in
// order, from the calling thread.
SvfRunResult RunSvfWithReport(const std::string& path, int speed_index, int print_mode,
                              const std::function<void(const std::string&)>& append);

// The report of the read-back the engine holds against the file at `path`,
// streamed (the second half of RunSvfWithReport).
void StreamReadbackReport(const std::string& path, int print_mode,
                          const std::function<void(const std::string&)>& append, SvfRunResult& result);

}  // namespace dl_gui
