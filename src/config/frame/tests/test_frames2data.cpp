// Frame geometry of every device class, stepping, listing, the factory and
// the frame <-> fuse conversion.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "arch/chip_type.h"
#include "config/frame/frames2data.h"
#include "log/log.h"
#include "ui/message.h"

using cfg::FrameAddress;
using cfg::Frames2Data;

namespace {

// The text lives in a function-local static because Hook is a plain function and cannot carry a
// buffer of its own.
std::string& Captured() {
  static std::string s;
  return s;
}
void Hook(const char* text, int, const char*) { Captured() += std::string(text) + "\n"; }
// Returns what fn logs, with a newline after each hook call. The buffer is cleared before the hook
// goes in, so text from an earlier call cannot satisfy a later search, and the result is a copy
// that later calls leave alone.
std::string Printed(const std::function<void()>& fn) {
  ResetMessageRepeat();
  Captured().clear();
  SetLogHook(&Hook);
  fn();
  SetLogHook(nullptr);
  return Captured();
}

// Expected shape of one device class. make builds a fresh object on each call, so tests share no
// geometry object. total is the sum of the frame counts over every (row, sector): for Nw2FrameData
// 4 * 1639 + 865 + 1419 + 1419 + 641 = 10900.
struct ClassInfo {
  std::function<std::unique_ptr<Frames2Data>()> make;
  uint32_t rows, sectors;
  int32_t layout;
  int32_t total;
};

// Several tests walk this map, so a class added here also goes through the listing and fuse checks
// and needs its (row, sector) entries in the table of the next test.
const std::map<std::string, ClassInfo>& Classes() {
  static const std::map<std::string, ClassInfo> m = {
      {"Nw2FrameData", {[] { return std::make_unique<cfg::Nw2FrameData>(); }, 4, 2, 0, 10900}},
      {"NW2A60FrameData", {[] { return std::make_unique<cfg::NW2A60FrameData>(); }, 3, 2, 0, 6100}},
      {"NW2A90FrameData", {[] { return std::make_unique<cfg::NW2A90FrameData>(); }, 4, 2, 0, 10458}},
      {"NW2A180FrameData", {[] { return std::make_unique<cfg::NW2A180FrameData>(); }, 5, 2, 0, 19461}},
      {"NW2A400FrameData", {[] { return std::make_unique<cfg::NW2A400FrameData>(); }, 7, 2, 0, 35730}},
      {"NW2A100PFrameData", {[] { return std::make_unique<cfg::NW2A100PFrameData>(); }, 4, 2, 0, 11235}},
      {"NW2P35FrameData", {[] { return std::make_unique<cfg::NW2P35FrameData>(); }, 2, 1, 0, 3481}},
      {"NW2P55FrameData", {[] { return std::make_unique<cfg::NW2P55FrameData>(); }, 3, 2, 0, 5939}},
      {"KV9000FrameData", {[] { return std::make_unique<cfg::KV9000FrameData>(); }, 3, 2, 0, 8521}},
      {"KV9100FrameData", {[] { return std::make_unique<cfg::KV9100FrameData>(); }, 7, 2, 0, 35427}},
      {"MZ6FrameData", {[] { return std::make_unique<cfg::MZ6FrameData>(); }, 1, 1, 0, 524}},
      {"KV7000FrameData", {[] { return std::make_unique<cfg::KV7000FrameData>(); }, 5, 1, 1, 35904}},
  };
  return m;
}

// Column and frame counts are checked separately because columns differ in their number of minors:
// the 14 columns of MZ6FrameData hold 524 frames, while 14 columns of 31 minors would hold 434.
TEST(FrameGeometry, EveryRowAndSectorHasItsColumnsAndFrames) {
  struct Row {
    const char* cls;
    uint32_t row, sector, columns;
    int32_t frames;
  } rows[] = {
      {"Nw2FrameData", 0, 0, 42, 1639},
      {"Nw2FrameData", 1, 0, 42, 1639},
      {"Nw2FrameData", 2, 0, 42, 1639},
      {"Nw2FrameData", 3, 0, 42, 1639},
      {"Nw2FrameData", 0, 1, 24, 865},
      {"Nw2FrameData", 1, 1, 38, 1419},
      {"Nw2FrameData", 2, 1, 38, 1419},
      {"Nw2FrameData", 3, 1, 18, 641},
      {"NW2A60FrameData", 0, 0, 32, 1230},
      {"NW2A60FrameData", 2, 0, 32, 1230},
      {"NW2A60FrameData", 0, 1, 24, 913},
      {"NW2A60FrameData", 1, 1, 24, 913},
      {"NW2A60FrameData", 2, 1, 24, 913},
      {"NW2A60FrameData", 1, 0, 24, 901},
      {"NW2A90FrameData", 0, 0, 30, 1106},
      {"NW2A90FrameData", 1, 0, 30, 1106},
      {"NW2A90FrameData", 0, 1, 44, 1693},
      {"NW2A90FrameData", 1, 1, 38, 1413},
      {"NW2A90FrameData", 2, 0, 38, 1435},
      {"NW2A90FrameData", 3, 0, 38, 1435},
      {"NW2A90FrameData", 2, 1, 34, 1300},
      {"NW2A90FrameData", 3, 1, 26, 970},
      {"NW2A180FrameData", 0, 0, 44, 1631},
      {"NW2A180FrameData", 2, 0, 44, 1631},
      {"NW2A180FrameData", 0, 1, 62, 2343},
      {"NW2A180FrameData", 2, 1, 62, 2343},
      {"NW2A180FrameData", 1, 0, 52, 1960},
      {"NW2A180FrameData", 3, 0, 52, 1960},
      {"NW2A180FrameData", 4, 0, 52, 1960},
      {"NW2A180FrameData", 1, 1, 56, 2063},
      {"NW2A180FrameData", 3, 1, 44, 1620},
      {"NW2A180FrameData", 4, 1, 52, 1950},
      {"NW2A400FrameData", 0, 0, 72, 2760},
      {"NW2A400FrameData", 1, 0, 72, 2760},
      {"NW2A400FrameData", 3, 0, 72, 2760},
      {"NW2A400FrameData", 4, 0, 72, 2760},
      {"NW2A400FrameData", 5, 0, 72, 2760},
      {"NW2A400FrameData", 6, 0, 72, 2760},
      {"NW2A400FrameData", 0, 1, 66, 2463},
      {"NW2A400FrameData", 2, 1, 66, 2463},
      {"NW2A400FrameData", 1, 1, 72, 2743},
      {"NW2A400FrameData", 2, 0, 64, 2431},
      {"NW2A400FrameData", 3, 1, 62, 2350},
      {"NW2A400FrameData", 5, 1, 62, 2350},
      {"NW2A400FrameData", 6, 1, 62, 2350},
      {"NW2A400FrameData", 4, 1, 54, 2020},
      {"NW2A100PFrameData", 0, 0, 42, 1544},
      {"NW2A100PFrameData", 2, 0, 42, 1544},
      {"NW2A100PFrameData", 3, 0, 42, 1544},
      {"NW2A100PFrameData", 0, 1, 36, 1342},
      {"NW2A100PFrameData", 1, 0, 36, 1295},
      {"NW2A100PFrameData", 1, 1, 40, 1429},
      {"NW2A100PFrameData", 2, 1, 40, 1429},
      {"NW2A100PFrameData", 3, 1, 30, 1108},
      {"NW2P35FrameData", 0, 0, 50, 1817},
      {"NW2P35FrameData", 1, 0, 48, 1664},
      {"NW2P55FrameData", 0, 0, 24, 814},
      {"NW2P55FrameData", 2, 0, 24, 814},
      {"NW2P55FrameData", 0, 1, 38, 1375},
      {"NW2P55FrameData", 1, 0, 20, 673},
      {"NW2P55FrameData", 1, 1, 34, 1206},
      {"NW2P55FrameData", 2, 1, 28, 1057},
      {"KV9000FrameData", 0, 0, 80, 3029},
      {"KV9000FrameData", 0, 1, 36, 1349},
      {"KV9000FrameData", 1, 0, 16, 590},
      {"KV9000FrameData", 2, 0, 16, 590},
      {"KV9000FrameData", 1, 1, 44, 1678},
      {"KV9000FrameData", 2, 1, 34, 1285},
      {"KV9100FrameData", 0, 0, 80, 2975},
      {"KV9100FrameData", 1, 0, 80, 2975},
      {"KV9100FrameData", 2, 0, 80, 2975},
      {"KV9100FrameData", 3, 0, 80, 2975},
      {"KV9100FrameData", 4, 0, 80, 2975},
      {"KV9100FrameData", 0, 1, 68, 2562},
      {"KV9100FrameData", 1, 1, 68, 2562},
      {"KV9100FrameData", 2, 1, 68, 2552},
      {"KV9100FrameData", 3, 1, 68, 2552},
      {"KV9100FrameData", 4, 1, 74, 2719},
      {"KV9100FrameData", 5, 1, 74, 2719},
      {"KV9100FrameData", 5, 0, 32, 1208},
      {"KV9100FrameData", 6, 0, 32, 1208},
      {"KV9100FrameData", 6, 1, 68, 2470},
      {"MZ6FrameData", 0, 0, 14, 524},
      {"KV7000FrameData", 0, 0, 210, 7092},
      {"KV7000FrameData", 1, 0, 210, 7092},
      {"KV7000FrameData", 3, 0, 210, 7092},
      {"KV7000FrameData", 4, 0, 210, 7092},
      {"KV7000FrameData", 2, 0, 222, 7536},
  };
  std::map<std::string, int> seen;
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.cls) + " (" + std::to_string(r.row) + ", " + std::to_string(r.sector) + ")");
    auto g = Classes().at(r.cls).make();
    EXPECT_EQ(g->ColumnCount(r.row, r.sector), r.columns);
    EXPECT_EQ(g->GetFrameCount(r.row, r.sector), r.frames);
    ++seen[r.cls];
  }
  // Every (row, sector) of every class is in the table above.
  for (const auto& [name, info] : Classes()) EXPECT_EQ(seen[name], static_cast<int>(info.rows * info.sectors)) << name;
}

