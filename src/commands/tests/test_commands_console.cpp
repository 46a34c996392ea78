// The command layer seen from the console program: argument refusal with
// the command's help from the installed help database, start and finish
// lines with masked keys, and commands not built yet.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

struct Pending {
  const char* word;
};
#define QN_PENDING_COMMAND(Handler, word) {word},
const Pending kPending[] = {
#include "commands/pending_commands.inc"
    {nullptr}};
#undef QN_PENDING_COMMAND

qn_test::RunResult RunConsole(const qn_test::TempDir& dir, const std::string& input) {
  qn_test::RunOptions o;
  o.cwd = dir.path();
  o.stdin_text = input;
  o.timeout_ms = 60000;
  o.unset_env = {"ZR_ROOT"};
  return qn_test::RunProgram(qn_test::StageBin("qn_commands_prompt"), {"-log", "a.log"}, o);
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(CommandsConsole, RefusalHelpMaskingAndPendingCommands) {
  qn_test::TempDir dir;
  std::string input =
      "download -bit a.bit -foo\n"
      "download -bit\n"
      "set_gui_param download_debug 1\n"
      "encrypt -mode aes256 -key 00112233445566778899AABBCCDDEEFF -plain_bit missing.bit\n";
  // A command not built yet, other than the one whose refusals are checked.
  const char* pending = nullptr;
  for (const Pending& p : kPending)
    if (p.word && std::string(p.word) != "download") {
      pending = p.word;
      break;
    }
  if (pending) input += std::string(pending) + "\n";
  auto r = RunConsole(dir, input);
  EXPECT_EQ(r.exit_code, 1) << r.err;  // refused and failed lines
  const std::string log = qn_test::ReadFile(dir / "a.log");
  const auto lines = qn_test::SplitLines(log);

  // Refused words: the message, then the help; the handler never starts.
  auto refused = std::find(lines.begin(), lines.end(), "USR-8011 ERROR: download: invalid option -foo.");
  ASSERT_NE(refused, lines.end()) << log;
  ASSERT_NE(refused + 1, lines.end());
  EXPECT_EQ((refused + 1)->rfind("download" + std::string(32, ' ') + "-", 0), 0u) << *(refused + 1);
  EXPECT_TRUE(Has(lines, "USR-8011 ERROR: download: invalid option -bit, param is empty.")) << log;
  EXPECT_EQ(log.find("start command \"download"), std::string::npos) << log;

  EXPECT_TRUE(Has(lines, "RUN-1002 : start command \"set_gui_param download_debug 1\"")) << log;
  auto finish = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("RUN-1003 : finish command \"set_gui_param download_debug 1\" in  ", 0) == 0;
  });
  ASSERT_NE(finish, lines.end()) << log;
  // The time text ends with its own newline, so an empty line follows.
  ASSERT_GE(lines.end() - finish, 3);
  EXPECT_EQ(*(finish + 1), "");
  EXPECT_EQ((finish + 2)->rfind("RUN-1004 : used memory is ", 0), 0u);

  // Key digits never reach the log, the warning log or the console.
  EXPECT_TRUE(Has(lines, "RUN-1002 : start command \"encrypt -mode aes256 -key ****** -plain_bit missing.bit\"")) << log;
  for (const std::string& text : {log, qn_test::ReadFile(dir / "a.logw"), r.out})
    EXPECT_EQ(text.find("00112233445566778899"), std::string::npos);

  if (pending) {
    EXPECT_TRUE(Has(lines, std::string("PRG-8000 ERROR: Command ") + pending + " is not available in this build."))
        << log;
  }
}

}  // namespace
