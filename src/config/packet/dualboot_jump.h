// The dual-boot jump blocks.
//
// SRAM-based families (NW2 dies, MZ6, KV7000, KV9000, KV9100): the
// family's feature row, dummy words, the sync word and two register writes
// (the golden address into JUMP_ADDR, command 8 into CMD), filled to 64
// words and written as one row of '0'/'1' text.
//
// Older flash families (TR6, TR7, TR9, KV4030, MZ5, QV3), the one block
// that merge_dualboot_bit, the dual-boot generator of bit_to_vec and the
// download window's bin merge all write: 64 one-bits, the sync word
// CC55AA33, then C = the jump command C9000006, the byte 03 and the jump
// payload (the golden address bits), then the CRC-16 of C, then 64 one-bits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ChipType;

// Appends the block's rows (one row of 2048 characters) to `rows`.  False,
// with nothing appended, when the family has no register model or no
// FEATURE_ROW of at least 64 bits of '0'/'1' text.
bool GenJumpWordsFromCfgReg(std::vector<std::string>& rows, uint32_t golden_addr, const ChipType& chip);

// The older families' jump block as '0'/'1' text, first bit first, around
// `payload` (the bits after the byte 03: the golden address bits, or the
// generator's family words with the address in them).
std::string OlderJumpBlockBits(const std::string& payload);

// The golden address bits merge_dualboot_bit writes for an address: its
// hexadecimal digits, at least six and a whole number of bytes (0x100000
// gives 24 bits, 0x1000000 32 bits), four bits a digit, most significant
// first.
std::string OlderJumpAddrBits(uint32_t golden_addr);

// The block for a golden address, packed most significant bit first
// (30 bytes for an address of up to six digits).
std::vector<uint8_t> OlderJumpBlockBytes(uint32_t golden_addr);
