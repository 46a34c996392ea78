#include "config/svf/stop_flag.h"

#include "config/svf/progress.h"
#include "ui/message.h"

std::atomic<bool> StopFlag{false};
std::atomic<bool> ErrorReportFlag{true};

bool TakeStopRequest() {
  if (!StopFlag.exchange(false)) return false;
  // The stop message gets a line of its own, not the end of a bar that
  // will not be finished.
  if (progressBar.printing && progressBar.percent > 0 && progressBar.count < progressBar.total) {
    std::fputc('\n', progressBar.out);
    std::fflush(progressBar.out);
    progressBar.printing = false;
  }
  ReportMessage(MSG_PRG, 8000, "Stop requested: the play was stopped.");
  return true;
}
