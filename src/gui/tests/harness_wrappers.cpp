#include <QMainWindow>
#include <QTabWidget>

#include "gui/tcl_values.h"
#include "gui/tcl_windows.h"
#include "harness_windows.h"

namespace harness {

QMainWindow* MakeWrappersWindow() {
  // Scriptable, so that the user's close and choice of page are recorded.
  auto* window = new gui::TclMainWindow(QStringLiteral("Wrappers"));
  window->setWindowTitle(QStringLiteral("Wrappers"));
  auto* tabs = new gui::TclTabWidget(QStringLiteral("WrapperPages"), window);
  AddViewWrapperPages(tabs);
  AddValueWrapperPages(tabs);
  window->setCentralWidget(tabs);
  window->resize(900, 700);
  return window;
}

}  // namespace harness
