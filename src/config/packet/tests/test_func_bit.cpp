// Word reader: encodings, header skip, line ends, truncation.
#include <gtest/gtest.h>

#include <stdexcept>

#include "config/packet/func_bit.h"
#include "config/packet/tests/bit_writer.h"
#include "test_support.h"

using cfg::FuncBit;

namespace {

// Only the text after the last dot decides the kind, so "design.bit.txt" is Other although it
// contains ".bit". A name without a dot, such as "bit", is Other as well.
TEST(FuncBitKind, ExtensionSelectsKindIgnoringCase) {
  struct Case {
    const char* name;
    cfg::BitFileKind kind;
  } cases[] = {
      {"design.bit", cfg::kBitFileBit}, {"design.BIT", cfg::kBitFileBit}, {"design.Bmk", cfg::kBitFileBit},
      {"a.bin", cfg::kBitFileBin},      {"a.BAS", cfg::kBitFileBas},      {"a.bma", cfg::kBitFileBas},
      {"a.Hex", cfg::kBitFileHex},      {"design.bit.txt", cfg::kBitFileOther}, {"bit", cfg::kBitFileOther},
  };
  for (const auto& c : cases) EXPECT_EQ(cfg::BitFileKindFromName(c.name), c.kind) << c.name;
}

// One row of the encoding table. The reader takes its format from the file name alone, so the
// extension in file must match what encode produces; label only names the row in a failure trace.
struct Encoding {
  const char* label;
  const char* file;
  std::string (*encode)(const std::vector<std::string>&, const std::vector<uint32_t>&);
};

// The wrappers from here to Bin fix the line end and letter case, so that each encoder fits the
// two-argument function pointer in Encoding.
std::string BasLf(const std::vector<std::string>& h, const std::vector<uint32_t>& w) {
  return bitw::EncodeBas(h, w, bitw::LineEnd::Lf);
}
std::string BasCrLf(const std::vector<std::string>& h, const std::vector<uint32_t>& w) {
  return bitw::EncodeBas(h, w, bitw::LineEnd::CrLf);
}
std::string BasCr(const std::vector<std::string>& h, const std::vector<uint32_t>& w) {
  return bitw::EncodeBas(h, w, bitw::LineEnd::Cr);
}
std::string BasNone(const std::vector<std::string>& h, const std::vector<uint32_t>& w) {
  return bitw::EncodeBas(h, w, bitw::LineEnd::None);
}
std::string HexUpperCrLf(const std::vector<std::string>& h, const std::vector<uint32_t>& w) {
  return bitw::EncodeHex(h, w, bitw::LineEnd::CrLf, true);
}
std::string HexLower(const std::vector<std::string>& h, const std::vector<uint32_t>& w) {
  return bitw::EncodeHex(h, w, bitw::LineEnd::Lf, false);
}
std::string HexNone(const std::vector<std::string>& h, const std::vector<uint32_t>& w) {
  return bitw::EncodeHex(h, w, bitw::LineEnd::None, true);
}
// Raw binary carries no text header, so the header lines are dropped here and the file starts with
// the first word.
std::string Bin(const std::vector<std::string>&, const std::vector<uint32_t>& w) { return bitw::EncodeBin(w); }

// The rows cover each line end for .bas text, including none at all, where only the fixed word
// length separates the words. The "bas-cr" row is named .bma, so the second extension of that kind
// is read too.
const Encoding kEncodings[] = {
    {"bit", "s.bit", &bitw::EncodeBit}, {"bmk", "s.bmk", &bitw::EncodeBit}, {"bin", "s.bin", &Bin},
    {"bas-lf", "s.bas", &BasLf},        {"bas-crlf", "s.bas", &BasCrLf},   {"bas-cr", "s.bma", &BasCr},
    {"bas-none", "s.bas", &BasNone},    {"hex-crlf", "s.hex", &HexUpperCrLf}, {"hex-lower", "s.hex", &HexLower},
    {"hex-none", "s.hex", &HexNone},
};

TEST(FuncBitRead, EveryEncodingDeliversTheSameWords) {
  const std::vector<std::string> header = {"#Device: X", "#Date: 2024/01/02 10:11"};
  const std::vector<uint32_t> body = {0x20000001u, 0x00000000u, 0xFFFFFFFFu, 0x0123ABCDu, 0x80000000u, 0xA5A5A5A5u};
  // Two words stand before the sync word, so SkipHeader must scan past the header text and both of
  // them. The first word read afterwards is body[0], 0x20000001.
  std::vector<uint32_t> words = {0xFFFFFFFFu, 0x11223344u, cfg::kSyncWord};
  words.insert(words.end(), body.begin(), body.end());
  for (const auto& e : kEncodings) {
    SCOPED_TRACE(e.label);
    qn_test::TempDir dir;
    auto path = dir / e.file;
    bitw::WriteBytes(path, e.encode(header, words));
    FuncBit r(path.string());
    ASSERT_TRUE(r.IsOpen());
    ASSERT_TRUE(r.SkipHeader());
    std::vector<uint32_t> got;
    r.ReadWords(static_cast<int64_t>(body.size()), got);
    EXPECT_EQ(got, body);
    EXPECT_FALSE(r.Fail());
    // Reading exactly up to the end leaves Fail clear; it takes one further read to set it.
    // Callers can therefore consume the last word and still see a good state.
    r.ReadWord();
    EXPECT_TRUE(r.Fail());
    EXPECT_FALSE(r.Truncated()) << "a clean end is not a truncation";

    // SkipWords moves past exactly the words asked for.
    ASSERT_TRUE(r.Rewind());
    // The read past the end left the reader failed, so Rewind has to clear that state as well as
    // move back, or this second scan could not succeed.
    ASSERT_TRUE(r.SkipHeader());
    // Traced on body: this skips index 0 and the read gives index 1, the skip of two passes 2 and
    // 3 and the read gives 4, and the skip of zero leaves index 5 next.
    r.SkipWords(1);
    EXPECT_EQ(r.ReadWord(), 0x00000000u);
    r.SkipWords(2);
    EXPECT_EQ(r.ReadWord(), 0x80000000u);
    r.SkipWords(0);
    EXPECT_EQ(r.ReadWord(), 0xA5A5A5A5u);
  }
}

TEST(FuncBitRead, HeaderEndsAtEmptyLineAndBinHasNone) {
  qn_test::TempDir dir;
  // Two header lines, an empty line, then FF FF FF FF CC 55 AA 33 20 00 00 01.
  bitw::WriteBytes(dir / "a.bit", bitw::EncodeBit({"#A: 1", "#B: 2"}, {0xFFFFFFFFu, cfg::kSyncWord, 0x20000001u}));
  FuncBit bit((dir / "a.bit").string());
  // SkipHeader consumes the sync word itself, so the next read gives the word behind it.
  ASSERT_TRUE(bit.SkipHeader());
  EXPECT_EQ(bit.ReadWord(), 0x20000001u);

  // A .bin whose first word is the sync word: found after one word.
  bitw::WriteBytes(dir / "a.bin", bitw::EncodeBin({cfg::kSyncWord, 0x12345678u}));
  FuncBit bin((dir / "a.bin").string());
  ASSERT_TRUE(bin.SkipHeader());
  EXPECT_EQ(bin.ReadWord(), 0x12345678u);

  // The hex word cc55AA33 is the sync word.
  bitw::WriteBytes(dir / "a.hex", "#K: v\n\ncc55AA33\n00000007\n");
  FuncBit hex((dir / "a.hex").string());
  ASSERT_TRUE(hex.SkipHeader());
  EXPECT_EQ(hex.ReadWord(), 7u);
}

TEST(FuncBitRead, MissingFileNoSyncAndOtherKindEndCleanly) {
  qn_test::TempDir dir;
  // A missing file does not throw from the constructor. The object starts out failed, and Rewind
  // and SkipHeader report false.
  FuncBit missing((dir / "none.bit").string());
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_TRUE(missing.Fail());
  EXPECT_FALSE(missing.Rewind());
  EXPECT_FALSE(missing.SkipHeader());

  // None of the three words is the sync word, so the scan must stop at the end of the file and
  // return false.
  bitw::WriteBytes(dir / "nosync.bin", bitw::EncodeBin({1, 2, 3}));
  FuncBit nosync((dir / "nosync.bin").string());
  EXPECT_FALSE(nosync.SkipHeader());

  // A file of another kind is an empty stream: every scan ends.
  bitw::WriteBytes(dir / "a.txt", bitw::EncodeBin({cfg::kSyncWord}));
  // The content would hold a sync word if read as binary, but the .txt name keeps it from being
  // decoded. The file still counts as open, and a read gives 0 with Eof set.
  FuncBit other((dir / "a.txt").string());
  EXPECT_TRUE(other.IsOpen());
  EXPECT_FALSE(other.SkipHeader());
  EXPECT_EQ(other.ReadWord(), 0u);
  EXPECT_TRUE(other.Eof());
}

TEST(FuncBitRead, WordCutShortByTheEndIsTruncation) {
  qn_test::TempDir dir;
  // Each file ends in part of a word right after the sync word: 2 of 4 bytes, 1 of 4 bytes, 31 of
  // 32 characters, and 4 of 8 hex digits.
  struct Case {
    const char* file;
    std::string content;
  } cases[] = {
      {"t.bin", bitw::EncodeBin({cfg::kSyncWord}) + std::string("\x01\x02", 2)},
      {"t.bit", bitw::EncodeBit({"#A: 1"}, {cfg::kSyncWord}) + std::string("\x01", 1)},
      // 31 characters of a .bas word at the end of the file
      {"t.bas", bitw::EncodeBas({}, {cfg::kSyncWord}) + std::string(31, '1')},
      {"t.hex", bitw::EncodeHex({}, {cfg::kSyncWord}) + "1234"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    bitw::WriteBytes(dir / c.file, c.content);
    FuncBit r((dir / c.file).string());
    ASSERT_TRUE(r.SkipHeader());
    // Truncated is what sets this apart from a clean end, where Fail is set but Truncated stays
    // false.
    uint32_t w = r.ReadWord();
    EXPECT_TRUE(r.Eof());
    EXPECT_TRUE(r.Fail());
    EXPECT_TRUE(r.Truncated());
    // Only the .bas value is pinned: an incomplete word gives 0 and not the bits gathered so far.
    if (r.Kind() == cfg::kBitFileBas) EXPECT_EQ(w, 0u);
  }
}

TEST(FuncBitRead, SkippingPastTheEndIsTruncation) {
  qn_test::TempDir dir;
  for (const char* name : {"s.bin", "s.bas", "s.hex"}) {
    SCOPED_TRACE(name);
    bitw::WriteBytes(dir / name, bitw::EncodeFor(name, {}, {cfg::kSyncWord, 1, 2}));
    FuncBit r((dir / name).string());
    ASSERT_TRUE(r.SkipHeader());
    // Two words remain after the sync word, so this skip ends exactly at the end of the file and
    // is no truncation. The next skip asks for a word that is not there and counts as one, whereas
    // a ReadWord from the same place would be a clean end.
    r.SkipWords(2);
    EXPECT_FALSE(r.Truncated());
    r.SkipWords(1);
    EXPECT_TRUE(r.Truncated());
    EXPECT_TRUE(r.Fail());
  }
}

// Hex text may hold empty lines between its words (hmac_bit writes one
// after each filler): skipping passes them as reading does, so a walker
// that skips a packet's data lands on the word after it.
TEST(FuncBitRead, SkippingHexTextPassesItsEmptyLinesAsReadingDoes) {
  qn_test::TempDir dir;
  // The words are separated by LF, CRLF and a run of 40 bare CRs. A skip that moved by a fixed
  // number of characters per word would land inside such a gap.
  const std::string body = "00000001\n\n00000002\r\n\r\n00000003\n" + std::string(40, '\r') + "00000004\n\n";
  bitw::WriteBytes(dir / "e.hex", "\n" + body);
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    FuncBit r((dir / "e.hex").string());
    // The stream has no sync word, so only the header lines are skipped. The leading newline in
    // the file is the empty line that ends a header of no lines.
    r.SkipHeaderLines();
    r.SkipWords(k);
    EXPECT_EQ(r.ReadWord(), static_cast<uint32_t>(k + 1));
    EXPECT_FALSE(r.Fail());
  }
  FuncBit past((dir / "e.hex").string());
  past.SkipHeaderLines();
  // The file holds four words, and its trailing empty line must not count as a fifth.
  past.SkipWords(5);
  EXPECT_TRUE(past.Truncated());
  EXPECT_TRUE(past.Fail());
}

TEST(FuncBitRead, TextWordWithForeignCharacterThrows) {
  qn_test::TempDir dir;
  // The word has its full 32 characters, so it is the "2" in the last place that is rejected and
  // not the length. A bad character throws, while a short word sets Truncated.
  bitw::WriteBytes(dir / "bad.bas", "\n" + std::string(31, '0') + "2\n");
  FuncBit bas((dir / "bad.bas").string());
  bas.SkipHeaderLines();
  EXPECT_THROW(bas.ReadWord(), std::invalid_argument);

  bitw::WriteBytes(dir / "bad.hex", "\n0000000G\n");
  FuncBit hex((dir / "bad.hex").string());
  hex.SkipHeaderLines();
  EXPECT_THROW(hex.ReadWord(), std::invalid_argument);
}

TEST(FuncBitRead, LargeBinaryCrossesBufferBoundaries) {
  // More than one read buffer, with an odd header length so that words
  // straddle buffer edges.
  qn_test::TempDir dir;
  std::vector<uint32_t> words = {cfg::kSyncWord};
  // The product wraps modulo 2^32. As the multiplier is odd, no two of the 600000 values are
  // equal, so a reader that slips by a whole word is caught at once.
  for (uint32_t i = 0; i < 600000; ++i) words.push_back(i * 2654435761u);
  bitw::WriteBytes(dir / "big.bit", bitw::EncodeBit({"#X: 123"}, words));
  FuncBit r((dir / "big.bit").string());
  ASSERT_TRUE(r.SkipHeader());
  for (uint32_t i = 0; i < 600000; ++i) {
    // Mixing skips with reads checks that both advance the same position. The last index, 599999,
    // also falls here, so the final word is skipped and the read after the loop meets a clean end.
    if (i % 1000 == 999) {
      r.SkipWords(1);
      continue;
    }
    ASSERT_EQ(r.ReadWord(), i * 2654435761u) << i;
  }
  r.ReadWord();
  EXPECT_TRUE(r.Eof());
  EXPECT_FALSE(r.Truncated());
}

}  // namespace