// Ties three views of the same geometry together: per-block counts, the full listing and single
// stepping must agree for each class.
TEST(FrameGeometry, TotalsListingAndBounds) {
  for (const auto& [name, info] : Classes()) {
    SCOPED_TRACE(name);
    auto g = info.make();
    EXPECT_EQ(g->Rows(), info.rows);
    EXPECT_EQ(g->Sectors(), info.sectors);
    EXPECT_EQ(g->Layout(), info.layout);
    int32_t sum = 0;
    for (uint32_t r = 0; r < info.rows; ++r)
      for (uint32_t s = 0; s < info.sectors; ++s) sum += g->GetFrameCount(r, s);
    EXPECT_EQ(sum, info.total);
    // Row and sector count from 0, so these two calls are one past the end and must give 0 frames.
    EXPECT_EQ(g->GetFrameCount(info.rows, 0), 0);
    EXPECT_EQ(g->GetFrameCount(0, info.sectors), 0);

    std::vector<FrameAddress> all;
    g->GetAllFrameAddr(all);
    ASSERT_EQ(all.size(), static_cast<size_t>(info.total));
    // Ascending word order, every address inside the table, and stepping
    // with NextFrameAddr walks the same list within each (row, sector).
    for (size_t i = 0; i + 1 < all.size(); ++i) {
      // Strictly less also rules out duplicates in the listing.
      ASSERT_LT(all[i].ToWord(), all[i + 1].ToWord()) << i;
      ASSERT_EQ(all[i].type, 0);
      FrameAddress next = all[i];
      // NextFrameAddr changes its argument in place. It must return false exactly where the
      // listing goes on to another sector or row, so a caller that steps through a whole device
      // has to start each block itself.
      bool inside = g->NextFrameAddr(next);
      bool same_block = all[i + 1].row == all[i].row && all[i + 1].sector == all[i].sector;
      ASSERT_EQ(inside, same_block) << i;
      if (same_block) ASSERT_EQ(next, all[i + 1]) << i;
    }
    // Column index and minor count fit the address word's fields.
    for (const auto& a : all) {
      // The word gives the column 10 bits and the minor 7, so a larger value would spill into the
      // neighbouring field.
      ASSERT_LT(a.column, 1024);
      ASSERT_LT(g->GetColumnMinorCount(a), 128);
    }
  }
}

