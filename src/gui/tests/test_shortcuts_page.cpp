// The shortcut page on a real settings database under a temporary HOME,
// with real widgets; its message boxes are answered by clicking their
// buttons.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardItem>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "gui/appearance_manager.h"
#include "gui/database_manager.h"
#include "gui/filter_widgets.h"
#include "gui/gui_cmd_manager.h"
#include "gui/settings_window.h"
#include "gui/shortcut_names.h"
#include "gui/shortcuts_widget.h"
#include "gui_test_app.h"
#include "screen_support.h"
#include "settings_home.h"
#include "test_support.h"

namespace {

using gui::ShortCutsWidget;

// Reads the database file with a separate program, so a test sees what was really written and not
// what the page holds in memory. sqlite3 joins columns with "|" and ends each row with a newline,
// so "Ctrl+O\n" stands for exactly one row with one column. A failed run is reported, but its
// output is still returned.
std::string Sqlite(const std::string& arg) {
  auto r = qn_test::RunProgram("/usr/bin/sqlite3", {settings_test::DatabasePath().toStdString(), arg});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

// Answers the next message box named `id` with `button`, noting its title
// and text.
struct BoxAnswer {
  // Copied before the click, so a test can still check them when the box is gone.
  QString title, text;
  bool seen = false;
  // Declared last and so destroyed first: no tick can write into members that are already gone.
  QTimer timer;
  // Has to be constructed before the step that opens the box, since that call returns only after
  // the box has been answered. The timer then fires while the box is waiting and looks for it
  // among the top-level windows. `button` must be one the box has.
  BoxAnswer(const QString& id, QMessageBox::StandardButton button) {
    timer.setInterval(50);
    QObject::connect(&timer, &QTimer::timeout, [this, id, button] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        // Boxes with another name are left alone, so two answers with different ids can wait side
        // by side, as in the failed save test.
        if (!box || !box->isVisible() || box->objectName() != id) continue;
        title = box->windowTitle();
        text = box->text();
        seen = true;
        // Stopped before the screenshot and the click, so one BoxAnswer answers one box and a
        // second one of the same name would stay unanswered.
        timer.stop();
        qn_test::SaveScreen(box, ("shortcut_page_box_" + id).toStdString());
        box->button(button)->click();
        return;
      }
    });
    timer.start();
  }
};

