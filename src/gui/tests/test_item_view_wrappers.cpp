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
#include <QTreeWidgetItem>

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
// The line goes through the same process-wide manager that a replayed script uses, and the result
// is its Tcl code, so a test can tell a line that failed (TCL_ERROR) from one that ran and changed
// nothing (TCL_OK).
int Eval(const QString& line) { return gui::GuiCmdManager::instance()->evalLine(line); }

// The names of a class's own meta methods, in table order.
QStringList OwnMethods(const QMetaObject& mo) {
  // Starting at methodOffset() leaves out what the class inherits from its Qt bases. The
  // signatures come in their normalized form, without parameter names, which is why the expected
  // lists hold types alone.
  QStringList names;
  for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) names << QString::fromLatin1(mo.method(i).methodSignature());
  return names;
}

// Item texts that a recorded line must carry back exactly.
const QStringList kOddTexts = {"a{b", "\"q\"", "$x", "c\\", "[exec touch x]", "two\nlines"};

// Common ground for the view tests. Each test gets its own folder, which is also its HOME and its
// current directory, and drives its widget through the one manager of the process. Because that
// manager outlives the test, a recording must not be left running for the next one.
struct Fixture : ::testing::Test {
  void SetUp() override {
    gui_test::App();
    // The pause belongs to the manager class and not to this fixture: it is set before every test
    // and not put back in TearDown.
    gui::GuiCmdManager::setCommandPauseMs(0);
    // Must be read before qputenv below replaces it, since TearDown restores HOME from this copy.
    old_home = qgetenv("HOME");
    fs::create_directories(dir / "home");
    qputenv("HOME", (dir / "home").string().c_str());
    // The current directory decides where a relative name lands. The item text "[exec touch x]",
    // if Tcl ever ran it, would create x here, and the tests look for exactly dir / "x".
    QDir::setCurrent(Q(dir.path()));
  }
  void TearDown() override {
    // Also reached by tests that never recorded and by those where Recorded() has already stopped,
    // so stopping has to be harmless when nothing is being recorded.
    gui::GuiCmdManager::instance()->slotStopRecording();
    qputenv("HOME", old_home);
  }
  // Lines recorded while `act` runs.
  QStringList Recorded(const std::function<void()>& act) {
    const QString script = Q(dir / "r.tcl");
    gui::GuiCmdManager::instance()->slotStartRecording(script);
    act();
    // The condition never holds, so the full 100 ms go by. Selection lines appear after the input
    // that caused them, and stopping at once could lose the last one.
    gui_test::SpinUntil([] { return false; }, 100);
    gui::GuiCmdManager::instance()->slotStopRecording();
    // Read only after the recording has stopped. The split is at raw line breaks, so an item text
    // such as "two\nlines" must have been recorded in an escaped form, or it would count as two
    // lines and the size checks of the callers would fail.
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
  // Every row has two cells. Children are hung on the first one, since a tree view shows only the
  // children of column 0.
  auto row = [](const QString& name, const QString& key) {
    return QList<QStandardItem*>{new QStandardItem(name), new QStandardItem(key)};
  };
  QList<QStandardItem*> main = row("Main Menu", "");
  // The blanks around F are deliberate: paths and the tree view's dump give the text trimmed, as
  // "F|0|1" and "File, F".
  QList<QStandardItem*> file = row("File", " F ");
  QList<QStandardItem*> open = row("Open", "Ctrl+O");
  open[0]->setCheckable(true);
  open[0]->setCheckState(Qt::Unchecked);
  // appendRow hands the items over to their parent, while the local lists keep plain pointers to
  // them. That is why a branch can be filled first and attached to its own parent afterwards.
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
  // findItems searches column 0 unless told otherwise, so the Name cells lose their editable flag
  // while the Key cells keep the default one. The double-click test relies on the Name cells
  // starting out not editable.
  for (auto* item : m->findItems("*", Qt::MatchWildcard | Qt::MatchRecursive)) item->setEditable(false);
  return m;
}

// Shows TreeModel in a scriptable view named "tv", the name that the -id option of the lines
// refers to. The model is a child of the view and goes with it.
struct TreeFixture : Fixture {
  void SetUp() override {
    Fixture::SetUp();
    view = std::make_unique<gui::TclTreeView>("tv");
    view->setModel(TreeModel(view.get()));
    // Hidden in the view only. The model keeps the row, so the top-level numbers stay 0 Main Menu,
    // 1 Hidden, 2 Odd and 3 top.bit, and these are the numbers that paths use.
    view->setRowHidden(1, QModelIndex(), true);
    // A tree view selects whole rows by default, so one click selects both the Name and the Key
    // cell. This is why the click tests expect two paths for each clicked node.
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    // Rows under a collapsed parent have no rectangle on screen, and the mouse tests take their
    // click points from visualRect().
    view->expandAll();
    view->resize(500, 400);
    view->show();
    // A fatal failure here keeps the test body from running, so no test sends mouse input to a
    // window that is not on screen yet.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  }
  // Walks down from the root by row numbers. Each step but the last goes through column 0, where
  // the children hang; `column` counts for the last step alone. At({0, 0, 1}, 1) goes Main Menu,
  // File, then the Key cell of Save, which is "Ctrl+S".
  QModelIndex At(std::initializer_list<int> rows, int column = 0) {
    QModelIndex i;
    // Needs at least one row: with an empty list this would point before the beginning.
    const int* last = rows.end() - 1;
    for (const int* r = rows.begin(); r != rows.end(); ++r)
      i = view->model()->index(*r, r == last ? column : 0, i);
    return i;
  }
  QStringList SelectedPaths() {
    QStringList p;
    for (const QModelIndex& i : view->selectionModel()->selectedIndexes()) p << view->nodePath(i);
    // selectedIndexes() promises no order, so the paths are sorted to be comparable. Expected
    // lists must be in sorted order as well.
    p.sort();
    return p;
  }
  std::unique_ptr<gui::TclTreeView> view;
};

// Pins the meta-object table of each view class: its own methods in order, the record slots as
// private slots, and the playback methods as public invokable ones taking a single ArgsHash.
// Adding, renaming or reordering a method of these classes means changing the lists here.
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
      {&gui::TclTreeWidget::staticMetaObject,
       {"recordClickTree(QTreeWidgetItem*,int)", "recordDoubleClickTree(QTreeWidgetItem*,int)",
        "recordShowCustomContextMenu(QPoint)", "recordSelectNode()", "clickTree(ArgsHash)", "doubleClickTree(ArgsHash)",
        "showTreeCustomMenu(ArgsHash)", "getTreeSelectedNodes(ArgsHash)", "getTreeVisibleInfo(ArgsHash)",
        "selectSpecifiedNodes(ArgsHash)"}},
      {&gui::TclTableView::staticMetaObject,
       {"recordClickTable(QModelIndex)", "recordDoubleClickTable(QModelIndex)", "recordShowCustomContextMenu(QPoint)",
        "recordSelectNode()", "clickTable(ArgsHash)", "doubleClickTable(ArgsHash)", "showTableCustomMenu(ArgsHash)",
        "getTableVisibleInfo(ArgsHash)", "selectSpecifiedNodes(ArgsHash)"}},
      {&gui::TclListView::staticMetaObject,
       {"recordClickList(QModelIndex)", "recordDoubleClickList(QModelIndex)", "recordShowCustomContextMenu(QPoint)",
        "recordSelectNode()", "clickList(ArgsHash)", "doubleClickList(ArgsHash)", "showListCustomMenu(ArgsHash)",
        "selectSpecifiedNodes(ArgsHash)"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OwnMethods(*c.mo), c.methods) << c.mo->className();
    for (int i = c.mo->methodOffset(); i < c.mo->methodCount(); ++i) {
      const QMetaMethod m = c.mo->method(i);
      // The name prefix alone decides which set of rules a method is held to, so a playback method
      // must not have a name beginning with "record".
      if (m.name().startsWith("record")) {
        EXPECT_EQ(m.access(), QMetaMethod::Private) << m.methodSignature().constData();
        EXPECT_EQ(m.methodType(), QMetaMethod::Slot);
      } else {
        EXPECT_EQ(m.access(), QMetaMethod::Public);
        EXPECT_EQ(m.methodType(), QMetaMethod::Method);
        // Fatal, because the two checks after it take element 0 of the parameter lists.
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

// A path is a chain of text|row|column segments joined by "+", from a top-level row downwards. In
// {Main Menu|0|0+File|0|0+Open|0|0} every segment must have three parts and a text that agrees
// with the cell at that row and column; otherwise the line fails and nothing is clicked or
// selected.
TEST_F(TreeFixture, ClickLinesFindNodesByPath) {
  struct Case {
    QString line;
    int rc;                // the line's result: a path that names no node fails
    QString clicked_path;  // of the `clicked` signal, empty for none
    // Holds two entries for a click that succeeds, one for each cell of the row. A "+" inside a
    // cell text is escaped in them, so the Key cell beside Open reads "Ctrl\+O|0|1".
    QStringList selected;  // sorted paths of the selected cells
    // State of Open's box after the line. Each case starts from unchecked, so "-check maybe"
    // ending there shows that an unknown word is passed over while the click still happens.
    Qt::CheckState open_check;
  } cases[] = {
      {"click_tree -id tv -index {Main Menu|0|0+File|0|0+Open|0|0}", TCL_OK, "Main Menu|0|0+File|0|0+Open|0|0",
       {"Main Menu|0|0+File|0|0+Open|0|0", "Main Menu|0|0+File|0|0+Ctrl\\+O|0|1"}, Qt::Unchecked},
      // The last text wrong: no node is clicked in place of it.
      {"click_tree -id tv -index {Main Menu|0|0+File|0|0+Close|0|0}", TCL_ERROR, "", {}, Qt::Unchecked},
      {"click_tree -id tv -index {Main Menu|0|0+File|0|0+Open|0|0} -check CHECKED", TCL_OK,
       "Main Menu|0|0+File|0|0+Open|0|0",
       {"Main Menu|0|0+File|0|0+Open|0|0", "Main Menu|0|0+File|0|0+Ctrl\\+O|0|1"}, Qt::Checked},
      {"click_tree -id tv -index {Main Menu|0|0+File|0|0+Open|0|0} -check maybe", TCL_OK,
       "Main Menu|0|0+File|0|0+Open|0|0",
       {"Main Menu|0|0+File|0|0+Open|0|0", "Main Menu|0|0+File|0|0+Ctrl\\+O|0|1"}, Qt::Unchecked},
      // A malformed segment.
      {"click_tree -id tv -index {Main Menu|0|0+File|0}", TCL_ERROR, "", {}, Qt::Unchecked},
      {"click_tree -id tv -index {}", TCL_ERROR, "", {}, Qt::Unchecked},
      {"click_tree -id tv -index {Main Menu|0}", TCL_ERROR, "", {}, Qt::Unchecked},
      {"click_tree -id tv", TCL_ERROR, "", {}, Qt::Unchecked},
      // A row the node does not have.
      {"click_tree -id tv -index {Main Menu|0|0+File|5|0}", TCL_ERROR, "", {}, Qt::Unchecked},
      // A text that is not the cell's.
      {"click_tree -id tv -index {Main Menu|0|0+File|0|0+Save|1|1}", TCL_ERROR, "", {}, Qt::Unchecked},
      // "+" unescaped splits the text; escaped it is part of the name.
      {"click_tree -id tv -index {Main Menu|0|0+File|0|0+Ctrl+S|1|1}", TCL_ERROR, "", {}, Qt::Unchecked},
      {"click_tree -id tv -index {Main Menu|0|0+File|0|0+Ctrl\\+S|1|1}", TCL_OK,
       "Main Menu|0|0+File|0|0+Ctrl\\+S|1|1",
       {"Main Menu|0|0+File|0|0+Ctrl\\+S|1|1", "Main Menu|0|0+File|0|0+Save|1|0"}, Qt::Unchecked},
      {"click_tree -id tv -index { Main Menu |0|0+ File | 0 | 0 }", TCL_OK, "Main Menu|0|0+File|0|0",
       {"Main Menu|0|0+File|0|0", "Main Menu|0|0+F|0|1"}, Qt::Unchecked},
      // A full path matches by its file name, either way round.
      {"click_tree -id tv -index {top.bit|3|0}", TCL_OK, "top.bit|3|0", {"path|3|1", "top.bit|3|0"}, Qt::Unchecked},
      {"click_tree -id tv -index {/elsewhere/top.bit|3|0}", TCL_OK, "top.bit|3|0", {"path|3|1", "top.bit|3|0"},
       Qt::Unchecked},
      // Line breaks in a name do not count.
      {"click_tree -id tv -index \"Odd|2|0+two\\nli\\rnes|5|0\"", TCL_OK, "Odd|2|0+two\nlines|5|0",
       {"Odd|2|0+two\nlines|5|0", "Odd|2|0+|5|1"}, Qt::Unchecked},
  };
  auto* model = static_cast<QStandardItemModel*>(view->model());
  QStandardItem* open = model->itemFromIndex(At({0, 0, 0}));
  for (const Case& c : cases) {
    open->setCheckState(Qt::Unchecked);
    // clear() drops the current index along with the selection, so nothing of the previous case
    // can pass for a result of this one.
    view->selectionModel()->clear();
    // Created after the reset and anew for every case, so its count covers this line alone.
    QSignalSpy spy(view.get(), &QAbstractItemView::clicked);
    ASSERT_EQ(Eval(c.line), c.rc) << c.line.toStdString();
    // Fatal, because spy.last() below needs at least one recorded signal.
    ASSERT_EQ(spy.count(), c.clicked_path.isEmpty() ? 0 : 1) << c.line.toStdString();
    if (!c.clicked_path.isEmpty()) {
      EXPECT_EQ(view->nodePath(spy.last()[0].toModelIndex()), c.clicked_path) << c.line.toStdString();
    }
    QStringList want = c.selected;
    // The table lists the clicked cell first in most cases, while SelectedPaths() sorts: "Ctrl\+O"
    // comes before "Open".
    want.sort();
    EXPECT_EQ(SelectedPaths(), want) << c.line.toStdString();
    EXPECT_EQ(open->checkState(), c.open_check) << c.line.toStdString();
  }
  // A check word on a node that shows no box changes nothing.
  ASSERT_EQ(Eval("click_tree -id tv -index {Main Menu|0|0+Edit|1|0} -check checked"), TCL_OK);
  // An invalid value means that the cell still has no check state, so no box was added. The tree
  // widget differs: there the same option creates a box.
  EXPECT_FALSE(At({0, 1}).data(Qt::CheckStateRole).isValid());
  EXPECT_EQ(view->currentIndex(), At({0, 1}));
  // A position the model does not have matches no empty text either: the
  // line fails and the current node stays.
  QSignalSpy none(view.get(), &QAbstractItemView::clicked);
  // The top level has rows 0 to 3 and the model two columns, so row 9 and column 7 do not exist.
  // Reading such a position yields an empty text, which would equal the empty text of the segment
  // if the position itself were not checked.
  for (const char* line : {"click_tree -id tv -index {|9|0}", "click_tree -id tv -index {Main Menu|0|0+|0|7}",
                           "doubleclick_tree -id tv -index {|9|0}"}) {
    ASSERT_EQ(Eval(line), TCL_ERROR);
    EXPECT_EQ(view->currentIndex(), At({0, 1})) << line;
  }
  // Counts clicks over all three lines. For the double-click line, the error code and the
  // unchanged current node are what shows that it did nothing.
  EXPECT_EQ(none.count(), 0);
  qn_test::SaveScreen(view.get(), "tree_view_clicked");
}

TEST_F(TreeFixture, DoubleClickEditsOnlyEditableNodes) {
  // One spy for the whole test, so the counts add up: 1 after the node that is not editable, 2
  // after the view without edit triggers, 3 after the one that opens an editor.
  QSignalSpy spy(view.get(), &QAbstractItemView::doubleClicked);
  ASSERT_EQ(Eval("doubleclick_tree -id tv -index {Main Menu|0|0+Edit|1|0}"), TCL_OK);
  EXPECT_EQ(spy.count(), 1);
  // indexWidget() also returns an open editor of the cell, so null means that no editing was
  // started.
  EXPECT_EQ(view->indexWidget(At({0, 1})), nullptr);
  static_cast<QStandardItemModel*>(view->model())->itemFromIndex(At({0, 1}))->setEditable(true);
  // A view that opens no editor on the user's double click opens none on a
  // scripted one either.
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ASSERT_EQ(Eval("doubleclick_tree -id tv -index {Main Menu|0|0+Edit|1|0}"), TCL_OK);
  EXPECT_EQ(view->indexWidget(At({0, 1})), nullptr);
  // With this trigger the model flag and the view setting both allow editing, the one combination
  // of the three in which an editor may appear.
  view->setEditTriggers(QAbstractItemView::DoubleClicked);
  ASSERT_EQ(Eval("doubleclick_tree -id tv -index {Main Menu|0|0+Edit|1|0}"), TCL_OK);
  EXPECT_EQ(spy.count(), 3);
  EXPECT_NE(view->indexWidget(At({0, 1})), nullptr);
  // The wrong last text: the line fails, no signal, no selection.
  view->selectionModel()->clear();
  ASSERT_EQ(Eval("doubleclick_tree -id tv -index {Main Menu|0|0+Cut|1|0}"), TCL_ERROR);
  EXPECT_EQ(spy.count(), 3);
  EXPECT_TRUE(view->selectionModel()->selectedIndexes().isEmpty());
}

// The point is given as "x|y" in exactly two parts. Blanks are trimmed and a part that is no
// number counts as 0, so " 7 | x " gives (7, 0). Any other number of parts raises no signal, yet
// the line still returns TCL_OK, unlike a click line with a bad path.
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
    // The spy is shared by the cases, so it is emptied before each one; otherwise the signal of
    // the first case would still be counted in the third.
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
  // Set beforehand so that the check below can show that a selection line leaves the current node
  // where it was. This call also selects the row, which the line then has to replace.
  view->setCurrentIndex(current);
  // Paths are separated by commas. "Nope" names no node and the piece between the two commas is
  // empty: both are passed over and the rest of the list still applies, with the blank after the
  // first comma trimmed.
  ASSERT_EQ(Eval("select_specified_nodes -id tv -index {Main Menu|0|0+File|0|0+Open|0|0, Main Menu|0|0+Nope|0|0,"
                 "Main Menu|0|0+|1|1,,Odd|2|0+$x|2|0}"),
            TCL_OK);
  // Only the named cells are selected here, not their whole rows as after a click. The entry "Main
  // Menu|0|0+|1|1" is the empty Key cell of Edit.
  EXPECT_EQ(SelectedPaths(), QStringList({"Main Menu|0|0+File|0|0+Open|0|0", "Main Menu|0|0+|1|1", "Odd|2|0+$x|2|0"}));
  EXPECT_EQ(view->currentIndex(), current);
  // An empty -index clears the selection, whereas a line without -index leaves it alone; the
  // selectAll() below gives that second case something to keep.
  ASSERT_EQ(Eval("select_specified_nodes -id tv -index {}"), TCL_OK);
  EXPECT_TRUE(SelectedPaths().isEmpty());
  view->selectAll();
  ASSERT_EQ(Eval("select_specified_nodes -id tv"), TCL_OK);  // no -index: nothing
  EXPECT_FALSE(SelectedPaths().isEmpty());
  // A long list (made with the view's repaints held back) gives the same.
  QStringList many;
  // i % 2 switches the column. The 50 entries with column 0 all name the Save cell and count once;
  // the 50 with column 1 claim the text "Save" where the cell holds "Ctrl+S", so they match
  // nothing. With the entry for $x, 101 entries come down to 2 selected cells.
  for (int i = 0; i < 100; ++i) many << QStringLiteral("Main Menu|0|0+File|0|0+Save|1|%1").arg(i % 2);
  many << "Odd|2|0+$x|2|0";
  ASSERT_EQ(Eval("select_specified_nodes -id tv -index " + gui::quoteValue(many.join(','), gui::Enclosure::Braces)),
            TCL_OK);
  EXPECT_EQ(SelectedPaths(), QStringList({"Main Menu|0|0+File|0|0+Save|1|0", "Odd|2|0+$x|2|0"}));
  // Repaints that were held back for the long list must be on again afterwards, or the view would
  // stop showing changes.
  EXPECT_TRUE(view->updatesEnabled());
  ASSERT_EQ(Eval("select_specified_nodes -id tv -index {Odd|2|0+$x|2|0}"), TCL_OK);
  EXPECT_EQ(SelectedPaths(), QStringList({"Odd|2|0+$x|2|0"}));
}

// Each dumped line is a row label followed by the cells, joined with ", " and indented by two
// blanks for each level. The labels come from the vertical header, which knows the four top-level
// rows: 1 to 4 exist, and the fifth and sixth child of Odd get an empty label. The hidden second
// row leaves a gap between 1 and 3.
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
  // The word of -new is compared with its case: "true" starts the file afresh, while "True"
  // appends just as leaving the option out does. The words of -check, by contrast, are taken in
  // any case.
  ASSERT_EQ(Eval("get_tree_visible_info -id tv -file " + Path("o.txt") + " -new True"), TCL_OK);
  EXPECT_EQ(File("o.txt"), tree + tree);
  ASSERT_EQ(Eval("get_tree_visible_info -id tv -file " + Path("o.txt")), TCL_OK);
  EXPECT_EQ(File("o.txt"), tree + tree + tree);
  ASSERT_EQ(Eval("get_tree_visible_info -id tv -file " + Path("o.txt") + " -new true"), TCL_OK);
  EXPECT_EQ(File("o.txt"), tree);
  // A hidden child row leaves its own subtree out, not its siblings.
  view->setRowHidden(0, At({0}), true);
  // The blanks inside the braces belong to the option's value, so this also shows that the file
  // name is trimmed before it is opened.
  ASSERT_EQ(Eval("get_tree_visible_info -id tv -file { " + Path("o.txt") + " } -new true"), TCL_OK);
  // Edit keeps its label 2 although File is no longer shown above it, because the label follows
  // the model row and not the position on screen.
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

// Names holding the path separators ("Ctrl+S", "a|b,c", a backslash) are
// recorded escaped, and each recorded click and selection replays to the
// node that was clicked, not to another one.
TEST_F(TreeFixture, NamesWithPathSeparatorsReplayToTheirNode) {
  auto* model = static_cast<QStandardItemModel*>(view->model());
  model->itemFromIndex(At({2, 0}))->setText("a|b,c");
  // The text is x, a backslash, a plus sign and y. Both special characters get a backslash of
  // their own, giving x\\\+y in the script. If the backslash were left as it is, x\+y would read
  // back as the different name x+y.
  model->itemFromIndex(At({2, 1}))->setText("x\\+y");
  const struct {
    QModelIndex node;
    const char* recorded;
  } cases[] = {
      {At({0, 0, 1}, 1), "click_tree -id \"tv\" -index {Main Menu|0|0+File|0|0+Ctrl\\+S|1|1}"},
      {At({2, 0}), "click_tree -id \"tv\" -index {Odd|2|0+a\\|b\\,c|0|0}"},
      {At({2, 1}), "click_tree -id \"tv\" -index {Odd|2|0+x\\\\\\+y|1|0}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.recorded);
    view->selectionModel()->clear();
    const QStringList lines = Recorded([&] {
      // visualRect() is in viewport coordinates, so the click has to go to the viewport and not to
      // the view itself.
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(c.node).center());
      gui_test::SpinUntil([] { return false; }, 20);
    });
    // One click gives two lines in a fixed order: first the click, then the selection that it left
    // behind.
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[0], c.recorded);
    view->selectionModel()->clear();
    // Another row is made current, so the replayed click has to move to the right node instead of
    // finding it already there.
    view->setCurrentIndex(At({3}));
    QSignalSpy spy(view.get(), &QAbstractItemView::clicked);
    ASSERT_EQ(Eval(lines[0]), TCL_OK);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toModelIndex(), c.node);
    // Emptied again so that the selection line is judged by itself and not by what the click line
    // selected.
    view->selectionModel()->clear();
    ASSERT_EQ(Eval(lines[1]), TCL_OK);
    EXPECT_TRUE(view->selectionModel()->isSelected(c.node));
    // Both cells of the row, since the recorded selection names each selected cell.
    EXPECT_EQ(view->selectionModel()->selectedIndexes().size(), 2);
  }
}

// Mouse and key input is recorded; program changes are not; every recorded
// line evaluates back to the same node, whatever its text holds.
TEST_F(TreeFixture, UserInputRecordsLinesThatFindTheSameNodes) {
  const QModelIndex open = At({0, 0, 0});
  const QStringList lines = Recorded([&] {
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(open).center());
    gui_test::SpinUntil([] { return false; }, 20);
    // This and the next statement change the selection without any input event. If either were
    // recorded, the line count below would be higher than expected.
    view->setCurrentIndex(At({0, 1}));  // by the program: not recorded
    view->selectionModel()->select(At({2}), QItemSelectionModel::Select);
    gui_test::SpinUntil([] { return false; }, 20);
    for (int i = 0; i < kOddTexts.size(); ++i) {
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(At({2, i})).center());
      gui_test::SpinUntil([] { return false; }, 20);
    }
    // The last click was on the sixth child of Odd, so Up moves to the fifth, "[exec touch x]". A
    // key changes the selection but clicks nothing and therefore adds a single line.
    QTest::keyClick(view.get(), Qt::Key_Up);
  });
  // Two lines for Open, two for each of the six odd texts and one for the key: 15 in all. The
  // indexes used below rest on this layout.
  ASSERT_EQ(lines.size(), 2 + 2 * kOddTexts.size() + 1) << lines.join('\n').toStdString();
  // The check state is part of the line because this cell shows a box; clicks on cells without one
  // are recorded without -check.
  EXPECT_EQ(lines[0], "click_tree -id \"tv\" -index {Main Menu|0|0+File|0|0+Open|0|0} -check unchecked");
  EXPECT_EQ(lines[1], "select_specified_nodes -id \"tv\" -index {Main Menu|0|0+File|0|0+Open|0|0,"
                      "Main Menu|0|0+File|0|0+Ctrl\\+O|0|1}");
  EXPECT_EQ(lines.last(), "select_specified_nodes -id \"tv\" -index {Odd|2|0+[exec touch x]|4|0,Odd|2|0+|4|1}")
      << lines.last().toStdString();
  for (int i = 0; i < kOddTexts.size(); ++i) {
    const QString& click = lines[2 + 2 * i];
    // Only the beginning is compared, since the way the value is quoted depends on its text: one
    // with an unbalanced brace such as "a{b" cannot stand between plain braces. Whether the
    // quoting is right is shown by evaluating the line.
    ASSERT_TRUE(click.startsWith("click_tree -id \"tv\" -index ")) << click.toStdString();
    view->selectionModel()->clear();
    QSignalSpy spy(view.get(), &QAbstractItemView::clicked);
    ASSERT_EQ(Eval(click), TCL_OK) << click.toStdString();
    ASSERT_EQ(spy.count(), 1) << click.toStdString();
    EXPECT_EQ(spy[0][0].toModelIndex(), At({2, i})) << click.toStdString();
    EXPECT_EQ(view->currentIndex(), At({2, i})) << click.toStdString();
    view->selectionModel()->clear();
    // Click lines are at 2 + 2 * i and the selection that belongs to each one at 3 + 2 * i.
    ASSERT_EQ(Eval(lines[3 + 2 * i]), TCL_OK);
    EXPECT_EQ(view->selectionModel()->selectedIndexes().size(), 2);
    EXPECT_TRUE(view->selectionModel()->isSelected(At({2, i})));
  }
  // The replayed text "[exec touch x]" must reach the view as plain text. Had Tcl carried it out
  // as a command, x would now exist in the current directory.
  EXPECT_FALSE(fs::exists(dir / "x"));
  // A click on the check box records the new state; it replays to it.
  const QRect box = view->visualRect(open);
  const QStringList checked = Recorded([&] {
    // The box is drawn at the left end of the cell, so a point 10 pixels in hits it, while the
    // click on the centre at the start of the test hit the text and left the state alone.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(box.left() + 10, box.center().y()));
  });
  ASSERT_FALSE(checked.isEmpty());
  EXPECT_EQ(checked[0], "click_tree -id \"tv\" -index {Main Menu|0|0+File|0|0+Open|0|0} -check checked");
  // Put back first, because the replay must itself bring the box to checked; otherwise the state
  // left by the mouse click would pass.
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
  // Looked up by content and not by index, since the click and selection lines of the same input
  // are in the list too.
  EXPECT_TRUE(more.contains("show_tree_custommenu -id \"tv\" -index \"3|4\"")) << more.join('\n').toStdString();
  EXPECT_TRUE(more.contains("doubleclick_tree -id \"tv\" -index {top.bit|3|0}")) << more.join('\n').toStdString();
  qn_test::SaveScreen(view.get(), "tree_view_recorded");
}

