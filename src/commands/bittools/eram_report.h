// The ERAM read-back report (JSON) of eram_operate, its summary, and the
// URAM statistics of a failing against a reference report.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// WID -> content words in bitstream order.
using EramContents = std::map<uint32_t, std::vector<uint32_t>>;

// Writes the report: the i-th read-back hex text belongs to the i-th ERAM
// of `erams` (ascending WID); `names` gives each WID its entry name.
// Count and length mismatches are reported (PRG-8000) and leave entries
// out: the file is written and the result is false, as it is when the file
// cannot be written (PRG-8002).
bool WriteEramReport(const EramContents& erams, const std::vector<std::string>& readback,
                     const std::map<uint32_t, std::string>& names, bool err_only, const std::string& file);

// The WIDs of the entries of `file` whose "Match" is not "TRUE"; 1 after
// PRG-8000 when the report cannot be read or has no "EramContent".
int ReadMismatchingWids(const std::string& file, std::set<uint32_t>& wids);

// The bit-flip table of a report as PRG-1000; 1 on an unreadable report,
// no "EramContent", or content and read-back of different lengths.
int SummarizeEramReport(const std::string& file);

// URAM description file: location text and ERAM key list per URAM index;
// true when both maps hold something.
bool ReadUramAdcFile(std::map<uint32_t, std::string>& locations, std::map<uint32_t, std::vector<std::string>>& names,
                     const std::string& file);

// Entry key (name without "eram_slice_", '_' removed) -> read-back bits.
int ReadEramReportBits(const std::string& file, std::map<std::string, std::string>& bits);

// TotalBits, Total 0, Total 1, Total_Err, 1to0, 0to1 of one URAM block as
// decimal texts (empty after PRG-8000 when it cannot be evaluated).  Each
// ERAM contributes the low 16 bits of every 32-bit word (16384 bits of a
// 1024-word block); one with 1000 or more differences is left out and
// appended to `dropped`.
std::vector<std::string> CompareUramBlock(const std::vector<std::string>& block,
                                          const std::map<std::string, std::string>& fail,
                                          const std::map<std::string, std::string>& gold,
                                          std::vector<std::string>& dropped);

// Writes the statistics log next to the failing report ("x.json" ->
// "x_fail.log"); 0 on success.
int RunUramStatistics(const std::string& adc_file, const std::string& fail_file, const std::string& gold_file);
