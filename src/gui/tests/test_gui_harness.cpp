// Recording and replay across runs of the test program, on a real X server:
// the user's input comes from xdotool and the window system's close request
// from python3-xlib; the replay in a fresh home gives the same widget tree.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "harness_run.h"
#include "platform/process.h"
#include "test_support.h"
#include "x_input.h"

namespace fs = std::filesystem;

namespace {

using namespace qn_test::x;

using gui_test::Harness;
using gui_test::Tool;

// The test program in the background in `dir` (HOME at dir/home).
struct Child : Program {
  bool Start(const qn_test::TempDir& dir, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {Harness().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return Program::Start(dir, argv);
  }
};

}  // namespace

TEST(GuiHarness, RecordedInputReplaysInAFreshHome) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X server (xvfb-run)";
  qn_test::TempDir rec_dir, play_dir;
  fs::create_directories(rec_dir / "home");
  fs::create_directories(play_dir / "home");
  const std::string typed = "a\"b[c$d\\e [exec touch x]";

  Child rec;
  ASSERT_TRUE(rec.Start(rec_dir, {"-log", "x.log", "-record_tcl", "r.tcl", "--dump-tree", "t.json",
                                  "--screen", "harness_recorded"}));
  const std::string win = FindWindow("Harness");
  ASSERT_FALSE(win.empty()) << qn_test::ReadFile(rec_dir / "err.txt");
  Pause(300);
  ASSERT_EQ(Tool({"/usr/bin/xdotool", "windowfocus", "--sync", win}).exit_code, 0);
  ASSERT_EQ(Tool({"/usr/bin/xdotool", "type", "--delay", "20", typed}).exit_code, 0);
  ASSERT_EQ(Tool({"/usr/bin/xdotool", "key", "Tab"}).exit_code, 0);  // editing finished
  Pause(200);
  // The chooser of "Add", cancelled.
  // A key typed while the window is not yet focused again is lost: the
  // shortcut is sent again until the chooser shows.
  std::string chooser;
  for (int attempt = 0; attempt < 5 && chooser.empty(); ++attempt) {
    ASSERT_EQ(Tool({"/usr/bin/xdotool", "windowfocus", "--sync", win}).exit_code, 0);
    ASSERT_EQ(Tool({"/usr/bin/xdotool", "key", "ctrl+o"}).exit_code, 0);
    chooser = FindWindow("Add", 30);
  }
  ASSERT_FALSE(chooser.empty());
  // The key may close the chooser before xdotool has sent its release, which
  // xdotool then reports as a failure: the chooser gone is what counts.
  bool cancelled = false;
  for (int attempt = 0; attempt < 10 && !cancelled; ++attempt) {
    Pause(300);
    Tool({"/usr/bin/xdotool", "key", "--window", chooser, "Escape"});
    cancelled = FindWindow("Add", 10).empty();
    if (!cancelled) chooser = FindWindow("Add");
  }
  ASSERT_TRUE(cancelled);
  Pause(300);
  ASSERT_TRUE(SendDeleteWindow(win));
  ASSERT_TRUE(rec.process.Wait(20000));
  EXPECT_EQ(rec.process.exit_code(), 0) << qn_test::ReadFile(rec_dir / "err.txt");

  const std::string script = qn_test::ReadFile(rec_dir / "r.tcl");
  EXPECT_EQ(script,
            "set_lineedit_text -id \"Field\" -text a\\\"b\\[c\\$d\\\\e\\ \\[exec\\ touch\\ x\\]\n"
            "trigger_action -id \"Add\" -check false -file \":\"\n"
            "close_window -id \"Harness\"\n");