// ---- tree widget -------------------------------------------------------------

struct TreeWidgetFixture : Fixture {
  // Builds the same tree as the tree view's model, but out of items and in a widget named "tw". An
  // item constructed with a parent is appended to it and owned by it, so the order of these
  // statements fixes the row numbers: Main Menu 0, Hidden 1, Odd 2, top.bit 3.
  void SetUp() override {
    Fixture::SetUp();
    tree = std::make_unique<gui::TclTreeWidget>("tw");
    tree->setColumnCount(2);
    tree->setHeaderLabels({"Name", " Key "});
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* main = new QTreeWidgetItem(tree.get(), {"Main Menu", ""});
    auto* file = new QTreeWidgetItem(main, {"File", " F "});
    open = new QTreeWidgetItem(file, {"Open", "Ctrl+O"});
    open->setFlags(open->flags() | Qt::ItemIsUserCheckable);
    // Setting a state is what makes the box appear; the flag by itself only allows the user to
    // change it.
    open->setCheckState(0, Qt::Unchecked);
    new QTreeWidgetItem(file, {"Save", "Ctrl+S"});
    hidden = new QTreeWidgetItem(tree.get(), {"Hidden", ""});
    new QTreeWidgetItem(hidden, {"Inside", " x "});
    hidden->setHidden(true);
    odd = new QTreeWidgetItem(tree.get(), {"Odd", ""});
    for (const QString& t : kOddTexts) new QTreeWidgetItem(odd, {t, ""});
    new QTreeWidgetItem(tree.get(), {"/work/designs/top.bit", "path"});
    tree->expandAll();
    tree->resize(500, 400);
    tree->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tree.get()));
    // The signals are collected by hand, in order and with item and column, so that a test can
    // compare the very item and also see that nothing was emitted.
    QObject::connect(tree.get(), &QTreeWidget::itemClicked, [this](QTreeWidgetItem* i, int c) { clicks << Click{i, c}; });
    QObject::connect(tree.get(), &QTreeWidget::itemDoubleClicked,
                     [this](QTreeWidgetItem* i, int c) { double_clicks << Click{i, c}; });
  }
  QStringList Selected() {
    QStringList texts;
    // The widget's selection is a list of items, so a selected row gives one entry here, where the
    // tree view gives one for each cell.
    for (auto* i : tree->selectedItems()) texts << i->text(0);
    texts.sort();
    return texts;
  }
  struct Click {
    QTreeWidgetItem* item;
    int column;
  };
  std::unique_ptr<gui::TclTreeWidget> tree;
  QTreeWidgetItem* open = nullptr;
  QTreeWidgetItem* hidden = nullptr;
  QTreeWidgetItem* odd = nullptr;
  QList<Click> clicks, double_clicks;
};

