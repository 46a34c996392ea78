// The older families' dual-boot jump block: its bytes for a few golden
// addresses, with the CRC-16 computed here on its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "config/packet/dualboot_jump.h"

namespace {

uint8_t Reverse8(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | (((b >> i) & 1) << (7 - i)));
  return r;
}

// CRC-16/ARC, bit by bit.
uint16_t Crc16Arc(const std::vector<uint8_t>& bytes) {
  uint16_t crc = 0;
  for (uint8_t b : bytes) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
  }
  return crc;
}

// The block as the devices read it: packed most significant bit first; the
// CRC covers the command, the byte 03 and the address with each byte's
// first bit as its bit 0, and is stored bit 0 first.
std::vector<uint8_t> Expected(const std::vector<uint8_t>& addr) {
  std::vector<uint8_t> c = {0xC9, 0x00, 0x00, 0x06, 0x03};
  c.insert(c.end(), addr.begin(), addr.end());
  std::vector<uint8_t> reflected;
  for (uint8_t b : c) reflected.push_back(Reverse8(b));
  const uint16_t crc = Crc16Arc(reflected);
  std::vector<uint8_t> out(8, 0xFF);
  out.insert(out.end(), {0xCC, 0x55, 0xAA, 0x33});
  out.insert(out.end(), c.begin(), c.end());
  out.push_back(Reverse8(static_cast<uint8_t>(crc & 0xFF)));
  out.push_back(Reverse8(static_cast<uint8_t>(crc >> 8)));
  out.insert(out.end(), 8, 0xFF);
  return out;
}

TEST(OlderJumpBlock, BytesForGoldenAddresses) {
  struct Case {
    uint32_t addr;
    std::vector<uint8_t> addr_bytes;
  };
  const Case cases[] = {
      {0x100000, {0x10, 0x00, 0x00}},       {0x0E0000, {0x0E, 0x00, 0x00}}, {0xC001E, {0x0C, 0x00, 0x1E}},
      {0xFFFFFF, {0xFF, 0xFF, 0xFF}},       {0x1000000, {0x01, 0x00, 0x00, 0x00}},
      {0x12345678, {0x12, 0x34, 0x56, 0x78}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.addr);
    EXPECT_EQ(OlderJumpBlockBytes(c.addr), Expected(c.addr_bytes));
    EXPECT_EQ(OlderJumpAddrBits(c.addr).size(), c.addr_bytes.size() * 8);
  }
  // The image merge_dualboot_bit writes for 0x100000 carries these bytes.
  const std::vector<uint8_t> known = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xCC, 0x55,
                                      0xAA, 0x33, 0xC9, 0x00, 0x00, 0x06, 0x03, 0x10, 0x00, 0x00,
                                      0x2E, 0xCD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(OlderJumpBlockBytes(0x100000), known);
}

TEST(OlderJumpBlock, BitsAroundAPayload) {
  // The generator's payload (family words with the address inside) keeps
  // its bits between the byte 03 and the CRC.
  const std::string payload = "000001000001000000000000" "000100000000000000000000";
  const std::string block = OlderJumpBlockBits(payload);
  ASSERT_EQ(block.size(), 64u + 32 + 32 + 8 + payload.size() + 16 + 64);
  EXPECT_EQ(block.substr(0, 64), std::string(64, '1'));
  EXPECT_EQ(block.substr(64, 32), "11001100010101011010101000110011");
  EXPECT_EQ(block.substr(96, 40), "1100100100000000000000000000011000000011");
  EXPECT_EQ(block.substr(136, payload.size()), payload);
  EXPECT_EQ(block.substr(block.size() - 64), std::string(64, '1'));
}

}  // namespace
