// The console bar's counts: written by its own methods (a play steps them,
// a window resets them), read from any thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "config/svf/progress.h"

namespace {

// What `steps` steps of a bar of `blocks` print after `reset` reset it
// halfway; the bar's counts at the end are `bar`'s.
std::string StepsAfterReset(ProgressBar& bar, uint32_t blocks, uint32_t steps) {
  char* text = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&text, &len);
  bar.out = f;
  bar.Start(blocks);
  for (uint32_t i = 0; i < steps / 2; ++i) bar.Step();
  std::fflush(f);
  const size_t before = len;
  bar.Reset();
  std::fflush(f);
  const size_t after = len;
  bar.Start(blocks);
  for (uint32_t i = 0; i < steps; ++i) bar.Step();
  bar.out = stdout;
  std::fclose(f);
  std::string s(text, len);
  std::free(text);
  EXPECT_EQ(before, after) << "a reset prints nothing";
  return s;
}

TEST(ProgressBarCounts, ResetGivesAnEmptyBarOfOneBlock) {
  struct Case {
    const char* what;
    uint32_t blocks;
    uint32_t steps;
  };
  const Case cases[] = {
      {"quiet bar, half done", 200, 100},
      {"printed bar, done", 1001, 1001},
      {"bar of one block", 1, 1},
  };
  for (const Case& c : cases) {
    ProgressBar bar;
    bar.Start(c.blocks);
    for (uint32_t i = 0; i < c.steps; ++i) bar.Step();
    bar.Reset();
    EXPECT_EQ(bar.count.load(), 0u) << c.what;
    EXPECT_EQ(bar.total.load(), 1u) << c.what;
    EXPECT_EQ(bar.threshold.load(), 0u) << c.what;
    EXPECT_EQ(bar.Percent(), 0u) << c.what;

    // A bar started after a reset shows what a fresh one shows.
    ProgressBar fresh;
    ProgressBar reused;
    const std::string a = StepsAfterReset(fresh, c.blocks, c.steps);
    char* text = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&text, &len);
    reused.out = f;
    reused.Start(c.blocks);
    for (uint32_t i = 0; i < c.steps; ++i) reused.Step();
    reused.out = stdout;
    std::fclose(f);
    const std::string b = std::string(text, len);
    std::free(text);
    // The reset bar printed a half bar first (when printing), then the same
    // text as a bar started once.
    ASSERT_GE(a.size(), b.size()) << c.what;
    EXPECT_EQ(a.substr(a.size() - b.size()), b) << c.what;
    EXPECT_EQ(fresh.count.load(), c.steps) << c.what;
    EXPECT_EQ(fresh.Percent(), reused.Percent()) << c.what;
  }
}

// A window's timer reads the counts while the worker's play steps and a
// new job resets them: every value read is one the bar held (the thread
// sanitizer sees the reads and writes as atomic).
TEST(ProgressBarCounts, ReadOnAnotherThreadWhileAPlayStepsAndResets) {
  ProgressBar bar;
  bar.enabled = false;
  std::atomic<bool> done{false};
  std::atomic<bool> out_of_range{false};
  std::thread reader([&] {
    while (!done.load()) {
      const uint32_t percent = bar.Percent();
      const uint32_t total = bar.total;
      const uint32_t count = bar.count;
      if (percent > 102 || total == 0 || count > 5000) out_of_range = true;
    }
  });
  for (int round = 0; round < 50; ++round) {
    bar.Start(5000);
    for (int i = 0; i < 5000; ++i) bar.Step();
    bar.Reset();
  }
  done = true;
  reader.join();
  EXPECT_FALSE(out_of_range.load());
  EXPECT_EQ(bar.Percent(), 0u);
}

}  // namespace
