// The list-widget, graphics, value, dialog, window and delegate wrappers in
// process, through the real automation manager: their meta-object tables,
// a table of automation lines with what each must do, lines recorded from
// user input (one physical line each, values that come back exactly), and
// the playback-mode waits of the wizard and of a dialog with a button box.
#include <gtest/gtest.h>
#include <tcl.h>

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QPushButton>
#include <memory>
#include <QElapsedTimer>
#include <QGraphicsRectItem>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "gui/gui_cmd_manager.h"
#include "gui/record_line.h"
#include "gui/tcl_controls.h"
#include "gui/tcl_dialog_wrappers.h"
#include "gui/tcl_graphics.h"
#include "gui/tcl_item_views.h"
#include "gui/tcl_values.h"
#include "gui/tcl_windows.h"
#include "gui_test_app.h"
#include "harness_windows.h"
#include "screen_support.h"
#include "test_support.h"

namespace fs = std::filesystem;
// Drives scriptable Qt widgets from both sides: automation lines evaluated against live widgets,
// and simulated user input whose recorded lines are compared and evaluated again. Widgets are
// reached by id through one process-wide manager, which also holds the Tcl interpreter, the
// recording state and the pause between commands, so what a test changes there outlasts it unless
// it is put back. The fixture resets the pause, moves into a fresh directory and ends a recording
// left running. Most tests follow the same path: build widgets, run a line, then read the Tcl
// code, the interpreter's result and the widget's own state. The declaration here lets list items
// travel in the QVariant arguments of a signal spy.
Q_DECLARE_METATYPE(QListWidgetItem*)

namespace {

QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }
// Returns the Tcl completion code. Several lines in these tests answer TCL_OK without having
// changed anything, so callers check the widget as well.
int Eval(const QString& line) { return gui::GuiCmdManager::instance()->evalLine(line); }
// The result belongs to the shared interpreter and is replaced by the next evaluation, so it has
// to be read right after the line it answers.
QString Result() { return QString::fromUtf8(Tcl_GetStringResult(gui::GuiCmdManager::instance()->interp())); }
void Wait(int ms) { QTest::qWait(ms); }

struct ValueWrappers : ::testing::Test {
  // The application comes first because the tests create widgets. The pause is a static setting
  // and is put back to 0 here, so a test that raised it and stopped early does not slow the next.
  // The working directory moves into the temporary one, so a file created under a relative name,
  // such as the "x" of a "touch x", lands where the tests look for it.
  void SetUp() override {
    gui_test::App();
    qRegisterMetaType<QListWidgetItem*>();
    gui::GuiCmdManager::setCommandPauseMs(0);
    QDir::setCurrent(Q(dir.path()));
  }
  // A failed ASSERT leaves a test at once, perhaps with recording still on. Stopping it here keeps
  // the shared manager from recording the next test, and happens while the temporary directory
  // still exists, since members are destroyed after TearDown.
  void TearDown() override {
    if (gui::GuiCmdManager::isRecording()) gui::GuiCmdManager::instance()->slotStopRecording();
  }
  // The ASSERT returns from this helper alone: on failure the calling test is marked as failed but
  // goes on.
  void StartRecording() {
    gui::GuiCmdManager::instance()->slotStartRecording(Q(dir / "r.tcl"));
    ASSERT_TRUE(gui::GuiCmdManager::isRecording());
  }
  // The recording is stopped before the file is read, so the lines are those of a finished
  // recording.
  std::vector<std::string> StopRecording() {
    gui::GuiCmdManager::instance()->slotStopRecording();
    return qn_test::SplitLines(qn_test::ReadFile(dir / "r.tcl"));
  }
  qn_test::TempDir dir;
};

// "name" for a method; "-name" for a private one; playback methods must
// take one ArgsHash named args.
QStringList Methods(const QMetaObject& mo) {
  QStringList out;
  // Starting at methodOffset() leaves inherited methods out. The order is that of the meta-object,
  // with signals ahead of slots and slots ahead of invokable methods, so moving a method between
  // these groups changes the list.
  for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
    const QMetaMethod m = mo.method(i);
    QString name = QString::fromLatin1(m.name());
    if (m.access() == QMetaMethod::Private) name.prepend('-');
    // Signals and slots have other method types and pass unchecked, which is why Clicked(bool) is
    // allowed. An invokable method with one parameter must take an ArgsHash named args.
    if (m.methodType() == QMetaMethod::Method && m.parameterCount() == 1) {
      EXPECT_EQ(m.parameterTypes().value(0), "ArgsHash") << mo.className() << " " << m.name().constData();
      EXPECT_EQ(m.parameterNames().value(0), "args") << mo.className() << " " << m.name().constData();
    }
    out << name;
  }
  return out;
}

}  // namespace

