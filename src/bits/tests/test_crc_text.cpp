// CRC texts and the word-list CRC: published check values, the documented
// edge cases, and agreement with python's crcmod on random data.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

#include "bits/crc_text.h"
#include "test_support.h"

namespace {

// Writes the lowest bit first: value 5 at width 4 becomes "1010". The CRC text functions give
// their registers in this order, so expected hex values pass through here before the comparison.
std::string RegText(uint32_t v, int width) {
  std::string s(width, '0');
  for (int i = 0; i < width; ++i) s[i] = ((v >> i) & 1) ? '1' : '0';
  return s;
}

// 0x31 becomes "00110001", the bit order that the CRC-32 bit-text function expects.
std::string BytesToBitsMsbFirst(const std::vector<uint8_t>& b) {
  std::string s;
  for (uint8_t x : b)
    for (int i = 7; i >= 0; --i) s.push_back(((x >> i) & 1) ? '1' : '0');
  return s;
}

// 0x31 becomes "10001100", the bit order that the CRC-16 text function expects.
std::string BytesToBitsLsbFirst(const std::vector<uint8_t>& b) {
  std::string s;
  for (uint8_t x : b)
    for (int i = 0; i < 8; ++i) s.push_back(((x >> i) & 1) ? '1' : '0');
  return s;
}

// The ASCII digits without a terminator, the customary input for published CRC check values.
const std::vector<uint8_t> kDigits = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

TEST(Crc32Text, CheckValuesAndEdgeCases) {
  EXPECT_EQ(GetCrc32BitString(kDigits), RegText(0x0376E6E7, 32));
  // No data returns the start register, all ones, which also shows that no final inversion is
  // applied.
  EXPECT_EQ(GetCrc32BitString({}), std::string(32, '1'));
  EXPECT_EQ(GetCrc32BitString({'a', 'b', 'c'}), "00110001001000101100111011011001");
  EXPECT_EQ(GetCrc32BitStringFromBits("011000010110001001100011"), "00110001001000101100111011011001");
  EXPECT_EQ(GetCrc32BitStringFromBits(""), std::string(32, '1'));
  // Text is filled up with zeros on the left to whole bytes, so one character becomes a full byte.
  EXPECT_EQ(GetCrc32BitStringFromBits("1"), GetCrc32BitStringFromBits("00000001"));
  // 13 characters get three leading zeros.
  EXPECT_EQ(GetCrc32BitStringFromBits("1011001110001"), GetCrc32BitStringFromBits("0001011001110001"));
  // A whole extra zero byte does change the result, because the register starts at all ones and
  // not at 0.
  EXPECT_NE(GetCrc32BitStringFromBits("00000001"), GetCrc32BitStringFromBits("0000000000000001"));
  EXPECT_THROW(GetCrc32BitStringFromBits("0102"), std::invalid_argument);
  EXPECT_EQ(GetCrc32OfBitText("011000010110001001100011"), "00110001001000101100111011011001");
}

TEST(Crc16Text, CheckValuesAndEdgeCases) {
  EXPECT_EQ(GetCrc16BitString(BytesToBitsLsbFirst(kDigits)), RegText(0xBB3D, 16));
  EXPECT_EQ(GetCrc16BitString(""), std::string(16, '0'));
  // These are the bytes of "abc", lowest bit first: 'a' is 0x61, or 01100001, and reads 10000110
  // here.
  EXPECT_EQ(GetCrc16BitString("100001100100011011000110"), "0001110011101001");
  // The '2' counts like a '0' here, whereas GetCrc32BitStringFromBits() throws on such a
  // character.
  EXPECT_EQ(GetCrc16BitString("20000001"), GetCrc16BitString("00000001"));
  // Leading zeros do not change a register that starts at 0.
  EXPECT_EQ(GetCrc16BitString("1"), GetCrc16BitString("0000000000000001"));
}

TEST(WordsCrc32, EdgeCases) {
  EXPECT_EQ(CalcWordsCrc32(std::vector<uint32_t>{}), 0xFFFFFFFFu);
  EXPECT_EQ(CalcWordsCrc32(std::vector<uint32_t>{0}), 0xC704DD7Bu);
  // Words are taken highest byte first, so these two stand for the eight characters "12345678".
  EXPECT_EQ(CalcWordsCrc32(std::vector<uint32_t>{0x31323334, 0x35363738}), 0x49E3C2FBu);
  // The closing CRC of the CMD write of 2: header and data word.
  EXPECT_EQ(CalcWordsCrc32(std::vector<uint32_t>{0x90300002, 0x00000002}), 0x0812B836u);
}

// The value functions against the published check values ("123456789") and
// the empty input, whole and fed in every split of the input in two.
TEST(CrcValues, CheckValuesWholeAndInPieces) {
  struct Case {
    const char* text;
    uint32_t mpeg2, reflected;
    uint16_t arc;
  };
  const Case cases[] = {
      {"", 0xFFFFFFFFu, 0xFFFFFFFFu, 0x0000},
      {"123456789", 0x0376E6E7u, 0x340BC6D9u, 0xBB3D},
      {"a", 0xE66C6494u, 0x174841BCu, 0xE8C1},
      {"abcdefghijklmnopqrstuvwxyz", 0x88406C69u, 0xB3D8AF42u, 0x9C1D},  // the four-byte steps and a tail
  };
  for (const Case& c : cases) {
    const std::string text(c.text);
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    SCOPED_TRACE(text);
    EXPECT_EQ(GetCrc32Value(p, text.size()), c.mpeg2);
    // The reflected CRC-32 without its final inversion: for "123456789" this is 0x340BC6D9, the
    // complement of the familiar 0xCBF43926.
    EXPECT_EQ(GetCrc32ReflectedValue(p, text.size()), c.reflected);
    EXPECT_EQ(UpdateCrc16Value(0, p, text.size()), c.arc);
    // Value and text functions must describe the same register, merely in different forms.
    EXPECT_EQ(CrcRegisterText(c.mpeg2, 32), GetCrc32BitString(std::vector<uint8_t>(p, p + text.size())));
    // Cuts at 0 and at the full size feed an empty piece, which must leave the register as it was.
    // Chaining works because the returned value is the bare register, ready to be the next start
    // value.
    for (size_t cut = 0; cut <= text.size(); ++cut) {
      EXPECT_EQ(UpdateCrc32Value(UpdateCrc32Value(0xFFFFFFFFu, p, cut), p + cut, text.size() - cut), c.mpeg2) << cut;
      EXPECT_EQ(UpdateCrc16Value(UpdateCrc16Value(0, p, cut), p + cut, text.size() - cut), c.arc) << cut;
    }
  }
  EXPECT_EQ(CrcRegisterText(0x5, 4), "1010");
}

// Random data through all three routines and through python's crcmod.
TEST(CrcCrossCheck, AgreesWithCrcmod) {
  // The fixed seed yields the same bytes on each run, so a mismatch can be reproduced.
  std::mt19937 gen(99);
  std::vector<uint8_t> bytes(1000);
  for (auto& b : bytes) b = static_cast<uint8_t>(gen());
  std::string hex;
  char buf[3];
  for (uint8_t b : bytes) {
    // Two digits and the terminator fill buf exactly; "%02x" keeps the leading zero that
    // bytes.fromhex needs.
    std::snprintf(buf, sizeof buf, "%02x", b);
    hex += buf;
  }
  qn_test::RunResult r = qn_test::RunProgram(
      "/usr/bin/python3",
      {"-c",
       "import sys, crcmod.predefined as p\n"
       "d = bytes.fromhex(sys.argv[1])\n"
       "print('%08x' % p.mkCrcFun('crc-32-mpeg')(d))\n"
       "print('%04x' % p.mkCrcFun('crc-16')(d))\n"
       "print('%08x' % p.mkCrcFun('jamcrc')(d))\n",
       hex});
  // Without crcmod python exits with an error, so the test ends here and shows its message instead
  // of failing on the parse.
  ASSERT_EQ(r.exit_code, 0) << r.err;
  uint32_t mpeg = 0, arc = 0, jam = 0;
  ASSERT_EQ(std::sscanf(r.out.c_str(), "%x\n%x\n%x", &mpeg, &arc, &jam), 3) << r.out;

  EXPECT_EQ(GetCrc32BitString(bytes), RegText(mpeg, 32));
  EXPECT_EQ(GetCrc32BitStringFromBits(BytesToBitsMsbFirst(bytes)), RegText(mpeg, 32));
  EXPECT_EQ(GetCrc16BitString(BytesToBitsLsbFirst(bytes)), RegText(arc, 16));
  std::vector<uint32_t> words;
  // 1000 bytes divide evenly by 4, so i + 3 stays in range. The first byte goes to the top of the
  // word, which makes the word CRC equal the CRC over the bytes.
  for (size_t i = 0; i < bytes.size(); i += 4)
    words.push_back((uint32_t{bytes[i]} << 24) | (uint32_t{bytes[i + 1]} << 16) | (uint32_t{bytes[i + 2]} << 8) |
                    bytes[i + 3]);
  EXPECT_EQ(CalcWordsCrc32(words), mpeg);
  EXPECT_EQ(GetCrc32Value(bytes.data(), bytes.size()), mpeg);
  EXPECT_EQ(GetCrc32ReflectedValue(bytes.data(), bytes.size()), jam);
  EXPECT_EQ(UpdateCrc16Value(0, bytes.data(), bytes.size()), arc);
}

}  // namespace
