// Configuration frame address word of the SRAM-based devices.
//
// Layout 0 (every class except KV7000):
//   31-23 reserved, 22-19 row, 18-17 sector, 16-7 column, 6-0 minor
// Layout 1 (KV7000):
//   31-25 reserved, 24-23 type, 22-17 row, 16-7 column, 6-0 minor
#pragma once

#include <cstdint>
#include <ostream>

namespace cfg {

struct FrameAddress {
  int32_t reserved = 0;
  int32_t row = 0;
  int32_t sector = 0;
  int32_t column = 0;
  int32_t minor = 0;
  int32_t type = 0;
  int32_t layout = 0;

  FrameAddress() = default;
  // Layout 1: (type, row, column, minor, 1); any other layout:
  // (row, sector, column, minor, layout).
  FrameAddress(int32_t a, int32_t b, int32_t column, int32_t minor, int32_t layout);

  // Splits a word; any layout other than 0 reads the layout-1 fields.
  static FrameAddress Decode(uint32_t word, int32_t layout);
  // The word of an address (fields beyond their width carry upwards).
  // Inline: ordered frame maps compare addresses by it on every step.
  uint32_t ToWord() const {
    auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
    if (layout != 0) return ((((u(reserved) * 256u + u(type) * 64u + u(row)) * 1024u) + u(column)) * 128u) + u(minor);
    return ((((u(reserved) * 64u + u(row) * 4u + u(sector)) * 1024u) + u(column)) * 128u) + u(minor);
  }
  static uint32_t Encode(const FrameAddress& a) { return a.ToWord(); }

  friend bool operator<(const FrameAddress& x, const FrameAddress& y) { return x.ToWord() < y.ToWord(); }
  friend bool operator==(const FrameAddress& x, const FrameAddress& y) {
    return x.reserved == y.reserved && x.row == y.row && x.sector == y.sector && x.column == y.column &&
           x.minor == y.minor && x.type == y.type && x.layout == y.layout;
  }
};

// Five lines: the word in hex, then row/type, sector, column and minor.
std::ostream& PrintFrameAddress(std::ostream& os, const FrameAddress& a);

}  // namespace cfg
