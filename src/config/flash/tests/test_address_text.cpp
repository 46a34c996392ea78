// The address-text reader of merge_flash_file, whole and in pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "config/flash/address_text.h"

namespace {

struct Result {
  bool ok;
  FlashSegments segments;
  std::string error;
};

Result Read(const std::string& text, size_t piece) {
  Result r;
  AddressTextReader reader(r.segments, "t.hex", text.size());
  r.ok = true;
  for (size_t at = 0; at < text.size() && r.ok; at += piece) r.ok = reader.Feed(text.data() + at, std::min(piece, text.size() - at));
  r.ok = r.ok && reader.Finish();
  r.error = reader.error();
  return r;
}

using Bytes = std::vector<uint8_t>;

TEST(AddressText, BlocksByAddressInPiecesOfAnySize) {
  const std::string text = "00 01\n@100\r\n11 22 33\r\nAB C\n@ 40\n7\n@100\nEE\n@200";
  for (size_t piece : {size_t{1}, size_t{2}, size_t{5}, text.size()}) {
    const Result r = Read(text, piece);
    ASSERT_TRUE(r.ok) << piece << " " << r.error;
    // A repeated address keeps its last block; an '@' line without data after it stores nothing.
    EXPECT_EQ(r.segments, (FlashSegments{{0, Bytes{0x00, 0x01}}, {0x40, Bytes{0x70}}, {0x100, Bytes{0xEE}}}))
        << piece;
  }
}

TEST(AddressText, BadLinesNameTheirLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"@10\n1G 22\n", "t.hex line 2: the data is not hex byte pairs"},
      {"@\n11\n", "t.hex line 1: the address is not a hex number"},
      {"11\n@123456789\n", "t.hex line 2: the address is not a hex number"},
      // More digits than a 64-bit sum holds must not wrap round to a small address.
      {"11\n22\n@10000000000000000\n33\n", "t.hex line 3: the address is not a hex number"},
  };
  for (const Case& c : cases)
    for (size_t piece : {size_t{1}, size_t{3}, size_t{64}}) {
      const Result r = Read(c.text, piece);
      EXPECT_FALSE(r.ok) << c.text;
      EXPECT_EQ(r.error, c.error) << c.text << " " << piece;
    }
}

}  // namespace
