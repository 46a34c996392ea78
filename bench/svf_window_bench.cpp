// The SVF window's run beside "program_svf" on the same file, into a
// register of probehost as long as each SDR (each SDR expects what the one
// before shifted in), all passing and with 1 % of the statements expecting
// a wrong digit:
//   - the run without its widgets (generation with read-back of every bit,
//     "program -mode svf", the streamed statement list and report);
//   - the same steps with the report timed apart;
//   - "program_svf";
//   - the window itself (offscreen unless a display is set), in both print
//     modes, from Run to its last text in the pane, with the longest time
//     the event loop did not turn (the window not answering).
// Two files: 35 SDRs of 131,072 bits of which every fifth has TDO and MASK
// (1.2 MB; the others print their read-back in print mode 0), and the one
// the arguments give, every SDR with TDO and MASK (4,096 of 4,096 bits by
// default; 1,024 of 262,144 bits is a file of 200 MB).  Each run is a
// child process of its own, so its peak RSS is its own.
//
//   build/bench/svf_window_bench [statements (default 4096)] [bits (default 4096)] [bin folder]
#include <sys/resource.h>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iterator>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_handlers.h"
#include "config/svf/host_settings.h"
#include "config/svf/server_client.h"
#include "config/svf/svf2vec.h"
#include "config/svf/svf_interp.h"
#include "download/debug/svf_run.h"
#include "download/debug/svf_window.h"
#include "gui/base_editor.h"
#include "log/log.h"
#include "platform/process.h"
#include "ui/cmd_flags.h"
#include "ui/interp.h"
#include "ui/message.h"

int SvfPlayBenchFreePort();

namespace {

namespace fs = std::filesystem;

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}
double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }
long PeakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

std::string HexPattern(unsigned seed, size_t digits) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s(digits, '0');
  uint32_t x = seed * 2654435761u + 12345u;
  for (size_t i = 0; i < digits; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = kHex[(x >> 16) & 15];
  }
  return s;
}

// Every `tdo_every`-th SDR (from the first) has TDO and MASK.
void WriteSvf(const fs::path& file, int statements, int bits, bool failing, int tdo_every) {
  std::ofstream f(file);
  const size_t digits = static_cast<size_t>(bits) / 4;
  const std::string mask(digits, 'F');
  f << "TRST OFF;\nENDIR IDLE;\nENDDR IDLE;\nSTATE RESET;\nSTATE IDLE;\nSIR 8 TDI (02);\n";
  std::string previous(digits, '0');
  // One statement in each hundred, a statement with TDO in a short file.
  const int fail_at = std::min(50, statements / 2 / tdo_every * tdo_every);
  for (int i = 0; i < statements; ++i) {
    const std::string next = HexPattern(static_cast<unsigned>(i + 1), digits);
    std::string expected = previous;
    if (failing && i % 100 == fail_at) expected[digits / 2] = expected[digits / 2] == '0' ? '1' : '0';
    if (i % tdo_every == 0)
      f << "SDR " << bits << " TDI (" << next << ") TDO (" << expected << ") MASK (" << mask << ");\n";
    else
      f << "SDR " << bits << " TDI (" << next << ");\n";
    previous = next;
  }
}

struct Server {
  qn_platform::ChildProcess child;
  int port = SvfPlayBenchFreePort();
  Server(const fs::path& bin, const fs::path& chain) {
    if (!child.Start({(bin / "probehost").string(), "-r", "-f", "0", "-s", std::to_string(port), "--chain",
                      chain.string(), "--max-seconds", "600"})) {
      std::fprintf(stderr, "cannot start probehost: %s\n", child.error().c_str());
      std::exit(1);
    }
    for (int i = 0; i < 300; ++i) {
      ServerStartup();
      const bool ok = ServerConnect("127.0.0.1", static_cast<uint16_t>(port), 10);
      ServerCloseSocket();
      ServerShutdown();
      if (ok) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::fprintf(stderr, "probehost does not listen on %d\n", port);
    std::exit(1);
  }
  ~Server() {
    child.Kill(9);
    child.Wait(5000);
  }
};

// The window's Run on `svf` from the trigger to its last text in the pane;
// `stall` the longest gap between two turns of the event loop meanwhile.
void WindowRun(const fs::path& svf, int print_mode, double& wall, double& stall,
               const std::function<void(const std::string&)>& append) {
  int argc = 1;
  char name[] = "svf_window_bench";
  char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  auto* w = new dl_gui::SVF_WINDOW(nullptr);
  w->show();
  std::ifstream in(svf, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  w->editor()->setPlainText(QString::fromStdString(text));
  text.clear();
  text.shrink_to_fit();
  w->setFilePath(QString::fromStdString(svf.string()));
  w->findChild<QComboBox*>("svf_speed")->setCurrentIndex(8);
  w->findChild<QComboBox*>("svf_print_mode")->setCurrentIndex(print_mode);
  QEventLoop loop;
  QObject::connect(w, &dl_gui::SVF_WINDOW::runFinished, &loop, &QEventLoop::quit);
  QElapsedTimer tick;
  stall = 0;
  QTimer ticker;
  ticker.setInterval(5);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    stall = std::max(stall, tick.nsecsElapsed() / 1e9);
    tick.restart();
  });
  const auto t0 = std::chrono::steady_clock::now();
  tick.start();
  ticker.start();
  w->findChild<QAction*>("svf_run")->trigger();
  if (w->isRunning()) loop.exec();
  wall = Seconds(t0);
  stall = std::max(stall, tick.nsecsElapsed() / 1e9);
  for (const QString& line : w->output()->toPlainText().split('\n')) append(line.toStdString());
  delete w;
}

