// Dialogs and windows of the test program ended by real X input while it
// records (their buttons, Escape, the window manager's close), then the
// recording played in a fresh folder and home: the same lines, the same
// end, the same widget tree; a dialog left open fails the playback.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <cstdio>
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

// The test program showing `window` in the background in `dir`.
struct Child : Program {
  bool Start(const qn_test::TempDir& dir, const std::string& window, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {Harness().string(), "--window", window};
    argv.insert(argv.end(), args.begin(), args.end());
    return Program::Start(dir, argv);
  }
};

void FreshHomes(const qn_test::TempDir& a, const qn_test::TempDir& b) {
  fs::create_directories(a / "home");
  fs::create_directories(b / "home");
}

bool Drag(const std::vector<int>& from, const std::vector<int>& to) {
  if (from.size() != 2 || to.size() != 2) return false;
  const bool ok = XCall({"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(from[0]), std::to_string(from[1]),
                         "mousedown", "1", "mousemove", "--sync", std::to_string((from[0] + to[0]) / 2),
                         std::to_string((from[1] + to[1]) / 2), "mousemove", "--sync", std::to_string(to[0]),
                         std::to_string(to[1]), "mouseup", "1"})
                      .exit_code == 0;
  Pause(250);
  return ok;
}

bool Click(const std::vector<int>& at) {
  const bool ok = ClickAt(at);
  Pause(250);
  return ok;
}

std::vector<int> Offset(std::vector<int> p, int dx, int dy) {
  if (p.size() == 2) p = {p[0] + dx, p[1] + dy};
  return p;
}

// The text of widget `id` in a tree file.
std::string TextIn(const fs::path& tree, const std::string& id) {
  const char* script =
      "import json, sys\n"
      "def walk(n):\n"
      "    if n['id'] == sys.argv[2]:\n"
      "        print(n.get('text', ''))\n"
      "        sys.exit(0)\n"
      "    for c in n.get('children', []):\n"
      "        walk(c)\n"
      "walk(json.load(open(sys.argv[1])))\n"
      "sys.exit(1)\n";
  const qn_test::RunResult r = Tool({"/usr/bin/python3", "-c", script, tree.string(), id});
  return r.exit_code == 0 ? r.out : std::string("(no ") + id + ")";
}

}  // namespace

// The window manager's close of a window of the test program is recorded
// as its close_window line, and the replay closes the window with it: the
// program ends by itself with status 0.
TEST(DialogReplay, WindowManagersCloseOfAWindowIsRecordedAndReplayed) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X server (xvfb-run)";
  struct Case {
    const char* window;
    const char* title;
    const char* id;
  };
  for (const Case& c : {Case{"settings", "Settings", "Settings"}, Case{"wrappers", "Wrappers", "Wrappers"},
                        Case{"colors", "Colours", "Colours"}, Case{"testwin", "TestWindow", "TestWindow"},
                        Case{"console", "Console", "ConsoleWindow"}}) {
    SCOPED_TRACE(c.window);
    qn_test::TempDir rec_dir, play_dir;
    FreshHomes(rec_dir, play_dir);
    Child rec;
    ASSERT_TRUE(rec.Start(rec_dir, c.window, {"-record_tcl", "r.tcl", "--dump-tree", "t.json"}));
    const std::string win = FindWindow(c.title);
    ASSERT_FALSE(win.empty()) << qn_test::ReadFile(rec_dir / "err.txt");
    Pause(300);
    ASSERT_TRUE(SendDeleteWindow(win));
    ASSERT_TRUE(rec.process.Wait(20000));
    EXPECT_EQ(rec.process.exit_code(), 0) << qn_test::ReadFile(rec_dir / "err.txt");
    const std::string script = qn_test::ReadFile(rec_dir / "r.tcl");
    EXPECT_EQ(script, std::string("close_window -id \"") + c.id + "\"\n");

    qn_test::WriteFile(play_dir / "r.tcl", script);
    Child play;
    ASSERT_TRUE(play.Start(play_dir, c.window, {"-run_tcl", "r.tcl", "--dump-tree", "t.json"}));
    EXPECT_TRUE(play.process.Wait(20000)) << "the replay left the window open";
    EXPECT_EQ(play.process.exit_code(), 0) << qn_test::ReadFile(play_dir / "err.txt");
    EXPECT_TRUE(qn_test::ReadFile(play_dir / "t.json") == qn_test::ReadFile(rec_dir / "t.json")) << "the trees differ";
  }
}