  // Replay in another folder and home.
  qn_test::WriteFile(play_dir / "r.tcl", script);
  Child play;
  ASSERT_TRUE(play.Start(play_dir, {"-log", "y.log", "-run_tcl", "r.tcl", "--dump-tree", "t.json",
                                    "--screen", "harness_replayed"}));
  ASSERT_TRUE(play.process.Wait(30000));
  EXPECT_EQ(play.process.exit_code(), 0) << qn_test::ReadFile(play_dir / "err.txt");
  EXPECT_FALSE(fs::exists(play_dir / "x"));
  EXPECT_FALSE(fs::exists(rec_dir / "x"));
  const std::string tree = qn_test::ReadFile(play_dir / "t.json");
  EXPECT_NE(tree.find("\"text\": \"a\\\"b[c$d\\\\e [exec touch x]\""), std::string::npos) << tree;
  EXPECT_EQ(tree, qn_test::ReadFile(rec_dir / "t.json"));
}

TEST(GuiHarness, FailedPlaybackLineEndsWithStatusOne) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X server (xvfb-run)";
  qn_test::TempDir dir;
  fs::create_directories(dir / "home");
  qn_test::WriteFile(dir / "s.tcl",
                     "# a comment\n"
                     "set_lineedit_text -id \"Field\" -text ok\n"
                     "click_button -id \"Nobody\"\n"
                     "get_lineedit_text -id \"Field\" -file line4.txt\n");
  Child play;
  ASSERT_TRUE(play.Start(dir, {"-log", "p.log", "-run_tcl", "s.tcl"}));
  ASSERT_TRUE(play.process.Wait(30000));
  EXPECT_EQ(play.process.exit_code(), 1);
  const std::string message = "(Line: 3)ERROR: click_button -id \"Nobody\" run failed!";
  EXPECT_NE(qn_test::ReadFile(dir / "err.txt").find(message), std::string::npos);
  EXPECT_NE(qn_test::ReadFile(dir / "p.log").find(message), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "line4.txt"));
}

// Lines that cannot be played as written, and a script that ends while what
// one of its lines opened still waits for an answer: playback ends with
// status 1 naming that line whole (control characters written as \xHH),
// within 10 s of the script's end.
TEST(GuiHarness, PlaybackThatCannotGoOnFailsNamingTheLine) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X server (xvfb-run)";
  struct Case {
    std::string script;
    std::string message;
  };
  const Case cases[] = {
      // An option that takes a value, without one.
      {"set_lineedit_text -id \"Field\" -text \"a\" -text\n",
       "(Line: 1)ERROR: set_lineedit_text -id \"Field\" -text \"a\" -text run failed!"},
      {"set_lineedit_text -id \"Field\" -text ok\nclick_button -id \"No" + std::string(1, '\0') + "body\" -x 1\n",
       "(Line: 2)ERROR: click_button -id \"No\\x00body\" -x 1 run failed!"},
      // A message box nobody answers.
      {"set_lineedit_text -id \"Field\" -text ok\nclick_button -id \"Message\"\n",
       "(Line: 2)ERROR: click_button -id \"Message\" run failed!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    qn_test::TempDir dir;
    fs::create_directories(dir / "home");
    qn_test::WriteFile(dir / "s.tcl", c.script);
    Child play;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(play.Start(dir, {"-log", "p.log", "-run_tcl", "s.tcl"}));
    ASSERT_TRUE(play.process.Wait(30000));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(play.process.exit_code(), 1);
    EXPECT_LT(ms, 12000);
    const std::string err = qn_test::ReadFile(dir / "err.txt");
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_NE(qn_test::ReadFile(dir / "p.log").find(c.message), std::string::npos);
  }
}

