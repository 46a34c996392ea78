// Word-level pieces of the newer families' scans: 32-bit words as hex
// digits, appended without temporary texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Eight hex digits of `w`, zero-filled, upper or lower case.
inline void AppendHexWord(std::string& out, uint32_t w, bool upper = true) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char buf[8];
  for (int i = 7; i >= 0; --i) {
    buf[i] = digits[w & 0xF];
    w >>= 4;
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
