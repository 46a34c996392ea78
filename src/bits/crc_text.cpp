/*
 * Computes CRC-32 and CRC-16 checksums from tables built at compile time. Byte buffers are taken
 * eight bytes a step with the remainder in smaller steps, while bit text is packed into bytes that
 * go through the first table row one by one. The reflected CRC-32 shares the same table by
 * mirroring its input bytes and its result. No state is kept between calls: the register is passed
 * in and returned, which lets a caller split its data.
 */
#include "bits/crc_text.h"

#include <array>
#include <stdexcept>

namespace {

// The CRC-32 table, row 0 the classic byte table; rows 1-7 advance a byte
// further each, so that eight bytes take one step.
constexpr std::array<std::array<uint32_t, 256>, 8> MakeCrc32Table() {
  std::array<std::array<uint32_t, 256>, 8> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    // The byte enters at the top because this register shifts left; entry 1 comes out as the
    // polynomial itself.
    uint32_t r = i << 24;
    for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
    t[0][i] = r;
  }
  // An entry of row k is the one of row k - 1 advanced by a zero byte, so it holds the effect of a
  // byte with k more bytes behind it.
  for (int k = 1; k < 8; ++k)
    for (uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
  return t;
}

constexpr std::array<uint8_t, 256> MakeBitReverseTable() {
  std::array<uint8_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = 0;
    // Bit b moves to bit 7 - b: 0x06 becomes 0x60.
    for (int b = 0; b < 8; ++b) r |= ((i >> b) & 1u) << (7 - b);
    t[i] = static_cast<uint8_t>(r);
  }
  return t;
}

// The CRC-16 table in the same form: row 0 the byte table, rows 1-7 a byte
// further each.
constexpr std::array<std::array<uint16_t, 256>, 8> MakeCrc16Table() {
  std::array<std::array<uint16_t, 256>, 8> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    // This CRC is reflected, so the byte enters at the low end and the register shifts right.
    uint32_t r = i;
    for (int k = 0; k < 8; ++k) r = (r & 1u) ? (r >> 1) ^ 0xA001u : (r >> 1);
    t[0][i] = static_cast<uint16_t>(r);
  }
  for (int k = 1; k < 8; ++k)
    for (uint32_t i = 0; i < 256; ++i) t[k][i] = static_cast<uint16_t>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
  return t;
}

// Constant tables: initialised before any call, so concurrent first use is safe.
constexpr std::array<std::array<uint32_t, 256>, 8> kCrc32Table = MakeCrc32Table();
constexpr std::array<std::array<uint16_t, 256>, 8> kCrc16Table = MakeCrc16Table();
constexpr std::array<uint8_t, 256> kBitReverse = MakeBitReverseTable();

inline uint32_t Crc32Step(uint32_t crc, uint8_t byte) { return (crc << 8) ^ kCrc32Table[0][(crc >> 24) ^ byte]; }

// Mirrors the bits within the bytes and swaps the byte order, which together reverse the word:
// 0x00000001 becomes 0x80000000.
inline uint32_t Reverse32(uint32_t v) {
  return (uint32_t{kBitReverse[v & 0xFF]} << 24) | (uint32_t{kBitReverse[(v >> 8) & 0xFF]} << 16) |
         (uint32_t{kBitReverse[(v >> 16) & 0xFF]} << 8) | kBitReverse[v >> 24];
}

}  // namespace

// `width` must lie within 0 to 32, as a shift by 32 or more is undefined. Register 1 at width 4
// gives "1000".
std::string CrcRegisterText(uint32_t reg, int width) {
  std::string s(static_cast<size_t>(width), '0');
  for (int i = 0; i < width; ++i) s[static_cast<size_t>(i)] = ((reg >> i) & 1u) ? '1' : '0';
  return s;
}

uint32_t UpdateCrc32Value(uint32_t crc, const uint8_t* data, size_t length) {
  const auto& t = kCrc32Table;
  while (length >= 8) {
    // The register is four bytes long, so only the first four data bytes are combined with it; the
    // other four index the tables directly.
    crc ^= (uint32_t{data[0]} << 24) | (uint32_t{data[1]} << 16) | (uint32_t{data[2]} << 8) | data[3];
    // The row number is the count of bytes still to follow in the block: data[0] has seven behind
    // it and uses row 7, data[7] uses row 0.
    crc = t[7][crc >> 24] ^ t[6][(crc >> 16) & 0xFF] ^ t[5][(crc >> 8) & 0xFF] ^ t[4][crc & 0xFF] ^ t[3][data[4]] ^
          t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
    data += 8;
    length -= 8;
  }
  // Runs at most once, since fewer than 8 bytes are left.
  while (length >= 4) {
    crc ^= (uint32_t{data[0]} << 24) | (uint32_t{data[1]} << 16) | (uint32_t{data[2]} << 8) | data[3];
    crc = t[3][crc >> 24] ^ t[2][(crc >> 16) & 0xFF] ^ t[1][(crc >> 8) & 0xFF] ^ t[0][crc & 0xFF];
    data += 4;
    length -= 4;
  }
  while (length--) crc = Crc32Step(crc, *data++);
  return crc;
}

