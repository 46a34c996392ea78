// The settings window and its appearance page on real widgets, with the
// settings database under a temporary HOME.
#include <tcl.h>

#include <QApplication>
#include <QFontComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardItem>
#include <QTest>
#include <QTimer>
#include <QSignalSpy>
#include <QMetaMethod>
#include <QTreeView>
#include <functional>

#include <gtest/gtest.h>

#include "gui/appearance_manager.h"
#include "gui/appearance_names.h"
#include "gui/color_picker.h"
#include "gui/eliding_label.h"
#include "gui/navigation_history.h"
#include "gui/settings_pages.h"
#include "gui/syntax_highlighter.h"
#include "gui/database_manager.h"
#include "gui/gui_cmd_manager.h"
#include "gui/settings_window.h"
#include "gui/tcl_controls.h"
#include "gui_test_app.h"
#include "screen_support.h"
#include "settings_home.h"
#include "test_support.h"
#include "x_input.h"

namespace {

using gui::kDefaultThemeName;

// A page whose edits and save result the test sets.
class FakePage : public gui::SettingsBaseWidget {
 public:
  // Read back through isChanged(). A test may set it directly, without a report, to get a page
  // that holds edits the window has not been told about.
  bool changed = false;
  bool save_result = true;
  int saves = 0;
  // The window is expected to pass an empty name, so a named save fails the test at once. A
  // refused save still counts in `saves` and leaves `changed` as it was, like a page whose edits
  // could not be stored.
  bool save(const QString& name) override {
    EXPECT_TRUE(name.isEmpty());
    ++saves;
    if (save_result) changed = false;
    return save_result;
  }
  bool isChanged() override { return changed; }
  void reload() override {}
  // The flag is set before the report, so whoever asks isChanged() while handling the report gets
  // the new state.
  void edit(bool on) {
    changed = on;
    reportSettingsChanged();
  }
};

// Answers the next top-level dialog that `match` accepts by calling
// `answer` on it; remembers what it saw.
class DialogAnswerer : public QObject {
 public:
  // Must be alive before the step that opens the dialog: a modal dialog holds its caller in a
  // nested event loop, and there the timer still fires and can answer it. Destroying the object
  // ends the answering.
  DialogAnswerer(std::function<bool(QWidget*)> match, std::function<void(QWidget*)> answer)
      : match_(std::move(match)), answer_(std::move(answer)) {
    connect(&timer_, &QTimer::timeout, this, [this] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        // A dialog already answered can stay in the list as a hidden widget. Skipping hidden ones
        // keeps it from being counted twice.
        if (!w->isVisible() || !match_(w)) continue;
        // Count and text are taken before the answer, since answering may close the dialog and let
        // the blocked caller destroy it.
        ++seen;
        if (auto* box = qobject_cast<QMessageBox*>(w)) texts.append(box->text());
        answer_(w);
        // One dialog per tick. The answer can run any handler and delete widgets, so the remaining
        // pointers of this list must not be touched.
        return;
      }
    });
    // The timer repeats, so one object answers several dialogs in a row: the failing save test
    // lets the same one reach seen == 2.
    timer_.start(50);
  }
  int seen = 0;
  QStringList texts;

 private:
  std::function<bool(QWidget*)> match_;
  std::function<void(QWidget*)> answer_;
  QTimer timer_;
};

// Clicks `button` of every message box named id.
std::unique_ptr<DialogAnswerer> AnswerBox(const QString& id, QMessageBox::StandardButton button,
                                          const std::string& screen = {}) {
  // `id`, `button` and `screen` are captured by value because the lambdas run from the timer, long
  // after this function has returned.
  return std::make_unique<DialogAnswerer>(
      [id](QWidget* w) { return w->objectName() == id && qobject_cast<QMessageBox*>(w); },
      [button, screen](QWidget* w) {
        // The picture has to come before the click, which closes the box.
        if (!screen.empty()) qn_test::SaveScreen(w, screen);
        // The cast is sound because the match above has already checked the type. The box must
        // offer `button`: QMessageBox::button() gives null for a standard button it does not have.
        static_cast<QMessageBox*>(w)->button(button)->click();
      });
}

// Answers any visible input dialog, whatever its name. An empty text stands for Cancel, so this
// helper cannot accept an empty entry.
std::unique_ptr<DialogAnswerer> AnswerInput(const QString& text) {
  return std::make_unique<DialogAnswerer>([](QWidget* w) { return qobject_cast<QInputDialog*>(w) != nullptr; },
                                          [text](QWidget* w) {
                                            auto* dialog = static_cast<QInputDialog*>(w);
                                            // The text is set before accept(), as the caller reads
                                            // it once the dialog has returned.
                                            dialog->setTextValue(text);
                                            if (text.isEmpty()) dialog->reject();
                                            else dialog->accept();
                                          });
}

// Collects depth first, each parent before its children, so a marked group comes ahead of its
// pages: "Editor *", "A *", "B *". The expected lists in the tests rely on this order.
QStringList MarkedItems(const QStandardItem* root) {
  QStringList marked;
  for (int row = 0; row < root->rowCount(); ++row) {
    const QStandardItem* child = root->child(row);
    // The mark is part of the item's text, a trailing " *". A page whose plain title ended that
    // way would be counted as marked.
    if (child->text().endsWith(" *")) marked.append(child->text());
    marked += MarkedItems(child);
  }
  return marked;
}

QStringList MarkedItems(gui::SettingsWindow& window) {
  // An unchecked cast: it holds only as long as the window's tree uses a QStandardItemModel
  // directly, with no proxy model in between.
  auto* model = static_cast<QStandardItemModel*>(window.tree()->model());
  return MarkedItems(model->invisibleRootItem());
}

gui::DatabaseManager& Db() { return *gui::DatabaseManager::instance(); }

