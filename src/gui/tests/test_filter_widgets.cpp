// The status-bar label, the count-down question, the filter line edits with
// their column chooser, the step line edit and the encoding chooser, on a
// real X server with screens.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "gui/filter_widgets.h"
#include "gui/tcl_controls.h"
#include "gui_test_app.h"
#include "screen_support.h"

// Each test builds a widget directly, drives it through its public calls or synthesised input, and
// checks the resulting text, style sheet, check states and emitted signals. gui_test::App() comes
// first in every test because Qt needs an application object before a widget is constructed.
// Signal spies are attached before the input they observe. Waits run the event loop, so timers,
// window exposure and deferred deletion can take effect before the next check. The tests share no
// widgets.
TEST(StatusBarLabel, FallsBackToReadyOnlyWhenAsked) {
  gui_test::App();
  gui::StatusBarLabel label;
  label.showTimedText("Saved", 30);
  QTest::qWait(120);
  EXPECT_EQ(label.text(), "Ready");
  EXPECT_EQ(label.styleSheet(), "color: green");
  // With false as the third argument the text outlives its 30 ms. The 120 ms wait is four times
  // that, so a fallback would have shown by then.
  label.showTimedText("Busy", 30, false);
  QTest::qWait(120);
  EXPECT_EQ(label.text(), "Busy");
  EXPECT_FALSE(label.timer()->isActive());
}

TEST(SelectableDialog, CountDownClicksOkOnceAndEscAnswersCancel) {
  gui_test::App();
  gui::SelectableDialog dialog("Ask", "Erase the flash first?", "Do not ask again", 2);
  EXPECT_EQ(dialog.okButton()->text(), "Ok(2s)");
  EXPECT_TRUE(dialog.timerRunning());
  QSignalSpy result(&dialog, &gui::SelectableDialog::sigResult);
  dialog.checkBox()->setChecked(true);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_FALSE(qn_test::SaveScreen(&dialog, "selectable_dialog").empty());
  // Waiting for exposure and saving the picture may take long enough for the answer to arrive
  // already. wait() only sees a new emission, so the count is tested first, or an early answer
  // would end in a timeout.
  ASSERT_TRUE(result.count() == 1 || result.wait(5000));  // the timer's tick clicks OK
  // Leaves time for a wrongly repeated answer to reach the spy before the count is checked.
  QTest::qWait(50);
  ASSERT_EQ(result.count(), 1);
  EXPECT_TRUE(result[0][0].toBool());
  // The second argument carries the check box, which was ticked above; the first is the answer
  // itself.
  EXPECT_TRUE(result[0][1].toBool());
  EXPECT_EQ(dialog.okButton()->text(), "Ok(0s)");
  EXPECT_EQ(dialog.restTime(), 0);
  EXPECT_FALSE(dialog.timerRunning());
  EXPECT_FALSE(dialog.isVisible());

  // Five seconds leave room for Escape to arrive before the count-down answers.
  gui::SelectableDialog other("Ask2", "Go on?", "Remember", 5);
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  QSignalSpy other_result(&other, &gui::SelectableDialog::sigResult);
  QTest::keyClick(&other, Qt::Key_Escape);
  ASSERT_EQ(other_result.count(), 1);
  EXPECT_FALSE(other_result[0][0].toBool());
  EXPECT_FALSE(other.timerRunning());
  other.cancelClicked();  // already answered
  EXPECT_EQ(other_result.count(), 1);
}

TEST(FilterLineEdit, ExpressionFollowsTheCheckedActions) {
  gui_test::App();
  gui::FilterLineEdit edit;
  using F = gui::FilterLineEdit;
  F::addGroupAction(edit.caseGroup(), "Case", Qt::CaseSensitive);
  F::addGroupAction(edit.caseGroup(), "No case", Qt::CaseInsensitive);
  F::addGroupAction(edit.syntaxGroup(), "Regular", QRegExp::RegExp);
  F::addGroupAction(edit.syntaxGroup(), "Wildcard", QRegExp::Wildcard);
  F::addGroupAction(edit.columnGroup(), "Name", 0);
  F::addGroupAction(edit.columnGroup(), "Value", 3);
  QSignalSpy spy(&edit, &gui::FilterLineEdit::sigFilterRegExp);
  edit.setSearchPolicy(Qt::CaseInsensitive, QRegExp::Wildcard, 3);
  edit.setText("ctrl*");
  // No wait precedes this check, so the signal has to come out within setText itself. Later checks
  // read spy.last(), which leaves the number of emissions open.
  ASSERT_FALSE(spy.isEmpty());
  QRegExp exp = spy.last()[0].value<QRegExp>();
  EXPECT_EQ(exp.pattern(), "ctrl*");
  EXPECT_EQ(exp.caseSensitivity(), Qt::CaseInsensitive);
  EXPECT_EQ(exp.patternSyntax(), QRegExp::Wildcard);
  // The column reported is the value stored with the action, not its position: "Value" is the
  // second action but carries 3.
  EXPECT_EQ(spy.last()[1].toInt(), 3);
  // A changed policy searches again.
  edit.syntaxGroup()->actions()[0]->trigger();
  EXPECT_EQ(spy.last()[0].value<QRegExp>().patternSyntax(), QRegExp::RegExp);
  // An empty text: case-sensitive regular expression.
  edit.clear();
  exp = spy.last()[0].value<QRegExp>();
  // The "No case" policy set above was never changed, so this shows that an empty text overrides
  // it.
  EXPECT_EQ(exp.caseSensitivity(), Qt::CaseSensitive);
  EXPECT_EQ(exp.patternSyntax(), QRegExp::RegExp);
}

