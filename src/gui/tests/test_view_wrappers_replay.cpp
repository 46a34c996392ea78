// The item-view pages of the test program's wrappers window driven by real
// mouse and key input (xdotool) while recording, then the recorded script
// replayed by a fresh run in another folder and home: the same widget tree
// at the end, item texts that come back exactly, nothing run from them.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <filesystem>

#include "harness_run.h"
#include "platform/process.h"
#include "test_support.h"
#include "x_input.h"

namespace fs = std::filesystem;

namespace {

using namespace qn_test::x;

using gui_test::Harness;

// The test program in the background in `dir` (HOME at dir/home), its
// views' item rectangles written to dir/rects.json, its screens named
// `screens`.
struct Child : Program {
  bool Start(const qn_test::TempDir& dir, const std::vector<std::string>& args, const std::string& screens) {
    std::vector<std::string> argv = {Harness().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return Program::Start(dir, argv,
                          {"QN_VIEW_ITEM_RECTS=" + (dir / "rects.json").string(), "QN_VIEW_SCREENS=" + screens});
  }
};

QJsonObject ReadJson(const fs::path& p) {
  QFile f(QString::fromStdString(p.string()));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(f.readAll()).object();
}

// The item rectangles of view `id`, written by the page that shows it
// (waiting for a fresh file).
QJsonObject ItemRects(const fs::path& file, const std::string& id) {
  for (int i = 0; i < 100; ++i) {
    const QJsonObject all = ReadJson(file);
    if (all.contains(QString::fromStdString(id))) return all.value(QString::fromStdString(id)).toObject();
    Pause(100);
  }
  return {};
}

// The screen centre of the window's tab bar in a tree of --trees-on-show.
bool TabBarCentre(const fs::path& tree, int* x, int* y) {
  for (int i = 0; i < 100 && !fs::exists(tree); ++i) Pause(100);
  std::function<bool(const QJsonObject&, int, int)> walk = [&](const QJsonObject& n, int ox, int oy) {
    const QJsonArray g = n.value("geometry").toArray();
    ox += g[0].toInt();
    oy += g[1].toInt();
    // (the pages may hold tab widgets of their own)
    if (n.value("id").toString() == "qt_tabwidget_stackedwidget") return false;
    if (n.value("class").toString() == "QTabBar") {
      *x = ox + g[2].toInt() / 2;
      *y = oy + g[3].toInt() / 2;
      return true;
    }
    for (const auto& c : n.value("children").toArray())
      if (walk(c.toObject(), ox, oy)) return true;
    return false;
  };
  return walk(ReadJson(tree), 0, 0);
}

class Driver {
 public:
  explicit Driver(const qn_test::TempDir& dir) : rects_(dir / "rects.json"), dir_(dir) {}

  // Shows page `id` by turning the mouse wheel over the tab bar.
  bool ShowPage(const std::string& id, int steps) {
    int x = 0, y = 0;
    if (!TabBarCentre(dir_ / "shown-Wrappers.json", &x, &y)) return false;
    if (steps != 0) fs::remove(rects_);
    const std::string button = steps > 0 ? "5" : "4";
    for (int i = 0; i < std::abs(steps); ++i) {
      if (XCall({"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", button})
              .exit_code != 0)
        return false;
      Pause(150);
    }
    items_ = ItemRects(rects_, id);
    return !items_.isEmpty();
  }

  // A click on an item ("<parent>/<text>@row,column"); `dx` from its left
  // edge (0: the centre).
  bool Click(const std::string& item, const std::string& modifier = "", int dx = 0, const std::string& button = "1",
             int repeat = 1) {
    const QJsonArray r = items_.value(QString::fromStdString(item)).toArray();
    if (r.size() != 4) {
      ADD_FAILURE() << "no item " << item;
      return false;
    }
    const int x = r[0].toInt() + (dx ? dx : r[2].toInt() / 2);
    const int y = r[1].toInt() + r[3].toInt() / 2;
    std::vector<std::string> argv = {"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)};
    if (!modifier.empty()) argv.insert(argv.end(), {"keydown", modifier});
    argv.insert(argv.end(), {"click", "--repeat", std::to_string(repeat), "--delay", "80", button});
    if (!modifier.empty()) argv.insert(argv.end(), {"keyup", modifier});
    const bool ok = XCall(argv).exit_code == 0;
    // Apart enough that two clicks never make a double click.
    Pause(600);
    return ok;
  }

 private:
  fs::path rects_;
  const qn_test::TempDir& dir_;
  QJsonObject items_;
};

const std::vector<std::string> kOdd = {"a{b", "\"q\"", "$x", "c\\", "[exec touch x]", "two\\nlines"};

}  // namespace

TEST(ViewWrappersReplay, RealInputOnEveryViewReplaysToTheSameTree) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X server (xvfb-run)";
  qn_test::TempDir rec_dir, play_dir;
  fs::create_directories(rec_dir / "home");
  fs::create_directories(play_dir / "home");