struct AppearancePage : ::testing::Test {
  void SetUp() override {
    gui_test::App();
    gui::GuiCmdManager::setCommandPauseMs(0);
    // Every test starts from the first-use theme table.
    ASSERT_TRUE(Db().dropTable(gui::kThemeTable));
    // The fresh table already holds the built-in theme, so after one AddTheme() the theme box
    // counts 2 entries, not 1.
    ASSERT_TRUE(gui::CreateAppearanceTables(Db()));
  }
  // Writes the row straight to the database, behind the back of any page already open, so the
  // tests call it before they build the page. With `active` left at 0 the theme is stored but not
  // chosen. A failed ASSERT here ends the helper, not the calling test.
  void AddTheme(const QString& name, const QString& family, int size, int active = 0) {
    ASSERT_TRUE(Db().insertOrReplace(gui::kThemeTable, {{gui::kThemeNameColumn, name},
                                                        {gui::kThemeFontColumn, family},
                                                        {gui::kThemeSizeColumn, size},
                                                        {gui::kThemeActiveColumn, active}}));
  }
  void Activate(const QString& name) {
    // Clears every row that is active, then marks the named one. The order matters: run the other
    // way round, this update would also clear the row just marked and no theme would be active.
    ASSERT_TRUE(Db().updateValue(gui::kThemeTable, gui::kThemeActiveColumn, 0, gui::kThemeActiveColumn, 1));
    ASSERT_TRUE(Db().updateValue(gui::kThemeTable, gui::kThemeActiveColumn, 1, gui::kThemeNameColumn, name));
  }
  // Reads through a manager of its own, so the result is what the table holds and not what the
  // page under test keeps in memory. The record starts with an empty family and size 0, so other
  // values can only come from the load.
  gui::ThemeRecord Stored(const QString& name) {
    gui::AppearanceManager store;
    gui::ThemeRecord r{name, {}, 0};
    EXPECT_TRUE(store.loadTheme(r));
    return r;
  }
  // Joins the names of all active rows. Comparing with a single name therefore also proves that
  // just one row is active: two would give "Mine,Two", none an empty string.
  QString ActiveInDb() {
    QVariantList rows;
    EXPECT_TRUE(Db().selectWhere(gui::kThemeTable, gui::kThemeActiveColumn, 1, rows));
    QStringList names;
    for (const QVariant& r : rows) names.append(r.toMap().value(gui::kThemeNameColumn).toString());
    return names.join(",");
  }
};

// Two pages under one group, a third without a tree item.
struct SettingsWindowMarks : AppearancePage {
  void SetUp() override {
    // The base set-up comes first because the application object has to exist before any widget is
    // built.
    AppearancePage::SetUp();
    window = std::make_unique<gui::SettingsWindow>();
    group = window->addGroup("Editor");
    // The order of adding counts: `a` is the group's first page, the one shown when the group
    // itself is chosen, and `b` lands in row 1 of the group.
    a = new FakePage;
    b = new FakePage;
    hidden = new FakePage;
    item_a = window->addPage(a, "A", group);
    item_b = window->addPage(b, "B", group);
    window->addPageWithoutItem(hidden);
    window->show();
  }
  // Built in SetUp() and not as a plain member, because the fixture is constructed before the
  // application exists. The page and item pointers below are borrowed and must not be used once
  // the window is gone.
  std::unique_ptr<gui::SettingsWindow> window;
  QStandardItem* group;
  QStandardItem *item_a, *item_b;
  FakePage *a, *b, *hidden;
};

TEST_F(SettingsWindowMarks, MarksFollowThePagesAndTheirGroup) {
  EXPECT_FALSE(window->saveButton()->isEnabled());
  struct Step {
    FakePage* page;
    bool changed;
    // Counts marked tree items, the group included: one edited page gives 2, the page and
    // "Editor".
    int count;
    QStringList marked;
  };
  const Step steps[] = {
      {a, true, 2, {"Editor *", "A *"}},
      {a, true, 2, {"Editor *", "A *"}},  // a second report marks nothing more
      {b, true, 3, {"Editor *", "A *", "B *"}},
      {a, false, 1, {"B *"}},
  };
  // The steps build on each other. Counts run 2, 2, 3, 1: the last step takes away two marks, A's
  // and the group's, although B is still marked, and Save stays enabled because one mark is left.
  for (const Step& s : steps) {
    s.page->edit(s.changed);
    EXPECT_EQ(window->markCount(), s.count);
    EXPECT_EQ(MarkedItems(*window), s.marked);
    EXPECT_TRUE(window->saveButton()->isEnabled());
  }
  qn_test::SaveScreen(window.get(), "settings_window_page_marked");
  // The group chosen in the tree shows its first page.
  window->showPage(b);
  // `b` was shown just before, so arriving at `a` proves that choosing the group switched the
  // page.
  window->tree()->setCurrentIndex(group->index());
  EXPECT_EQ(window->pageStack()->currentWidget(), a);
  window->tree()->setCurrentIndex(item_b->index());
  EXPECT_EQ(window->pageStack()->currentWidget(), b);
}

