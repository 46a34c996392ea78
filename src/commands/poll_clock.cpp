/*
 * Gives polling loops a millisecond clock and a sleep that tests can replace. A call uses the
 * installed hook if there is one, else steady_clock or a real thread sleep. The hooks are
 * process-wide and unlocked, so set them before other threads poll.
 */
#include "commands/poll_clock.h"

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
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SetPollSleepForTest(std::function<void(int64_t)> sleep) { TestSleep() = std::move(sleep); }
