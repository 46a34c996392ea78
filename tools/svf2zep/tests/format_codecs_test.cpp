// Base-128 numbers, CRC, row hex text and the four row codecs.
#include <gtest/gtest.h>

#include <random>

#include "codecs.h"
#include "zep_format.h"
#include "zep_test_util.h"

using namespace zep;
using zep_test::Bytes;
using zep_test::Hex;
using zep_test::HexBytes;

// Seven bits go into each byte, lowest first, and the top bit marks that more follow: 300 = 2 *
// 128 + 44 gives AC 02. Lengths, counts and frequencies in the file use this form, so a change
// here breaks existing files.
TEST(ZepFormat, Base128Numbers) {
  const struct {
    uint64_t v;
    const char* hex;
  } cases[] = {{0, "00"}, {127, "7F"}, {128, "80 01"}, {300, "AC 02"}, {64000, "80 F4 03"}, {65545, "89 80 04"},
               {(1u << 31) - 1, "FF FF FF FF 07"}};
  for (const auto& c : cases) {
    Bytes b;
    varint_append(c.v, b);
    EXPECT_EQ(Hex(b), c.hex) << c.v;
  }
}

// The start value is the caller's, and the result can be passed in again as the next start value.
TEST(ZepFormat, Crc16CheckValues) {
  const std::string digits = "123456789", abc = "abc";
  EXPECT_EQ(crc16_update(0, reinterpret_cast<const uint8_t*>(digits.data()), digits.size()), 0x177F);
  EXPECT_EQ(crc16_update(0, reinterpret_cast<const uint8_t*>(abc.data()), abc.size()), 0xDB53);
  // Continuing over pieces gives the same value as one pass.
  uint16_t c = crc16_update(0, reinterpret_cast<const uint8_t*>(digits.data()), 4);
  EXPECT_EQ(crc16_update(c, reinterpret_cast<const uint8_t*>(digits.data()) + 4, 5), 0x177F);
}

TEST(ZepFormat, TablesLookUpWithoutCase) {
  EXPECT_EQ(keyword_code("sdr"), OP_SDR);
  EXPECT_EQ(keyword_code("ResetFlow"), OP_RESETFLOW);
  EXPECT_EQ(keyword_code(";"), OP_SEMICOLON);
  // The tables report a miss differently: 0 for keywords but -1 for states, because 0 is the valid
  // code of RESET.
  EXPECT_EQ(keyword_code("BOGUS"), 0);
  EXPECT_EQ(state_code("drpause"), 4);
  EXPECT_EQ(state_code("IRPAUSE"), 5);
  // Only stable states have codes; a state passed on the way counts as unknown.
  EXPECT_EQ(state_code("DRSHIFT"), -1);
  EXPECT_EQ(vendor_code("Lattice"), 4);
  EXPECT_STREQ(vendor_name(1), "korvane");
}

TEST(ZepFormat, RowHexTextIsTheInverseOfTheRowLayout) {
  // 0xAB is stored bit-reversed as 0xD5; a 12-bit field keeps four digits.
  std::string s;
  row_to_hex(HexBytes("D5").data(), 1, false, s);
  EXPECT_EQ(s, "ab");
  s.clear();
  // The text starts at the row's last byte, with the bits of each byte reversed: F0 gives 0F, then
  // FF stays FF.
  row_to_hex(HexBytes("FF F0").data(), 2, true, s);
  EXPECT_EQ(s, "0FFF");
}

TEST(ZepFormat, UnalignedBitExtractAndAppendRoundTrip) {
  std::mt19937 rng(7);
  // Lengths that are no multiple of 8 make pieces start inside a byte; with 1 and 5 every bit
  // offset occurs.
  for (uint64_t chunk : {1u, 5u, 12u, 100u, 129u}) {
    const uint64_t total = 1000;
    Bytes src((total + 7) / 8);
    for (auto& b : src) b = static_cast<uint8_t>(rng());
    src.back() &= 0xFF;  // 1000 is a multiple of 8
    std::vector<uint8_t> joined, piece;
    for (uint64_t off = 0; off < total; off += chunk) {
      // The last piece may be shorter: with 129 bits a piece, 97 are left after seven.
      uint64_t len = std::min(chunk, total - off);
      row_extract_bits(src.data(), src.size(), off, len, piece);
      // The offset is also the number of bits already joined, so pieces must be appended in order
      // and without gaps.
      row_append_bits(joined, off, piece.data(), len);
    }
    EXPECT_EQ(joined, src) << chunk;
  }
}