// Shows one shortcut page in a window and offers the steps a user takes on it: choosing a schema,
// selecting an action, pressing a key in its pending row. The steps use the widget's own controls
// and report what goes wrong as test failures.
struct Page {
  std::unique_ptr<ShortCutsWidget> page;
  Page() {
    // A widget needs the application object first, which is why the page is created in the body
    // and held by pointer.
    gui_test::App();
    page = std::make_unique<ShortCutsWidget>();
    page->resize(700, 700);
    page->show();
    // A constructor can't use ASSERT, which returns from the function, so this one records the
    // failure and goes on.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
  }
  ShortCutsWidget* operator->() const { return page.get(); }
  // Copies "Default Shortcuts" to `name` and shows it.
  void showCopy(const QString& name) {
    // Copying goes straight to the store; the refresh then puts the new name into the combo so
    // that it can be selected. Pending rows should be saved or removed before the switch, or the
    // page asks about them.
    ASSERT_TRUE(page->store()->copySchema(gui::kDefaultSchemaName, name));
    page->refreshSchemaCombo(page->currentSchema());
    page->schemaBox()->setCurrentText(name);
    ASSERT_EQ(page->currentSchema(), name);
  }
  // Selects the action at `path` in the tree.
  void selectAction(const QString& path) {
    QAbstractItemModel* m = page->tree()->model();
    // An invalid index is the model's root. "Main Menu>File>Open" thus goes down three levels,
    // each part searched among the children of the one before. The search sees the rows the tree
    // shows now, so a filter in use can hide an action from it.
    QModelIndex at;
    for (const QString& part : path.split('>')) {
      QModelIndex next;
      for (int r = 0; r < m->rowCount(at); ++r)
        if (m->index(r, 0, at).data().toString() == part) next = m->index(r, 0, at);
      // A part that isn't found ends the helper here, with the tree's selection as it was.
      ASSERT_TRUE(next.isValid()) << part.toStdString();
      at = next;
    }
    page->tree()->setCurrentIndex(at);
  }
  // Adds a pending row for `path` whose key field gets `key` pressed.
  QLineEdit* addPending(const QString& path, Qt::Key key, Qt::KeyboardModifiers mods) {
    selectAction(path);
    EXPECT_TRUE(page->modifyButton()->isEnabled()) << path.toStdString();
    QTest::mouseClick(page->modifyButton(), Qt::LeftButton);
    // The page appends, so the new row is the last one.
    const int row = page->pendingTable()->rowCount() - 1;
    auto* field = qobject_cast<QLineEdit*>(page->pendingTable()->cellWidget(row, 1));
    EXPECT_NE(field, nullptr);
    // ASSERT can't be used in a function that returns a value; callers check for null instead.
    if (!field) return nullptr;
    // The name carries the row number at creation, such as "0_shorcutLine" for the first row.
    // Recorded and scripted commands address the field by it.
    EXPECT_EQ(field->objectName(), QString("%1_shorcutLine").arg(row));
    // Qt::Key_unknown stands for "press nothing" and leaves the field empty.
    if (key != Qt::Key_unknown) QTest::keyClick(field, key, mods);
    return field;
  }
  QStringList pendingPaths() const {
    QStringList out;
    // Column 0 holds the command path as an item, column 1 the key field as a cell widget.
    for (int r = 0; r < page->pendingTable()->rowCount(); ++r) out << page->pendingTable()->item(r, 0)->text();
    return out;
  }
};

}  // namespace

TEST(ShortcutPage, DefaultSchemaIsReadOnly) {
  Page p;
  EXPECT_EQ(p->currentSchema(), gui::kDefaultSchemaName);
  EXPECT_EQ(p->schemaBox()->currentText(), gui::kDefaultSchemaName);
  EXPECT_FALSE(p->deleteButton()->isEnabled());
  p.selectAction("Main Menu>File>Open");
  // An action is selected, so it is the schema that keeps the button off.
  EXPECT_FALSE(p->modifyButton()->isEnabled());
  EXPECT_FALSE(p->isChanged());
  // With no pending rows there is nothing to write, and that counts as success.
  EXPECT_TRUE(p->save(""));
  EXPECT_FALSE(qn_test::SaveScreen(p.page.get(), "shortcut_page_default").empty());
}

