// ZEP to SVF: statement texts, RUNTEST folding, long hex lines, and
// damaged or malformed files.
#include <gtest/gtest.h>

#include <random>

#include "zep_test_util.h"

using namespace zep;
using zep_test::Bytes;
using zep_test::Decode;
using zep_test::Encode;
using zep_test::HexBytes;
using zep_test::MakeZep;

// Wraps a record string as a whole file and expects exactly the SVF text beside it. The number
// after 5E is the record's length in bits: 30 is 48, the six bytes 0E 08 0F 00 D5 17. RUNTEST
// numbers are stored plus 10, so 14 6E gives 100 TCK. Behind 18, a number with 32768 added counts
// milliseconds: FE 83 02 is 33278, less 32768 and 10, hence 500 ms. In a split count only the last
// part carries the 10: 65535 + 34475 - 10 = 100000.
TEST(ZepDecoder, StatementTexts) {
  const struct {
    const char* records;  // behind 62 00 56 01, before the end byte
    const char* svf;
  } cases[] = {
      {"5E 30 0E 08 0F 00 D5 17", "SIR 8 TDI (ab) ;\n"},
      {"5E 10 01 02", "TRST ON ;\n"},
      {"5E 10 01 03", "TRST OFF ;\n"},
      {"5E 10 06 01", "ENDDR IDLE ;\n"},
      {"5E 20 07 C0 84 3D", "FREQUENCY 1.00E+06 HZ ;\n"},
      {"5E 10 24 0A", "LOOP 10 ;\n"},
      {"5E 08 25", "ENDLOOP  ;\n"},
      {"5E 10 0C 00", "HIR 0 ;\n"},
      {"5E 20 04 00 04 01", "STATE RESET IDLE ;\n"},
      {"5E 20 04 01 14 6E", "RUNTEST 100 TCK ;\n"},
      {"5E 20 04 00 14 6E", "RUNTEST RESET 100 TCK ;\n"},
      {"5E 48 04 01 14 F2 07 18 8C 80 02", "RUNTEST 2000 TCK ;\n"},
      {"5E 40 04 01 14 6E 18 8B 80 02", "RUNTEST 100 TCK 1.000000E-03 SEC ;\n"},
      {"5E 20 18 FE 83 02", "RUNTEST 0.500000 SEC ;\n"},
      {"5E 30 04 01 18 E6 8B 02", "RUNTEST IDLE 1.500000E+00 SEC ;\n"},
      {"5E 40 14 FF FF 03 14 AB 8D 02", "RUNTEST 100000 TCK ;\n"},
      {"5E 30 04 01 14 6E 04 04", "RUNTEST 100 TCK ENDSTATE DRPAUSE ;\n"},
      // A wait at the 64-bit limit times a frequency of 2^62 clocks is shown
      // at the limit, not wrapped.
      {"5E 50 07 80 80 80 80 80 80 80 80 40 5E 80 01 04 01 14 F2 07 18 FF FF FF FF FF FF FF FF FF 01",
       "FREQUENCY 4.61E+18 HZ ;\nRUNTEST 9223372036854775807 TCK ;\n"},
      {"5E 30 21 04 21 20 68 69", "! hi\n"},
      {"5E 00", ""},
  };
  // With 1000 clocks stored (F2 07) the time decides the printed count: 2 ms at 1 MHz, the rate in
  // force without a FREQUENCY record, gives 2000 TCK. With 100 clocks beside 1 ms both numbers are
  // printed.
  for (const auto& c : cases) {
    Bytes z = MakeZep(HexBytes(std::string("62 00 56 01 ") + c.records + " 7F"));
    auto d = Decode(z);
    EXPECT_EQ(d.result, 0) << c.records;
    EXPECT_EQ(d.svf, c.svf) << c.records;
  }
  // The option changes the hex digits alone; keywords are in capitals either way.
  ConvertOptions up;
  up.uppercase = true;
  EXPECT_EQ(Decode(MakeZep(HexBytes("62 08 56 01 5E 30 0E 08 0F 00 D5 17 7F")), up).svf, "SIR 8 TDI (AB) ;\n");
}

