/*
 * Records the text and tag of each line given to the log hook in two vectors that grow in step,
 * for tests to query and clear. A global gtest environment installs the hook before the first test
 * runs.
 */
#include <gtest/gtest.h>

#include "config/cfgreg/tests/message_capture.h"
#include "log/log.h"
#include "ui/message.h"

namespace cfgtest {

namespace {
std::vector<std::string> g_lines;
std::vector<std::string> g_tags;

void Hook(const char* text, int, const char* tag) {
  g_lines.emplace_back(text);
  g_tags.emplace_back(tag ? tag : "");
}

class CaptureEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    RegisterMessageCatalogue();
    consoleEcho = false;
    SetLogHook(&Hook);
  }
};

// Registered during static initialisation; gtest owns and deletes the object.
const ::testing::Environment* const kEnv = ::testing::AddGlobalTestEnvironment(new CaptureEnvironment);
}  // namespace

std::vector<std::string>& Messages() { return g_lines; }

void ClearMessages() {
  g_lines.clear();
  g_tags.clear();
  ResetMessageRepeat();
}

std::string MessageWithKey(const std::string& key) {
  std::string found;
  // With several matches the last line wins.
  for (size_t i = 0; i < g_lines.size(); ++i)
    if (g_tags[i] == key || g_lines[i].rfind(key + " ", 0) == 0) found = g_lines[i];
  return found;
}

}  // namespace cfgtest
