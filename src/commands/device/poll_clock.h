// The steady clock that the flash polls time their limits on (the process
// clock counts CPU time, not the time a poll waits), in milliseconds, and
// the pause between polls that wait by the second.  Tests put a clock and
// a pause of their own in their place so that time-outs need no waiting.
#pragma once

#include <cstdint>
#include <functional>

int64_t PollClockMs();
// nullptr restores the steady clock.
void SetPollClockForTest(std::function<int64_t()> clock);

// Waits `ms` milliseconds (or calls the test's pause instead); a stop
// request or a stalled server (stop_flag.h) ends the wait early.
void PollSleepMs(int64_t ms);
// nullptr restores the real pause.
void SetPollSleepForTest(std::function<void(int64_t)> sleep);
