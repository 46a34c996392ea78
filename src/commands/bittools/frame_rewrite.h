// One configuration frame of an SRAM-family bitstream taken out, one bit
// inverted, and written back over JTAG (insert_err, eram_operate -frame).
#pragma once

#include <cstdint>
#include <string>

#include "config/packet/bit_packet_type.h"

class ChipType;
namespace cfg {
class Svf2Vec;
}

struct FrameRewrite {
  uint32_t address_word = 0;  // the packed frame address
  std::string scan_hex;       // the words last first, then "CC55AA33"
};

enum class FrameFlipResult { kOk, kNoFrame, kBitPastFrame };

// Looks up frame `frame_word` (layout 1 on KV7000, else 0; sector 0 on
// KV7000) in `grid` and inverts bit `bit` (bit % 32 of word bit / 32, bit 0
// the least significant).  kNoFrame for an address whose row or sector is
// outside the grid or that holds no words; kBitPastFrame when `bit` is not
// below `frame_bits` or past the frame's words.
FrameFlipResult FlipFrameBit(const ChipType& chip, const cfg::FrameGrid& grid, uint32_t frame_word, uint32_t bit,
                             uint32_t frame_bits, FrameRewrite& out);

// The frame write: SIR 0x21, the address scan of `address_bits`, SIR 0x22,
// the data scan of (words x 32 + 32) bits, each followed by RUNTEST 15.
void RecordFrameWrite(cfg::Svf2Vec* engine, uint32_t address_bits, const FrameRewrite& frame);
