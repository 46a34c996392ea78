// The walk over a window's widgets, for the tests that check that every
// change a user can make leaves a recorded line: from the widget tree a
// program writes when the window shows ("--trees-on-show"), every visible
// and enabled widget a user can change is changed by real X input while
// the program records.  A window a change opens (a dialog, a box, a file
// chooser) is closed by Escape, which must leave a line as well; a tool
// button's menu has each of its entries chosen in turn.  The walk
// prints the kinds of widget it drove, the widgets it skipped and why, and
// the changes that left no line.
#pragma once

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"
#include "x_input.h"

namespace qn_test::walk {

namespace fs = std::filesystem;
using namespace qn_test::x;

inline QJsonObject ReadJson(const fs::path& p) {
  QFile f(QString::fromStdString(p.string()));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(f.readAll()).object();
}

// One widget of a tree with its place on the screen.
struct Node {
  std::string cls, id, text, path;
  int x = 0, y = 0, w = 0, h = 0;
  bool checkable = false;
  QJsonObject json;
};

// Every visible and enabled widget of a tree, depth first, with screen
// coordinates (the window's geometry is the screen's, a widget's its
// parent's), but for the windows it holds.
inline void Collect(const QJsonObject& n, int ox, int oy, const std::string& parent, std::vector<Node>* out) {
  if (!n.value("visible").toBool() || !n.value("enabled").toBool()) return;
  // A window of its own below the root (a dialog of the window) is not
  // this window's.
  if (!parent.empty() && n.contains("title")) return;
  const QJsonArray g = n.value("geometry").toArray();
  Node node;
  node.cls = n.value("class").toString().toStdString();
  node.id = n.value("id").toString().toStdString();
  node.text = n.value("text").toString().toStdString();
  node.path = parent + "/" + (node.id.empty() ? node.cls : node.id);
  node.x = ox + g[0].toInt();
  node.y = oy + g[1].toInt();
  node.w = g[2].toInt();
  node.h = g[3].toInt();
  node.checkable = n.contains("check");
  node.json = n;
  out->push_back(node);
  for (const auto& c : n.value("children").toArray()) Collect(c.toObject(), node.x, node.y, node.path, out);
}

// The Qt class a widget's class derives from, as far as the walk cares,
// read from the class name of the scriptable wrappers ("TclLineEdit" is a
// line edit) or Qt's own.
inline std::string Kind(const std::string& cls) {
  static const std::vector<std::pair<std::string, std::string>> kKinds = {
      {"LineEdit", "field"},          {"ComboBox", "box"},         {"DoubleSpinBox", "spin box"},
      {"SpinBox", "spin box"},        {"CheckBox", "check box"},   {"RadioButton", "radio button"},
      {"GroupBox", "group box"},      {"PushButton", "button"},    {"ToolButton", "tool button"},
      {"TabBar", "tab bar"},          {"TreeView", "tree"},        {"TreeWidget", "tree"},
      {"TableView", "table"},         {"TableWidget", "table"},    {"ListWidget", "list"},
      {"ListView", "list"},           {"PlainTextEdit", "text edit"}, {"TextEdit", "text edit"},
      {"Slider", "slider"},           {"DeviceBox", "box"},        {"Console", "console"},
      {"BaseEditor", "text edit"},   {"MenuBar", "menu bar"},
  };
  for (const auto& [suffix, kind] : kKinds)
    if (cls.size() >= suffix.size() && cls.compare(cls.size() - suffix.size(), suffix.size(), suffix) == 0)
      return kind;
  return std::string();
}

// Popups and the insides of a composite widget (a box's list, a spin box's
// field, a view's scroll bars, headers and viewport) are left out: the
// composite is driven whole.  The widgets a view holds in its cells (on its
// viewport) are walked as widgets of their own.
inline bool IsInsideComposite(const std::string& path, const std::vector<Node>& all) {
  auto under = [&path](const std::string& p) {
    return path.size() > p.size() && path.compare(0, p.size() + 1, p + "/") == 0;
  };
  for (const Node& n : all) {
    const std::string k = Kind(n.cls);
    if (k == "tree" || k == "table" || k == "list") {
      const std::string cells = n.path + "/qt_scrollarea_viewport";
      if (under(n.path) && !under(cells)) return true;
    } else if ((k == "box" || k == "spin box" || k == "text edit" || k == "console") && under(n.path)) {
      return true;
    }
  }
  return false;
}

// One window and the widgets the walk leaves alone: id (or, for a widget
// without one, its text) → why.
struct Window {
  std::string name;   // printed
  std::string title;  // its title
  std::string shown;  // the id its shown tree is named after
  std::map<std::string, std::string> skip;
  // Widgets whose change is known to leave no line: printed, not failed.
  std::set<std::string> known_gaps;
  // The button that closes the window (empty: the window manager's close).
  std::string close_id;
  // At most this many widgets of one kind are driven (0: all); the rest are
  // named in the printout.
  int per_kind = 0;
};

// The recording's size: a change leaves a line, or adds to the line of the
// change that opened its window (a chooser's answer).
inline size_t ScriptSize(const fs::path& script) { return ReadFile(script).size(); }

struct Walk {
  std::vector<Node> nodes;
  std::map<std::string, int> driven;                             // kind → widgets
  std::vector<std::string> skipped, unrecorded, gaps, opened, left_open, chosen;  // "path: why"
};

// The point of a view (in its own coordinates) to click for a row that is
// not its current one and not of empty cells, the second row first and
// the first last; empty when none is shown.
inline std::vector<int> RowToClick(const QJsonObject& view) {
  const QJsonArray places = view.value("places").toArray();
  const QJsonValue current = view.value("current");
  std::vector<QJsonObject> order;
  for (int i : {1, 2, 3, 4, 5, 0})
    if (i < places.size()) order.push_back(places[i].toObject());
  for (const QJsonObject& p : order) {
    if (p.value("index") == current) continue;
    // A row of empty cells holds nothing to choose.
    if (p.value("text").toString().trimmed().isEmpty()) continue;
    const QJsonArray at = p.value("at").toArray();
    return {at[0].toInt() + std::min(40, at[2].toInt() / 2), at[1].toInt() + at[3].toInt() / 2};
  }
  return {};
}

// Changes one widget by real X input; false when the walk has no way to.
inline bool Drive(const Node& n, const std::string& kind) {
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
  // A spin box's edit ends, as a user ends it, when the focus leaves it.
  if (kind == "spin box") {
    if (!ClickAt(centre)) return false;
    Pause(150);
    return Keys({"Up", "Tab"});
  }
  // A console runs the typed line at Return.
  if (kind == "console") {
    if (!ClickAt(centre)) return false;
    Pause(150);
    return Type("expr 6*7") && Keys({"Return"});
  }
  if (kind == "text edit") {
    if (!ClickAt(centre)) return false;
    Pause(150);
    return Type("walk 2");
  }
  // A row of a view other than its current one (the second where it can),
  // from the places of rows the tree gives; the second tab of a bar.
  if (kind == "tree" || kind == "list" || kind == "table") {
    const std::vector<int> at = RowToClick(n.json);
    return !at.empty() && ClickAt({n.x + at[0], n.y + at[1]});
  }
  if (kind == "tab bar") return ClickAt({n.x + n.w * 3 / 4, centre[1]});
  return false;
}

// The trees of the windows shown since the last call (other than the
// walked one's and popups: a box's list, a menu, a tip), removed once read.
inline std::vector<fs::path> NewlyShown(const fs::path& dir, const std::string& walked) {
  static const std::set<std::string> kPopups = {"QComboBoxPrivateContainer", "QMenu", "QTipLabel"};
  std::vector<fs::path> shown;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string f = e.path().filename().string();
    if (f.rfind("shown-", 0) != 0 || e.path().extension() != ".json" || f == "shown-" + walked + ".json") continue;
    if (kPopups.count(ReadJson(e.path()).value("class").toString().toStdString())) {
      fs::remove(e.path());
      continue;
    }
    shown.push_back(e.path());
  }
  return shown;
}

