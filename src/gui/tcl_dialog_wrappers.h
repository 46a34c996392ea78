// Tcl-scriptable dialog parts, windows and an item delegate: the button box
// (accept or reject), the frame, the MDI sub-window and the plain main
// window (closing and their titles), the wizard (its buttons and a
// playback-mode modal loop) and the styled item delegate (commit and close
// of an item editor).  Each takes its automation id first (the object name,
// the registry key) and its parent; the windows are watched by the
// manager's event filter, so a close by the user is recorded.
#pragma once

#include <QDialogButtonBox>
#include <QFrame>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QStyledItemDelegate>
#include <QWizard>

#include "gui/gui_cmd_manager.h"

namespace gui {

class TclDialogButtonBox : public QDialogButtonBox {
  Q_OBJECT
 public:
  TclDialogButtonBox(const QString& id, QWidget* parent = nullptr);
 private slots:
  void recordAccept();
  void recordReject();
 public:
  // Emits rejected for "-state reject", accepted otherwise.
  Q_INVOKABLE void setDlgButtonBoxAccept(ArgsHash args);
};

// The recording and playing of an item delegate's editor ends, shared by
// TclStyledItemDelegate and a window's own delegates whose editors are
// registered widgets ("<delegate id>_editor").  A commit records a text
// editor's typed text first (set_lineedit_text), so that the replay commits
// what was typed; then commit_delegator_data, and close_delegator_editor
// with the end hint.
void recordDelegateClose(const QObject* delegate, QWidget* editor, QAbstractItemDelegate::EndEditHint hint);
void recordDelegateCommit(const QObject* delegate, QWidget* editor);
// "-editor_id" naming a registered widget and "-hint" a decimal number.
void playCloseDelegatorEditor(QAbstractItemDelegate* delegate, const ArgsHash& args);
void playCommitDelegatorData(QAbstractItemDelegate* delegate, const ArgsHash& args);

// Editors it creates are named "<delegate id>_editor" and registered, text
// editors as TclLineEdit, so that a recorded edit finds its editor again.
class TclStyledItemDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  TclStyledItemDelegate(const QString& id, QObject* parent = nullptr);
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
 private slots:
  void recordCloseEditor(QWidget* widget_obj, QAbstractItemDelegate::EndEditHint hint);
  void recordCommitData(QWidget* widget_obj);
 public:
  // "-editor_id" naming a registered widget and "-hint" a decimal number.
  Q_INVOKABLE void closeDelegatorEditor(ArgsHash args);
  Q_INVOKABLE void commitDelegatorData(ArgsHash args);
};

class TclFrame : public QFrame {
  Q_OBJECT
 public:
  TclFrame(const QString& id, QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  Q_INVOKABLE void closeWindow(ArgsHash args);
  Q_INVOKABLE void getWindowTitle(ArgsHash args);
  Q_INVOKABLE void recordClose();
};

class TclMdiSubWindow : public QMdiSubWindow {
  Q_OBJECT
 public:
  TclMdiSubWindow(const QString& id, QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  Q_INVOKABLE void closeWindow(ArgsHash args);
  Q_INVOKABLE void getWindowTitle(ArgsHash args);
  Q_INVOKABLE void recordClose();

 protected:
  // A sub-window's own close button, its system menu and its shortcut close
  // it from inside its input handling, not from the window system: a close
  // that comes while a user's input event is handled is recorded.
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void noteUserInput(QEvent* event);
  int user_input_ = 0;
};

class TclZrMainWindow : public QMainWindow {
  Q_OBJECT
 public:
  TclZrMainWindow(const QString& id, QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  // Delivers the pending deferred deletions and events, then closes.
  Q_INVOKABLE void closeWindow(ArgsHash args);
  Q_INVOKABLE void recordClose();
};

class TclWizard : public QWizard {
  Q_OBJECT
 public:
  TclWizard(const QString& id, QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  // During playback the wizard stays open without a modal loop while the
  // script goes on, one line per 300 ms turn, until done, closeWindow, a
  // close or setStopLoop ends it; the result then comes back.
  int exec() override;
  void done(int r) override;
  // The result saved when a wizard was last told to stop or close.
  static int lastResult();
 private slots:
  void recordClickedButton();
 public:
  // Clicks the first push button whose text without "&" is "-button".
  Q_INVOKABLE void clickWizardButton(ArgsHash args);
  Q_INVOKABLE void recordClose();
  Q_INVOKABLE void closeWindow(ArgsHash args);
  Q_INVOKABLE void setStopLoop();
 protected:
  void showEvent(QShowEvent* e) override;
 private:
  void watchButtons();
  bool stop_loop_ = false;
};

}  // namespace gui
