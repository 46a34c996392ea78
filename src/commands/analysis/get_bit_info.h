// Pieces of get_bit_info that the word-line report shares.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace analysis {

// A console-log line that begins with "PRG-9507", scanned as
// "PRG-9507 ERROR: line %s": the word after "line" (the whole number).
std::optional<std::string> ScanPrg9507Word(std::string_view line);
// The words of every such line of a log, streamed; other lines are passed
// over and a PRG-9507 line that does not scan is reported as PRG-8000
// "invalid log line : <line>".  1 (after "cannot read the log file <path>")
// when the log cannot be opened.
int ReadPrg9507Words(const std::string& path, std::vector<std::string>& out);

}  // namespace analysis