TEST(ShortcutPage, KeyFieldsMarkSequencesOtherActionsUse) {
  Page p;
  p.showCopy("Conflicts");
  EXPECT_TRUE(p->deleteButton()->isEnabled());
  // Created after the schema switch, so it records just the signals that the pending row causes.
  QSignalSpy changed(p.page.get(), &gui::SettingsBaseWidget::sigSettingsChanged);
  // Ctrl+O belongs to Open in the copied schema, so giving it to Save is a conflict.
  QLineEdit* save = p.addPending("Main Menu>File>Save", Qt::Key_O, Qt::ControlModifier);
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(save->text(), "Ctrl+O");
  ASSERT_FALSE(changed.isEmpty());
  EXPECT_TRUE(changed.last()[1].toBool());
  EXPECT_EQ(save->styleSheet(), "QLineEdit { color: red;}");
  // isHidden reads the widget's own flag, whatever the state of its parents.
  EXPECT_FALSE(p->conflictIndicator()->isHidden());
  EXPECT_FALSE(qn_test::SaveScreen(p.page.get(), "shortcut_page_conflict").empty());

  // The indicator shows the actions bound to the sequence.
  QTest::mouseClick(static_cast<QPushButton*>(p->conflictIndicator()), Qt::LeftButton);
  EXPECT_FALSE(p->searchBar()->isHidden());
  EXPECT_TRUE(p->searchAction()->isChecked());
  EXPECT_EQ(p->filterField()->text(), "Ctrl+O");
  QAbstractItemModel* shown = p->tree()->model();
  // The filter keeps the parents of a match, so each level has one row: Main Menu, File, Open.
  // Save isn't among them although its pending row says Ctrl+O, because the tree shows stored
  // bindings.
  ASSERT_EQ(shown->rowCount(), 1);
  const QModelIndex menu = shown->index(0, 0);
  ASSERT_EQ(shown->rowCount(menu), 1);
  const QModelIndex file = shown->index(0, 0, menu);
  ASSERT_EQ(shown->rowCount(file), 1);
  EXPECT_EQ(shown->index(0, 0, file).data().toString(), "Open");
  EXPECT_FALSE(qn_test::SaveScreen(p.page.get(), "shortcut_page_show_conflicts").empty());
  // Hiding the bar clears the search.
  p->searchAction()->trigger();
  EXPECT_TRUE(p->searchBar()->isHidden());
  EXPECT_EQ(p->filterField()->text(), "");
  // All the menus are back under Main Menu, so the filter is really off and not just its field
  // empty.
  EXPECT_GT(shown->rowCount(shown->index(0, 0)), 1);

  // Its own sequence is no conflict; an unused one neither.
  QLineEdit* open = p.addPending("Main Menu>File>Open", Qt::Key_O, Qt::ControlModifier);
  ASSERT_NE(open, nullptr);
  // Save's pending row holds Ctrl+O at this moment too. Black shows that the check looks at the
  // stored bindings of other actions and not at the other pending rows.
  EXPECT_EQ(open->styleSheet(), "QLineEdit { color: black;}");
  EXPECT_TRUE(p->conflictIndicator()->isHidden());
  QTest::keyClick(open, Qt::Key_C, Qt::ControlModifier);  // Copy's
  EXPECT_EQ(open->styleSheet(), "QLineEdit { color: red;}");
  EXPECT_FALSE(p->conflictIndicator()->isHidden());
  // No action in the schema uses Ctrl+J, so the red left by Ctrl+C has to go again.
  QTest::keyClick(open, Qt::Key_J, Qt::ControlModifier);
  EXPECT_EQ(open->styleSheet(), "QLineEdit { color: black;}");
  // Emptying the field hides the indicator and keeps the colour.
  QTest::keyClick(open, Qt::Key_C, Qt::ControlModifier);
  open->clear();
  EXPECT_TRUE(p->conflictIndicator()->isHidden());
  EXPECT_EQ(open->styleSheet(), "QLineEdit { color: red;}");

  // An action with a pending row is selected there, not offered again.
  p.selectAction("Main Menu>File>Save");
  EXPECT_FALSE(p->modifyButton()->isEnabled());
  // Save was added first and has row 0; Open has row 1.
  EXPECT_EQ(p->pendingTable()->currentRow(), 0);
}

// A schema whose name has blanks around it is its own schema: the conflict
// check reads its keys, not those of the schema of the trimmed name.
TEST(ShortcutPage, ConflictCheckReadsTheSchemaOfTheNameAsGiven) {
  Page p;
  p.showCopy("My");
  ASSERT_NE(p.addPending("Main Menu>File>Save", Qt::Key_J, Qt::ControlModifier), nullptr);
  // Empties the pending table as well. With a row left, the next switch of schema would open the
  // question box, and no BoxAnswer is waiting for it.
  ASSERT_TRUE(p->save(""));
  // Copied from the default schema and not from "My", so Save has Ctrl+S here while it has Ctrl+J
  // in "My". A lookup by the trimmed name would turn the next field red.
  p.showCopy("  My  ");
  QLineEdit* open = p.addPending("Main Menu>File>Open", Qt::Key_J, Qt::ControlModifier);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->styleSheet(), "QLineEdit { color: black;}");  // "My"'s Save uses it, "  My  "'s none
  EXPECT_TRUE(p->conflictIndicator()->isHidden());
  QTest::keyClick(open, Qt::Key_S, Qt::ControlModifier);  // Save's own key in the copy
  EXPECT_EQ(open->styleSheet(), "QLineEdit { color: red;}");
  EXPECT_FALSE(qn_test::SaveScreen(p.page.get(), "shortcut_page_blank_named_schema").empty());
}

