/*
 * Connects the line editor to file descriptors 0 and 1: Begin puts input in raw mode, ReadKey
 * decodes keys from it and End restores the mode.
 */
#include "ui/shell/linenoise_terminal.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/console.h"

namespace {

class StdTerminalImpl : public EditorTerminal {
 public:
  bool Begin() override {
    // Stdio's buffered text goes out first; Write bypasses that buffer and would otherwise
    // overtake it.
    fflush(stdout);
    return qn_platform::EnterRawMode(STDIN_FILENO);
  }
  void End() override { qn_platform::RestoreTerminalMode(); }
  int ReadKey() override { return qn_platform::DecodeKey(in_); }
  void Write(std::string_view bytes) override { qn_platform::WriteAll(STDOUT_FILENO, bytes); }
  int Columns() override {
    int cols = 0, rows = 0;
    // A failed query or a zero width gives 80, so the result is always positive.
    if (!qn_platform::TerminalSize(STDOUT_FILENO, &cols, &rows) || cols <= 0) return 80;
    return cols;
  }

 private:
  qn_platform::FdByteSource in_{STDIN_FILENO};
};

}  // namespace

bool StdTerminalAvailable() {
  if (!qn_platform::IsTerminal(STDIN_FILENO) || !qn_platform::IsTerminal(STDOUT_FILENO)) return false;
  const char* term = getenv("TERM");
  if (term && (strcasecmp(term, "dumb") == 0)) return false;
  int cols = 0, rows = 0;
  return qn_platform::TerminalSize(STDOUT_FILENO, &cols, &rows) && cols > 0;
}

EditorTerminal& StdTerminal() {
  static StdTerminalImpl t;
  return t;
}
