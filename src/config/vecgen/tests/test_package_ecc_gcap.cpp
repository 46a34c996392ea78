// Package reader, frame ECC, GCAP tile maps and the CRC-32 forms.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bits/tests/message_capture.h"
#include "config/vecgen/api_test.h"
#include "config/vecgen/gcap_maps.h"
#include "config/vecgen/package_header.h"
#include "test_support.h"

namespace {

// The file bytes form a known pattern, so each field's first byte shows which offset it was read
// from. Sizes 768, 1000 and 767 stand for exactly the minimum, a longer file and one byte too few.
TEST(PackageHeader, ReadsFieldsAndRefusesShortFiles) {
  qn_test::TempDir dir;
  qn_test::MessageCapture messages;
  EXPECT_EQ(PackageMinimumSize(), 768u);
  struct Case {
    size_t size;
    bool ok;
  };
  for (const Case c : {Case{768, true}, Case{1000, true}, Case{767, false}}) {
    std::string data;
    // Byte i holds i % 251, not i % 256, so a read that is off by 256 bytes shows: offset 256
    // gives 5, where offset 0 gives 0.
    for (size_t i = 0; i < c.size; ++i) data += static_cast<char>(i % 251);
    const auto file = dir / ("p" + std::to_string(c.size));
    qn_test::WriteFile(file, data);
    PackageHeader h;
    // A marker value set before the call; if it is still there after a refusal, the reader wrote
    // no part of the header.
    h.ok_flag = {9};
    messages.clear();
    EXPECT_EQ(ReadPackageHeader(file.string(), kPackageHeaderLayout, kPackageFieldCount, 768, h), c.ok) << c.size;
    if (!c.ok) {
      EXPECT_TRUE(messages.Contains("PRG-8000 ERROR: Input file " + file.string() + " size is: 767 < min require size 768"))
          << messages.text();
      EXPECT_EQ(h.ok_flag, std::vector<uint8_t>{9});  // untouched
      continue;
    }
    // The loop stops one entry before the end of the layout table, so the last entry is not held
    // to its table length. The image is checked by its size below.
    for (size_t f = 0; f + 1 < kPackageFieldCount; ++f) {
      EXPECT_EQ(h.Field(f).size(), kPackageHeaderLayout[f].length) << f;
      EXPECT_EQ(h.Field(f)[0], static_cast<uint8_t>(kPackageHeaderLayout[f].offset % 251)) << f;
    }
    // The image runs from byte 512 to the end of the file: 256 bytes for a file of 768, 488 for
    // one of 1000.
    EXPECT_EQ(h.bin_with_header.size(), c.size - 512);
  }
  messages.clear();
  PackageHeader h;
  EXPECT_FALSE(ReadPackageHeader((dir / "missing").string(), kPackageHeaderLayout, kPackageFieldCount, 768, h));
  EXPECT_TRUE(messages.Contains("Open file: " + (dir / "missing").string() + " failed.")) << messages.text();
  messages.clear();
  // A directory exists as a path but is no readable package, so it must be refused with a message
  // like the missing file.
  EXPECT_FALSE(ReadPackageHeader(dir.path().string(), kPackageHeaderLayout, kPackageFieldCount, 768, h));
  EXPECT_TRUE(messages.Contains("failed.")) << messages.text();
}

// CalcFrameEcc returns the code as four hex digits and also writes it into the string it is given,
// so both results are checked.
TEST(FrameEcc, CodesAndCodePositions) {
  std::string zeros(kEccFrameBits, '0');
  std::string frame = zeros;
  EXPECT_EQ(CalcFrameEcc(frame), "0000");
  EXPECT_EQ(frame, zeros);

  frame = zeros;
  frame[0] = '1';
  EXPECT_EQ(CalcFrameEcc(frame), "040f");
  // 0x040F: bits 4..0 at 704..708, bits 12..5 at 712..719.
  EXPECT_EQ(frame.substr(704, 5), "01111");
  // 0x040F shifted right by 5 is 0x20, written high bit first as 00100000; the five low bits,
  // 0x0F, are the 01111 above.
  EXPECT_EQ(frame.substr(712, 8), "00100000");

  // The code positions never influence the code; 709..711 are data.
  std::string a = zeros, b = zeros;
  // Both frames carry the same data bit, and only b has ones where the code will be written, so
  // equal results show that old code bits are ignored.
  a[3] = b[3] = '1';
  for (int i : {704, 706, 708, 712, 715, 719}) b[i] = '1';
  EXPECT_EQ(CalcFrameEcc(a), CalcFrameEcc(b));
  std::string c = zeros;
  c[710] = '1';
  EXPECT_NE(CalcFrameEcc(c), "0000");

  EXPECT_TRUE(IsEccFrameText(zeros));
  qn_test::MessageCapture messages;
  // One character short, one too many, the right length with a character other than 0 or 1, and
  // empty.
  for (const std::string& bad : {std::string(1423, '0'), std::string(1425, '0'), zeros.substr(0, 1423) + "2",
                                 std::string()}) {
    EXPECT_FALSE(IsEccFrameText(bad)) << bad.size();
    std::string copy = bad;
    messages.clear();
    EXPECT_EQ(CalcFrameEcc(copy), "");
    EXPECT_EQ(copy, bad);
    EXPECT_TRUE(messages.Contains("PRG-8000 ERROR: CalcFrameEcc: a frame is 1424 characters 0 or 1")) << messages.text();
  }
}

// The four counts add up to 148 * 300 = 44400, so every cell of the map is accounted for.
TEST(GcapMaps, TileMapCountsAndLookups) {
  const GcapMap& tiles = GcapTileMap();
  ASSERT_EQ(tiles.size(), 148u);
  std::map<std::string, int> counts;
  for (const auto& column : tiles) {
    ASSERT_EQ(column.size(), 300u);
    for (const std::string& t : column) ++counts[t];
  }
  EXPECT_EQ(counts["m"], 22380);
  EXPECT_EQ(counts["f"], 20100);
  EXPECT_EQ(counts["o"], 4);
  EXPECT_EQ(counts[""], 1916);
  // Indexing a std::map adds a missing key, but the counts above are all non-zero; a size of 4
  // therefore means that no fifth letter occurs.
  EXPECT_EQ(counts.size(), 4u);

  struct Case {
    int x, y;
    const char* kind;
  };
  // In column 122 the kind depends on the row: rows 0 and 180 give the eram kind, row 120 gives
  // pmb.
  const Case cases[] = {{0, 0, "pmb"},   {1, 0, "pfb"},   {147, 299, "pmb"}, {122, 0, "eram/dsp/hpio/cgmac"},
                        {122, 180, "eram/dsp/hpio/cgmac"}, {122, 120, "pmb"}, {123, 179, "pfb"},
                        {129, 29, "eram/dsp/hpio/cgmac"},  {129, 30, "eram/dsp/hpio/cgmac"},
                        {129, 150, "pfb"}, {130, 0, "pmb"}, {130, 150, "pfb"}};
  for (const Case& c : cases) EXPECT_EQ(GcapTileKind(c.x, c.y), c.kind) << c.x << "," << c.y;
  // Cells "o" and "" differ in the map, yet GcapTileKind gives the same kind for both, as the
  // cases for (129, 29) and (129, 30) show.
  EXPECT_EQ(tiles[129][29], "o");
  EXPECT_EQ(tiles[129][30], "");

  qn_test::MessageCapture messages;
  // Here the kind member holds the expected message text. The points lie just past the last
  // column, just past the last row and before the first column.
  for (const Case& c : {Case{148, 0, "x is 148, y is 0"}, Case{0, 300, "x is 0, y is 300"},
                        Case{-1, 5, "x is -1, y is 5"}}) {
    messages.clear();
    EXPECT_EQ(GcapTileKind(c.x, c.y), "");
    EXPECT_TRUE(messages.Contains(std::string("PRG-8000 ERROR: ") + c.kind)) << messages.text();
  }
}

TEST(GcapMaps, BandMapLookupsAndAgreement) {
  const GcapMap& bands = GcapBandMap();
  ASSERT_EQ(bands.size(), 148u);
  for (const auto& column : bands) ASSERT_EQ(column.size(), 5u);
  struct Case {
    int x, b;
    const char* kind;
  };
  // A band's kind can differ from that of a tile in the same column: tile (0, 0) is pmb while band
  // 0 of column 0 is eram, so neither lookup can replace the other.
  for (const Case& c : {Case{0, 0, "eram"}, Case{6, 0, "pmb"}, Case{1, 4, "pfb"}, Case{122, 2, "pmb"},
                        Case{122, 0, "eram"}, Case{130, 2, "pfb"}, Case{130, 0, "eram"}})
    EXPECT_EQ(GcapBandKind(c.x, c.b), c.kind) << c.x << "," << c.b;

  // Uniform columns: "f" stays "f"; "m" becomes "m" in 35 columns, "0" in 38.
  const GcapMap& tiles = GcapTileMap();
  int m_kept = 0, m_zero = 0;
  for (int x = 0; x < 148; ++x) {
    // Columns 122 to 130 are left out because row 0 does not speak for a whole column there. Of
    // the other 139, 35 + 38 = 73 are not "f", which leaves 66 that are.
    if (x >= 122 && x <= 130) continue;
    if (tiles[x][0] == "f") {
      EXPECT_EQ(bands[x][0], "f") << x;
    } else {
      (bands[x][0] == "m" ? m_kept : m_zero)++;
    }
  }
  EXPECT_EQ(m_kept, 35);
  EXPECT_EQ(m_zero, 38);
}

TEST(CrcForms, CheckValues) {
  const std::string text = "123456789";
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  // Writes the value as 32 characters, highest bit first, the form in which the CRC functions
  // return their result.
  auto bits = [](uint32_t v) {
    std::string s;
    for (int i = 31; i >= 0; --i) s += ((v >> i) & 1u) ? '1' : '0';
    return s;
  };
  // Mirrors the word, bit 0 going to bit 31, so 1 becomes 0x80000000.
  auto reversed = [](uint32_t v) {
    uint32_t r = 0;
    for (int i = 0; i < 32; ++i) r |= ((v >> i) & 1u) << (31 - i);
    return r;
  };
  EXPECT_EQ(GetCrc1String(bytes), bits(0x340BC6D9u));  // CRC-32/JAMCRC check value
  EXPECT_EQ(GetCrc2String(bytes), bits(reversed(0x340BC6D9u)));
  EXPECT_EQ(GetCrc4String(bytes), bits(0x0376E6E7u));  // CRC-32/MPEG-2 check value
  EXPECT_EQ(GetCrc3String(bytes), bits(reversed(0x0376E6E7u)));
  // With no bytes the result is the starting register, all ones, as this CRC form has no final
  // inversion.
  EXPECT_EQ(GetCrc4String({}), bits(0xFFFFFFFFu));
}

}  // namespace