// 100000 bits exceed the 64000 of one chunk, so the encoder writes chunks of 64000 and 36000 bits
// with DRPAUSE records around them. The decoder must join them into one SDR and print none of
// these helper records. Line breaks count digits of the joined value, as neither chunk is a
// multiple of 2048 digits long.
TEST(ZepDecoder, LongHexIsBrokenIntoLinesOf2048Digits) {
  std::mt19937 rng(3);
  std::string hex;
  for (int i = 0; i < 25000; ++i) hex.push_back("0123456789abcdef"[rng() % 16]);
  hex[0] = '1';  // 100000 bits hold 25000 digits
  ConvertOptions full;
  full.compress = false;
  auto e = Encode("SDR 100000 TDI (" + hex + ");\n", full);
  auto d = Decode(e.zep);
  ASSERT_EQ(d.result, 0);
  auto lines = qn_test::SplitLines(d.svf);
  ASSERT_GE(lines.size(), 13u);
  EXPECT_EQ(lines[0], "SDR 100000 TDI (" + hex.substr(0, 2048));
  // 25000 digits make twelve lines of 2048 and a rest of 424, so the loop leaves out the last two
  // lines: the rest and the closing bracket.
  for (size_t i = 1; i + 2 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 2048u);
  EXPECT_EQ(lines.back(), ") ;");
  std::string joined;
  for (size_t i = 0; i + 1 < lines.size(); ++i) joined += lines[i];
  EXPECT_EQ(joined, "SDR 100000 TDI (" + hex);
}

TEST(ZepDecoder, SkipLineHeaderMustMatch) {
  ConvertOptions skip;
  skip.skip_line_header = true;
  auto e = Encode("SIR 8 TDI (AB);\nRUNTEST 100 TCK;\nSTATE IDLE;\n", skip);
  // Without 5E nothing separates RUNTEST from the STATE behind it, so 04 01 after the clock count
  // reads as the end state. The text differs from the input but means the same sequence.
  EXPECT_EQ(Decode(e.zep, skip).svf, "SIR 8 TDI (ab) ;\nRUNTEST 100 TCK ENDSTATE IDLE ;\n");
  EXPECT_LT(Decode(e.zep).result, 0);
  auto with = Encode("SIR 8 TDI (AB);\n");
  // The mismatch must fail in this direction too: here the file has line headers and the reader
  // expects none.
  EXPECT_LT(Decode(with.zep, skip).result, 0);
}

TEST(ZepDecoder, DamagedFilesFail) {
  Bytes good = MakeZep(HexBytes("62 08 56 01 5E 30 0E 08 0F 00 D5 17 7F"));
  const struct {
    const char* name;
    Bytes file;
    // The exact code matters, not just a negative result. Damage to the version text or the CRC
    // field gives another code than a missing 62 or 56, and errors inside the records give
    // RES_BAD_INPUT.
    int result;
  } cases[] = {
      {"empty", {}, RES_BAD_FORMAT},
      {"first byte", HexBytes("62 00 00"), RES_BAD_FORMAT},
      {"no CRC", HexBytes("61 00"), RES_BAD_VALUE},
      {"short version", HexBytes("61 00 00 4B 56"), RES_BAD_VALUE},
      {"marker", HexBytes("61 00 00 4B 56 5F 5F 5F 31 2E 30 F3 62 00"), RES_BAD_VALUE},
      {"no 62", MakeZep(HexBytes("63 00 56 01 7F")), RES_BAD_FORMAT},
      {"no vendor", MakeZep(HexBytes("62 00 57 01 7F")), RES_BAD_FORMAT},
      {"vendor code", MakeZep(HexBytes("62 00 56 09 7F")), RES_BAD_VALUE},
      {"unknown codec", MakeZep(HexBytes("62 08 56 01 5E 30 0E 08 0F 05 D5 17 7F")), RES_BAD_INPUT},
      {"unknown opcode", MakeZep(HexBytes("62 08 56 01 5E 08 40 7F")), RES_BAD_INPUT},
      {"no end byte", MakeZep(HexBytes("62 08 56 01 5E 30 0E 08 0F 00 D5 17")), RES_BAD_INPUT},
      {"length mismatch", MakeZep(HexBytes("62 08 56 01 5E 38 0E 08 0F 00 D5 17 7F")), RES_BAD_INPUT},
      {"HDR above the limit", MakeZep(HexBytes("62 00 56 01 5E 20 0B 81 F4 03 7F")), RES_BAD_INPUT},
      {"SDR above the limit", MakeZep(HexBytes("62 00 56 01 5E 20 0D 81 F4 03 7F")), RES_BAD_INPUT},
  };
  // In the two limit cases 81 F4 03 is 64001, one bit more than allowed when the front declares no
  // longer row. In the length mismatch, 38 promises seven bytes where six follow.
  for (const auto& c : cases) EXPECT_EQ(Decode(c.file).result, c.result) << c.name;

  // A changed body byte is caught by the CRC.
  Bytes bad = good;
  // Third from the end is the data byte D5. It becomes D4, which is still a well-formed record, so
  // only the CRC can notice; with the check off the file must decode.
  bad[bad.size() - 3] ^= 0x01;
  EXPECT_EQ(Decode(bad).result, RES_BAD_VALUE);
  ConvertOptions nocrc;
  nocrc.check_crc = false;
  EXPECT_EQ(Decode(bad, nocrc).result, 0);
}

