// The flash status poll that every SPI flash road uses, and the reading
// of what a status or ID read captured.  Through the bridge and on the
// cable pins alike, a road queues its read into vectorStream, plays it and
// finds the register's bits every second captured character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "config/spiport/spi_flash_port.h"

namespace spiflash {

// vectorStream and the captured characters, emptied.
void Clear();
std::deque<char>& Captured();

// The one flash status poll of every road: a status read queued and played
// again and again until WIP reads 0, on the row the road's answer names.  Each round empties vectorStream and
// the captured characters first.  Before a round after the first it checks
// for a stop request: a requested stop ends the poll at once (reported
// once, as the player reports it) rather than after one more play.
struct StatusPoll {
  // Queues one status read and what the road plays after it; returns where
  // the status register's answer comes back (a capture of fewer than its
  // rows_needed characters is short; '0' on its WIP row: idle).
  std::function<spiport::Answer()> queue;
  std::function<bool()> play;   // plays it; false when the player failed
  std::function<void(size_t)> short_report;  // the road's report of a short capture (none: quiet)
  const char* label = "";       // PRG-9513 when the limit is passed
  int64_t limit_ms = -1;        // PollClockMs since the first read at which it times out (-1: none)
  int max_pauses = -1;          // times out still busy after this many pauses (-1: none)
  int64_t pause_ms = 0;         // PollSleepMs between two reads (0: read again at once)
  std::function<void(int)> after_pause;  // told the pauses so far (a road's progress)
  bool limit_first = true;      // the limit is tested before the WIP bit of the same read
};
enum class PollEnd { kIdle, kPlayFailed, kShort, kTimedOut, kStopped };
PollEnd PollStatus(const StatusPoll& p);

// The n characters at rows first, first + 2, ... of the last capture (the
// bridge and the pins capture a data bit every second row), or empty when
// fewer were captured.
std::string CapturedBits(size_t first, size_t n);

}  // namespace spiflash
