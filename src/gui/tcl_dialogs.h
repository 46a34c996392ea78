// Scripted standard dialogs.  Outside playback they are Qt's; while
// recording, the file and input answers are appended to the line recorded
// last (the command that opened them); during playback the answer comes
// from the running automation command ("-file" / "-input") and a message
// box waits in a loop that keeps the script running.
#pragma once

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>

#include "gui/gui_cmd_manager.h"

namespace gui {

// A message box whose loop can be ended by a button, a script command or a timeout. Callers
// normally use the static functions, which build, run and destroy the box in one call; id becomes
// the name that its recorded lines carry.
class TclMessageBox : public QMessageBox {
  Q_OBJECT
 public:
  TclMessageBox(const QString& id, QWidget* parent = nullptr);

  static StandardButton information(const QString& id, QWidget* parent, const QString& title, const QString& text,
                                    StandardButtons buttons = Ok, StandardButton default_button = NoButton);
  static StandardButton warning(const QString& id, QWidget* parent, const QString& title, const QString& text,
                                StandardButtons buttons = Ok, StandardButton default_button = NoButton);
  // The title is always "ERROR".
  static StandardButton critical(const QString& id, QWidget* parent, const QString& title, const QString& text,
                                 StandardButtons buttons = Ok, StandardButton default_button = NoButton);
  // Common end of the three functions above. Blocks until the box is answered, and returns Cancel
  // if exec() gives -1.
  static StandardButton showMessage(const QString& id, QWidget* parent, Icon icon, const QString& title,
                                    const QString& text, StandardButtons buttons, StandardButton default_button);

 public slots:
  // In playback it returns the box's result or, if the wait reports failure, the last saved one,
  // which is 0 when nothing was saved since the start.
  int exec() override;
  void recordClickedButton(QAbstractButton* button);
  // Saves the result and raises stop_loop_; it does not close the box.
  void slotFinished();

 public:
  // Needs "-button" with the button's text without "&". The click happens after the call has
  // returned.
  Q_INVOKABLE void click_msgbox_button(ArgsHash args);
  // Ends the wait without choosing a button, just as the timeout does.
  Q_INVOKABLE void setStopLoop();
  Q_INVOKABLE void recordClose();
  Q_INVOKABLE void closeWindow(ArgsHash args);

 private:
  // Read through a pointer by the playback wait, so it has to stay a member that outlives the
  // loop. Cleared when exec() starts waiting; slotFinished() and closeWindow() raise it.
  bool stop_loop_ = false;
};

// Only replaces the static functions, which QFileDialog does not make virtual: a call through
// QFileDialog:: is neither recorded nor played.
class TclFileDialog : public QFileDialog {
  Q_OBJECT
 public:
  static QString getOpenFileName(QWidget* parent = nullptr, const QString& caption = QString(),
                                 const QString& dir = QString(), const QString& filter = QString(),
                                 QString* selected_filter = nullptr, Options options = Options());
  // An empty list means cancelled, in playback as well.
  static QStringList getOpenFileNames(QWidget* parent = nullptr, const QString& caption = QString(),
                                      const QString& dir = QString(), const QString& filter = QString(),
                                      QString* selected_filter = nullptr, Options options = Options());
  static QString getSaveFileName(QWidget* parent = nullptr, const QString& caption = QString(),
                                 const QString& dir = QString(), const QString& filter = QString(),
                                 QString* selected_filter = nullptr, Options options = Options());
};

// Like TclFileDialog it hides the static functions of its base, so callers must name this class.
class TclInputDialog : public QInputDialog {
  Q_OBJECT
 public:
  // In playback *ok changes only if the recorded status is 1 or 0.
  static QString getItem(QWidget* parent, const QString& title, const QString& label, const QStringList& items,
                         int current = 0, bool editable = true, bool* ok = nullptr,
                         Qt::WindowFlags flags = Qt::WindowFlags(), Qt::InputMethodHints hints = Qt::ImhNone);
  static QString getText(QWidget* parent, const QString& title, const QString& label,
                         QLineEdit::EchoMode mode = QLineEdit::Normal, const QString& text = QString(),
                         bool* ok = nullptr, Qt::WindowFlags flags = Qt::WindowFlags(),
                         Qt::InputMethodHints hints = Qt::ImhNone);
  Q_INVOKABLE void closeWindow(ArgsHash args);
  Q_INVOKABLE void recordClose();
};

}  // namespace gui
