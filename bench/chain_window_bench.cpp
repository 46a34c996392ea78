// The device chain window beside the console: the window's svfgen lines for
// N rows against the same lines evaluated as words, the merge, the play of
// the merge by a ProgramThread against program_svf on the calling thread
// (with the longest stall of the GUI thread meanwhile), the relayout of 30
// devices, and the peak RSS.  Run under an X server (xvfb-run) or with
// QT_QPA_PLATFORM=offscreen.
//
//   chain_window_bench BIT [rows] [host:port]
//
// BIT: a bitstream of one chain device (every row gets it), for instance an
// 8 MiB TR6 stream from `sim_bit -device tr6_4 -size 8M -o t.bit`;
// host:port: a hardware server with a chain of `rows` such devices (the
// plays are left out without it).  The rows' generations alternate with the
// same words, and the SVF files of both must be the same bytes.
#include <sys/resource.h>
#include <tcl.h>
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/command_handlers.h"
#include "config/svf/progress.h"
#include "download/chain/chain_commands.h"
#include "download/chain/device_chain.h"
#include "download/chain/program_thread.h"
#include "gui/tcl_controls.h"
#include "log/log.h"
#include "ui/cmd_flags.h"
#include "ui/interp.h"
#include "ui/message.h"
#include "ui/product.h"

namespace {

// This process's user and system CPU seconds and minor page faults so far.
struct Usage {
  double user = 0, sys = 0;
  long faults = 0;
};
Usage UsageNow() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return {ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6, ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6,
          ru.ru_minflt};
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

int Words(const CommandLine& line) { return EvalTclWords(line.words()); }

// Whether two files hold the same bytes (false when one cannot be read).
bool SameBytes(const std::string& a, const std::string& b) {
  FILE* fa = fopen(a.c_str(), "rb");
  FILE* fb = fopen(b.c_str(), "rb");
  bool same = fa && fb;
  static char ba[1 << 16], bb[1 << 16];
  while (same) {
    const size_t na = fread(ba, 1, sizeof ba, fa), nb = fread(bb, 1, sizeof bb, fb);
    same = na == nb && std::memcmp(ba, bb, na) == 0;
    if (na == 0) break;
  }
  if (fa) fclose(fa);
  if (fb) fclose(fb);
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: chain_window_bench BIT [rows] [host:port]\n");
    return 2;
  }
  const std::string bit = std::filesystem::absolute(argv[1]).string();
  const int rows = argc > 2 ? std::max(1, atoi(argv[2])) : 8;
  const std::string host = argc > 3 ? argv[3] : "";
  InitRootDir(argv[0]);
  RegisterMessageCatalogue();
  RegisterCommandTable();
  consoleEcho = false;
  progressBar().enabled = false;
  SetLogHook([](const char*, int, const char*) {});
  QApplication app(argc, argv);
  auto* w = new dl_gui::DeviceChain(QString(), QString());
  if (!host.empty() && EvalTclWords({"connect_cable", "-host_name", host}) != TCL_OK) {
    fprintf(stderr, "cannot connect to %s\n", host.c_str());
    return 1;
  }
  w->resize(1600, 900);
  w->show();
  QStringList files;
  for (int i = 0; i < rows; ++i) files << QString::fromStdString(bit);
  w->addRows(files);
  w->updateDeviceChainGroup();

