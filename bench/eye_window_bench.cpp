// The margin-analysis window's data roads, one child process per case so
// that each peak memory is its own:
//
//   eye_window_bench [percent] [rounds] [bin folder]   (default 100 1: whole scans, once)
//
// 1. A DFE scan of an NW2P100 lane into probehost (chain-file "eye" lane)
//    by the read thread, against ReadPhyConfigValue in a plain loop on the
//    same die in the same run: accesses/s of both and their ratio (aim: 90 %
//    or more); then the same scan with the register log (QSX_TEST) on: its
//    cost (aim: under 10 %).  `percent` stops each scan after that share of
//    its columns; with `rounds` above 1 the direct loop, the plain scan and
//    the logged scan take turns that many times and the best of each counts
//    (the rates of a shared machine vary from one second to the next).
// 2. A group-0 raw-data file of depth 5000 (5000 rows of 32, written by the
//    raw-data writer) read by the window's reader and analysed by the eye
//    core (bathtub and eye map): MB/s of the read, whole time (aim: under
//    2 s), peak (aim: 300 MB).
// 3. A counter raw-data file of 98,304 lines through the window's reader and
//    the counter eye map: time (aim: under 0.2 s).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_handlers.h"
#include "commands/regaccess/phy_access.h"
#include "commands/regbus/reg_access.h"
#include "commands/regaccess/serdes_modes.h"
#include "config/cfgreg/config_regs.h"
#include "config/svf/host_settings.h"
#include "config/svf/svf_on_cable.h"
#include "download/qsx/eyecore/eye_analysis_core.h"
#include "download/qsx/jtag_read_thread.h"
#include "download/qsx/qsx_eye_diagram.h"
#include "gui/gui_debug_modes.h"
#include "log/log.h"
#include "platform/process.h"
#include "ui/message.h"
#include "ui/product.h"