// The server dialog driven by real clicks and keys: the recorded lines, and
// a replay in a fresh home that connects the same way and stores the same.
TEST(GuiHarness, ServerDialogRecordsAndReplays) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X server (xvfb-run)";
  qn_test::TempDir rec_dir, play_dir;
  fs::create_directories(rec_dir / "home");
  fs::create_directories(play_dir / "home");
  const std::string port = std::to_string(qn_test::FreeLoopbackPort());

  Child rec;
  ASSERT_TRUE(rec.Start(rec_dir, {"-log", "x.log", "-record_tcl", "r.tcl", "--trees-on-show", "--dump-tree", "t.json"}));
  const std::string win = FindWindow("Harness");
  ASSERT_FALSE(win.empty()) << qn_test::ReadFile(rec_dir / "err.txt");
  ASSERT_TRUE(ClickAt(Centre(rec_dir / "shown-Harness.json", "Server")));
  const fs::path dialog = rec_dir / "shown-Debug Server Setting.json";
  ASSERT_TRUE(ClickAt(Centre(dialog, "KV-LINK-FT(Local Host)")));
  ASSERT_TRUE(ClickAt(Centre(dialog, "Local Port")));
  ASSERT_EQ(Tool({"/usr/bin/xdotool", "key", "ctrl+a"}).exit_code, 0);
  ASSERT_EQ(Tool({"/usr/bin/xdotool", "type", "--delay", "20", port}).exit_code, 0);
  ASSERT_EQ(Tool({"/usr/bin/xdotool", "key", "Tab"}).exit_code, 0);
  Pause(200);
  ASSERT_TRUE(ClickAt(Centre(dialog, "Apply_and_Close")));
  Pause(500);
  ASSERT_TRUE(SendDeleteWindow(win));
  ASSERT_TRUE(rec.process.Wait(20000));
  EXPECT_EQ(rec.process.exit_code(), 0) << qn_test::ReadFile(rec_dir / "err.txt");
  const std::string script = qn_test::ReadFile(rec_dir / "r.tcl");
  EXPECT_EQ(script,
            "click_button -id \"Server\"\n"
            "click_radiobutton -id \"KV-LINK-FT(Local Host)\" -check checked\n"
            "set_lineedit_text -id \"Local Port\" -text \"" + port + "\"\n"
            "click_button -id \"Apply_and_Close\"\n"
            "close_window -id \"Harness\"\n");
  const std::string line = "connect_cable -host_name 127.0.0.1:" + port + " -usr_args {-r -s " + port;
  const std::string rec_log = qn_test::ReadFile(rec_dir / "x.log");
  EXPECT_NE(rec_log.find(line), std::string::npos) << rec_log;

  qn_test::WriteFile(play_dir / "r.tcl", script);
  Child play;
  ASSERT_TRUE(play.Start(play_dir, {"-log", "y.log", "-run_tcl", "r.tcl", "--trees-on-show", "--dump-tree", "t.json"}));
  bool listened = false;
  while (play.process.running() && !play.process.Wait(10)) {
    auto r = Tool({"/usr/bin/python3", "-c",
                   "import socket,sys\ns=socket.socket()\ns.settimeout(0.2)\nsys.exit(s.connect_ex(('127.0.0.1'," +
                       port + ")))\n"});
    listened = listened || r.exit_code == 0;
  }
  EXPECT_EQ(play.process.exit_code(), 0) << qn_test::ReadFile(play_dir / "err.txt");
  EXPECT_TRUE(listened);
  // The same connect_cable line, whole, in both logs.
  auto connect_line = [&](const fs::path& log) {
    for (const std::string& l : qn_test::SplitLines(qn_test::ReadFile(log)))
      if (l.find(line) != std::string::npos) return l;
    return std::string();
  };
  EXPECT_FALSE(connect_line(play_dir / "y.log").empty());
  EXPECT_EQ(connect_line(play_dir / "y.log"), connect_line(rec_dir / "x.log"));
  // The same windows: the dialog as shown and the harness at its end.
  for (const char* tree : {"shown-Debug Server Setting.json", "t.json"}) {
    EXPECT_FALSE(qn_test::ReadFile(play_dir / tree).empty()) << tree;
    EXPECT_EQ(qn_test::ReadFile(play_dir / tree), qn_test::ReadFile(rec_dir / tree)) << tree;
  }

  auto settings = [](const fs::path& home) {
    for (const auto& e : fs::recursive_directory_iterator(home))
      if (e.path().filename() == "settings.ini") return qn_test::ReadFile(e.path());
    return std::string();
  };
  EXPECT_FALSE(settings(rec_dir / "home").empty());
  EXPECT_EQ(settings(rec_dir / "home"), settings(play_dir / "home"));

}
