#include <QMainWindow>
#include <QTabWidget>

#include "gui/tcl_values.h"
#include "harness_windows.h"

namespace harness {

QMainWindow* MakeWrappersWindow() {
  auto* window = new QMainWindow;
  window->setObjectName(QStringLiteral("Wrappers"));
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
