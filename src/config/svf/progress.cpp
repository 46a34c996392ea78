#include "config/svf/progress.h"

ProgressBar& progressBar() {
  static ProgressBar bar;
  return bar;
}

ProgressValue& SharedProgress() {
  static ProgressValue value;
  return value;
}

void ProgressBar::StartOpen() {
  total = 1;
  count = threshold = percent = 0;
  printing = false;
  open = true;
}

void ProgressBar::Start(uint32_t total_blocks) {
  open = false;
  total = total_blocks == 0 ? 1 : total_blocks;
  count = threshold = percent = 0;
  printing = enabled && total > 1000;
  if (printing) {
    fputs("\n0%   10   20   30   40   50   60   70   80   90   100%\n", out);
    fputs("|----|----|----|----|----|----|----|----|----|----|\n", out);
    fflush(out);
  }
}

uint32_t ProgressBar::Step() {
  ++count;
  if (open) return count;
  if (count < threshold) return count;
  const uint32_t target = static_cast<uint32_t>(static_cast<double>(count) * 100.0 / total);
  do {
    if (printing) fputc('*', out);
    percent += 2;
  } while (percent < target);
  threshold = static_cast<uint32_t>(percent.load() / 100.0 * total);
  if (count == total && printing) {
    if (percent <= 100) fputc('*', out);
    fputc('\n', out);
  }
  if (printing) fflush(out);
  return count;
}

int32_t getProgressValue(ProgressValue& v) {
  std::lock_guard<std::mutex> lock(v.mutex);
  return v.percent.load();
}

void setProgressValue(ProgressValue& v, int32_t percent) {
  std::lock_guard<std::mutex> lock(v.mutex);
  v.percent.store(percent);
}
