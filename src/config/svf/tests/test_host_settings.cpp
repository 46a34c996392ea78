// Host texts of the server settings: the port part and its message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/svf/host_settings.h"
#include "log/log.h"
#include "ui/message.h"

namespace {

// The tag is dropped here, since the expected text already carries its severity word.
std::vector<std::string> g_host_messages;
void CaptureHostMessage(const char* text, int, const char*) { g_host_messages.push_back(text); }

// Each bad port text must still leave the host accepted, the port at 5555 and exactly one message
// quoting the text as given. A leading plus or leading zeros pass, as "+80" and "00080" both give
// 80, but a leading space does not.
TEST(HostSettings, PortOutsideOneTo65535GetsTheCastMessage) {
  RegisterMessageCatalogue();
  SetLogHook(CaptureHostMessage);
  struct Case {
    const char* text;
    uint16_t port;
    const char* given;  // the port text named by the message; null: no message
  } cases[] = {
      {"127.0.0.1:99999", 5555, "99999"}, {"127.0.0.1:65536", 5555, "65536"}, {"127.0.0.1:0", 5555, "0"},
      {"127.0.0.1:-1", 5555, "-1"},       {"127.0.0.1:6x", 5555, "6x"},       {"127.0.0.1:", 5555, ""},
      {"127.0.0.1:+", 5555, "+"},         {"127.0.0.1: 80", 5555, " 80"},     {"127.0.0.1:65535", 65535, nullptr},
      {"127.0.0.1:1", 1, nullptr},        {"127.0.0.1:+80", 80, nullptr},     {"127.0.0.1:00080", 80, nullptr},
      {"127.0.0.1:123456789012345678901234567890", 5555, "123456789012345678901234567890"},
  };
  for (const Case& c : cases) {
    // 4000 is no case's expected port, so reading 5555 afterwards proves that the default was set
    // and not that an old value was left alone.
    SetServerPort(4000);
    g_host_messages.clear();
    ResetMessageRepeat();
    EXPECT_TRUE(SetServerHost(c.text)) << c.text;
    EXPECT_EQ(GetServerHost(), "127.0.0.1") << c.text;
    EXPECT_EQ(GetServerPort(), c.port) << c.text;
    if (c.given == nullptr) {
      EXPECT_TRUE(g_host_messages.empty()) << c.text;
      continue;
    }
    // Stops the test on a wrong count, as the next check reads the first message.
    ASSERT_EQ(g_host_messages.size(), 1u) << c.text;
    EXPECT_EQ(g_host_messages[0], std::string("PRG-8000 ERROR: host cast error: the port \"") + c.given +
                                      "\" is not a number from 1 to 65535, using default: 5555")
        << c.text;
  }
  // The hook, host and port outlive this test, so they are put back for tests that run later in
  // the same process.
  SetLogHook(nullptr);
  ClearServerHost();
  SetServerPort(5555);
}

}  // namespace