TEST(ShortcutPage, RemovingRowsOneAndThreeLeavesZeroAndTwo) {
  Page p;
  p.showCopy("Removal");
  const QStringList paths = {"Main Menu>Edit>Copy", "Main Menu>Edit>Find", "Main Menu>Edit>Paste",
                             "Main Menu>File>Open"};
  // Rows 0 to 3 in the order of the list, with empty key fields, so that no conflict can play a
  // part.
  for (const QString& path : paths) ASSERT_NE(p.addPending(path, Qt::Key_unknown, Qt::NoModifier), nullptr);
  ASSERT_EQ(p.pendingPaths(), paths);
  QTableWidget* table = p->pendingTable();
  // Selected from the bottom up, with Ctrl held for the second.
  table->clearSelection();
  // Makes the Ctrl+click add row 1 to the selection instead of replacing row 3.
  table->setSelectionMode(QAbstractItemView::ExtendedSelection);
  QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                    table->visualItemRect(table->item(3, 0)).center());
  QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier,
                    table->visualItemRect(table->item(1, 0)).center());
  EXPECT_TRUE(p->removeButton()->isEnabled());
  // Starts after the four rows were added, so the one signal counted below is the removal's,
  // although two rows go.
  QSignalSpy changed(p.page.get(), &gui::SettingsBaseWidget::sigSettingsChanged);
  QTest::mouseClick(p->removeButton(), Qt::LeftButton);
  // Row numbers shift during a removal: once row 1 is gone, Open moves from row 3 to row 2, and
  // removing row 3 would miss it. Copy and Paste left over show that both selected rows were hit.
  EXPECT_EQ(p.pendingPaths(), QStringList({paths[0], paths[2]}));
  // Key fields keep the names of the rows they were made in.
  EXPECT_EQ(table->cellWidget(1, 1)->objectName(), "2_shorcutLine");
  ASSERT_EQ(changed.count(), 1);
  // Still changed, as two rows are pending.
  EXPECT_TRUE(changed[0][1].toBool());
  EXPECT_TRUE(p->conflictIndicator()->isHidden());
  EXPECT_FALSE(qn_test::SaveScreen(p.page.get(), "shortcut_page_removed").empty());
}

TEST(ShortcutPage, LeavingASchemaWithPendingRowsAsks) {
  Page p;
  p.showCopy("A");
  ASSERT_TRUE(p->store()->copySchema(gui::kDefaultSchemaName, "B"));
  // Adds B to the combo and keeps A selected. Nothing is pending yet, so no box appears.
  p->refreshSchemaCombo("A");
  ASSERT_NE(p.addPending("Main Menu>File>Open", Qt::Key_K, Qt::ControlModifier), nullptr);
  EXPECT_TRUE(p->isChanged());
  {
    // Must be waiting before the switch, because setCurrentText comes back only when the box has
    // been answered.
    BoxAnswer no("ThemeChangeWarning", QMessageBox::No);
    p->schemaBox()->setCurrentText("B");
    ASSERT_TRUE(no.seen);
    EXPECT_EQ(no.title, "WARNING");
    EXPECT_EQ(no.text, "A have been changed but not saved, do you want to save?");
  }
  EXPECT_EQ(p->currentSchema(), "B");
  // No throws the rows away; they aren't carried over into B.
  EXPECT_EQ(p->pendingTable()->rowCount(), 0);
  EXPECT_FALSE(p->isChanged());
  // A still has the key it was copied with, so the refused save wrote nothing.
  EXPECT_EQ(Sqlite("SELECT shortcut FROM A WHERE command_path = 'Main Menu>File>Open';"), "Ctrl+O\n");

  // Save writes the rows into the schema left, which becomes the active one.
  ASSERT_NE(p.addPending("Main Menu>File>Open", Qt::Key_K, Qt::ControlModifier), nullptr);
  {
    BoxAnswer yes("ThemeChangeWarning", QMessageBox::Save);
    p->schemaBox()->setCurrentText("A");
    ASSERT_TRUE(yes.seen);
    EXPECT_EQ(yes.text, "B have been changed but not saved, do you want to save?");
  }
  // The page shows A while the database marks B as active: the schema on display and the active
  // schema are separate, and it is the save that moves the mark.
  EXPECT_EQ(p->currentSchema(), "A");
  EXPECT_EQ(p->pendingTable()->rowCount(), 0);
  EXPECT_EQ(Sqlite("SELECT shortcut FROM B WHERE command_path = 'Main Menu>File>Open';"), "Ctrl+K\n");
  EXPECT_EQ(Sqlite("SELECT themeName FROM Settings_Shortcuts_Schemes WHERE isActive <> 0;"), "B\n");
}

