#include <gtest/gtest.h>

#include <unistd.h>

#include <deque>
#include <string>

#include "platform/console.h"

namespace {

// Bytes given up front; a gap ("\x01" after a byte marked by the test)
// is not needed: the end of the bytes reads as a timeout first, then as
// the end of input.
class ScriptedBytes : public qn_platform::ByteSource {
 public:
  explicit ScriptedBytes(const std::string& bytes) : bytes_(bytes.begin(), bytes.end()) {}
  int ReadByte(int timeout_ms) override {
    if (bytes_.empty()) return timeout_ms >= 0 ? kByteTimeout : kByteEnd;
    unsigned char c = static_cast<unsigned char>(bytes_.front());
    bytes_.pop_front();
    return c;
  }
  bool empty() const { return bytes_.empty(); }

 private:
  std::deque<char> bytes_;
};

}  // namespace

TEST(KeyDecoder, TerminalSequencesGiveEditorKeyCodes) {
  using namespace qn_platform;
  struct Case {
    const char* bytes;
    int key;
  } cases[] = {
      {"a", 'a'},
      {"\x13", 19},              // Ctrl-S reaches the editor
      {"\x16", 22},              // Ctrl-V
      {"\x03", 3},               // Ctrl-C
      {"\x1a", 26},              // Ctrl-Z
      {"\x7f", 127},
      {"\r", 13},
      {"\x1b[A", kKeyUp},
      {"\x1b[B", kKeyDown},
      {"\x1b[C", kKeyRight},
      {"\x1b[D", kKeyLeft},
      {"\x1bOA", kKeyUp},
      {"\x1b[H", kKeyHome},
      {"\x1b[F", kKeyEnd},
      {"\x1bOH", kKeyHome},
      {"\x1bOF", kKeyEnd},
      {"\x1b[1~", kKeyHome},
      {"\x1b[7~", kKeyHome},
      {"\x1b[4~", kKeyEnd},
      {"\x1b[2~", kKeyInsert},
      {"\x1b[3~", kKeyDelete},
      {"\x1b[5~", kKeyPageUp},
      {"\x1b[6~", kKeyPageDown},
      {"\x1b[1;5C", kKeyWordRight},  // Ctrl-Right
      {"\x1b[1;5D", kKeyWordLeft},
      {"\x1b[1;3D", kKeyWordLeft},   // Alt-Left
      {"\x1b" "b", kKeyWordLeft},
      {"\x1b" "f", kKeyWordRight},
      {"\x1b[3;5~", kKeyDelete},
      {"\x1b[99~", 0},           // unknown sequence
      {"\x1b[200~", 0},          // bracketed paste marker
      {"\x1bx", 0},
      {"\x1b", 27},              // lone Esc
      {"\xc3\xa9", 0xe9},        // UTF-8 e-acute: its Latin-1 code
      {"\xc2\xa0", 0xa0},
      {"\xe2\x82\xac", 0},       // euro sign: outside Latin-1
      {"\xf0\x9f\x98\x80", 0},   // emoji
      {"\x80", 0},               // stray continuation byte
      {"\xc3", 0},               // cut sequence
  };
  for (const auto& c : cases) {
    ScriptedBytes in(c.bytes);
    EXPECT_EQ(DecodeKey(in), c.key) << "bytes: " << testing::PrintToString(std::string(c.bytes));
    EXPECT_TRUE(in.empty()) << "left over bytes for " << testing::PrintToString(std::string(c.bytes));
  }
}

TEST(KeyDecoder, KeysFollowOneAnotherAndEndOfInputFails) {
  ScriptedBytes in("\x1b[Axy\x1b[3~");
  EXPECT_EQ(qn_platform::DecodeKey(in), qn_platform::kKeyUp);
  EXPECT_EQ(qn_platform::DecodeKey(in), 'x');
  EXPECT_EQ(qn_platform::DecodeKey(in), 'y');
  EXPECT_EQ(qn_platform::DecodeKey(in), qn_platform::kKeyDelete);
  EXPECT_EQ(qn_platform::DecodeKey(in), qn_platform::kKeyFail);
}

TEST(Console, RawModeRefusesNonTerminals) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_FALSE(qn_platform::IsTerminal(fds[0]));
  EXPECT_FALSE(qn_platform::EnterRawMode(fds[0]));
  int cols = 0, rows = 0;
  EXPECT_FALSE(qn_platform::TerminalSize(fds[0], &cols, &rows));
  qn_platform::RestoreTerminalMode();  // nothing to restore: no effect
  EXPECT_TRUE(qn_platform::WriteAll(fds[1], "abc"));
  char buf[4] = {};
  EXPECT_EQ(read(fds[0], buf, 3), 3);
  EXPECT_STREQ(buf, "abc");
  close(fds[0]);
  close(fds[1]);
}