// --- codecs -------------------------------------------------------------

namespace {

using Enc = int (*)(const uint8_t*, size_t, uint8_t*);
using Dec = int (*)(const uint8_t*, size_t, size_t, uint8_t*);
// Indexed by the codec number of the record. Number 0 means the plain row and has no function, so
// callers start at 1.
const Enc kEnc[5] = {nullptr, bytes_encode, nibble_encode, huffman_encode, lzw_encode};
const Dec kDec[5] = {nullptr, bytes_decode, nibble_decode, huffman_decode, lzw_decode};

// Returns the payload cut to its real length, or an empty one if the codec refused the row. A
// caller that must tell a refusal from other results reads the -1 through len_out.
Bytes EncodeWith(int codec, const Bytes& row, int* len_out = nullptr) {
  Bytes out(codec_payload_capacity(row.size()));
  int len = kEnc[codec](row.data(), row.size(), out.data());
  if (len_out) *len_out = len;
  out.resize(len < 0 ? 0 : len);
  return out;
}

// Gives the complete LZW stream at a chosen code size, without the cut at the row length that the
// row form makes. The reader signals the end of input with -1.
Bytes LzwStream(const Bytes& in, int maxbits) {
  Bytes out;
  size_t pos = 0;
  EXPECT_EQ(lzw_compress([&](int b) { out.push_back(static_cast<uint8_t>(b)); },
                         [&]() -> int { return pos < in.size() ? in[pos++] : -1; }, maxbits),
            0);
  return out;
}

// The stream's own end stops the decoder here, not a row length, so the caller has to compare the
// size of the result as well.
Bytes LzwUnstream(const Bytes& in, size_t n, int* rc) {
  Bytes out;
  size_t pos = 0;
  *rc = lzw_decompress([&](int b) { out.push_back(static_cast<uint8_t>(b)); },
                       [&]() -> int { return pos < in.size() ? in[pos++] : -1; });
  (void)n;
  return out;
}

// Rows of several kinds: random, mostly one byte, periodic, long runs.
Bytes MakeRow(size_t n, int kind, std::mt19937& rng) {
  Bytes r(n);
  for (size_t i = 0; i < n; ++i) {
    switch (kind) {
      case 0: r[i] = static_cast<uint8_t>(rng()); break;
      // About nine bytes in ten are FF, which suits the codec that favours one byte.
      case 1: r[i] = rng() % 10 == 0 ? static_cast<uint8_t>(rng()) : 0xFF; break;
      // Repeats 5A 5B 58, a period of three bytes.
      case 2: r[i] = static_cast<uint8_t>(0x5A ^ (i % 3)); break;
      // The base value rises by 17 every 700 bytes, and every seventh byte is one higher: bytes 0
      // to 7 are 01, six times 00, and 01 again.
      default: r[i] = static_cast<uint8_t>((i / 700) * 17 + (i % 7 == 0)); break;
    }
  }
  return r;
}

}  // namespace

