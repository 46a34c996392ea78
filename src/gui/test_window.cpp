/*
 * Puts scriptable controls above a read-only log and writes a line there when an action, the first
 * button or the check box is used. The logging slots ask sender() which control called them, so a
 * line names its control only when the slot runs through a signal. A trigger also shows the fresh
 * line in a message box, which stays open until the user or closeEvent closes it.
 */
#include "gui/test_window.h"

#include <QCloseEvent>
#include <QMenuBar>
#include <QTextBlock>
#include <QVBoxLayout>

#include "gui/shortcuts_manager.h"
#include "gui/tcl_controls.h"
#include "gui/tcl_dialogs.h"
#include "gui/tcl_windows.h"

namespace gui {

namespace {
// The two tails let one slot serve both kinds of control: the action gives "Open triggered, " and
// the button "Button clicked, ". A null sender or one of another class fails both casts and gives
// an empty string.
QString SenderText(QObject* sender, const QString& action_tail, const QString& button_tail) {
  if (auto* a = qobject_cast<TclAction*>(sender)) return a->text() + action_tail;
  if (auto* b = qobject_cast<TclPushButton*>(sender)) return b->text() + button_tail;
  return QString();
}
QString BoolText(bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); }
}  // namespace

Gui_Tcl_TestWindow::Gui_Tcl_TestWindow(QWidget* parent) : TclMainWindow(QStringLiteral("TestWindow"), parent) {
  setWindowTitle(QStringLiteral("TestWindow"));
  QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
  open_ = new TclAction(QStringLiteral("Open"), QStringLiteral("Open"), this);
  file->addAction(open_);
  auto* toggle = new TclAction(QStringLiteral("Toggle"), QStringLiteral("Toggle"), this);
  toggle->setCheckable(true);
  file->addAction(toggle);

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  auto* button = new TclPushButton(QStringLiteral("Button"), QStringLiteral("Button"), central);
  auto* check = new TclCheckBox(QStringLiteral("CheckBox"), QStringLiteral("CheckBox"), central);
  check->setTristate(true);
  auto* new_window = new TclPushButton(QStringLiteral("NewWindow"), QStringLiteral("New Window"), central);
  log_ = new QTextEdit(central);
  log_->setObjectName(QStringLiteral("TestLog"));
  log_->setReadOnly(true);
  layout->addWidget(button);
  layout->addWidget(check);
  layout->addWidget(new_window);
  layout->addWidget(log_, 1);
  setCentralWidget(central);

  connect(open_, &QAction::triggered, this, &Gui_Tcl_TestWindow::printActionTrigger);
  connect(toggle, &QAction::toggled, this, &Gui_Tcl_TestWindow::printActionToggle);
  connect(button, &QPushButton::clicked, this, &Gui_Tcl_TestWindow::printActionTrigger);
  connect(check, &QCheckBox::stateChanged, this, &Gui_Tcl_TestWindow::onCbStateChanged);
  connect(new_window, &QPushButton::clicked, this, &Gui_Tcl_TestWindow::openNewWindow);

  ActionManager::registerAction(open_, QStringLiteral("Main Menu>File>Open"));
  ActionManager::applyShortcuts();
  resize(640, 480);
}

void Gui_Tcl_TestWindow::printActionTrigger(bool checked) {
  log_->append(SenderText(sender(), QStringLiteral(" triggered, "), QStringLiteral(" clicked, ")) +
               QStringLiteral("checked = ") + BoolText(checked));
  // Shown with show() rather than exec(), so the slot returns at once and several boxes can be
  // open together; each deletes itself when closed.
  auto* box = new TclMessageBox(QStringLiteral("msgbox"), this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setStandardButtons(QMessageBox::Ok);
  box->setWindowModality(Qt::NonModal);  // the window stays usable beside it
  // Reads back the block that the append above has just added, so the append has to come first.
  box->setText(log_->document()->lastBlock().text());
  box->show();
}

void Gui_Tcl_TestWindow::closeEvent(QCloseEvent* event) {
  // findChildren returns a finished list, so closing boxes does not disturb the loop. The name
  // must match the one given in printActionTrigger.
  for (TclMessageBox* box : findChildren<TclMessageBox*>(QStringLiteral("msgbox"), Qt::FindDirectChildrenOnly))
    box->close();
  TclMainWindow::closeEvent(event);
}

void Gui_Tcl_TestWindow::printActionToggle(bool checked) {
  log_->append(SenderText(sender(), QString(), QString()) + QStringLiteral(" toggled, checked = ") + BoolText(checked));
}

void Gui_Tcl_TestWindow::onCbStateChanged(int state) {
  auto* box = qobject_cast<TclCheckBox*>(sender());
  if (!box) return;
  static const char* const kStates[] = {"unchecked", "paritially checked", "checked"};
  // Qt::CheckState runs 0, 1, 2 in the order of the table; another value gives an empty word
  // instead of an index past its end.
  const QString word = state >= 0 && state <= 2 ? QString::fromLatin1(kStates[state]) : QString();
  log_->append(box->text() + QStringLiteral(" stateChanged : ") + word);
}

void Gui_Tcl_TestWindow::openNewWindow() {
  // Without a parent it is a window of its own, and no pointer to it is kept: closing it is what
  // frees it.
  auto* w = new TclWidget(QStringLiteral("new_win"), nullptr, Qt::WindowFlags());
  w->setAttribute(Qt::WA_DeleteOnClose);
  w->show();
}

}  // namespace gui