  // Generation: the window's slot, then the same words.
  std::vector<std::string> bypass(rows, "11111111");
  {  // a first generation warms the tables both sides use
    dl_gui::SVF_PROPERTY p;
    dl_gui::SvfRowWords row;
    row.file = bit;
    row.bypass = dl_gui::JoinBypass(bypass);
    row.svf_path = "bench_warm.svf";
    Words(dl_gui::BuildSvfgenLine(p, row));
    std::filesystem::remove("bench_warm.svf");
  }
  // Row by row, the window's slot and the same words in turn (the first of
  // the two alternating), so that a drift of the machine's load meets both.
  double window_cpu = 0, console_cpu = 0, window_wall = 0, console_wall = 0;
  auto window_row = [&](int r) {
    dl_gui::SVF_PROPERTY p;
    p.svf_file = "bench_w" + std::to_string(r) + ".svf";
    QElapsedTimer wall;
    wall.start();
    const double t0 = CpuSeconds();
    w->receivedParametersFromSvfDialog(r, p);
    window_cpu += CpuSeconds() - t0;
    window_wall += wall.nsecsElapsed() / 1e9;
  };
  auto console_row = [&](int r) {
    dl_gui::SVF_PROPERTY p;
    dl_gui::SvfRowWords row;
    row.file = bit;
    row.level_text = std::to_string(r + 1);
    row.bypass = dl_gui::JoinBypass(bypass);
    row.svf_path = "bench_c" + std::to_string(r) + ".svf";
    QElapsedTimer wall;
    wall.start();
    const double t0 = CpuSeconds();
    Words(dl_gui::BuildSvfgenLine(p, row));
    console_cpu += CpuSeconds() - t0;
    console_wall += wall.nsecsElapsed() / 1e9;
  };
  for (int r = 0; r < rows; ++r) {
    if (r % 2 == 0) window_row(r), console_row(r);
    else console_row(r), window_row(r);
  }
  uintmax_t svf_bytes = 0;
  std::error_code ec;
  int same = 0;
  for (int r = 0; r < rows; ++r) {
    const std::string wf = "bench_w" + std::to_string(r) + ".svf", cf = "bench_c" + std::to_string(r) + ".svf";
    svf_bytes += std::filesystem::file_size(wf, ec);
    if (SameBytes(wf, cf)) ++same;
  }
  printf("generation of %d rows (%.1f MB SVF): window %.3f s CPU (%.3f s wall), words %.3f s CPU (%.3f s wall), "
         "ratio %.3f (%.2f ms CPU a row more); %d of %d files the same bytes\n",
         rows, svf_bytes / 1e6, window_cpu, window_wall, console_cpu, console_wall,
         console_cpu > 0 ? window_cpu / console_cpu : 0.0, (window_cpu - console_cpu) * 1000 / rows, same, rows);

  // Merge: the dialog's text line against its words.
  std::vector<std::string> inputs;
  for (int r = 0; r < rows; ++r) inputs.push_back("bench_w" + std::to_string(r) + ".svf");
  const CommandLine merge = dl_gui::BuildMergeLine("bench_mw.svf", inputs);
  double t0 = CpuSeconds();
  EvalTclScript(merge.Text(), true);
  const double merge_window = CpuSeconds() - t0;
  const CommandLine merge2 = dl_gui::BuildMergeLine("bench_mc.svf", inputs);
  t0 = CpuSeconds();
  Words(merge2);
  const double merge_console = CpuSeconds() - t0;
  printf("merge: window line %.3f s CPU, words %.3f s CPU; outputs %s\n", merge_window, merge_console,
         SameBytes("bench_mw.svf", "bench_mc.svf") ? "the same bytes" : "DIFFER");

