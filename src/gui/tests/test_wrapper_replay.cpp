// The wrappers window of the test program driven by real X input while it
// records, then replayed in a fresh folder and home: the recorded lines of
// the list widget, graphics scene, spin box, tabs, toggle, text edit, tool
// button, wizard and button box, and the same widget trees at the end.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>
#include <filesystem>

#include "harness_run.h"
#include "platform/process.h"
#include "test_support.h"
#include "x_input.h"

namespace fs = std::filesystem;

namespace {

using qn_test::x::Centre;
using qn_test::x::FindWindow;
using qn_test::x::Pause;
using qn_test::x::Program;
using qn_test::x::SendDeleteWindow;
using qn_test::x::XCall;

using gui_test::Harness;

// The test program's wrappers window in the background in `dir` (HOME at
// dir/home).
struct Child : Program {
  bool Start(const qn_test::TempDir& dir, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {Harness().string(), "--window", "wrappers"};
    argv.insert(argv.end(), args.begin(), args.end());
    return Program::Start(dir, argv);
  }
};

// The screen point of `key` in the program's click points, waiting for it
// to appear (the points of a page come once the page shows).
std::vector<int> PointOf(const fs::path& dir, const std::string& key) {
  for (int i = 0; i < 100; ++i) {
    const std::string text = fs::exists(dir / "points-wrappers.json") ? qn_test::ReadFile(dir / "points-wrappers.json") : "";
    const QJsonObject points = QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
    const QJsonArray p = points.value(QString::fromStdString(key)).toArray();
    if (p.size() == 2) return {p[0].toInt(), p[1].toInt()};
    Pause(100);
  }
  return {};
}

// The screen centre of widget `id` in a tree written when a window showed.
std::vector<int> CentreIn(const fs::path& tree, const std::string& id) { return Centre(tree, id, 100); }

// Real X input, each followed by a pause for its events.
bool ClickAt(const std::vector<int>& p, const std::vector<std::string>& modifiers = {}) {
  const bool ok = qn_test::x::ClickAt(p, modifiers);
  Pause(250);
  return ok;
}

bool Type(const std::string& text) {
  const bool ok = qn_test::x::Type(text, 30);
  Pause(150);
  return ok;
}

bool Key(const std::string& key) {
  const bool ok = XCall({"/usr/bin/xdotool", "key", key}).exit_code == 0;
  Pause(250);
  return ok;
}

std::string LabelText(const std::string& tree_text, const std::string& id) {
  const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(tree_text)).object();
  std::string text;
  std::function<void(const QJsonObject&)> walk = [&](const QJsonObject& n) {
    if (n.value("id").toString().toStdString() == id) text = n.value("text").toString().toStdString();
    for (const auto& c : n.value("children").toArray()) walk(c.toObject());
  };
  walk(root);
  return text;
}

}  // namespace

