// A walk over the widgets of each window of the test program: from the
// widget tree the window writes when it shows, every visible and enabled
// widget a user can change is changed by real X input while the program
// records; the recording, played by a fresh run in another folder and home,
// ends on the same widget tree.  The walk prints the kinds of widget it
// drove, the widgets it skipped and why, and the changes that left no line.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "harness_run.h"
#include "platform/process.h"
#include "test_support.h"
#include "x_input.h"

namespace fs = std::filesystem;

namespace {

using namespace qn_test::x;

using gui_test::Harness;
using gui_test::Tool;

QJsonObject ReadJson(const fs::path& p) {
  QFile f(QString::fromStdString(p.string()));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(f.readAll()).object();
}

// One widget of a tree with its place on the screen.
struct Node {
  std::string cls, id, path;
  int x = 0, y = 0, w = 0, h = 0;
  bool checkable = false;
  QJsonObject json;
};

// Every visible and enabled widget of a tree, depth first, with screen
// coordinates (the window's geometry is the screen's, a widget's its
// parent's).  Popups and the insides of a composite widget (a box's list, a
// spin box's field, a view's scroll bars and viewport) are left out: the
// composite is driven whole.
void Collect(const QJsonObject& n, int ox, int oy, const std::string& parent, std::vector<Node>* out) {
  if (!n.value("visible").toBool() || !n.value("enabled").toBool()) return;
  const QJsonArray g = n.value("geometry").toArray();
  Node node;
  node.cls = n.value("class").toString().toStdString();
  node.id = n.value("id").toString().toStdString();
  node.path = parent + "/" + (node.id.empty() ? node.cls : node.id);
  node.x = ox + g[0].toInt();
  node.y = oy + g[1].toInt();
  node.w = g[2].toInt();
  node.h = g[3].toInt();
  node.checkable = n.contains("check");
  node.json = n;
  out->push_back(node);
  for (const auto& c : n.value("children").toArray())
    Collect(c.toObject(), node.x, node.y, node.path, out);
}

// The Qt class a widget's class derives from, as far as the walk cares,
// read from the class name of the scriptable wrappers ("TclLineEdit" is a
// line edit) or Qt's own.
std::string Kind(const std::string& cls) {
  static const std::vector<std::pair<std::string, std::string>> kKinds = {
      {"LineEdit", "field"},         {"ComboBox", "box"},         {"DoubleSpinBox", "spin box"},
      {"SpinBox", "spin box"},       {"CheckBox", "check box"},   {"RadioButton", "radio button"},
      {"GroupBox", "group box"},     {"PushButton", "button"},    {"ToolButton", "tool button"},
      {"TabBar", "tab bar"},         {"TreeView", "tree"},        {"TreeWidget", "tree"},
      {"TableView", "table"},        {"TableWidget", "table"},    {"ListWidget", "list"},
      {"ListView", "list"},          {"PlainTextEdit", "text edit"}, {"TextEdit", "text edit"},
      {"Slider", "slider"},
  };
  for (const auto& [suffix, kind] : kKinds)
    if (cls.size() >= suffix.size() && cls.compare(cls.size() - suffix.size(), suffix.size(), suffix) == 0)
      return kind;
  return std::string();
}

bool IsInsideComposite(const std::string& path, const std::vector<Node>& all) {
  for (const Node& n : all) {
    const std::string k = Kind(n.cls);
    if ((k == "box" || k == "spin box" || k == "tree" || k == "table" || k == "list" || k == "text edit") &&
        path.size() > n.path.size() && path.compare(0, n.path.size() + 1, n.path + "/") == 0)
      return true;
  }
  return false;
}

// One window of the test program and the widgets the walk leaves alone:
// id → why.
struct Window {
  std::string name;        // --window (empty: the main harness window)
  std::string title;       // its title
  std::string shown;       // the id its shown tree is named after
  std::map<std::string, std::string> skip;
  // Widgets whose change is known to leave no line: printed, not failed.
  std::set<std::string> known_gaps;
  // The button that closes the window (empty: the window manager's close).
  std::string close_id;
};

// The recording's lines.
size_t LineCount(const fs::path& script) { return qn_test::SplitLines(qn_test::ReadFile(script)).size(); }

struct Walk {
  std::vector<Node> nodes;
  std::map<std::string, int> driven;               // kind → widgets
  std::vector<std::string> skipped, unrecorded, gaps;  // "path: why"
};

// Changes one widget by real X input; false when the walk has no way to.
bool Drive(const Node& n, const std::string& kind) {
  const std::vector<int> centre = {n.x + n.w / 2, n.y + n.h / 2};
  if (kind == "field") {
    if (!ClickAt(centre)) return false;
    Pause(150);
    Keys({"ctrl+a"});
    // Return ends the edit, as the field's line is written when it does.
    return Type("walk 1") && Keys({"Return"});
  }
  // A check box or radio button takes clicks on its box and text only,
  // and a layout may make it far wider than they are.
  if (kind == "check box" || kind == "radio button") return ClickAt({n.x + 8, centre[1]});
  if (kind == "button" || kind == "tool button") return ClickAt(centre);
  if (kind == "group box") return n.checkable && ClickAt({n.x + 10, n.y + 8});
  if (kind == "box") {
    if (!ClickAt(centre)) return false;
    Pause(300);
    return Keys({"Down", "Return"});
  }
  if (kind == "spin box") {
    if (!ClickAt(centre)) return false;
    Pause(150);
    return Keys({"Up"});
  }
  if (kind == "text edit") {
    if (!ClickAt(centre)) return false;
    Pause(150);
    return Type("walk 2");
  }
  // A row below the first of a view (the first is often the current
  // one), the second tab of a bar.
  if (kind == "tree" || kind == "list" || kind == "table")
    return ClickAt({n.x + std::min(60, n.w / 2), n.y + std::min(62, n.h / 2)});
  if (kind == "tab bar") return ClickAt({n.x + n.w * 3 / 4, centre[1]});
  return false;
}

Walk WalkWindow(const Window& win, const qn_test::TempDir& dir, qn_test::x::Program& rec) {
  Walk walk;
  const fs::path shown = dir / ("shown-" + win.shown + ".json");
  for (int i = 0; i < 100 && !fs::exists(shown); ++i) Pause(100);
  Pause(300);
  std::vector<Node>& all = walk.nodes;
  Collect(ReadJson(shown), 0, 0, "", &all);
  for (const Node& n : all) {
    if (!rec.process.running()) break;
    if (IsInsideComposite(n.path, all)) continue;
    const std::string kind = Kind(n.cls);
    if (kind.empty()) continue;  // not a widget a user changes (labels, frames, bars)
    auto s = win.skip.find(n.id);
    if (s == win.skip.end() && n.id.empty()) s = win.skip.find(n.json.value("text").toString().toStdString());
    if (s != win.skip.end()) {
      walk.skipped.push_back(n.path + " (" + kind + "): " + s->second);
      continue;
    }
    if (kind == "group box" && !n.checkable) continue;
    if (kind == "list" && n.json.contains("items") && n.json.value("items").toArray().isEmpty()) {
      walk.skipped.push_back(n.path + " (" + kind + "): holds no item to click");
      continue;
    }
    const size_t before = LineCount(dir / "r.tcl");
    if (!Drive(n, kind)) {
      walk.skipped.push_back(n.path + " (" + kind + "): no way to change it by input");
      continue;
    }
    Pause(400);
    ++walk.driven[kind];
    if (LineCount(dir / "r.tcl") == before)
      (win.known_gaps.count(n.id) ? walk.gaps : walk.unrecorded).push_back(n.path + " (" + kind + ")");
  }
  return walk;
}

// The trees alike but for the lists Qt builds for a box on its first
// opening and the popups a run left behind.
bool SameTree(const fs::path& a, const fs::path& b) {
  const char* compare =
      "import json, sys\n"
      "def strip(n):\n"
      "    n['children'] = [strip(c) for c in n.get('children', [])\n"
      "                     if c['class'] not in ('QComboBoxPrivateContainer', 'QMenu')]\n"
      "    return n\n"
      "x, y = (strip(json.load(open(f))) for f in sys.argv[1:3])\n"
      "sys.exit(0 if x == y else 1)\n";
  return Tool({"/usr/bin/python3", "-c", compare, a.string(), b.string()}).exit_code == 0;
}

void RunWalk(const Window& win) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X server (xvfb-run)";
  qn_test::TempDir rec_dir, play_dir;
  fs::create_directories(rec_dir / "home");
  fs::create_directories(play_dir / "home");
  std::vector<std::string> args = {Harness().string()};
  if (!win.name.empty()) args.insert(args.end(), {"--window", win.name});