// A page chosen with a real click on its tree item while the automation
// records is a line of its own, and the line shows the same page again.
TEST_F(SettingsWindowMarks, PageChosenByAClickIsRecordedAndReplays) {
  // The click comes from xdotool, which talks to an X server; the offscreen platform has none to
  // talk to.
  if (!qEnvironmentVariableIsSet("DISPLAY")) GTEST_SKIP() << "needs an X display (xvfb-run)";
  window->resize(800, 600);
  // Before the window is exposed its place on the screen is not settled, and the global position
  // worked out below could miss the item.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  // Starting on `a` makes the later change to `b` the work of the click.
  ASSERT_EQ(window->pageStack()->currentWidget(), a);
  qn_test::TempDir dir;
  const QString script = QString::fromStdString((dir / "r.tcl").string());
  gui::GuiCmdManager::instance()->slotStartRecording(script);
  QTreeView* tree = window->tree();
  // visualRect() is in viewport coordinates, so the viewport does the mapping. Mapping from the
  // tree itself would be off by its frame and header.
  const QPoint at = tree->viewport()->mapToGlobal(tree->visualRect(item_b->index()).center());
  // --sync lets xdotool wait until the pointer has moved before it clicks; otherwise the press
  // could land at the old position.
  ASSERT_EQ(qn_test::x::XCall({"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(at.x()),
                               std::to_string(at.y()), "click", "1"})
                .exit_code,
            0);
  // The click reaches the program as an X event, so the event loop has to run before the page can
  // change.
  gui_test::SpinUntil([&] { return window->pageStack()->currentWidget() == b; }, 3000);
  // The condition is never true, so this runs the event loop for the full 200 ms and lets what is
  // left of the click be handled while the recording is still on.
  gui_test::SpinUntil([] { return false; }, 200);
  gui::GuiCmdManager::instance()->slotStopRecording();
  ASSERT_EQ(window->pageStack()->currentWidget(), b);
  qn_test::SaveScreen(window.get(), "settings_window_page_clicked");
  const std::string recorded = qn_test::ReadFile(dir / "r.tcl");
  // The index is the path from the top of the tree, one text|row|column step per level, joined by
  // "+". Editor is row 0 of the tree, B row 1 of the group, both in column 0.
  EXPECT_NE(recorded.find("click_tree -id \"SettingsTree\" -index {Editor|0|0+B|1|0}\n"), std::string::npos)
      << recorded;
  // Back to `a` first, so that the replay has a change to make. The recording has stopped, so this
  // move is not part of the script read above.
  window->tree()->setCurrentIndex(item_a->index());
  ASSERT_EQ(window->pageStack()->currentWidget(), a);
  for (const std::string& line : qn_test::SplitLines(recorded))
    ASSERT_EQ(gui::GuiCmdManager::instance()->evalLine(QString::fromStdString(line)), TCL_OK) << line;
  EXPECT_EQ(window->pageStack()->currentWidget(), b);
}

TEST_F(SettingsWindowMarks, ACompleteSaveClearsMarksCountAndSave) {
  // After these four lines B alone is marked, while `a` holds an edit that was not reported. The
  // save thus shows that the window goes by its marks and does not ask the pages.
  a->edit(true);
  b->edit(true);
  a->edit(false);
  a->changed = true;  // unmarked: not saved although it holds edits
  window->saveButton()->click();
  EXPECT_EQ(b->saves, 1);
  EXPECT_EQ(a->saves, 0);
  EXPECT_EQ(hidden->saves, 1);  // no tree item: saved on every Save
  EXPECT_TRUE(MarkedItems(*window).isEmpty());
  EXPECT_EQ(item_b->text(), "B");
  EXPECT_EQ(group->text(), "Editor");
  EXPECT_EQ(window->markCount(), 0);
  EXPECT_FALSE(window->saveButton()->isEnabled());
  qn_test::SaveScreen(window.get(), "settings_window_saved");
  // A later report of no change keeps the count at 0; a new edit marks again.
  b->edit(false);
  EXPECT_EQ(window->markCount(), 0);
  EXPECT_FALSE(window->saveButton()->isEnabled());
  b->edit(true);
  // 2 again, for B and its group: the complete save has reset the count along with the texts.
  EXPECT_EQ(window->markCount(), 2);
  EXPECT_TRUE(window->saveButton()->isEnabled());
}

TEST_F(SettingsWindowMarks, OkSavesMarkedPagesThenClosesAndWithoutMarksOnlyCloses) {
  b->edit(true);
  // The buttons are found by object name. click() runs the slot before it returns, so the results
  // can be checked on the next line.
  window->findChild<QPushButton*>("OK")->click();
  EXPECT_EQ(b->saves, 1);
  EXPECT_FALSE(window->isVisible());
  // After that save a report of no change must not leave Save enabled by a
  // count below zero: OK then closes without saving.
  window->show();
  b->edit(false);
  window->findChild<QPushButton*>("OK")->click();
  EXPECT_EQ(b->saves, 1);
  // The one save of the page without an item came with the first OK. With no marks, OK skips the
  // saving altogether, so this page is not saved either.
  EXPECT_EQ(hidden->saves, 1);
  EXPECT_FALSE(window->isVisible());
  window->show();
  b->edit(true);
  // B is marked here, yet its count of saves stays at 1: Cancel closes without storing and, with
  // no answerer set up, without a question.
  window->findChild<QPushButton*>("Cancel")->click();
  EXPECT_EQ(b->saves, 1);
  EXPECT_FALSE(window->isVisible());
}

TEST_F(SettingsWindowMarks, AFailingPageStopsTheSaveAndKeepsTheMarks) {
  a->edit(true);
  b->edit(true);
  a->save_result = false;
  // Has to exist before the click: the message box blocks inside click() until somebody answers
  // it.
  auto box = AnswerBox("Save failed", QMessageBox::Ok, "settings_window_save_failed");
  window->saveButton()->click();
  EXPECT_EQ(box->seen, 1);
  // The fake page gives no reason, so the text is the bare title. The read-only database case
  // further down expects a second line with the fault.
  EXPECT_EQ(box->texts, QStringList{"Save failed"});
  EXPECT_EQ(a->saves, 1);
  EXPECT_EQ(b->saves, 0);  // after the failing page: not saved
  EXPECT_EQ(hidden->saves, 0);
  EXPECT_EQ(MarkedItems(*window), (QStringList{"Editor *", "A *", "B *"}));
  // 3 for A, B and the group. The window keeps the marks of a save that stopped half way, so a
  // later Save tries those pages again.
  EXPECT_EQ(window->markCount(), 3);
  EXPECT_TRUE(window->saveButton()->isEnabled());
  // OK after a failed save still closes.
  window->findChild<QPushButton*>("OK")->click();
  // The marks are still there, so OK tried the save once more and the same answerer dismissed a
  // second box. The window then closed in spite of the failure.
  EXPECT_EQ(box->seen, 2);
  EXPECT_FALSE(window->isVisible());
}

// ---- appearance page --------------------------------------------------------