TEST_F(TreeWidgetFixture, ClicksReportOnlyFullyMatchedPaths) {
  struct Case {
    QString line;
    // Decides the expected result code as well: 1 means TCL_OK with one signal, 0 means TCL_ERROR
    // with none.
    int clicked;
    QString item;  // column-0 text of the clicked item
    int column;
    QStringList selected;
    Qt::CheckState open0;
  } cases[] = {
      {"click_tree -id tw -index {Main Menu|0|0+File|0|0+Open|0|0}", 1, "Open", 0, {"Open"}, Qt::Unchecked},
      // The wrong last text: the widget emits nothing.
      {"click_tree -id tw -index {Main Menu|0|0+File|0|0+Close|0|0}", 0, "", 0, {}, Qt::Unchecked},
      {"click_tree -id tw -index {Main Menu|0|0+File|0}", 0, "", 0, {}, Qt::Unchecked},
      {"click_tree -id tw -index {Main Menu|0|0+File|7|0}", 0, "", 0, {}, Qt::Unchecked},
      {"click_tree -id tw -index {Main Menu|4|0}", 0, "", 0, {}, Qt::Unchecked},
      // "+" inside a text splits it, unless it is escaped.
      {"click_tree -id tw -index {Main Menu|0|0+File|0|0+Ctrl+O|0|1}", 0, "", 0, {}, Qt::Unchecked},
      {"click_tree -id tw -index {Main Menu|0|0+File|0|0+Ctrl\\+O|0|1}", 1, "Open", 1, {"Open"}, Qt::Unchecked},
      // Column 1 is compared and reported.
      {"click_tree -id tw -index {Main Menu|0|0+F|0| 1 }", 1, "File", 1, {"File"}, Qt::Unchecked},
      {"click_tree -id tw -index {Main Menu|0|0+File|0|0+Open|0|0} -check checked", 1, "Open", 0, {"Open"},
       Qt::Checked},
      {"click_tree -id tw -index {Main Menu|0|0+File|0|0+Open|0|0} -check bogus", 1, "Open", 0, {"Open"},
       Qt::Unchecked},
      // Below a hidden item.
      {"click_tree -id tw -index {Hidden|1|0+ x |0|1}", 1, "Inside", 1, {"Inside"}, Qt::Unchecked},
      {"click_tree -id tw -index {C:/elsewhere/top.bit|3|0}", 1, "/work/designs/top.bit", 0,
       {"/work/designs/top.bit"}, Qt::Unchecked},
      {"click_tree -id tw", 0, "", 0, {}, Qt::Unchecked},
      // A column the widget does not have matches no empty text.
      {"click_tree -id tw -index {Main Menu|0|0+|0|5}", 0, "", 0, {}, Qt::Unchecked},
  };
  for (const Case& c : cases) {
    open->setCheckState(0, Qt::Unchecked);
    tree->clearSelection();
    // Cleared last, so that only signals raised by the line itself are counted.
    clicks.clear();
    // A path that names no item fails its line.
    ASSERT_EQ(Eval(c.line), c.clicked ? TCL_OK : TCL_ERROR) << c.line.toStdString();
    // Fatal, because clicks[0] is read next.
    ASSERT_EQ(clicks.size(), c.clicked) << c.line.toStdString();
    if (c.clicked) {
      EXPECT_EQ(clicks[0].item->text(0), c.item) << c.line.toStdString();
      EXPECT_EQ(clicks[0].column, c.column) << c.line.toStdString();
      EXPECT_EQ(tree->currentColumn(), c.column);
    }
    EXPECT_EQ(Selected(), c.selected) << c.line.toStdString();
    EXPECT_EQ(open->checkState(0), c.open0) << c.line.toStdString();
  }
  // A check word on an item without a box gives it one; the column's own
  // state is the one compared and set.
  QTreeWidgetItem* file = open->parent();
  ASSERT_EQ(Eval("click_tree -id tw -index {Main Menu|0|0+F|0|1} -check checked"), TCL_OK);
  EXPECT_EQ(file->checkState(1), Qt::Checked);
  EXPECT_FALSE(file->data(0, Qt::CheckStateRole).isValid());
  // Double click: the signal at column 1, the editor on column 0.
  file->setFlags(file->flags() | Qt::ItemIsEditable);
  ASSERT_EQ(Eval("doubleclick_tree -id tw -index {Main Menu|0|0+F|0|1}"), TCL_OK);
  ASSERT_EQ(double_clicks.size(), 1);
  EXPECT_EQ(double_clicks[0].column, 1);
  // The index is the Name cell of File: the path named column 1 and the signal reported 1, but the
  // editor opens on column 0.
  EXPECT_NE(tree->indexWidget(tree->model()->index(0, 0, tree->model()->index(0, 0))), nullptr);
  qn_test::SaveScreen(tree.get(), "tree_widget_clicked");
}