TEST(WrapperTables, MetaObjectsListTheirMethodsInOrder) {
  // Each row is the complete list of a class's own methods, so a method added, removed, renamed,
  // reordered or changed between private and public fails the comparison. A leading "-" marks
  // private access.
  struct Row {
    const QMetaObject* mo;
    QStringList methods;
  } rows[] = {
      {&gui::TclListWidget::staticMetaObject,
       {"-recordClickList", "-recordDoubleClickList", "-recordShowCustomContextMenu", "-recordSelectNode",
        "clickList", "doubleClickList", "showListCustomMenu", "selectSpecifiedNodes"}},
      {&gui::TclGraphicsScene::staticMetaObject, {"-recordSelectNode", "selectSpecifiedNodes"}},
      {&gui::TclGraphicsView::staticMetaObject, {"getGraphicsviewItems", "getGraphicsviewScale"}},
      {&gui::TclSpinBox::staticMetaObject,
       {"-recordValueChange", "setCurrentValue", "getCurrentValue", "getMaxValue", "setMaxValue", "getMinValue",
        "setMinValue"}},
      {&gui::TclDoubleSpinBox::staticMetaObject,
       {"-recordValueChange", "setDbSpinBoxCurrentValue", "getDbSpinBoxCurrentValue", "setDbSpinBoxMaxValue",
        "getDbSpinBoxMaxValue", "setDbSpinBoxMinValue", "getDbSpinBoxMinValue"}},
      {&gui::TclFontComboBox::staticMetaObject,
       {"-recordFontChange", "setCombCurValue", "getCombCurFont", "getCombAllFonts"}},
      {&gui::TclTabWidget::staticMetaObject, {"-recordTabChanged", "setCurrentTab", "getCurrentTab", "getAllTabNames"}},
      {&gui::TclTextEdit::staticMetaObject, {"recordEdit", "setTextEditText"}},
      {&gui::TclProgressBar::staticMetaObject, {"getProgressBarValue"}},
      {&gui::TclToggleWidget::staticMetaObject, {"Clicked", "clickToggleSwitchWidget"}},
      {&gui::TclToolButton::staticMetaObject, {"recordClick", "clickButton"}},
      {&gui::TclDialogButtonBox::staticMetaObject, {"-recordAccept", "-recordReject", "setDlgButtonBoxAccept"}},
      {&gui::TclStyledItemDelegate::staticMetaObject,
       {"-recordCloseEditor", "-recordCommitData", "closeDelegatorEditor", "commitDelegatorData"}},
      {&gui::TclFrame::staticMetaObject, {"closeWindow", "getWindowTitle", "recordClose"}},
      {&gui::TclMdiSubWindow::staticMetaObject, {"closeWindow", "getWindowTitle", "recordClose"}},
      {&gui::TclZrMainWindow::staticMetaObject, {"closeWindow", "recordClose"}},
      {&gui::TclWizard::staticMetaObject,
       {"-recordClickedButton", "clickWizardButton", "recordClose", "closeWindow", "setStopLoop"}},
  };
  for (const Row& r : rows) EXPECT_EQ(Methods(*r.mo), r.methods) << r.mo->className();
  // The delegate's slots take the editor as QWidget*, the close slot its hint.
  const QMetaObject& d = gui::TclStyledItemDelegate::staticMetaObject;
  // The method at methodOffset() is the first one the class itself declares, here the private
  // close slot. Signatures are compared as text, with the hint type fully qualified.
  EXPECT_EQ(d.method(d.methodOffset()).methodSignature(),
            "recordCloseEditor(QWidget*,QAbstractItemDelegate::EndEditHint)");
  EXPECT_EQ(d.method(d.methodOffset()).parameterNames(), (QList<QByteArray>{"widget_obj", "hint"}));
  const QMetaObject& t = gui::TclToggleWidget::staticMetaObject;
  EXPECT_EQ(t.method(t.methodOffset()).methodSignature(), "Clicked(bool)");
  EXPECT_EQ(t.method(t.methodOffset()).parameterNames(), QList<QByteArray>{"bl"});
}

// Every wrapper enters the registry under its id and leaves it when gone.
TEST_F(ValueWrappers, WrappersAreRegisteredUnderTheirIds) {
  // The parent is on the heap so that the test can choose when it dies; deleting it deletes the
  // wrappers, which are its children.
  auto* parent = new QWidget;
  QObject* objects[] = {
      new gui::TclSpinBox("r_spin", parent),         new gui::TclDoubleSpinBox("r_dspin", parent),
      new gui::TclFontComboBox("r_font", parent),    new gui::TclTabWidget("r_tabs", parent),
      new gui::TclTextEdit("r_text", parent),        new gui::TclToggleWidget("r_toggle", parent),
      new gui::TclGraphicsScene("r_scene", parent),  new gui::TclGraphicsView("r_view", parent),
      new gui::TclDialogButtonBox("r_box", parent),  new gui::TclStyledItemDelegate("r_delegate", parent),
      new gui::TclFrame("r_frame", parent),          new gui::TclMdiSubWindow("r_sub", parent),
      new gui::TclZrMainWindow("r_main", parent),    new gui::TclWizard("r_wizard", parent),
      new gui::TclTreeView("r_tree", parent),        new gui::TclTreeWidget("r_tree_widget", parent),
      new gui::TclTableView("r_table", parent),      new gui::TclListView("r_list", parent),
      new gui::TclListWidget("r_list_widget", parent),
  };
  // The ids are copied out because the objects can no longer be asked for their names once the
  // parent is deleted.
  QStringList ids;
  for (QObject* o : objects) {
    ids << o->objectName();
    EXPECT_EQ(gui::GuiCmdManager::getWidgetById(o->objectName()), o) << o->objectName().toStdString();
    EXPECT_EQ(o->parent(), parent);
  }
  delete parent;
  for (const QString& id : ids) EXPECT_EQ(gui::GuiCmdManager::getWidgetById(id), nullptr) << id.toStdString();
}