  Child rec;
  ASSERT_TRUE(rec.Start(rec_dir,
                        {"--window", "wrappers", "-log", "x.log", "-record_tcl", "r.tcl", "--trees-on-show",
                         "--dump-tree", "t.json"},
                        "views_recorded"));
  const std::string win = FindWindow("Wrappers");
  ASSERT_FALSE(win.empty()) << qn_test::ReadFile(rec_dir / "err.txt");
  Driver d(rec_dir);
  ASSERT_TRUE(d.ShowPage("tv", 0));
  // Tree view: a node, its check box, the odd names, a ctrl-click, a key,
  // a right click and a double click.
  ASSERT_TRUE(d.Click("File/Open@0,0"));
  ASSERT_TRUE(d.Click("File/Open@0,0", "", 10));
  for (size_t i = 0; i < kOdd.size(); ++i) ASSERT_TRUE(d.Click("Odd names/" + kOdd[i] + "@" + std::to_string(i) + ",0"));
  ASSERT_TRUE(d.Click("Main Menu/Edit@1,0", "ctrl"));
  ASSERT_EQ(XCall({"/usr/bin/xdotool", "windowfocus", "--sync", win}).exit_code, 0);
  ASSERT_TRUE(Keys({"Down"}));
  Pause(300);
  ASSERT_TRUE(d.Click("File/Ctrl+S@1,1", "", 0, "3"));
  ASSERT_TRUE(d.Click("Main Menu/Edit@1,0", "", 0, "1", 2));
  // Tree widget.
  ASSERT_TRUE(d.ShowPage("tw", 1));
  ASSERT_TRUE(d.Click("Settings/Open@0,0", "", 10));
  for (size_t i = 0; i < kOdd.size(); ++i) ASSERT_TRUE(d.Click("Odd names/" + kOdd[i] + "@" + std::to_string(i) + ",0"));
  ASSERT_TRUE(d.Click("Settings/off@1,1", "ctrl"));
  // Table view: a check box, every odd name, a shift-click range, a path.
  ASSERT_TRUE(d.ShowPage("tb", 1));
  ASSERT_TRUE(d.Click("alpha@0,0", "", 10));
  for (size_t i = 0; i < kOdd.size(); ++i) ASSERT_TRUE(d.Click(kOdd[i] + "@" + std::to_string(i + 2) + ",0"));
  ASSERT_TRUE(d.Click("odd@6,2", "shift"));
  ASSERT_TRUE(d.Click("/work/designs/top.bit@1,0", "ctrl"));
  // List view.
  ASSERT_TRUE(d.ShowPage("lv", 1));
  ASSERT_TRUE(d.Click("one@0,0", "", 10));
  for (size_t i = 0; i < kOdd.size(); ++i) ASSERT_TRUE(d.Click(kOdd[i] + "@" + std::to_string(i + 2) + ",0"));
  ASSERT_TRUE(d.Click("/work/designs/top.bit@1,0", "ctrl"));
  ASSERT_TRUE(d.ShowPage("tv", -3));
  ASSERT_TRUE(SendDeleteWindow(win));
  ASSERT_TRUE(rec.process.Wait(30000));
  EXPECT_EQ(rec.process.exit_code(), 0) << qn_test::ReadFile(rec_dir / "err.txt");