namespace {

namespace fs = std::filesystem;
using dl_gui::JtagReadThread;
using dl_gui::SampleTable;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The port comes from the process id alone and lies between 20000 and 39999: pid 45123 gives 20000
// + 5123 = 25123. It is called inside the forked case, so the child's pid counts, and benches
// running side by side normally get different ports.
int FreePort() { return 20000 + static_cast<int>(getpid() % 20000); }

// Owns the probehost process for the length of one case. It is a local of the case body, so the
// destructor runs on early returns too, before Case leaves through _exit, which would run no
// destructors.
struct Server {
  qn_platform::ChildProcess child;
  // Returns false when the process cannot be started or the host address is refused; the case then
  // ends without measuring.
  bool Start(const fs::path& bin, const fs::path& chain, int port) {
    if (!child.Start({(bin / "probehost").string(), "-r", "-f", "1", "-s", std::to_string(port), "--chain",
                      chain.string(), "--max-seconds", "1200"}))
      return false;
    // Gives the new process time to open its port before the client side is pointed at it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return SetServerHost("127.0.0.1:" + std::to_string(port));
  }
  // The client side lets go first, closing the kept link and clearing the host while the server
  // still runs; then the process is killed and waited for, so none is left behind.
  ~Server() {
    CloseKeptCableLink();
    ClearServerHost();
    child.Kill(9);
    child.Wait(5000);
  }
};

// Forks, runs the body in the child and prints the child's peak memory after it ends. Whatever the
// body changes in memory is lost to the parent and to later cases; just files on disk carry over.
void Case(const char* name, const std::function<void()>& body) {
  // Text still buffered at the fork would be copied into the child and printed twice.
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    // _exit does not flush stdio, so the child's output has to be flushed by hand; it also skips
    // exit handlers and static destructors inherited from the parent.
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  rusage use{};
  wait4(pid, &status, 0, &use);
  // On Linux ru_maxrss is in kilobytes, so 307200 prints as 300.0 MB. A body that reports its own
  // failure and returns still exits with 0; "(failed)" means the child itself died.
  std::printf("%-44s peak %6.1f MB%s\n", name, use.ru_maxrss / 1024.0, status == 0 ? "" : "  (failed)");
}

// Creates the application on the first call and hands out the same object afterwards. It is first
// called inside a case, after the fork, so no Qt state is shared between cases.
QApplication& App() {
  // QApplication keeps a reference to argc and uses argv for its whole life, so these have to be
  // static rather than locals.
  static int argc = 1;
  static char name[] = "eye_window_bench";
  static char* argv[] = {name, nullptr};
  if (!qEnvironmentVariableIsSet("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

struct ScanResult {
  bool ok = false;
  size_t rows = 0;
  uint64_t accesses = 0;
  // Zero also marks a result that no scan has filled yet; the choice of the best round relies on
  // that.
  double seconds = 0;
  double cpu = 0;  // this process's CPU seconds (user + system)
};

// Counts all threads of the process, so the read thread's work is included, but not the CPU time
// of probehost, which is a separate process.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

// One DFE read of lane 0 by the thread, stopped after `percent` of its
// columns (100: the whole scan).
ScanResult Scan(int percent) {
  App();
  ScanResult r;
  auto* t = new JtagReadThread("DFE", 0, 17, 0, QString::fromStdString(GetRootDir() + "ip/qsx/eye_log.txt"));
  // Turns null if the thread object is destroyed, so the handlers below can test it before they
  // touch the thread.
  QPointer<JtagReadThread> guard(t);
  QEventLoop loop;
  // With the loop as context object, signals emitted in the read thread are queued and handled in
  // this thread while the loop runs. The handlers can therefore write the locals without a lock,
  // and the connections end with the loop.
  QObject::connect(t, &JtagReadThread::sigProgress, &loop, [&](int p) {
    if (p >= percent && percent < 100 && guard) guard->stop();
  });
  bool error = false;
  QObject::connect(t, &JtagReadThread::sigError, &loop, [&](QString) { error = true; });
  QObject::connect(t, &JtagReadThread::sigFinished, &loop, [&](SampleTable table) {
    r.rows = table.size();
    // A full scan has to deliver exactly 98304 rows. A scan cut short by percent may have any
    // number of rows, but an error reported before the finish still fails it.
    r.ok = !error && (table.size() == 98304 || percent < 100);
    r.accesses = guard ? guard->accessCount() : 0;
    loop.quit();
  });
  // Both clocks start before the thread does, so its start-up is part of the measured time.
  const auto start = std::chrono::steady_clock::now();
  const double cpu = CpuSeconds();
  t->startRun();
  loop.exec();
  r.seconds = Seconds(start);
  r.cpu = CpuSeconds() - cpu;
  // Delivers what is still queued for this thread before the locals go away; the times are already
  // taken, so this does not count.
  QCoreApplication::processEvents();
  return r;
}

// The same scan into a register file in memory (no cable): what the
// thread and its log cost per access by themselves.
ScanResult MemoryScan() {
  App();
  ScanResult r;
  auto* t = new JtagReadThread("DFE", 0, 17, 0, QString::fromStdString(GetRootDir() + "ip/qsx/eye_log.txt"));
  QPointer<JtagReadThread> guard(t);
  // Shared pointers, because both register functions work on the same map and flag and are handed
  // over by value to the thread object, which this function does not delete.
  auto regs = std::make_shared<std::map<uint32_t, uint32_t>>();
  auto measuring = std::make_shared<bool>(false);
  // A register that was never written reads as 0, since the map creates the missing entry.
  t->setRegisterPort({[regs, measuring](uint32_t a, uint32_t& v) {
                        v = (*regs)[a];
                        // Writing 0x10000 to 0x2C8 raises the flag, and reads of 0x18C then carry
                        // bit 2 on top of the stored value; writing 0 to 0x2C8 drops it again. A
                        // poll for that bit is thus answered at once, with no hardware delay in
                        // the figures.
                        if (a == 0x18C && *measuring) v |= 4;
                        return true;
                      },
                      [regs, measuring](uint32_t a, uint32_t v) {
                        (*regs)[a] = v;
                        if (a == 0x2C8) *measuring = (v & 0x10000) != 0;
                        return true;
                      }});
  QEventLoop loop;
  QObject::connect(t, &JtagReadThread::sigFinished, &loop, [&](SampleTable table) {
    r.rows = table.size();
    r.ok = table.size() == 98304;
    r.accesses = guard ? guard->accessCount() : 0;
    loop.quit();
  });
  const auto start = std::chrono::steady_clock::now();
  const double cpu = CpuSeconds();
  t->startRun();
  loop.exec();
  r.seconds = Seconds(start);
  r.cpu = CpuSeconds() - cpu;
  QCoreApplication::processEvents();
  return r;
}

// Runs once in main before the first fork, so each child inherits the filled tables and their
// set-up is in no case's time.
void Setup() {
  consoleEcho = false;
  RegisterMessageCatalogue();
  RegisterCommandTable();
  CreateConfigRegs();
}

// The window's reader is given no path, so the file name has to be put into this line edit first.
// The edit is found by its object name; if there is none, the result is an empty string.
QString RawFileEditText(dl_gui::QsxEyeDiagram& w, const QString& path) {
  auto* edit = w.findChild<QLineEdit*>(QStringLiteral("Raw_File"));
  if (edit) edit->setText(path);
  return edit ? edit->text() : QString();
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number reads as 0 and becomes 1; 250 becomes 100.
  const int percent = argc > 1 ? std::max(1, std::min(100, std::atoi(argv[1]))) : 100;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
  // By default the bin folder is looked for beside the bench's own folder:
  // build/bench/eye_window_bench leads to build/stage/bin.
  const fs::path bin = argc > 3 ? fs::path(argv[3]) : fs::path(argv[0]).parent_path().parent_path() / "stage" / "bin";
  const fs::path dir = fs::temp_directory_path() / ("eye_window_bench_" + std::to_string(getpid()));
  fs::create_directories(dir / "ip" / "qsx");
  fs::create_directories(dir / "bin");
  for (const char* f : {"step14b_filter.txt", "map_color.csv"}) {
    // With an error code a missing file does not throw; the bench goes on without it.
    std::error_code ec;
    fs::copy_file(bin.parent_path() / "ip" / "qsx" / f, dir / "ip" / "qsx" / f, ec);
  }
  // Has to be set before InitRootDir. The scans write their log below GetRootDir(), while the
  // cases below look for it in this temporary folder, so both must be the same place.
  setenv("ZR_ROOT", dir.c_str(), 1);
  InitRootDir((bin / "qn_commands_prompt").c_str());
  Setup();
  // The temporary stream is closed at the end of the statement, so the file is complete before
  // probehost opens it.
  std::ofstream(dir / "p100.json") << R"({"devices":[{"device":"nw2_100p","eye":{"seed":5}}]})";

  Case("DFE scan NW2P100 into probehost", [&] {
    Server s;
    if (!s.Start(bin, dir / "p100.json", FreePort())) return;
    SelectQsxDevice("nw2_100p");
    SetJtagSpeed(9);
    // The access mode has to be set before any register is read or written; the second selection
    // is tried only if the first succeeds.
    if (!SetPhyJtagSel(0, 0, "nw2_100p") || !SetPhyCrParaSel(0, 0, 0, "nw2_100p")) {
      std::printf("  the access mode failed\n");
      return;
    }
    // The direct rate: before each round and after the last (the best counts).
    double direct_cpu_us = 0;  // CPU per read of the best direct loop
    // Returns reads per second, or 0 if a single read fails, so a broken link cannot pass as a
    // fast one: 10000 good reads in 2 s give 5000. The lowest CPU time per read is kept on the
    // side.
    auto direct = [&direct_cpu_us] {
      const int reads = 10000;
      const auto t = std::chrono::steady_clock::now();
      const double cpu = CpuSeconds();
      int ok = 0;
      for (int i = 0; i < reads; ++i) {
        uint32_t v = 0;
        ok += ReadPhyConfigValue(0x10, v, 0);
      }
      const double sec = Seconds(t);
      const double us = (CpuSeconds() - cpu) / reads * 1e6;
      if (direct_cpu_us == 0 || us < direct_cpu_us) direct_cpu_us = us;
      return ok == reads ? reads / sec : 0.0;
    };
    // The scan's own mix (three writes and a read a measurement), directly.
    double mix_best = 0;
    auto mix = [&mix_best] {
      const int groups = 2500;
      const auto t = std::chrono::steady_clock::now();
      int ok = 0;
      for (int i = 0; i < groups; ++i) {
        uint32_t v = 0;
        ok += WritePhyConfigValue(0x240, static_cast<uint32_t>(i & 0xFF), 0);
        ok += WritePhyConfigValue(0x2C8, 0x10000, 0);
        ok += ReadPhyConfigValue(0x18C, v, 0);
        ok += WritePhyConfigValue(0x2C8, 0, 0);
      }
      // 2500 groups of four are 10000 accesses; like the read loop, one failed access makes the
      // rate 0.
      const double rate = ok == 4 * groups ? 4 * groups / Seconds(t) : 0.0;
      mix_best = std::max(mix_best, rate);
      return rate;
    };
    std::ofstream((dir / "bin" / "guidebug.ini").string()) << "[Debugmodes]\nQSX_TEST=1\n";
    double base = 0;
    ScanResult plain, logged;
    auto better = [](const ScanResult& a, const ScanResult& b) {
      // The first round is taken as it is, even when failed, so there is something to print. Later
      // ones must be ok and have the higher rate, not the shorter time: 390000 accesses in 65 s
      // (6000/s) beat 300000 in 60 s (5000/s).
      return b.seconds <= 0 || (a.ok && a.accesses / a.seconds > b.accesses / b.seconds);
    };
    for (int r = 0; r < rounds; ++r) {
      const double d = direct();
      base = std::max(base, d);
      mix();
      // none.ini is never written, so this reload finds no QSX_TEST=1; the reload after the plain
      // scan brings it back.
      gui::GuiDebugModes::reload((dir / "none.ini").c_str());
      const ScanResult p = Scan(percent);
      gui::GuiDebugModes::reload((dir / "bin" / "guidebug.ini").c_str());
      std::error_code gone;
      // Each logged scan starts without an old log, so the size printed at the end is that of the
      // last round alone. The error code covers the first round, when there is no log yet.
      fs::remove(dir / "ip" / "qsx" / "eye_log.txt", gone);
      const ScanResult l = Scan(percent);
      std::printf("  round %d: direct %.0f reads/s, scan %.0f, logged scan %.0f accesses/s\n", r + 1, d,
                  p.accesses / p.seconds, l.accesses / l.seconds);
      if (better(p, plain)) plain = p;
      if (better(l, logged)) logged = l;
    }
    // One more turn after the last scan, so that the scans have direct loops on both sides in
    // time.
    base = std::max(base, direct());
    mix();
    const double rate = plain.accesses / plain.seconds;
    const double rate_log = logged.accesses / logged.seconds;
    std::printf("  direct ReadPhyConfigValue (best): %.0f reads/s, CPU %.1f us a read; the scan's mix directly: "
                "%.0f accesses/s\n",
                base, direct_cpu_us, mix_best);
    std::printf("  scan (%d %%): %s, %zu words, %llu accesses in %.1f s: %.0f accesses/s, %.1f %% of direct reads (aim 90), "
                "%.1f %% of the direct mix; CPU %.1f s (%.1f us an access)\n",
                percent, plain.ok ? "ok" : "FAILED", plain.rows, static_cast<unsigned long long>(plain.accesses),
                plain.seconds, rate, 100.0 * rate / base, mix_best > 0 ? 100.0 * rate / mix_best : 0.0, plain.cpu, plain.cpu / plain.accesses * 1e6);
    std::error_code ec;
    const auto log_size = fs::file_size(dir / "ip" / "qsx" / "eye_log.txt", ec);
    // The cost compares the two best rates: 4500 against 5000 accesses/s is 10 %. The CPU figure
    // is the relative change, so 11 s against 10 s prints +10.0 %. A log that cannot be found
    // counts as 0 MB.
    std::printf("  scan with eye_log: %s, %llu accesses in %.1f s: %.0f accesses/s, cost %.1f %% (aim under 10), "
                "CPU %.1f s (%+.1f %%), log %.1f MB\n",
                logged.ok ? "ok" : "FAILED", static_cast<unsigned long long>(logged.accesses), logged.seconds,
                rate_log, 100.0 * (1.0 - rate_log / rate), logged.cpu, 100.0 * (logged.cpu / plain.cpu - 1.0),
                ec ? 0.0 : log_size / 1e6);
  });

  Case("DFE scan into memory, log off and on", [&] {
    // Written again here, so this case does not depend on how far the previous one got.
    std::ofstream((dir / "bin" / "guidebug.ini").string()) << "[Debugmodes]\nQSX_TEST=1\n";
    gui::GuiDebugModes::reload((dir / "none.ini").c_str());
    const ScanResult off = MemoryScan();
    gui::GuiDebugModes::reload((dir / "bin" / "guidebug.ini").c_str());
    std::error_code gone;
    fs::remove(dir / "ip" / "qsx" / "eye_log.txt", gone);
    const ScanResult on = MemoryScan();
    // The difference per access is printed as the price of a line: 2.00 us without and 2.50 us
    // with the log give +0.50.
    std::printf("  %s: %llu accesses, %.2f us each without the log, %.2f us with it (+%.2f us a line)\n",
                off.ok && on.ok ? "ok" : "FAILED", static_cast<unsigned long long>(off.accesses),
                off.seconds / off.accesses * 1e6, on.seconds / on.accesses * 1e6,
                (on.seconds / on.accesses - off.seconds / off.accesses) * 1e6);
  });

  const QString g0 = QString::fromStdString((dir / "ip" / "qsx" / "nw3_raw_data.txt").string());
  Case("group-0 raw file, depth 5000: read + analysis", [&] {
    SampleTable rows(5000, std::vector<double>(32));
    // The fixed seed gives the same file contents in each run, so the times of different runs can
    // be compared.
    std::mt19937_64 rng(11);
    std::normal_distribution<double> noise(0.0, 8.0);
    // Each value is a level of +100 or -100, a column offset between -9 and +9 and noise, rounded
    // and held within -256 to 255. Column 8 has the offset 3 * (1 - 3) = -6, so +100 with noise
    // 4.4 becomes 98.
    for (auto& row : rows)
      for (int c = 0; c < 32; ++c)
        row[c] = std::max(-256.0, std::min(255.0, std::round((rng() & 1 ? 100.0 : -100.0) + 3.0 * (c % 7 - 3) +
                                                              noise(rng))));
    if (!dl_gui::WriteGroup0RawData(g0, "KV7000_106", 3, 0, rows)) {
      std::printf("  writing failed\n");
      return;
    }
    // Clearing frees the rows and shrinking asks for the outer array back, so the input table does
    // not sit beside the one the window reads.
    rows.clear();
    rows.shrink_to_fit();
    App();
    dl_gui::QsxEyeDiagram w;
    RawFileEditText(w, g0);
    const double mb = fs::file_size(g0.toStdString()) / 1e6;
    // Starts after the window is built and the file size is known, so neither is in the time of
    // the read or the whole.
    const auto t = std::chrono::steady_clock::now();
    QString header;
    int count = 0;
    const bool read = w.readRawDataFile(header, count);
    const double read_s = Seconds(t);
    qsx::EyeAnalysisCore core(w.sampleTable(), dl_gui::EyeLaneRatio(3, 0),
                              GetRootDir() + "ip/qsx/step14b_filter.txt");
    qsx::RealArray *x = nullptr, *ber = nullptr, *fit = nullptr, *ref = nullptr, *map = nullptr, *levels = nullptr;
    const bool tub = core.ComputeAdcBathtub(x, ber, fit, ref);
    const bool eye = core.ComputeAdcEyeMap(map, levels);
    const double all_s = Seconds(t);
    // The arrays come back through pointers and are freed here by the caller, after the whole time
    // has been taken.
    for (auto* a : {x, ber, fit, ref, map, levels}) qsx::FreeArray(a);
    std::printf("  %s %d rows (%.2f MB) in %.3f s: %.1f MB/s; bathtub %s, eye map %s; all %.2f s (aim 2)\n",
                read ? "read" : "READ FAILED", count, mb, read_s, mb / read_s, tub ? "ok" : "FAILED",
                eye ? "ok" : "FAILED", all_s);
  });

  const QString g1 = QString::fromStdString((dir / "ip" / "qsx" / "nw2p_raw_data.txt").string());
  Case("counter raw file, 98,304 lines: read + map", [&] {
    SampleTable words(98304, std::vector<double>(1));
    std::mt19937_64 rng(13);
    // Whole numbers from 0 to 1048575, one word to a row.
    for (auto& w : words) w[0] = static_cast<double>(rng() % 1048576);
    if (!dl_gui::WriteCounterRawData(g1, "NW2P100", 17, words)) {
      std::printf("  writing failed\n");
      return;
    }
    words.clear();
    App();
    dl_gui::QsxEyeDiagram w;
    RawFileEditText(w, g1);
    const double mb = fs::file_size(g1.toStdString()) / 1e6;
    const auto t = std::chrono::steady_clock::now();
    QString header;
    int count = 0;
    const bool read = w.readRawDataFile(header, count);
    const double read_s = Seconds(t);
    qsx::EyeAnalysisCore core(w.sampleTable(), 17, std::string());
    qsx::RealArray* map = nullptr;
    const bool ok = core.ComputeCounterEyeMap(map);
    const double all_s = Seconds(t);
    qsx::FreeArray(map);
    std::printf("  %s %d lines (%.2f MB) in %.3f s: %.1f MB/s; map %s; all %.3f s (aim 0.2)\n",
                read ? "read" : "READ FAILED", count, mb, read_s, mb / read_s, ok ? "ok" : "FAILED", all_s);
  });
  // Reached by the parent alone, after each child has been waited for, so no case still uses the
  // folder.
  fs::remove_all(dir);
  return 0;
}