// One automation line after another on one set of widgets; each row gives
// the line, its Tcl code, its result text (when it answers) and a check.
TEST_F(ValueWrappers, AutomationLinesActOnTheWrappers) {
  QWidget window;
  auto* layout = new QHBoxLayout(&window);
  auto* spin = new gui::TclSpinBox("spin", &window);
  // The value 5 is the mark that the first rows look for: "12abc", "0x10" and a missing value must
  // all leave it alone.
  spin->setRange(0, 100);
  spin->setValue(5);
  // A disabled box ignores the line: asked for 7 it stays at 0, although the line answers TCL_OK.
  auto* off_spin = new gui::TclSpinBox("off_spin", &window);
  off_spin->setEnabled(false);
  auto* dspin = new gui::TclDoubleSpinBox("dspin", &window);
  // The wide range and seven decimals let 1234567.5 be stored unrounded. The answer "1.23457e+06"
  // then shows that only the printed text is cut to six digits, since the box still holds
  // 1234567.5.
  dspin->setRange(-1e9, 1e9);
  dspin->setDecimals(7);
  auto* font = new gui::TclFontComboBox("font", &window);
  auto* tabs = new gui::TclTabWidget("tabs", &window);
  // "B" stands at 1 and at 3, so asking for it shows which of two equal names wins: 3. " C " keeps
  // its blanks, so "C" selects nothing and "{ C }" selects tab 4, while the answer for the active
  // tab comes back trimmed as {C}.
  for (const char* t : {"A", "B", "Off", "B", " C "}) tabs->addTab(new QWidget, t);
  tabs->setTabEnabled(2, false);
  auto* no_tabs = new gui::TclTabWidget("no_tabs", &window);
  auto* text = new gui::TclTextEdit("text", &window);
  auto* toggle = new gui::TclToggleWidget("toggle", &window);
  auto* progress = new gui::TclProgressBar("bar", &window);
  progress->setValue(42);
  auto* list = new gui::TclListWidget("list", &window);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Rows 1 and 4 end in the same file name, so the row number has to tell them apart. A path
  // matches by its file name: "/far/away/a.bit" with index 1 clicks "dir/sub/a.bit". "x,y" holds
  // the comma that separates entries in a selection, so the entry "x,y|2" falls apart and row 2
  // stays unselected.
  list->addItems({"alpha", "dir/sub/a.bit", "x,y", "beta", "other/a.bit"});
  auto* check_item = new QListWidgetItem("checkable", list);
  // With the checkable flag and a state set, the item has a check box that "-check" can act on;
  // "CHECKED" in capitals must work too.
  check_item->setFlags(check_item->flags() | Qt::ItemIsUserCheckable);
  check_item->setCheckState(Qt::Unchecked);
  auto* scene = new gui::TclGraphicsScene("scene", &window);
  auto* view = new gui::TclGraphicsView("gv", &window);
  view->setScene(scene);
  auto* empty_view = new gui::TclGraphicsView("gv_empty", &window);
  // Items are named by the centre of their rectangle: x 0 to 25 and y 0 to 10 give 12.5|5. They
  // are added out of order, while the listing runs from 0|-10 to 1.23457e+06|0.
  auto* a = scene->addRect(0, 0, 25, 10);        // centre 12.5|5
  auto* b = scene->addRect(-10, 20, 20, 20);     // centre 0|30
  // At six digits this centre prints as 1.23457e+06, which is 1234570 and not 1234567.25. The
  // printed name therefore selects nothing, while the full number does.
  auto* c = scene->addRect(1234560, 0, 14.5, 0); // centre 1234567.25|0
  auto* d = scene->addRect(-10, -20, 20, 20);    // centre 0|-10
  // An item without this flag ignores being selected, so the selection rows would find nothing.
  for (QGraphicsItem* i : {a, b, c, d}) i->setFlag(QGraphicsItem::ItemIsSelectable);
  b->setEnabled(false);
  auto* box = new gui::TclDialogButtonBox("box", &window);
  auto* frame = new gui::TclFrame("frame", &window);
  // Its title is set, yet asking for it is an error: this class has no getWindowTitle among its
  // methods. It stays out of the layout and serves for that row alone.
  auto* main_window = new gui::TclZrMainWindow("zr", &window);
  main_window->setWindowTitle("Zr");
  for (QWidget* w : std::initializer_list<QWidget*>{spin, off_spin, dspin, font, tabs, no_tabs, text, toggle, progress,
                                                    list, view, empty_view, box, frame})
    layout->addWidget(w);
  window.show();

  // The spies are not cleared between rows, so the counts in the table are running totals. A row
  // inserted, moved or removed shifts the counts expected further down.
  QSignalSpy spin_finished(spin, &QAbstractSpinBox::editingFinished);
  QSignalSpy spin_changed(spin, qOverload<int>(&QSpinBox::valueChanged));
  QSignalSpy dspin_finished(dspin, &QAbstractSpinBox::editingFinished);
  QSignalSpy toggled(toggle, &gui::TclToggleWidget::Clicked);
  QSignalSpy list_clicked(list, &QListWidget::itemClicked);
  QSignalSpy list_doubled(list, &QListWidget::itemDoubleClicked);
  QSignalSpy list_menu(list, &QWidget::customContextMenuRequested);
  QSignalSpy accepted(box, &QDialogButtonBox::accepted);
  QSignalSpy rejected(box, &QDialogButtonBox::rejected);
  // Font names depend on the machine, so the test takes one from the list: the second where there
  // is one, otherwise the first.
  const QString family = font->itemText(font->count() > 1 ? 1 : 0);
  // Sorted because the order of selectedItems() is not one to rely on, while the expected rows are
  // written in rising order.
  auto selected_rows = [&] {
    QList<int> rows;
    for (QListWidgetItem* i : list->selectedItems()) rows << list->row(i);
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  // Sorted by address, as the expected list is, so two selections compare as sets whatever order
  // the scene gives.
  auto selected_items = [&] {
    QList<QGraphicsItem*> s = scene->selectedItems();
    std::sort(s.begin(), s.end());
    return s;
  };
  auto items = [](std::initializer_list<QGraphicsItem*> l) {
    QList<QGraphicsItem*> s(l);
    std::sort(s.begin(), s.end());
    return s;
  };

  struct Case {
    QString line;
    int rc;
    QString result;  // checked when not null
    std::function<bool()> check;
  };
  // A null string means the answer is not compared. It differs from an empty one: the title of the
  // frame is expected to be "", and that is checked.
  const QString none;
  // The rows run in order on shared widgets, each starting from what the last one left. The
  // integer box goes from 5 to 12, then 500 is clamped to 100, which the next row reads back. Each
  // accepted set of the integer box adds one editingFinished, while the floating-point box sends
  // none. For the scene, the first field of a three-part name is not compared, so "x|0|-10" finds
  // an item, but "short|0" has too few parts.
  const std::vector<Case> cases = {
      // Integer spin box: parsed in decimal, clamped by the box, editingFinished once.
      {"set_spinbox_value -id spin -value 12abc", TCL_OK, none,
       [&] { return spin->value() == 5 && spin_finished.count() == 0 && spin_changed.count() == 0; }},
      {"set_spinbox_value -id spin -value 0x10", TCL_OK, none, [&] { return spin->value() == 5; }},
      {"set_spinbox_value -id spin", TCL_OK, none, [&] { return spin->value() == 5 && spin_finished.isEmpty(); }},
      {"set_spinbox_value -id spin -value 12", TCL_OK, none,
       [&] { return spin->value() == 12 && spin_finished.count() == 1; }},
      {"set_spinbox_value -id spin -value 500", TCL_OK, none,
       [&] { return spin->value() == 100 && spin_finished.count() == 2; }},
      {"get_spinbox_value -id spin", TCL_OK, "100", nullptr},
      {"set_spinbox_max -id spin -value 50", TCL_OK, none, [&] { return spin->maximum() == 50; }},
      {"set_spinbox_min -id spin -value -3", TCL_OK, none, [&] { return spin->minimum() == -3; }},
      {"get_spinbox_max -id spin", TCL_OK, "50", nullptr},
      {"get_spinbox_min -id spin", TCL_OK, "-3", nullptr},
      {"set_spinbox_value -id off_spin -value 7", TCL_OK, none, [&] { return off_spin->value() == 0; }},
      // Floating-point spin box: six significant digits in answers.
      {"set_doublespinbox_value -id dspin -value 0.25", TCL_OK, none,
       [&] { return dspin->value() == 0.25 && dspin_finished.isEmpty(); }},
      {"get_doublespinbox_value -id dspin", TCL_OK, "0.25", nullptr},
      {"set_doublespinbox_value -id dspin -value 1234567.5", TCL_OK, none, nullptr},
      {"get_doublespinbox_value -id dspin", TCL_OK, "1.23457e+06", nullptr},
      {"set_doublespinbox_value -id dspin -value 1.5x", TCL_OK, none, [&] { return dspin->value() == 1234567.5; }},
      {"set_doublespinbox_max -id dspin -value 2e6", TCL_OK, none, [&] { return dspin->maximum() == 2e6; }},
      {"get_doublespinbox_max -id dspin", TCL_OK, "2e+06", nullptr},
      {"get_doublespinbox_min -id dspin", TCL_OK, "-1e+09", nullptr},
      {"get_spinbox_value -id dspin", TCL_ERROR, none, nullptr},
      // Font combo box: the combo commands that read are not its methods.
      {"get_comb_value -id font", TCL_ERROR, none, nullptr},
      {"get_comb_candidates -id font", TCL_ERROR, none, nullptr},
      {"set_comb_value -id font -value {" + family + "}", TCL_OK, none,
       [&] { return font->currentText() == family && !font->view()->isVisible(); }},
      // Tab widget: exact text, enabled tabs only, the last of two wins.
      {"set_active_tab -id tabs -value Off", TCL_OK, none, [&] { return tabs->currentIndex() == 0; }},
      {"set_active_tab -id tabs -value b", TCL_OK, none, [&] { return tabs->currentIndex() == 0; }},
      {"set_active_tab -id tabs -value B", TCL_OK, none, [&] { return tabs->currentIndex() == 3; }},
      {"set_active_tab -id tabs -value C", TCL_OK, none, [&] { return tabs->currentIndex() == 3; }},
      {"set_active_tab -id tabs -value { C }", TCL_OK, none, [&] { return tabs->currentIndex() == 4; }},
      {"get_active_tab -id tabs -enable", TCL_OK, "{C:[\"enabled\"]}", nullptr},
      {"get_active_tab -id tabs", TCL_OK, "{C}", nullptr},
      {"get_all_tabs -id tabs -enable", TCL_OK,
       "{A:[\"enabled\"],B:[\"enabled\"],Off:[\"disabled\"],B:[\"enabled\"], C :[\"enabled\"]}", nullptr},
      {"get_all_tabs -id tabs", TCL_OK, "{A,B,Off,B, C }", nullptr},
      {"get_active_tab -id no_tabs", TCL_OK, "{}", nullptr},
      {"get_active_tab -id no_tabs -enable", TCL_OK, "{:[\"disabled\"]}", nullptr},
      {"get_all_tabs -id no_tabs -enable", TCL_OK, "{}", nullptr},
      // Text edit, progress bar, toggle switch.
      {"set_textedit_text -id text -text \"two\\nlines\"", TCL_OK, none,
       [&] { return text->toPlainText() == "two\nlines"; }},
      {"set_textedit_text -id text", TCL_OK, none, [&] { return text->toPlainText() == "two\nlines"; }},
      {"get_progressbar_value -id bar", TCL_OK, "42", nullptr},
      {"click_toggleswitch_widget -id toggle", TCL_OK, none,
       [&] { return toggle->isChecked() && toggled.count() == 1 && toggled[0][0].toBool(); }},
      {"click_toggleswitch_widget -id toggle -check unchecked", TCL_OK, none,
       [&] { return !toggle->isChecked() && toggled.count() == 2; }},
      // List widget: text and row, the item text rule, check states.
      {"click_list -id list -text alpha -index 0", TCL_OK, none,
       [&] { return list_clicked.count() == 1 && list->currentRow() == 0; }},
      // A line that names no item fails, and nothing is clicked.
      {"click_list -id list -text alpha -index 3", TCL_ERROR, none, [&] { return list_clicked.count() == 1; }},
      {"click_list -id list -text {/far/away/a.bit} -index 1", TCL_OK, none,
       [&] { return list_clicked.count() == 2 && list->currentRow() == 1; }},
      {"click_list -id list -text beta", TCL_ERROR, none, [&] { return list_clicked.count() == 2; }},
      {"click_list -id list -index 3", TCL_ERROR, none, [&] { return list_clicked.count() == 2; }},
      {"doubleclick_list -id list -text beta -index 0", TCL_ERROR, none, [&] { return list_doubled.isEmpty(); }},
      {"click_list -id list -text alpha -index abc", TCL_OK, none,
       [&] { return list_clicked.count() == 3 && list->currentRow() == 0; }},
      {"click_list -id list -text checkable -index 5 -check CHECKED", TCL_OK, none,
       [&] { return check_item->checkState() == Qt::Checked && list_clicked.count() == 4; }},
      {"doubleclick_list -id list -text { beta } -index 3", TCL_OK, none, [&] { return list_doubled.count() == 1; }},
      {"show_list_custommenu -id list -index {3| 4}", TCL_OK, none,
       [&] { return list_menu.count() == 1 && list_menu[0][0].toPoint() == QPoint(3, 4); }},
      {"show_list_custommenu -id list -index 3|4|5", TCL_OK, none, [&] { return list_menu.count() == 1; }},
      {"select_specified_nodes -id list -index {beta|3,x,y|2,a.bit|4, alpha |0}", TCL_OK, none,
       [&] { return selected_rows() == QList<int>{0, 3, 4}; }},
      {"select_specified_nodes -id list -index {}", TCL_OK, none, [&] { return selected_rows().isEmpty(); }},
      // Graphics: names by centre, equal only within Qt's fuzzy compare.
      {"get_graphicsview_items -id gv_empty", TCL_OK, "The center coordinates of all item in gv_empty(0 items in total):\n",
       nullptr},
      {"get_graphicsview_scale -id gv", TCL_OK, "The current scale of gv - X: 1, Y: 1", nullptr},
      {"select_specified_nodes -id scene -index {center_coordinates:|12.5|5,x|0|-10,short|0}", TCL_OK, none,
       [&] { return selected_items() == items({a, d}); }},
      {"select_specified_nodes -id scene -index {center_coordinates:|1.23457e+06|0}", TCL_OK, none,
       [&] { return scene->selectedItems().isEmpty(); }},
      {"select_specified_nodes -id scene -index {center_coordinates:|1234567.25|0,center_coordinates:|0|1e-300}",
       TCL_OK, none, [&] { return selected_items() == items({c}); }},
      {"get_graphicsview_items -id gv", TCL_OK,
       "The center coordinates of all item in gv(4 items in total):\n0|-10;0|30;12.5|5;1.23457e+06|0", nullptr},
      {"get_graphicsview_items -id gv -enable -select", TCL_OK,
       "The center coordinates of all item in gv(4 items in total):\n"
       "0|-10:[\"enabled\",\"unselected\"];0|30:[\"disabled\",\"unselected\"];12.5|5:[\"enabled\",\"unselected\"];"
       "1.23457e+06|0:[\"enabled\",\"selected\"]",
       nullptr},
      // Button box: the recorded state decides which signal comes back.
      {"set_dlg_buttonbox_accept -id box -state reject", TCL_OK, none,
       [&] { return rejected.count() == 1 && accepted.isEmpty(); }},
      {"set_dlg_buttonbox_accept -id box -state accept", TCL_OK, none,
       [&] { return rejected.count() == 1 && accepted.count() == 1; }},
      {"set_dlg_buttonbox_accept -id box", TCL_OK, none, [&] { return accepted.count() == 2; }},
      // Windows.
      {"get_window_title -id frame", TCL_OK, "", nullptr},
      {"get_window_title -id zr", TCL_ERROR, none, nullptr},
      {"close_window -id frame", TCL_OK, none, [&] { return !frame->isVisible(); }},
  };
  for (const Case& c : cases) {
    // Cleared first, so a line that sets no result cannot pass on the answer of the row before.
    Tcl_ResetResult(gui::GuiCmdManager::instance()->interp());
    EXPECT_EQ(Eval(c.line), c.rc) << c.line.toStdString();
    if (!c.result.isNull()) {
      EXPECT_EQ(Result(), c.result) << c.line.toStdString();
    }
    // Rows that only read carry a null check, and calling an empty std::function would throw.
    if (c.check) {
      EXPECT_TRUE(c.check()) << c.line.toStdString();
    }
  }
  // A scaled view answers its factors.
  view->scale(2, 0.25);
  // With "-file" the answer goes to a file, where it ends in a line break. The two directions are
  // scaled differently, 2 and 0.25, so swapped factors would show.
  ASSERT_EQ(Eval("get_graphicsview_scale -id gv -file " + Q(dir / "scale.txt") + " -new true"), TCL_OK);
  EXPECT_EQ(qn_test::ReadFile(dir / "scale.txt"), "The current scale of gv - X: 2, Y: 0.25\n");
  EXPECT_FALSE(qn_test::SaveScreen(&window, "value_wrappers_table").empty());
}

TEST_F(ValueWrappers, WizardButtonsAndEditorsByName) {
  gui::TclWizard wizard("wizard");
  // Three pages get the ids 0, 1 and 2, so there is a page to move to and Next is not yet Finish.
  for (int i = 0; i < 3; ++i) wizard.addPage(new QWizardPage);
  // The text carries a mnemonic "&", yet the line names the button "Next". Case does count: "next"
  // leaves the wizard on page 0.
  wizard.setButtonText(QWizard::NextButton, "&Next");
  wizard.show();
  ASSERT_EQ(wizard.currentId(), 0);
  ASSERT_EQ(Eval("click_wizard_button -id wizard -button next"), TCL_OK);
  // The wait gives a delayed press time to show itself; checked at once, the page would still be 0
  // even if the wrong name had worked.
  Wait(300);
  EXPECT_EQ(wizard.currentId(), 0);
  ASSERT_EQ(Eval("click_wizard_button -id wizard -button Next"), TCL_OK);
  // The page may change after the line has returned, so the test polls for up to 2000 ms instead
  // of reading the page right away.
  EXPECT_TRUE(gui_test::SpinUntil([&] { return wizard.currentId() == 1; }, 2000));
  // An option that takes a value, left without one: the line is refused.
  ASSERT_EQ(Eval("click_wizard_button -id wizard -button"), TCL_ERROR);
  ASSERT_EQ(Eval("close_window -id wizard"), TCL_OK);
  EXPECT_FALSE(wizard.isVisible());
  // 0 is QDialog::Rejected: closing the wizard counts as a rejection.
  EXPECT_EQ(gui::TclWizard::lastResult(), 0);

  // The delegate finds its editor by id; a hint that is not a number does nothing.
  QTableWidget table(1, 1);
  auto* delegate = new gui::TclStyledItemDelegate("delegate", &table);
  table.setItemDelegate(delegate);
  table.setItem(0, 0, new QTableWidgetItem("old"));
  table.show();
  // The editor is created by the delegate when editing starts, so there is nothing to look up
  // before this call. Its id is the delegate's id with "_editor" added.
  table.editItem(table.item(0, 0));
  auto* editor = qobject_cast<QLineEdit*>(gui::GuiCmdManager::getWidgetById("delegate_editor"));
  ASSERT_NE(editor, nullptr);
  editor->setText("new");
  QSignalSpy closed(delegate, &QAbstractItemDelegate::closeEditor);
  // A malformed hint, an unknown editor and a missing hint all answer TCL_OK, so the spy's count
  // of 0 is what shows that none of them closed anything.
  ASSERT_EQ(Eval("close_delegator_editor -id delegate -editor_id delegate_editor -hint 1x"), TCL_OK);
  ASSERT_EQ(Eval("close_delegator_editor -id delegate -editor_id nobody -hint 0"), TCL_OK);
  ASSERT_EQ(Eval("close_delegator_editor -id delegate -editor_id delegate_editor"), TCL_OK);
  EXPECT_EQ(closed.count(), 0);
  // The commit copies the editor's text into the cell and leaves the editor open. It has to come
  // before the close, because hint 0 means no hint and asks for no saving.
  ASSERT_EQ(Eval("commit_delegator_data -id delegate -editor_id delegate_editor"), TCL_OK);
  EXPECT_EQ(table.item(0, 0)->text(), "new");
  ASSERT_EQ(Eval("close_delegator_editor -id delegate -editor_id delegate_editor -hint 0"), TCL_OK);
  EXPECT_EQ(closed.count(), 1);
  // The view deletes a closed editor from the event loop, so its id stays registered until events
  // have run.
  Wait(50);
  EXPECT_EQ(gui::GuiCmdManager::getWidgetById("delegate_editor"), nullptr);  // the view deleted it
}

// What the user does becomes one physical line per action; evaluated again,
// each line gives back the recorded values exactly and runs nothing.
TEST_F(ValueWrappers, UserInputRecordsOneLineEachAndReplays) {
  // The texts hold characters with a meaning in Tcl: brace, quote, dollar, backslash, brackets and
  // a line break. Unquoted, they would end a word early, substitute something or spread one action
  // over two lines. The path at row 6 is there for its file name.
  const QStringList texts = {"a{b", "\"q\"", "$x", "c\\", "[exec touch x]", "two\nlines", "dir/sub/a.bit"};
  QWidget window;
  auto* layout = new QHBoxLayout(&window);
  auto* list = new gui::TclListWidget("list", &window);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->addItems(texts);
  auto* spin = new gui::TclSpinBox("spin", &window);
  spin->setRange(0, 100);
  auto* dspin = new gui::TclDoubleSpinBox("dspin", &window);
  dspin->setDecimals(7);
  auto* tabs = new gui::TclTabWidget("tabs", &window);
  for (const char* t : {"First", "Sec\"ond", "Off"}) tabs->addTab(new QWidget, t);
  tabs->setTabEnabled(2, false);
  auto* text = new gui::TclTextEdit("text", &window);
  auto* scene = new gui::TclGraphicsScene("scene", &window);
  auto* view = new gui::TclGraphicsView("gv", &window);
  view->setScene(scene);
  view->setFixedSize(300, 200);
  // The centre lies at x 100.123456789, which six digits cannot hold, so the recorded name has to
  // carry more.
  auto* item = scene->addRect(100.123456789 - 10, 40.25 - 10, 20, 20);
  item->setFlag(QGraphicsItem::ItemIsSelectable);
  auto* toggle = new gui::TclToggleWidget("toggle", &window);
  for (QWidget* w : std::initializer_list<QWidget*>{list, spin, dspin, tabs, text, view, toggle}) layout->addWidget(w);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  // Recording starts once the window is built and exposed, so none of the setup can end up among
  // the lines.
  StartRecording();
  // Programmatic changes are not user input.
  list->setCurrentRow(2);
  spin->setValue(3);
  // Emitted by hand with the value 3, this looks like a finished edit, but no user input came
  // before it, so no line for 3 is expected.
  emit spin->editingFinished();
  text->setPlainText("set by the program");
  scene->clearSelection();
  item->setSelected(true);
  item->setSelected(false);
  // The user's.
  // (a selection is recorded when the event loop turns after the action)
  for (int row = 0; row < texts.size(); ++row) {
    // Events are processed after each click so that its selection line is written before the next
    // click. The expected lines alternate between a click and its selection.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    QCoreApplication::processEvents();
  }
  // The last plain click was on row 6, so a Shift click on row 0 selects all seven rows, from the
  // anchor up.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier, list->visualItemRect(list->item(0)).center());
  QCoreApplication::processEvents();
  // Selecting the old text makes the typed digits replace it, and Return ends the edit, which is
  // when the single line for 12 is due.
  spin->selectAll();
  QTest::keyClicks(spin, "12");
  QTest::keyClick(spin, Qt::Key_Return);
  dspin->selectAll();
  QTest::keyClicks(dspin, "0.1234567");
  QTest::keyClick(dspin, Qt::Key_Return);
  // Tab 2 is disabled, so clicking it changes nothing; these three clicks account for two lines,
  // for tab 1 and then tab 0.
  for (int i : {1, 2, 0}) QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(i).center());
  // Moves from tab 0 to tab 1, so a change made by key is recorded like one made by mouse and
  // gives the third tab line.
  QTest::keyClick(tabs->tabBar(), Qt::Key_Right);  // an arrow key on the bar
  tabs->setCurrentIndex(0);                        // the program's: not recorded
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->mapFromScene(item->sceneBoundingRect().center()));
  // The item is already selected, so the second click changes no selection, and one line is
  // expected for both.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->mapFromScene(item->sceneBoundingRect().center()));
  QTest::mouseClick(toggle, Qt::LeftButton);
  // Clears what the program wrote, so the recorded text is just what is typed from here on.
  text->clear();
  QTest::keyClicks(text, "ab");
  QTest::keyClick(text, Qt::Key_Return);
  QTest::keyClicks(text, "[exec touch x]<b>");  // plain text that looks like a tag
  window.close();  // the typed text is recorded before the close
  const std::vector<std::string> lines = StopRecording();

  std::vector<std::string> expected;
  for (int row = 0; row < texts.size(); ++row) {
    // The path at row 6 is recorded by its file name alone, "a.bit"; the others are recorded as
    // they are.
    const QString name = row == 6 ? "a.bit" : texts[row];
    // Name and row are joined before quoting, so the pair stays one Tcl word even when the name
    // holds a brace or a line break.
    const QString index = gui::quoteValue(name + "|" + QString::number(row), gui::Enclosure::Braces);
    expected.push_back(("click_list -id \"list\" -text " + gui::quoteValue(name, gui::Enclosure::Braces) +
                        " -index \"" + QString::number(row) + "\"")
                           .toStdString());
    expected.push_back(("select_specified_nodes -id \"list\" -index " + index).toStdString());
  }
  QStringList all = {"a.bit|6"};  // the anchor first, as the list gives them
  for (int row = 0; row < 6; ++row) all << texts[row] + "|" + QString::number(row);
  // Items that show no check box have no check state to record.
  expected.push_back("click_list -id \"list\" -text a\\{b -index \"0\"");
  expected.push_back(("select_specified_nodes -id \"list\" -index " +
                      gui::quoteValue(all.join(","), gui::Enclosure::Braces))
                         .toStdString());
  expected.push_back("set_spinbox_value -id \"spin\" -value 12");
  // Seven digits were typed, but the line holds six significant ones: 0.1234567 becomes 0.123457,
  // and that is also the value the replay must reach.
  expected.push_back("set_doublespinbox_value -id \"dspin\" -value 0.123457");
  expected.push_back("set_active_tab -id \"tabs\" -value Sec\\\"ond");
  expected.push_back("set_active_tab -id \"tabs\" -value \"First\"");
  expected.push_back("set_active_tab -id \"tabs\" -value Sec\\\"ond");
  const QPointF centre = item->sceneBoundingRect().center();
  // Seventeen digits are enough to bring a double back unchanged. The expected text is taken from
  // the item's real centre because 100.123456789 - 10 + 10 need not print exactly as it was
  // written.
  expected.push_back(("select_specified_nodes -id \"scene\" -index {center_coordinates:|" +
                      QString::number(centre.x(), 'g', 17) + "|40.25}")
                         .toStdString());
  expected.push_back("click_toggleswitch_widget -id \"toggle\"");
  // The whole edit is one line: Return is written as \n, and the blanks and brackets are escaped
  // so that Tcl does not run the bracketed part. The "<b>" stays as typed.
  expected.push_back("set_textedit_text -id \"text\" -text ab\\n\\[exec\\ touch\\ x\\]<b>");
  // Comparing the full lists also catches extra lines, such as one for the program's own changes
  // made before the user's.
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(lines[0], "click_list -id \"list\" -text a\\{b -index \"0\"");
  // Each of the first rows gives two lines, so the click on row 5 is at index 10. Its line break
  // is written as the two characters \n, which keeps the action on one physical line.
  EXPECT_EQ(lines[10], "click_list -id \"list\" -text two\\nlines -index \"5\"");

  // The recorded values come back exactly, and select what was selected.
  QWidget again;
  // The first window still exists with the same ids. The lines must reach this second set, so the
  // widget registered last under an id is the one that is found.
  auto* list2 = new gui::TclListWidget("list", &again);
  list2->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list2->addItems(texts);
  auto* spin2 = new gui::TclSpinBox("spin", &again);
  spin2->setRange(0, 100);
  auto* dspin2 = new gui::TclDoubleSpinBox("dspin", &again);
  dspin2->setDecimals(7);
  auto* tabs2 = new gui::TclTabWidget("tabs", &again);
  for (const char* t : {"First", "Sec\"ond", "Off"}) tabs2->addTab(new QWidget, t);
  auto* text2 = new gui::TclTextEdit("text", &again);
  auto* scene2 = new gui::TclGraphicsScene("scene", &again);
  auto* item2 = scene2->addRect(100.123456789 - 10, 40.25 - 10, 20, 20);
  item2->setFlag(QGraphicsItem::ItemIsSelectable);
  QSignalSpy clicked(list2, &QListWidget::itemClicked);
  // The last line, the typed text, is left for a separate check below. The cast to int keeps the
  // bound sensible if nothing was recorded, as an unsigned size would wrap if one were subtracted.
  for (int i = 0; i + 1 < int(lines.size()); ++i) {
    ASSERT_EQ(Eval(QString::fromStdString(lines[i])), TCL_OK) << lines[i];
    // Checks right after its own line that the 17-digit name finds the item again; rfind with
    // position 0 tests for a prefix.
    if (lines[i].rfind("select_specified_nodes -id \"scene\"", 0) == 0) {
      EXPECT_TRUE(item2->isSelected());
    }
  }
  // Seven plain clicks and the Shift click on row 0 make eight. It is an ASSERT because the loop
  // below indexes into the spy.
  ASSERT_EQ(clicked.count(), texts.size() + 1);
  for (int row = 0; row < texts.size(); ++row)
    EXPECT_EQ(clicked[row][0].value<QListWidgetItem*>(), list2->item(row)) << row;
  // Each selection line replaces the one before it, so what remains is the last, which named all
  // seven rows.
  EXPECT_EQ(list2->selectedItems().size(), texts.size());
  EXPECT_EQ(spin2->value(), 12);
  EXPECT_EQ(dspin2->value(), 0.123457);
  EXPECT_EQ(tabs2->currentIndex(), 1);
  ASSERT_EQ(Eval(QString::fromStdString(lines.back())), TCL_OK);
  EXPECT_EQ(text2->toPlainText(), "ab\n[exec touch x]<b>");
  // The file would exist if a recorded "[exec touch x]" had been run instead of read as text, as
  // the working directory is this one.
  EXPECT_FALSE(fs::exists(dir / "x"));
  // A name with six digits only, as the scene once recorded it, selects nothing.
  ASSERT_EQ(Eval("select_specified_nodes -id scene -index {center_coordinates:|100.123|40.25}"), TCL_OK);
  // The line still replaces the selection: its name matches no centre, so the item selected by the
  // replay is now unselected.
  EXPECT_FALSE(item2->isSelected());
}

