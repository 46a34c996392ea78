/*
 * Lets automation scripts record and replay a dialog button box, an item delegate, a frame, a
 * sub-window, a main window and a wizard. Constructors pass the object's id to initScriptable; the
 * record methods then write lines through recordWrapperLine, and the playback methods emit the Qt
 * signal, close the window or click the button that a line names. Delegate playback finds the open
 * editor by its registered id, so createEditor must name it first. During playback the wizard
 * replaces its modal exec with a wait that ends through stop_loop_ and leaves its outcome in a
 * file-level result.
 */
#include "gui/tcl_dialog_wrappers.h"

#include <algorithm>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "gui/nested_loops.h"
#include "gui/tcl_controls.h"
#include "gui/tcl_windows.h"
#include "gui/tcl_wrapper_common.h"

namespace gui {

namespace {

// One value shared by all wizards and kept outside them, so it can still be read after a wizard is
// deleted. The wizard that ended last wins.
int g_wizard_last_result = 0;

const QString kState = QStringLiteral("-state");

// Removes every ampersand, so "&Next" gives "Next" and "Save && Exit" gives "Save  Exit" with two
// spaces. Recording and playback both go through here, so the texts still match.
QString WithoutMnemonics(QString text) {
  text.remove(QLatin1Char('&'));
  return text;
}

// The type check makes the static_cast valid; an unknown id or a registered object that is no
// widget gives null.
QWidget* RegisteredEditor(const ArgsHash& args) {
  GuiCmdManager::instance();
  QObject* o = GuiCmdManager::getWidgetById(args.value(opt::kEditorId));
  return o && o->isWidgetType() ? static_cast<QWidget*>(o) : nullptr;
}

}  // namespace

// ---- button box ---------------------------------------------------------------

TclDialogButtonBox::TclDialogButtonBox(const QString& id, QWidget* parent) : QDialogButtonBox(parent) {
  initScriptable(this, id, false);
  connect(this, &QDialogButtonBox::accepted, this, &TclDialogButtonBox::recordAccept);
  connect(this, &QDialogButtonBox::rejected, this, &TclDialogButtonBox::recordReject);
}

void TclDialogButtonBox::recordAccept() {
  recordWrapperLine(this, QStringLiteral("set_dlg_buttonbox_accept"), {bareOption(kState, QStringLiteral("accept"))});
}

void TclDialogButtonBox::recordReject() {
  recordWrapperLine(this, QStringLiteral("set_dlg_buttonbox_accept"), {bareOption(kState, QStringLiteral("reject"))});
}

// Only "reject", trimmed and in any case, rejects; a missing or different state accepts. The
// signal is emitted with no button pressed, and the record slot connected to it runs as well.
void TclDialogButtonBox::setDlgButtonBoxAccept(ArgsHash args) {
  if (args.value(kState).trimmed().compare(QLatin1String("reject"), Qt::CaseInsensitive) == 0)
    emit rejected();
  else
    emit accepted();
}

// ---- item delegate ------------------------------------------------------------

void recordDelegateClose(const QObject* delegate, QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  if (!editor) return;
  // The hint is written as its enum number, so EditNextItem becomes 1, and
  // playCloseDelegatorEditor casts it back.
  recordWrapperLine(delegate, QStringLiteral("close_delegator_editor"),
                    {quotedOption(opt::kEditorId, editor->objectName()),
                     bareOption(opt::kHint, QString::number(static_cast<int>(hint)))});
}

void recordDelegateCommit(const QObject* delegate, QWidget* editor) {
  if (!editor) return;
  // The typed text before the commit that takes it (the editor's own line
  // would come only when it loses the focus, after the commit).
  if (auto* edit = qobject_cast<TclLineEdit*>(editor)) edit->recordEdit();
  recordWrapperLine(delegate, QStringLiteral("commit_delegator_data"), {quotedOption(opt::kEditorId, editor->objectName())});
}

// Emitting closeEditor makes the view that uses the delegate drop the editor, so a commit has to
// be played before it. A missing option, an unknown editor or a hint that is no decimal number
// leaves the editor open.
void playCloseDelegatorEditor(QAbstractItemDelegate* delegate, const ArgsHash& args) {
  if (!hasOptions(args, {opt::kEditorId, opt::kHint})) return;
  QWidget* editor = RegisteredEditor(args);
  if (!editor) return;
  bool ok = false;
  const int hint = args.value(opt::kHint).toInt(&ok, 10);
  if (!ok) return;
  emit delegate->closeEditor(editor, static_cast<QAbstractItemDelegate::EndEditHint>(hint));
}

void playCommitDelegatorData(QAbstractItemDelegate* delegate, const ArgsHash& args) {
  if (!args.contains(opt::kEditorId)) return;
  if (QWidget* editor = RegisteredEditor(args)) emit delegate->commitData(editor);
}

TclStyledItemDelegate::TclStyledItemDelegate(const QString& id, QObject* parent) : QStyledItemDelegate(parent) {
  qRegisterMetaType<QWidget*>("QWidget*");
  qRegisterMetaType<QAbstractItemDelegate::EndEditHint>("QAbstractItemDelegate::EndEditHint");
  initScriptable(this, id, false);
  connect(this, &QAbstractItemDelegate::closeEditor, this, &TclStyledItemDelegate::recordCloseEditor);
  connect(this, &QAbstractItemDelegate::commitData, this, &TclStyledItemDelegate::recordCommitData);
}

// The editor's id derives from the delegate's: "grid" gives "grid_editor". Text cells and cells
// without data get a TclLineEdit, which recordDelegateCommit needs to record the typed text; other
// types keep Qt's editor.
QWidget* TclStyledItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const {
  const QString id = objectName() + QStringLiteral("_editor");
  const QVariant data = index.data(Qt::EditRole);
  if (!data.isValid() || data.userType() == QMetaType::QString) {
    auto* edit = new TclLineEdit(id, parent);
    edit->setFrame(false);
    return edit;
  }
  QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
  // The base class may return no editor. One that has no name yet is named and registered here,
  // otherwise RegisteredEditor could not find it during playback.
  if (editor && editor->objectName().isEmpty()) {
    editor->setObjectName(id);
    GuiCmdManager::registerObject(editor);
  }
  return editor;
}

void TclStyledItemDelegate::recordCloseEditor(QWidget* widget_obj, QAbstractItemDelegate::EndEditHint hint) {
  recordDelegateClose(this, widget_obj, hint);
}
void TclStyledItemDelegate::recordCommitData(QWidget* widget_obj) { recordDelegateCommit(this, widget_obj); }

void TclStyledItemDelegate::closeDelegatorEditor(ArgsHash args) { playCloseDelegatorEditor(this, args); }
void TclStyledItemDelegate::commitDelegatorData(ArgsHash args) { playCommitDelegatorData(this, args); }

// ---- frame, sub-window, main window -------------------------------------------

TclFrame::TclFrame(const QString& id, QWidget* parent, Qt::WindowFlags flags) : QFrame(parent, flags) {
  initScriptable(this, id, true);
}
void TclFrame::closeWindow(ArgsHash) { close(); }
void TclFrame::getWindowTitle(ArgsHash args) { answer(args, windowTitle()); }
void TclFrame::recordClose() { recordWrapperLine(this, QStringLiteral("close_window")); }

TclMdiSubWindow::TclMdiSubWindow(const QString& id, QWidget* parent, Qt::WindowFlags flags)
    : QMdiSubWindow(parent, flags) {
  initScriptable(this, id, true);
  // The system menu is a widget of its own, so clicks and keys in it don't pass through this
  // window's event().
  if (QMenu* menu = systemMenu()) menu->installEventFilter(this);
}

// Marks the time in which a close counts as the user's. The count rises before the event is
// handled and falls by a zero timer once control is back in the event loop, so a close() called
// from the handler sees it above zero. Two quick events raise it to 2, and each timer takes one
// off.
void TclMdiSubWindow::noteUserInput(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::Shortcut:
      ++user_input_;
      QTimer::singleShot(0, this, [this] { user_input_ = std::max(0, user_input_ - 1); });
      break;
    default:
      break;
  }
}