TEST_F(TreeWidgetFixture, SelectionAndGetters) {
  const QString o = Path("o.txt");
  // (a value with an unbalanced brace goes in list quoting)
  const QString pieces = "Odd|2|0+$x|2|0,Main Menu|0|0+Nope|0|0, Odd|2|0+a{b|0|0 ,Odd|2|0+two\nlines|5|0";
  // The four pieces give three items: "Nope" matches nothing and is passed over, the blanks around
  // the a{b piece are trimmed, and the last text is found with a real line break in it.
  ASSERT_EQ(Eval("select_specified_nodes -id tw -index " + gui::quoteValue(pieces, gui::Enclosure::Braces)), TCL_OK);
  EXPECT_EQ(Selected(), QStringList({"$x", "a{b", "two\nlines"}));
  ASSERT_EQ(Eval("get_tree_selected_nodes -id tw -file " + o + " -new true"), TCL_OK);
  const std::string first = File("o.txt");
  // The order in which the widget returns its selected items is not relied on: the total length
  // and the presence of each text are checked instead of the exact line.
  EXPECT_EQ(first.size(), std::string("$x, a{b, two\nlines\n").size()) << first;
  for (const char* t : {"$x", "a{b", "two\nlines"}) EXPECT_NE(first.find(t), std::string::npos) << first;
  tree->clearSelection();
  ASSERT_EQ(Eval("get_tree_selected_nodes -id tw -file " + o), TCL_OK);
  // An empty selection still writes its line, an empty one, and without -new it is appended to
  // what was there.
  EXPECT_EQ(File("o.txt"), first + "\n");

  // Differs from the tree view's dump in two ways: there are no row labels, and blanks in headers
  // and cells are kept, so " Key " and " F " appear with theirs.
  const std::string visible =
      "header, Name,  Key \n"
      "Main Menu, \n"
      "  File,  F \n"
      "    Open, Ctrl+O\n"
      "    Save, Ctrl+S\n"
      "  Inside,  x \n"  // the hidden item's own line is missing
      "Odd, \n"
      "  a{b, \n"
      "  \"q\", \n"
      "  $x, \n"
      "  c\\, \n"
      "  [exec touch x], \n"
      "  two\nlines, \n"
      "/work/designs/top.bit, path\n";
  ASSERT_EQ(Eval("get_tree_visible_info -id tw -file " + o + " -new true"), TCL_OK);
  EXPECT_EQ(File("o.txt"), visible);
  ASSERT_EQ(Eval("get_tree_visible_info -id tw -file " + o + " -new True"), TCL_OK);
  EXPECT_EQ(File("o.txt"), visible + visible);
}

