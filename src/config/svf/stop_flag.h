// Process-wide stop request of the stream players (set by the windows' stop
// buttons, read by the player on the command's thread) and the switch that
// also reports every compare error as a message.
#pragma once

#include <atomic>

extern std::atomic<bool> StopFlag;
extern std::atomic<bool> ErrorReportFlag;  // on at start

inline void RequestStop() { StopFlag.store(true); }
// True (and the flag cleared) when a stop was requested; the player that
// takes it stops, and the stop is reported here.
bool TakeStopRequest();
// Drops a request that no player took.
inline void ClearStopRequest() { StopFlag.store(false); }