TEST_F(AppearancePage, TheDefaultThemeCannotBeEditedOrDeleted) {
  AddTheme("Mine", "Liberation Mono", 13);
  gui::AppFontColorsWidget page;
  page.show();
  EXPECT_EQ(page.shownTheme(), kDefaultThemeName);
  EXPECT_EQ(page.themeBox()->count(), 2);
  struct Case {
    QString theme;
    bool editable;
  } cases[] = {{kDefaultThemeName, false}, {"Mine", true}, {kDefaultThemeName, false}};
  // The last case goes back to the built-in theme, so the controls must also be disabled again,
  // not just start out that way.
  for (const Case& c : cases) {
    page.themeBox()->setCurrentText(c.theme);
    EXPECT_EQ(page.shownTheme(), c.theme);
    EXPECT_EQ(page.deleteButton()->isEnabled(), c.editable) << c.theme.toStdString();
    EXPECT_EQ(page.fontFamilyBox()->isEnabled(), c.editable);
    EXPECT_EQ(page.fontSizeBox()->isEnabled(), c.editable);
  }
  const auto before = Stored(kDefaultThemeName);
  EXPECT_FALSE(page.appearanceManager()->deleteTheme(kDefaultThemeName));
  const auto after = Stored(kDefaultThemeName);
  // Without this check two empty records, as a lost row might give, would compare equal and pass.
  EXPECT_FALSE(after.fontName.isEmpty());
  EXPECT_EQ(after.fontName, before.fontName);
  EXPECT_EQ(after.fontSize, before.fontSize);
}

TEST_F(AppearancePage, SaveStoresTheControlsUnderANameAndIsChangedComparesWithTheShownTheme) {
  AddTheme("Mine", "Liberation Mono", 13);
  gui::AppFontColorsWidget page;
  page.show();
  QList<bool> reports;
  // Collects each report in order, to be compared as a whole below. A report sent twice or left
  // out changes the list.
  QObject::connect(&page, &gui::SettingsBaseWidget::sigSettingsChanged, [&](QWidget* w, bool changed) {
    EXPECT_EQ(w, &page);
    reports.append(changed);
  });
  page.themeBox()->setCurrentText("Mine");
  EXPECT_EQ(page.fontFamilyBox()->currentText(), "Liberation Mono");
  EXPECT_EQ(page.fontSizeBox()->value(), 13);
  EXPECT_EQ(page.preview()->font().pointSize(), 13);
  EXPECT_FALSE(page.isChanged());
  page.fontSizeBox()->setValue(17);
  EXPECT_TRUE(page.isChanged());
  EXPECT_EQ(page.preview()->font().pointSize(), 17);
  page.fontFamilyBox()->setCurrentFont(QFont("Liberation Serif"));
  EXPECT_EQ(page.preview()->font().family(), "Liberation Serif");
  // One report per step: choosing "Mine" gives false, the size 17 gives true, the family gives
  // true again. The page reports each edit, not only a change of state.
  EXPECT_EQ(reports, (QList<bool>{false, true, true}));
  // Under a new name: a row of its own, not active, the shown one unchanged.
  ASSERT_TRUE(page.save("Other"));
  EXPECT_EQ(Stored("Other").fontName, "Liberation Serif");
  EXPECT_EQ(Stored("Other").fontSize, 17);
  EXPECT_EQ(Stored("Mine").fontSize, 13);
  // The comparison is with the shown theme "Mine", still stored with size 13, so 17 counts as an
  // edit even though "Other" now holds it.
  EXPECT_TRUE(page.isChanged());
  // Empty name: the shown theme; its active mark stays.
  Activate("Mine");
  // The mark is set in the table just before. Had the save written the row anew with a default
  // mark, "Mine" would come out inactive.
  ASSERT_TRUE(page.save(""));
  EXPECT_EQ(Stored("Mine").fontSize, 17);
  EXPECT_EQ(ActiveInDb(), "Mine");
  EXPECT_FALSE(page.isChanged());
  // The built-in theme is not overwritten under another shown theme.
  EXPECT_FALSE(page.save(kDefaultThemeName));
  EXPECT_NE(Stored(kDefaultThemeName).fontName, "Liberation Serif");
}

TEST_F(AppearancePage, StoredEmptyFamilyOrSizeZeroNeverCountsAsChanged) {
  AddTheme("NoFamily", "", 12);
  AddTheme("NoSize", "Liberation Mono", 0);
  gui::AppFontColorsWidget page;
  page.themeBox()->clear();
  // Filling the box sends no change signal, so the page is told about the theme by calling the
  // slot directly.
  page.refreshThemeCombo("NoFamily");
  page.slotThemeChanged("NoFamily");
  // The family now differs from the stored one, but the stored one is empty and is left out of the
  // comparison.
  page.fontFamilyBox()->setCurrentFont(QFont("Liberation Serif"));
  EXPECT_FALSE(page.isChanged());
  // The size is still compared: 20 against the stored 12. An empty family excuses only the family.
  page.fontSizeBox()->setValue(20);
  EXPECT_TRUE(page.isChanged());
  // Leaving "NoFamily" with the size edit brings up the question. No discards the edit and lets
  // "NoSize" load.
  auto box = AnswerBox("ThemeChangeWarning", QMessageBox::No);
  page.slotThemeChanged("NoSize");
  EXPECT_EQ(box->seen, 1);
  // Here the stored size is 0, so 30 does not count as an edit, and the family is still the stored
  // one.
  page.fontSizeBox()->setValue(30);
  EXPECT_FALSE(page.isChanged());
  page.slotThemeChanged("NoFamily");
  EXPECT_EQ(box->seen, 1);  // nothing to ask
}

TEST_F(AppearancePage, SwitchingAwayFromEditsAsksOnceNoDiscardsSaveStores) {
  AddTheme("Mine", "Liberation Mono", 13);
  AddTheme("Two", "Liberation Sans", 9);
  gui::AppFontColorsWidget page;
  page.show();
  page.themeBox()->setCurrentText("Mine");
  page.fontSizeBox()->setValue(20);
  {
    // The answerer lives in this block only. Left alive, it would also answer the next question,
    // and with No instead of Save.
    auto box = AnswerBox("ThemeChangeWarning", QMessageBox::No, "appearance_theme_change_warning");
    // The question is asked inside this call, so by its return the box has been answered and the
    // new theme loaded.
    page.themeBox()->setCurrentText("Two");
    EXPECT_EQ(box->seen, 1);
    EXPECT_EQ(box->texts, QStringList{"Mine have been changed but not saved, do you want to save?"});
    EXPECT_EQ(Stored("Mine").fontSize, 13);
    // The controls show the theme switched to: 9 is the size of "Two", not the discarded 20.
    EXPECT_EQ(page.fontSizeBox()->value(), 9);
  }
  page.fontSizeBox()->setValue(11);
  {
    auto box = AnswerBox("ThemeChangeWarning", QMessageBox::Save);
    page.themeBox()->setCurrentText("Mine");
    EXPECT_EQ(box->seen, 1);
    EXPECT_EQ(Stored("Two").fontSize, 11);
    // "Mine" comes back with its stored 13, which shows that the 20 answered with No was dropped
    // and not kept in memory.
    EXPECT_EQ(page.fontSizeBox()->value(), 13);
  }
}

