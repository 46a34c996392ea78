// Register list files: "(address, value)" lines of hex numbers.
#pragma once

#include <cstdint>
#include <istream>
#include <utility>
#include <vector>

using RegisterPairList = std::vector<std::pair<uint32_t, uint32_t>>;

// One entry a line, trimmed and lower-cased; empty lines and '#' lines
// skipped.  "0x%08x = 0x%08x" when the line holds '=', "0x%08x , 0x%08x"
// when it begins with "0x", else "%08x , %08x".  False after PRG-8000 "the
// string "<line>" in line <n> in invalid"; the entries before stay.
bool ReadRegisterPairFile(std::istream& in, RegisterPairList& list);
