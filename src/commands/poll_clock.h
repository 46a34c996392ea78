// The steady clock that the flash polls time their limits on (the process
// clock counts CPU time, not the time a poll waits), in milliseconds.  Tests
// put a clock of their own in its place so that time-outs need no waiting.
#pragma once

#include <cstdint>
#include <functional>

int64_t PollClockMs();
// nullptr restores the steady clock.
void SetPollClockForTest(std::function<int64_t()> clock);