TEST_F(AppearancePage, CopyStoresTheShownFontUnderTheNewNameAndShowsIt) {
  AddTheme("Mine", "Liberation Mono", 13);
  gui::AppFontColorsWidget page;
  page.show();
  page.themeBox()->setCurrentText("Mine");
  {
    auto input = AnswerInput("");  // cancelled: nothing more
    page.slotCopyCustomTheme();
    EXPECT_EQ(input->seen, 1);
    EXPECT_EQ(page.themeBox()->count(), 2);
  }
  {
    // The quotes in the name must survive the way through the dialog, the box and the database,
    // where a name pasted unquoted into a statement could break it.
    auto input = AnswerInput("Copy \"1\"");
    page.slotCopyCustomTheme();
    EXPECT_EQ(input->seen, 1);
  }
  EXPECT_EQ(page.shownTheme(), "Copy \"1\"");
  EXPECT_EQ(page.themeBox()->currentText(), "Copy \"1\"");
  // 3 entries: the built-in theme, "Mine" and the copy.
  EXPECT_EQ(page.themeBox()->count(), 3);
  EXPECT_EQ(Stored("Copy \"1\"").fontName, "Liberation Mono");
  EXPECT_EQ(Stored("Copy \"1\"").fontSize, 13);
  EXPECT_TRUE(page.deleteButton()->isEnabled());
  // Copying onto the built-in theme is refused and said so.
  auto input = AnswerInput(kDefaultThemeName);
  auto box = AnswerBox("Save failed", QMessageBox::Ok);
  page.slotCopyCustomTheme();
  EXPECT_EQ(box->texts, QStringList{"Failed to save Default Theme theme"});
  EXPECT_EQ(page.shownTheme(), "Copy \"1\"");
  EXPECT_NE(Stored(kDefaultThemeName).fontName, "Liberation Mono");
}

TEST_F(AppearancePage, DeletingTheActiveThemeFallsBackToTheDefaultAndReloads) {
  AddTheme("Mine", "Liberation Mono", 13);
  AddTheme("Two", "Liberation Sans", 9);
  // Must come before the page is built, since the page picks the active theme to show when it
  // loads.
  Activate("Mine");
  gui::AppFontColorsWidget page;
  page.show();
  // reload shows the active theme.
  EXPECT_EQ(page.shownTheme(), "Mine");
  EXPECT_EQ(page.appearanceManager()->activeThemeName(), "Mine");
  EXPECT_EQ(page.appearanceManager()->activeFontSize(), 13);
  page.themeBox()->setCurrentText("Two");
  // The page then shows the active theme, not a neighbour in the list. That makes "Mine" the
  // target of the next click on the same button.
  page.deleteButton()->click();  // not the active one
  EXPECT_EQ(ActiveInDb(), "Mine");
  EXPECT_EQ(page.shownTheme(), "Mine");
  EXPECT_EQ(page.themeBox()->count(), 2);
  page.deleteButton()->click();
  // Deleting the active row must pass the mark on, or the table would be left without an active
  // theme.
  EXPECT_EQ(ActiveInDb(), kDefaultThemeName);
  EXPECT_EQ(page.appearanceManager()->activeThemeName(), kDefaultThemeName);
  EXPECT_EQ(page.shownTheme(), kDefaultThemeName);
  EXPECT_EQ(page.themeBox()->count(), 1);
  EXPECT_FALSE(page.deleteButton()->isEnabled());
  // A name without a row changes nothing.
  EXPECT_TRUE(page.appearanceManager()->deleteTheme("nothing"));
  EXPECT_EQ(ActiveInDb(), kDefaultThemeName);
}

TEST_F(AppearancePage, RefreshThemeComboSelectsTheNameOrTheFirstEntryQuietly) {
  // The two names differ only in case, so a lookup that ignored case would pick the same entry for
  // both.
  AddTheme("b", "Liberation Mono", 13);
  AddTheme("B", "Liberation Mono", 14);
  gui::AppFontColorsWidget page;
  int changes = 0;
  // Connected after the page is built, so that the first filling of the box is not counted.
  QObject::connect(page.themeBox(), &QComboBox::currentTextChanged, [&] { ++changes; });
  page.refreshThemeCombo("B");
  EXPECT_EQ(page.themeBox()->currentText(), "B");
  page.refreshThemeCombo("b");
  EXPECT_EQ(page.themeBox()->currentText(), "b");
  page.refreshThemeCombo("none");
  EXPECT_EQ(page.themeBox()->currentIndex(), 0);
  EXPECT_EQ(changes, 0);
}

