// The scriptable item views in process, through the real automation manager:
// their meta-object tables, automation lines against real widgets (tables
// of cases), the dumps of visible rows, and the lines recorded from mouse
// and key input that evaluate back to the same items.
#include <gtest/gtest.h>
#include <tcl.h>

#include <QDir>
#include <QHeaderView>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include "gui/gui_cmd_manager.h"
#include "gui/record_line.h"
#include "gui/tcl_item_views.h"
#include "gui/tcl_wrapper_common.h"
#include "gui_test_app.h"
#include "screen_support.h"
#include "test_support.h"

namespace fs = std::filesystem;

// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }
int Eval(const QString& line) { return gui::GuiCmdManager::instance()->evalLine(line); }
QString Result() { return QString::fromUtf8(Tcl_GetStringResult(gui::GuiCmdManager::instance()->interp())); }

// The names of a class's own meta methods, in table order.
QStringList OwnMethods(const QMetaObject& mo) {
  QStringList names;
  for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) names << QString::fromLatin1(mo.method(i).methodSignature());
  return names;
}

// Item texts that a recorded line must carry back exactly.
const QStringList kOddTexts = {"a{b", "\"q\"", "$x", "c\\", "[exec touch x]", "two\nlines"};

struct Fixture : ::testing::Test {
  void SetUp() override {
    gui_test::App();
    gui::GuiCmdManager::setCommandPauseMs(0);
    old_home = qgetenv("HOME");
    fs::create_directories(dir / "home");
    qputenv("HOME", (dir / "home").string().c_str());
    QDir::setCurrent(Q(dir.path()));
  }
  void TearDown() override {
    gui::GuiCmdManager::instance()->slotStopRecording();
    qputenv("HOME", old_home);
  }
  // Lines recorded while `act` runs.
  QStringList Recorded(const std::function<void()>& act) {
    const QString script = Q(dir / "r.tcl");
    gui::GuiCmdManager::instance()->slotStartRecording(script);
    act();
    gui_test::SpinUntil([] { return false; }, 100);
    gui::GuiCmdManager::instance()->slotStopRecording();
    return QString::fromStdString(qn_test::ReadFile(dir / "r.tcl")).split('\n', Qt::SkipEmptyParts);
  }
  std::string File(const std::string& name) { return qn_test::ReadFile(dir / name); }
  QString Path(const std::string& name) { return Q(dir / name); }
  qn_test::TempDir dir;
  QByteArray old_home;
};

// ---- tree view ---------------------------------------------------------------

// Main Menu > File > Open (checkable) / Save; Main Menu > Edit; a hidden
// "Hidden" subtree; "Odd" with the texts of kOddTexts; a full path.
QStandardItemModel* TreeModel(QObject* parent) {
  auto* m = new QStandardItemModel(parent);
  m->setHorizontalHeaderLabels({"Name", "Key"});
  auto row = [](const QString& name, const QString& key) {
    return QList<QStandardItem*>{new QStandardItem(name), new QStandardItem(key)};
  };
  QList<QStandardItem*> main = row("Main Menu", "");
  QList<QStandardItem*> file = row("File", " F ");
  QList<QStandardItem*> open = row("Open", "Ctrl+O");
  open[0]->setCheckable(true);
  open[0]->setCheckState(Qt::Unchecked);
  file[0]->appendRow(open);
  file[0]->appendRow(row("Save", "Ctrl+S"));
  main[0]->appendRow(file);
  main[0]->appendRow(row("Edit", ""));
  m->appendRow(main);
  QList<QStandardItem*> hidden = row("Hidden", "");
  hidden[0]->appendRow(row("Inside", ""));
  m->appendRow(hidden);
  QList<QStandardItem*> odd = row("Odd", "");
  for (const QString& t : kOddTexts) odd[0]->appendRow(row(t, ""));
  m->appendRow(odd);
  m->appendRow(row("/work/designs/top.bit", "path"));
  for (auto* item : m->findItems("*", Qt::MatchWildcard | Qt::MatchRecursive)) item->setEditable(false);
  return m;
}

