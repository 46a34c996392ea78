// Console progress bar of the players and the shared progress value that
// the windows poll.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>

struct ProgressBar {
  uint32_t count = 0;
  uint32_t total = 1;
  uint32_t threshold = 0;
  uint32_t percent = 0;
  bool printing = false;
  bool enabled = true;
  FILE* out = stdout;

  // A ruler is printed only for more than 1000 blocks (and when enabled).
  void Start(uint32_t total_blocks);
  // One block done; returns the count.
  uint32_t Step();
};

extern ProgressBar progressBar;

struct ProgressValue {
  std::atomic<int32_t> percent{0};
  std::mutex mutex;
};

extern ProgressValue SharedProgress;

int32_t getProgressValue(ProgressValue& value);
void setProgressValue(ProgressValue& value, int32_t percent);
