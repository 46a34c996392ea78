// The scriptable wrappers on large contents, through the real automation
// manager (offscreen without an X display), one case each.
//
//   gui_wrappers_bench [--rows N] [case ...]
//
// Cases (all by default):
//   tree_visible_info    get_tree_visible_info of a tree view of N rows
//                        (1,000 top-level nodes, the rest their children)
//                        of 4 columns into a file; the same bytes as one
//                        open of the file per line, timed beside it
//   table_visible_info   get_table_visible_info of a table view of N rows
//                        of 4 columns, checked the same way
//   select_tree_nodes    select_specified_nodes of N/10 node paths spread
//                        over the tree view of N rows
//   select_table_cells   select_specified_nodes of N/10 cells of the table
//   select_tree_widget_items
//                        select_specified_nodes of N/10 item paths in a
//                        tree widget of N items
//   setup_model_data     the shortcut tree's setupModelData of 20,000
//                        records, in 200 menus and all under one menu
//   apply_shortcuts      applyShortcuts of 2,000 registered actions over a
//                        schema of 20,000 rows (HOME is a temporary folder)
//
// Prints per case: the wall time of the automation command, a figure of
// the case, and the peak resident memory of the command above the resident
// memory before it (the peak is reset through /proc/self/clear_refs first;
// the contents and the comparison are made outside).
//
// A case is a name and a function in kCases; it gets the options and fills
// a Figures.
#include <tcl.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <QAction>

#include "gui/gui_cmd_manager.h"
#include "gui/shortcut_names.h"
#include "gui/shortcuts_manager.h"
#include "gui/shortcuts_tree.h"
#include "gui/tcl_item_views.h"
#include "gui/tcl_wrapper_common.h"

namespace {

struct Options {
  int rows = 100000;
  QString dir;
};

struct Figures {
  bool ok = false;
  double seconds = 0;
  long peak_kb = -1;  // of the timed command alone, when the case measures it
  std::string note;
};

long StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string k;
  while (in >> k) {
    if (k == key) {
      long kb = 0;
      in >> kb;
      return kb;
    }
    std::getline(in, k);
  }
  return 0;
}

bool ResetPeak() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
  return static_cast<bool>(f);
}

// Runs one automation line, timing it and measuring its own peak memory.
struct Timed {
  int rc;
  double seconds;
  long peak_kb;
};

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