TEST(ZepCodecs, PayloadsOfTheExamples) {
  EXPECT_EQ(Hex(EncodeWith(1, HexBytes("00 00 00 00 00 07 00 00"))), "00 00 04 07 00 02");
  // The first byte names the most frequent value, 00. Each 00 then costs a single 0 bit, and any
  // other byte a 1 bit and its eight bits: 5 + 3 * 9 = 32 bits, the four bytes 20 E2 13 09.
  EXPECT_EQ(Hex(EncodeWith(3, HexBytes("00 00 07 00 00 00 09 09"))), "00 20 E2 13 09");
  // n equal bytes: nibble period 1, bytes codec the byte twice and n.
  EXPECT_EQ(Hex(EncodeWith(2, Bytes(6, 0x77))), "01 77");
  EXPECT_EQ(Hex(EncodeWith(1, Bytes(6, 0x77))), "77 77 06");
  // 0xAB repeated has period 2.
  EXPECT_EQ(Hex(EncodeWith(2, Bytes(5, 0xAB))), "02 AB");
  // LZW: the stream of 41 41 41 41 is six bytes; the row form keeps four.
  EXPECT_EQ(Hex(LzwStream(HexBytes("41 41 41 41"), 9)), "00 41 FF 82 FE 03");
  int len = 0;
  // A length equal to the row length means the stream was cut and can't be decoded, so this row
  // has no usable LZW form.
  EncodeWith(4, HexBytes("41 41 41 41"), &len);
  EXPECT_EQ(len, 4);
  EXPECT_EQ(Hex(LzwStream({}, 9)), "00 FF 01");
}

TEST(ZepCodecs, RefusalsAndTies) {
  int len = 0;
  EncodeWith(1, HexBytes("01 02 03 04 05 06"), &len);
  EXPECT_EQ(len, -1) << "bytes codec not shorter";
  // Nibble codec: least frequent nibble once; 2n not a multiple; copies differ.
  EncodeWith(2, HexBytes("12 22 22 22"), &len);
  EXPECT_EQ(len, -1);
  // Nibble 2 occurs three times among 14, which does not divide evenly into copies.
  EncodeWith(2, HexBytes("11 12 11 12 11 12 11"), &len);
  EXPECT_EQ(len, -1);
  // Both nibbles occur four times among eight, so the period would be 2, but the last pair is 21
  // and not 12.
  EncodeWith(2, HexBytes("12 12 12 21"), &len);
  EXPECT_EQ(len, -1);
  // Most frequent byte ties go to the lower value.
  EXPECT_EQ(EncodeWith(3, HexBytes("09 05 09 05"))[0], 0x05);
}

TEST(ZepCodecs, LzwCodeSizeFollowsTheRowLength) {
  const struct {
    size_t n;
    int maxbits;
  } cases[] = {{511, 9}, {512, 10}, {1023, 10}, {1024, 11}, {2047, 11}, {2048, 12}};
  for (const auto& c : cases) {
    EXPECT_EQ(lzw_maxbits_for(c.n), c.maxbits);
    Bytes row(c.n, 0x3C);
    // The first payload byte carries the code size less 9, so the decoder needn't derive it from
    // the row length.
    EXPECT_EQ(EncodeWith(4, row)[0], c.maxbits - 9) << c.n;
  }
}