TEST_F(TreeWidgetFixture, UserClicksRecordPathsAtTheirColumn) {
  const QStringList lines = Recorded([&] {
    // The nested index() calls go down from the top level: Main Menu, then File, then Open, each
    // at row 0 and column 0.
    const QRect name = tree->visualRect(tree->model()->index(0, 0, tree->model()->index(0, 0, tree->model()->index(0, 0))));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, name.center());
    gui_test::SpinUntil([] { return false; }, 20);
    QRect key = tree->visualRect(tree->model()->index(0, 1, tree->model()->index(0, 0)));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, key.center());
    gui_test::SpinUntil([] { return false; }, 20);
    for (int i = 0; i < odd->childCount(); ++i) {
      QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                        tree->visualRect(tree->model()->index(i, 0, tree->model()->index(2, 0))).center());
      gui_test::SpinUntil([] { return false; }, 20);
    }
  });
  // Four lines for the clicks on Open and on File's Key cell, then two for each of the six odd
  // texts: 16 in all. Hence the offsets 4 + 2 * i and 5 + 2 * i in the loop below.
  ASSERT_EQ(lines.size(), 4 + 2 * odd->childCount()) << lines.join('\n').toStdString();
  EXPECT_EQ(lines[0], "click_tree -id \"tw\" -index {Main Menu|0|0+File|0|0+Open|0|0} -check unchecked");
  // A single path for the row, because selected items are recorded; the tree view records each
  // selected cell.
  EXPECT_EQ(lines[1], "select_specified_nodes -id \"tw\" -index {Main Menu|0|0+File|0|0+Open|0|0}");
  // Tree widget items are user-checkable unless told otherwise, but only a
  // column that shows a box has a state to carry; the replay gives none.
  EXPECT_EQ(lines[2], "click_tree -id \"tw\" -index {Main Menu|0|0+F|0|1}");
  ASSERT_EQ(Eval(lines[2]), TCL_OK);
  EXPECT_FALSE(tree->topLevelItem(0)->child(0)->data(1, Qt::CheckStateRole).isValid());
  for (int i = 0; i < odd->childCount(); ++i) {
    clicks.clear();
    ASSERT_EQ(Eval(lines[4 + 2 * i]), TCL_OK) << lines[4 + 2 * i].toStdString();
    ASSERT_EQ(clicks.size(), 1) << lines[4 + 2 * i].toStdString();
    EXPECT_EQ(clicks[0].item, odd->child(i));
    tree->clearSelection();
    ASSERT_EQ(Eval(lines[5 + 2 * i]), TCL_OK);
    // Compared by pointer, which shows that the path led back to this very item and not to one
    // with a similar text.
    EXPECT_EQ(tree->selectedItems(), QList<QTreeWidgetItem*>({odd->child(i)}));
  }
  EXPECT_FALSE(fs::exists(dir / "x"));
}