bool TclMdiSubWindow::event(QEvent* event) {
  noteUserInput(event);
  return QMdiSubWindow::event(event);
}

bool TclMdiSubWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == systemMenu()) noteUserInput(event);
  return QMdiSubWindow::eventFilter(watched, event);
}

void TclMdiSubWindow::closeEvent(QCloseEvent* event) {
  // (a close the window system sends is recorded by the manager's filter)
  if (user_input_ > 0 && !event->spontaneous() && GuiCmdManager::isRecording() &&
      !GuiCmdManager::isRunningTclScript())
    recordClose();
  QMdiSubWindow::closeEvent(event);
}
void TclMdiSubWindow::closeWindow(ArgsHash) { close(); }
void TclMdiSubWindow::getWindowTitle(ArgsHash args) { answer(args, windowTitle()); }
void TclMdiSubWindow::recordClose() { recordWrapperLine(this, QStringLiteral("close_window")); }

TclZrMainWindow::TclZrMainWindow(const QString& id, QWidget* parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags) {
  initScriptable(this, id, true);
}

void TclZrMainWindow::closeWindow(ArgsHash) {
  // processEvents alone leaves objects that called deleteLater at this loop level alive, so their
  // deletion is forced before the window closes.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  close();
}
void TclZrMainWindow::recordClose() { recordWrapperLine(this, QStringLiteral("close_window")); }

