// The console pane of a window typed into with real X input while the
// program records, then the recording played in a fresh home: the console
// ends with the same text (the same widget tree).  And a window closed
// while its console command runs lets the program end at once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "platform/process.h"
#include "test_support.h"
#include "x_input.h"

namespace fs = std::filesystem;

namespace {

using namespace qn_test::x;

fs::path Harness() { return qn_test::BuildDir() / "tests" / "qn_gui_harness"; }

qn_test::RunResult Tool(const std::vector<std::string>& argv) {
  return qn_test::RunProgram(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()));
}

// The screen position of the centre of widget `id` in a tree written by
// --trees-on-show (waiting for the file).
std::string Centre(const fs::path& tree, const std::string& id) {
  for (int i = 0; i < 100 && !fs::exists(tree); ++i) Pause(100);
  Pause(200);
  const char* script =
      "import json, sys\n"
      "def walk(n, x, y):\n"
      "    g = n['geometry']\n"
      "    if n['id'] == sys.argv[2]:\n"
      "        print(x + g[0] + g[2] // 2, y + g[1] + g[3] // 2)\n"
      "        sys.exit(0)\n"
      "    for c in n.get('children', []):\n"
      "        walk(c, x + g[0], y + g[1])\n"
      "walk(json.load(open(sys.argv[1])), 0, 0)\n"
      "sys.exit(1)\n";
  auto r = Tool({"/usr/bin/python3", "-c", script, tree.string(), id});
  return r.exit_code == 0 ? qn_test::SplitLines(r.out)[0] : std::string();
}

bool ClickAt(const std::string& xy) {
  const auto space = xy.find(' ');
  if (space == std::string::npos) return false;
  return Tool({"/usr/bin/xdotool", "mousemove", "--sync", xy.substr(0, space), xy.substr(space + 1), "click", "1"})
             .exit_code == 0;
}

bool TypeLine(const std::string& line) {
  if (!line.empty() && Tool({"/usr/bin/xdotool", "type", "--delay", "20", line}).exit_code != 0) return false;
  return Tool({"/usr/bin/xdotool", "key", "Return"}).exit_code == 0;
}

struct Child {
  qn_platform::ChildProcess process;
  ~Child() {
    if (process.running()) {
      process.Kill(9);
      process.Wait(5000);
    }
  }
  bool Start(const qn_test::TempDir& dir, const std::vector<std::string>& args) {
    fs::create_directories(dir / "home");
    qn_platform::SpawnOptions o;
    o.cwd = dir.path().string();
    o.stdout_path = (dir / "out.txt").string();
    o.stderr_path = (dir / "err.txt").string();
    o.env = {"HOME=" + (dir / "home").string()};
    std::vector<std::string> argv = {Harness().string(), "--window", "console"};
    argv.insert(argv.end(), args.begin(), args.end());
    return process.Start(argv, o);
  }
};

// The text of the console in a widget tree.
std::string ConsoleText(const fs::path& tree) {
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
  ASSERT_TRUE(rec.Start(rec_dir, {"-record_tcl", "r.tcl", "--trees-on-show", "--dump-tree", "t.json"}));
  const std::string win = FindWindow("Console");
  ASSERT_FALSE(win.empty()) << qn_test::ReadFile(rec_dir / "err.txt");
  ASSERT_TRUE(ClickAt(Centre(rec_dir / "shown-ConsoleWindow.json", "console")));
  Pause(300);
  // Quotes, brackets, a lone brace, an error, console words, and "h"
  // entered while "after" still runs.
  for (const char* line : {"set v {a \"b\" [c]}", "string length \\{", "nosuchcmd 1", "", "expr 6*7", "after 1200"}) {
    ASSERT_TRUE(TypeLine(line)) << line;
    Pause(400);
  }
  ASSERT_TRUE(TypeLine("h"));
  Pause(2000);
  ASSERT_TRUE(SendDeleteWindow(win));
  ASSERT_TRUE(rec.process.Wait(20000));
  EXPECT_EQ(rec.process.exit_code(), 0) << qn_test::ReadFile(rec_dir / "err.txt");
  const std::string script = qn_test::ReadFile(rec_dir / "r.tcl");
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
  EXPECT_NE(recorded.find(">>set v {a \"b\" [c]}\na \"b\" [c]\n>>string length \\{\n1\n"), std::string::npos)
      << recorded;
  EXPECT_NE(recorded.find("invalid command name \"nosuchcmd\""), std::string::npos) << recorded;
  EXPECT_NE(recorded.find(">>expr 6*7\n42\n>>after 1200\n>>h\n0\tset v"), std::string::npos) << recorded;

  qn_test::WriteFile(play_dir / "r.tcl", script);
  Child play;
  ASSERT_TRUE(play.Start(play_dir, {"-run_tcl", "r.tcl", "--dump-tree", "t.json"}));
  ASSERT_TRUE(play.process.Wait(60000));
  EXPECT_EQ(play.process.exit_code(), 0) << qn_test::ReadFile(play_dir / "err.txt");
  EXPECT_EQ(ConsoleText(play_dir / "t.json"), recorded);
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
  ASSERT_TRUE(child.process.Wait(20000));
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closed).count();
  EXPECT_LT(ms, 2500);
  EXPECT_EQ(child.process.exit_code(), 0) << qn_test::ReadFile(dir / "err.txt");
}

}  // namespace
