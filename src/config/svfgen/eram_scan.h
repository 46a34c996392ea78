// The read-back data statements of ERAM blocks over AXIS.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ChipType;

// Hex (lower case) of the words as bits (last word first when `reverse`)
// with `gap` zero bits before the last 32.
std::string EramReadTdo(const std::vector<uint32_t>& words, bool reverse, int gap);
// Hex of `length` one bits with `gap` zeros before the last 32.
std::string GapMask(int length, int gap);
// The ERAM read statement that the prog_eram verify writes for the die
// (`kv7000`: the KV7000 die, six-bit gap).
std::string EramAxisReadStatement(const ChipType& chip, uint32_t wid, const std::vector<uint32_t>& words,
                                  bool readback, bool kv7000);
