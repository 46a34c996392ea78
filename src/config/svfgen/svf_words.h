// Word-level pieces of the newer families' scans: 32-bit words as hex
// digits, appended without temporary texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Two hex digits of every byte value, upper and lower case.
struct HexPairTable {
  char upper[256][2];
  char lower[256][2];
  constexpr HexPairTable() : upper(), lower() {
    for (int v = 0; v < 256; ++v) {
      upper[v][0] = "0123456789ABCDEF"[v >> 4];
      upper[v][1] = "0123456789ABCDEF"[v & 15];
      lower[v][0] = "0123456789abcdef"[v >> 4];
      lower[v][1] = "0123456789abcdef"[v & 15];
    }
  }
};
inline constexpr HexPairTable kHexPairs{};

// Eight hex digits of `w`, zero-filled, upper or lower case.
inline void AppendHexWord(std::string& out, uint32_t w, bool upper = true) {
  const auto& t = upper ? kHexPairs.upper : kHexPairs.lower;
  char buf[8];
  for (int i = 0; i < 4; ++i) {
    const char* d = t[(w >> (24 - 8 * i)) & 0xFF];
    buf[2 * i] = d[0];
    buf[2 * i + 1] = d[1];
  }
  out.append(buf, 8);
}
inline std::string HexWord(uint32_t w, bool upper = true) {
  std::string s;
  AppendHexWord(s, w, upper);
  return s;
}
// At least `width` upper-case digits (a wider value keeps all of them).
inline void AppendHexMin(std::string& out, uint32_t w, int width) {
  char buf[16];
  int n = 0;
  do {
    buf[n++] = "0123456789ABCDEF"[w & 0xF];
    w >>= 4;
  } while (w != 0);
  for (int i = n; i < width; ++i) out.push_back('0');
  while (n > 0) out.push_back(buf[--n]);
}
inline uint32_t BitReverse32(uint32_t v) {
  v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
  v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
  v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
  v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
  return (v >> 16) | (v << 16);
}
// The words last first, each as eight digits.
inline void AppendWordsReversed(std::string& out, const std::vector<uint32_t>& words, bool upper = true) {
  out.reserve(out.size() + words.size() * 8 + 16);
  for (size_t i = words.size(); i-- > 0;) AppendHexWord(out, words[i], upper);
}
inline void AppendRepeat(std::string& out, char c, size_t n) { out.append(n, c); }

// Lower-case hex of a bit sequence of known length given in pieces, first
// bit most significant; the first digit takes length mod 4 bits (all four
// when that is 0), the form of a scan's hex text.  No bit text is made.
class HexBitWriter {
 public:
  HexBitWriter(std::string& out, size_t bits) : out_(out), want_(bits % 4 == 0 ? 4 : static_cast<int>(bits % 4)) {
    out.reserve(out.size() + (bits + 3) / 4);
  }
  // The low `count` bits of `value` (1 to 32), highest first.
  void Push(uint32_t value, int count) {
    const uint64_t v = count == 32 ? value : (value & ((1u << count) - 1u));
    acc_ = (acc_ << count) | v;
    have_ += count;
    while (have_ >= want_) {
      have_ -= want_;
      out_.push_back("0123456789abcdef"[(acc_ >> have_) & ((1u << want_) - 1u)]);
      want_ = 4;
    }
    acc_ &= (uint64_t{1} << have_) - 1u;
  }
  void Repeat(bool one, size_t n) {
    for (; n >= 32; n -= 32) Push(one ? 0xFFFFFFFFu : 0u, 32);
    if (n > 0) Push(one ? 0xFFFFFFFFu : 0u, static_cast<int>(n));
  }

 private:
  std::string& out_;
  uint64_t acc_ = 0;
  int have_ = 0;
  int want_;
};
