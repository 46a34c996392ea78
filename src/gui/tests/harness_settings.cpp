#include <QMainWindow>

#include "harness_windows.h"

namespace harness {

QMainWindow* MakeSettingsWindow() {
  auto* window = new QMainWindow;
  window->setObjectName(QStringLiteral("Settings"));
  window->setWindowTitle(QStringLiteral("Settings"));
  window->resize(800, 600);
  return window;
}

}  // namespace harness