TEST(ShortcutPage, SaveWritesPendingRowsInOneGoAndEmptiesTheTable) {
  Page p;
  p.showCopy("Saved");
  QAction open("Open");
  // Registered so that the save has a live action to update, not just a row in the table.
  gui::ActionManager::registerAction(&open, "Main Menu>File>Open");
  ASSERT_NE(p.addPending("Main Menu>File>Open", Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier), nullptr);
  ASSERT_NE(p.addPending("Main Menu>Edit>Copy", Qt::Key_F4, Qt::NoModifier), nullptr);
  EXPECT_TRUE(p->save(""));
  EXPECT_FALSE(p->isChanged());
  EXPECT_EQ(p->pendingTable()->rowCount(), 0);
  // Sorted by path, so Edit comes before File although Open was added first.
  EXPECT_EQ(Sqlite("SELECT command_path, shortcut FROM Saved WHERE shortcut IN ('Ctrl+Shift+K', 'F4') ORDER BY 1;"),
            "Main Menu>Edit>Copy|F4\nMain Menu>File>Open|Ctrl+Shift+K\n");
  EXPECT_EQ(Sqlite("SELECT themeName FROM Settings_Shortcuts_Schemes WHERE isActive <> 0;"), "Saved\n");
  // The running action has the new key right after the save; no restart or separate apply call is
  // needed.
  EXPECT_EQ(open.shortcut(), QKeySequence("Ctrl+Shift+K"));
  // The tree shows what was stored.
  QString path, key;
  p.selectAction("Main Menu>File>Open");
  p->tree()->selectedCommand(path, key);
  EXPECT_EQ(key, "Ctrl+Shift+K");

  // A failing write (the table gone) keeps the rows and writes nothing.
  ASSERT_NE(p.addPending("Main Menu>File>Open", Qt::Key_L, Qt::ControlModifier), nullptr);
  // Drops the table but says nothing to the page, so the next save fails in the database.
  ASSERT_TRUE(gui::DatabaseManager::instance()->dropTable("Saved"));
  EXPECT_FALSE(p->save(""));
  // The rows survive a failed save, so the user's keys aren't lost and the page still counts as
  // changed.
  EXPECT_TRUE(p->isChanged());
}

// A pending row whose key field was left empty binds nothing: the save
// keeps the action's shortcut (it would have unbound it unasked) and still
// stores the other rows.
TEST(ShortcutPage, EmptyPendingRowKeepsTheBinding) {
  Page p;
  p.showCopy("Kept");
  QAction open("Open");
  gui::ActionManager::registerAction(&open, "Main Menu>File>Open");
  // First moves Open away from its default Ctrl+O. Otherwise the check at the end couldn't tell a
  // kept binding from one reset to the default.
  ASSERT_NE(p.addPending("Main Menu>File>Open", Qt::Key_K, Qt::ControlModifier), nullptr);
  ASSERT_TRUE(p->save(""));
  ASSERT_EQ(open.shortcut(), QKeySequence("Ctrl+K"));
  // The row under test: pending for Open, but with no key pressed.
  ASSERT_NE(p.addPending("Main Menu>File>Open", Qt::Key_unknown, Qt::NoModifier), nullptr);
  ASSERT_NE(p.addPending("Main Menu>Edit>Copy", Qt::Key_F4, Qt::NoModifier), nullptr);
  EXPECT_TRUE(p->save(""));
  EXPECT_EQ(p->pendingTable()->rowCount(), 0);
  EXPECT_EQ(Sqlite("SELECT command_path, shortcut FROM Kept WHERE command_path IN ('Main Menu>File>Open', "
                   "'Main Menu>Edit>Copy') ORDER BY 1;"),
            "Main Menu>Edit>Copy|F4\nMain Menu>File>Open|Ctrl+K\n");
  EXPECT_EQ(open.shortcut(), QKeySequence("Ctrl+K"));
}

