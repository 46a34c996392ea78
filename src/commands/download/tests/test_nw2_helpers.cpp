// Small pieces of the NW road: start-address and quad-enable texts, the
// NW2P100 read-back mask, the quad-enable data by flash maker, the APB
// access word and the flash sectors an image touches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/flashsession/nw2_flash_direct.h"
#include "commands/regbus/axis_apb.h"
#include "config/frame/frames2data.h"
#include "config/packet/bit_tool_helpers.h"
#include "config/frame/readback_frame_mask.h"
#include "config/vecgen/nw2_bit_to_vec.h"

namespace {

TEST(Nw2Texts, StartAddressAndQuadEnable) {
  const struct {
    const char* text;
    uint32_t value;
  } starts[] = {{"0X1000", 4096}, {"0x1000", 4096}, {"1000", 1000}, {"zz", 0}, {"", 0}};
  for (const auto& c : starts) EXPECT_EQ(Nw2StartAddress(c.text), c.value) << c.text;
  EXPECT_EQ(Nw2QeText("0x01", "0x40"), "0280");
  EXPECT_EQ(Nw2QeText("01", "0040"), "020080");

  const struct {
    uint32_t id;
    const char* plain;
  } makers[] = {{0x20, "FFFF8D"}, {0xC2, "0280"}, {0xEF, "400080"}};
  const uint32_t saved = GetSpiFlashManufacturerId();
  for (const auto& m : makers) {
    SetSpiFlashManufacturerId(m.id);
    EXPECT_EQ(GetQeStatusData(false), m.plain);
    EXPECT_EQ(GetQeStatusData(true), std::string(m.plain) + "A5");
  }
  SetSpiFlashManufacturerId(saved);
}

TEST(Nw2Texts, ReadbackFrameMaskOfTheP100Die) {
  const cfg::NW2A100PFrameData geo;
  std::vector<cfg::FrameAddress> all;
  geo.GetAllFrameAddr(all);
  const cfg::FrameAddress* four = nullptr;
  for (const auto& a : all)
    if (geo.GetColumnMinorCount(a) == 4 && !four) four = &a;
  ASSERT_NE(four, nullptr);
  cfg::FrameAddress four26 = *four;
  four26.minor = 26;  // the column test comes first
  const std::string m4 = GetReadbackFrameMask(four26);
  ASSERT_EQ(m4.size(), 648u);
  EXPECT_EQ(m4.substr(0, 8), "AAAAAAAA");
  EXPECT_EQ(m4.substr(320, 8), "0000FFFF");

  cfg::FrameAddress split(0, 0, 0, 26, 0);
  if (geo.GetColumnMinorCount(split) == 4) split.column = 1;
  const std::string m26 = GetReadbackFrameMask(split);
  ASSERT_EQ(m26.size(), 648u);
  EXPECT_EQ(m26.substr(640), "0FFFFFFF");  // word 0 ends the text
  EXPECT_EQ(m26.substr(632, 8), "FFFFFFF0");
  EXPECT_EQ(m26.substr(320, 8), "FFFFFFFF");
  EXPECT_EQ(m26.substr(0, 8), "FFFFFFF0");  // word 80

  cfg::FrameAddress plain = split;
  plain.minor = 3;
  EXPECT_EQ(GetReadbackFrameMask(plain), std::string(648, 'F'));
}

TEST(Nw2Texts, ApbAccessWords) {
  // 67 bits: data, 0, address, operation; the top digit holds 3 bits.
  EXPECT_EQ(MakeApbAccessWord(0xF8801450, 0, true), "000000003E2005141");
  EXPECT_EQ(MakeApbAccessWord(0xF8801450, 0x80, false), "000000403E2005142");
}

TEST(Nw2Texts, SectorsAnImageTouches) {
  const struct {
    uint32_t start;
    uint64_t bytes;
    std::vector<uint32_t> sectors;
  } cases[] = {
      {0, 0, {}},
      {0, 0x10000, {0}},
      {0x10000, 257 * 256, {0x10000, 0x20000}},
      // An unaligned start reaches into the next sector.
      {0x8000, 0x10000, {0, 0x10000}},
      {0xFFFF, 2, {0, 0x10000}},
  };
  for (const auto& c : cases) EXPECT_EQ(SectorsTouched(c.start, c.bytes), c.sectors) << c.start << "+" << c.bytes;
}

}  // namespace
