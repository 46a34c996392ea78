#include "commands/poll_clock.h"

#include <chrono>
#include <utility>

namespace {
std::function<int64_t()>& TestClock() {
  static std::function<int64_t()> clock;
  return clock;
}
}  // namespace

int64_t PollClockMs() {
  if (TestClock()) return TestClock()();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SetPollClockForTest(std::function<int64_t()> clock) { TestClock() = std::move(clock); }
