// The frames of an SRAM-family bitstream laid out as the fuse array: for
// every row of the device's geometry, the frame that stands on each word
// line.  Word-line bases are found once per frame, so a bit's fuse bit line
// is its frame's base plus the bit offset.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/frame/frames2data.h"
#include "config/packet/bit_packet_type.h"

namespace bittool {

struct FuseView {
  std::unique_ptr<cfg::Frames2Data> geometry;
  cfg::FrameGrid grid;
  uint32_t rows = 0;        // rows of the geometry
  uint32_t frame_bits = 0;  // 2592 or 2912
  uint32_t frame_words = 0; // 81 or 91
  uint32_t mask_word = 0;   // 40, or 45 for 91-word frames
  uint32_t lines = 0;       // word lines: the most frames of any row
  // frames[row][wl]: the frame on that word line of the row, or null.
  std::vector<std::vector<const cfg::FrameRecord*>> frames;

  uint64_t LineChars() const { return static_cast<uint64_t>(rows) * frame_bits; }
};

// Lays out the frames of `grid` (moved in) on `geometry`'s word lines.
void BuildFuseView(FuseView& view, std::unique_ptr<cfg::Frames2Data> geometry, cfg::FrameGrid&& grid);

// The word's bits that count as fuses: all, except bits 0-12 of the mask word.
inline uint32_t FuseBitsOf(const FuseView& v, uint32_t word_index, uint32_t word) {
  return word_index == v.mask_word ? (word & ~0x1FFFu) : word;
}

// Renders word line `wl` as LineChars() characters '0'/'1' into `line`.
void RenderFuseLine(const FuseView& view, uint32_t wl, char* line);

// Appends the decimal digits of v.
inline void AppendDecimal(std::string& out, uint64_t v) {
  char buf[24];
  char* e = buf + sizeof buf;
  char* p = e;
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  out.append(p, static_cast<size_t>(e - p));
}

}  // namespace bittool