// ---- wizard -------------------------------------------------------------------

TclWizard::TclWizard(const QString& id, QWidget* parent, Qt::WindowFlags flags) : QWizard(parent, flags) {
  initScriptable(this, id, true);
  watchButtons();
}

// The wizard's own buttons (a button set later with setButton is picked up
// when the wizard shows).
void TclWizard::watchButtons() {
  for (WizardButton which : {BackButton, NextButton, CommitButton, FinishButton, CancelButton, HelpButton}) {
    if (auto* b = qobject_cast<QPushButton*>(button(which)))
      connect(b, &QPushButton::clicked, this, &TclWizard::recordClickedButton, Qt::UniqueConnection);
  }
}

void TclWizard::showEvent(QShowEvent* e) {
  watchButtons();
  QWizard::showEvent(e);
}

int TclWizard::lastResult() { return g_wizard_last_result; }

void TclWizard::recordClickedButton() {
  // sender() is set only while a signal is calling this slot; a direct call records nothing.
  auto* b = qobject_cast<QPushButton*>(sender());
  if (!b) return;
  recordWrapperLine(this, QStringLiteral("click_wizard_button"), {quotedOption(opt::kButton, WithoutMnemonics(b->text()))});
}

void TclWizard::clickWizardButton(ArgsHash args) {
  const QString wanted = args.value(opt::kButton);
  if (wanted.isEmpty()) return;
  // The search covers the buttons on the pages too, and the first match is used. animateClick
  // releases the button 100 ms later, so this returns before the click has taken effect.
  for (QPushButton* b : findChildren<QPushButton*>()) {
    if (WithoutMnemonics(b->text()) == wanted) {
      b->animateClick(100);
      return;
    }
  }
}

void TclWizard::recordClose() { recordWrapperLine(this, QStringLiteral("close_window")); }

void TclWizard::closeWindow(ArgsHash) {
  g_wizard_last_result = result();
  stop_loop_ = true;
  close();
}

// Ends the playback wait with the current result but doesn't close the wizard.
void TclWizard::setStopLoop() {
  g_wizard_last_result = result();
  stop_loop_ = true;
}

// A page that refuses to validate keeps the wizard open and the wait going.
void TclWizard::done(int r) {
  QPointer<TclWizard> self(this);
  QWizard::done(r);
  // Handlers run by the base call may have deleted the wizard, so the pointer is tested before any
  // member is used.
  if (!self || isVisible()) return;
  g_wizard_last_result = r;
  stop_loop_ = true;
}

// Outside playback this is the normal modal exec. In playback the wizard is only shown, and the
// script runs on until done, closeWindow or setStopLoop sets stop_loop_.
int TclWizard::exec() {
  GuiCmdManager::instance();
  if (!GuiCmdManager::isRunningTclScript()) {
    NestedLoopScope scope(this, parentWidget());
    return QWizard::exec();
  }
  // Clears what an earlier run left; a stop_loop_ still true would end the new wait at once.
  g_wizard_last_result = 0;
  stop_loop_ = false;
  setResult(0);
  show();
  const bool delete_on_close = testAttribute(Qt::WA_DeleteOnClose);
  // Delete-on-close is held back so that closing doesn't destroy the wizard before its result is
  // read; the deletion is made up for at the end.
  setAttribute(Qt::WA_DeleteOnClose, false);
  int r;
  {
    NestedLoopScope scope(this, parentWidget());
    // Leaves with the file-level result and reads no member of the wizard.
    if (!RunScriptWhileOpen(this, &stop_loop_, 300)) return g_wizard_last_result;
    r = result();
  }
  // Comes after the inner block, so the scope object that was given this wizard is gone first, and
  // r is already a local copy.
  if (delete_on_close) delete this;
  return r;
}

}  // namespace gui
