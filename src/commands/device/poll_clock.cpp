/*
 * Supplies a monotonic millisecond clock and an interruptible pause, each replaceable by a
 * function held in a static. Those statics have no lock, so set them before other threads poll.
 */
#include "commands/device/poll_clock.h"

#include "config/svf/stop_flag.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace {
std::function<int64_t()>& TestClock() {
  static std::function<int64_t()> clock;
  return clock;
}
std::function<void(int64_t)>& TestSleep() {
  static std::function<void(int64_t)> sleep;
  return sleep;
}
}  // namespace

int64_t PollClockMs() {
  if (TestClock()) return TestClock()();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SetPollClockForTest(std::function<int64_t()> clock) { TestClock() = std::move(clock); }

void PollSleepMs(int64_t ms) {
  if (TestSleep()) {
    TestSleep()(ms);
    return;
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // Sleeping in slices of at most 10 ms lets a stop be noticed quickly: 25 ms waits about 10, 10
  // and 5. Zero or less returns at once.
  while (!CableCommandEnding()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) break;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(10)));
  }
}

void SetPollSleepForTest(std::function<void(int64_t)> sleep) { TestSleep() = std::move(sleep); }