TEST(ZepDecoder, TruncatedAndCorruptFilesNeverCrash) {
  std::string svf =
      "FREQUENCY 1E6 HZ;\nTRST OFF;\nSTATE RESET IDLE;\nSIR 10 TDI (155);\n"
      "SDR 70000 TDI (" + std::string(17500, 'a') + ") TDO (" + std::string(17500, '0') + ") MASK (" +
      std::string(17500, 'f') + ");\nRUNTEST 2000 TCK;\nHDR 8 TDI (00);\nLOOP 2;\nENDLOOP;\n";
  auto e = Encode(svf);
  // Success is 1 for the encoder but 0 for the decoder.
  ASSERT_EQ(e.result, 1);
  ASSERT_EQ(Decode(e.zep).result, 0);
  ConvertOptions nocrc;
  nocrc.check_crc = false;
  // Cuts are tried at every length up to 8, then in steps that grow with the position, which keeps
  // the run short. The bound leaves at least the end byte off, so even without the CRC check each
  // cut must fail.
  for (size_t cut = 0; cut + 1 < e.zep.size(); cut += 1 + cut / 8) {
    Bytes t(e.zep.begin(), e.zep.begin() + cut);
    EXPECT_LT(Decode(t).result, 0) << cut;
    EXPECT_LT(Decode(t, nocrc).result, 0) << cut;
  }
  std::mt19937 rng(77);
  for (int k = 0; k < 300; ++k) {
    Bytes t = e.zep;
    // The front takes 12 bytes, so the changes hit the body only. The xor value is 1 to 255, never
    // 0, so no single change leaves its byte as it was.
    for (int f = 0; f < 3; ++f) t[12 + rng() % (t.size() - 12)] ^= static_cast<uint8_t>(1 + rng() % 255);
    EXPECT_LT(Decode(t).result, 0);
    Decode(t, nocrc);  // bounded: fails or passes, never crashes (ASan/UBSan)
  }
}

TEST(ZepDecoder, CommentsInsideAStatementStayComments) {
  ConvertOptions c;
  c.comment = true;
  auto e = Encode("! first\nSDR 8 TDI (\n! inside\nAB) TDO (\n// two\n00);\nRUNTEST 10 TCK\n! mid\n20 TCK;\n", c);
  ASSERT_EQ(e.result, 1);
  auto d = Decode(e.zep, c);
  ASSERT_EQ(d.result, 0);
  // Comments found within a statement come out ahead of it, because a statement is printed in one
  // piece.
  EXPECT_EQ(d.svf, "! first\n! inside\n// two\nSDR 8 TDI (ab) TDO (00) ;\n! mid\nRUNTEST 10 TCK 20 TCK ;\n");
  // The decoded text converts again to the same statements.
  auto again = Encode(d.svf);
  EXPECT_EQ(again.result, 1);
  EXPECT_EQ(Decode(again.zep).svf, "SDR 8 TDI (ab) TDO (00) ;\nRUNTEST 10 TCK 20 TCK ;\n");
}

TEST(ZepDecoder, CascadedChunksCannotAddUpBeyondTheLongestShift) {
  // Chunks of 2^24 bits (the longest row a file may declare) without
  // fields: 127 of them make a shift below 2^31 bits, 128 do not.
  const uint64_t chunk = 1ull << 24;
  for (auto [chunks, result] : {std::pair{127, 0}, std::pair{128, static_cast<int>(RES_BAD_INPUT)}}) {
    Bytes rec;
    for (int i = 0; i < chunks; ++i) {
      // Every chunk but the last stands between 22 02 and 23 02, which tells the decoder that the
      // shift goes on.
      const bool last = i + 1 == chunks;
      if (!last) rec.insert(rec.end(), {0x22, 0x02});
      rec.push_back(0x0D);
      varint_append(chunk, rec);
      rec.push_back(0x17);
      if (!last) rec.insert(rec.end(), {0x23, 0x02});
    }
    Bytes body = {0x62};
    // Declaring 2^24 as the longest row lifts the 64000-bit limit for a single chunk, so only the
    // sum can be refused.
    varint_append(chunk, body);
    body.insert(body.end(), {0x56, 0x01, 0x5E});
    // For 127 chunks the record has 126 * 10 + 6 = 1266 bytes, so the header holds 10128 bits.
    varint_append(rec.size() * 8, body);
    body.insert(body.end(), rec.begin(), rec.end());
    body.push_back(0x7F);
    auto d = Decode(MakeZep(body));
    EXPECT_EQ(d.result, result) << chunks;
    if (result == 0) EXPECT_EQ(d.svf, "SDR " + std::to_string(chunk * chunks) + " ;\n");
  }
}