// The colour dialog driven by real X input: a swatch, a drag in the
// hue-saturation area and a typed spin value, then each way of ending it.
// The recording replays in a fresh home to the same colour and end.
TEST(DialogReplay, ColourDialogFromRealInputReplaysToTheSameColour) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X server (xvfb-run)";
  struct Case {
    const char* name;
    const char* end_line;  // the line the ending records
    const char* state;     // the colour window's label at the end (its start)
  };
  const Case cases[] = {
      {"OK", "set_dlg_buttonbox_accept -id \"ColorPickerButtons\" -state accept\n", "colour: accepted #"},
      {"Cancel", "set_dlg_buttonbox_accept -id \"ColorPickerButtons\" -state reject\n", "colour: rejected #"},
      {"Escape", "close_window -id \"ColorPickerDialog\"\n", "colour: rejected #"},
      {"window manager", "close_window -id \"ColorPickerDialog\"\n", "colour: rejected #"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qn_test::TempDir rec_dir, play_dir;
    FreshHomes(rec_dir, play_dir);
    Child rec;
    std::string screen = std::string("color_picker_") + c.name;
    for (char& ch : screen)
      if (ch == ' ') ch = '_';
    ASSERT_TRUE(rec.Start(rec_dir, "colors", {"-record_tcl", "r.tcl", "--trees-on-show", "--dump-tree", "t.json",
                                              "--screen", screen + "_recorded"}));
    const std::string win = FindWindow("Colours");
    ASSERT_FALSE(win.empty()) << qn_test::ReadFile(rec_dir / "err.txt");
    ASSERT_TRUE(Click(Centre(rec_dir / "shown-Colours.json", "OpenColorPicker")));
    const std::string dialog = FindWindow("Select Color");
    ASSERT_FALSE(dialog.empty());
    const fs::path shown = rec_dir / "shown-ColorPickerDialog.json";
    ASSERT_TRUE(Click(Centre(shown, "ReservedColor4")));
    const std::vector<int> area = Centre(shown, "ColorSelectBlock");
    ASSERT_TRUE(Drag(Offset(area, -60, -40), Offset(area, 40, 30)));
    ASSERT_TRUE(Click(Centre(shown, "Blue")));
    ASSERT_TRUE(Keys({"ctrl+a"}));
    ASSERT_TRUE(Type("77"));
    // The program grabs a picture of a window once its value is finished
    // and once the dialog is over: each ending, and the window manager's
    // close after it, waits for that picture, so that no input comes
    // while the program grabs the screen.
    auto picture_after = [&screen](const std::string& name, fs::file_time_type after) {
      const fs::path png = qn_test::BuildDir() / "gui-screens" / (screen + name + ".png");
      for (int i = 0; i < 100; ++i) {
        std::error_code ec;
        if (fs::exists(png) && fs::last_write_time(png, ec) > after) return true;
        Pause(100);
      }
      return false;
    };
    const auto finished = fs::file_time_type::clock::now();
    ASSERT_TRUE(Keys({"Tab"}));  // the typed value is finished
    ASSERT_TRUE(picture_after("_recorded_picker", finished));
    Pause(200);
    const auto ended = fs::file_time_type::clock::now();
    if (std::string(c.name) == "Escape") {
      ASSERT_TRUE(Keys({"Escape"}));
    } else if (std::string(c.name) == "window manager") {
      ASSERT_TRUE(SendDeleteWindow(dialog));
    } else {
      ASSERT_TRUE(Click(Centre(shown, c.name)));
    }
    // The dialog gone, its end recorded and the window's picture taken (a
    // loaded machine takes its time over each) before the window
    // manager's close of the window.
    ASSERT_TRUE(WaitGone("Select Color"));
    for (int i = 0; i < 100 && qn_test::SplitLines(qn_test::ReadFile(rec_dir / "r.tcl")).size() < 5; ++i) Pause(100);
    ASSERT_TRUE(picture_after("_recorded", ended));
    Pause(200);
    ASSERT_TRUE(SendDeleteWindow(win));
    // Under a heavy load the window manager's close now and then never
    // reaches the window (no close is recorded and the window stays, its
    // closed tree unwritten): a user would press it again, and so does the
    // test, once, saying so.  The lines recorded are checked all the same.
    if (!rec.process.Wait(8000) && !fs::exists(rec_dir / "closed-Colours.json")) {
      std::printf("the window manager's close of the Colours window was lost; sent again\n");
      ASSERT_TRUE(SendDeleteWindow(win));
    }
    ASSERT_TRUE(rec.process.Wait(20000)) << qn_test::ReadFile(rec_dir / "r.tcl") << "windows: "
                                         << XCall({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", ".",
                                                   "getwindowname", "%@"})
                                                .out
                                         << "\n" << qn_test::ReadFile(rec_dir / "err.txt") << [&] {
                                              std::string f = "files: ";
                                              for (const auto& e : fs::directory_iterator(rec_dir.path()))
                                                f += e.path().filename().string() + " ";
                                              return f;
                                            }();
    EXPECT_EQ(rec.process.exit_code(), 0) << qn_test::ReadFile(rec_dir / "err.txt");
    const std::string script = qn_test::ReadFile(rec_dir / "r.tcl");
    const std::vector<std::string> lines = qn_test::SplitLines(script);
    ASSERT_EQ(lines.size(), 6u) << script;
    EXPECT_EQ(lines[0], "click_button -id \"OpenColorPicker\"");
    EXPECT_EQ(lines[1], "send_custom_event -id \"ReservedColor4\" -event \"3,12_12,1,0,0\"") << script;
    EXPECT_EQ(lines[2].rfind("send_custom_event -id \"ColorSelectBlock\" -event \"2,", 0), 0u) << script;
    EXPECT_EQ(lines[3], "set_spinbox_value -id \"Blue\" -value 77");
    EXPECT_EQ(lines[4] + "\n", c.end_line);
    EXPECT_EQ(lines[5], "close_window -id \"Colours\"");
    const std::string recorded_state = TextIn(rec_dir / "t.json", "color_state");
    EXPECT_EQ(recorded_state.rfind(c.state, 0), 0u) << recorded_state;
    if (std::string(c.name) == "OK") EXPECT_NE(recorded_state.find("4d\n"), std::string::npos) << recorded_state;

    qn_test::WriteFile(play_dir / "r.tcl", script);
    Child play;
    ASSERT_TRUE(play.Start(play_dir, "colors", {"-run_tcl", "r.tcl", "--dump-tree", "t.json", "--screen",
                                                screen + "_replayed"}));
    EXPECT_TRUE(play.process.Wait(30000)) << "the replay did not end";
    EXPECT_EQ(play.process.exit_code(), 0) << qn_test::ReadFile(play_dir / "err.txt");
    EXPECT_EQ(TextIn(play_dir / "t.json", "color_state"), recorded_state);
    EXPECT_TRUE(qn_test::ReadFile(play_dir / "t.json") == qn_test::ReadFile(rec_dir / "t.json")) << "the trees differ";
  }
}

// A played script that ends with the colour dialog open fails within 10 s
// of its end with status 1, naming the line that opened the dialog.
TEST(DialogReplay, ColourDialogLeftOpenFailsThePlaybackNamingItsLine) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X server (xvfb-run)";
  qn_test::TempDir dir;
  fs::create_directories(dir / "home");
  qn_test::WriteFile(dir / "r.tcl", "click_button -id \"OpenColorPicker\"\nset_spinbox_value -id \"Red\" -value 1\n");
  Child play;
  QElapsedTimer took;
  took.start();
  ASSERT_TRUE(play.Start(dir, "colors", {"-run_tcl", "r.tcl"}));
  ASSERT_TRUE(play.process.Wait(30000)) << "the playback went on with the dialog open";
  EXPECT_LT(took.elapsed(), 20000);
  EXPECT_EQ(play.process.exit_code(), 1);
  const std::string err = qn_test::ReadFile(dir / "err.txt");
  EXPECT_NE(err.find("(Line: 1)ERROR: click_button -id \"OpenColorPicker\" run failed!"), std::string::npos) << err;
}
