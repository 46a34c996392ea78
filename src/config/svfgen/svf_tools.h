// SVF file tools: the TDO split (expected values out, the scans turned into
// read-backs) and the concatenation of SVF files.  Both stream their input
// line by line, whatever its size.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// One input line of the split: trimmed, every whole word MASK (letter case
// ignored; SMASK and RMASK are other words) made RMASK; a line holding the
// word "TDO" is rebuilt word by word (each word and a blank) without that
// word and its value, which goes to `tdo` (without its parentheses).
// Returns the output line; `took` tells whether a value was taken.
std::string SplitTdoLine(const std::string& line, std::string& tdo, bool& took);
// The split of `in` into `outsvf` and `tdo` (both written under temporary
// names and renamed only when both are complete).  False, with a message,
// when the input has no TDO value (the TDO file is then empty and no output
// SVF is written), an output cannot be written (neither is then replaced),
// or an output names the input.
bool SplitTdoFiles(const std::string& in, const std::string& tdo, const std::string& outsvf);
// The default output names: every ".svf" of the input (letter case ignored)
// replaced by `with`.
std::string ReplaceSvfExtension(const std::string& name, const std::string& with);

// Reports that writing `file` failed and why (the errno `err`; 0 gives a
// plain write error): PRG-9017 "Unable to write to output file <file>: <why>".
void ReportWriteFailed(const std::string& file, int err);

// The files in list order, each followed by two empty lines, into `output`.
// PRG-8003 for a name without ".svf", PRG-8002 for one that cannot be opened
// or an output that cannot be written, PRG-8000 for an output that names an
// input; nothing is written then.
bool MergeSvf(const std::vector<std::string>& files, const std::string& output);
