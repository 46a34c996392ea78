// The NW eFuse map, the key scramble and the offline eFuse images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "commands/security/efuse_image.h"
#include "commands/efusemap/nw_efuse_map.h"
#include "ui/message.h"

namespace {

class EfuseMap : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterMessageCatalogue();
    SetMessageFilter(MSG_PRG, 0);
  }
};

// A cell number is row * row width + column. On nw2_100 a row has 64 cells, so DNA bit 1 is cell
// 64, and bit 32 starts the next column at cell 1. Fields with three copies list one cell for each
// copy; on kd4_300p these lie 256 apart instead of 64.
TEST_F(EfuseMap, CellsOfTheLayouts) {
  struct Case {
    const char* device;
    const char* field;
    int bit;
    std::vector<int> cells;
  };
  const Case cases[] = {
      {"nw2_100", "dna", 0, {0}},          {"nw2_100", "DNA", 1, {64}},
      {"nw2_100", "DNA", 32, {1}},         {"nw2_100", "TRIM0", 0, {2}},
      {"nw2_100", "DECRYPT_KEY", 0, {5, 69, 133}},
      {"nw2_100", "DECRYPT_KEY", 255, {29 * 64 + 28, 30 * 64 + 28, 31 * 64 + 28}},
      {"kd4_300p", "TRIM0", 0, {24, 280, 536}}, {"kd4_90", "TRIM0", 0, {6, 70, 134}},
  };
  for (const Case& c : cases) EXPECT_EQ(NwEfuseInfo(c.device).GetBitCells(c.field, c.bit), c.cells) << c.device << c.field;
  // DNA has bits 0 to 63; a bit past the end gives an empty list.
  EXPECT_TRUE(NwEfuseInfo("nw2_100").GetBitCells("DNA", 64).empty());
  EXPECT_EQ(NwEfuseInfo("mz6_1").address_width, 10);
  EXPECT_EQ(NwEfuseInfo("nw3_106").address_width, 12);
  EXPECT_EQ(NwEfuseInfo("tr6_4").address_width, 11);
  // A device can have an address width and still no fields.
  EXPECT_TRUE(NwEfuseInfo("tr6_4").fields.empty());
  EXPECT_EQ(NwEfuseInfo("nw3_106").read_instructions["USER0"], std::vector<uint8_t>{0x4C});
  EXPECT_EQ(NwEfuseInfo("kd4_300p").read_instructions["TRIM3"], std::vector<uint8_t>{0x8B});
  EXPECT_EQ(NwEfuseInfo("nw2_100").read_instructions["ERAM_REPAIR"], (std::vector<uint8_t>{0x89, 0x88, 0x87, 0x86}));
}

TEST_F(EfuseMap, ValuesAndCells) {
  NwEfuseInfo m("nw2_100");
  ASSERT_TRUE(m.SetFieldValue("trim0", "101"));
  // A short value is padded with zeros on the left, because the last character is bit 0.
  EXPECT_EQ(m.Find("TRIM0")->value, std::string(29, '0') + "101");
  // "101" sets bits 0 and 2, and only set bits give cells: 2 and 2 + 2 * 64 = 130.
  EXPECT_EQ(m.GetProgramCells("TRIM0"), (std::vector<int>{2, 130}));
  ASSERT_TRUE(m.SetFieldValue("TRIM1", std::string(8, '1') + std::string(32, '0')));
  // Of 40 characters the last 32 are kept, so the eight leading ones are dropped.
  EXPECT_EQ(m.Find("TRIM1")->value, std::string(32, '0'));
  EXPECT_FALSE(m.SetFieldValue("NOPE", "1"));
  m.SetFieldFromCells("DECRYPT_KEY", {5, 69, 133, 6, 70});  // bit 0 whole, bit 1 two of three copies
  // Only bit 0, with all its cells 5, 69 and 133 given, reads as 1; cells 6 and 70 alone set
  // nothing.
  EXPECT_EQ(m.Find("DECRYPT_KEY")->value, std::string(255, '0') + "1");
  EXPECT_FALSE(NwEfuseInfo("kd4_300p").SetFieldValue("DECRYPT_KEY", "1"));
}

// Scrambles each key that has a single 1 and notes where the 1 lands. If the sorted places are
// exactly 0 to 127, no two key bits share a place and none is lost.
TEST_F(EfuseMap, ScrambleIsAFixedPermutation) {
  std::string key(128, '0');
  std::vector<int> seen;
  for (int i = 0; i < 128; ++i) {
    std::string k = key;
    k[static_cast<size_t>(i)] = '1';
    const std::string s = ScrambleEfuseKey(k);
    ASSERT_EQ(std::count(s.begin(), s.end(), '1'), 1);
    seen.push_back(static_cast<int>(s.find('1')));
  }
  std::sort(seen.begin(), seen.end());
  for (int i = 0; i < 128; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], i);
  // Rules out a scramble that leaves the key as it is.
  EXPECT_NE(ScrambleEfuseKey(std::string(127, '0') + "1"), std::string(127, '0') + "1");
  const std::string half = std::string(64, '1') + std::string(64, '0');
  // A 256-bit key is scrambled as two separate 128-bit halves.
  EXPECT_EQ(ScrambleEfuseKey256(half + half), ScrambleEfuseKey(half) + ScrambleEfuseKey(half));
}

