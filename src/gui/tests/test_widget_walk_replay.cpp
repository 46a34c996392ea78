// A walk over the widgets of each window of the test program: from the
// widget tree the window writes when it shows, every visible and enabled
// widget a user can change is changed by real X input while the program
// records; the recording, played by a fresh run in another folder and home,
// ends on the same widget tree.  The walk prints the kinds of widget it
// drove, the widgets it skipped and why, and the changes that left no line.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "harness_run.h"
#include "widget_walk.h"
#include "platform/process.h"
#include "test_support.h"
#include "x_input.h"

namespace fs = std::filesystem;

namespace {

using namespace qn_test::x;
using namespace qn_test::walk;

using gui_test::Harness;

// `window`: the --window of the test program (empty: its main window).
void RunWalk(const std::string& window, const Window& win) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X server (xvfb-run)";
  qn_test::TempDir rec_dir, play_dir;
  fs::create_directories(rec_dir / "home");
  fs::create_directories(play_dir / "home");
  std::vector<std::string> args = {Harness().string()};
  if (!window.empty()) args.insert(args.end(), {"--window", window});

  Program rec;
  std::vector<std::string> rec_args = args;
  rec_args.insert(rec_args.end(), {"-record_tcl", "r.tcl", "--trees-on-show", "--dump-tree", "t.json"});
  ASSERT_TRUE(rec.Start(rec_dir, rec_args));
  const std::string x_window = FindWindow(win.title);
  ASSERT_FALSE(x_window.empty()) << qn_test::ReadFile(rec_dir / "err.txt");
  const Walk walk = WalkWindow(win, rec_dir.path(), rec_dir / "r.tcl", rec);
  ASSERT_TRUE(rec.process.running()) << "the walk ended the window\n" << qn_test::ReadFile(rec_dir / "r.tcl");
  const std::string report = Report(win, walk);
  std::printf("%s\n", report.c_str());
  std::fflush(stdout);
  if (win.close_id.empty()) {
    ASSERT_TRUE(SendDeleteWindow(x_window));
  } else {
    const Node* close = nullptr;
    for (const Node& n : walk.nodes)
      if (n.id == win.close_id) close = &n;
    ASSERT_NE(close, nullptr) << win.close_id;
    ASSERT_TRUE(ClickAt({close->x + close->w / 2, close->y + close->h / 2}));
  }
  ASSERT_TRUE(rec.process.Wait(30000)) << "windows left open: "
                                       << XCall({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", ".",
                                                 "getwindowname", "%@"})
                                              .out
                                       << qn_test::ReadFile(rec_dir / "r.tcl");
  EXPECT_EQ(rec.process.exit_code(), 0) << qn_test::ReadFile(rec_dir / "err.txt");
  const std::string script = qn_test::ReadFile(rec_dir / "r.tcl");
  // The window manager's close is the recording's last line.
  const std::string close_line = "close_window -id \"" + win.shown + "\"\n";
  if (win.close_id.empty())
    EXPECT_TRUE(script.size() >= close_line.size() &&
                script.compare(script.size() - close_line.size(), close_line.size(), close_line) == 0)
        << "the window manager's close left no line\n" << script;
  EXPECT_FALSE(walk.driven.empty()) << report;
  EXPECT_TRUE(walk.unrecorded.empty()) << report << "\n" << script;
  EXPECT_TRUE(walk.left_open.empty()) << report;

  qn_test::WriteFile(play_dir / "r.tcl", script);
  Program play;
  std::vector<std::string> play_args = args;
  play_args.insert(play_args.end(), {"-run_tcl", "r.tcl", "--dump-tree", "t.json"});
  ASSERT_TRUE(play.Start(play_dir, play_args));
  ASSERT_TRUE(play.process.Wait(60000)) << script;
  EXPECT_EQ(play.process.exit_code(), 0) << qn_test::ReadFile(play_dir / "err.txt") << script;
  std::string diff;
  EXPECT_TRUE(SameTree(rec_dir / "t.json", play_dir / "t.json", &diff)) << diff << report << "\n" << script;
}

TEST(WidgetWalkReplay, HarnessWindow) {
  RunWalk("", {"harness", "Harness", "Harness",
           {{"Server", "opens the server dialog, whose own replay test drives it"},
            {"Message", "opens a message box, whose own replay test drives it"},
            {"Add", "opens a file chooser, whose own replay test drives it"}},
           {},
           ""});
}

// The test window and the console window end by the window manager's
// close, which the recording must hold as well.
TEST(WidgetWalkReplay, TestWindow) {
  RunWalk("testwin", {"test window", "TestWindow", "TestWindow",
                      {},
                      {},
                      ""});
}

TEST(WidgetWalkReplay, ConsoleWindow) { RunWalk("console", {"console", "Console", "ConsoleWindow", {}, {}, ""}); }

TEST(WidgetWalkReplay, SettingsWindow) {
  RunWalk("settings", {"settings", "Settings", "Settings",
           {{"Cancel", "closes the window; the walk ends with it"},
            {"OK", "closes the window; the walk ends with it"},
            {"CopyTheme", "opens the copy dialog, whose own replay test drives it"}},
           {},
           // The window manager's close of this window leaves no line either:
           // the walk ends it by its Cancel button.
           "Cancel"});
}

}  // namespace
