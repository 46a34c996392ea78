// Helpers of the reader tests: capture the messages a call reports.
#pragma once

#include <functional>
#include <string>

#include "log/log.h"
#include "ui/message.h"

namespace bitw_test {

inline std::string& CapturedLines() {
  static std::string lines;
  return lines;
}

inline void CaptureHook(const char* text, int, const char*) {
  CapturedLines() += text;
  CapturedLines() += "\n";
}

// Runs fn and returns the log lines it wrote.
inline std::string Printed(const std::function<void()>& fn) {
  ResetMessageRepeat();
  CapturedLines().clear();
  SetLogHook(&CaptureHook);
  fn();
  SetLogHook(nullptr);
  return CapturedLines();
}

}  // namespace bitw_test
