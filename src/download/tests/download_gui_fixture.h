// The download window under test: a temporary HOME and working folder,
// probehost with the demo chain in HOME's server row, bitstreams from
// sim_bit, and a watcher that answers the window's message boxes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/svf/server_client.h"
#include "gui/ini_settings.h"
#include "log/log.h"
#include "platform/process.h"
#include "screen_support.h"
#include "test_support.h"
#include "ui/message.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '{' << l.join(", ").toStdString() << '}'; }
QT_END_NAMESPACE

namespace dl_test {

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

inline void Spin(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Every log line since the last ClearLog (the hook is installed by
// InstallLogCapture).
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

// Message boxes shown while it lives: id and text of each, answered by a
// button (OK by default) after it has been seen.
class BoxWatcher {
 public:
  struct Box {
    QString id, title, text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;  // what Enter presses
  };
  explicit BoxWatcher(QMessageBox::StandardButton answer = QMessageBox::Ok) : answer_(answer) {
    timer_.setInterval(30);
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start();
  }
  std::vector<Box> boxes;
  // Each box is held open this long before it is answered (what happens
  // meanwhile is under test); on_seen runs when a box first shows.
  int hold_ms = 0;
  std::function<void(const Box&)> on_seen;
  int count(const QString& id) const {
    int n = 0;
    for (const Box& b : boxes) n += b.id == id;
    return n;
  }
  QString lastText() const { return boxes.empty() ? QString() : boxes.back().text; }

 private:
  void poll() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (!box || !box->isVisible()) continue;
      if (!box->property("qn_seen").toBool()) {
        box->setProperty("qn_seen", true);
        shown_.start();
        QAbstractButton* def = box->defaultButton();
        boxes.push_back({box->objectName(), box->windowTitle(), box->text(), box->standardButtons(),
                         def ? box->standardButton(def) : QMessageBox::NoButton});
        const std::string shot = "box_" + box->objectName().toStdString();
        qn_test::SaveScreen(box, shot);
        if (on_seen) on_seen(boxes.back());
      }
      if (hold_ms > 0 && shown_.elapsed() < hold_ms) continue;
      // A box without the answer or OK (a question the test did not
      // expect) gets No or Cancel: the test fails on what follows, it does
      // not hang, and nothing is burnt.
      QAbstractButton* b = box->button(answer_);
      if (!b) b = box->button(QMessageBox::Ok);
      if (!b) b = box->button(QMessageBox::No);
      if (!b) b = box->button(QMessageBox::Cancel);
      if (b) b->click();
    }
  }
  QMessageBox::StandardButton answer_;
  QTimer timer_;
  QElapsedTimer shown_;
};

// Real X input into this process's widgets (xdotool): a click at the
// middle of a widget, then the events it raised are handled.
inline bool XClick(QWidget* w) {
  if (!w || !w->isVisible()) return false;
  const QPoint g = w->mapToGlobal(w->rect().center());
  qn_test::RunOptions o;
  o.timeout_ms = 20000;
  const bool ok = qn_test::RunProgram("/usr/bin/xdotool", {"mousemove", "--sync", std::to_string(g.x()),
                                                           std::to_string(g.y()), "click", "1"},
                                      o)
                      .exit_code == 0;
  Spin(400);
  return ok;
}

// The visible message box `id`, or null.
inline QMessageBox* ShownBox(const QString& id) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->objectName() == id) return box;
  return nullptr;
}

// probehost on a free port with the demo chain; its row is HOME's server
// row, the one the window's server dialog connects at start.
class DemoServer {
 public:
  explicit DemoServer(const std::filesystem::path& home, const std::vector<std::string>& extra = {}) {
    port_ = qn_test::FreeLoopbackPort();
    scan_log_ = home / "scan.log";
    std::vector<std::string> argv = {qn_test::StageBin("probehost").string(), "-r", "-f", "0", "-s",
                                     std::to_string(port_), "--chain", QN_DEMO_CHAIN, "--scan-log",
                                     scan_log_.string(), "--max-seconds", "300"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    if (!child_.Start(argv)) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!listening_ && std::chrono::steady_clock::now() < until) {
      ServerStartup();
      listening_ = ServerConnect("127.0.0.1", static_cast<uint16_t>(port_), 10);
      ServerCloseSocket();
      if (!listening_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    gui::IniSettings s(QStringLiteral("Debug Server Setting"));
    s.setValue(QStringLiteral("Cable Mode"), QStringLiteral("KV-LINK-FT(Remote)"));
    s.setValue(QStringLiteral("IP/Domain"), QStringLiteral("IPv4/IPv6-Server_1-127.0.0.1-%1-;").arg(port_));
    s.setValue(QStringLiteral("Server Name"), QStringLiteral("Server_1"));
    s.save();
  }
  ~DemoServer() {
    child_.Kill(9);
    child_.Wait(5000);
  }
  bool listening() const { return listening_; }
  int port() const { return port_; }
  const std::filesystem::path& scanLog() const { return scan_log_; }

 private:
  qn_platform::ChildProcess child_;
  int port_ = 0;
  std::filesystem::path scan_log_;
  bool listening_ = false;
};

// probehost options that make the demo download last a few seconds: the
// TCK-rate cap where probehost has it, else a cap on the wire's bytes.
inline std::vector<std::string> SlowServerArgs() {
  qn_test::RunOptions opts;
  opts.timeout_ms = 10000;
  const auto r = qn_test::RunProgram(qn_test::StageBin("probehost"), {"--help"}, opts);
  if ((r.out + r.err).find("--tck-rate") != std::string::npos) return {"--tck-rate", "1000000"};
  return {"--bytes-per-second", "3000000"};
}

// A QV3 bitstream from sim_bit; false when sim_bit failed.
inline bool SimBit(const std::filesystem::path& out, const std::string& idcode = "") {
  std::vector<std::string> args = {"-device", "varkel_20", "-o", out.string()};
  if (!idcode.empty()) {
    args.push_back("-idcode");
    args.push_back(idcode);
  }
  qn_test::RunOptions opts;
  opts.timeout_ms = 60000;
  return qn_test::RunProgram(qn_test::StageBin("sim_bit"), args, opts).exit_code == 0;
}

// HOME and the working folder in a temporary folder for each test.
class Home {
 public:
  Home() {
    old_home_ = qgetenv("HOME");
    qputenv("HOME", dir.path().string().c_str());
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
  }
  ~Home() {
    std::filesystem::current_path(old_cwd_);
    qputenv("HOME", old_home_);
  }
  qn_test::TempDir dir;

 private:
  QByteArray old_home_;
  std::filesystem::path old_cwd_;
};

}  // namespace dl_test
