// A test window of the scriptable controls that logs what they do: a
// "File" menu with the action "Open" (command path "Main Menu>File>Open",
// its shortcut from the active shortcut schema) and the checkable action
// "Toggle", the buttons "Button" and "NewWindow", the tristate check box
// "CheckBox" and the log "TestLog".  A scriptable main window: the window
// manager's close is recorded as its close_window line.
#pragma once

#include <QTextEdit>

#include "gui/tcl_windows.h"

namespace gui {

class TclAction;

class Gui_Tcl_TestWindow : public TclMainWindow {
  Q_OBJECT
 public:
  explicit Gui_Tcl_TestWindow(QWidget* parent = nullptr);
  QTextEdit* log() const { return log_; }
  TclAction* openAction() const { return open_; }

 protected:
  // Closes the message boxes it showed, so that the program can end.
  void closeEvent(QCloseEvent* event) override;

 private slots:
  void printActionTrigger(bool checked);
  void printActionToggle(bool checked);
  void onCbStateChanged(int state);
  void openNewWindow();

 private:
  QTextEdit* log_;
  TclAction* open_;
};

}  // namespace gui
