#include "config/svf/stop_flag.h"

#include <mutex>

#include "config/svf/progress.h"
#include "ui/message.h"

std::atomic<bool> StopFlag{false};
std::atomic<bool> ErrorReportFlag{true};

namespace {
std::atomic<bool> stop_reported{false};
std::atomic<bool> server_stalled{false};

// Guards `job_open` together with the raising and dropping of the request
// by the job calls, so a Stop racing the job's end never leaves a request
// behind it.
std::mutex& JobMutex() {
  static std::mutex* m = new std::mutex();
  return *m;
}
bool job_open = false;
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
  {
    std::lock_guard<std::mutex> lock(JobMutex());
    if (!job_open) ClearStopRequest();
  }
  ForgetServerStall();
}

void OpenStoppableJob() {
  std::lock_guard<std::mutex> lock(JobMutex());
  ClearStopRequest();
  job_open = true;
}

void CloseStoppableJob() {
  std::lock_guard<std::mutex> lock(JobMutex());
  job_open = false;
  ClearStopRequest();
}

bool RequestJobStop() {
  std::lock_guard<std::mutex> lock(JobMutex());
  if (!job_open) return false;
  RequestStop();
  return true;
}

bool StoppableJobOpen() {
  std::lock_guard<std::mutex> lock(JobMutex());
  return job_open;
}