struct TreeFixture : Fixture {
  void SetUp() override {
    Fixture::SetUp();
    view = std::make_unique<gui::TclTreeView>("tv");
    view->setModel(TreeModel(view.get()));
    view->setRowHidden(1, QModelIndex(), true);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    view->expandAll();
    view->resize(500, 400);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  }
  QModelIndex At(std::initializer_list<int> rows, int column = 0) {
    QModelIndex i;
    const int* last = rows.end() - 1;
    for (const int* r = rows.begin(); r != rows.end(); ++r)
      i = view->model()->index(*r, r == last ? column : 0, i);
    return i;
  }
  QStringList SelectedPaths() {
    QStringList p;
    for (const QModelIndex& i : view->selectionModel()->selectedIndexes()) p << view->nodePath(i);
    p.sort();
    return p;
  }
  std::unique_ptr<gui::TclTreeView> view;
};

TEST(ItemViewTables, MetaObjectsListRecordSlotsThenPlaybackMethods) {
  gui_test::App();
  struct Case {
    const QMetaObject* mo;
    QStringList methods;
  } cases[] = {
      {&gui::TclTreeView::staticMetaObject,
       {"recordCickTree(QModelIndex)", "recordDoubleClickedTree(QModelIndex)", "recordShowCustomContextMenu(QPoint)",
        "recordSelectNode()", "clickTree(ArgsHash)", "doubleClickTree(ArgsHash)", "showTreeCustomMenu(ArgsHash)",
        "getTreeVisibleInfo(ArgsHash)", "selectSpecifiedNodes(ArgsHash)"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OwnMethods(*c.mo), c.methods) << c.mo->className();
    for (int i = c.mo->methodOffset(); i < c.mo->methodCount(); ++i) {
      const QMetaMethod m = c.mo->method(i);
      if (m.name().startsWith("record")) {
        EXPECT_EQ(m.access(), QMetaMethod::Private) << m.methodSignature().constData();
        EXPECT_EQ(m.methodType(), QMetaMethod::Slot);
      } else {
        EXPECT_EQ(m.access(), QMetaMethod::Public);
        EXPECT_EQ(m.methodType(), QMetaMethod::Method);
        ASSERT_EQ(m.parameterCount(), 1);
        EXPECT_EQ(m.parameterNames()[0], "args");
        EXPECT_EQ(m.parameterTypes()[0], "ArgsHash");
        // Every playback method is the target of a command word.
        EXPECT_TRUE(gui::GuiCmdManager::instance()->commandTable().values().contains(QString(m.name())))
            << m.methodSignature().constData();
      }
    }
  }
}

TEST_F(TreeFixture, ClickLinesFindNodesByPath) {
  struct Case {
    QString line;
    int clicked;           // `clicked` signals
    QString clicked_path;  // of the last one
    QStringList selected;  // sorted paths of the selected cells
    Qt::CheckState open_check;
  } cases[] = {
      {"click_tree -id tv -index {Main Menu|0|0+File|0|0+Open|0|0}", 1, "Main Menu|0|0+File|0|0+Open|0|0",
       {"Main Menu|0|0+File|0|0+Open|0|0", "Main Menu|0|0+File|0|0+Ctrl+O|0|1"}, Qt::Unchecked},
      // The last text wrong: the view still reports the click there.
      {"click_tree -id tv -index {Main Menu|0|0+File|0|0+Close|0|0}", 1, "Main Menu|0|0+File|0|0+Open|0|0", {},
       Qt::Unchecked},
      {"click_tree -id tv -index {Main Menu|0|0+File|0|0+Open|0|0} -check CHECKED", 1,
       "Main Menu|0|0+File|0|0+Open|0|0",
       {"Main Menu|0|0+File|0|0+Open|0|0", "Main Menu|0|0+File|0|0+Ctrl+O|0|1"}, Qt::Checked},
      {"click_tree -id tv -index {Main Menu|0|0+File|0|0+Open|0|0} -check maybe", 1,
       "Main Menu|0|0+File|0|0+Open|0|0",
       {"Main Menu|0|0+File|0|0+Open|0|0", "Main Menu|0|0+File|0|0+Ctrl+O|0|1"}, Qt::Unchecked},
      // A malformed second segment: the click of the first node, no selection.
      {"click_tree -id tv -index {Main Menu|0|0+File|0}", 1, "Main Menu|0|0", {}, Qt::Unchecked},
      {"click_tree -id tv -index {}", 0, "", {}, Qt::Unchecked},
      {"click_tree -id tv -index {Main Menu|0}", 0, "", {}, Qt::Unchecked},
      {"click_tree -id tv", 0, "", {}, Qt::Unchecked},
      // A row the node does not have.
      {"click_tree -id tv -index {Main Menu|0|0+File|5|0}", 0, "", {}, Qt::Unchecked},
      {"click_tree -id tv -index {Main Menu|0|0+File|0|0+Save|1|1}", 1, "Main Menu|0|0+File|0|0+Ctrl+S|1|1", {},
       Qt::Unchecked},
      // "+" splits the text: a malformed segment, the click of File.
      {"click_tree -id tv -index {Main Menu|0|0+File|0|0+Ctrl+S|1|1}", 1, "Main Menu|0|0+File|0|0", {}, Qt::Unchecked},
      {"click_tree -id tv -index { Main Menu |0|0+ File | 0 | 0 }", 1, "Main Menu|0|0+File|0|0",
       {"Main Menu|0|0+File|0|0", "Main Menu|0|0+F|0|1"}, Qt::Unchecked},
      // A full path matches by its file name, either way round.
      {"click_tree -id tv -index {top.bit|3|0}", 1, "top.bit|3|0", {"path|3|1", "top.bit|3|0"}, Qt::Unchecked},
      {"click_tree -id tv -index {/elsewhere/top.bit|3|0}", 1, "top.bit|3|0", {"path|3|1", "top.bit|3|0"},
       Qt::Unchecked},
      // Line breaks in a name do not count.
      {"click_tree -id tv -index \"Odd|2|0+two\\nli\\rnes|5|0\"", 1, "Odd|2|0+two\nlines|5|0",
       {"Odd|2|0+two\nlines|5|0", "Odd|2|0+|5|1"}, Qt::Unchecked},
  };
  auto* model = static_cast<QStandardItemModel*>(view->model());
  QStandardItem* open = model->itemFromIndex(At({0, 0, 0}));
  for (const Case& c : cases) {
    open->setCheckState(Qt::Unchecked);
    view->selectionModel()->clear();
    QSignalSpy spy(view.get(), &QAbstractItemView::clicked);
    ASSERT_EQ(Eval(c.line), TCL_OK) << c.line.toStdString();
    ASSERT_EQ(spy.count(), c.clicked) << c.line.toStdString();
    if (c.clicked) {
      EXPECT_EQ(view->nodePath(spy.last()[0].toModelIndex()), c.clicked_path) << c.line.toStdString();
    }
    QStringList want = c.selected;
    want.sort();
    EXPECT_EQ(SelectedPaths(), want) << c.line.toStdString();
    EXPECT_EQ(open->checkState(), c.open_check) << c.line.toStdString();
  }
  // A check word on a node that shows no box changes nothing.
  ASSERT_EQ(Eval("click_tree -id tv -index {Main Menu|0|0+Edit|1|0} -check checked"), TCL_OK);
  EXPECT_FALSE(At({0, 1}).data(Qt::CheckStateRole).isValid());
  EXPECT_EQ(view->currentIndex(), At({0, 1}));
  qn_test::SaveScreen(view.get(), "tree_view_clicked");
}

TEST_F(TreeFixture, DoubleClickEditsOnlyEditableNodes) {
  QSignalSpy spy(view.get(), &QAbstractItemView::doubleClicked);
  ASSERT_EQ(Eval("doubleclick_tree -id tv -index {Main Menu|0|0+Edit|1|0}"), TCL_OK);
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(view->indexWidget(At({0, 1})), nullptr);
  static_cast<QStandardItemModel*>(view->model())->itemFromIndex(At({0, 1}))->setEditable(true);
  ASSERT_EQ(Eval("doubleclick_tree -id tv -index {Main Menu|0|0+Edit|1|0}"), TCL_OK);
  EXPECT_EQ(spy.count(), 2);
  EXPECT_NE(view->indexWidget(At({0, 1})), nullptr);
  // The wrong last text: the signal, no editor change, no selection.
  view->selectionModel()->clear();
  ASSERT_EQ(Eval("doubleclick_tree -id tv -index {Main Menu|0|0+Cut|1|0}"), TCL_OK);
  EXPECT_EQ(spy.count(), 3);
  EXPECT_TRUE(view->selectionModel()->selectedIndexes().isEmpty());
}

TEST_F(TreeFixture, ContextMenuLinesGiveTheirPoint) {
  QSignalSpy spy(view.get(), &QWidget::customContextMenuRequested);
  const struct {
    QString line;
    bool emitted;
    QPoint at;
  } cases[] = {
      {"show_tree_custommenu -id tv -index \"12|34\"", true, {12, 34}},
      {"show_tree_custommenu -id tv -index \" 7 | x \"", true, {7, 0}},
      {"show_tree_custommenu -id tv -index \"1|2|3\"", false, {}},
      {"show_tree_custommenu -id tv -index 5", false, {}},
      {"show_tree_custommenu -id tv", false, {}},
  };
  for (const auto& c : cases) {
    spy.clear();
    ASSERT_EQ(Eval(c.line), TCL_OK);
    ASSERT_EQ(spy.count(), c.emitted ? 1 : 0) << c.line.toStdString();
    if (c.emitted) {
      EXPECT_EQ(spy[0][0].toPoint(), c.at);
    }
  }
}

TEST_F(TreeFixture, SelectionLinesReplaceTheSelection) {
  const QModelIndex current = At({0});
  view->setCurrentIndex(current);
  ASSERT_EQ(Eval("select_specified_nodes -id tv -index {Main Menu|0|0+File|0|0+Open|0|0, Main Menu|0|0+Nope|0|0,"
                 "Main Menu|0|0+|1|1,,Odd|2|0+$x|2|0}"),
            TCL_OK);
  EXPECT_EQ(SelectedPaths(), QStringList({"Main Menu|0|0+File|0|0+Open|0|0", "Main Menu|0|0+|1|1", "Odd|2|0+$x|2|0"}));
  EXPECT_EQ(view->currentIndex(), current);
  ASSERT_EQ(Eval("select_specified_nodes -id tv -index {}"), TCL_OK);
  EXPECT_TRUE(SelectedPaths().isEmpty());
  view->selectAll();
  ASSERT_EQ(Eval("select_specified_nodes -id tv"), TCL_OK);  // no -index: nothing
  EXPECT_FALSE(SelectedPaths().isEmpty());
}

TEST_F(TreeFixture, VisibleTreeDumpIndentsAndLeavesHiddenSubtreesOut) {
  const std::string tree =
      "header, Name, Key\n"
      "1, Main Menu, \n"
      "  1, File, F\n"
      "    1, Open, Ctrl+O\n"
      "    2, Save, Ctrl+S\n"
      "  2, Edit, \n"
      "3, Odd, \n"
      "  1, a{b, \n"
      "  2, \"q\", \n"
      "  3, $x, \n"
      "  4, c\\, \n"
      "  , [exec touch x], \n"  // (rows the model's vertical header does not name)
      "  , two\nlines, \n"
      "4, /work/designs/top.bit, path\n";
  ASSERT_EQ(Eval("get_tree_visible_info -id tv -file " + Path("o.txt") + " -new true"), TCL_OK);
  EXPECT_EQ(File("o.txt"), tree);
  ASSERT_EQ(Eval("get_tree_visible_info -id tv -file " + Path("o.txt") + " -new True"), TCL_OK);
  EXPECT_EQ(File("o.txt"), tree + tree);
  ASSERT_EQ(Eval("get_tree_visible_info -id tv -file " + Path("o.txt")), TCL_OK);
  EXPECT_EQ(File("o.txt"), tree + tree + tree);
  ASSERT_EQ(Eval("get_tree_visible_info -id tv -file " + Path("o.txt") + " -new true"), TCL_OK);
  EXPECT_EQ(File("o.txt"), tree);
  // A hidden child row leaves its own subtree out, not its siblings.
  view->setRowHidden(0, At({0}), true);
  ASSERT_EQ(Eval("get_tree_visible_info -id tv -file { " + Path("o.txt") + " } -new true"), TCL_OK);
  EXPECT_EQ(File("o.txt"),
            "header, Name, Key\n"
            "1, Main Menu, \n"
            "  2, Edit, \n" +
                tree.substr(tree.find("3, Odd")));
  // Without -file nothing is written; no model, nothing either.
  fs::remove(dir / "o.txt");
  ASSERT_EQ(Eval("get_tree_visible_info -id tv -new true"), TCL_OK);
  EXPECT_FALSE(fs::exists(dir / "o.txt"));
  gui::TclTreeView empty("tv_empty");
  ASSERT_EQ(Eval("get_tree_visible_info -id tv_empty -file " + Path("o.txt")), TCL_OK);
  EXPECT_FALSE(fs::exists(dir / "o.txt"));
}

// Mouse and key input is recorded; program changes are not; every recorded
// line evaluates back to the same node, whatever its text holds.
TEST_F(TreeFixture, UserInputRecordsLinesThatFindTheSameNodes) {
  const QModelIndex open = At({0, 0, 0});
  const QStringList lines = Recorded([&] {
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(open).center());
    gui_test::SpinUntil([] { return false; }, 20);
    view->setCurrentIndex(At({0, 1}));  // by the program: not recorded
    view->selectionModel()->select(At({2}), QItemSelectionModel::Select);
    gui_test::SpinUntil([] { return false; }, 20);
    for (int i = 0; i < kOddTexts.size(); ++i) {
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(At({2, i})).center());
      gui_test::SpinUntil([] { return false; }, 20);
    }
    QTest::keyClick(view.get(), Qt::Key_Up);
  });
  ASSERT_EQ(lines.size(), 2 + 2 * kOddTexts.size() + 1) << lines.join('\n').toStdString();
  EXPECT_EQ(lines[0], "click_tree -id \"tv\" -index {Main Menu|0|0+File|0|0+Open|0|0} -check unchecked");
  EXPECT_EQ(lines[1], "select_specified_nodes -id \"tv\" -index {Main Menu|0|0+File|0|0+Open|0|0,"
                      "Main Menu|0|0+File|0|0+Ctrl+O|0|1}");
  EXPECT_EQ(lines.last(), "select_specified_nodes -id \"tv\" -index {Odd|2|0+[exec touch x]|4|0,Odd|2|0+|4|1}")
      << lines.last().toStdString();
  for (int i = 0; i < kOddTexts.size(); ++i) {
    const QString& click = lines[2 + 2 * i];
    ASSERT_TRUE(click.startsWith("click_tree -id \"tv\" -index ")) << click.toStdString();
    view->selectionModel()->clear();
    QSignalSpy spy(view.get(), &QAbstractItemView::clicked);
    ASSERT_EQ(Eval(click), TCL_OK) << click.toStdString();
    ASSERT_EQ(spy.count(), 1) << click.toStdString();
    EXPECT_EQ(spy[0][0].toModelIndex(), At({2, i})) << click.toStdString();
    EXPECT_EQ(view->currentIndex(), At({2, i})) << click.toStdString();
    view->selectionModel()->clear();
    ASSERT_EQ(Eval(lines[3 + 2 * i]), TCL_OK);
    EXPECT_EQ(view->selectionModel()->selectedIndexes().size(), 2);
    EXPECT_TRUE(view->selectionModel()->isSelected(At({2, i})));
  }
  EXPECT_FALSE(fs::exists(dir / "x"));
  // A click on the check box records the new state; it replays to it.
  const QRect box = view->visualRect(open);
  const QStringList checked = Recorded([&] {
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(box.left() + 10, box.center().y()));
  });
  ASSERT_FALSE(checked.isEmpty());
  EXPECT_EQ(checked[0], "click_tree -id \"tv\" -index {Main Menu|0|0+File|0|0+Open|0|0} -check checked");
  static_cast<QStandardItemModel*>(view->model())->itemFromIndex(open)->setCheckState(Qt::Unchecked);
  ASSERT_EQ(Eval(checked[0]), TCL_OK);
  EXPECT_EQ(open.data(Qt::CheckStateRole).toInt(), Qt::Checked);
  // A context-menu request and a double click.
  const QStringList more = Recorded([&] {
    emit view->customContextMenuRequested(QPoint(3, 4));  // as the view raises it on a right click
    // press, release, double click, release as the window system sends them
    const QPoint at = view->visualRect(At({3})).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
  });
  EXPECT_TRUE(more.contains("show_tree_custommenu -id \"tv\" -index \"3|4\"")) << more.join('\n').toStdString();
  EXPECT_TRUE(more.contains("doubleclick_tree -id \"tv\" -index {top.bit|3|0}")) << more.join('\n').toStdString();
  qn_test::SaveScreen(view.get(), "tree_view_recorded");
}

}  // namespace