// ---- table view ----------------------------------------------------------------

struct TableFixture : Fixture {
  // A table named "tb" with nine rows: three ordinary ones and, from row 3 on, the six odd texts.
  // A table view selects single cells by default, so a click is expected to select one cell and
  // not the row.
  void SetUp() override {
    Fixture::SetUp();
    view = std::make_unique<gui::TclTableView>("tb");
    auto* m = new QStandardItemModel(0, 3, view.get());
    m->setHorizontalHeaderLabels({"Name", "Size", "Note"});
    const QStringList names = {"alpha", " beta ", "/work/designs/top.bit"};
    for (int r = 0; r < names.size(); ++r) {
      // The Size cells hold 0, 10 and 20, which the lines below name as texts.
      QList<QStandardItem*> row{new QStandardItem(names[r]), new QStandardItem(QString::number(r * 10)),
                                new QStandardItem(r == 1 ? " padded " : "n")};
      for (auto* i : row) i->setEditable(false);
      m->appendRow(row);
    }
    for (const QString& t : kOddTexts) {
      QList<QStandardItem*> row{new QStandardItem(t), new QStandardItem("odd"), new QStandardItem("")};
      for (auto* i : row) i->setEditable(false);
      m->appendRow(row);
    }
    // The only cell with a box, so its state alone tells whether a -check option took effect.
    m->item(0, 0)->setCheckable(true);
    m->item(0, 0)->setCheckState(Qt::Unchecked);
    view->setModel(m);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->resizeRowsToContents();
    view->resize(500, 400);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  }
  QStandardItemModel* model() { return static_cast<QStandardItemModel*>(view->model()); }
  QStringList Selected() {
    QStringList cells;
    for (const QModelIndex& i : view->selectionModel()->selectedIndexes())
      cells << QStringLiteral("%1,%2").arg(i.row()).arg(i.column());
    // Sorted as text, which agrees with the order of the numbers because rows and columns here
    // have one digit each.
    cells.sort();
    return cells;
  }
  std::unique_ptr<gui::TclTableView> view;
};

