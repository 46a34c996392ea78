// The console pane of a window typed into with real X input while the
// program records, then the recording played in a fresh home: the console
// ends with the same text (the same widget tree).  And a window closed
// while its console command runs lets the program end at once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "harness_run.h"
#include "platform/process.h"
#include "test_support.h"
#include "x_input.h"

namespace fs = std::filesystem;

namespace {

using namespace qn_test::x;

using gui_test::Harness;
using gui_test::Tool;

// An empty line skips Type and sends only Return, so "" enters a blank console line. Either step
// failing gives false.
bool TypeLine(const std::string& line) {
  if (!line.empty() && !Type(line)) return false;
  return XCall({"/usr/bin/xdotool", "key", "Return"}).exit_code == 0;
}

// The test program's console window in the background in `dir` (HOME at
// dir/home, made here).
struct Child : Program {
  // The home folder must exist before the program starts in `dir`. The caller's arguments follow
  // the fixed `--window console`, and relative names among them, such as r.tcl, are later read
  // back from `dir`.
  bool Start(const qn_test::TempDir& dir, const std::vector<std::string>& args) {
    fs::create_directories(dir / "home");
    std::vector<std::string> argv = {Harness().string(), "--window", "console"};
    argv.insert(argv.end(), args.begin(), args.end());
    return Program::Start(dir, argv);
  }
};

// The text of the console in a widget tree.
std::string ConsoleText(const fs::path& tree) {
  // The walk is depth first and ends at the first node whose id is `console`: sys.exit raises an
  // exception that unwinds the whole recursion. With no such node nothing is written and the
  // script ends with status 1.
  const char* script =
      "import json, sys\n"
      "def walk(n):\n"
      "    if n['id'] == 'console':\n"
      "        sys.stdout.write(n['text'])\n"
      "        sys.exit(0)\n"
      "    for c in n.get('children', []):\n"
      "        walk(c)\n"
      "walk(json.load(open(sys.argv[1])))\n"
      "sys.exit(1)\n";
  return Tool({"/usr/bin/python3", "-c", script, tree.string()}).out;
}

TEST(ConsoleReplay, TypedLinesReplayToTheSameConsole) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X server (xvfb-run)";
  qn_test::TempDir rec_dir, play_dir;
  Child rec;
  // `--trees-on-show` supplies the shown-ConsoleWindow.json that the click below takes its
  // position from; t.json is read only once the program has ended.
  ASSERT_TRUE(rec.Start(rec_dir, {"-record_tcl", "r.tcl", "--trees-on-show", "--dump-tree", "t.json"}));
  const std::string win = FindWindow("Console");
  ASSERT_FALSE(win.empty()) << qn_test::ReadFile(rec_dir / "err.txt");
  ASSERT_TRUE(ClickAt(Centre(rec_dir / "shown-ConsoleWindow.json", "console")));
  Pause(300);
  // Quotes, brackets, a lone brace, an error, console words, and "h"
  // entered while "after" still runs.
  for (const char* line : {"set v {a \"b\" [c]}", "string length \\{", "nosuchcmd 1", "", "expr 6*7", "after 1200"}) {
    ASSERT_TRUE(TypeLine(line)) << line;
    // After the last line this pause is shorter than the command: about 800 of the 1200 ms are
    // left when "h" is typed.
    Pause(400);
  }
  ASSERT_TRUE(TypeLine("h"));
  // Outlasts the rest of `after 1200`, so that "h" has run and printed before the window is
  // closed.
  Pause(2000);
  ASSERT_TRUE(SendDeleteWindow(win));
  ASSERT_TRUE(rec.process.Wait(20000));
  EXPECT_EQ(rec.process.exit_code(), 0) << qn_test::ReadFile(rec_dir / "err.txt");
  const std::string script = qn_test::ReadFile(rec_dir / "r.tcl");
  // Each line is one braced Tcl word, so quotes and brackets stay literal. The backslash keeps the
  // lone brace out of the brace count, and the blank line is recorded as {}.
  EXPECT_EQ(script,
            "run_console_line -id \"console\" -text {set v {a \"b\" [c]}}\n"
            "run_console_line -id \"console\" -text {string length \\{}\n"
            "run_console_line -id \"console\" -text {nosuchcmd 1}\n"
            "run_console_line -id \"console\" -text {}\n"
            "run_console_line -id \"console\" -text {expr 6*7}\n"
            "run_console_line -id \"console\" -text {after 1200}\n"
            "run_console_line -id \"console\" -text {h}\n"
            "close_window -id \"ConsoleWindow\"\n");
  const std::string recorded = ConsoleText(rec_dir / "t.json");
  // Tcl drops the backslash before the brace, leaving one character, hence the length 1.
  EXPECT_NE(recorded.find(">>set v {a \"b\" [c]}\na \"b\" [c]\n>>string length \\{\n1\n"), std::string::npos)
      << recorded;
  EXPECT_NE(recorded.find("invalid command name \"nosuchcmd\""), std::string::npos) << recorded;
  // `after 1200` returns an empty result, so the next prompt follows it directly, and "h" answers
  // only after it.
  EXPECT_NE(recorded.find(">>expr 6*7\n42\n>>after 1200\n>>h\n0\tset v"), std::string::npos) << recorded;

  qn_test::WriteFile(play_dir / "r.tcl", script);
  Child play;
  ASSERT_TRUE(play.Start(play_dir, {"-run_tcl", "r.tcl", "--dump-tree", "t.json"}));
  ASSERT_TRUE(play.process.Wait(60000));
  EXPECT_EQ(play.process.exit_code(), 0) << qn_test::ReadFile(play_dir / "err.txt");
  EXPECT_EQ(ConsoleText(play_dir / "t.json"), recorded);
  // Comparing parsed JSON covers the whole tree, while key order and white space in the files do
  // not matter.
  const char* compare =
      "import json, sys\n"
      "a, b = (json.load(open(f)) for f in sys.argv[1:3])\n"
      "sys.exit(0 if a == b else 1)\n";
  EXPECT_EQ(Tool({"/usr/bin/python3", "-c", compare, (rec_dir / "t.json").string(), (play_dir / "t.json").string()})
                .exit_code,
            0);
}

TEST(ConsoleReplay, ClosingTheWindowStopsItsRunningCommand) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X server (xvfb-run)";
  qn_test::TempDir dir;
  Child child;
  ASSERT_TRUE(child.Start(dir, {"--trees-on-show"}));
  const std::string win = FindWindow("Console");
  ASSERT_FALSE(win.empty()) << qn_test::ReadFile(dir / "err.txt");
  ASSERT_TRUE(ClickAt(Centre(dir / "shown-ConsoleWindow.json", "console")));
  Pause(300);
  ASSERT_TRUE(TypeLine("after 8000"));
  Pause(500);
  const auto closed = std::chrono::steady_clock::now();
  ASSERT_TRUE(SendDeleteWindow(win));
  // The limit exceeds the command's 8000 ms on purpose: a program that sat the command out would
  // still end here, then fail the 2500 ms check with roughly 7500 ms.
  ASSERT_TRUE(child.process.Wait(20000));
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closed).count();
  EXPECT_LT(ms, 2500);
  EXPECT_EQ(child.process.exit_code(), 0) << qn_test::ReadFile(dir / "err.txt");
}

}  // namespace
