// The download window's Run against the same `download` line evaluated as
// the console evaluates it, both into an uncapped probehost, plus the file
// monitor's poll.  Needs an X display (xvfb-run).
//
//   gui_download_bench [MB] [bin folder] [rounds]
//       (defaults: 16, the stage bin/ beside this build, 3)
//
// The input is the synthetic bitstream of download_bench's "big" case: a
// TR6 part whose frames grow to give about MB megabytes.  Each round runs
// the window and the console, each in a process of its own with its own
// probehost, in alternating order; each figure is the best of the rounds.
//
//   window   a DownloadGui on the server row of a fresh HOME, the file
//            added, the Run action triggered; measured from the trigger to
//            the window's own result.  A 10 ms timer on the GUI thread
//            runs meanwhile and its largest lateness is reported.
//   console  the line the window built, evaluated on the main thread's
//            interpreter with the server host set as the row sets it.
//
// Figures of each: wall time; CPU time of the process (all its threads)
// and of its probehost over the run; the peak RSS added by the run (the
// peak is reset just before the run, /proc/self/clear_refs).  Then the time
// of one poll of the file monitor over 1,000 files (best and median of 50).
//
// Children: "gui_download_bench --one gui|console <folder> <bin>",
// "gui_download_bench --monitor <folder>".
#include <sys/resource.h>
#include <sys/wait.h>
#include <tcl.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_handlers.h"
#include "config/cfgreg/config_regs.h"
#include "config/svf/host_settings.h"
#include "config/svf/progress.h"
#include "config/svf/server_client.h"
#include "download/download_gui.h"
#include "download/file_monitor.h"
#include "gui/download_thread.h"
#include "gui/ini_settings.h"
#include "jtag_chain.h"
#include "log/log.h"
#include "platform/process.h"
#include "platform/sysinfo.h"
#include "sim_bit.h"
#include "ui/interp.h"
#include "ui/message.h"
#include "ui/product.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double CpuSelf() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of another process so far (0 when it cannot be read).
double CpuOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string f;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i)
    if (i == 14 || i == 15) ticks += std::atof(f.c_str());
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A "VmRSS"/"VmHWM" line of /proc/self/status, in kB.
double StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + std::string(key).size() + 1);
  return 0;
}

// Resets the peak RSS to the current RSS and returns that RSS.
double ResetPeakRss() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return StatusKb("VmRSS");
}

