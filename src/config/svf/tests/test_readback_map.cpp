// The players' read-back map: levels kept in runs of consecutive clock
// positions, one bit each; a level set again replaces the old one, and a
// position between captured ones (never made by the players) still lands
// in order.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "config/svf/readback_map.h"

namespace {

using Entry = ReadbackBitMap::Entry;

std::vector<Entry> Entries(const ReadbackBitMap& m) {
  std::vector<Entry> out;
  for (const auto& [key, level] : m) out.emplace_back(key, level);
  return out;
}

std::vector<std::string> RunTexts(const ReadbackBitMap& m) {
  std::vector<std::string> out;
  for (const ReadbackBitMap::Run& r : m.runs()) {
    out.emplace_back();
    m.AppendRunText(r, out.back());
  }
  return out;
}

TEST(ReadbackBitMap, KeepsRunsInOrderWhateverTheOrderOfSetting) {
  struct Case {
    const char* what;
    std::vector<Entry> sets;
    std::vector<Entry> entries;
    std::vector<std::string> runs;
  } cases[] = {
      {"ascending with a gap", {{0, true}, {1, false}, {2, true}, {7, true}},
       {{0, true}, {1, false}, {2, true}, {7, true}}, {"101", "1"}},
      {"replaced", {{3, true}, {4, true}, {3, false}}, {{3, false}, {4, true}}, {"01"}},
      {"before every run", {{10, true}, {11, false}, {8, true}}, {{8, true}, {10, true}, {11, false}}, {"1", "10"}},
      {"filling a gap joins the runs", {{1, true}, {3, true}, {2, false}}, {{1, true}, {2, false}, {3, true}}, {"101"}},
      {"a run across 64-bit words", {}, {}, {}},
  };
  // The last case: 200 levels from position 5, every third one set.
  for (int32_t k = 0; k < 200; ++k) {
    cases[4].sets.emplace_back(5 + k, k % 3 == 0);
    cases[4].entries.emplace_back(5 + k, k % 3 == 0);
  }
  cases[4].runs.emplace_back();
  for (int k = 0; k < 200; ++k) cases[4].runs[0] += k % 3 == 0 ? '1' : '0';
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReadbackBitMap m;
    for (const Entry& e : c.sets) m.Set(e.first, e.second);
    EXPECT_EQ(Entries(m), c.entries);
    EXPECT_EQ(RunTexts(m), c.runs);
    EXPECT_EQ(m.size(), c.entries.size());
    for (const Entry& e : c.entries) {
      bool level = !e.second;
      EXPECT_TRUE(m.Get(e.first, level)) << e.first;
      EXPECT_EQ(level, e.second) << e.first;
    }
    bool level = false;
    EXPECT_FALSE(m.Get(-1, level));
    EXPECT_FALSE(m.Get(1000, level));
  }
}

TEST(ReadbackBitMap, ClearAndReleaseEmptyIt) {
  ReadbackBitMap m;
  m.Set(4, true);
  m.Clear();
  EXPECT_TRUE(m.empty());
  EXPECT_TRUE(m.runs().empty());
  m.Set(2, false);
  m.Set(3, true);
  EXPECT_EQ(RunTexts(m), (std::vector<std::string>{"01"}));
  m.Release();
  EXPECT_EQ(m.size(), 0u);
  bool level = true;
  EXPECT_FALSE(m.Get(2, level));
}

}  // namespace
