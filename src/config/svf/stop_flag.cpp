#include "config/svf/stop_flag.h"

#include "config/svf/progress.h"
#include "ui/message.h"

std::atomic<bool> StopFlag{false};
std::atomic<bool> ErrorReportFlag{true};

namespace {
std::atomic<bool> stop_reported{false};
std::atomic<bool> server_stalled{false};
}  // namespace

bool TakeStopRequest() {
  if (!StopFlag.load()) return false;
  if (stop_reported.exchange(true)) return true;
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

void ClearStopRequest() {
  StopFlag.store(false);
  stop_reported.store(false);
}

void NoteServerStalled() { server_stalled.store(true); }
bool ServerStalled() { return server_stalled.load(); }

void ForgetServerStall() { server_stalled.store(false); }

void EndCableCommand() {
  ClearStopRequest();
  ForgetServerStall();
}
