// The fixture writer's own encodings agree with the program's CRC helpers
// and read back as written.
#include <gtest/gtest.h>

#include "config/packet/func_bit.h"
#include "config/packet/tests/bit_writer.h"
#include "bits/crc_text.h"
#include "test_support.h"

namespace {

// The fixtures of other tests are made with the writer's own CRC code. If it disagreed with the
// program's helpers, those tests would fail for the wrong reason.
TEST(BitWriter, CrcsAgreeWithTheProgramHelpers) {
  const std::vector<uint32_t> words = {0x90300002u, 0x00000002u, 0x31323334u, 0};
  EXPECT_EQ(bitw::WordsCrc32(words), CalcWordsCrc32(words));
  // With no words the CRC is 0xFFFFFFFF, not 0.
  EXPECT_EQ(bitw::WordsCrc32({}), 0xFFFFFFFFu);
  // Texts of 1 and 5 bits check that the CRC runs over bits and needs no whole bytes; the third
  // text has 128.
  for (const std::string bits : {std::string("1"), std::string("10110"), bitw::WordsToBits(words)}) {
    EXPECT_EQ(bitw::Crc16BitText(bits), GetCrc16BitString(bits)) << bits;
  }
}

TEST(BitWriter, OlderFamilyRecordsCarryTheirCrc) {
  // The lengths are given explicitly because the second record starts with a zero byte, which
  // would otherwise end the literal at once.
  const std::vector<std::string> records = {std::string("\xFF\xFF\x12\x34", 4), std::string("\x00\xA5\x5A", 3)};
  const std::string file = bitw::EncodeRecordBit({"#Architecture: tr6_1"}, records);
  qn_test::TempDir dir;
  bitw::WriteBytes(dir / "r.bit", file);
  cfg::FuncBit r((dir / "r.bit").string());
  std::vector<std::string> lines;
  r.SkipHeaderLines(&lines);
  ASSERT_EQ(lines.size(), 3u);
  // The CRC in the header covers the bodies of both records joined together, without their length
  // fields.
  EXPECT_EQ(lines[1], "#Bitstream CRC: " + GetCrc16BitString(bitw::BytesToBits(records[0] + records[1])));
  std::string data_bits;
  for (const auto& rec : records) {
    int hi = r.GetChar(), lo = r.GetChar();
    // The two-byte length comes high byte first and counts bits: 32 for the four-byte record, 24
    // for the three-byte one.
    ASSERT_EQ((hi << 8) | lo, static_cast<int>(rec.size() * 8));
    std::string body(rec.size(), '\0');
    ASSERT_EQ(r.ReadChars(body.data(), body.size()), rec.size());
    EXPECT_EQ(body, rec);
  }
  // Nothing may follow the last record, so the next read must meet the end of the file.
  EXPECT_EQ(r.GetChar(), -1);
}

TEST(BitWriter, CpldTextLayout) {
  bitw::CpldText t;
  t.Feature().Fill(32).Sync().Command(0xF0, bitw::WordsToBits({0x12345678u}) + std::string(16, '0')).Command(0xFF);
  const std::string& bits = t.bits();
  EXPECT_EQ(bits.substr(0, 40), "1111111111011101011001101011101100100010");
  // The sync word starts at bit 160, after 128 bits from Feature and 32 of fill.
  EXPECT_EQ(bits.find("11001100010101011010101000110011"), 160u);
  // Up to the end of the sync word there are 192 bits. The first command takes 32 bits plus its 48
  // of payload, and the second, without payload, 32.
  EXPECT_EQ(bits.size(), 192u + 80u + 32u);
  EXPECT_EQ(bitw::BytesToBits(t.Bytes()), bits);
}

}  // namespace