TEST(FrameGeometry, Mz6AndKv7000Details) {
  cfg::MZ6FrameData mz6;
  EXPECT_EQ(mz6.GetFrameCount(0, 0), 524);
  struct Col {
    int32_t column, minors;
  } cols[] = {{0, 31}, {1, 40}, {13, 31}, {14, 0}};
  // Column 14 is one past the last of the 14 columns and reports 0 minors.
  for (const auto& c : cols) EXPECT_EQ(mz6.GetColumnMinorCount(FrameAddress(0, 0, c.column, 0, 0)), c.minors);

  FrameAddress a(0, 0, 0, 0, 0);
  // Column 0 has 31 minors, so step 30 reaches its last one and step 31 wraps to minor 0 of column
  // 1. The start address is itself the first of 524 frames: step 523 lands on the last frame, and
  // step 524 returns false with the address left on column 14, one past the end.
  for (int i = 1; i <= 524; ++i) {
    bool ok = mz6.NextFrameAddr(a);
    if (i == 30) EXPECT_EQ(a, FrameAddress(0, 0, 0, 30, 0));
    if (i == 31) EXPECT_EQ(a, FrameAddress(0, 0, 1, 0, 0));
    if (i < 524) ASSERT_TRUE(ok) << i;
    if (i == 524) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(a, FrameAddress(0, 0, 14, 0, 0));
    }
  }
  std::vector<FrameAddress> all;
  mz6.GetAllFrameAddr(all);
  EXPECT_EQ(all.front(), FrameAddress(0, 0, 0, 0, 0));
  EXPECT_EQ(all.back(), FrameAddress(0, 0, 13, 30, 0));

  cfg::KV7000FrameData kv;
  for (uint32_t r = 0; r < 5; ++r) {
    EXPECT_EQ(kv.ColumnCount(r, 0), r == 2 ? 222u : 210u);
    EXPECT_EQ(kv.GetColumnMinorCount(FrameAddress(0, static_cast<int32_t>(r), 0, 0, 1)), 4);
    EXPECT_EQ(kv.GetColumnMinorCount(FrameAddress(0, static_cast<int32_t>(r), 1, 0, 1)), 76);
  }
  // Layout-1 addresses are counted in sector 0 whatever their sector field.
  FrameAddress odd(0, 2, 1, 0, 1);
  // The layout-1 constructor takes type and row in its first two arguments and no sector, so the
  // field is set by hand.
  odd.sector = 3;
  EXPECT_EQ(kv.GetColumnMinorCount(odd), 76);
  // Row 2 has columns 0 to 221, so 222 is one past its end.
  EXPECT_EQ(kv.GetColumnMinorCount(FrameAddress(0, 2, 222, 0, 1)), 0);
}