TEST(ShortcutPage, FailedSaveOnLeavingDropsTheOldSchemasRows) {
  Page p;
  p.showCopy("Lost");
  ASSERT_TRUE(p->store()->copySchema(gui::kDefaultSchemaName, "Next"));
  p->refreshSchemaCombo("Lost");
  ASSERT_NE(p.addPending("Main Menu>File>Open", Qt::Key_K, Qt::ControlModifier), nullptr);
  ASSERT_TRUE(gui::DatabaseManager::instance()->dropTable("Lost"));  // removed under the page
  {
    // Both answers have to wait before the switch, since the second box opens within the same
    // setCurrentText call. Each matches its own object name, so the first can't take the second's
    // box.
    BoxAnswer yes("ThemeChangeWarning", QMessageBox::Save);
    BoxAnswer failed("Save failed", QMessageBox::Ok);
    p->schemaBox()->setCurrentText("Next");
    ASSERT_TRUE(yes.seen);
    ASSERT_TRUE(failed.seen);
    // QChar(10) is the line feed: section 0 is the first line of the text, everything from section
    // 1 on is the database's message.
    EXPECT_EQ(failed.text.section(QChar(10), 0, 0), "Failed to save Lost schema");
    // The second line says what the database answered, naming its file.
    EXPECT_EQ(failed.text.section(QChar(10), 1), gui::DatabaseManager::instance()->path() + " gave the error \"no such table: Lost\"");
  }
  // The failed save doesn't hold the page back: the switch goes through and the rows are dropped.
  EXPECT_EQ(p->currentSchema(), "Next");
  EXPECT_EQ(p->pendingTable()->rowCount(), 0);
  EXPECT_FALSE(p->isChanged());
  // A row for Open left over from Lost would now be written into Next as Ctrl+K. Ctrl+O in Next
  // shows that none was.
  EXPECT_TRUE(p->save(""));
  EXPECT_EQ(Sqlite("SELECT shortcut FROM Next WHERE command_path = 'Main Menu>File>Open';"), "Ctrl+O\n");
}

TEST(ShortcutPage, CopyAndDeleteThroughTheButtons) {
  Page p;
  p.showCopy("Source");
  {
    // The copy dialog is a standard input dialog: answered by typing.
    QTimer answer;
    answer.setInterval(50);
    // The dialog runs while mouseClick is still on the stack, so the timer has to be started
    // before the click. It captures locals by reference, which is sound because both it and the
    // click end within this block.
    QObject::connect(&answer, &QTimer::timeout, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* d = qobject_cast<QInputDialog*>(w);
        if (!d || !d->isVisible()) continue;
        // Stopped first, so the dialog is filled in and accepted once.
        answer.stop();
        EXPECT_EQ(d->windowTitle(), "Copy schema");
        EXPECT_EQ(d->labelText(), "Schema Name:");
        d->setTextValue("Copied");
        d->accept();
      }
    });
    answer.start();
    QTest::mouseClick(p->copyButton(), Qt::LeftButton);
  }
  EXPECT_EQ(p->currentSchema(), "Copied");
  EXPECT_EQ(p->schemaBox()->currentText(), "Copied");
  EXPECT_EQ(Sqlite("SELECT count(*) FROM Copied;"), Sqlite("SELECT count(*) FROM Source;"));
  // Makes the copy active without the page, so that deleting it has to pass the active mark on to
  // the default schema.
  ASSERT_TRUE(p->store()->setActiveSchema("Copied"));
  QTest::mouseClick(p->deleteButton(), Qt::LeftButton);
  // sqlite_master lists the tables, so 0 means that the table itself is gone and not just its
  // entry among the schemas.
  EXPECT_EQ(Sqlite("SELECT count(*) FROM sqlite_master WHERE name = 'Copied';"), "0\n");
  EXPECT_EQ(Sqlite("SELECT themeName FROM Settings_Shortcuts_Schemes WHERE isActive <> 0;"), "Default Shortcuts\n");
  EXPECT_EQ(p->currentSchema(), gui::kDefaultSchemaName);
  EXPECT_FALSE(p->deleteButton()->isEnabled());
  EXPECT_EQ(p->schemaBox()->findText("Copied"), -1);
}

