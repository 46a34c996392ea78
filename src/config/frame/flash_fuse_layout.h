// Fuse layout of the flash-based families: the length of one shifted frame
// and the dummy bits it carries, and the word-line / bit-line numbers of a
// report line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ChipType;

namespace cfg {

// The chip family's shifted-frame length (8 bits more per extension `n`)
// and its dummy blocks: `counts[i]` dummy bits at `positions[i]`, ascending.
// 1 after PRG-8000 "The choosing device not support this command
// currently." for a chip of no flash family (the outputs stay as they were).
int32_t GetFlashFuseLayout(const ChipType& chip, uint64_t& frame_length, std::vector<int32_t>& positions,
                           std::vector<int32_t>& counts, uint8_t n);

// The place in the shifted frame of fuse bit line `bit` (counted without
// the dummy bits): the dummy blocks in front of it skipped.  The inverse of
// the placing of get_bit_info's frame report, as the one-frame flip uses it.
int64_t FuseBitToFramePosition(const std::vector<int32_t>& positions, const std::vector<int32_t>& counts,
                               int64_t bit);

// The digits after the first "wl = " and the first "bl = " of a line (white
// space around '=' optional, anywhere in the line); an output not found
// keeps what it held.
void ParseWlBl(const std::string& line, std::string& wl, std::string& bl);

}  // namespace cfg