// A frame maps to one word line and a run of f bit lines. Word lines number the frames of a row
// straight through its sectors, while bit lines stack the rows in reverse, with the last row
// starting at 0. Each frame is converted to a fuse and back, and both the address and the bit must
// survive.
TEST(FrameFuse, EveryFrameOfEveryClassRoundTrips) {
  for (const auto& [name, info] : Classes()) {
    SCOPED_TRACE(name);
    auto g = info.make();
    std::vector<FrameAddress> all;
    g->GetAllFrameAddr(all);
    const uint32_t f = g->FrameBits();
    EXPECT_EQ(f, info.layout == 0 ? 2592u : 2912u);
    // Remembers which frame took each coordinate pair, so emplace fails as soon as a second frame
    // lands on the same fuse.
    std::map<std::pair<uint32_t, uint32_t>, size_t> used;
    uint32_t expect_wl = 0;
    int32_t last_row = -1;
    for (size_t i = 0; i < all.size(); ++i) {
      const FrameAddress& a = all[i];
      if (a.row != last_row) {
        expect_wl = 0;  // word lines count from 0 in every row
        last_row = a.row;
      }
      // The first two bits and the last one pin the start, the step and the upper end of a frame's
      // bit lines without trying every bit.
      for (uint32_t bit : {0u, 1u, f - 1}) {
        uint32_t wl = 0, bl = 0, back_bit = 0;
        g->FrameAddrToFuse(a.ToWord(), bit, wl, bl);
        ASSERT_EQ(wl, expect_wl) << i;
        // With 4 rows of 2592 bits, row 0 starts at (4 - 0 - 1) * 2592 = 7776 and row 3 at 0.
        ASSERT_EQ(bl, bit + (info.rows - a.row - 1) * f) << i;
        ASSERT_TRUE(used.emplace(std::make_pair(wl, bl), i).second) << "two frames share a fuse " << i;
        FrameAddress back = g->FuseToFrameAddr(wl, bl, back_bit);
        ASSERT_EQ(back, a) << i;
        ASSERT_EQ(back_bit, bit) << i;
      }
      // There is no reset at a sector change: sector 1 continues where sector 0 of the same row
      // ended.
      ++expect_wl;
    }
  }
}

