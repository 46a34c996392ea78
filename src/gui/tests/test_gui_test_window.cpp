// The test window driven by automation lines through the real manager, and
// the meta-object tables of the shortcut classes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QMetaMethod>
#include <QTest>

#include "gui/gui_cmd_manager.h"
#include "gui/shortcuts_tree.h"
#include "gui/shortcuts_widget.h"
#include "gui/tcl_controls.h"
#include "gui/test_window.h"
#include "gui_test_app.h"
#include "screen_support.h"
#include "settings_home.h"

namespace {

// The methods a class itself adds to its meta-object table.
QStringList OwnMethods(const QMetaObject& mo) {
  QStringList out;
  // Starting at methodOffset() skips what the base classes contribute. Signatures come out
  // normalised, so a parameter taken as const QString& reads QString here.
  for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) out << QString::fromLatin1(mo.method(i).methodSignature());
  return out;
}

// Gives the first visible top-level widget with this object name, or nullptr. Hidden ones are
// passed over, so a closed window that still exists does not count.
QWidget* Window(const QString& id) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == id && w->isVisible()) return w;
  return nullptr;
}

}  // namespace

TEST(TestWindow, LogsWhatItsControlsDo) {
  gui_test::App();
  gui::Gui_Tcl_TestWindow window;
  window.show();
  // show() returns before the window system has put the window on screen, so the test waits for
  // that and stops here on a timeout.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  gui::GuiCmdManager* manager = gui::GuiCmdManager::instance();
  // The default schema binds Open.
  EXPECT_EQ(window.openAction()->shortcut(), QKeySequence("Ctrl+O"));
  // The order of the checkbox rows matters: QCheckBox emits stateChanged only when the state
  // really changes, so each row asks for a different state from the one before it.
  struct Case {
    const char* line;
    const char* logged;
  } cases[] = {
      {"set_checkbox_state -id \"CheckBox\" -check partiallychecked", "CheckBox stateChanged : paritially checked"},
      {"set_checkbox_state -id \"CheckBox\" -check checked", "CheckBox stateChanged : checked"},
      {"set_checkbox_state -id \"CheckBox\" -check unchecked", "CheckBox stateChanged : unchecked"},
      {"trigger_action -id \"Toggle\" -check true", "Toggle toggled, checked = true"},
      {"click_button -id \"Button\"", "Button clicked, checked = false"},
      {"trigger_action -id \"Open\" -check false", "Open triggered, checked = false"},
  };
  QStringList expected;
  for (const Case& c : cases) {
    ASSERT_EQ(manager->evalLine(QString::fromUtf8(c.line)), 0) << c.line;
    expected << QString::fromUtf8(c.logged);
    // The whole log is compared after each line, so a missing or extra entry fails at the row that
    // caused it. After the second row two lines joined by a newline are expected.
    EXPECT_EQ(window.log()->toPlainText(), expected.join('\n')) << c.line;
  }
  // A trigger or click also shows "msgbox" without waiting.
  auto* box = qobject_cast<QMessageBox*>(Window("msgbox"));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
  EXPECT_FALSE(qn_test::SaveScreen(&window, "test_window_logged").empty());
  // Both the click and the trigger can leave a box open, so the loop closes each match instead of
  // stopping at the first.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "msgbox") w->close();

  ASSERT_EQ(manager->evalLine("click_button -id \"NewWindow\""), 0);
  QWidget* opened = Window("new_win");
  ASSERT_NE(opened, nullptr);
  EXPECT_TRUE(opened->testAttribute(Qt::WA_DeleteOnClose));
  EXPECT_EQ(opened->parentWidget(), nullptr);
  // Without a parent nothing else would delete this window; closing it does, so the pointer must
  // not be used afterwards.
  opened->close();
}

TEST(TestWindow, MetaObjectTables) {
  // List equality covers order and count too: adding, removing or reordering a slot fails here.
  EXPECT_EQ(
      OwnMethods(gui::Gui_Tcl_TestWindow::staticMetaObject),
      QStringList({"printActionTrigger(bool)", "printActionToggle(bool)", "onCbStateChanged(int)", "openNewWindow()"}));
  EXPECT_EQ(OwnMethods(gui::ShortCutsWidget::staticMetaObject),
            QStringList({"slotSchemaChanged(QString)", "slotCopySchemaButtonClicked()",
                         "slotDeleteSchemaButtonClicked()", "slotSearchActTriggred()",
                         "slotShortcutsTreeSelectionChange()", "slotModifiedTableSelectionChange()",
                         "slotModifySelectedShortcut()", "slotRemoveShortcutClicked()", "slotShowConflicts()"}));
  // moc adds a shorter entry for each default argument, so the single entry also shows that the
  // int has none.
  EXPECT_EQ(OwnMethods(gui::ShortcutsTreeView::staticMetaObject), QStringList({"slotFilterRegExp(QRegExp,int)"}));
  for (const QMetaObject* mo :
       {&gui::ShortcutsTreeModel::staticMetaObject, &gui::ShortcutsSortFilterProxyModel::staticMetaObject,
        &gui::ShortcutLineEdit::staticMetaObject, &gui::ShortcutsTableWidget::staticMetaObject,
        &gui::ShortcutsManager::staticMetaObject, &gui::ActionManager::staticMetaObject})
    EXPECT_TRUE(OwnMethods(*mo).isEmpty()) << mo->className();
  // A class without Q_OBJECT would share its base's staticMetaObject, and superClass() would then
  // name a class one level further up. These checks therefore cover the macro as well as the base.
  EXPECT_STREQ(gui::ShortcutsTreeView::staticMetaObject.superClass()->className(), "gui::TclTreeView");
  EXPECT_STREQ(gui::ShortcutLineEdit::staticMetaObject.superClass()->className(), "gui::TclLineEdit");
  EXPECT_STREQ(gui::ShortcutsTableWidget::staticMetaObject.superClass()->className(), "gui::TclTableWidget");
  EXPECT_STREQ(gui::ShortCutsWidget::staticMetaObject.superClass()->className(), "gui::SettingsBaseWidget");
  EXPECT_STREQ(gui::ShortcutsManager::staticMetaObject.superClass()->className(), "gui::SettingsBaseManager");
}
