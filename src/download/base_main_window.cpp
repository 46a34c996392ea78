/*
 * Puts the log pane, work area and debug-server button together and turns outside events into
 * console text or device refreshes. Messages reach slotLogInfoStrings, which colours them by level
 * and may put a time line in front. Hot-plug events and an applied server dialog both go through
 * requestRefresh, which calls refreshDevice at once or, while a job runs, leaves a flag for
 * runPendingCableWork. The last time line printed is shared by all windows of the process, so it
 * is not repeated within a second.
 */
#include "download/base_main_window.h"

#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QSocketNotifier>
#include <QSplitter>
#include <QTime>
#include <QTimer>

#include "config/svf/cable_hotplug.h"
#include "gui/colors.h"
#include "gui/connect_server.h"
#include "gui/console.h"
#include "gui/download_thread.h"
#include "gui/icons.h"
#include "gui/tcl_controls.h"

namespace dl_gui {

namespace {
// Returned by reference so that callers both compare with it and replace it. The text holds hours,
// minutes and seconds only, so lines from the same second are equal.
QString& LastTimeLine() {
  static QString line;
  return line;
}
// Read during static initialisation, so a later change of working directory does not alter it.
// Static initialisers in other source files must not use it, as their order is not fixed.
const QString g_startup_path = QDir::currentPath();
}  // namespace

const QString& startupCurrentPath() { return g_startup_path; }

BaseDialog::BaseDialog(const QString& id, QWidget* parent) : gui::TclDialog(id, parent) {
  setWindowIcon(gui::getWindowIcon());
}

BaseWidget::BaseWidget(const QString& id, QWidget* parent) : gui::TclWidget(id, parent) {
  setWindowIcon(gui::getWindowIcon());
}

BaseMainWindow::BaseMainWindow(const QString& id, QWidget* parent) : gui::TclMainWindow(id, parent) {
  terminal_ = new GuiTerminal(false, this, true);
  // The lambda calls the virtual method when the signal arrives, so a derived window's override
  // runs although the connection is made in the base constructor.
  connect(terminal_, &GuiTerminal::sigTermCmdDone, this, [this](QString cmd) { applyDebugView(cmd); });
  const QString time_line = QStringLiteral("#Time: ") + QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
  if (terminal_->console()->isShowTimeForAll() && time_line != LastTimeLine()) {
    terminal_->appendColorText(time_line, Qt::black);
    LastTimeLine() = time_line;
  }
  terminal_->appendColorText(QStringLiteral(">>"), Qt::black);
  // The log pane shows the program's messages from here on: what the
  // window's own construction reports (the first scan of the cable, the
  // settings it reads) is shown as well as what later commands report.
  connect(gui::ThreadBridge::instance(), &gui::ThreadBridge::sigLogInfoStrings, this,
          &BaseMainWindow::slotLogInfoStrings, Qt::UniqueConnection);
  // The dialog has to exist before the button, whose caption is the dialog's cable mode.
  server_dialog_ = new gui::connect_server::ConnectServer(this);
  debug_server_button_ = new gui::TclPushButton(QStringLiteral("debug_server"), server_dialog_->getCableMode(), this);
  connect(debug_server_button_, &QPushButton::clicked, this, &BaseMainWindow::onDebugServerClicked);
  connect(this, &BaseMainWindow::SigCloseDebugServer, server_dialog_,
          &gui::connect_server::ConnectServer::slotAutoCloseServer, Qt::UniqueConnection);
  work_area_ = new QWidget(this);
  work_area_->setBackgroundRole(QPalette::Window);
  work_area_->setAutoFillBackground(true);
  work_area_->setAttribute(Qt::WA_StaticContents);
  work_area_->setFocusPolicy(Qt::StrongFocus);
  splitter_ = new QSplitter(Qt::Vertical, this);
  splitter_->addWidget(work_area_);
  splitter_->addWidget(terminal_);
  splitter_->setStretchFactor(0, 4);
  splitter_->setStretchFactor(1, 3);
  setCentralWidget(splitter_);
  setAttribute(Qt::WA_QuitOnClose);
  // Closing destroys the window, so it must be created with new, and pointers to it are invalid
  // afterwards.
  setAttribute(Qt::WA_DeleteOnClose);
  setFocusPolicy(Qt::StrongFocus);
  setWindowIcon(gui::getWindowIcon());
  // The notifier reports only from the event loop, so this call does not reach the pure virtual
  // refreshDevice while the derived part is still unbuilt.
  startHotPlug();
}

BaseMainWindow::~BaseMainWindow() {
  // As a child object the notifier would otherwise be deleted by the QObject base, after the
  // hot_plug_ member has already gone.
  delete hot_plug_notifier_;  // before its descriptor closes
  hot_plug_notifier_ = nullptr;
  // The family register objects stay: a job of the worker may still use
  // them, and they are the process's, not the window's.
  emit SigCloseDebugServer();
}

void BaseMainWindow::applyDebugView(const QString&) {}

void BaseMainWindow::slotLogInfoStrings(QString log_str, int msg_level, QString) {
  Console* console = terminal_->console();
  const QColor text = console->palette().color(QPalette::Text);
  bool want_time = false;
  QColor colour = Qt::black;
  // Level 1 gets a time line unless the console shows none, levels 2 and 3 in mode 2 or "all",
  // other levels in "all" only. In mode 2, for example, level 3 is timed and level 0 is not.
  switch (msg_level) {
    case 1:
      want_time = !console->isShowTimeForNone();
      colour = gui::blendWithRed(text);
      break;
    case 2:
      want_time = console->isShowTimeMode2() || console->isShowTimeForAll();
      colour = gui::blendWithMagenta(text);
      break;
    case 3:
      want_time = console->isShowTimeMode2() || console->isShowTimeForAll();
      colour = gui::blendWithBlue(text);
      break;
    default:
      want_time = console->isShowTimeForAll();
      break;
  }
  if (want_time) {
    const QString line = QStringLiteral("#Time: ") + QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
    if (line != LastTimeLine()) {
      terminal_->appendColorText(line, Qt::black);
      LastTimeLine() = line;
    }
  }
  terminal_->appendColorText(log_str, colour);
}

// Requests made while a job runs share one flag, so five of them lead to a single refresh
// afterwards.
void BaseMainWindow::requestRefresh() {
  if (jobRunning()) {
    refresh_pending_ = true;
    return;
  }
  // Cleared before the call, so a request that arrives during refreshDevice and has to wait is not
  // wiped out.
  refresh_pending_ = false;
  refreshDevice();
}

void BaseMainWindow::runPendingCableWork() {
  if (refresh_pending_ && !jobRunning()) {
    refresh_pending_ = false;
    refreshDevice();
  }
}

bool BaseMainWindow::hotPlugWatched() const { return hot_plug_ && hot_plug_->IsOpen(); }

void BaseMainWindow::onDebugServerClicked() {
  // The dialog's connect_cable is GUI-thread cable work.
  if (jobRunning()) return;
  server_dialog_->showDialog();
  // The flag is read as soon as showDialog returns, so this relies on the call lasting until the
  // user has finished with the dialog.
  if (server_dialog_->applied) {
    debug_server_button_->setText(server_dialog_->getCableMode());
    requestRefresh();
  }
}

void BaseMainWindow::startHotPlug() {
  hot_plug_ = std::make_unique<CableHotplugWatch>();
  // Without a source there is no notifier and onHotPlugReadable is not called; the window still
  // works, and refreshes come from its other triggers.
  if (!hot_plug_->IsOpen()) return;
  hot_plug_notifier_ = new QSocketNotifier(hot_plug_->Fd(), QSocketNotifier::Read, this);
  connect(hot_plug_notifier_, &QSocketNotifier::activated, this, &BaseMainWindow::onHotPlugReadable);
}

void BaseMainWindow::onHotPlugReadable() {
  // One wake-up may yield several delays. A delayed one also ends in requestRefresh, so whether a
  // job is running is decided when the timer fires, and the timer is dropped if the window is
  // destroyed first.
  for (int ms : hot_plug_->TakeRefreshDelays()) {
    if (ms <= 0)
      requestRefresh();
    else
      QTimer::singleShot(ms, Qt::PreciseTimer, this, &BaseMainWindow::requestRefresh);  // never early
  }
}

void centerOnCursorScreen(QWidget* w) {
  if (!w) return;
  QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  if (!screen) return;
  const QRect g = screen->geometry();
  const QSize s = w->frameGeometry().size();
  // A window larger than the screen would get a negative offset and lose its title bar, so it is
  // placed at the edge. On a screen 1920 wide, a window of 800 moves in by 560 and one of 2000 by
  // 0.
  const int dx = std::max(0, (g.width() - s.width()) / 2);
  const int dy = std::max(0, (g.height() - s.height()) / 2);
  // The screen's own origin is added because screens share one coordinate space, and a second
  // screen need not start at 0.
  w->move(g.left() + dx, g.top() + dy);
}

}  // namespace dl_gui