// The tree of a menu shown since the last call (waiting up to 8 s for it: a
// loaded machine takes seconds over a menu's first show), removed once
// read; an empty object when none showed.
inline QJsonObject TakeShownMenu(const fs::path& dir) {
  for (int i = 0; i < 80; ++i) {
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string f = e.path().filename().string();
      if (f.rfind("shown-", 0) != 0 || e.path().extension() != ".json") continue;
      const QJsonObject tree = ReadJson(e.path());
      if (!tree.contains("entries")) continue;
      fs::remove(e.path());
      return tree;
    }
    Pause(100);
  }
  return {};
}

// Chooses each enabled entry of a tool button's menu in turn, by a click
// on the button (which opens the menu) and one on the entry; each choice
// must leave a line.  The entries that left none go to `unrecorded`.
inline void DriveMenuEntries(const Node& n, const fs::path& dir, const fs::path& script, const std::string& what,
                             std::vector<std::string>* unrecorded, std::vector<std::string>* chosen) {
  const QJsonArray entries = n.json.value("menu").toArray();
  for (int i = 0; i < entries.size(); ++i) {
    const QJsonObject entry = entries[i].toObject();
    if (!entry.value("enabled").toBool()) continue;
    const std::string text = entry.value("text").toString().toStdString();
    const size_t before = ScriptSize(script);
    if (!ClickAt({n.x + n.w / 2, n.y + n.h / 2})) continue;
    const QJsonObject menu = TakeShownMenu(dir);
    const QJsonArray shown = menu.value("entries").toArray();
    if (i >= shown.size()) {
      unrecorded->push_back(what + " menu entry \"" + text + "\": the menu did not show it");
      Keys({"Escape"});
      continue;
    }
    const QJsonArray g = menu.value("geometry").toArray();
    const QJsonArray at = shown[i].toObject().value("at").toArray();
    ClickAt({g[0].toInt() + at[0].toInt() + std::min(30, at[2].toInt() / 2), g[1].toInt() + at[1].toInt() + at[3].toInt() / 2});
    for (int waited = 0; waited < 2000 && ScriptSize(script) == before; waited += 100) Pause(100);
    chosen->push_back(what + " menu entry \"" + text + "\"");
    if (ScriptSize(script) == before) unrecorded->push_back(chosen->back());
    Pause(300);
  }
}