// During playback a wizard and a dialog wait without a modal loop while the
// script goes on; the wizard ends with its Finish, the dialog with the
// recorded reject of its button box (which once came back as an accept).
TEST_F(ValueWrappers, PlayedWizardAndDialogEndAsRecorded) {
  // Puts 200 ms between the commands of a script, so playback runs at a visible pace instead of
  // the fixture's 0.
  gui::GuiCmdManager::setCommandPauseMs(200);
  gui::TclMainWindow window("Main");
  auto* central = new QWidget(&window);
  auto* layout = new QHBoxLayout(central);
  auto* open_wizard = new gui::TclPushButton("OpenWizard", "Wizard", central);
  auto* open_dialog = new gui::TclPushButton("OpenDialog", "Dialog", central);
  layout->addWidget(open_wizard);
  layout->addWidget(open_dialog);
  window.setCentralWidget(central);
  // -1 is neither Accepted (1) nor Rejected (0), so a handler that did not run to its end is told
  // apart from one that gave a result.
  int wizard_result = -1, dialog_result = -1, last_page = -1;
  // The wizard lives on the handler's stack and is gone when the handler returns, so its result
  // and page are copied out first. The script has to go on while exec() is still waiting here,
  // since its next lines are what end the wait.
  QObject::connect(open_wizard, &QPushButton::clicked, [&] {
    gui::TclWizard wizard("wizard", &window);
    for (int i = 0; i < 3; ++i) wizard.addPage(new QWizardPage);
    wizard.setButtonText(QWizard::NextButton, "&Next");
    wizard_result = wizard.exec();
    last_page = wizard.currentId();
  });
  QObject::connect(open_dialog, &QPushButton::clicked, [&] {
    gui::TclDialog dialog("dialog", &window);
    auto* box = new gui::TclDialogButtonBox("dialog_buttons", &dialog);
    box->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // The box only sends signals; these connections turn them into the dialog's result. A reject
    // played back as an accept would therefore show as Accepted.
    QObject::connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    dialog_result = dialog.exec();
  });
  window.show();
  // Two Next presses lead from page 0 to page 2, the last one, where Finish is available. The
  // dialog is opened only after the wizard has ended.
  qn_test::WriteFile(dir / "s.tcl",
                     "click_button -id \"OpenWizard\"\n"
                     "click_wizard_button -id \"wizard\" -button \"Next\"\n"
                     "click_wizard_button -id \"wizard\" -button \"Next\"\n"
                     "click_wizard_button -id \"wizard\" -button \"Finish\"\n"
                     "click_button -id \"OpenDialog\"\n"
                     "set_dlg_buttonbox_accept -id \"dialog_buttons\" -state reject\n");
  QElapsedTimer clock;
  clock.start();
  // The results are read straight after this call, so it must not return before both handlers have
  // finished. The time limit catches a wait that ends by some long timeout rather than by the
  // script.
  gui::GuiCmdManager::instance()->slotRunTclScript(Q(dir / "s.tcl"));
  EXPECT_LT(clock.elapsed(), 10000);
  EXPECT_EQ(wizard_result, QDialog::Accepted);
  EXPECT_EQ(last_page, 2);
  EXPECT_EQ(gui::TclWizard::lastResult(), QDialog::Accepted);
  EXPECT_EQ(dialog_result, QDialog::Rejected);

  // A wizard closed by the script ends its wait with the result it had.
  wizard_result = -1;
  qn_test::WriteFile(dir / "c.tcl",
                     "click_button -id \"OpenWizard\"\n"
                     "click_wizard_button -id \"wizard\" -button \"Next\"\n"
                     "close_window -id \"wizard\"\n");
  gui::GuiCmdManager::instance()->slotRunTclScript(Q(dir / "c.tcl"));
  EXPECT_EQ(wizard_result, QDialog::Rejected);
  EXPECT_EQ(last_page, -1);  // a rejected wizard starts again
  // The pause is a static setting of the manager and would otherwise stay at 200 ms.
  gui::GuiCmdManager::setCommandPauseMs(0);
}