// A table line gives the text in -text and the position as "row|column" in -index. Both are
// required and both must agree with the cell. Texts are compared trimmed, so "padded" finds "
// padded ".
TEST_F(TableFixture, CellLinesClickSelectAndCheck) {
  struct Case {
    QString line;
    int clicked;
    QString cell;  // "row,column" of the click
    QStringList selected;
    Qt::CheckState check;
  } cases[] = {
      {"click_table -id tb -text {alpha} -index \"0|0\"", 1, "0,0", {"0,0"}, Qt::Unchecked},
      {"click_table -id tb -text alpha -index \"0|0\" -check CHECKED", 1, "0,0", {"0,0"}, Qt::Checked},
      // Another text than the cell's: the line fails, no click is reported.
      {"click_table -id tb -text {gamma} -index \"0|0\" -check checked", 0, "", {}, Qt::Unchecked},
      {"click_table -id tb -text {alpha} -index \"0\"", 0, "", {}, Qt::Unchecked},
      {"click_table -id tb -text {alpha} -index \"0|0|0\"", 0, "", {}, Qt::Unchecked},
      {"click_table -id tb -index \"0|0\"", 0, "", {}, Qt::Unchecked},
      {"click_table -id tb -text alpha", 0, "", {}, Qt::Unchecked},
      {"click_table -id tb -text {x} -index \"40|0\"", 0, "", {}, Qt::Unchecked},
      {"click_table -id tb -text {} -index \"40|0\"", 0, "", {}, Qt::Unchecked},
      {"click_table -id tb -text { beta } -index \"1|0\"", 1, "1,0", {"1,0"}, Qt::Unchecked},
      {"click_table -id tb -text padded -index \"1|2\"", 1, "1,2", {"1,2"}, Qt::Unchecked},
      // A full path or its file name.
      {"click_table -id tb -text top.bit -index \"2|0\"", 1, "2,0", {"2,0"}, Qt::Unchecked},
      {"click_table -id tb -text {/work/designs/top.bit} -index \"2|0\"", 1, "2,0", {"2,0"}, Qt::Unchecked},
  };
  QStandardItem* checkable = model()->item(0, 0);
  for (const Case& c : cases) {
    checkable->setCheckState(Qt::Unchecked);
    // Clears the current cell too, so that every case begins without a trace of the last one.
    view->selectionModel()->clear();
    QSignalSpy spy(view.get(), &QAbstractItemView::clicked);
    // A line that names no cell of the view fails.
    ASSERT_EQ(Eval(c.line), c.clicked ? TCL_OK : TCL_ERROR) << c.line.toStdString();
    // Fatal, because spy[0] is read below when a click is expected.
    ASSERT_EQ(spy.count(), c.clicked) << c.line.toStdString();
    if (c.clicked) {
      const QModelIndex i = spy[0][0].toModelIndex();
      EXPECT_EQ(QStringLiteral("%1,%2").arg(i.row()).arg(i.column()), c.cell) << c.line.toStdString();
    }
    EXPECT_EQ(Selected(), c.selected) << c.line.toStdString();
    EXPECT_EQ(checkable->checkState(), c.check) << c.line.toStdString();
  }
  QSignalSpy dspy(view.get(), &QAbstractItemView::doubleClicked);
  ASSERT_EQ(Eval("doubleclick_table -id tb -text alpha -index \"0|0\""), TCL_OK);
  EXPECT_EQ(dspy.count(), 1);
  EXPECT_EQ(view->indexWidget(model()->index(0, 0)), nullptr);
  // Size 0 becomes the one editable cell, so an editor on it, beside none on "alpha", shows that
  // the cell's own flag decides.
  model()->item(0, 1)->setEditable(true);
  ASSERT_EQ(Eval("doubleclick_table -id tb -text 0 -index \"0|1\""), TCL_OK);
  EXPECT_EQ(dspy.count(), 2);
  EXPECT_NE(view->indexWidget(model()->index(0, 1)), nullptr);

  // Selections: a malformed piece ends the list.
  ASSERT_EQ(Eval("select_specified_nodes -id tb -index {alpha|0|0, 10|1|1 ,top.bit|2|0}"), TCL_OK);
  EXPECT_EQ(Selected(), QStringList({"0,0", "1,1", "2,0"}));
  // "beta|1" has two parts instead of three, so reading stops there: alpha stays selected and
  // top.bit, though well formed, is never reached.
  ASSERT_EQ(Eval("select_specified_nodes -id tb -index {alpha|0|0,beta|1,top.bit|2|0}"), TCL_OK);
  EXPECT_EQ(Selected(), QStringList({"0,0"}));
  // A well-formed piece with the wrong text is merely passed over, and the one after it still
  // counts.
  ASSERT_EQ(Eval("select_specified_nodes -id tb -index {wrong|0|0,beta|1|0}"), TCL_OK);
  EXPECT_EQ(Selected(), QStringList({"1,0"}));
  ASSERT_EQ(Eval("select_specified_nodes -id tb -index {}"), TCL_OK);
  EXPECT_TRUE(Selected().isEmpty());
}

// Rows hidden in the view are left out, but hidden columns are not: Size is still printed. Row 0
// is missing while the others keep their labels, so the first line starts with 2. Cells keep their
// blanks, as in "2,  beta , 10,  padded ".
TEST_F(TableFixture, VisibleRowsKeepTheirBlanksAndHiddenColumns) {
  view->setRowHidden(0, true);
  view->setColumnHidden(1, true);
  const std::string rows =
      "header, Name, Size, Note\n"
      "2,  beta , 10,  padded \n"
      "3, /work/designs/top.bit, 20, n\n"
      "4, a{b, odd, \n"
      "5, \"q\", odd, \n"
      "6, $x, odd, \n"
      "7, c\\, odd, \n"
      "8, [exec touch x], odd, \n"
      "9, two\nlines, odd, \n";
  const QString o = Path("t.txt");
  ASSERT_EQ(Eval("get_table_visible_info -id tb -file " + o + " -new true"), TCL_OK);
  EXPECT_EQ(File("t.txt"), rows);
  ASSERT_EQ(Eval("get_table_visible_info -id tb -file " + o + " -new True"), TCL_OK);
  EXPECT_EQ(File("t.txt"), rows + rows);
  ASSERT_EQ(Eval("get_table_visible_info -id tb -file " + o + " -new true"), TCL_OK);
  EXPECT_EQ(File("t.txt"), rows);
  ASSERT_EQ(Eval("get_table_visible_info -id tb -new true"), TCL_OK);  // no file: nothing
  EXPECT_EQ(File("t.txt"), rows);
  qn_test::SaveScreen(view.get(), "table_view_hidden");
}

TEST_F(TableFixture, UserInputRecordsCellsThatComeBack) {
  const QStringList lines = Recorded([&] {
    for (int r = 0; r < model()->rowCount(); ++r) {
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(model()->index(r, 0)).center());
      gui_test::SpinUntil([] { return false; }, 20);
    }
  });
  ASSERT_EQ(lines.size(), 2 * model()->rowCount()) << lines.join('\n').toStdString();
  EXPECT_EQ(lines[0], "click_table -id \"tb\" -text {alpha} -index \"0|0\" -check unchecked");
  EXPECT_EQ(lines[1], "select_specified_nodes -id \"tb\" -index {alpha|0|0}");
  EXPECT_EQ(lines[4], "click_table -id \"tb\" -text {/work/designs/top.bit} -index \"2|0\"");  // the full path
  // The selection line shortens a full path to its file name while the click line keeps it whole.
  // Both forms are accepted on replay, as the loop below shows for row 2.
  EXPECT_EQ(lines[5], "select_specified_nodes -id \"tb\" -index {top.bit|2|0}");
  for (int r = 0; r < model()->rowCount(); ++r) {
    view->selectionModel()->clear();
    QSignalSpy spy(view.get(), &QAbstractItemView::clicked);
    ASSERT_EQ(Eval(lines[2 * r]), TCL_OK) << lines[2 * r].toStdString();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(Selected(), QStringList({QStringLiteral("%1,0").arg(r)})) << lines[2 * r].toStdString();
    view->selectionModel()->clear();
    ASSERT_EQ(Eval(lines[2 * r + 1]), TCL_OK) << lines[2 * r + 1].toStdString();
    EXPECT_EQ(Selected(), QStringList({QStringLiteral("%1,0").arg(r)})) << lines[2 * r + 1].toStdString();
  }
  EXPECT_FALSE(fs::exists(dir / "x"));
  // Shift+Down extends the selection by key.
  const QStringList keys = Recorded([&] {
    // Sets the starting cell for Shift+Down. It is done by the program and adds no line, so the
    // one line expected comes from the key alone.
    view->setCurrentIndex(model()->index(0, 0));
    gui_test::SpinUntil([] { return false; }, 20);
    QTest::keyClick(view.get(), Qt::Key_Down, Qt::ShiftModifier);
  });
  ASSERT_EQ(keys.size(), 1) << keys.join('\n').toStdString();
  // The whole selection is recorded and not just the added cell, with the blanks of " beta "
  // trimmed.
  EXPECT_EQ(keys[0], "select_specified_nodes -id \"tb\" -index {alpha|0|0,beta|1|0}");
  // A click on a row's header selects the row.
  QHeaderView* rows = view->verticalHeader();
  const QStringList header = Recorded([&] {
    // Aims at the vertical middle of section 1, the header of the beta row, in the coordinates of
    // the header's own viewport.
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {},
                      QPoint(rows->width() / 2, rows->sectionViewportPosition(1) + rows->sectionSize(1) / 2));
  });
  ASSERT_EQ(header.size(), 1) << header.join('\n').toStdString();
  // A header click selects without clicking a cell, so there is no click_table line, and each of
  // the row's three cells has its own piece.
  EXPECT_EQ(header[0], "select_specified_nodes -id \"tb\" -index {beta|1|0,10|1|1,padded|1|2}");
}