// The X window titled `title` (empty: with no title) shown at `g` (x, y,
// width, height on the screen, as its tree gives them): the topmost
// viewable one there.  A window without a title cannot be found by one,
// and a box may bear its window's title.  Empty when none is.
inline std::string WindowAt(const std::string& title, const std::vector<int>& g) {
  if (g.size() != 4) return std::string();
  const char* script =
      "import sys\n"
      "from Xlib import display, X\n"
      "d = display.Display()\n"
      "root = d.screen().root\n"
      "want = [int(v) for v in sys.argv[2:6]]\n"
      "found = []\n"
      "def look(w, depth):\n"
      "    for c in w.query_tree().children:\n"
      "        try:\n"
      "            if c.get_attributes().map_state != X.IsViewable: continue\n"
      "            g = c.get_geometry()\n"
      "            at = c.translate_coords(root, 0, 0)\n"
      "            names = [c.get_full_text_property(d.intern_atom('_NET_WM_NAME')), c.get_wm_name()]\n"
      "        except Exception:\n"
      "            continue\n"
      "        names = [n.decode('utf-8', 'replace') if isinstance(n, bytes) else (n or '') for n in names]\n"
      "        # A window without a title has no WM_NAME (Qt may name it after\n"
      "        # the program in _NET_WM_NAME).\n"
      "        named = sys.argv[1] in names if sys.argv[1] else not names[1]\n"
      "        if [-at.x, -at.y, g.width, g.height] == want and named:\n"
      "            found.append(c.id)\n"
      "        if depth < 1: look(c, depth + 1)\n"
      "look(root, 0)\n"
      "if not found: sys.exit(1)\n"
      "print(found[-1])\n";
  const RunResult r = XCall({"/usr/bin/python3", "-c", script, title, std::to_string(g[0]), std::to_string(g[1]),
                             std::to_string(g[2]), std::to_string(g[3])});
  if (r.exit_code != 0 || r.out.empty()) return std::string();
  return SplitLines(r.out)[0];
}

