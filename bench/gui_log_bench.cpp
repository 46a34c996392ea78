// Log lines from worker threads through the log bridge into a console pane,
// and Enter on a long console.  Run under an X server (xvfb-run).
//
//   gui_log_bench [lines] [threads]
//
// Prints: the time until every line is shown, the longest stall of the GUI
// thread (a 5 ms timer's longest gap) with the slowest event behind it (its
// time on the CPU, its waits for the X server or a lock, its preemptions),
// the same gap of the idle thread (the machine's own share), the memory
// above the empty window,
// the time of Enter on a console of that many lines, the interpreters
// after 1000 console lines, and a console command printing 500,000 log
// lines (its longest GUI stall, the end of the command included).
#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QStyleFactory>
#include <QTextBlock>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_handlers.h"
#include "gui/console.h"
#include "gui/download_thread.h"
#include "log/log.h"
#include "ui/cmd_registry.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace {

long RssKb() {
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    if (key == "VmRSS:") {
      long kb = 0;
      in >> kb;
      return kb;
    }
    std::getline(in, key);
  }
  return 0;
}

void Spin(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

qint64 ThreadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// Times every event the GUI thread delivers, to name the slowest one.
class TimedApp : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* e) override {
    if (depth_++ > 0) {
      const bool r = QApplication::notify(receiver, e);
      --depth_;
      return r;
    }
    const char* receiver_class = receiver->metaObject()->className();  // it may go in the event
    const int type = e->type();
    QElapsedTimer t;
    t.start();
    const qint64 cpu0 = ThreadCpuNs();
    rusage u0{};
    getrusage(RUSAGE_THREAD, &u0);
    const bool r = QApplication::notify(receiver, e);
    --depth_;
    const qint64 ns = t.nsecsElapsed();
    if (ns > slowest_ns) {
      slowest_ns = ns;
      slowest_cpu_ns = ThreadCpuNs() - cpu0;
      rusage u1{};
      getrusage(RUSAGE_THREAD, &u1);
      slowest_vcsw = u1.ru_nvcsw - u0.ru_nvcsw;
      slowest_ivcsw = u1.ru_nivcsw - u0.ru_nivcsw;
      slowest_type = type;
      slowest_class = receiver_class;
    }
    return r;
  }
  qint64 slowest_ns = 0;
  qint64 slowest_cpu_ns = 0;
  long slowest_vcsw = 0, slowest_ivcsw = 0;
  int slowest_type = 0;
  QString slowest_class;

 private:
  int depth_ = 0;
};

}  // namespace

// bench_log_lines N: N log lines from the console's command thread, every
// 50th an error.
int BenchLogLines(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  int n = 0;
  if (objc != 2 || Tcl_GetIntFromObj(interp, objv[1], &n) != TCL_OK) return TCL_ERROR;
  char text[96];
  for (int i = 0; i < n; ++i) {
    snprintf(text, sizeof text, "PRG-1001 : console command line %d of its output", i);
    WriteLogLine(text, i % 50 == 0 ? 1 : 0, "PRG-1001");
  }
  return TCL_OK;
}