  Program rec;
  std::vector<std::string> rec_args = args;
  rec_args.insert(rec_args.end(), {"-record_tcl", "r.tcl", "--trees-on-show", "--dump-tree", "t.json"});
  ASSERT_TRUE(rec.Start(rec_dir, rec_args));
  const std::string x_window = FindWindow(win.title);
  ASSERT_FALSE(x_window.empty()) << qn_test::ReadFile(rec_dir / "err.txt");
  const Walk walk = WalkWindow(win, rec_dir, rec);
  ASSERT_TRUE(rec.process.running()) << "the walk ended the window\n" << qn_test::ReadFile(rec_dir / "r.tcl");
  std::string report = "window " + (win.name.empty() ? std::string("harness") : win.name) + ": drove";
  for (const auto& [kind, count] : walk.driven) report += " " + kind + " x" + std::to_string(count) + ",";
  for (const std::string& s : walk.skipped) report += "\n  skipped " + s;
  for (const std::string& s : walk.gaps) report += "\n  known gap, no line for " + s;
  for (const std::string& s : walk.unrecorded) report += "\n  NOT RECORDED " + s;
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
  EXPECT_FALSE(walk.driven.empty()) << report;
  EXPECT_TRUE(walk.unrecorded.empty()) << report << "\n" << script;

