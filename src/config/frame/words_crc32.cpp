/*
 * Reduces a sequence of words to a 32-bit check value, with a 256-entry table built at compile
 * time so that each byte costs one lookup instead of eight shifts.
 */
#include "config/frame/words_crc32.h"

#include <array>

namespace {

constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i << 24;
    for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
    t[i] = r;
  }
  return t;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

uint32_t CalcWordsCrc32(const uint32_t* words, size_t count) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < count; ++i) {
    uint32_t w = words[i];
    for (int shift = 24; shift >= 0; shift -= 8) {
      // The top byte of crc, joined with the next data byte, picks the entry; a first byte of 0
      // gives index 0xFF.
      crc = (crc << 8) ^ kTable[(crc >> 24) ^ ((w >> shift) & 0xFFu)];
    }
  }
  return crc;
}

uint32_t CalcWordsCrc32(const std::vector<uint32_t>& words) { return CalcWordsCrc32(words.data(), words.size()); }