int main(int argc, char** argv) {
  const int lines = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int threads = argc > 2 ? std::atoi(argv[2]) : 4;
  const int console_lines = argc > 3 ? std::atoi(argv[3]) : 500000;
  RegisterMessageCatalogue();
  RegisterCommandTable();
  RegisterCommand("bench_log_lines", 1, "bench_log_lines <count>", "", BenchLogLines);
  gui::mapLargeBlocks();
  TimedApp app(argc, argv);
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  consoleEcho = false;

  dl_gui::GuiTerminal terminal(false, nullptr, true);
  terminal.resize(1200, 800);
  terminal.show();
  terminal.appendColorText(">>", Qt::black);
  terminal.flushPending();
  Spin(300);
  const long rss_empty = RssKb();

  QObject::connect(gui::ThreadBridge::instance(), &gui::ThreadBridge::sigLogInfoStrings, &terminal,
                   [&terminal](QString line, int level, QString) {
                     terminal.appendColorText(line, level == 1 ? Qt::red : Qt::black);
                   });
  SetLogHook(gui::forwardLogLineToBridge);

  // The GUI thread's longest gap between two ticks of a 5 ms timer.
  QElapsedTimer since_tick;
  qint64 idle_gap = 0;
  {
    // First with nothing to do: what the machine's load alone makes of it.
    QTimer idle_tick;
    QObject::connect(&idle_tick, &QTimer::timeout, [&] { idle_gap = std::max(idle_gap, since_tick.restart()); });
    since_tick.start();
    idle_tick.start(5);
    Spin(1000);
  }
  qint64 worst_gap = 0, worst_at = 0;
  QElapsedTimer run_clock;
  run_clock.start();
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 gap = since_tick.restart();
    if (gap > worst_gap) worst_gap = gap, worst_at = run_clock.elapsed();
  });
  since_tick.start();
  tick.start(5);
  app.slowest_ns = 0;

  QElapsedTimer clock;
  clock.start();
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t)
    writers.emplace_back([t, lines, threads] {
      char text[96];
      for (int i = t; i < lines; i += threads) {
        snprintf(text, sizeof text, "PRG-1001 : worker %d line %d of the download log", t, i);
        WriteLogLine(text, i % 50 == 0 ? 1 : 0, "PRG-1001");
      }
    });
  const int want_blocks = lines + 1;
  while (terminal.console()->document()->blockCount() < want_blocks && clock.elapsed() < 120000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  const qint64 shown_ms = clock.elapsed();
  for (auto& w : writers) w.join();
  SetLogHook(nullptr);
  Spin(200);
  const long rss_full = RssKb();
  tick.stop();
  printf("log lines: %d from %d threads shown in %lld ms (aim 2000), longest GUI stall %lld ms (aim 50) at %lld ms\n",
         lines, threads, static_cast<long long>(shown_ms), static_cast<long long>(worst_gap),
         static_cast<long long>(worst_at));
  printf("slowest event: %.1f ms, %.1f ms of it on the CPU, %ld waits, %ld preemptions (type %d to %s)\n",
         app.slowest_ns / 1e6, app.slowest_cpu_ns / 1e6, app.slowest_vcsw, app.slowest_ivcsw, app.slowest_type,
         app.slowest_class.toUtf8().constData());
  printf("idle GUI thread (no lines) over 1 s: longest gap %lld ms\n", static_cast<long long>(idle_gap));
  printf("memory above the empty window: %.1f MB (aim 80)\n", (rss_full - rss_empty) / 1024.0);

  // Enter on the long console: the command behind the last prompt.
  dl_gui::Console* console = terminal.console();
  console->appendPrompt();
  for (QChar c : QString("set x 1")) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(console, &press);
  }
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
  QElapsedTimer enter;
  enter.start();
  QCoreApplication::sendEvent(console, &press);
  QCoreApplication::sendEvent(console, &release);
  const double enter_ms = enter.nsecsElapsed() / 1e6;
  QElapsedTimer split;
  split.start();
  const QString last = console->toPlainText().split('\n').last();
  const double split_ms = split.nsecsElapsed() / 1e6;
  printf("Enter on a %d-line console: %.3f ms (aim 5); splitting the whole document: %.1f ms\n",
         console->document()->blockCount(), enter_ms, split_ms);
  Spin(300);

  // 1000 console lines: the interpreters of the process.
  const size_t before = GetThreadInterpCount();
  console->Clear();
  QElapsedTimer run;
  run.start();
  for (int i = 0; i < 1000; ++i) {
    console->insertPlainText(QString("set v %1").arg(i));
    QCoreApplication::sendEvent(console, &release);
  }
  while (console->isRunningCommand() && run.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  printf("1000 console lines in %lld ms: interpreters %zu before, %zu after\n", static_cast<long long>(run.elapsed()),
         before, GetThreadInterpCount());
  (void)last;

  // A console command printing many lines: the lines come while it runs,
  // then its end (the prompt after the output).
  console->Clear();
  Spin(300);
  SetLogHook(gui::forwardLogLineToBridge);
  worst_gap = 0;
  worst_at = 0;
  run_clock.restart();
  app.slowest_ns = 0;
  since_tick.start();
  tick.start(5);
  QElapsedTimer command;
  command.start();
  console->enterLine(QStringLiteral("bench_log_lines %1").arg(console_lines));
  qint64 done_ms = -1;
  while (command.elapsed() < 300000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (done_ms < 0 && !console->isRunningCommand()) done_ms = command.elapsed();
    if (done_ms >= 0 && console->document()->blockCount() >= console_lines + 2) break;
  }
  const qint64 shown_all_ms = command.elapsed();
  Spin(300);
  tick.stop();
  SetLogHook(nullptr);
  const bool prompt_last = console->document()->lastBlock().text() == QLatin1String(">>");
  printf("console command printing %d lines: done at %lld ms, all shown at %lld ms, longest GUI stall %lld ms (aim 50) "
         "at %lld ms, prompt last: %s\n",
         console_lines, static_cast<long long>(done_ms), static_cast<long long>(shown_all_ms),
         static_cast<long long>(worst_gap), static_cast<long long>(worst_at), prompt_last ? "yes" : "no");
  printf("slowest event: %.1f ms, %.1f ms of it on the CPU (type %d to %s)\n", app.slowest_ns / 1e6,
         app.slowest_cpu_ns / 1e6, app.slowest_type, app.slowest_class.toUtf8().constData());
  return 0;
}