// The page inside the window: an edit marks it, Save stores it and clears
// the mark.
TEST_F(AppearancePage, AppearancePageInTheWindowIsMarkedAndSaved) {
  AddTheme("Mine", "Liberation Mono", 13, 0);
  gui::SettingsWindow window;
  QStandardItem* environment = window.addGroup("Environment");
  // Handed over to the window by addPage() and not deleted here.
  auto* page = new gui::AppFontColorsWidget;
  QStandardItem* item = window.addPage(page, "Fonts and Colors", environment);
  window.show();
  page->themeBox()->setCurrentText("Mine");
  // Choosing a theme also sends a report, but one of no change, so it must leave no mark.
  EXPECT_EQ(window.markCount(), 0);
  page->fontSizeBox()->setValue(15);
  EXPECT_EQ(item->text(), "Fonts and Colors *");
  EXPECT_EQ(environment->text(), "Environment *");
  EXPECT_TRUE(window.saveButton()->isEnabled());
  // Runs the event loop for 200 ms so that the new texts are painted before the picture is taken.
  gui_test::SpinUntil([] { return false; }, 200);
  qn_test::SaveScreen(&window, "settings_window_appearance_marked");
  window.saveButton()->click();
  EXPECT_EQ(Stored("Mine").fontSize, 15);
  EXPECT_EQ(item->text(), "Fonts and Colors");
  EXPECT_FALSE(window.saveButton()->isEnabled());
  // Back to the stored size: no change, no mark.
  page->fontSizeBox()->setValue(16);
  page->fontSizeBox()->setValue(15);
  EXPECT_EQ(window.markCount(), 0);
  EXPECT_FALSE(window.saveButton()->isEnabled());
}

}  // namespace

