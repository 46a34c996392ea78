#include "gui/tcl_dialog_wrappers.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "gui/record_line.h"
#include "gui/tcl_controls.h"
#include "gui/tcl_windows.h"

namespace gui {

namespace {

int g_wizard_last_result = 0;

void Record(const QString& command, const QString& id, const QList<RecordOption>& options = {}) {
  if (!GuiCmdManager::isRecording()) return;
  GuiCmdManager::recordLine(composeRecordLine(command, id, options));
}

QString WithoutMnemonics(QString text) {
  text.remove(QLatin1Char('&'));
  return text;
}

QWidget* RegisteredEditor(const ArgsHash& args) {
  GuiCmdManager::instance();
  QObject* o = GuiCmdManager::getWidgetById(args.value(QStringLiteral("-editor_id")));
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
  Record(QStringLiteral("set_dlg_buttonbox_accept"), objectName(),
         {{QStringLiteral("-state"), QStringLiteral("accept"), Enclosure::Bare, true}});
}

void TclDialogButtonBox::recordReject() {
  Record(QStringLiteral("set_dlg_buttonbox_accept"), objectName(),
         {{QStringLiteral("-state"), QStringLiteral("reject"), Enclosure::Bare, true}});
}

void TclDialogButtonBox::setDlgButtonBoxAccept(ArgsHash args) {
  if (args.value(QStringLiteral("-state")).trimmed().compare(QLatin1String("reject"), Qt::CaseInsensitive) == 0)
    emit rejected();
  else
    emit accepted();
}

// ---- item delegate ------------------------------------------------------------

TclStyledItemDelegate::TclStyledItemDelegate(const QString& id, QObject* parent) : QStyledItemDelegate(parent) {
  qRegisterMetaType<QWidget*>("QWidget*");
  qRegisterMetaType<QAbstractItemDelegate::EndEditHint>("QAbstractItemDelegate::EndEditHint");
  initScriptable(this, id, false);
  connect(this, &QAbstractItemDelegate::closeEditor, this, &TclStyledItemDelegate::recordCloseEditor);
  connect(this, &QAbstractItemDelegate::commitData, this, &TclStyledItemDelegate::recordCommitData);
}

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
  if (editor && editor->objectName().isEmpty()) {
    editor->setObjectName(id);
    GuiCmdManager::registerObject(editor);
  }
  return editor;
}

void TclStyledItemDelegate::recordCloseEditor(QWidget* widget_obj, QAbstractItemDelegate::EndEditHint hint) {
  if (!widget_obj) return;
  Record(QStringLiteral("close_delegator_editor"), objectName(),
         {{QStringLiteral("-editor_id"), widget_obj->objectName(), Enclosure::Quotes, true},
          {QStringLiteral("-hint"), QString::number(static_cast<int>(hint)), Enclosure::Bare, true}});
}

void TclStyledItemDelegate::recordCommitData(QWidget* widget_obj) {
  if (!widget_obj) return;
  Record(QStringLiteral("commit_delegator_data"), objectName(),
         {{QStringLiteral("-editor_id"), widget_obj->objectName(), Enclosure::Quotes, true}});
}

void TclStyledItemDelegate::closeDelegatorEditor(ArgsHash args) {
  if (!args.contains(QStringLiteral("-editor_id")) || !args.contains(QStringLiteral("-hint"))) return;
  QWidget* editor = RegisteredEditor(args);
  if (!editor) return;
  bool ok = false;
  const int hint = args.value(QStringLiteral("-hint")).toInt(&ok, 10);
  if (!ok) return;
  emit closeEditor(editor, static_cast<QAbstractItemDelegate::EndEditHint>(hint));
}

void TclStyledItemDelegate::commitDelegatorData(ArgsHash args) {
  if (!args.contains(QStringLiteral("-editor_id"))) return;
  if (QWidget* editor = RegisteredEditor(args)) emit commitData(editor);
}

// ---- frame, sub-window, main window -------------------------------------------

TclFrame::TclFrame(const QString& id, QWidget* parent, Qt::WindowFlags flags) : QFrame(parent, flags) {
  initScriptable(this, id, true);
}
void TclFrame::closeWindow(ArgsHash) { close(); }
void TclFrame::getWindowTitle(ArgsHash args) { answer(args, windowTitle()); }
void TclFrame::recordClose() { Record(QStringLiteral("close_window"), objectName()); }

TclMdiSubWindow::TclMdiSubWindow(const QString& id, QWidget* parent, Qt::WindowFlags flags)
    : QMdiSubWindow(parent, flags) {
  initScriptable(this, id, true);
}
void TclMdiSubWindow::closeWindow(ArgsHash) { close(); }
void TclMdiSubWindow::getWindowTitle(ArgsHash args) { answer(args, windowTitle()); }
void TclMdiSubWindow::recordClose() { Record(QStringLiteral("close_window"), objectName()); }

TclZrMainWindow::TclZrMainWindow(const QString& id, QWidget* parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags) {
  initScriptable(this, id, true);
}

void TclZrMainWindow::closeWindow(ArgsHash) {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  close();
}
void TclZrMainWindow::recordClose() { Record(QStringLiteral("close_window"), objectName()); }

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
  auto* b = qobject_cast<QPushButton*>(sender());
  if (!b) return;
  Record(QStringLiteral("click_wizard_button"), objectName(),
         {{QStringLiteral("-button"), WithoutMnemonics(b->text()), Enclosure::Quotes, true}});
}

void TclWizard::clickWizardButton(ArgsHash args) {
  const QString wanted = args.value(QStringLiteral("-button"));
  if (wanted.isEmpty()) return;
  for (QPushButton* b : findChildren<QPushButton*>()) {
    if (WithoutMnemonics(b->text()) == wanted) {
      b->animateClick(100);
      return;
    }
  }
}

void TclWizard::recordClose() { Record(QStringLiteral("close_window"), objectName()); }

void TclWizard::closeWindow(ArgsHash) {
  g_wizard_last_result = result();
  stop_loop_ = true;
  close();
}

void TclWizard::setStopLoop() {
  g_wizard_last_result = result();
  stop_loop_ = true;
}

// A page that refuses to validate keeps the wizard open and the wait going.
void TclWizard::done(int r) {
  QPointer<TclWizard> self(this);
  QWizard::done(r);
  if (!self || isVisible()) return;
  g_wizard_last_result = r;
  stop_loop_ = true;
}

int TclWizard::exec() {
  GuiCmdManager::instance();
  if (!GuiCmdManager::isRunningTclScript()) return QWizard::exec();
  g_wizard_last_result = 0;
  stop_loop_ = false;
  setResult(0);
  show();
  const bool delete_on_close = testAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_DeleteOnClose, false);
  QEventLoop loop;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  timer.start(300);
  QPointer<TclWizard> self(this);
  while (!self->stop_loop_) {
    loop.exec();
    GuiCmdManager::runNextScriptLine();
    if (!self) return g_wizard_last_result;
  }
  const int r = result();
  if (delete_on_close) delete this;
  return r;
}

}  // namespace gui