// Whether the X window `window` is still viewable.
inline bool Viewable(const std::string& window) {
  const char* script =
      "import sys\n"
      "from Xlib import display, X\n"
      "d = display.Display()\n"
      "try:\n"
      "    s = d.create_resource_object('window', int(sys.argv[1])).get_attributes().map_state\n"
      "except Exception:\n"
      "    sys.exit(1)\n"
      "sys.exit(0 if s == X.IsViewable else 1)\n";
  return XCall({"/usr/bin/python3", "-c", script, window}).exit_code == 0;
}

// Closes a window that a change opened, found by its title at the place
// its shown tree gives (by its title alone when it moved since): Escape
// while it has the focus, then the window manager's close; false when it
// stays.
inline bool CloseOpened(const QJsonObject& tree) {
  const std::string title = tree.value("title").toString().toStdString();
  std::vector<int> g;
  for (const QJsonValue& v : tree.value("geometry").toArray()) g.push_back(v.toInt());
  std::string w;
  for (int i = 0; i < 10 && w.empty(); ++i) {
    w = WindowAt(title, g);
    if (w.empty()) Pause(100);
  }
  if (w.empty() && !title.empty()) w = FindWindow(title, 1);
  // Gone already (a box its change closed again).
  if (w.empty()) return true;
  XCall({"/usr/bin/xdotool", "windowfocus", "--sync", w});
  Keys({"Escape"});
  for (int i = 0; i < 10; ++i) {
    if (!Viewable(w)) return true;
    Pause(100);
  }
  SendDeleteWindow(w);
  for (int i = 0; i < 30; ++i) {
    if (!Viewable(w)) return true;
    Pause(100);
  }
  return false;
}

// Walks the window whose shown tree `dir` holds (waiting for it), the
// program recording into `script`.
// The window's tree as it is now: "now-<id>.json" written after `after`
// (waiting up to 2 s for it); empty when none comes (the window is gone).
inline std::vector<Node> TreeNow(const fs::path& dir, const std::string& id, fs::file_time_type after) {
  const fs::path now = dir / ("now-" + id + ".json");
  std::vector<Node> all;
  for (int i = 0; i < 20; ++i) {
    std::error_code ec;
    if (fs::exists(now) && fs::last_write_time(now, ec) > after) {
      Collect(ReadJson(now), 0, 0, "", &all);
      break;
    }
    Pause(100);
  }
  return all;
}

// The node of `all` that is `n` (the same path, text and place among its
// like); null when it is not shown any more.
inline const Node* Same(const Node& n, const std::vector<Node>& from, const std::vector<Node>& all) {
  int ordinal = 0;
  for (const Node& o : from) {
    if (&o == &n) break;
    if (o.path == n.path && o.text == n.text) ++ordinal;
  }
  for (const Node& o : all)
    if (o.path == n.path && o.text == n.text && ordinal-- == 0) return &o;
  return nullptr;
}

