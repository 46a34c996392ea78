// The process-wide switches a window test sets and resets, in one place:
// the root folder at the build's installation tree, the message catalogue
// and the command table (once per test program); the application, console
// echo off, the progress bar and download debug where a test wants them
// off, and the log capture (each test); the window's job and the download
// worker waited for at the end.  Beside them, the event loops a test turns
// by hand and real X input into the test's own widgets.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "log/log.h"
#include "x_input.h"

namespace qn_test {

// The one QApplication of a window test program (Fusion style; offscreen
// when there is no X display).
inline QApplication& App() {
  static QApplication* app = nullptr;
  static int argc = 1;
  static char name[] = "test_download_gui";
  static char* argv[] = {name, nullptr};
  if (!app) {
    if (!qEnvironmentVariableIsSet("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app = new QApplication(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
  }
  return *app;
}

// Handles events until `cond` holds or `ms` have passed; gives cond().
inline bool SpinUntil(const std::function<bool()>& cond, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!cond() && t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Windows closed here delete themselves (no event loop runs a test).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return cond();
}

// Handles events for `ms`.
inline void Spin(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Every log line since the last InstallLogCapture, '\n' after each
// (CaptureLine is the hook InstallLogCapture installs).
inline std::mutex& LogLock() {
  static std::mutex m;
  return m;
}
inline std::string& LogText() {
  static std::string text;
  return text;
}
inline void CaptureLine(const char* text, int, const char*) {
  std::lock_guard<std::mutex> g(LogLock());
  LogText() += text;
  LogText() += '\n';
}
inline void InstallLogCapture() {
  SetLogHook(CaptureLine);
  std::lock_guard<std::mutex> g(LogLock());
  LogText().clear();
}
inline std::string ReadLog() {
  std::lock_guard<std::mutex> g(LogLock());
  return LogText();
}

// Real X input into this process's widgets (xdotool): one xdotool call,
// a click at a point of the screen or at the middle of a visible widget,
// each click followed by `settle_ms` of its events.
inline bool XTool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return x::XCall(argv).exit_code == 0;
}
inline bool XClickAt(const QPoint& point, int settle_ms = 400) {
  const bool ok = XTool({"mousemove", "--sync", std::to_string(point.x()), std::to_string(point.y()), "click", "1"});
  Spin(settle_ms);
  return ok;
}
inline bool XClick(QWidget* w, int settle_ms = 400) {
  if (!w || !w->isVisible()) return false;
  return XClickAt(w->mapToGlobal(w->rect().center()), settle_ms);
}

// Real X input into dialogs that run their own modal loops: the steps run
// one at a time from a timer, in whatever loop runs then.  A step gives
// false while what it waits for has not come (it is tried again at the next
// tick); a step only sends input or looks, it never runs a loop itself.
// Steps not done within `limit_ms` fail the test, and the modal windows
// left are closed so that their loops return.
class XSteps {
 public:
  explicit XSteps(std::vector<std::function<bool()>> steps, int limit_ms = 60000) : steps_(std::move(steps)) {
    clock_.start();
    timer_.setInterval(150);
    QObject::connect(&timer_, &QTimer::timeout, [this, limit_ms] {
      if (busy_ || done()) return;
      if (clock_.elapsed() > limit_ms) {
        ADD_FAILURE() << "stuck at step " << next_;
        next_ = steps_.size();
        for (int i = 0; i < 10; ++i)
          if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        return;
      }
      busy_ = true;
      if (steps_[next_]()) ++next_;
      busy_ = false;
    });
    timer_.start();
  }
  bool done() const { return next_ >= steps_.size(); }

 private:
  std::vector<std::function<bool()>> steps_;
  size_t next_ = 0;
  bool busy_ = false;
  QElapsedTimer clock_;
  QTimer timer_;
};

// A click at the middle of a visible widget (at `at` of it when given), its
// events left to the loop.
inline bool XPress(QWidget* w, QPoint at = QPoint(-1, -1)) {
  if (!w || !w->isVisible()) return false;
  const QPoint p = w->mapToGlobal(at.x() < 0 ? w->rect().center() : at);
  return XTool({"mousemove", "--sync", std::to_string(p.x()), std::to_string(p.y()), "click", "1"});
}

// Answers the file chooser that is modal `ms` from now with real X input:
// the pointer over it, `text` typed, Return; *typed tells whether it was.
inline void XAnswerChooserLater(int ms, const std::string& text, bool* typed) {
  QTimer::singleShot(ms, [text, typed] {
    auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!chooser) return;
    const QPoint g = chooser->mapToGlobal(chooser->rect().center());
    *typed = XTool({"mousemove", "--sync", std::to_string(g.x()), std::to_string(g.y())}) &&
             XTool({"type", "--delay", "15", text}) && XTool({"key", "Return"});
  });
}

// Shows `window` at `width` x `height` and waits until it is exposed (the
// test fails when it is not).
void ShowExposed(QWidget* window, int width, int height);

// What a window test switches off for each test beyond what every one does.
struct WindowSwitches {
  bool progress_bar_off = false;    // the engine's progress bar prints nothing
  bool download_debug_off = false;  // the download window's Debug stays hidden
};

// The fixture every window test stands on.  A test program whose windows
// need the family register objects adds them in its own SetUpTestSuite,
// after this one's.
class WindowTest : public ::testing::Test {
 protected:
  explicit WindowTest(WindowSwitches switches = {}) : switches_(switches) {}

  // ZR_ROOT and the root folder at the build's installation tree, the
  // message catalogue and the command table.
  static void SetUpTestSuite();
  // The application, console echo off, the switches, the log capture.
  void SetUp() override;
  // The log hook removed.
  void TearDown() override;

  // Waits until the download worker's thread has finished its work.
  static void WaitForWorker();
  // A window that runs jobs on the download worker, at the end of a test:
  // its job waited for (up to a minute) unless `wait_for_job` is false,
  // the window closed and deleted (it deletes itself on close), then the
  // worker waited for.
  template <class Window>
  static void CloseAfterJob(QPointer<Window>& window, bool wait_for_job = true) {
    if (window) {
      if (wait_for_job) SpinUntil([&] { return !window->jobOutstanding(); }, 60000);
      window->close();
      SpinUntil([&] { return window.isNull(); });
    }
    WaitForWorker();
  }

 private:
  WindowSwitches switches_;
};

}  // namespace qn_test
