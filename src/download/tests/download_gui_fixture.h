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
#include "window_fixture.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '{' << l.join(", ").toStdString() << '}'; }
QT_END_NAMESPACE

namespace dl_test {

// The window test's application, event loops and log capture.
using qn_test::App;
using qn_test::CaptureLine;
using qn_test::InstallLogCapture;
using qn_test::ReadLog;
using qn_test::Spin;
using qn_test::SpinUntil;
using qn_test::XClick;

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

// The visible message box `id`, or null.
inline QMessageBox* ShownBox(const QString& id) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->objectName() == id) return box;
  return nullptr;
}

// The server row that the window's server dialog connects at start:
// probehost on 127.0.0.1:`port` as "Server_1", written into the settings
// file `ini` (HOME's own when empty).
inline void WriteServerRow(int port, const QString& ini = QString()) {
  gui::IniSettings s(QStringLiteral("Debug Server Setting"), ini);
  s.setValue(QStringLiteral("Cable Mode"), QStringLiteral("KV-LINK-FT(Remote)"));
  s.setValue(QStringLiteral("IP/Domain"), QStringLiteral("IPv4/IPv6-Server_1-127.0.0.1-%1-;").arg(port));
  s.setValue(QStringLiteral("Server Name"), QStringLiteral("Server_1"));
  s.save();
}

// The settings file of HOME `home`, its folder made.
inline QString HomeSettingsFile(const std::filesystem::path& home) {
  std::filesystem::create_directories(home / ".korvane" / "Scrivet");
  return QString::fromStdString((home / ".korvane" / "Scrivet" / "settings.ini").string());
}

// The program run in folder `dir` with HOME at <dir>/home and the build's
// ZR_ROOT (a recorded script played in a fresh home).
inline qn_test::RunResult RunInFreshHome(const std::filesystem::path& dir, const std::vector<std::string>& args,
                                         int timeout_ms) {
  qn_test::RunOptions o;
  o.cwd = dir;
  o.env["HOME"] = (dir / "home").string();
  o.env["ZR_ROOT"] = qn_test::StageDir().string();
  o.timeout_ms = timeout_ms;
  return qn_test::RunProgram(qn_test::StageBin("qn_commands_prompt"), args, o);
}

// The console program run on `lines`, then "exit", in folder `dir`, which
// is also its HOME, with the build's ZR_ROOT.
inline qn_test::RunResult RunConsole(const std::filesystem::path& dir, const std::string& lines,
                                     const std::vector<std::string>& args = {}, int timeout_ms = 60000) {
  qn_test::RunOptions o;
  o.cwd = dir;
  o.env["ZR_ROOT"] = qn_test::StageDir().string();
  o.env["HOME"] = dir.string();
  o.stdin_text = lines + "exit\n";
  o.timeout_ms = timeout_ms;
  return qn_test::RunProgram(qn_test::StageBin("qn_commands_prompt"), args, o);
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
    WriteServerRow(port_);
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
