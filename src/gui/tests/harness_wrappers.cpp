#include <QMainWindow>
#include <QTabWidget>

#include "gui/tcl_values.h"
#include "gui/tcl_windows.h"
#include "harness_windows.h"

namespace harness {

QMainWindow* MakeWrappersWindow() {
  // Scriptable, so that the window manager's close is recorded and replays.
  auto* window = new gui::TclMainWindow(QStringLiteral("Wrappers"));
  window->setWindowTitle(QStringLiteral("Wrappers"));
  // Scriptable, so that the user's choice of a page by a click on its tab
  // is recorded.
  auto* tabs = new gui::TclTabWidget(QStringLiteral("WrapperPages"), window);
  AddViewWrapperPages(tabs);
  AddValueWrapperPages(tabs);
  window->setCentralWidget(tabs);
  window->resize(900, 700);
  return window;
}

}  // namespace harness