  const std::string script = qn_test::ReadFile(rec_dir / "r.tcl");
  // The window manager's close ends the recording with its line.
  const gui_test::EndingClose ending = gui_test::SplitEndingClose(script, "Wrappers");
  EXPECT_EQ(ending.close, "close_window -id \"Wrappers\"\n") << script;
  const std::vector<std::string> lines = qn_test::SplitLines(ending.body);
  // One physical line per recorded action, whatever the item texts hold.
  for (const std::string& l : lines)
    EXPECT_TRUE(l.rfind("click_", 0) == 0 || l.rfind("doubleclick_", 0) == 0 ||
                l.rfind("select_specified_nodes ", 0) == 0 || l.rfind("show_tree_custommenu ", 0) == 0)
        << l << "\n" << script;
  ASSERT_GE(lines.size(), 4u) << script;
  EXPECT_EQ(lines[0], "click_tree -id \"tv\" -index {Main Menu|0|0+File|0|0+Open|0|0} -check unchecked") << script;
  EXPECT_EQ(lines[1], "select_specified_nodes -id \"tv\" -index {Main Menu|0|0+File|0|0+Open|0|0,"
                      "Main Menu|0|0+File|0|0+Ctrl\\+O|0|1}")
      << script;
  EXPECT_EQ(lines[2], "click_tree -id \"tv\" -index {Main Menu|0|0+File|0|0+Open|0|0} -check checked") << script;
  for (const char* expected : {
           "click_tree -id \"tv\" -index Odd\\ names|1|0+a\\{b|0|0",
           "click_tree -id \"tv\" -index {Odd names|1|0+\"q\"|1|0}",
           "click_tree -id \"tv\" -index Odd\\ names|1|0+two\\nlines|5|0",
           "click_tree -id \"tw\" -index {Settings|0|0+Open|0|0} -check checked",
           "click_table -id \"tb\" -text {$x} -index \"4|0\"",
           "click_table -id \"tb\" -text {alpha} -index \"0|0\" -check checked",
           "click_list -id \"lv\" -text c\\\\ -index \"5\"",
           "click_list -id \"lv\" -text {[exec touch x]} -index \"6\"",
       })
    EXPECT_NE(script.find(std::string(expected) + "\n"), std::string::npos) << expected << "\n" << script;
  EXPECT_NE(script.find("show_tree_custommenu -id \"tv\" -index \""), std::string::npos) << script;
  EXPECT_NE(script.find("doubleclick_tree -id \"tv\" -index {Main Menu|0|0+Edit|1|0}"), std::string::npos) << script;

  // The replay, then the dumps of the views, then the recorded close.
  qn_test::WriteFile(play_dir / "r.tcl", ending.body +
                                             "get_tree_visible_info -id tv -file tv.txt -new true\n"
                                             "get_table_visible_info -id tb -file tb.txt -new true\n" +
                                             ending.close);
  Child play;
  ASSERT_TRUE(play.Start(play_dir, {"--window", "wrappers", "-log", "y.log", "-run_tcl", "r.tcl", "--dump-tree", "t.json"},
                         "views_replayed"));
  const std::string replayed = FindWindow("Wrappers");
  ASSERT_FALSE(replayed.empty());
  for (int i = 0; i < 600 && !fs::exists(play_dir / "tb.txt") && play.process.running(); ++i) Pause(100);
  ASSERT_TRUE(fs::exists(play_dir / "tb.txt")) << qn_test::ReadFile(play_dir / "err.txt");
  ASSERT_TRUE(play.process.Wait(30000));
  EXPECT_EQ(play.process.exit_code(), 0) << qn_test::ReadFile(play_dir / "err.txt");
  EXPECT_FALSE(fs::exists(play_dir / "x"));
  EXPECT_FALSE(fs::exists(rec_dir / "x"));
  const std::string tree = qn_test::ReadFile(play_dir / "t.json");
  EXPECT_EQ(tree, qn_test::ReadFile(rec_dir / "t.json"));
  // The replayed check boxes and selections show in the state labels.
  EXPECT_NE(tree.find("Open=checked"), std::string::npos) << tree;
  EXPECT_NE(tree.find("alpha=checked"), std::string::npos) << tree;
  EXPECT_NE(tree.find("one=checked"), std::string::npos) << tree;
  EXPECT_EQ(qn_test::ReadFile(play_dir / "tv.txt"),
            "header, Command, Shortcut\n"
            "1, Main Menu, \n"
            "  1, File, \n"
            "    1, Open, Ctrl+O\n"
            "    2, Save, Ctrl+S\n"
            "  2, Edit, \n"
            "2, Odd names, \n"
            "  1, a{b, -\n"
            "  2, \"q\", -\n"
            "  3, $x, -\n"
            "  , c\\, -\n"
            "  , [exec touch x], -\n"
            "  , two\nlines, -\n");
  EXPECT_EQ(qn_test::ReadFile(play_dir / "tb.txt"),
            "header, Name, Size, Note\n"
            "1, alpha, 10, first\n"
            "2, /work/designs/top.bit, 20,  padded \n"
            "3, a{b, 30, odd\n"
            "4, \"q\", 31, odd\n"
            "5, $x, 32, odd\n"
            "6, c\\, 33, odd\n"
            "7, [exec touch x], 34, odd\n"
            "8, two\nlines, 35, odd\n");
}
