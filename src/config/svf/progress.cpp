/*
 * Turns a count of finished blocks into a percentage and a row of console stars. Start sets the
 * scale and clears the counts. Step raises the count and returns early until it reaches
 * `threshold`, then advances the percentage and works out the next threshold. After StartOpen
 * there is no scale, so Step stops at the count.
 */
#include "config/svf/progress.h"

ProgressBar& progressBar() {
  static ProgressBar bar;
  return bar;
}

void SetConsoleBarShown(bool shown) { progressBar().enabled = shown; }

ProgressValue& SharedProgress() {
  static ProgressValue value;
  return value;
}

void ProgressBar::ZeroCounts() {
  count.set(0);
  threshold.set(0);
  percent.set(0);
}

void ProgressBar::Reset() {
  ZeroCounts();
  total.set(1);
}

void ProgressBar::StartOpen() {
  total.set(1);
  ZeroCounts();
  printing = false;
  open = true;
}

void ProgressBar::Start(uint32_t total_blocks) {
  open = false;
  // Step divides by the total, so zero becomes one.
  total.set(total_blocks == 0 ? 1 : total_blocks);
  ZeroCounts();
  printing = enabled && total > 1000;
  if (printing) {
    fputs("\n0%   10   20   30   40   50   60   70   80   90   100%\n", out);
    fputs("|----|----|----|----|----|----|----|----|----|----|\n", out);
    fflush(out);
  }
}

uint32_t ProgressBar::Step() {
  const uint32_t done = count.load() + 1;
  count.set(done);
  if (open) return done;
  if (done < threshold) return done;
  const uint32_t blocks = total;
  // Past its scale (a count that came short) the bar stays full.
  if (done > blocks) return done;
  const uint32_t target = static_cast<uint32_t>(static_cast<double>(done) * 100.0 / blocks);
  uint32_t shown = percent;
  // Two percent a pass, at least one pass: with 10 blocks, step 1 has target 10 and takes five;
  // with 2000 it takes one and the threshold becomes 40.
  do {
    if (printing) fputc('*', out);
    shown += 2;
    percent.set(shown);
  } while (shown < target);
  threshold.set(static_cast<uint32_t>(shown / 100.0 * blocks));
  if (done == blocks && printing) {
    if (shown <= 100) fputc('*', out);
    fputc('\n', out);
  }
  if (printing) fflush(out);
  return done;
}

int32_t getProgressValue(ProgressValue& v) {
  std::lock_guard<std::mutex> lock(v.mutex);
  return v.percent.load();
}

void setProgressValue(ProgressValue& v, int32_t percent) {
  std::lock_guard<std::mutex> lock(v.mutex);
  v.percent.store(percent);
}
