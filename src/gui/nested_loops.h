// Nested event loops of windows, and closes that wait for them.
//
// A dialog's, message box's, menu's or file chooser's modal run (and its
// playback wait) is a nested event loop on the stack of the window code
// that opened it.  No window is deleted while a nested loop of it runs: a
// close asked meanwhile (the control channel's "exit", a played
// close_window, a close from code) finishes the inner loops first,
// innermost first, and closes the window once they have all returned.
//
// What counts as a nested loop of a window: a NestedLoopScope whose holder
// is the window or a widget inside it (a dialog's own loop is not a loop
// of that dialog), and a visible modal dialog or popup menu whose parent
// chain leads to the window (Qt's own boxes and choosers).  The chain goes
// on from a window without parent to the window that owns it
// (setOwnerWindow).  The close
// finishes each of them as a cancel would: a dialog is rejected, a menu
// closed with no action chosen.
//
// GUI thread only.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

namespace gui {

class NestedLoopScope {
 public:
  // `inner`: the dialog or menu whose loop runs (null for a chooser that
  // Qt builds inside a static function); `holder`: the widget it belongs
  // to (its parent; null for a loop that belongs to no window).
  NestedLoopScope(QWidget* inner, QWidget* holder);
  ~NestedLoopScope();
  NestedLoopScope(const NestedLoopScope&) = delete;
  NestedLoopScope& operator=(const NestedLoopScope&) = delete;

 private:
  quint64 id_;
};

// `window`, a window without parent that `owner` deletes with itself:
// its nested loops count as loops of `owner`.
void setOwnerWindow(QWidget* window, QWidget* owner);

// True while a nested loop of `window` runs.
bool hasNestedLoops(const QWidget* window);

// A close of `window` asked while nested loops of it run: the inner loops
// are finished, and `close` runs once the last of them has returned (when
// the window still exists; a second request for a window already waiting
// is dropped).  False, and nothing done, when no nested loop of it runs.
bool closeAfterNestedLoops(QWidget* window, std::function<void()> close);

// True while a close of `window` waits for its nested loops.
bool closePending(const QWidget* window);

}  // namespace gui