// The wrappers window of the test program, one page per wrapper family,
// each with its items; a screen of every page.
TEST_F(ValueWrappers, HarnessPagesShowEveryFamilyWithItems) {
  std::unique_ptr<QMainWindow> window(harness::MakeWrappersWindow());
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  auto* pages = window->findChild<gui::TclTabWidget*>("WrapperPages");
  ASSERT_NE(pages, nullptr);
  struct Page {
    const char* title;
    const char* shot;
  } wanted[] = {{"List widget", "wrappers_list"}, {"Graphics", "wrappers_graphics"}, {"Values", "wrappers_values"},
                {"Dialogs", "wrappers_dialogs"}};
  for (const Page& p : wanted) {
    ASSERT_EQ(Eval(QStringLiteral("set_active_tab -id WrapperPages -value {%1}").arg(p.title)), TCL_OK);
    // A line naming an unknown tab also answers TCL_OK, so the current tab is checked before a
    // screen is saved under this page's name.
    ASSERT_EQ(pages->tabText(pages->currentIndex()), p.title);
    Wait(100);
    EXPECT_FALSE(qn_test::SaveScreen(window.get(), p.shot).empty()) << p.shot;
  }
  EXPECT_EQ(window->findChild<QListWidget*>("lw")->count(), 9);
  EXPECT_EQ(window->findChild<QGraphicsView*>("gv")->items().size(), 3);
  for (const char* id : {"spin", "dspin", "font", "value_tabs", "text", "toggle", "tool", "value_progress",
                         "OpenWizard", "OpenDialog", "sub_window", "delegate_table", "dialogs_page"})
    EXPECT_NE(gui::GuiCmdManager::getWidgetById(id), nullptr) << id;
  ASSERT_EQ(Eval("get_graphicsview_items -id gv"), TCL_OK);
  // The answer gives the middle centre as 100.123, six digits for reading, and lists the items by
  // rising x.
  EXPECT_EQ(Result(), "The center coordinates of all item in gv(3 items in total):\n40|40;100.123|40.25;200|150");
  ASSERT_EQ(Eval("get_window_title -id sub_window"), TCL_OK);
  EXPECT_EQ(Result(), "Sub window");
  ASSERT_EQ(Eval("get_progressbar_value -id value_progress"), TCL_OK);
  EXPECT_EQ(Result(), "64");

  // The wizard and the dialog as they show.
  QTimer::singleShot(400, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "wizard" && w->isVisible()) {
        qn_test::SaveScreen(w, "wrappers_wizard");
        static_cast<QWizard*>(w)->next();
        qn_test::SaveScreen(w, "wrappers_wizard_options");
        static_cast<QDialog*>(w)->reject();
      }
  });
  window->findChild<QPushButton*>("OpenWizard")->click();
  // Set after the wizard has gone, so its 400 ms are counted from just before the dialog opens.
  QTimer::singleShot(400, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "dialog" && w->isVisible()) {
        qn_test::SaveScreen(w, "wrappers_dialog");
        static_cast<QDialog*>(w)->reject();
      }
  });
  window->findChild<QPushButton*>("OpenDialog")->click();
  // Both were rejected from the timers. A rejected wizard is reset and has no current page, hence
  // -1.
  EXPECT_EQ(window->findChild<QLabel*>("dialog_state")->text(),
            "wizard: rejected on page -1; dialog: rejected");
  // The timers ignore what SaveScreen returns, so the files themselves are checked here.
  EXPECT_TRUE(fs::exists(qn_test::ScreensDir() + "/wrappers_wizard.png"));
  EXPECT_TRUE(fs::exists(qn_test::ScreensDir() + "/wrappers_dialog.png"));
}

