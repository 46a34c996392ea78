// Default output names of the analysis commands, made from an input name.
// Only the file name is looked at (never a folder of the path), and a rule
// that would give the input's own name appends the new text instead, so
// an input is never the output.
#pragma once

#include <string>

namespace analysis {

// The file name's last extension (from its last '.', a leading '.' not
// counting) replaced by `ext`: "d.x/fw.bin" -> "d.x/fw.huf"; a name with
// no extension gets `ext` appended.
std::string ReplaceExtension(const std::string& path, const std::string& ext);

// The last occurrence of `from` in the file name, letter case ignored,
// replaced by `to`: ("a/TEST.VEC", ".vec", "_wlbl.txt") -> "a/TEST_wlbl.txt";
// a file name without `from` gets `to` appended.
std::string ReplaceLastNoCase(const std::string& path, const std::string& from, const std::string& to);

}  // namespace analysis