// download_bench's "big" input: x.bit and chain.json in `dir`.
bool WriteInputs(double mb, const fs::path& dir) {
  fs::create_directories(dir);
  probehost::JtagChain chain;
  const std::string device = "tr6_4";
  chain.SetSingle(device);
  simbit::BurstSpec spec;
  spec.device = device;
  spec.idcode = chain.config(0)->idcode();
  spec.frames = 40000;  // the simulated device takes at most 65536 frames: the frames grow instead
  spec.frame_bits = static_cast<uint32_t>(mb * 1024 * 1024 * 8 / spec.frames - 48) / 8 * 8;
  const std::string chain_json = "{\"devices\":[{\"device\":\"" + device + "\",\"frame_bits\":" +
                                 std::to_string(spec.frame_bits) + ",\"frames\":" + std::to_string(spec.frames) + "}]}";
  std::string error;
  if (!simbit::WriteFileAtomic((dir / "x.bit").string(), simbit::BurstBit(spec), error) ||
      !simbit::WriteFileAtomic((dir / "chain.json").string(), chain_json, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  return true;
}

int FreePort() {
  for (int i = 0; i < 100; ++i) {
    const int port = 20000 + static_cast<int>((Clock::now().time_since_epoch().count() / 7 + i * 977) % 40000);
    ServerStartup();
    const bool taken = ServerConnect("127.0.0.1", static_cast<uint16_t>(port), 10);
    ServerCloseSocket();
    if (!taken) return port;
  }
  return 0;
}

bool StartServer(qn_platform::ChildProcess& server, const std::string& bin, int port) {
  if (!server.Start({bin + "/probehost", "-r", "-f", "1", "-s", std::to_string(port), "--chain", "chain.json",
                     "--max-seconds", "600"}))
    return false;
  for (int i = 0; i < 500; ++i) {
    ServerStartup();
    const bool up = ServerConnect("127.0.0.1", static_cast<uint16_t>(port), 10);
    ServerCloseSocket();
    if (up) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// One measured run in this process; writes "key=value" words to
// <folder>/<kind>.txt.
int RunOne(const std::string& kind, const std::string& dir, const std::string& bin) {
  // As the program starts, and as its window module starts.
  platform::KeepFreedMemoryForReuse();
  if (kind == "gui") gui::mapLargeBlocks();
  setenv("ZR_ROOT", fs::path(bin).parent_path().c_str(), 1);
  InitRootDir((bin + "/qn_commands_prompt").c_str());
  RegisterMessageCatalogue();
  RegisterCommandTable();
  registerGuiParamCommands();
  CreateConfigRegs();
  fs::current_path(dir);
  const fs::path home = fs::path(dir) / ("home-" + kind + "-" + std::to_string(getpid()));
  fs::create_directories(home);
  setenv("HOME", home.c_str(), 1);

  qn_platform::ChildProcess server;
  const int port = FreePort();
  if (!StartServer(server, bin, port)) {
    std::fprintf(stderr, "probehost did not start\n");
    return 1;
  }
  std::ostringstream out;
  int rc = 1;
  double wall = 0, cpu = 0, added_kb = 0, late_ms = -1;
  if (kind == "console") {
    consoleEcho = true;
    progressBar().enabled = true;
    std::ifstream in(fs::path(dir) / "line.txt");
    std::string line;
    std::getline(in, line);
    SetServerHost("127.0.0.1:" + std::to_string(port));
    const double base = ResetPeakRss();
    const double cpu0 = CpuSelf() + CpuOf(server.pid());
    const auto t0 = Clock::now();
    rc = EvalTclScript(line) == TCL_OK ? 0 : 1;
    wall = Seconds(t0, Clock::now());
    cpu = CpuSelf() + CpuOf(server.pid()) - cpu0;
    added_kb = StatusKb("VmHWM") - base;
  } else {
    int argc = 1;
    char name[] = "gui_download_bench";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    progressBar().enabled = false;
    consoleEcho = false;
    {
      gui::IniSettings s(QStringLiteral("Debug Server Setting"));
      s.setValue(QStringLiteral("Cable Mode"), QStringLiteral("KV-LINK-FT(Remote)"));
      s.setValue(QStringLiteral("IP/Domain"), QStringLiteral("IPv4/IPv6-Server_1-127.0.0.1-%1-;").arg(port));
      s.setValue(QStringLiteral("Server Name"), QStringLiteral("Server_1"));
      s.save();
    }
    auto* w = new dl_gui::DownloadGui("", "", "", "", "");
    w->show();
    w->resize(1600, 900);
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    w->addChosenFiles({QString::fromStdString((fs::path(dir) / "x.bit").string())});
    QAction* run = w->findChild<QAction*>(QStringLiteral("Run"));
    if (!run || !run->isEnabled()) {
      std::fprintf(stderr, "the window cannot run: %s\n", w->statusText().toStdString().c_str());
    } else {
      QElapsedTimer tick;
      qint64 last = 0, worst = 0;
      QTimer timer;
      timer.setTimerType(Qt::PreciseTimer);
      timer.setInterval(10);
      QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = tick.elapsed();
        worst = std::max(worst, now - last - 10);
        last = now;
      });
      const double base = ResetPeakRss();
      const double cpu0 = CpuSelf() + CpuOf(server.pid());
      const auto t0 = Clock::now();
      tick.start();
      timer.start();
      run->trigger();
      // The event loop waits for events (the result, the window's own
      // timers and this one) as the program's does.
      QEventLoop loop;
      QTimer check;
      QObject::connect(&check, &QTimer::timeout, [&] {
        if (!w->jobOutstanding()) loop.quit();
      });
      QObject::connect(w, &dl_gui::DownloadGui::SigDownloadFinished, &loop, &QEventLoop::quit);
      check.start(20);
      if (w->jobOutstanding()) loop.exec();
      while (w->jobOutstanding()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      wall = Seconds(t0, Clock::now());
      timer.stop();
      cpu = CpuSelf() + CpuOf(server.pid()) - cpu0;
      added_kb = StatusKb("VmHWM") - base;
      late_ms = static_cast<double>(worst);
      rc = w->statusText() == QLatin1String("PROGRAM_SRAM success !") ? 0 : 1;
      if (rc) std::fprintf(stderr, "window: %s\n", w->statusText().toStdString().c_str());
      std::ofstream(fs::path(dir) / "line.txt") << w->lastCommand().toStdString() << "\n";
    }
    w->close();
    delete w;
    gui::DownloadThread::instance()->wait();
  }
  server.Kill(9);
  server.Wait(5000);
  out << "rc=" << rc << " wall=" << wall << " cpu=" << cpu << " added_kb=" << added_kb << " late_ms=" << late_ms;
  std::ofstream(fs::path(dir) / (kind + ".txt")) << out.str() << "\n";
  fflush(nullptr);
  _exit(rc);  // the worker's and the engine's objects are process-wide: no teardown to measure
}

// One poll of the file monitor over 1,000 watched files.
int RunMonitor(const std::string& dir) {
  int argc = 1;
  char name[] = "gui_download_bench";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  const fs::path folder = fs::path(dir) / "monitor";
  fs::create_directories(folder);
  dl_gui::FileSystemWatcher scanner(nullptr);
  for (int i = 0; i < 1000; ++i) {
    const fs::path p = folder / ("f" + std::to_string(i) + ".bit");
    std::ofstream(p) << "x";
    scanner.store(QString::fromStdString(p.string()));
  }
  std::vector<double> ms;
  int changes = 0;
  for (int i = 0; i < 50; ++i) {
    QElapsedTimer t;
    t.start();
    changes += static_cast<int>(scanner.collectChanges().size());
    ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
  }
  std::sort(ms.begin(), ms.end());
  std::ofstream(fs::path(dir) / "monitor.txt") << "best=" << ms.front() << " median=" << ms[ms.size() / 2]
                                                << " changes=" << changes << "\n";
  return 0;
}

std::map<std::string, double> ReadWords(const fs::path& file) {
  std::map<std::string, double> values;
  std::ifstream in(file);
  std::string w;
  while (in >> w) {
    const auto eq = w.find('=');
    if (eq != std::string::npos) values[w.substr(0, eq)] = std::atof(w.c_str() + eq + 1);
  }
  return values;
}

// Runs a child of this program with its output kept away from the figures.
std::map<std::string, double> RunChild(const std::string& self, const std::vector<std::string>& args,
                                       const fs::path& result) {
  fs::remove(result);
  std::vector<std::string> argv = {self};
  argv.insert(argv.end(), args.begin(), args.end());
  qn_platform::SpawnOptions opts;
  opts.stdout_path = "/dev/null";
  qn_platform::ChildProcess child;
  if (!child.Start(argv, opts) || !child.Wait(900000)) return {{"rc", 1}};
  auto values = ReadWords(result);
  if (values.empty()) values["rc"] = 1;
  return values;
}

void KeepBest(std::map<std::string, double>& best, const std::map<std::string, double>& round) {
  for (const auto& [key, value] : round) {
    auto it = best.find(key);
    if (it == best.end())
      best[key] = value;
    else
      it->second = key == "rc" ? std::max(it->second, value) : std::min(it->second, value);
  }
}

const char* Verdict(bool ok) { return ok ? "ok" : "OVER"; }

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && std::string(argv[1]) == "--one") return RunOne(argv[2], argv[3], argv[4]);
  if (argc >= 3 && std::string(argv[1]) == "--monitor") return RunMonitor(argv[2]);
  const std::string self = fs::canonical("/proc/self/exe").string();
  const double mb = argc > 1 ? std::atof(argv[1]) : 16;
  const std::string bin = argc > 2 ? argv[2] : (fs::path(self).parent_path().parent_path() / "stage" / "bin").string();
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  const fs::path dir = fs::temp_directory_path() / ("gui_download_bench." + std::to_string(getpid()));
  if (!WriteInputs(mb, dir)) return 1;
  std::printf("input: %.2f MB, %d rounds, best of each\n", static_cast<double>(fs::file_size(dir / "x.bit")) / 1048576.0,
              rounds);
  std::map<std::string, double> g, c;
  for (int r = 0; r < rounds; ++r) {
    // The window builds the line; after the first round the order alternates.
    const bool gui_first = r % 2 == 0 || !fs::exists(dir / "line.txt");
    for (int k = 0; k < 2; ++k) {
      const bool gui = (k == 0) == gui_first;
      const std::string kind = gui ? "gui" : "console";
      KeepBest(gui ? g : c, RunChild(self, {"--one", kind, dir.string(), bin}, dir / (kind + ".txt")));
    }
  }
  std::ifstream line_in(dir / "line.txt");
  std::string line;
  std::getline(line_in, line);
  std::printf("line: %s\n", line.c_str());
  if (g["rc"] != 0 || c["rc"] != 0) {
    std::printf("failed: window rc %g, console rc %g\n", g["rc"], c["rc"]);
    return 1;
  }
  std::printf("%-8s %9s %9s %14s %16s\n", "", "wall s", "CPU s", "added RSS MB", "timer late ms");
  std::printf("%-8s %9.3f %9.3f %14.1f %16.0f\n", "window", g["wall"], g["cpu"], g["added_kb"] / 1024.0, g["late_ms"]);
  std::printf("%-8s %9.3f %9.3f %14.1f %16s\n", "console", c["wall"], c["cpu"], c["added_kb"] / 1024.0, "-");
  const double wall = 100.0 * (g["wall"] / c["wall"] - 1);
  const double cpu = 100.0 * (g["cpu"] / c["cpu"] - 1);
  const double rss = c["added_kb"] > 0 ? 100.0 * (g["added_kb"] / c["added_kb"] - 1) : 0;
  std::printf("window vs console: wall %+.1f %% (%s, aim 5 %%), CPU %+.1f %% (%s, aim 5 %%), added RSS %+.1f %% (%s, "
              "aim 10 %%)\n",
              wall, Verdict(wall <= 5), cpu, Verdict(cpu <= 5), rss, Verdict(rss <= 10));
  std::printf("GUI timer of 10 ms: at most %.0f ms late (%s, aim 50 ms)\n", g["late_ms"], Verdict(g["late_ms"] <= 50));
  auto m = RunChild(self, {"--monitor", dir.string()}, dir / "monitor.txt");
  if (m.count("median") == 0)
    std::printf("file monitor poll: failed\n");
  else
    std::printf("file monitor poll of 1,000 files: best %.2f ms, median %.2f ms (%s, aim 10 ms)\n", m["best"],
                m["median"], Verdict(m["median"] < 10));
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
