// The ERAM slice tables: entry counts, highest WIDs, the rule's worked
// entries, the one named exception and the choice by device.
#include <gtest/gtest.h>

#include <functional>

#include "arch/chip_type.h"
#include "config/frame/eram_wid_map.h"

namespace {

// Checks each table as a whole: its size, its highest WID, and that its WIDs are even and unique.
TEST(EramWidMap, TablesHoldTheirEntries) {
  struct Case {
    const char* name;
    std::function<void(EramNameWidMap&)> build;
    size_t entries;
    int32_t highest;
  };
  const std::vector<Case> cases = {
      {"nw2", InitNw2EramWidMap, 140, 0x652},        {"nw2a100p", InitNW2A100PEramWidMap, 150, 0x672},
      {"nw2p35", InitNW2P35EramWidMap, 54, 0x432},   {"nw2a400", InitNW2A400EramWidMap, 457, 0xCD2},
      {"nw2a60", InitNW2A60EramWidMap, 79, 0x452},   {"kv9000", InitKV9000EramWidMap, 140, 0xC52},
      {"kv7000", InitKV7000EramWidMap, 600, 0x1692}, {"mz6", InitMZ6EramWidMap, 8, 0x12},
  };
  size_t total = 0;
  std::set<std::string> names;
  for (const Case& c : cases) {
    // The stale entry shows that a builder empties the map before filling it.
    EramNameWidMap m = {{"stale", 99}};
    c.build(m);
    EXPECT_EQ(m.size(), c.entries) << c.name;
    EXPECT_EQ(m.count("stale"), 0u) << c.name;
    int32_t highest = 0;
    std::set<int32_t> wids;
    for (const auto& [n, w] : m) {
      highest = std::max(highest, w);
      EXPECT_EQ(w % 2, 0) << c.name << " " << n;
      // insert reports false for a WID already seen, so two slices sharing one would fail here.
      EXPECT_TRUE(wids.insert(w).second) << c.name << " " << n;
      names.insert(n);
    }
    EXPECT_EQ(highest, c.highest) << c.name;
    total += m.size();
  }
  EXPECT_EQ(total, 1628u);
  // Fewer names than entries, because devices share some: eram_slice_x7y0 is in the nw2, nw2a100p,
  // nw2p35 and mz6 tables.
  EXPECT_EQ(names.size(), 1398u);
}

TEST(EramWidMap, WorkedEntriesAndTheException) {
  EramNameWidMap m;
  InitNW2A400EramWidMap(m);
  EXPECT_EQ(m.at("eram_slice_x113y36"), 0xC12);
  // The renamed slice keeps the WID of column 6, row 0, slot 3: 3072 + 6 = 0xC06.
  EXPECT_EQ(m.at("eram_slice_x114y12"), 0xC06);
  EXPECT_EQ(m.count("eram_slice_x113y12"), 0u);
  EXPECT_EQ(m.count("eram_slice_x71y16"), 0u);
  EXPECT_EQ(m.count("eram_slice_x113y160"), 0u);
  // The same map is reused, which works because each builder clears it first.
  InitKV7000EramWidMap(m);
  // X 117 is column 10, and 240 / 6 = 40 is row 4, slot 0: 5120 + 128 = 0x1480.
  EXPECT_EQ(m.at("eram_slice_x117y240"), 0x1480);
  EXPECT_EQ(m.at("eram_slice_x143y294"), 0x1692);
  EXPECT_EQ(m.at("eram_slice_x105y36"), 0x120C);
  InitKV9000EramWidMap(m);
  // Y 116 is slot 29 of the column, so row 2, slot 9: 3072 + 64 + 18 = 0xC52.
  EXPECT_EQ(m.at("eram_slice_x105y116"), 0xC52);
  EXPECT_EQ(m.at("eram_slice_x105y36"), 0xC12);
  EXPECT_EQ(m.count("eram_slice_x79y48"), 0u);
}

TEST(EramWidMap, ChoiceByDeviceAndHalves) {
  struct Case {
    const char* device;
    const char* wid0;
  };
  for (const Case& c : std::vector<Case>{{"nw2_100", "eram_slice_x7y0_0"},
                                         {"nw2_400", "eram_slice_x23y0_0"},
                                         {"nw2_180", "eram_slice_x23y0_0"},
                                         {"nw2_90", "eram_slice_x23y0_0"},
                                         {"nw2_60", "eram_slice_x15y0_0"},
                                         {"kd4_90", "eram_slice_x29y0_0"},
                                         {"nw3_106", "eram_slice_x1y0_0"},
                                         {"mz6_1", "eram_slice_x7y0_0"}}) {
    EramNameWidMap names;
    EramWidMap wids;
    ASSERT_TRUE(GetEramWidMap(ChipType(c.device), names, wids)) << c.device;
    // WID 0 belongs to the first column at Y 0, so its name shows which table was chosen.
    EXPECT_EQ(wids.at(0), c.wid0) << c.device;
    EXPECT_EQ(wids.size(), 2 * names.size()) << c.device;
    for (const auto& [w, n] : wids) EXPECT_EQ(n.back(), w % 2 ? '1' : '0') << c.device;
  }
  EramNameWidMap names;
  EramWidMap wids;
  ASSERT_TRUE(GetEramWidMap(ChipType("mz6_1"), names, wids));
  EXPECT_EQ(wids.size(), 16u);
  // Y 16 is slot 4 and would have WID 8, but mz6 lacks that slice, so the number stays unused. Ten
  // slots less two absent ones give 8 names and 16 halves.
  EXPECT_EQ(wids.count(0x8), 0u);
  // Both maps still hold the mz6_1 table when the loop starts, so the first refusal also proves
  // that they are emptied.
  for (const char* none : {"kd4_300p", "tr6_4"}) {
    EXPECT_FALSE(GetEramWidMap(ChipType(none), names, wids)) << none;
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(wids.empty());
  }
}

}  // namespace
