#include <QMainWindow>

#include "gui/console.h"
#include "gui/download_thread.h"
#include "gui/tcl_windows.h"
#include "harness_windows.h"

namespace harness {

// A main window whose only content is a console pane, as the tool's windows
// carry it: the first prompt printed by the window, every log line appended
// (errors in red).
QMainWindow* MakeConsoleWindow() {
  auto* window = new gui::TclMainWindow(QStringLiteral("ConsoleWindow"));
  window->setWindowTitle(QStringLiteral("Console"));
  auto* terminal = new dl_gui::GuiTerminal(false, window, true);
  terminal->appendColorText(QStringLiteral(">>"), Qt::black);
  QObject::connect(gui::ThreadBridge::instance(), &gui::ThreadBridge::sigLogInfoStrings, terminal,
                   [terminal](QString line, int level, QString) {
                     terminal->appendColorText(line, level == 1 ? QColor(Qt::red) : QColor(Qt::black));
                   });
  window->setCentralWidget(terminal);
  window->resize(800, 500);
  return window;
}

}  // namespace harness