TEST(MultiColumnFilterLineEdit, AllColumnsActionAndChooser) {
  gui_test::App();
  gui::MultiColumnFilterLineEdit edit;
  using F = gui::FilterLineEdit;
  QAction* name = F::addGroupAction(edit.columnsGroup(), "Name", 0);
  QAction* addr = F::addGroupAction(edit.columnsGroup(), "Address", 1);
  QAction* hidden = F::addGroupAction(edit.columnsGroup(), "Hidden", 2);
  hidden->setVisible(false);
  EXPECT_TRUE(edit.allAction()->isChecked());
  addr->trigger();
  EXPECT_FALSE(edit.allAction()->isChecked());
  edit.allAction()->trigger();  // checks "all": every column unchecked
  EXPECT_TRUE(edit.allAction()->isChecked());
  EXPECT_FALSE(addr->isChecked());
  edit.allAction()->trigger();  // the user unchecks "all": it stays checked
  EXPECT_TRUE(edit.allAction()->isChecked());

  edit.slotShowFilterChooseDialog();
  // The chooser deletes itself, so a QPointer is held: it turns null instead of dangling.
  QPointer<QDialog> chooser = edit.chooser();
  ASSERT_TRUE(chooser);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(chooser));
  EXPECT_EQ(chooser->objectName(), "Filter_Chooser");
  auto* list = chooser->findChild<gui::TclListWidget*>("list_widget");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count(), 2);  // the hidden column is not offered
  // Row 0 is "Name". Ticking it must check that column's action and release "all".
  list->item(0)->setCheckState(Qt::Checked);
  EXPECT_FALSE(qn_test::SaveScreen(chooser, "filter_chooser").empty());
  chooser->findChild<QPushButton*>("Ok")->click();
  // A deferred deletion runs only when the event loop turns.
  QTest::qWait(20);
  EXPECT_TRUE(chooser.isNull());  // deleted when closed
  EXPECT_TRUE(name->isChecked());
  EXPECT_FALSE(addr->isChecked());
  EXPECT_FALSE(edit.allAction()->isChecked());
}

TEST(StepLineEdit, KnownTextsInRed) {
  gui_test::App();
  gui::StepLineEdit edit({"Step1", "Verify"});
  const struct {
    const char* text;
    // Only an exact match is red: "verify" differs in case, "Step" is just a prefix of "Step1",
    // and an empty text stays black.
    bool red;
  } cases[] = {{"Verify", true}, {"verify", false}, {"Step", false}, {"Step1", true}, {"", false}};
  for (const auto& c : cases) {
    edit.setText(c.text);
    EXPECT_EQ(edit.styleSheet(), c.red ? "QLineEdit{color: #FF0000}" : "QLineEdit{color: #000000}") << c.text;
  }
}

TEST(KV_Encoding, CommitNeedsASelectionAndTrimsIt) {
  gui_test::App();
  gui::KV_Encoding dialog({"ASCII", " UTF-8 ", "GBK"});
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QSignalSpy spy(&dialog, &gui::KV_Encoding::sigEncodingType);
  // Nothing is selected yet, so the commit emits nothing and leaves the dialog open for a choice.
  dialog.onCommitClicked();
  EXPECT_EQ(spy.count(), 0);
  EXPECT_TRUE(dialog.isVisible());
  // Picks " UTF-8 ", whose outer blanks must be gone from the emitted name.
  dialog.list()->item(1)->setSelected(true);
  EXPECT_FALSE(qn_test::SaveScreen(&dialog, "encoding_chooser").empty());
  dialog.findChild<QPushButton*>("Commit")->click();
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy[0][0].toString(), "UTF-8");
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}