inline Walk WalkWindow(const Window& win, const fs::path& dir, const fs::path& script, Program& rec) {
  Walk walk;
  const fs::path shown = dir / ("shown-" + win.shown + ".json");
  for (int i = 0; i < 100 && !fs::exists(shown); ++i) Pause(100);
  Pause(300);
  for (const fs::path& p : NewlyShown(dir, win.shown)) fs::remove(p);
  // The widgets as the window shows them once it settled; each is looked
  // up again in the window's newest tree before it is driven, as earlier
  // changes may have moved or hidden it.  The widgets the changes brought
  // up (a page, a tab, a table of another mode) are walked after them, in
  // up to three more rounds.
  walk.nodes = TreeNow(dir, win.shown, fs::file_time_type::clock::now());
  // The widgets taken up: by path, and by text for a widget without an id
  // (a changed value is the same widget).
  std::set<std::string> seen;
  auto key = [](const Node& n) { return n.id.empty() ? n.path + '\x01' + n.text : n.path; };
  std::map<std::string, int> over;  // kind → widgets left for the bound
  bool gone = false;
  // Closes the windows a change opened, each in turn (a box may follow a
  // chooser), naming the change.
  auto close_opened = [&](const std::string& what) {
    for (int round = 0; round < 3; ++round) {
      const std::vector<fs::path> opened_trees = NewlyShown(dir, win.shown);
      if (opened_trees.empty()) break;
      for (const fs::path& p : opened_trees) {
        const QJsonObject tree = ReadJson(p);
        const std::string title = tree.value("title").toString().toStdString();
        const size_t lines = ScriptSize(script);
        const bool closed = CloseOpened(tree);
        Pause(300);
        const std::string opened = what + " opened \"" +
                                   (title.empty() ? tree.value("id").toString().toStdString() + "\" (no title)"
                                                  : title + "\"");
        walk.opened.push_back(opened);
        if (!closed) walk.left_open.push_back(opened);
        else if (ScriptSize(script) == lines) walk.unrecorded.push_back(opened + ", whose close");
        fs::remove(p);
      }
      Pause(700);
    }
  };
  // A menu bar: each entry of each of its menus chosen in turn (an entry
  // that opens a menu, each of that menu's entries), by a click on the
  // bar's title and on each entry on the way; each choice must leave a
  // line, and a window it opens is closed.
  auto click_entry = [](const QJsonObject& menu, const QJsonObject& entry) {
    const QJsonArray g = menu.value("geometry").toArray();
    const QJsonArray at = entry.value("at").toArray();
    return ClickAt({g[0].toInt() + at[0].toInt() + std::min(30, at[2].toInt() / 2),
                    g[1].toInt() + at[1].toInt() + at[3].toInt() / 2});
  };
  auto drive_menu_bar = [&](const Node& bar) {
    const QJsonArray titles = bar.json.value("entries").toArray();
    for (const QJsonValue& tv : titles) {
      const QJsonObject title = tv.toObject();
      if (!title.value("enabled").toBool()) continue;
      const QJsonArray at = title.value("at").toArray();
      const std::vector<int> title_at = {bar.x + at[0].toInt() + at[2].toInt() / 2, bar.y + at[1].toInt() + at[3].toInt() / 2};
      // The path of entries to the one chosen: its index in each menu.
      std::vector<std::vector<int>> paths;
      ClickAt(title_at);
      const QJsonObject menu = TakeShownMenu(dir);
      const QJsonArray entries = menu.value("entries").toArray();
      for (int i = 0; i < entries.size(); ++i) {
        const QJsonObject e = entries[i].toObject();
        if (!e.value("enabled").toBool()) continue;
        if (!e.value("submenu").toBool()) {
          paths.push_back({i});
          continue;
        }
        click_entry(menu, e);
        const QJsonObject sub = TakeShownMenu(dir);
        const QJsonArray sub_entries = sub.value("entries").toArray();
        for (int j = 0; j < sub_entries.size(); ++j)
          if (sub_entries[j].toObject().value("enabled").toBool() && !sub_entries[j].toObject().value("submenu").toBool())
            paths.push_back({i, j});
      }
      Keys({"Escape", "Escape", "Escape"});
      Pause(300);
      for (const std::vector<int>& path : paths) {
        const size_t before = ScriptSize(script);
        std::string what = bar.path + " \"" + title.value("text").toString().toStdString() + "\"";
        ClickAt(title_at);
        QJsonObject shown = TakeShownMenu(dir);
        bool ok = !shown.isEmpty();
        for (size_t k = 0; ok && k < path.size(); ++k) {
          const QJsonArray es = shown.value("entries").toArray();
          ok = path[k] < es.size();
          if (!ok) break;
          const QJsonObject e = es[path[k]].toObject();
          what += " > \"" + e.value("text").toString().toStdString() + "\"";
          click_entry(shown, e);
          if (k + 1 < path.size()) shown = TakeShownMenu(dir);
          ok = !shown.isEmpty();
        }
        if (!ok) {
          walk.unrecorded.push_back(what + ": the menu did not show the entry");
          Keys({"Escape", "Escape", "Escape"});
          continue;
        }
        for (int waited = 0; waited < 6000; waited += 100) {
          Pause(100);
          if (!NewlyShown(dir, win.shown).empty()) break;
          if (waited >= 700 && ScriptSize(script) != before) break;
        }
        walk.chosen.push_back(what);
        if (ScriptSize(script) == before) walk.unrecorded.push_back(what);
        close_opened(what);
      }
    }
  };
  std::string last_driven;
  for (int pass = 0; pass < 4 && !gone; ++pass) {
    std::vector<Node> all;
    if (pass == 0) {
      all = walk.nodes;
    } else {
      for (const Node& n : TreeNow(dir, win.shown, fs::file_time_type::clock::now()))
        if (!seen.count(key(n))) all.push_back(n);
    }
    bool any = false;
    for (const Node& n : all) any = any || (!Kind(n.cls).empty() && !IsInsideComposite(n.path, all));
    if (!any) break;
    for (const Node& n : all) seen.insert(key(n));
    for (const Node& first : all) {
      if (!rec.process.running()) break;
      const std::vector<Node> now = TreeNow(dir, win.shown, fs::file_time_type::clock::now());
      if (now.empty()) {
        walk.unrecorded.push_back("the window, which went before the walk ended (after " + first.path + ")");
        gone = true;
        break;
      }
      const Node* found = Same(first, all, now);
      if (!found) {
        if (!Kind(first.cls).empty() && !IsInsideComposite(first.path, all))
          walk.skipped.push_back(first.path + " (" + Kind(first.cls) + "): no longer shown after the changes before it");
        continue;
      }
      const Node& n = *found;
      if (IsInsideComposite(n.path, now)) continue;
      const std::string kind = Kind(n.cls);
      if (kind.empty()) continue;  // not a widget a user changes (labels, frames, bars)
      auto s = win.skip.find(n.id);
      if (s == win.skip.end() && n.id.empty()) s = win.skip.find(n.text);
      if (s != win.skip.end()) {
        walk.skipped.push_back(n.path + " (" + kind + "): " + s->second);
        continue;
      }
      if (kind == "group box" && !n.checkable) continue;
      if ((kind == "field" || kind == "text edit" || kind == "console") && n.json.value("readonly").toBool()) {
        walk.skipped.push_back(n.path + " (" + kind + "): read-only, the window fills it");
        continue;
      }
      if (kind == "radio button" && n.json.value("check").toBool()) {
        walk.skipped.push_back(n.path + " (" + kind + "): chosen already, a click changes nothing");
        continue;
      }
      if (kind == "box" && n.json.contains("count") && n.json.value("count").toInt() < 2) {
        walk.skipped.push_back(n.path + " (" + kind + "): holds no entry to choose but its current one");
        continue;
      }
      if ((kind == "list" || kind == "tree" || kind == "table") && RowToClick(n.json).empty()) {
        walk.skipped.push_back(n.path + " (" + kind + "): shows no row of items to click but its current one");
        continue;
      }
      if (win.per_kind > 0 && walk.driven[kind] >= win.per_kind) {
        ++over[kind];
        continue;
      }
      // A window the last change opened late (after its line came) is
      // that change's, and is closed before this one is driven.
      if (!last_driven.empty()) close_opened(last_driven + " (late)");
      if (kind == "menu bar") {
        drive_menu_bar(n);
        ++walk.driven["menu bar"];
        continue;
      }
      if (kind == "tool button" && n.json.value("menu").isArray()) {
        DriveMenuEntries(n, dir, script, n.path + (n.id.empty() ? " \"" + n.text + "\"" : ""), &walk.unrecorded,
                         &walk.chosen);
        ++walk.driven["tool button menu"];
        last_driven = n.path;
        continue;
      }
      const size_t before = ScriptSize(script);
      if (!Drive(n, kind)) {
        walk.skipped.push_back(n.path + " (" + kind + "): no way to change it by input");
        continue;
      }
      // A window the change opens shows its tree 300 ms after it shows; a
      // line may come first (an action) or after it (a chooser's answer).
      // A loaded machine may show the window seconds late.
      for (int waited = 0; waited < 6000; waited += 100) {
        Pause(100);
        if (!NewlyShown(dir, win.shown).empty()) break;
        if (waited >= 700 && ScriptSize(script) != before) break;
      }
      const std::string what = n.path + (n.id.empty() && !n.text.empty() ? " \"" + n.text + "\"" : "") + " (" + kind + ")";
      if (ScriptSize(script) == before && kind == "field") {
        // A field whose checks refuse the typed text (a validator) is not
        // changed, and needs no line.
        const std::vector<Node> after = TreeNow(dir, win.shown, fs::file_time_type::clock::now());
        const Node* same = Same(n, now, after);
        if (!same) {
          for (const Node& o : after)
            if (o.path == n.path) same = &o;
        }
        if (same && same->text == n.text) {
          walk.skipped.push_back(what + ": took none of the typed text");
          continue;
        }
      }
      ++walk.driven[kind];
      if (ScriptSize(script) == before) (win.known_gaps.count(n.id.empty() ? n.text : n.id) ? walk.gaps : walk.unrecorded).push_back(what);
      close_opened(what);
      last_driven = what;
    }
  }
  if (!last_driven.empty()) {
    Pause(1000);
    close_opened(last_driven + " (late)");
  }
  for (const auto& [kind, count] : over)
    walk.skipped.push_back(std::to_string(count) + " more " + kind + " widgets: at most " +
                           std::to_string(win.per_kind) + " of a kind are driven");
  return walk;
}