TEST(ShortcutPage, InTheSettingsWindowItsMarkFollowsThePendingRows) {
  gui_test::App();
  gui::SettingsWindow window;
  QStandardItem* environment = window.addGroup("Environment");
  window.addPage(new gui::AppFontColorsWidget, "Fonts and Colors", environment);
  auto* page = new ShortCutsWidget;
  QStandardItem* keyboard = window.addPage(page, "Keyboard", environment);
  window.showPage(page);
  window.resize(900, 700);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(page->store()->copySchema(gui::kDefaultSchemaName, "Windowed"));
  page->refreshSchemaCombo(page->currentSchema());
  page->schemaBox()->setCurrentText("Windowed");
  QAbstractItemModel* m = page->tree()->model();
  // Row 1 below Main Menu is File, and row 1 in File is Save.
  const QModelIndex file = m->index(1, 0, m->index(0, 0));
  page->tree()->setCurrentIndex(m->index(1, 0, file));  // Save
  QTest::mouseClick(page->modifyButton(), Qt::LeftButton);
  auto* field = qobject_cast<QLineEdit*>(page->pendingTable()->cellWidget(0, 1));
  ASSERT_NE(field, nullptr);
  // Ctrl+Alt+S differs from the Ctrl+S that Save has in the copy, so the stored value read at the
  // end must come from this row.
  QTest::keyClick(field, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(keyboard->text(), "Keyboard *");
  EXPECT_EQ(environment->text(), "Environment *");
  // One mark for the page and one for the group it is in; the Fonts and Colors page has none.
  EXPECT_EQ(window.markCount(), 2);
  EXPECT_TRUE(window.saveButton()->isEnabled());
  EXPECT_FALSE(qn_test::SaveScreen(&window, "settings_window_shortcuts_marked").empty());
  // Saves through the window's button and not the page's own method, so the marks have to follow
  // from what the page reports.
  QTest::mouseClick(window.saveButton(), Qt::LeftButton);
  EXPECT_EQ(keyboard->text(), "Keyboard");
  EXPECT_EQ(environment->text(), "Environment");
  EXPECT_EQ(window.markCount(), 0);
  EXPECT_FALSE(window.saveButton()->isEnabled());
  EXPECT_FALSE(page->isChanged());
  EXPECT_EQ(Sqlite("SELECT shortcut FROM Windowed WHERE command_path = 'Main Menu>File>Save';"), "Ctrl+Alt+S\n");
  EXPECT_FALSE(qn_test::SaveScreen(&window, "settings_window_shortcuts_saved").empty());
}

TEST(ShortcutPage, KeyFieldsAreRecordedAndPlayedBack) {
  Page p;
  p.showCopy("Recorded");
  qn_test::TempDir dir;
  const QString script = QString::fromStdString((dir / "r.tcl").string());
  gui::GuiCmdManager* manager = gui::GuiCmdManager::instance();
  // Recording starts before the row is added and covers every step from here on.
  manager->slotStartRecording(script);
  ASSERT_TRUE(gui::GuiCmdManager::isRecording());
  QLineEdit* field = p.addPending("Main Menu>File>Save", Qt::Key_O, Qt::ControlModifier);
  ASSERT_NE(field, nullptr);
  // keyClick reaches the field without focus, but the edit ends only when a focused field loses
  // the focus. The window therefore has to be active first.
  p->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(p.page.get()));
  field->setFocus();
  QTest::keyClick(field, Qt::Key_O, Qt::ControlModifier);
  p->schemaBox()->setFocus();  // editing ends
  // Lets pending events run before recording stops, so that the end of the edit still falls within
  // it.
  QCoreApplication::processEvents();
  manager->slotStopRecording();
  const std::string recorded = qn_test::ReadFile(dir / "r.tcl");
  // Searched for within the script, as other steps may have been recorded around it.
  EXPECT_NE(recorded.find("set_lineedit_text -id \"0_shorcutLine\" -text \"Ctrl+O\"\n"), std::string::npos) << recorded;
  // Played back, a line sets the field and judges it again.
  ASSERT_EQ(manager->evalLine("set_lineedit_text -id \"0_shorcutLine\" -text \"Ctrl+J\""), 0);
  EXPECT_EQ(field->text(), "Ctrl+J");
  // The field was red for Ctrl+O, which is Open's. Black shows that a played back text goes
  // through the same check as a typed one.
  EXPECT_EQ(field->styleSheet(), "QLineEdit { color: black;}");
  EXPECT_TRUE(p->conflictIndicator()->isHidden());
}

