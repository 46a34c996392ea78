// The packed vector stream reads exactly like a plain queue of the same
// characters, across block edges, pops and shared slices.
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>

#include "config/svf/vector_stream.h"

namespace {

// Spells out the rows of one cycle by hand, each as TCK, a, b, TDO, without the stream's own
// table, so a wrong table entry shows up as a mismatch. For kSpiDir the second row has TCK '1'
// only when b is '0'; with '1', 'X' or 'Z' both rows have TCK '0'.
std::string Rows(CycleShape s, char a, char b, char c) {
  auto row = [&](char tck, char tdo) { return std::string{tck, a, b, tdo}; };
  switch (s) {
    case CycleShape::kTck01: return row('0', c) + row('1', c);
    case CycleShape::kTck010: return row('0', c) + row('1', c) + row('0', c);
    case CycleShape::kTck10: return row('1', c) + row('0', c);
    case CycleShape::kSpiDir: return row('0', c) + row(b == '0' ? '1' : '0', c);
    case CycleShape::kStrobe: return row('0', 'X') + row('1', c);
    case CycleShape::kStrobe3: return row('0', 'X') + row('1', c) + row('0', 'X');
    default: return {};
  }
}

// The seed is fixed, so a failing step repeats on the next run. Six draws in ten append cycles,
// two append raw letters and two pop from the front.
TEST(VectorRowStream, MatchesPlainQueueUnderRandomUse) {
  std::mt19937 rng(7);
  // 'Z' here and 'q' below have no packed code, so cycles that draw them take the raw road while
  // the others stay packed; the characters read back must be the same.
  const char pins[] = {'0', '1', 'X', 'Z'};
  const char tdos[] = {'L', 'H', 'X', 'r', '0', '1', 'q'};
  VectorRowStream s;
  std::deque<char> ref;
  for (int step = 0; step < 20000; ++step) {
    const int what = static_cast<int>(rng() % 10);
    if (what < 6) {
      const auto shape = static_cast<CycleShape>(1 + rng() % 6);
      const char a = pins[rng() % 4], b = pins[rng() % 4], c = tdos[rng() % 7];
      const uint64_t n = 1 + rng() % 300;
      s.AppendCycles(shape, a, b, c, n);
      const std::string r = Rows(shape, a, b, c);
      for (uint64_t k = 0; k < n; ++k) ref.insert(ref.end(), r.begin(), r.end());
    } else if (what < 8) {
      std::string raw(1 + rng() % 40, 'a');
      for (char& ch : raw) ch = static_cast<char>('a' + rng() % 26);
      s.AppendRaw(raw);
      ref.insert(ref.end(), raw.begin(), raw.end());
    } else {
      // n may exceed what is held: PopFront clamps it itself, the deque needs the std::min.
      const size_t n = rng() % 500;
      s.PopFront(n);
      ref.erase(ref.begin(), ref.begin() + static_cast<std::ptrdiff_t>(std::min(n, ref.size())));
    }
    ASSERT_EQ(s.size(), ref.size());
    if (!ref.empty()) {
      const size_t i = rng() % ref.size();
      ASSERT_EQ(s[i], ref[i]) << i;
      ASSERT_EQ(s.front(), ref.front());
    }
  }
  EXPECT_EQ(s.ToString(), std::string(ref.begin(), ref.end()));
}

TEST(VectorRowStream, OneBytePerPackedCycle) {
  VectorRowStream s;
  s.AppendCycles(CycleShape::kSpiDir, '1', '0', 'X', 1000000);
  // 1000000 cycles of 8 characters. They fill three blocks of 262144 codes and a fourth with
  // 213568; the limit below leaves some slack, as StorageBytes counts capacity.
  EXPECT_EQ(s.size(), 8000000u);
  EXPECT_LT(s.StorageBytes(), 1100000u);
}

TEST(VectorRowStream, SlicesShareStorageAndStayFixed) {
  VectorRowStream s;
  s.AppendCycles(CycleShape::kTck01, '0', '1', 'X', 10);
  const size_t mark = s.size();
  s.AppendCycles(CycleShape::kTck01, '1', '0', 'r', 5);
  // The mark is at 80 characters, and all 15 cycles sit in one block, so this slice starts inside
  // a block that the stream goes on filling.
  VectorSlice page = s.Slice(mark);
  const std::string before = page.ToString();
  EXPECT_EQ(before, [] {
    std::string r;
    for (int k = 0; k < 5; ++k) r += "010r110r";
    return r;
  }());
  s.AppendCycles(CycleShape::kTck01, '1', '1', 'H', 3);  // the stream goes on
  EXPECT_EQ(page.ToString(), before);
  VectorSlice whole = s.Slice(0);
  s.clear();
  EXPECT_EQ(page.ToString(), before);  // the slice keeps its blocks alive

  VectorRowStream t;
  t.AppendRaw("ab");
  // `whole` covers its block of 18 cycles from end to end, so that block is shared. `page` begins
  // 80 characters in, so its five codes are copied to a new block, and the cycle appended last
  // goes into that copy.
  t.AppendSlice(whole);
  t.AppendSlice(page);
  t.AppendCycle(CycleShape::kTck01, '0', '0', 'X');  // not into a shared block
  EXPECT_EQ(t.ToString(), "ab" + whole.ToString() + before + "000X100X");
  EXPECT_EQ(whole.ToString().substr(0, 8), "001X101X");
}

TEST(VectorRowStream, FrontEraseOfAQueue) {
  VectorRowStream s;
  s.AppendRaw("001X101X");
  s.erase(s.begin(), s.begin() + 4);
  EXPECT_EQ(s.ToString(), "101X");
  s.pop_front();
  EXPECT_EQ(s.front(), '0');
  s.assign(3, 'q');
  EXPECT_EQ(s.ToString(), "qqq");
}

}  // namespace