  // Plays: the ProgramThread's, then program_svf on this thread (the other
  // way round with QN_BENCH_DIRECT_FIRST=1).
  if (!host.empty()) {
    struct Play {
      double wall = 0, cpu = 0, gui_cpu = 0;
      Usage from, to;
      int result = -1;
    };
    qint64 longest = 0;
    auto thread_play = [&] {
      Play p;
      dl_gui::ProgramThread thread;
      thread.svf_path = "bench_mw.svf";
      thread.speed = 9;
      thread.cable = 0;
      // The GUI thread waits in its event loop, as the window's does.
      QEventLoop loop;
      QObject::connect(&thread, &dl_gui::ProgramThread::sigExecuteRes, &loop, [&](QPair<QString, int> r) {
        p.result = r.second;
        loop.quit();
      });
      QElapsedTimer gap, wall;
      QTimer tick;
      tick.setInterval(5);
      QObject::connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, gap.restart()); });
      wall.start();
      const double c0 = CpuSeconds(), g0 = ThreadCpuSeconds();
      p.from = UsageNow();
      gap.start();
      tick.start();
      thread.start();
      loop.exec();
      tick.stop();
      thread.wait();
      p.wall = wall.elapsed() / 1000.0;
      p.cpu = CpuSeconds() - c0;
      p.gui_cpu = ThreadCpuSeconds() - g0;
      p.to = UsageNow();
      return p;
    };
    auto direct_play = [&] {
      Play p;
      QElapsedTimer wall;
      wall.start();
      const double c0 = CpuSeconds();
      p.from = UsageNow();
      p.result = Words(dl_gui::BuildProgramSvfLine("bench_mw.svf", 9, 0));
      p.wall = wall.elapsed() / 1000.0;
      p.cpu = CpuSeconds() - c0;
      p.to = UsageNow();
      return p;
    };
    const char* order = getenv("QN_BENCH_DIRECT_FIRST");
    const bool direct_first = order && std::string(order) == "1";
    Play threaded, direct;
    if (direct_first) {
      direct = direct_play();
      threaded = thread_play();
    } else {
      threaded = thread_play();
      direct = direct_play();
    }
    printf("play of the merge (%s first): ProgramThread %.3f s, %.3f s CPU of which the GUI thread %.3f s (result "
           "%d), program_svf here %.3f s, %.3f s CPU (rc %d); longest GUI stall meanwhile %lld ms\n",
           direct_first ? "program_svf" : "ProgramThread", threaded.wall, threaded.cpu, threaded.gui_cpu,
           threaded.result, direct.wall, direct.cpu, direct.result, static_cast<long long>(longest));
    printf("  user/system CPU and minor faults: ProgramThread %.3f/%.3f s, %ld; program_svf here %.3f/%.3f s, %ld\n",
           threaded.to.user - threaded.from.user, threaded.to.sys - threaded.from.sys,
           threaded.to.faults - threaded.from.faults, direct.to.user - direct.from.user,
           direct.to.sys - direct.from.sys, direct.to.faults - direct.from.faults);
    // Every device of the chain configured: a "Check Status Done" SVF per
    // row (the window's mode 7 line) played after the loads.
    int done = 0;
    for (int r = 0; r < rows; ++r) {
      dl_gui::SVF_PROPERTY p;
      p.mode = 7;
      dl_gui::SvfRowWords row;
      row.file = bit;
      row.level_text = std::to_string(r + 1);
      row.bypass = dl_gui::JoinBypass(bypass);
      row.svf_path = "bench_d" + std::to_string(r) + ".svf";
      if (Words(dl_gui::BuildSvfgenLine(p, row)) == TCL_OK &&
          Words(dl_gui::BuildProgramSvfLine(row.svf_path, 9, 0)) == TCL_OK)
        ++done;
      std::filesystem::remove(row.svf_path, ec);
    }
    printf("  DONE after the plays: %d of %d devices\n", done, rows);
  }

  // Relayout of 30 devices.
  while (w->table()->rowCount() < 30) w->addDeviceByPopMenu();
  w->resize(1900, 1000);
  app.processEvents();
  QElapsedTimer layout;
  layout.start();
  const int rounds = 50;
  for (int i = 0; i < rounds; ++i) w->updateDeviceChainGroup();
  printf("relayout of %d devices: %.3f ms each\n", w->table()->rowCount(), layout.nsecsElapsed() / 1e6 / rounds);

  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  printf("peak RSS %.1f MB\n", ru.ru_maxrss / 1024.0);
  for (int r = 0; r < rows; ++r) {
    std::filesystem::remove("bench_w" + std::to_string(r) + ".svf", ec);
    std::filesystem::remove("bench_c" + std::to_string(r) + ".svf", ec);
  }
  std::filesystem::remove("bench_mw.svf", ec);
  std::filesystem::remove("bench_mc.svf", ec);
  delete w;
  return 0;
}