// A cell edited by the user through the scriptable delegate: the double
// click, the typed text of its editor, the commit and the close are
// recorded, and the lines edit the cell again in a fresh table.
TEST_F(ValueWrappers, DelegateEditsRecordAndReplay) {
  // Builds the same table for recording and for replay. The delegate is a child of the table
  // because setItemDelegate() does not take ownership.
  auto make = [](QWidget* parent) {
    auto* table = new gui::TclTableWidget("dt", 1, 2, parent);
    table->setItem(0, 0, new QTableWidgetItem("speed"));
    table->setItem(0, 1, new QTableWidgetItem("6MHz"));
    table->setItemDelegate(new gui::TclStyledItemDelegate("dt_delegate", table));
    table->resize(300, 120);
    return table;
  };
  QWidget window;
  auto* table = make(&window);
  window.resize(320, 140);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The typed keys go to the editor, which needs its window to be the active one to hold the
  // focus.
  QApplication::setActiveWindow(&window);
  StartRecording();
  // The centre of the cell in viewport coordinates, which is why the mouse events go to the
  // viewport and not to the table.
  const QPoint cell = table->visualItemRect(table->item(0, 1)).center();
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell);
  QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell);
  auto* editor = qobject_cast<QLineEdit*>(gui::GuiCmdManager::getWidgetById("dt_delegate_editor"));
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, "7 MHz [x]");
  // Return makes the delegate commit the text and then close the editor, the two steps expected as
  // separate lines.
  QTest::keyClick(editor, Qt::Key_Return);
  Wait(100);
  EXPECT_EQ(table->item(0, 1)->text(), "7 MHz [x]");
  const std::vector<std::string> lines = StopRecording();
  // Gives the position of an exact line, or lines.size() when it was not recorded.
  auto at = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
  };
  const auto dclick = at("doubleclick_table -id \"dt\" -text {6MHz} -index \"0|1\"");
  const auto typed = at("set_lineedit_text -id \"dt_delegate_editor\" -text 7\\ MHz\\ \\[x\\]");
  const auto commit = at("commit_delegator_data -id \"dt_delegate\" -editor_id \"dt_delegate_editor\"");
  // Hint 3 is SubmitModelCache, the one Qt's delegate sends when Return ends an edit.
  const auto close = at("close_delegator_editor -id \"dt_delegate\" -editor_id \"dt_delegate_editor\" -hint 3");
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  // Checked with ASSERT because the positions are used as indexes in the replay; a missing line
  // would read past the end.
  for (auto i : {dclick, typed, commit, close}) ASSERT_LT(i, lines.size()) << all;
  // The order is what makes a replay possible: the double click creates the editor, the text goes
  // into it, the commit reads it, and the close removes it.
  EXPECT_LT(dclick, typed) << all;
  EXPECT_LT(typed, commit) << all;
  EXPECT_LT(commit, close) << all;
  window.close();

  QWidget again;
  auto* table2 = make(&again);
  again.show();
  // The four lines are enough by themselves: the fresh table gets no click and no editItem() call,
  // so its editor can come only from the replayed double click.
  for (auto i : {dclick, typed, commit, close}) ASSERT_EQ(Eval(QString::fromStdString(lines[i])), TCL_OK) << lines[i];
  Wait(50);
  EXPECT_EQ(table2->item(0, 1)->text(), "7 MHz [x]");
  EXPECT_EQ(gui::GuiCmdManager::getWidgetById("dt_delegate_editor"), nullptr);
}