// One road in this (child) process: 0 the window's run without widgets,
// 1 the same steps with the report timed apart, 2 program_svf, 3 and 4 the
// window in print mode 0 and 1.
void Road(int road, const fs::path& svf, const fs::path& chain, const fs::path& bin, const char* label) {
  RegisterMessageCatalogue();
  RegisterCommandTable();
  consoleEcho = false;
  Server server(bin, chain);
  SetServerHost("127.0.0.1:" + std::to_string(server.port));
  size_t lines = 0;
  std::string verdict;
  auto append = [&](const std::string& t) {
    ++lines;
    if (t.rfind(">> Program", 0) == 0 || t.rfind("ERROR", 0) == 0 || t.rfind(">> Parse", 0) == 0) verdict = t;
  };
  const auto t0 = std::chrono::steady_clock::now();
  const double c0 = CpuSeconds();
  double report = -1, stall = -1, window_wall = -1;
  int rc = 0;
  if (road == 0) {
    dl_gui::RunSvfWithReport(svf.string(), 8, 1, append);
  } else if (road == 3 || road == 4) {
    WindowRun(svf, road - 3, window_wall, stall, append);
  } else if (road == 1) {
    cfg::Svf2Vec* engine = cfg::Svf2Vec::Instance();
    GenVectorFromFile(engine, svf.string(), true);
    engine->Readback().Clear();
    {
      MessageFilterGuard q1(MSG_RUN, 0), q2(MSG_PRG, 0);
      rc = EvalTclWords(dl_gui::SvfProgramWords(8));
    }
    const auto r0 = std::chrono::steady_clock::now();
    dl_gui::SvfRunResult result;
    dl_gui::StreamReadbackReport(svf.string(), 0, append, result);
    engine->Readback().Release();
    report = Seconds(r0);
  } else {
    MessageFilterGuard q1(MSG_RUN, 0), q2(MSG_PRG, 0);
    rc = EvalTclWords({"program_svf", "-svf", svf.string(), "-spd", "9"});
    verdict = rc == 0 ? "result 0" : "result " + std::to_string(rc);
  }
  const double wall = Seconds(t0);
  const double cpu = CpuSeconds() - c0;
  ClearServerHost();
  std::printf("%-34s wall %7.3f s  CPU %7.3f s  peak RSS %6.1f MB", label, wall, cpu, PeakKb() / 1024.0);
  if (report >= 0) std::printf("  report %.3f s", report);
  if (stall >= 0) std::printf("  longest stall %.3f s", stall);
  std::printf("  [%s]\n", verdict.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int statements = argc > 1 ? std::atoi(argv[1]) : 4096;
  const int bits = argc > 2 ? std::atoi(argv[2]) : 4096;
  const fs::path bin = argc > 3 ? fs::path(argv[3])
                                : fs::path(qn_platform::CurrentExecutablePath()).parent_path().parent_path() /
                                      "stage" / "bin";
  if (!fs::exists(bin / "probehost")) {
    std::printf("probehost not found in %s\n", bin.c_str());
    return 1;
  }
  const fs::path dir = fs::temp_directory_path() / ("svf_window_bench." + std::to_string(getpid()));
  fs::create_directories(dir);
  struct Shape {
    int statements, bits, tdo_every;
  };
  for (const Shape& shape : {Shape{35, 131072, 5}, Shape{statements, bits, 1}})
  for (int failing = 0; failing < 2; ++failing) {
    const fs::path chain = dir / "chain.json";
    {
      std::ofstream f(chain);
      f << "{\"devices\":[{\"device\":\"a\",\"idcode\":\"0x1234567f\",\"registers\":[{\"instr\":\"0x02\",\"length\":"
        << shape.bits << "}]}]}\n";
    }
    const fs::path svf = dir / (failing ? "fail.svf" : "pass.svf");
    WriteSvf(svf, shape.statements, shape.bits, failing != 0, shape.tdo_every);
    std::printf("%d SDRs of %d bits (TDO in 1 of %d), %.1f MB, %s\n", shape.statements, shape.bits,
                shape.tdo_every, fs::file_size(svf) / 1e6, failing ? "1 % (at least one) failing" : "all passing");
    std::fflush(stdout);
    const char* labels[] = {"  run without widgets", "  run without widgets, report apart", "  program_svf",
                            "  window, print all TDO", "  window, print verify TDO"};
    for (int road = 0; road < 5; ++road) {
      const pid_t pid = fork();
      if (pid == 0) {
        Road(road, svf, chain, bin, labels[road]);
        std::_Exit(0);
      }
      int status = 0;
      waitpid(pid, &status, 0);
    }
  }
  fs::remove_all(dir);
  return 0;
}