// What the walk did, as printed.
inline std::string Report(const Window& win, const Walk& walk) {
  std::string report = "window " + win.name + ": drove";
  for (const auto& [kind, count] : walk.driven) report += " " + kind + " x" + std::to_string(count) + ",";
  for (const std::string& s : walk.chosen) report += "\n  chose " + s;
  for (const std::string& s : walk.opened) report += "\n  " + s + ", closed by Escape";
  for (const std::string& s : walk.skipped) report += "\n  skipped " + s;
  for (const std::string& s : walk.gaps) report += "\n  known gap, no line for " + s;
  for (const std::string& s : walk.unrecorded) report += "\n  NOT RECORDED " + s;
  for (const std::string& s : walk.left_open) report += "\n  LEFT OPEN " + s;
  return report;
}

// The trees alike but for the lists Qt builds for a box on its first
// opening, the popups a run left behind, the geometry of hidden widgets
// (laid out when they last showed) and the console's lines of a command's
// time and memory.  Where the runs worked in folders of their own, each
// folder's path (a default file beside it) is read as the same word.
inline bool SameTree(const fs::path& a, const fs::path& b, std::string* diff = nullptr,
                     const fs::path& a_folder = {}, const fs::path& b_folder = {}) {
  const char* compare =
      "import json, sys\n"
      "def strip(n):\n"
      "    if not n.get('visible'):\n"
      "        n.pop('geometry', None)\n"
      "    n['children'] = [strip(c) for c in n.get('children', [])\n"
      "                     if c['class'] not in ('QComboBoxPrivateContainer', 'QMenu')]\n"
      "    return n\n"
      "def first(x, y, path):\n"
      "    if type(x) != type(y):\n"
      "        return path\n"
      "    if isinstance(x, dict):\n"
      "        for k in sorted(set(x) | set(y)):\n"
      "            d = first(x.get(k), y.get(k), path + '/' + str(x.get('id') or x.get('class', '')) + '.' + k)\n"
      "            if d: return d\n"
      "        return None\n"
      "    if isinstance(x, list):\n"
      "        for i in range(max(len(x), len(y))):\n"
      "            if i >= len(x) or i >= len(y): return path + '[%d]' % i\n"
      "            d = first(x[i], y[i], path + '[%d]' % i)\n"
      "            if d: return d\n"
      "        return None\n"
      "    return None if x == y else '%s: %r / %r' % (path, x, y)\n"
      "def plain(x, folder):\n"
      "    if isinstance(x, dict):\n"
      "        return {k: plain(v, folder) for k, v in x.items()}\n"
      "    if isinstance(x, list):\n"
      "        return [plain(v, folder) for v in x]\n"
      "    if isinstance(x, str):\n"
      "        if folder: x = x.replace(folder, '<folder>')\n"
      "        return '\\n'.join(l for l in x.split('\\n') if not l.startswith(('RUN-1003 :', 'RUN-1004 :')))\n"
      "    return x\n"
      "x, y = (plain(strip(json.load(open(f))), d) for f, d in ((sys.argv[1], sys.argv[3]), (sys.argv[2], sys.argv[4])))\n"
      "d = first(x, y, '')\n"
      "print(d or '')\n"
      "sys.exit(1 if d else 0)\n";
  const RunResult r =
      XCall({"/usr/bin/python3", "-c", compare, a.string(), b.string(), a_folder.string(), b_folder.string()});
  if (diff) *diff = r.out;
  return r.exit_code == 0;
}

}  // namespace qn_test::walk