TEST(ZepCodecs, EveryCodecRoundTripsRowsOfManySizes) {
  std::mt19937 rng(12345);
  const size_t sizes[] = {1, 2, 3, 4, 5, 7, 8, 31, 64, 127, 128, 300, 511, 512, 1023, 1024, 2047, 2048, 5000, 8000};
  for (size_t n : sizes) {
    for (int kind = 0; kind < 4; ++kind) {
      Bytes row = MakeRow(n, kind, rng);
      for (int codec = 1; codec <= 4; ++codec) {
        int len = 0;
        Bytes payload = EncodeWith(codec, row, &len);
        ASSERT_LE(len, static_cast<int>(codec_payload_capacity(n)));
        // A refusal is a normal outcome; the codec simply doesn't fit this kind of row.
        if (len < 0) continue;
        if (codec == 4 && static_cast<size_t>(len) >= n) continue;  // cut at n: not usable
        Bytes back(n, 0);
        ASSERT_GE(kDec[codec](payload.data(), payload.size(), n, back.data()), 0) << codec << " n=" << n;
        EXPECT_EQ(back, row) << "codec " << codec << " n=" << n << " kind " << kind;

        // The callback forms give the same payload and row.
        size_t pos = 0;
        Bytes streamed;
        GetByte get_row = [&]() -> int { return pos < row.size() ? row[pos++] : -1; };
        PutByte put = [&](int b) { streamed.push_back(static_cast<uint8_t>(b)); };
        if (codec == 1) bytes_encode_stream(put, get_row, n);
        if (codec == 2) nibble_encode_stream(put, get_row, n);
        if (codec == 3) huffman_encode_stream(put, get_row, n);
        if (codec == 4) lzw_encode_stream(put, get_row, n);
        EXPECT_EQ(streamed, payload) << "stream form of codec " << codec;

        Bytes row2(n, 0);
        // No input buffer is set, as this stream serves only as the sink that fills row2.
        MemStream ms;
        ms.init(nullptr, row2.data(), n);
        size_t p2 = 0;
        GetByte get_pl = [&]() -> int { return p2 < payload.size() ? payload[p2++] : -1; };
        PutByte mput = [&](int b) { ms.put_byte(b); };
        int r = codec == 1   ? bytes_decode_stream(mput, get_pl, n)
                : codec == 2 ? nibble_decode_stream([&](int v) { ms.put_nibble(v); }, get_pl, n)
                : codec == 3 ? huffman_decode_stream(mput, get_pl, n)
                             : lzw_decode_stream(mput, get_pl, n);
        ASSERT_GE(r, 0);
        EXPECT_EQ(row2, row) << "stream decode of codec " << codec;
        // A record stores no payload length, and the next code follows at once. A decoder that
        // read one byte too many would swallow it.
        EXPECT_EQ(p2, payload.size()) << "a decoder must read exactly its payload, codec " << codec;
      }
    }
  }
}

TEST(ZepCodecs, LzwSurvivesDictionaryResetsAndClearCodes) {
  std::mt19937 rng(99);
  for (int maxbits = 9; maxbits <= 12; ++maxbits) {
    // Text-like data fills the dictionary (silent reset at maxcode);
    // random data makes the coder send clear codes.
    Bytes text(60000), noise(20000);
    // The letters shift upwards every 5000 bytes, so strings learnt earlier stop matching.
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>('a' + (rng() % 7) + (i / 5000));
    for (auto& b : noise) b = static_cast<uint8_t>(rng());
    for (const Bytes* in : {&text, &noise}) {
      int rc = 0;
      Bytes back = LzwUnstream(LzwStream(*in, maxbits), in->size(), &rc);
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(back, *in) << "maxbits " << maxbits;
    }
  }
}

TEST(ZepCodecs, MalformedPayloadsStayInBounds) {
  std::mt19937 rng(5);
  const size_t n = 600;
  Bytes row = MakeRow(n, 1, rng);
  for (int codec = 1; codec <= 4; ++codec) {
    Bytes payload = EncodeWith(codec, row);
    // A codec that refused the row has nothing to cut.
    if (payload.empty()) continue;
    // Every truncation fails or decodes without leaving the row.
    for (size_t cut = 0; cut < payload.size(); cut += 7) {
      Bytes back(n, 0);
      int r = kDec[codec](payload.data(), cut, n, back.data());
      // LZW is left out because a cut stream isn't required to report an error, only to stay
      // inside the row.
      if (codec != 4) EXPECT_LT(r, 0) << codec << " cut " << cut;
    }
    // Random garbage never reads or writes outside its buffers (ASan).
    for (int k = 0; k < 200; ++k) {
      Bytes junk(1 + rng() % 64);
      for (auto& b : junk) b = static_cast<uint8_t>(rng());
      // Keeps the size byte between 0 and 3, so that the garbage gets past the first check and
      // reaches the code reader.
      if (codec == 4) junk[0] &= 3;
      Bytes back(n, 0);
      kDec[codec](junk.data(), junk.size(), n, back.data());
    }
  }
  // Two bad first bytes tried by hand; the mask above keeps the LZW one out of the random runs.
  Bytes back(4, 0);
  EXPECT_LT(nibble_decode(HexBytes("00 12").data(), 2, 4, back.data()), 0) << "period 0";
  EXPECT_LT(lzw_decode(HexBytes("04 00").data(), 2, 4, back.data()), 0) << "first byte above 3";
}
