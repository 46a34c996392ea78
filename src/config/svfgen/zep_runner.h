// The SVF-to-ZEP converter, started beside the running program.
#pragma once

#include <string>

// Runs svf2zep on the SVF file (the ZEP file named after it, every ".svf"
// in any case made ".zep"), passing "-full" when asked; true when it ended
// with 0.  A missing converter reports PRG-8000 "zepgen haven't found in
// path: <path>" and gives false (the SVF file stays).
bool RunZepConverter(const std::string& svf_file, bool full);
// The ZEP name of an SVF file name.
std::string ZepFileName(const std::string& svf_file);
