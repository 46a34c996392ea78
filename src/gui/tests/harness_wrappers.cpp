#include <QMainWindow>
#include <QTabWidget>

#include "harness_windows.h"

namespace harness {

QMainWindow* MakeWrappersWindow() {
  auto* window = new QMainWindow;
  window->setObjectName(QStringLiteral("Wrappers"));
  window->setWindowTitle(QStringLiteral("Wrappers"));
  auto* tabs = new QTabWidget(window);
  tabs->setObjectName(QStringLiteral("WrapperPages"));
  AddViewWrapperPages(tabs);
  AddValueWrapperPages(tabs);
  window->setCentralWidget(tabs);
  window->resize(900, 700);
  return window;
}

}  // namespace harness