TEST(FrameFuse, KnownCoordinatesAndIllegalAddresses) {
  cfg::MZ6FrameData mz6;
  uint32_t wl = 0, bl = 0, bit = 0;
  // Columns 0 and 1 take 31 + 40 = 71 word lines, and minor 5 brings the line to 76. With a single
  // row the bit line equals the bit.
  mz6.FrameAddrToFuse(FrameAddress(0, 0, 2, 5, 0).ToWord(), 100, wl, bl);
  EXPECT_EQ(wl, 76u);
  EXPECT_EQ(bl, 100u);
  EXPECT_EQ(mz6.FuseToFrameAddr(76, 100, bit), FrameAddress(0, 0, 2, 5, 0));
  EXPECT_EQ(bit, 100u);

  cfg::Nw2FrameData nw2;
  nw2.FrameAddrToFuse(FrameAddress(0, 1, 0, 0, 0).ToWord(), 0, wl, bl);
  EXPECT_EQ(wl, 1639u);
  EXPECT_EQ(bl, 7776u);
  EXPECT_EQ(nw2.FuseToFrameAddr(1639, 7776, bit), FrameAddress(0, 1, 0, 0, 0));
  nw2.FrameAddrToFuse(FrameAddress(3, 0, 0, 0, 0).ToWord(), 2591, wl, bl);
  EXPECT_EQ(bl, 2591u);

  cfg::KV7000FrameData kv;
  EXPECT_EQ(kv.FuseToFrameAddr(4, 11648, bit), FrameAddress(0, 0, 1, 0, 1));
  EXPECT_EQ(bit, 0u);

  // Row 4 is one past the last row of this class but still fits the 4-bit row field, so it reaches
  // the conversion: 4 << 19 is the 00200000 in the message.
  std::string out = Printed([&] { nw2.FrameAddrToFuse(FrameAddress(4, 0, 0, 0, 0).ToWord(), 0, wl, bl); });
  EXPECT_NE(out.find("PRG-8000 ERROR: Illegal input address Addr: 00200000, Row: 4, Sec: 0, real row: 4, real sec: 2"),
            std::string::npos)
      << out;
  EXPECT_EQ(wl, 0u);

  // A minor above its column's count is reported; the word line still counts it.
  out = Printed([&] { mz6.FrameAddrToFuse(FrameAddress(0, 0, 0, 33, 0).ToWord(), 0, wl, bl); });
  EXPECT_NE(out.find("Col: 0, Mif: 33, mif inside address is bigger than real Mif: 31"), std::string::npos) << out;
  EXPECT_EQ(wl, 33u);

  // Fuse coordinates outside the array are reported, never read past the table.
  out = Printed([&] { mz6.FuseToFrameAddr(0, 2592, bit); });
  EXPECT_NE(out.find("PRG-8000"), std::string::npos);
  out = Printed([&] { mz6.FuseToFrameAddr(524, 0, bit); });
  EXPECT_NE(out.find("PRG-8000"), std::string::npos);
}

// The totals in Classes() all differ, so the size of the listing tells which class the factory
// picked.
TEST(FrameFactory, ChipSelectsItsClass) {
  struct Case {
    const char* part;
    int32_t total;  // 0: no class
  } cases[] = {
      {"MZ6L10CG256", 524},     {"NW2A100BG256", 10900}, {"NW2P100FBG484", 11235},
      {"NW2A400FBG900", 35730}, {"NW2A60CSG324", 6100},  {"TR6L10BG256B", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part);
    ChipType chip(c.part);
    std::unique_ptr<Frames2Data> g;
    std::string out = Printed([&] { g = cfg::CreateFrames2Data(chip); });
    if (c.total == 0) {
      EXPECT_EQ(g, nullptr);
      EXPECT_NE(out.find(std::string("PRG-8000 ERROR: Unsupport chip name ") + chip.device_name), std::string::npos)
          << out;
      continue;
    }
    ASSERT_NE(g, nullptr) << out;
    std::vector<FrameAddress> all;
    g->GetAllFrameAddr(all);
    EXPECT_EQ(static_cast<int32_t>(all.size()), c.total);
  }
  // The NW2P100 die is of the NW2A100P class, not of the NW2A100 one.
  auto g = cfg::CreateFrames2Data(ChipType("NW2P100FBG484"));
  ASSERT_NE(g, nullptr);
  // Row 1, sector 0 has 1295 frames in NW2A100PFrameData and 1639 in Nw2FrameData, so this count
  // tells the two apart.
  EXPECT_EQ(g->GetFrameCount(1, 0), 1295);
  EXPECT_EQ(FamilyRowOf(ChipType("NW2P100FBG484")).frame_data, FrameData::kNw2a100p);
}

}  // namespace
