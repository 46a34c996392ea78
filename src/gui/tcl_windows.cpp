/*
 * Gives widgets, main windows and dialogs their script-facing actions: closing, answering the
 * title, recording a close. Each constructor goes through initScriptable, which names, registers
 * and watches the window. Outside playback a dialog's exec() runs Qt's own modal loop; during
 * playback it shows the dialog and RunScriptWhileOpen feeds it script lines until done(),
 * closeWindow() or setStopLoop() sets stop_loop_. The last result lives in a file-level variable,
 * so it can still be read after the dialog is gone.
 */
#include "gui/tcl_windows.h"

#include <QEventLoop>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

#include "gui/icons.h"
#include "gui/nested_loops.h"
#include "gui/record_line.h"

namespace gui {

namespace {
int g_dialog_last_result = 0;
}

// The name is set first because registerObject receives the object alone, without the id.
void initScriptable(QObject* object, const QString& id, bool window) {
  object->setObjectName(id);
  GuiCmdManager::registerObject(object);
  if (window) GuiCmdManager::watchWindow(object);
}

bool newFileFlag(const ArgsHash& args) { return args.value(QStringLiteral("-new")) == QLatin1String("true"); }

void answer(const ArgsHash& args, const QString& text) {
  GuiCmdManager::outputResult(text, args.value(QStringLiteral("-file")), newFileFlag(args));
}

// ---- TclWidget --------------------------------------------------------------

TclWidget::TclWidget(const QString& id, QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {
  initScriptable(this, id, true);
  setWindowIcon(getWindowIcon());
}

void TclWidget::closeWindow(ArgsHash) { close(); }

// Both options are required. A value that is not an integer reads as 0, and Qt then holds the size
// to the widget's minimum.
void TclWidget::resizeWindow(ArgsHash args) {
  if (!args.contains(QStringLiteral("-width")) || !args.contains(QStringLiteral("-height"))) return;
  resize(args.value(QStringLiteral("-width")).toInt(), args.value(QStringLiteral("-height")).toInt());
}

void TclWidget::getWindowTitle(ArgsHash args) { answer(args, windowTitle()); }

void TclWidget::recordClose() { GuiCmdManager::recordLine(composeRecordLine(QStringLiteral("close_window"), objectName())); }

// ---- TclMainWindow ----------------------------------------------------------

TclMainWindow::TclMainWindow(const QString& id, QWidget* parent, Qt::WindowFlags flags) : QMainWindow(parent, flags) {
  initScriptable(this, id, true);
}

void TclMainWindow::closeWindow(ArgsHash) { close(); }
void TclMainWindow::getWindowTitle(ArgsHash args) { answer(args, windowTitle()); }
void TclMainWindow::recordClose() {
  GuiCmdManager::recordLine(composeRecordLine(QStringLiteral("close_window"), objectName()));
}

// ---- TclDialog --------------------------------------------------------------

TclDialog::TclDialog(const QString& id, QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {
  initScriptable(this, id, true);
}

int TclDialog::lastResult() { return g_dialog_last_result; }

void TclDialog::done(int r) {
  // Stored before QDialog::done, which emits finished, so slots on that signal already see the new
  // result.
  g_dialog_last_result = r;
  stop_loop_ = true;
  QDialog::done(r);
}

// Closing a visible dialog makes Qt call reject() and so done(), which stores the result again.
void TclDialog::closeWindow(ArgsHash) {
  g_dialog_last_result = result();
  stop_loop_ = true;
  close();
}

void TclDialog::setStopLoop() {
  g_dialog_last_result = result();
  stop_loop_ = true;
}

void TclDialog::keyPressEvent(QKeyEvent* event) {
  // Only a key that reaches the dialog itself closes it (a child that takes
  // Escape, an open list for one, keeps it).  A key passed on from the
  // focused child no longer counts as spontaneous: outside playback it is
  // the user's.
  if (event->matches(QKeySequence::Cancel) && GuiCmdManager::isRecording() && !GuiCmdManager::isRunningTclScript() &&
      isVisible())
    recordClose();
  // Comes after the record because the base class rejects the dialog on Escape, and a hidden
  // dialog would fail the isVisible() test.
  QDialog::keyPressEvent(event);
}

void TclDialog::recordClose() { GuiCmdManager::recordLine(composeRecordLine(QStringLiteral("close_window"), objectName())); }

bool RunScriptWhileOpen(QWidget* dialog, const bool* stop, int tick_ms) {
  QEventLoop loop;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  timer.start(tick_ms);
  QPointer<QWidget> self(dialog);
  while (!*stop) {
    loop.exec();
    GuiCmdManager::runNextScriptLine();
    // Must come before the loop condition is read again: `stop` may point into the dialog, as it
    // does in exec().
    if (!self) return false;
  }
  return true;
}

int TclDialog::exec() {
  GuiCmdManager::instance();
  if (!GuiCmdManager::isRunningTclScript()) {
    NestedLoopScope scope(this, parentWidget());
    return QDialog::exec();
  }
  g_dialog_last_result = 0;
  stop_loop_ = false;
  show();
  // Deletion on close is held back so that the result can still be read after the wait; the dialog
  // is then deleted by hand, once the scope that was given its pointer has ended.
  const bool delete_on_close = testAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_DeleteOnClose, false);
  int r;
  {
    NestedLoopScope scope(this, parentWidget());
    if (!RunScriptWhileOpen(this, &stop_loop_, 300)) return g_dialog_last_result;
    r = result();
  }
  if (delete_on_close) delete this;
  return r;
}

}  // namespace gui