uint32_t GetCrc32Value(const uint8_t* data, size_t length) { return UpdateCrc32Value(0xFFFFFFFFu, data, length); }

uint32_t GetCrc32ReflectedValue(const uint8_t* data, size_t length) {
  // The reflected register is the plain one mirrored, fed with mirrored
  // bytes; the preset reads the same both ways.
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) crc = Crc32Step(crc, kBitReverse[data[i]]);
  // Mirrors the register back; without this the checksum would come out in reversed bit order.
  return Reverse32(crc);
}

uint16_t UpdateCrc16Value(uint16_t crc, const uint8_t* data, size_t length) {
  const auto& t = kCrc16Table;
  uint32_t r = crc;
  for (; length >= 8; data += 8, length -= 8) {
    // Only two bytes meet the 16-bit register. It stays below 0x10000, so r >> 8 is a valid index
    // into a row of 256.
    r ^= uint32_t{data[0]} | (uint32_t{data[1]} << 8);
    r = t[7][r & 0xFF] ^ t[6][r >> 8] ^ t[5][data[2]] ^ t[4][data[3]] ^ t[3][data[4]] ^ t[2][data[5]] ^
        t[1][data[6]] ^ t[0][data[7]];
  }
  for (; length > 0; ++data, --length) r = (r >> 8) ^ t[0][(r ^ *data) & 0xFF];
  return static_cast<uint16_t>(r);
}

uint32_t CalcWordsCrc32(const uint32_t* words, size_t count) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < count; ++i) {
    uint32_t w = words[i];
    // Shifting the bytes out makes the result independent of the host's byte order: 0x01020304
    // feeds 01, 02, 03, 04. The counter is signed so that it can drop below 0 and end the loop.
    for (int shift = 24; shift >= 0; shift -= 8) crc = Crc32Step(crc, static_cast<uint8_t>(w >> shift));
  }
  return crc;
}

uint32_t CalcWordsCrc32(const std::vector<uint32_t>& words) { return CalcWordsCrc32(words.data(), words.size()); }

std::string GetCrc32BitString(const std::vector<uint8_t>& bytes) {
  return CrcRegisterText(GetCrc32Value(bytes.data(), bytes.size()), 32);
}

std::string GetCrc32BitStringFromBits(const std::string& bits) {
  // The outer modulo turns 8 into 0, so text that already fills whole bytes gets no padding; 12
  // characters get 4.
  size_t pad = (8 - bits.size() % 8) % 8;
  size_t total = bits.size() + pad;
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t pos = 0; pos < total; pos += 8) {
    uint8_t byte = 0;
    for (size_t k = 0; k < 8; ++k) {
      size_t idx = pos + k;
      // Testing for the padding first keeps idx - pad from wrapping. "101" becomes the byte 0x05.
      char ch = idx < pad ? '0' : bits[idx - pad];
      if (ch != '0' && ch != '1') throw std::invalid_argument("invalid bitset char");
      byte = static_cast<uint8_t>((byte << 1) | (ch == '1' ? 1 : 0));
    }
    crc = Crc32Step(crc, byte);
  }
  return CrcRegisterText(crc, 32);
}

std::string GetCrc16BitString(const std::string& bits) {
  size_t pad = (8 - bits.size() % 8) % 8;
  size_t total = bits.size() + pad;
  uint32_t crc = 0;
  for (size_t pos = 0; pos < total; pos += 8) {
    uint8_t byte = 0;
    for (size_t k = 0; k < 8; ++k) {
      size_t idx = pos + k;
      // The first character goes to bit 0, so "101", padded to "00000101", becomes 0xA0. A
      // character other than '1' leaves its bit at 0 and nothing is thrown.
      if (idx >= pad && bits[idx - pad] == '1') byte = static_cast<uint8_t>(byte | (1u << k));
    }
    crc = (crc >> 8) ^ kCrc16Table[0][(crc ^ byte) & 0xFF];
  }
  // Empty text skips the loop and gives sixteen '0' characters, the preset.
  return CrcRegisterText(crc, 16);
}
