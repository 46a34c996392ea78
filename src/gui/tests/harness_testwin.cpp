#include <QMainWindow>
#include <QTextBlock>
#include <cstdio>

#include "gui/test_window.h"
#include "harness_windows.h"

namespace harness {

// The test window; each line of its log is also printed on standard output,
// so that a test driving the program from outside can read it.
QMainWindow* MakeTestWindow() {
  auto* window = new gui::Gui_Tcl_TestWindow;
  QTextEdit* log = window->log();
  QObject::connect(log, &QTextEdit::textChanged, log, [log] {
    printf("%s\n", qPrintable(log->document()->lastBlock().text()));
    fflush(stdout);
  });
  return window;
}

}  // namespace harness
