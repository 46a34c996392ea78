// Collects the lines that reported messages print, for tests that check
// which catalogued message a routine gave.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "log/log.h"
#include "ui/message.h"

namespace qn_test {

class MessageCapture {
 public:
  MessageCapture() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterMessageCatalogue(); });
    ResetMessageRepeat();
    Lines().clear();
    SetLogHook(&MessageCapture::Hook);
  }
  ~MessageCapture() { SetLogHook(nullptr); }
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;

  const std::vector<std::string>& lines() const { return Lines(); }
  // Also restarts the repeat count, so no message is suppressed as a repeat.
  void clear() {
    ResetMessageRepeat();
    Lines().clear();
  }
  // All lines joined by '\n'.
  std::string text() const {
    std::string s;
    for (const auto& l : Lines()) s += l + "\n";
    return s;
  }
  bool Contains(const std::string& part) const { return text().find(part) != std::string::npos; }

 private:
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  static void Hook(const char* text, int, const char*) { Lines().emplace_back(text); }
};

}  // namespace qn_test
