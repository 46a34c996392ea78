// The dual-boot jump block of the SRAM-based families (NW2 dies, MZ6,
// KV7000, KV9000, KV9100): the family's feature row, dummy words, the sync
// word and two register writes (the golden address into JUMP_ADDR, command
// 8 into CMD), filled to 64 words and written as one row of '0'/'1' text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ChipType;

// Appends the block's rows (one row of 2048 characters) to `rows`.  False,
// with nothing appended, when the family has no register model or no
// FEATURE_ROW of at least 64 bits of '0'/'1' text.
bool GenJumpWordsFromCfgReg(std::vector<std::string>& rows, uint32_t golden_addr, const ChipType& chip);