QApplication& App() {
  static int argc = 1;
  static char name[] = "gui_wrappers_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = nullptr;
  if (!app) {
    if (!qEnvironmentVariableIsSet("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app = new QApplication(argc, argv);
    gui::GuiCmdManager::setCommandPauseMs(0);
  }
  return *app;
}

int Eval(const QString& line) { return gui::GuiCmdManager::instance()->evalLine(line); }

Timed TimedEval(const QString& line) {
  const long before = StatusKb("VmRSS:");
  ResetPeak();
  const auto t0 = Clock::now();
  const int rc = Eval(line);
  const double s = Since(t0);
  return {rc, s, StatusKb("VmHWM:") - before};
}

// Generated contents: cell texts made on request, so that the figures are
// those of the wrappers rather than of an item store.  Top-level rows have
// internal id 0; a child has its parent's row + 1.
class TreeModel : public QAbstractItemModel {
 public:
  TreeModel(int top, int children) : top_(top), children_(children) {}
  QModelIndex index(int row, int column, const QModelIndex& parent) const override {
    if (row < 0 || column < 0 || column >= 4) return {};
    if (!parent.isValid()) return row < top_ ? createIndex(row, column, quintptr(0)) : QModelIndex();
    if (parent.internalId() != 0 || row >= children_) return {};
    return createIndex(row, column, quintptr(parent.row() + 1));
  }
  QModelIndex parent(const QModelIndex& child) const override {
    if (!child.isValid() || child.internalId() == 0) return {};
    return createIndex(int(child.internalId() - 1), 0, quintptr(0));
  }
  int rowCount(const QModelIndex& parent) const override {
    if (!parent.isValid()) return top_;
    return parent.internalId() == 0 && parent.column() == 0 ? children_ : 0;
  }
  int columnCount(const QModelIndex&) const override { return 4; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    return text(index);
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (role != Qt::DisplayRole) return {};
    return o == Qt::Horizontal ? QStringLiteral("Column %1").arg(section) : QString::number(section + 1);
  }
  static QString text(const QModelIndex& i) {
    return i.internalId() == 0 ? QStringLiteral("node %1.%2").arg(i.row()).arg(i.column())
                               : QStringLiteral("leaf %1.%2.%3").arg(i.internalId() - 1).arg(i.row()).arg(i.column());
  }

 private:
  int top_, children_;
};

class TableModel : public QAbstractTableModel {
 public:
  explicit TableModel(int rows) : rows_(rows) {}
  int rowCount(const QModelIndex& p) const override { return p.isValid() ? 0 : rows_; }
  int columnCount(const QModelIndex& p) const override { return p.isValid() ? 0 : 4; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    return QStringLiteral("cell %1.%2").arg(index.row()).arg(index.column());
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (role != Qt::DisplayRole) return {};
    return o == Qt::Horizontal ? QStringLiteral("Column %1").arg(section) : QString::number(section + 1);
  }

 private:
  int rows_;
};

struct TreeFixture {
  explicit TreeFixture(const Options& o) : top(1000), children(o.rows / 1000 - 1), model(top, children) {
    App();
    view = std::make_unique<gui::TclTreeView>(QStringLiteral("tv"));
    view->setModel(&model);
  }
  int top, children;
  TreeModel model;
  std::unique_ptr<gui::TclTreeView> view;
};

struct TableFixture {
  explicit TableFixture(const Options& o) : model(o.rows) {
    App();
    view = std::make_unique<gui::TclTableView>(QStringLiteral("tb"));
    view->setModel(&model);
  }
  TableModel model;
  std::unique_ptr<gui::TclTableView> view;
};

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The dump with the file opened once per line, as a comparison: lines of
// the same form handed over one by one.
double PerLineDump(const QStringList& lines, const QString& path) {
  const auto t0 = Clock::now();
  for (int i = 0; i < lines.size(); ++i) gui::GuiCmdManager::outputResult(lines[i], path, i == 0);
  return Since(t0);
}

void TreeLines(const TreeModel& m, QStringList* lines) {
  lines->append(gui::headerLine(&m));
  for (int r = 0; r < m.rowCount(QModelIndex()); ++r) {
    const QModelIndex node = m.index(r, 0, QModelIndex());
    QStringList f{QString::number(r + 1)};
    for (int c = 0; c < 4; ++c) f << TreeModel::text(m.index(r, c, QModelIndex()));
    lines->append(f.join(QStringLiteral(", ")));
    for (int k = 0; k < m.rowCount(node); ++k) {
      QStringList g{QString::number(k + 1)};
      for (int c = 0; c < 4; ++c) g << TreeModel::text(m.index(k, c, node));
      lines->append(QStringLiteral("  ") + g.join(QStringLiteral(", ")));
    }
  }
}

Figures Dump(const Options& o, const QString& command, const QStringList& per_line, const QString& id) {
  Figures r;
  const QString path = o.dir + QStringLiteral("/dump.txt");
  const Timed t = TimedEval(command + QStringLiteral(" -id ") + id + QStringLiteral(" -file ") + path +
                            QStringLiteral(" -new true"));
  const int rc = t.rc;
  r.seconds = t.seconds;
  r.peak_kb = t.peak_kb;
  const QByteArray once = ReadAll(path);
  const double per_line_s = PerLineDump(per_line, o.dir + QStringLiteral("/per_line.txt"));
  const QByteArray reference = ReadAll(o.dir + QStringLiteral("/per_line.txt"));
  r.ok = rc == TCL_OK && !once.isEmpty() && once == reference;
  char note[160];
  std::snprintf(note, sizeof note, "%lld bytes, %d lines; one open per line: %.3f s, %s", qlonglong(once.size()),
                int(per_line.size()), per_line_s, once == reference ? "same bytes" : "BYTES DIFFER");
  r.note = note;
  QFile::remove(path);
  QFile::remove(o.dir + QStringLiteral("/per_line.txt"));
  return r;
}

Figures TreeVisibleInfo(const Options& o) {
  TreeFixture t(o);
  QStringList lines;
  TreeLines(t.model, &lines);
  return Dump(o, QStringLiteral("get_tree_visible_info"), lines, QStringLiteral("tv"));
}

Figures TableVisibleInfo(const Options& o) {
  TableFixture t(o);
  QStringList lines{gui::headerLine(&t.model)};
  for (int r = 0; r < o.rows; ++r) {
    QStringList f{QString::number(r + 1)};
    for (int c = 0; c < 4; ++c) f << t.model.index(r, c).data().toString();
    lines << f.join(QStringLiteral(", "));
  }
  return Dump(o, QStringLiteral("get_table_visible_info"), lines, QStringLiteral("tb"));
}

// A command line whose "-index" is one list word of the names.
QString SelectLine(const QString& id, const QStringList& names) {
  return QStringLiteral("select_specified_nodes -id ") + id + QStringLiteral(" -index ") +
         gui::quoteValue(names.join(QLatin1Char(',')), gui::Enclosure::Braces);
}

Figures SelectTreeNodes(const Options& o) {
  TreeFixture t(o);
  // A shown, expanded tree repaints what the selection changes.
  t.view->resize(800, 600);
  t.view->show();
  t.view->expandAll();
  QApplication::processEvents();
  QStringList paths;
  const int wanted = o.rows / 10;
  for (int i = 0; i < wanted; ++i) {
    // Spread over the whole tree: every tenth node, tops and leaves.
    const int n = i * 10;
    const int top = n / (t.children + 1), k = n % (t.children + 1) - 1;
    const QModelIndex parent = t.model.index(top, 0, QModelIndex());
    QString path = QStringLiteral("%1|%2|0").arg(TreeModel::text(parent)).arg(top);
    if (k >= 0) path += QStringLiteral("+%1|%2|0").arg(TreeModel::text(t.model.index(k, 0, parent))).arg(k);
    paths << path;
  }
  const QString line = SelectLine(QStringLiteral("tv"), paths);
  Figures r;
  const Timed run = TimedEval(line);
  const int rc = run.rc;
  r.seconds = run.seconds;
  r.peak_kb = run.peak_kb;
  const int selected = t.view->selectionModel()->selectedIndexes().size();
  r.ok = rc == TCL_OK && selected == wanted;
  r.note = std::to_string(selected) + " of " + std::to_string(wanted) + " nodes selected, a line of " +
           std::to_string(line.size()) + " characters";
  return r;
}

Figures SelectTableCells(const Options& o) {
  TableFixture t(o);
  t.view->resize(800, 600);
  t.view->show();
  QApplication::processEvents();
  QStringList cells;
  const int wanted = o.rows / 10;
  for (int i = 0; i < wanted; ++i) {
    const int row = i * 10 + 3, column = i % 4;
    cells << QStringLiteral("%1|%2|%3").arg(t.model.index(row, column).data().toString()).arg(row).arg(column);
  }
  const QString line = SelectLine(QStringLiteral("tb"), cells);
  Figures r;
  const Timed run = TimedEval(line);
  const int rc = run.rc;
  r.seconds = run.seconds;
  r.peak_kb = run.peak_kb;
  const int selected = t.view->selectionModel()->selectedIndexes().size();
  r.ok = rc == TCL_OK && selected == wanted;
  r.note = std::to_string(selected) + " of " + std::to_string(wanted) + " cells selected";
  return r;
}

Figures SelectTreeWidgetItems(const Options& o) {
  App();
  gui::TclTreeWidget tree(QStringLiteral("tw"));
  tree.setColumnCount(4);
  const int top = 1000, children = o.rows / 1000 - 1;
  QList<QTreeWidgetItem*> tops;
  for (int r = 0; r < top; ++r) {
    auto* item = new QTreeWidgetItem({QStringLiteral("node %1").arg(r), "b", "c", "d"});
    for (int k = 0; k < children; ++k) item->addChild(new QTreeWidgetItem({QStringLiteral("leaf %1.%2").arg(r).arg(k)}));
    tops << item;
  }
  tree.addTopLevelItems(tops);
  tree.resize(800, 600);
  tree.show();
  tree.expandAll();
  QApplication::processEvents();
  QStringList paths;
  const int wanted = o.rows / 10;
  for (int i = 0; i < wanted; ++i) {
    const int n = i * 10, t = n / (children + 1), k = n % (children + 1) - 1;
    QString path = QStringLiteral("node %1|%1|0").arg(t);
    if (k >= 0) path += QStringLiteral("+leaf %1.%2|%2|0").arg(t).arg(k);
    paths << path;
  }
  const QString line = SelectLine(QStringLiteral("tw"), paths);
  Figures r;
  const Timed run = TimedEval(line);
  r.seconds = run.seconds;
  r.peak_kb = run.peak_kb;
  const int selected = tree.selectedItems().size();
  r.ok = run.rc == TCL_OK && selected == wanted;
  r.note = std::to_string(selected) + " of " + std::to_string(wanted) + " items selected (whole rows)";
  return r;
}

// Shortcut records of `menus` menus of `per_menu` actions, sorted by path.
QVariantList ShortcutRecords(int menus, int per_menu) {
  QVariantList out;
  out.reserve(menus * per_menu);
  for (int m = 0; m < menus; ++m)
    for (int a = 0; a < per_menu; ++a)
      out.append(QVariantMap{{gui::kCommandPathColumn, QString("Main Menu>Menu %1>Action %2").arg(m).arg(a)},
                             {gui::kShortcutColumn, QString("Ctrl+Alt+F%1").arg(a % 12 + 1)}});
  std::sort(out.begin(), out.end(), [](const QVariant& x, const QVariant& y) {
    return x.toMap().value(gui::kCommandPathColumn).toString() < y.toMap().value(gui::kCommandPathColumn).toString();
  });
  return out;
}

// setupModelData of 20,000 records: 200 menus of 100, then all under one
// menu (each path component found through the first-match child index).
Figures SetupModelData(const Options&) {
  Figures r;
  gui::ShortcutsTreeModel model;
  const QVariantList spread = ShortcutRecords(200, 100), one_menu = ShortcutRecords(1, 20000);
  auto t0 = Clock::now();
  model.setupModelData(spread);
  const double spread_s = Since(t0);
  t0 = Clock::now();
  model.setupModelData(one_menu);
  const double one_s = Since(t0);
  r.seconds = std::max(spread_s, one_s);
  r.ok = model.rowCount() == 1;
  char note[96];
  std::snprintf(note, sizeof note, "200 menus %.1f ms, one menu %.1f ms", spread_s * 1e3, one_s * 1e3);
  r.note = note;
  return r;
}

// applyShortcuts of 2,000 registered actions over a schema of 20,000 rows
// (reading the rows included), in the temporary HOME's settings database.
Figures ApplyShortcuts(const Options&) {
  Figures r;
  gui::ShortcutsManager store;
  const QVariantList records = ShortcutRecords(200, 100);
  QList<QPair<QString, QString>> rows;
  for (const QVariant& v : records) {
    const QVariantMap m = v.toMap();
    rows.append({m.value(gui::kCommandPathColumn).toString(), m.value(gui::kShortcutColumn).toString()});
  }
  if (!store.copySchema(gui::kDefaultSchemaName, "Bench") || !store.storeShortcuts("Bench", rows) ||
      !store.setActiveSchema("Bench")) {
    r.note = "schema not written";
    return r;
  }
  std::vector<std::unique_ptr<QAction>> actions;
  for (int i = 0; i < 2000; ++i) {
    actions.push_back(std::make_unique<QAction>(QString("Action %1").arg(i)));
    gui::ActionManager::registerAction(actions.back().get(), rows[i * 10].first);
  }
  const auto t0 = Clock::now();
  gui::ActionManager::applyShortcuts();
  r.seconds = Since(t0);
  int bound = 0;
  for (const auto& a : actions) bound += !a->shortcut().isEmpty();
  r.ok = bound == 2000;
  r.note = std::to_string(bound) + " of 2000 actions bound";
  return r;
}

struct Case {
  const char* name;
  std::function<Figures(const Options&)> run;
};

const Case kCases[] = {
    {"tree_visible_info", TreeVisibleInfo},
    {"table_visible_info", TableVisibleInfo},
    {"select_tree_nodes", SelectTreeNodes},
    {"select_table_cells", SelectTableCells},
    {"select_tree_widget_items", SelectTreeWidgetItems},
    {"setup_model_data", SetupModelData},
    {"apply_shortcuts", ApplyShortcuts},
};

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::vector<std::string> wanted;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rows") == 0 && i + 1 < argc) {
      o.rows = std::atoi(argv[++i]);
    } else {
      wanted.push_back(argv[i]);
    }
  }
  if (o.rows < 2000) o.rows = 2000;
  // The shortcut cases write a settings database under HOME.
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  App();
  QTemporaryDir dir;
  o.dir = dir.path();
  bool all_ok = true;
  for (const Case& c : kCases) {
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), c.name) == wanted.end()) continue;
    const long before = StatusKb("VmRSS:");
    const bool peak_reset = ResetPeak();
    const Figures f = c.run(o);
    const long peak = f.peak_kb >= 0 ? f.peak_kb : StatusKb("VmHWM:") - before;
    std::printf("%-24s %s %8.3f s  peak +%ld KiB%s  %s\n", c.name, f.ok ? "ok  " : "FAIL", f.seconds, peak,
                peak_reset ? "" : " (process peak)", f.note.c_str());
    all_ok = all_ok && f.ok;
  }
  return all_ok ? 0 : 1;
}
