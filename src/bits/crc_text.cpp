#include "bits/crc_text.h"

#include <array>
#include <stdexcept>

namespace {

constexpr std::array<uint32_t, 256> MakeCrc32Table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i << 24;
    for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
    t[i] = r;
  }
  return t;
}

constexpr std::array<uint16_t, 256> MakeCrc16Table() {
  std::array<uint16_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i;
    for (int k = 0; k < 8; ++k) r = (r & 1u) ? (r >> 1) ^ 0xA001u : (r >> 1);
    t[i] = static_cast<uint16_t>(r);
  }
  return t;
}

// Constant tables: initialised before any call, so concurrent first use is safe.
constexpr std::array<uint32_t, 256> kCrc32Table = MakeCrc32Table();
constexpr std::array<uint16_t, 256> kCrc16Table = MakeCrc16Table();

inline uint32_t Crc32Step(uint32_t crc, uint8_t byte) { return (crc << 8) ^ kCrc32Table[(crc >> 24) ^ byte]; }

std::string RegisterText(uint32_t reg, int width) {
  std::string s(width, '0');
  for (int i = 0; i < width; ++i) s[i] = ((reg >> i) & 1u) ? '1' : '0';
  return s;
}

}  // namespace

uint32_t GetCrc32Value(const uint8_t* data, size_t length) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) crc = Crc32Step(crc, data[i]);
  return crc;
}

uint32_t UpdateCrc32Value(uint32_t crc, const uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) crc = Crc32Step(crc, data[i]);
  return crc;
}

uint32_t CalcWordsCrc32(const uint32_t* words, size_t count) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < count; ++i) {
    uint32_t w = words[i];
    for (int shift = 24; shift >= 0; shift -= 8) crc = Crc32Step(crc, static_cast<uint8_t>(w >> shift));
  }
  return crc;
}

uint32_t CalcWordsCrc32(const std::vector<uint32_t>& words) { return CalcWordsCrc32(words.data(), words.size()); }

std::string GetCrc32BitString(const std::vector<uint8_t>& bytes) {
  return RegisterText(GetCrc32Value(bytes.data(), bytes.size()), 32);
}

std::string GetCrc32BitStringFromBits(const std::string& bits) {
  size_t pad = (8 - bits.size() % 8) % 8;
  size_t total = bits.size() + pad;
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t pos = 0; pos < total; pos += 8) {
    uint8_t byte = 0;
    for (size_t k = 0; k < 8; ++k) {
      size_t idx = pos + k;
      char ch = idx < pad ? '0' : bits[idx - pad];
      if (ch != '0' && ch != '1') throw std::invalid_argument("invalid bitset char");
      byte = static_cast<uint8_t>((byte << 1) | (ch == '1' ? 1 : 0));
    }
    crc = Crc32Step(crc, byte);
  }
  return RegisterText(crc, 32);
}

std::string GetCrc16BitString(const std::string& bits) {
  size_t pad = (8 - bits.size() % 8) % 8;
  size_t total = bits.size() + pad;
  uint32_t crc = 0;
  for (size_t pos = 0; pos < total; pos += 8) {
    uint8_t byte = 0;
    for (size_t k = 0; k < 8; ++k) {
      size_t idx = pos + k;
      if (idx >= pad && bits[idx - pad] == '1') byte = static_cast<uint8_t>(byte | (1u << k));
    }
    crc = (crc >> 8) ^ kCrc16Table[(crc ^ byte) & 0xFF];
  }
  return RegisterText(crc, 16);
}
