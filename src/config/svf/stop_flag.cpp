#include "config/svf/stop_flag.h"

#include "ui/message.h"

std::atomic<bool> StopFlag{false};
std::atomic<bool> ErrorReportFlag{true};

bool TakeStopRequest() {
  if (!StopFlag.exchange(false)) return false;
  ReportMessage(MSG_PRG, 8000, "Stop requested: the play was stopped.");
  return true;
}
