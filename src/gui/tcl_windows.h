// Tcl-scriptable window bases.  The automation id (first constructor
// argument) becomes the object name; the window enters the automation
// registry and is watched by the manager's event filter, so that a close by
// the user is recorded as "close_window -id ..." and a dialog closed during
// playback ends its wait.
#pragma once

#include <QDialog>
#include <QMainWindow>
#include <QWidget>

#include "gui/gui_cmd_manager.h"

namespace gui {

class TclWidget : public QWidget {
  Q_OBJECT
 public:
  explicit TclWidget(const QString& id, QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  Q_INVOKABLE void closeWindow(ArgsHash args);
  Q_INVOKABLE void resizeWindow(ArgsHash args);
  Q_INVOKABLE void getWindowTitle(ArgsHash args);
  Q_INVOKABLE void recordClose();
};

class TclMainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit TclMainWindow(const QString& id, QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  Q_INVOKABLE void closeWindow(ArgsHash args);
  Q_INVOKABLE void getWindowTitle(ArgsHash args);
  Q_INVOKABLE void recordClose();
};

// The playback's wait of a scripted dialog for its answer: the script's
// next line runs at each turn of `tick_ms` until *stop is set.  False when
// the dialog was deleted meanwhile (*stop is not read after that).
bool RunScriptWhileOpen(QWidget* dialog, const bool* stop, int tick_ms);

class TclDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TclDialog(const QString& id, QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  // During playback the dialog stays open without a modal loop while the
  // script goes on, one line per 300 ms turn, until it is finished.
  int exec() override;
  void done(int r) override;
  Q_INVOKABLE void closeWindow(ArgsHash args);
  Q_INVOKABLE void recordClose();
  Q_INVOKABLE void setStopLoop();
  static int lastResult();

 protected:
  // Escape of the user (the dialog's cancel key) is recorded as the close
  // it is: close_window rejects the dialog on replay as Escape does.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool stop_loop_ = false;
};

// Registers a scriptable object and, for windows, installs the filter.
void initScriptable(QObject* object, const QString& id, bool window);

// "<id>:<text>" answer helpers of the getters.
bool newFileFlag(const ArgsHash& args);
void answer(const ArgsHash& args, const QString& text);

}  // namespace gui