TEST_F(EfuseMap, Images) {
  std::vector<uint8_t> tr, nw, nw128, nw256;
  ASSERT_TRUE(BuildTrEfuseImage(std::string(128, '0'), tr));
  EXPECT_EQ(tr.size(), 20u);
  // A zero key has no cells to burn, so the end mark AA 33 comes right after the header CC 55; 16
  // more bytes make up the 20.
  EXPECT_EQ(std::vector<uint8_t>(tr.begin(), tr.begin() + 4), (std::vector<uint8_t>{0xCC, 0x55, 0xAA, 0x33}));
  ASSERT_TRUE(BuildNwEfuseImage(std::string(128, '0'), "nw2_100", nw));
  EXPECT_EQ(nw.size(), 36u);
  ASSERT_TRUE(BuildTrEfuseImage(std::string(127, '0') + "1", tr));
  // One set key bit adds three cell addresses of two bytes each: 20 + 6 = 26.
  EXPECT_EQ(tr.size(), 26u);
  const std::string key = std::string(100, '0') + std::string(28, '1');
  ASSERT_TRUE(BuildNwEfuseImage(key, "nw2_100", nw128));
  ASSERT_TRUE(BuildNwEfuseImage(std::string(128, '0') + key, "nw2_100", nw256));
  // A 128-bit key gives the same image as that key with 128 zeros in front.
  EXPECT_EQ(nw128, nw256);
  EXPECT_FALSE(BuildTrEfuseImage(std::string(127, '0'), tr));
  EXPECT_FALSE(BuildTrEfuseImage(std::string(256, '0'), tr));
  EXPECT_FALSE(BuildNwEfuseImage(std::string(127, '0'), "nw2_100", nw));
  EXPECT_FALSE(BuildNwEfuseImage(std::string(128, '0'), "kd4_300p", nw));  // no key field: no image
  // The key is valid here, so it is the file name that is refused: ".bin" must end it, not just
  // occur in it.
  EXPECT_FALSE(TrGenEfuseBinFile("image.bin.txt", std::string(128, '0')));
}

TEST_F(EfuseMap, KeySvfWritersBurnOnlyKeyCells) {
  struct Case {
    bool tr;
    std::vector<uint8_t> image;
    bool ok;
  };
  // Each image holds two-byte cell addresses, high byte first, between CC 55 and AA 33. The first
  // case lists 0x10, 0x50 and 0x90, the three copies of one key bit, 64 cells apart.
  const std::vector<Case> cases = {
      {true, {0xCC, 0x55, 0x00, 0x10, 0x00, 0x50, 0x00, 0x90, 0xAA, 0x33}, true},   // key bit 0
      {true, {0xCC, 0x55, 0x00, 0x04, 0xAA, 0x33}, false},                          // DNA bit 0
      {true, {0xCC, 0x55, 0x02, 0x00, 0xAA, 0x33}, false},                          // past the array
      {true, {0xCC, 0x55, 0x00, 0x8F, 0xAA, 0x33}, true},                           // a lock cell: dropped
      {true, {0xCC, 0x56, 0xAA, 0x33}, false},                                      // no header
      {false, {0xCC, 0x55, 0x00, 0x05, 0x00, 0x45, 0x00, 0x85, 0xAA, 0x33}, true},  // key bit 0
      {false, {0xCC, 0x55, 0x00, 0x00, 0xAA, 0x33}, false},                         // DNA bit 0
  };
  const std::string svf = ::testing::TempDir() + "efuse_map_key.svf";
  for (size_t i = 0; i < cases.size(); ++i) {
    // Removed before each case, so that a file found afterwards can only come from this one; a
    // refused image must leave none.
    std::remove(svf.c_str());
    std::string message;
    const bool ok = cases[i].tr ? GenTrAesKeySvfBytes(cases[i].image, "i.bin", svf, false, message)
                                : GenNWAesKeySvfBytes(cases[i].image, "i.bin", svf, false, message, "nw2_100");
    EXPECT_EQ(ok, cases[i].ok) << i << " " << message;
    FILE* f = std::fopen(svf.c_str(), "rb");
    EXPECT_EQ(f != nullptr, cases[i].ok) << i;
    if (f) std::fclose(f);
    // Case 4 fails on its header, before any address matters, so its message is not compared. The
    // index must follow if cases are added before it.
    if (!ok && i != 4) EXPECT_EQ(message, "invalid efuse address") << i;
  }
  std::remove(svf.c_str());
}

}  // namespace