TEST(ShortcutPage, DrivenByAutomationLines) {
  Page p;
  ASSERT_TRUE(p->store()->copySchema(gui::kDefaultSchemaName, "Scripted"));
  // Only offers the new schema in the combo; selecting it is the first line's job.
  p->refreshSchemaCombo(p->currentSchema());
  gui::GuiCmdManager* manager = gui::GuiCmdManager::instance();
  // The order matters: the default schema can't be modified, so another is chosen first; the tree
  // selection enables Modify; Modify creates the field named 0_shorcutLine that the last line
  // fills. A tree index lists text, row and column for each level, so File|1|0 is row 1, column 0
  // below Main Menu.
  const char* lines[] = {
      "set_comb_value -id \"SchemaCombo\" -value \"Scripted\"",
      "click_tree -id \"ShortcutsTree\" -index {Main Menu|0|0+File|1|0+Open|0|0}",
      "click_button -id \"ModifyShortcut\"",
      "set_lineedit_text -id \"0_shorcutLine\" -text \"Ctrl+S\"",
  };
  for (const char* line : lines) ASSERT_EQ(manager->evalLine(QString::fromUtf8(line)), 0) << line;
  EXPECT_EQ(p->currentSchema(), "Scripted");
  ASSERT_EQ(p.pendingPaths(), QStringList({"Main Menu>File>Open"}));
  auto* field = qobject_cast<QLineEdit*>(p->pendingTable()->cellWidget(0, 1));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->styleSheet(), "QLineEdit { color: red;}");  // Save's
  EXPECT_FALSE(p->conflictIndicator()->isHidden());
  ASSERT_EQ(manager->evalLine("click_button -id \"ShowConflicts\""), 0);
  EXPECT_FALSE(p->searchBar()->isHidden());
  EXPECT_EQ(p->filterField()->text(), "Ctrl+S");
  EXPECT_FALSE(qn_test::SaveScreen(p.page.get(), "shortcut_page_scripted").empty());
  // The filter moved the tree's selection to Save, which has no pending row:
  // Modify is offered for it and the pending row is no longer selected.
  QString path, key;
  p->tree()->selectedCommand(path, key);
  EXPECT_EQ(path, "Main Menu>File>Save");
  EXPECT_TRUE(p->modifyButton()->isEnabled());
  EXPECT_FALSE(p->removeButton()->isEnabled());
  // Remove works on selected rows and is disabled without one, so the row has to be selected again
  // first.
  p->pendingTable()->selectRow(0);
  ASSERT_EQ(manager->evalLine("click_button -id \"RemoveShortcut\""), 0);
  EXPECT_EQ(p->pendingTable()->rowCount(), 0);
}
