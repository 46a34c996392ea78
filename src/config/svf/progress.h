// Console progress bar of the players and the shared progress value that
// the windows poll.  Both have one owner each, reached through
// `progressBar()` and `SharedProgress()`; their percentages are atomic, so
// a window's thread reads them while a worker's play steps them.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>

// One count of a bar: any thread reads it (a window's timer while a play
// steps it); only its bar writes it.
class ProgressCount {
 public:
  explicit constexpr ProgressCount(uint32_t value) : value_(value) {}
  ProgressCount(const ProgressCount&) = delete;
  ProgressCount& operator=(const ProgressCount&) = delete;

  uint32_t load() const { return value_.load(std::memory_order_relaxed); }
  operator uint32_t() const { return load(); }

 private:
  friend struct ProgressBar;
  void set(uint32_t value) { value_.store(value, std::memory_order_relaxed); }

  std::atomic<uint32_t> value_;
};

// The bar's counts are written by its own methods only (the thread that
// plays steps them; the owner of a window's job resets them before it hands
// the job, gui/progress_poll.h).
struct ProgressBar {
  ProgressCount count{0};
  ProgressCount total{1};
  ProgressCount threshold{0};
  ProgressCount percent{0};
  bool printing = false;
  bool enabled = true;
  bool open = false;  // started without a scale: steps are only counted
  FILE* out = stdout;

  // A ruler is printed only for more than 1000 blocks (and when enabled).
  void Start(uint32_t total_blocks);
  // Starts a bar whose scale comes later: nothing is printed, the steps are
  // counted.  Scaled then calls `start` (which calls Start as the bar would
  // have been started) and steps the new bar as often as the open one was,
  // so that it shows what it would have shown from the first step.
  void StartOpen();
  template <typename StartFn>
  void Scaled(StartFn&& start) {
    const uint32_t done = count;
    open = false;
    ZeroCounts();
    start();
    for (uint32_t i = 0; i < done; ++i) Step();
  }
  // Back to an empty bar of one block, nothing printed: what a window does
  // before it hands a job whose play starts the bar again.
  void Reset();
  // One block done; returns the count.
  uint32_t Step();
  // The percentage reached so far (any thread).
  uint32_t Percent() const { return percent.load(); }

 private:
  void ZeroCounts();
};

// The console bar of the plays (stepped by the thread that plays).
ProgressBar& progressBar();
// Whether the console bar prints its ruler and stars: a program decides it
// once at its start, before any play (a window program shows progress in
// its windows; the console shell on the console).
void SetConsoleBarShown(bool shown);

struct ProgressValue {
  std::atomic<int32_t> percent{0};
  std::mutex mutex;
};

// The progress value of the running job, polled by the windows.
ProgressValue& SharedProgress();

int32_t getProgressValue(ProgressValue& value);
void setProgressValue(ProgressValue& value, int32_t percent);
