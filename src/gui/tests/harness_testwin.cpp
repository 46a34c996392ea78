#include <QMainWindow>

#include "harness_windows.h"

namespace harness {

QMainWindow* MakeTestWindow() {
  auto* window = new QMainWindow;
  window->setObjectName(QStringLiteral("TestWindow"));
  window->setWindowTitle(QStringLiteral("TestWindow"));
  window->resize(800, 600);
  return window;
}

}  // namespace harness