TEST(WrapperReplay, RealInputRecordsAndReplaysInAFreshHome) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X server (xvfb-run)";
  qn_test::TempDir rec_dir, play_dir;
  fs::create_directories(rec_dir / "home");
  fs::create_directories(play_dir / "home");
  const fs::path& d = rec_dir.path();

  Child rec;
  ASSERT_TRUE(rec.Start(rec_dir, {"-log", "x.log", "-record_tcl", "r.tcl", "--click-points", "--trees-on-show",
                                  "--dump-tree", "t.json"}));
  const std::string win = FindWindow("Wrappers");
  ASSERT_FALSE(win.empty()) << qn_test::ReadFile(rec_dir / "err.txt");
  Pause(500);
  ASSERT_EQ(XCall({"/usr/bin/xdotool", "windowfocus", "--sync", win}).exit_code, 0);

  // List widget: clicks, a key and a click with Ctrl.
  ASSERT_TRUE(ClickAt(PointOf(d, "WrapperPages:List widget")));
  ASSERT_TRUE(ClickAt(PointOf(d, "lw:1")));
  ASSERT_TRUE(ClickAt(PointOf(d, "lw:6")));
  ASSERT_TRUE(Key("Down"));
  ASSERT_TRUE(ClickAt(PointOf(d, "lw:5"), {"ctrl"}));
  // Graphics: the item whose centre needs more than six digits.
  ASSERT_TRUE(ClickAt(PointOf(d, "WrapperPages:Graphics")));
  ASSERT_TRUE(ClickAt(PointOf(d, "gv:1")));
  // Values: a typed spin value, a tab, the toggle, typed text, the tool button.
  ASSERT_TRUE(ClickAt(PointOf(d, "WrapperPages:Values")));
  ASSERT_TRUE(ClickAt(PointOf(d, "spin")));
  ASSERT_TRUE(Key("ctrl+a"));
  ASSERT_TRUE(Type("12"));
  ASSERT_TRUE(Key("Return"));
  ASSERT_TRUE(ClickAt(PointOf(d, "value_tabs:Fourth")));
  ASSERT_TRUE(ClickAt(PointOf(d, "value_tabs:Disabled")));  // a disabled tab: nothing
  ASSERT_TRUE(ClickAt(PointOf(d, "toggle")));
  ASSERT_TRUE(ClickAt(PointOf(d, "text")));
  ASSERT_TRUE(Type("ab"));
  ASSERT_TRUE(Key("Return"));
  ASSERT_TRUE(Type("[exec touch x]"));
  ASSERT_TRUE(ClickAt(PointOf(d, "spin")));  // the text edit loses the focus
  ASSERT_TRUE(ClickAt(PointOf(d, "tool")));
  // Dialogs: the wizard to its end, the dialog cancelled.
  ASSERT_TRUE(ClickAt(PointOf(d, "WrapperPages:Dialogs")));
  ASSERT_TRUE(ClickAt(PointOf(d, "OpenWizard")));
  ASSERT_FALSE(FindWindow("Wizard").empty());
  const std::vector<int> next = CentreIn(d / "shown-wizard.json", "__qt__passive_wizardbutton1");
  ASSERT_TRUE(ClickAt(next));
  ASSERT_TRUE(ClickAt(next));
  ASSERT_TRUE(ClickAt(CentreIn(d / "shown-wizard.json", "qt_wizard_finish")));
  ASSERT_TRUE(FindWindow("Wizard", 10).empty());
  ASSERT_TRUE(ClickAt(PointOf(d, "OpenDialog")));
  ASSERT_FALSE(FindWindow("Dialog").empty());
  ASSERT_TRUE(ClickAt(CentreIn(d / "shown-dialog.json", "dialog_cancel")));
  ASSERT_TRUE(FindWindow("Dialog", 10).empty());
  ASSERT_TRUE(SendDeleteWindow(win));
  ASSERT_TRUE(rec.process.Wait(20000));
  EXPECT_EQ(rec.process.exit_code(), 0) << qn_test::ReadFile(rec_dir / "err.txt");

  const std::string script = qn_test::ReadFile(rec_dir / "r.tcl");
  EXPECT_EQ(script,
            "set_active_tab -id \"WrapperPages\" -value \"List widget\"\n"
            "click_list -id \"lw\" -text a\\{b -index \"1\"\n"
            "select_specified_nodes -id \"lw\" -index a\\{b|1\n"
            "click_list -id \"lw\" -text two\\nlines -index \"6\"\n"
            "select_specified_nodes -id \"lw\" -index two\\nlines|6\n"
            "select_specified_nodes -id \"lw\" -index {a.bit|7}\n"
            "click_list -id \"lw\" -text {[exec touch x]} -index \"5\"\n"
            "select_specified_nodes -id \"lw\" -index {a.bit|7,[exec touch x]|5}\n"
            "set_active_tab -id \"WrapperPages\" -value \"Graphics\"\n"
            "select_specified_nodes -id \"gs\" -index {center_coordinates:|100.123456789|40.25}\n"
            "set_active_tab -id \"WrapperPages\" -value \"Values\"\n"
            "set_spinbox_value -id \"spin\" -value 12\n"
            "set_active_tab -id \"value_tabs\" -value \"Fourth\"\n"
            "click_toggleswitch_widget -id \"toggle\"\n"
            "set_textedit_text -id \"text\" -text ab\\n\\[exec\\ touch\\ x\\]\n"
            "click_button -id \"tool\"\n"
            "set_active_tab -id \"WrapperPages\" -value \"Dialogs\"\n"
            "click_button -id \"OpenWizard\"\n"
            "click_wizard_button -id \"wizard\" -button \"Next\"\n"
            "click_wizard_button -id \"wizard\" -button \"Next\"\n"
            "click_wizard_button -id \"wizard\" -button \"Finish\"\n"
            "click_button -id \"OpenDialog\"\n"
            "set_dlg_buttonbox_accept -id \"dialog_buttons\" -state reject\n"
            "close_window -id \"Wrappers\"\n");

  // The replay, a line that marks its end, then the recorded close.
  const gui_test::EndingClose ending = gui_test::SplitEndingClose(script, "Wrappers");
  qn_test::WriteFile(play_dir / "r.tcl",
                     ending.body + "get_progressbar_value -id value_progress -file done.txt -new true\n" + ending.close);
  Child play;
  ASSERT_TRUE(play.Start(play_dir, {"-log", "y.log", "-run_tcl", "r.tcl", "--trees-on-show", "--dump-tree", "t.json"}));
  const std::string replayed = FindWindow("Wrappers");
  ASSERT_FALSE(replayed.empty());
  for (int i = 0; i < 600 && !fs::exists(play_dir / "done.txt") && play.process.running(); ++i) Pause(100);
  ASSERT_TRUE(fs::exists(play_dir / "done.txt")) << qn_test::ReadFile(play_dir / "err.txt");
  EXPECT_EQ(qn_test::ReadFile(play_dir / "done.txt"), "64\n");
  // The recorded close ends the replay.
  ASSERT_TRUE(play.process.Wait(30000));
  EXPECT_EQ(play.process.exit_code(), 0) << qn_test::ReadFile(play_dir / "err.txt");
  EXPECT_FALSE(fs::exists(play_dir / "x"));
  EXPECT_FALSE(fs::exists(rec_dir / "x"));
  const std::string tree = qn_test::ReadFile(play_dir / "t.json");
  EXPECT_EQ(LabelText(tree, "dialog_state"), "wizard: accepted on page 2; dialog: rejected");
  EXPECT_EQ(LabelText(tree, "lw_state"), "selected: 5,7; clicked: 1,6,5");
  EXPECT_EQ(LabelText(tree, "gs_state"), "scene selected: 100.123456789|40.25");
  EXPECT_EQ(LabelText(tree, "toggle_state"), "toggle: on");
  EXPECT_EQ(LabelText(tree, "tool_state"), "tool clicks: 1");
  EXPECT_EQ(tree, qn_test::ReadFile(rec_dir / "t.json"));
}