// ---- list view -----------------------------------------------------------------

struct ListFixture : Fixture {
  // A list named "lv" with ten rows: "one", a full path, "three" twice, then the six odd texts.
  // The repeated text makes sure that the row number, and not the text alone, finds the item.
  void SetUp() override {
    Fixture::SetUp();
    view = std::make_unique<gui::TclListView>("lv");
    auto* m = new QStandardItemModel(view.get());
    for (const QString& t : QStringList{"one", "/work/designs/top.bit", "three", "three"} + kOddTexts) {
      auto* item = new QStandardItem(t);
      item->setEditable(false);
      m->appendRow(item);
    }
    m->item(0)->setCheckable(true);
    // Starts checked, the opposite of the other fixtures, so that here "-check unchecked" is the
    // option that makes a visible change.
    m->item(0)->setCheckState(Qt::Checked);
    view->setModel(m);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    view->resize(300, 400);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  }
  QStandardItemModel* model() { return static_cast<QStandardItemModel*>(view->model()); }
  QList<int> Selected() {
    QList<int> rows;
    for (const QModelIndex& i : view->selectionModel()->selectedIndexes()) rows << i.row();
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  std::unique_ptr<gui::TclListView> view;
};

// A list line has the text in -text and just a row in -index; both are required. In selection
// lines a piece is "text|row".
TEST_F(ListFixture, RowLinesClickSelectAndCheck) {
  struct Case {
    QString line;
    int clicked_row;  // -1: no click
    QList<int> selected;
    Qt::CheckState check;
  } cases[] = {
      {"click_list -id lv -text {one} -index \"0\"", 0, {0}, Qt::Checked},
      {"click_list -id lv -text {one} -index \"0\" -check unChecked", 0, {0}, Qt::Unchecked},
      {"click_list -id lv -text {three} -index \"2\"", 2, {2}, Qt::Checked},
      // Row 2's text at row 1: the line fails, no click.
      {"click_list -id lv -text {three} -index \"1\"", -1, {}, Qt::Checked},
      {"click_list -id lv -text {one} -index \"30\"", -1, {}, Qt::Checked},
      {"click_list -id lv -text {} -index \"30\"", -1, {}, Qt::Checked},
      {"click_list -id lv -text {one}", -1, {}, Qt::Checked},
      {"click_list -id lv -index 0", -1, {}, Qt::Checked},
      {"click_list -id lv -text top.bit -index 1", 1, {1}, Qt::Checked},
      {"click_list -id lv -text {/designs/top.bit} -index 1", 1, {1}, Qt::Checked},
  };
  for (const Case& c : cases) {
    // Back to checked before every case, because the second one leaves the box unchecked.
    model()->item(0)->setCheckState(Qt::Checked);
    view->selectionModel()->clear();
    QSignalSpy spy(view.get(), &QAbstractItemView::clicked);
    // A line that names no row of the view fails.
    ASSERT_EQ(Eval(c.line), c.clicked_row < 0 ? TCL_ERROR : TCL_OK) << c.line.toStdString();
    ASSERT_EQ(spy.count(), c.clicked_row < 0 ? 0 : 1) << c.line.toStdString();
    if (c.clicked_row >= 0) {
      EXPECT_EQ(spy[0][0].toModelIndex().row(), c.clicked_row);
    }
    EXPECT_EQ(Selected(), c.selected) << c.line.toStdString();
    EXPECT_EQ(model()->item(0)->checkState(), c.check) << c.line.toStdString();
  }
  // The comma at the end leaves an empty piece, which is passed over. Blanks around "three|2" are
  // trimmed.
  ASSERT_EQ(Eval("select_specified_nodes -id lv -index {one|0, three|2 ,top.bit|1,}"), TCL_OK);
  EXPECT_EQ(Selected(), QList<int>({0, 1, 2}));
  // "three" has no row, so the list ends there and top.bit is not selected.
  ASSERT_EQ(Eval("select_specified_nodes -id lv -index {one|0,three,top.bit|1}"), TCL_OK);
  EXPECT_EQ(Selected(), QList<int>({0}));
  ASSERT_EQ(Eval("select_specified_nodes -id lv -index {}"), TCL_OK);
  EXPECT_TRUE(Selected().isEmpty());
  QSignalSpy menu(view.get(), &QWidget::customContextMenuRequested);
  ASSERT_EQ(Eval("show_list_custommenu -id lv -index \"5|6\""), TCL_OK);
  ASSERT_EQ(menu.count(), 1);
  EXPECT_EQ(menu[0][0].toPoint(), QPoint(5, 6));
  QSignalSpy dspy(view.get(), &QAbstractItemView::doubleClicked);
  model()->item(2)->setEditable(true);
  ASSERT_EQ(Eval("doubleclick_list -id lv -text three -index 2"), TCL_OK);
  EXPECT_EQ(dspy.count(), 1);
  EXPECT_NE(view->indexWidget(model()->index(2, 0)), nullptr);
}

TEST_F(ListFixture, UserInputRecordsItemsThatComeBack) {
  const QStringList lines = Recorded([&] {
    for (int r = 0; r < model()->rowCount(); ++r) {
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(model()->index(r, 0)).center());
      gui_test::SpinUntil([] { return false; }, 20);
    }
    // With Ctrl held, the click adds row 0 to the selection instead of replacing it, and the last
    // row clicked in the loop stays selected.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      view->visualRect(model()->index(0, 0)).center());
  });
  ASSERT_EQ(lines.size(), 2 * model()->rowCount() + 2) << lines.join('\n').toStdString();
  EXPECT_EQ(lines[0], "click_list -id \"lv\" -text {one} -index \"0\" -check checked");
  // The list's click line carries the file name alone, unlike the table's, which keeps the full
  // path.
  EXPECT_EQ(lines[2], "click_list -id \"lv\" -text {top.bit} -index \"1\"");
  EXPECT_EQ(lines[3], "select_specified_nodes -id \"lv\" -index {top.bit|1}");
  for (int r = 0; r < model()->rowCount(); ++r) {
    view->selectionModel()->clear();
    QSignalSpy spy(view.get(), &QAbstractItemView::clicked);
    // Rows 2 and 3 both hold "three", so their click lines differ in the row number alone, and
    // each has to come back to its own row.
    ASSERT_EQ(Eval(lines[2 * r]), TCL_OK) << lines[2 * r].toStdString();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(Selected(), QList<int>({r})) << lines[2 * r].toStdString();
  }
  // The ctrl-click adds row 0 to the last row: the click, then the whole
  // selection, which a replay reaches in the same order.
  const int last = model()->rowCount() - 1;
  view->selectionModel()->clear();
  // A replayed click is a plain one and selects row 0 alone. The selection line after it then
  // brings back both rows, 0 and 9, so the order of the two lines matters.
  ASSERT_EQ(Eval(lines[lines.size() - 2]), TCL_OK);
  ASSERT_EQ(Eval(lines.last()), TCL_OK) << lines.last().toStdString();
  EXPECT_EQ(Selected(), QList<int>({0, last}));
  EXPECT_FALSE(fs::exists(dir / "x"));
  qn_test::SaveScreen(view.get(), "list_view_recorded");
}

}  // namespace