namespace {

// The test program's settings window, played from a script in a process of
// its own: the active theme is deleted through its button, "Default Theme"
// becomes active in the file, and Cancel closes the program.
TEST(SettingsHarness, PlayedDeleteOfTheActiveThemeFallsBackToTheDefault) {
  qn_test::TempDir home;
  const std::string db = (home / ".korvane/Scrivet/settings.db").string();
  std::filesystem::create_directories(home / ".korvane/Scrivet");
  // The table is made from the program's own column list, so the file has the layout the pages
  // expect. The last value of each row is the active mark: "Mine" starts as the active theme.
  const std::string create = "CREATE TABLE \"Settings_AppFontColor\" (" + gui::kThemeTableColumns.toStdString() +
                             ");"
                             "INSERT INTO \"Settings_AppFontColor\" VALUES ('Default Theme', 'Liberation Sans', 10, 0);"
                             "INSERT INTO \"Settings_AppFontColor\" VALUES ('Mine', 'Liberation Mono', 13, 1);";
  ASSERT_EQ(qn_test::RunProgram("/usr/bin/sqlite3", {db, create}).exit_code, 0);
  // The theme box is read before and after the deletion, which ties the change to the button. The
  // file names are relative and end up in the working directory set below.
  qn_test::WriteFile(home / "s.tcl",
                     "get_comb_value -id \"ThemeCombo\" -file before.txt\n"
                     "click_button -id \"DeleteTheme\"\n"
                     "get_comb_value -id \"ThemeCombo\" -file after.txt\n"
                     "click_button -id \"Cancel\"\n");
  qn_test::RunOptions o;
  o.cwd = home.path();
  // The settings path is looked up under HOME, so this leads the harness to the database made
  // above and keeps it off the user's own.
  o.env = {{"HOME", home.path().string()}};
  if (!getenv("DISPLAY")) o.env["QT_QPA_PLATFORM"] = "offscreen";
  auto r = qn_test::RunProgram(qn_test::BuildDir() / "tests" / "qn_gui_harness",
                               {"--window", "settings", "-run_tcl", "s.tcl", "--dump-tree", "t.json"}, o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(qn_test::ReadFile(home / "before.txt"), "Mine\n");
  EXPECT_EQ(qn_test::ReadFile(home / "after.txt"), "Default Theme\n");
  auto rows = qn_test::RunProgram("/usr/bin/sqlite3", {db, "SELECT themeName, isActive FROM Settings_AppFontColor;"});
  // One row only: "Mine" is gone from the file and the mark has moved from 0 to 1 on the built-in
  // theme. sqlite3 separates columns with "|".
  EXPECT_EQ(rows.out, "Default Theme|1\n");
  const std::string tree = qn_test::ReadFile(home / "t.json");
  EXPECT_NE(tree.find("AppFontColorsWidget"), std::string::npos);
}

}  // namespace

namespace {

// The classes' own meta-object methods, in order, with their access and
// kind: scripts and connections by name rely on them.
TEST(SettingsMetaObjects, OwnMethodsInOrder) {
  // An empty list is a check too: the class must declare no signal, slot or invokable method of
  // its own.
  struct Case {
    const QMetaObject* meta;
    QStringList methods;  // "<access> <kind> <signature>"
  } cases[] = {
      {&gui::SettingsWindow::staticMetaObject,
       {"public signal sigEditorGeneralSettingsChanged()",
        "protected slot slotPreferTreeSelectionChanged(QModelIndex,QModelIndex)",
        "protected slot slotSettingsChanged(QWidget*,bool)", "private slot slotOkButtonClicked()",
        "private slot slotSaveButtonClicked()", "private slot slotCancelButtonClicked()"}},
      {&gui::SettingsBaseWidget::staticMetaObject, {"public signal sigSettingsChanged(QWidget*,bool)"}},
      {&gui::SettingsBaseManager::staticMetaObject, {}},
      {&gui::AppearanceManager::staticMetaObject, {}},
      {&gui::TextEditorManager::staticMetaObject, {}},
      {&gui::SettingsProjectsManager::staticMetaObject, {}},
      {&gui::DatabaseManager::staticMetaObject, {}},
      {&gui::AppFontColorsWidget::staticMetaObject,
       {"public slot slotThemeChanged(QString)", "public slot slotCopyCustomTheme()",
        "public slot slotDeleteCustomTheme()", "public slot slotFontFamilyChanged(QFont)",
        "public slot slotFontSizeChanged(int)"}},
      {&gui::TextEditorWidget::staticMetaObject,
       {"public signal sigGeneralSettingsChanged()", "public slot slotEditorSettingsChanged()"}},
      {&gui::SettingsProjectsWidget::staticMetaObject,
       {"public signal sigSettingChanged(SettingsProjectsWidget*,bool)", "public signal sigGeneralSettingsChanged()",
        "public slot slotSettingsChanged()"}},
      {&gui::AppearanceWidget::staticMetaObject, {}},
      {&ColorPickerDialog::staticMetaObject,
       {"public slot slotUpdateColorFromRGB()", "public slot slotUpdateColorFromSelectionArea(QColor)"}},
      {&ColorSelectBlock::staticMetaObject, {"public signal sigColorChanged(QColor)"}},
      {&ReservedColorBlock::staticMetaObject, {"public signal sigSelected()"}},
      {&gui::NavigationHistory::staticMetaObject,
       {"public signal restoreState(QByteArray)", "public signal navigationToorBarEnabled(bool,bool)",
        "public slot addCurrentPosToNavigationHistory(QByteArray)"}},
      {&gui::SyntaxHighlighter::staticMetaObject,
       {"public slot rehighlight()", "public slot rehighlightBlock(QTextBlock)"}},
      {&gui::ElidingLabel::staticMetaObject, {}},
  };
  // Both arrays are indexed by Qt's enum values, QMetaMethod::Access and MethodType, so their
  // order must follow those enums.
  const char* access[] = {"private", "protected", "public"};
  const char* kind[] = {"method", "signal", "slot", "constructor"};
  for (const Case& c : cases) {
    QStringList got;
    // Starting at methodOffset() leaves out what the base classes declare, such as QObject's
    // destroyed().
    for (int i = c.meta->methodOffset(); i < c.meta->methodCount(); ++i) {
      const QMetaMethod m = c.meta->method(i);
      got.append(QString("%1 %2 %3").arg(access[m.access()], kind[m.methodType()], QString(m.methodSignature())));
    }
    // The lists are compared in order, so moving a declaration, renaming it or changing a
    // parameter type fails as much as removing it.
    EXPECT_EQ(got, c.methods) << c.meta->className();
  }
  const QMetaObject& label = gui::ElidingLabel::staticMetaObject;
  const QMetaProperty mode = label.property(label.indexOfProperty("elideMode"));
  ASSERT_TRUE(mode.isValid());
  EXPECT_TRUE(mode.isReadable());
  EXPECT_TRUE(mode.isWritable());
  // The difference leaves out inherited properties: elideMode is the only one the class adds.
  EXPECT_EQ(label.propertyCount() - label.propertyOffset(), 1);
}

// The other pages keep nothing yet: never changed, saved without fault; a
// text editor page's general change reaches the window.
TEST_F(AppearancePage, OtherPagesReportThroughTheWindow) {
  gui::SettingsWindow window;
  auto* editor = new gui::TextEditorWidget;
  auto* projects = new gui::SettingsProjectsWidget;
  window.addPage(editor, "Text Editor");
  window.addPage(projects, "Projects");
  window.addPage(new gui::AppearanceWidget, "Appearance");
  QSignalSpy general(&window, &gui::SettingsWindow::sigEditorGeneralSettingsChanged);
  // Listens to the editor page alone, so the projects page's change below does not add to the
  // count of 1.
  QSignalSpy reports(editor, &gui::SettingsBaseWidget::sigSettingsChanged);
  emit editor->sigGeneralSettingsChanged();
  EXPECT_EQ(general.size(), 1);
  editor->slotEditorSettingsChanged();
  projects->slotSettingsChanged();
  ASSERT_EQ(reports.size(), 1);
  // Argument 0 is the page, argument 1 the changed flag. It is false, so the window has nothing to
  // mark.
  EXPECT_EQ(reports.last().at(1).toBool(), false);
  EXPECT_EQ(window.markCount(), 0);
  EXPECT_TRUE(editor->save(""));
}

}  // namespace

namespace {

// A home where the database cannot be made (HOME names a file): the window
// still opens, shows no theme and closes; nothing crashes.
TEST(SettingsHarness, UnopenableDatabaseLeavesAnEmptyPage) {
  qn_test::TempDir dir;
  // A path below a plain file cannot be created, not even by root, so opening the database fails
  // wherever the test runs.
  qn_test::WriteFile(dir / "home", "not a folder");
  qn_test::WriteFile(dir / "s.tcl",
                     "get_comb_value -id \"ThemeCombo\" -file theme.txt\n"
                     "click_button -id \"CopyTheme\"\n"
                     "click_button -id \"DeleteTheme\"\n"
                     "click_button -id \"OK\"\n");
  qn_test::RunOptions o;
  // The directory around it is used, as HOME is no folder here and could not be a working
  // directory.
  o.cwd = dir.path();
  o.env = {{"HOME", (dir / "home").string()}};
  if (!getenv("DISPLAY")) o.env["QT_QPA_PLATFORM"] = "offscreen";
  auto r = qn_test::RunProgram(qn_test::BuildDir() / "tests" / "qn_gui_harness",
                               {"--window", "settings", "-run_tcl", "s.tcl"}, o);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The command writes the current text and a line end, so a lone line end means an empty theme
  // box.
  EXPECT_EQ(qn_test::ReadFile(dir / "theme.txt"), "\n");
}

}  // namespace

namespace {

// A settings database the pages cannot use as it is: the window opens with
// a notice naming the file and its fault, lists no theme read from the
// file, and leaves the file as it was; a read-only one is read, and Save
// says why it failed.  Screens: settings_db_<case>.
TEST(SettingsHarness, DamagedDatabaseIsNamedWithItsFault) {
  namespace fs = std::filesystem;
  const std::string themes = "CREATE TABLE \"Settings_AppFontColor\" (" + gui::kThemeTableColumns.toStdString() +
                             ");"
                             "INSERT INTO \"Settings_AppFontColor\" VALUES ('Default Theme', 'Liberation Sans', 10, 0);"
                             "INSERT INTO \"Settings_AppFontColor\" VALUES ('Mine', 'Liberation Mono', 13, 1);";
  // True when the sqlite3 tool has run the whole statement; a case uses it to tell whether its
  // file could be made.
  auto sqlite = [](const fs::path& db, const std::string& sql) {
    return qn_test::RunProgram("/usr/bin/sqlite3", {db.string(), sql}).exit_code == 0;
  };
  struct Case {
    const char* name;
    std::function<bool(const fs::path& db)> make;  // false: cannot be made here (skipped, said)
    const char* fault;                              // after the file's path
    bool read_only = false;
  };
  const Case cases[] = {
      {"random",
       [](const fs::path& db) {
         std::string bytes(8192, '\0');
         unsigned v = 12345;
         // A fixed start value gives the same bytes on each run. The unsigned arithmetic wraps by
         // definition, and the shift takes the top byte because the low bits of such a generator
         // repeat quickly.
         for (char& c : bytes) c = static_cast<char>((v = v * 1103515245u + 12345u) >> 24);
         qn_test::WriteFile(db, bytes);
         return true;
       },
       " is not a database"},
      {"truncated",
       [&](const fs::path& db) {
         std::string fill = themes;
         // 400 rows with at least 100 characters each come to over 40,000 bytes, so the table
         // spreads over many database pages.
         for (int i = 0; i < 400; ++i)
           fill += "INSERT INTO \"Settings_AppFontColor\" VALUES ('Theme " + std::to_string(i) +
                   "', 'Liberation Serif " + std::string(100, 'x') + "', 12, 0);";
         if (!sqlite(db, fill)) return false;
         // The first half keeps the file header, so the file still passes for a database and the
         // fault lies in the pages cut off. The random bytes above fail earlier, as no database at
         // all.
         fs::resize_file(db, fs::file_size(db) / 2);
         return true;
       },
       " is damaged ("},
      {"folder", [](const fs::path& db) { return fs::create_directory(db); }, " is a folder, not a settings database"},
      {"foreign",
       [&](const fs::path& db) {
         // The table's name is right and its columns are not, so a check that looked only for the
         // table would let it through.
         return sqlite(db, "CREATE TABLE \"Settings_AppFontColor\" (name TEXT, value TEXT);"
                           "INSERT INTO \"Settings_AppFontColor\" VALUES ('a', 'b');");
       },
       " holds its tables in another layout: the table \"Settings_AppFontColor\" has no column \"themeName\", "
       "\"fontName\", \"fontSize\", \"isActive\""},
      {"read_only",
       [&](const fs::path& db) {
         const std::string folder = db.parent_path().string();
         // Mounting needs rights that a plain user lacks; the case is then skipped. A read-only
         // mount refuses writes even to root, which permission bits do not.
         if (std::system(("mount -t tmpfs -o size=4m tmpfs '" + folder + "' 2>/dev/null").c_str()) != 0) return false;
         // The tables are written first and the folder made read-only after that; the other order
         // would leave no database to read.
         return sqlite(db, themes) && std::system(("mount -o remount,ro '" + folder + "'").c_str()) == 0;
       },
       " is read-only: changes are not saved", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qn_test::TempDir home;
    const fs::path db = home / ".korvane/Scrivet/settings.db";
    fs::create_directories(db.parent_path());
    struct Unmount {
      std::string folder;
      bool on;
      // Declared after `home`, so it is destroyed before it: the folder is unmounted before the
      // temporary directory is removed. It also runs when the case is skipped, where there may be
      // nothing to unmount, hence the silenced message.
      ~Unmount() {
        if (on) std::system(("umount '" + folder + "' 2>/dev/null").c_str());
      }
    } unmount{db.parent_path().string(), c.read_only};
    if (!c.make(db)) {
      std::cout << "[ SKIPPED  ] case \"" << c.name << "\": cannot be made here\n";
      continue;
    }
    // The folder case has no content to compare and keeps an empty string.
    const std::string before = fs::is_regular_file(db) ? qn_test::ReadFile(db) : std::string();
    // Two lines at least: the screen is taken while the second waits.
    std::string script = "get_comb_value -id \"ThemeCombo\" -file theme.txt\n"
                         "get_comb_value -id \"ThemeCombo\" -file again.txt\n";
    // The active theme "Mine" is stored with size 13, so 15 is an edit that marks the page and
    // enables Save. The failure box must then be confirmed before Cancel can be clicked.
    if (c.read_only)
      script += "set_spinbox_value -id \"FontSize\" -value 15\n"
                "click_button -id \"Save\"\n"
                "confirm_message -id \"Save failed\" -button \"OK\"\n";
    script += "click_button -id \"Cancel\"\n";
    qn_test::WriteFile(home / "s.tcl", script);
    qn_test::RunOptions o;
    o.cwd = home.path();
    o.env = {{"HOME", home.path().string()}};
    if (!getenv("DISPLAY")) o.env["QT_QPA_PLATFORM"] = "offscreen";
    auto r = qn_test::RunProgram(qn_test::BuildDir() / "tests" / "qn_gui_harness",
                                 {"--window", "settings", "-run_tcl", "s.tcl", "--trees-on-show", "--screen",
                                  std::string("settings_db_") + c.name},
                                 o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // As the tree's JSON writes it.
    auto json = [](std::string s) {
      // Steps over both the new backslash and the quote. For a"b the quote is at 1, the text
      // becomes a\"b and the search goes on at 3; a step of 1 would find the same quote again
      // without end.
      for (size_t at = 0; (at = s.find('"', at)) != std::string::npos; at += 2) s.insert(at, "\\");
      return s;
    };
    // The path is part of the expected text, so the notice must name this very file and not just
    // the kind of fault.
    const std::string notice = json("Settings database: " + db.string() + c.fault);
    const std::string shown = qn_test::ReadFile(home / "shown-Settings.json");
    EXPECT_NE(shown.find(notice), std::string::npos) << shown;
    if (c.read_only) {
      EXPECT_EQ(qn_test::ReadFile(home / "theme.txt"), "Mine\n");
      const std::string box = qn_test::ReadFile(home / "shown-Save failed.json");
      // The doubled backslash is the two-character \n by which JSON writes a line break. It stays
      // outside json(), which escapes quotes only.
      EXPECT_NE(box.find("Save failed\\n" + json(db.string() + c.fault)), std::string::npos) << box;
    } else {
      EXPECT_EQ(qn_test::ReadFile(home / "theme.txt"), "\n");
    }
    // Compared byte for byte: neither opening the window nor the failed save may repair, replace
    // or extend the file.
    if (fs::is_regular_file(db)) EXPECT_EQ(qn_test::ReadFile(db), before);
    // Covers what the comparison above leaves out: the folder must still be a folder, and no other
    // case may have turned the file into one.
    EXPECT_TRUE(fs::is_directory(db) == (std::string(c.name) == "folder"));
  }
}

}  // namespace
