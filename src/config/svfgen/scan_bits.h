// A scan's bits packed eight to a byte (first bit most significant), built
// from small bit texts, runs of '0' or '1' and parts of a bitstream image,
// and written as SVF hex.  A page of an image becomes hex byte by byte,
// never a text of one character per bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/vecgen/bit_lines.h"

class ScanBits {
 public:
  void Clear() {
    bytes_.clear();
    bits_ = 0;
  }
  size_t size() const { return bits_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  // Bit text: '1' is a one, any other character a zero.
  void AppendText(const char* text, size_t n);
  void AppendText(const std::string& text) { AppendText(text.data(), text.size()); }
  void AppendRun(bool one, size_t n);
  // `n` bits of packed bytes from bit `bit_offset` of `data`.
  void AppendPacked(const uint8_t* data, size_t bit_offset, size_t n);
  // Bits [pos, pos + n) of `image`; positions past its end give `fill`.
  void AppendImage(const BitConcat& image, size_t pos, size_t n, bool fill);

 private:
  void AppendBit(bool one);
  std::vector<uint8_t> bytes_;
  size_t bits_ = 0;
};

// The hex of the bits read last first (lower case, ceil(n/4) digits), as
// ReversedHex gives it for the same bit text, appended to `out`.
void AppendScanHex(const ScanBits& bits, std::string& out);