// Typed text that begins with a dash and a letter is recorded as the value
// of -text and replays as that text, not as an option word.
TEST(WrapperReplay, TypedTextThatLooksLikeOptionsReplaysAsText) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X server (xvfb-run)";
  qn_test::TempDir rec_dir, play_dir;
  fs::create_directories(rec_dir / "home");
  fs::create_directories(play_dir / "home");
  const fs::path& d = rec_dir.path();
  Child rec;
  ASSERT_TRUE(rec.Start(rec_dir, {"-log", "x.log", "-record_tcl", "r.tcl", "--click-points", "--trees-on-show",
                                  "--dump-tree", "t.json"}));
  const std::string win = FindWindow("Wrappers");
  ASSERT_FALSE(win.empty()) << qn_test::ReadFile(rec_dir / "err.txt");
  Pause(500);
  ASSERT_EQ(XCall({"/usr/bin/xdotool", "windowfocus", "--sync", win}).exit_code, 0);
  ASSERT_TRUE(ClickAt(PointOf(d, "WrapperPages:Values")));
  ASSERT_TRUE(ClickAt(PointOf(d, "text")));
  ASSERT_EQ(XCall({"/usr/bin/xdotool", "type", "--delay", "30", "--", "-r -s $RBB_PORT -f 6"}).exit_code, 0);
  Pause(150);
  ASSERT_TRUE(ClickAt(PointOf(d, "spin")));  // the text edit loses the focus
  ASSERT_TRUE(SendDeleteWindow(win));
  ASSERT_TRUE(rec.process.Wait(20000));
  EXPECT_EQ(rec.process.exit_code(), 0) << qn_test::ReadFile(rec_dir / "err.txt");
  const std::string script = qn_test::ReadFile(rec_dir / "r.tcl");
  EXPECT_NE(script.find("set_textedit_text -id \"text\" -text -r\\ -s\\ \\$RBB_PORT\\ -f\\ 6\n"), std::string::npos)
      << script;

  const gui_test::EndingClose ending = gui_test::SplitEndingClose(script, "Wrappers");
  EXPECT_EQ(ending.close, "close_window -id \"Wrappers\"\n") << script;
  qn_test::WriteFile(play_dir / "r.tcl",
                     ending.body + "get_progressbar_value -id value_progress -file done.txt -new true\n" + ending.close);
  Child play;
  ASSERT_TRUE(play.Start(play_dir, {"-log", "y.log", "-run_tcl", "r.tcl", "--trees-on-show", "--dump-tree", "t.json"}));
  const std::string replayed = FindWindow("Wrappers");
  ASSERT_FALSE(replayed.empty());
  for (int i = 0; i < 600 && !fs::exists(play_dir / "done.txt") && play.process.running(); ++i) Pause(100);
  ASSERT_TRUE(fs::exists(play_dir / "done.txt")) << qn_test::ReadFile(play_dir / "err.txt");
  // The recorded close ends the replay.
  ASSERT_TRUE(play.process.Wait(30000));
  EXPECT_EQ(play.process.exit_code(), 0) << qn_test::ReadFile(play_dir / "err.txt");
  const std::string tree = qn_test::ReadFile(play_dir / "t.json");
  EXPECT_NE(tree.find("-r -s $RBB_PORT -f 6"), std::string::npos);
  EXPECT_EQ(tree, qn_test::ReadFile(rec_dir / "t.json"));
}