  qn_test::WriteFile(play_dir / "r.tcl", script);
  Program play;
  std::vector<std::string> play_args = args;
  play_args.insert(play_args.end(), {"-run_tcl", "r.tcl", "--dump-tree", "t.json"});
  ASSERT_TRUE(play.Start(play_dir, play_args));
  ASSERT_TRUE(play.process.Wait(60000)) << script;
  EXPECT_EQ(play.process.exit_code(), 0) << qn_test::ReadFile(play_dir / "err.txt") << script;
  EXPECT_TRUE(SameTree(rec_dir / "t.json", play_dir / "t.json")) << report << "\n" << script;
}

TEST(WidgetWalkReplay, HarnessWindow) {
  RunWalk({"", "Harness", "Harness",
           {{"Server", "opens the server dialog, whose own replay test drives it"},
            {"Message", "opens a message box, whose own replay test drives it"},
            {"Add", "opens a file chooser, whose own replay test drives it"}},
           {},
           ""});
}

TEST(WidgetWalkReplay, SettingsWindow) {
  RunWalk({"settings", "Settings", "Settings",
           {{"Cancel", "closes the window; the walk ends with it"},
            {"OK", "closes the window; the walk ends with it"},
            {"CopyTheme", "opens the copy dialog, whose own replay test drives it"}},
           // A click on a page of the tree at the walk's point leaves no line.
           {"SettingsTree"},
           // The window manager's close of this window leaves no line either:
           // the walk ends it by its Cancel button.
           "Cancel"});
}

}  // namespace
