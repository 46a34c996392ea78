// The download worker on probehost, and the log bridge across threads.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "commands/download/download_cmd.h"
#include "config/svf/progress.h"
#include "config/svf/stop_flag.h"
#include "gui/download_job.h"
#include "gui/download_thread.h"
#include "gui/gui_cmd_manager.h"
#include "gui/tcl_controls.h"
#include "gui_test_app.h"
#include "log/log.h"
#include "svf_play.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace {

std::mutex g_lines_lock;
std::vector<std::string> g_lines;

void Capture(const char* text, int, const char*) {
  std::lock_guard<std::mutex> guard(g_lines_lock);
  g_lines.push_back(text);
}

bool Logged(const std::string& text) {
  std::lock_guard<std::mutex> guard(g_lines_lock);
  for (const auto& l : g_lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

struct Results {
  std::vector<std::pair<int, QString>> got;
  QMetaObject::Connection c;
  explicit Results(gui::DownloadThread* w) {
    c = QObject::connect(w, &gui::DownloadThread::sig4Downloadbits, QCoreApplication::instance(),
                         [this](int t, QString r) { got.emplace_back(t, r); });
  }
  ~Results() { QObject::disconnect(c); }
};

class Worker : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterMessageCatalogue();
    RegisterCommandTable();
  }
  void SetUp() override {
    gui_test::App();
    // A played-back script that leaves no window ends no later playback.
    QApplication::setQuitOnLastWindowClosed(false);
    consoleEcho = false;
    SetLogHook(Capture);
    {
      std::lock_guard<std::mutex> guard(g_lines_lock);
      g_lines.clear();
    }
    ResetMessageRepeat();
  }
  void TearDown() override {
    worker->wait();
    SetLogHook(nullptr);
  }
  bool Finished() { return gui_test::SpinUntil([&] { return worker->isFinished() && !worker->busy(); }, 60000); }
  gui::DownloadThread* worker = gui::DownloadThread::instance();
  qn_test::TempDir dir;
};

}  // namespace

TEST_F(Worker, DownloadJobsOnTheSimulatedServer) {
  probehost::JtagChain chain;
  chain.SetSingle("tr6_4");
  const uint32_t idcode = chain.config(0)->idcode();
  qn_test::WriteFile(dir / "chain.json", R"({"devices":[{"device":"tr6_4"}]})");
  qn_test::ProbehostFront front(dir / "chain.json", {});
  ASSERT_TRUE(front.listening());
  auto svf = [&](const std::string& name, uint32_t expected) {
    char line[96];
    snprintf(line, sizeof line, "SDR 32 TDI (00000000) TDO (%08X) MASK (FFFFFFFF);\n", expected);
    qn_test::WriteFile(dir / name, std::string(qn_test::kSvfPreamble) + line + "RUNTEST 10 TCK;\n");
    return "program_svf -svf " + (dir / name).string() + " -spd 1";
  };
  struct Case {
    std::string command;
    QString result;
    std::string message;
  } cases[] = {
      {svf("good.svf", idcode), "TCL_OK", "GUI-1001 : Downloading succeeded!"},
      {svf("bad.svf", idcode ^ 0x100u), "TCL_ERROR", "GUI-8001 ERROR: Downloading failed!"},
  };
  for (const Case& c : cases) {
    Results results(worker);
    worker->setDelay(10);
    worker->slotReceiversCmdsFromDownload({"5000", QString::fromStdString(c.command)});
    worker->start();
    ASSERT_TRUE(Finished());
    QCoreApplication::processEvents();
    ASSERT_EQ(results.got.size(), 1u) << c.command;
    EXPECT_EQ(results.got[0], std::make_pair(5000, c.result));
    EXPECT_TRUE(Logged(c.message)) << c.message;
    EXPECT_EQ(worker->delay(), 0u);
    EXPECT_TRUE(worker->downloadCommand().isEmpty());
  }
  // An unknown job code does nothing.
  Results results(worker);
  worker->slotReceiversCmdsFromDownload({"42"});
  worker->start();
  ASSERT_TRUE(Finished());
  QCoreApplication::processEvents();
  EXPECT_TRUE(results.got.empty());
}

// The mode a job announces is the value of its -mode word as Tcl reads
// the line: a quoted file name that holds " -mode ", a run of blanks or a
// braced value change nothing.
TEST_F(Worker, StartSignalCarriesTheModeWordOfTheLine) {
  struct Case {
    const char* line;
    const char* mode;
  } cases[] = {
      {"list -bit x.bit -mode jtag_burst -spd 8", "jtag_burst"},
      {"list -bit \"/t/a -mode b.bit\" -mode jtag", "jtag"},
      {"list -bit x.bit -mode  program_spi", "program_spi"},
      {"list -mode {program spi} -v", "program spi"},
      {"list -bit x.bit -v", ""},
      {"list -bit x.bit -mode", ""},
  };
  for (const Case& c : cases) {
    std::vector<QString> modes;
    const QMetaObject::Connection m = QObject::connect(
        worker, &gui::DownloadThread::sigStartToDownloadBits, QCoreApplication::instance(),
        [&](QString mode) { modes.push_back(mode); });
    Results results(worker);
    worker->slotReceiversCmdsFromDownload({"5000", c.line});
    worker->start();
    ASSERT_TRUE(Finished());
    QCoreApplication::processEvents();
    QObject::disconnect(m);
    ASSERT_EQ(modes.size(), 1u) << c.line;
    EXPECT_EQ(modes[0].toStdString(), c.mode) << c.line;
    ASSERT_EQ(results.got.size(), 1u) << c.line;
    EXPECT_EQ(results.got[0].second, "TCL_OK") << c.line;
  }
}

// A job handed while one runs, or refused in trace capture, is answered
// with an error instead of being lost.
TEST_F(Worker, RefusedJobsSignalAnError) {
  Results results(worker);
  worker->slotReceiversCmdsFromDownload({"5000", "after 600"});
  worker->start();
  ASSERT_TRUE(gui_test::SpinUntil([&] { return worker->busy(); }));
  worker->slotReceiversCmdsFromDownload({"5000", "after 1"});
  EXPECT_EQ(results.got.size(), 1u);
  EXPECT_TRUE(Logged("GUI-8001 ERROR: Downloading failed!"));
  ASSERT_TRUE(Finished());
  QCoreApplication::processEvents();
  ASSERT_EQ(results.got.size(), 2u);
  EXPECT_EQ(results.got[0].second, "TCL_ERROR");
  EXPECT_EQ(results.got[1].second, "TCL_OK");  // the running job was not disturbed

  worker->isTracelensTriggering(true);
  worker->slotReceiversCmdsFromDownload({"5000", "after 1"});
  worker->start();
  ASSERT_TRUE(Finished());
  worker->isTracelensTriggering(false);
  QCoreApplication::processEvents();
  ASSERT_EQ(results.got.size(), 3u);
  EXPECT_EQ(results.got[2].second, "TCL_ERROR");
  EXPECT_TRUE(Logged("GUI-8201"));
}

// During playback the next script line waits until a job handed to the
// worker has ended.
TEST_F(Worker, PlaybackWaitsForTheWorkerJob) {
  gui::GuiCmdManager::setCommandPauseMs(0);
  gui::TclPushButton start("Start", "Start");
  gui::TclPushButton after("After", "After");
  QElapsedTimer clock;
  qint64 job_done = -1, next_line = -1;
  QObject::connect(&start, &QPushButton::clicked, [&] {
    worker->slotReceiversCmdsFromDownload({"5000", "after 700"});
    worker->start();
  });
  QObject::connect(&after, &QPushButton::pressed, [&] { next_line = clock.elapsed(); });
  Results results(worker);
  QObject::connect(worker, &gui::DownloadThread::sig4Downloadbits, &after,
                   [&](int, QString) { job_done = clock.elapsed(); });
  qn_test::WriteFile(dir / "s.tcl", "pressed_button -id Start\npressed_button -id After\n");
  QObject::connect(&start, &QPushButton::pressed, &start, [&] { emit start.clicked(false); });
  clock.start();
  gui::GuiCmdManager::instance()->slotRunTclScript(QString::fromStdString((dir / "s.tcl").string()));
  ASSERT_GE(next_line, 0);
  ASSERT_GE(job_done, 0);
  EXPECT_GE(next_line, job_done);
  EXPECT_GE(next_line, 600);
}

// A played-back line after a window's job finds the job's result handed,
// even when the job ended while the GUI thread was held and its result
// still waited in the queue.
TEST_F(Worker, PlaybackFindsTheJobsResultHandedBeforeTheNextLine) {
  gui::GuiCmdManager::setCommandPauseMs(0);
  gui::TclPushButton start("Start", "Start");
  gui::TclPushButton after("After", "After");
  gui::DownloadJob job;
  bool handed = false, next_ran = false, handed_at_next = false;
  QObject::connect(&job, &gui::DownloadJob::sigResult, [&](int, QString) { handed = true; });
  QObject::connect(&start, &QPushButton::pressed, [&] {
    ASSERT_TRUE(job.start("after 50", gui::ProgressKind::PlayBar));
    ASSERT_TRUE(gui_test::SpinUntil([&] { return worker->busy(); }));
    // Held past the job's end: its result waits in this thread's queue.
    QThread::msleep(600);
    ASSERT_FALSE(worker->busy());
  });
  QObject::connect(&after, &QPushButton::pressed, [&] {
    next_ran = true;
    handed_at_next = handed;
  });
  qn_test::WriteFile(dir / "s.tcl", "pressed_button -id Start\npressed_button -id After\n");
  gui::GuiCmdManager::instance()->slotRunTclScript(QString::fromStdString((dir / "s.tcl").string()));
  ASSERT_TRUE(next_ran);
  EXPECT_TRUE(handed_at_next);
  ASSERT_TRUE(Finished());
}

namespace {

std::mutex g_phase_lock;
std::vector<std::string> g_phases;
void NotePhase(const char* phase) {
  std::lock_guard<std::mutex> guard(g_phase_lock);
  g_phases.emplace_back(phase);
}
bool PhaseSeen(const std::string& phase) {
  std::lock_guard<std::mutex> guard(g_phase_lock);
  return std::find(g_phases.begin(), g_phases.end(), phase) != g_phases.end();
}

std::string GoodSvf(const qn_test::TempDir& dir, uint32_t idcode) {
  char line[96];
  snprintf(line, sizeof line, "SDR 32 TDI (00000000) TDO (%08X) MASK (FFFFFFFF);\n", idcode);
  qn_test::WriteFile(dir / "good.svf", std::string(qn_test::kSvfPreamble) + line + "RUNTEST 10 TCK;\n");
  return "program_svf -svf " + (dir / "good.svf").string() + " -spd 1";
}

}  // namespace

// A stop while the chain is being identified (no device answers, so the
// download retries with pauses of a second) ends the job within a second,
// before anything is played; the request dies with the job.
TEST_F(Worker, StopWhileIdentifyingEndsTheJobWithoutPlaying) {
  qn_test::WriteFile(dir / "chain.json", R"({"devices":[{"device":"tr6_4"}]})");
  qn_test::ProbehostFront front(dir / "chain.json", {}, {"--tdo-stuck", "1"});
  ASSERT_TRUE(front.listening());
  {
    std::lock_guard<std::mutex> guard(g_phase_lock);
    g_phases.clear();
  }
  SetDownloadPhaseHook(NotePhase);
  Results results(worker);
  worker->slotReceiversCmdsFromDownload({"5000", "download -bit x.bit -mode jtag_burst -spd 8 -cable 0"});
  EXPECT_TRUE(StoppableJobOpen());
  worker->start();
  ASSERT_TRUE(gui_test::SpinUntil([] { return PhaseSeen("identify"); }));
  QThread::msleep(1300);  // inside the retries: one failed scan and a pause at least
  ASSERT_TRUE(results.got.empty());
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(RequestJobStop());
  ASSERT_TRUE(gui_test::SpinUntil([&] { return !results.got.empty(); }, 5000));
  const qint64 took = clock.elapsed();
  ASSERT_TRUE(Finished());
  SetDownloadPhaseHook(nullptr);
  EXPECT_EQ(results.got[0], std::make_pair(5000, QString("TCL_ERROR")));
  EXPECT_LT(took, 1000);
  EXPECT_FALSE(PhaseSeen("play"));
  EXPECT_FALSE(Logged("PRG-9525")) << "the retries ran out instead";
  EXPECT_FALSE(StoppableJobOpen());
  EXPECT_FALSE(StopRequested());
}

// The stop belongs to the open job: raised between its commands it still
// ends the job; with no job open (a refused Run, a Stop after the result)
// nothing is raised, and the next command plays.
TEST_F(Worker, StopRequestBelongsToTheJob) {
  probehost::JtagChain chain;
  chain.SetSingle("tr6_4");
  const uint32_t idcode = chain.config(0)->idcode();
  qn_test::WriteFile(dir / "chain.json", R"({"devices":[{"device":"tr6_4"}]})");
  qn_test::ProbehostFront front(dir / "chain.json", {});
  ASSERT_TRUE(front.listening());
  const std::string play = GoodSvf(dir, idcode);

  // No job: nothing raised, the next command succeeds.
  EXPECT_FALSE(RequestJobStop());
  EXPECT_FALSE(StopRequested());
  EXPECT_EQ(Tcl_Eval(GetThreadInterp(), play.c_str()), TCL_OK) << Tcl_GetStringResult(GetThreadInterp());

  // A stop raised after the job's first command, while it waits: the second
  // command is stopped, though the first one's cable hold has ended.
  {
    Results results(worker);
    const std::string marker = (dir / "first.done").string();
    const std::string job = play + "; close [open {" + marker + "} w]; after 1500; " + play;
    worker->slotReceiversCmdsFromDownload({"5000", QString::fromStdString(job)});
    worker->start();
    ASSERT_TRUE(gui_test::SpinUntil([&] { return std::filesystem::exists(marker); }, 20000));
    EXPECT_TRUE(RequestJobStop());
    ASSERT_TRUE(Finished());
    QCoreApplication::processEvents();
    ASSERT_EQ(results.got.size(), 1u);
    EXPECT_EQ(results.got[0].second, "TCL_ERROR");
    EXPECT_TRUE(Logged("Stop requested: the play was stopped.")) << "the second play saw the stop";
  }
  // The worker dropped the request with the job: a Stop now raises nothing
  // and the next job and command play.
  EXPECT_FALSE(StopRequested());
  EXPECT_FALSE(RequestJobStop());
  {
    Results results(worker);
    worker->slotReceiversCmdsFromDownload({"5000", QString::fromStdString(play)});
    worker->start();
    ASSERT_TRUE(Finished());
    QCoreApplication::processEvents();
    ASSERT_EQ(results.got.size(), 1u);
    EXPECT_EQ(results.got[0].second, "TCL_OK");
  }
  EXPECT_EQ(Tcl_Eval(GetThreadInterp(), play.c_str()), TCL_OK);
}

// A window's job in one call: the progress of its kind is reset before the
// worker has the line, the job sends what it reads while the line runs,
// and only its own result ends it, once, with the polling stopped.
TEST_F(Worker, DownloadJobOwnsItsProgressAndItsResult) {
  struct Case {
    gui::ProgressKind kind;
    std::function<void()> leave;  // what an earlier play left
    std::function<uint32_t()> read;
    std::function<void()> step;   // a play's progress while the line runs
    int sent;                     // what the job sends of it
  } cases[] = {
      {gui::ProgressKind::PlayBar,
       [] {
         progressBar().Start(10);
         for (int i = 0; i < 7; ++i) progressBar().Step();
       },
       [] { return progressBar().Percent(); },
       [] {
         progressBar().Start(50);  // 21 of 50 blocks: 42 %
         for (int i = 0; i < 21; ++i) progressBar().Step();
       },
       42},
      {gui::ProgressKind::SharedValue, [] { setProgressValue(SharedProgress(), 70); },
       [] { return static_cast<uint32_t>(getProgressValue(SharedProgress())); },
       [] { setProgressValue(SharedProgress(), 45); }, 45},
  };
  for (const Case& c : cases) {
    c.leave();
    ASSERT_NE(c.read(), 0u);
    gui::DownloadJob job;
    std::vector<int> sent;
    std::vector<std::pair<int, QString>> got;
    QObject::connect(&job, &gui::DownloadJob::sigProgress, [&](int p) { sent.push_back(p); });
    QObject::connect(&job, &gui::DownloadJob::sigResult, [&](int code, QString r) {
      EXPECT_FALSE(job.progress()->active());
      got.emplace_back(code, r);
    });
    gui::DownloadJob::Options options;
    options.poll_ms = 10;
    ASSERT_TRUE(job.start("after 400", c.kind, options));
    EXPECT_EQ(c.read(), 0u);
    EXPECT_TRUE(job.running());
    EXPECT_FALSE(job.start("after 1", c.kind, options)) << "a running job is left as it is";
    // Another sender's job result is not this job's.
    emit worker->sigJobResult(worker->lastJobSerial() + 7, 5000, "TCL_OK");
    ASSERT_TRUE(gui_test::SpinUntil([&] { return worker->busy(); }));
    c.step();
    ASSERT_TRUE(gui_test::SpinUntil([&] { return !got.empty(); }, 10000));
    ASSERT_TRUE(Finished());
    QCoreApplication::processEvents();
    EXPECT_EQ(got, (std::vector<std::pair<int, QString>>{{5000, "TCL_OK"}}));
    EXPECT_FALSE(job.running());
    EXPECT_NE(std::find(sent.begin(), sent.end(), c.sent), sent.end()) << c.sent << " in " << ::testing::PrintToString(sent);
  }
  progressBar().Reset();
  setProgressValue(SharedProgress(), 0);
}

// The readings of the two kinds near the end: the bar's percentage is sent
// up to 100 and its poll stops after more than 98; the shared value stops
// the poll unsent above 98.
TEST(ProgressPoll, EachKindStopsNearTheEnd) {
  gui_test::App();
  struct Case {
    gui::ProgressKind kind;
    int value;
    bool sent;
    bool polling;
  } cases[] = {
      {gui::ProgressKind::PlayBar, 98, true, true},   {gui::ProgressKind::PlayBar, 100, true, false},
      {gui::ProgressKind::SharedValue, 98, true, true}, {gui::ProgressKind::SharedValue, 99, false, false},
  };
  for (const Case& c : cases) {
    gui::ProgressPoll poll;
    std::vector<int> sent;
    QObject::connect(&poll, &gui::ProgressPoll::sigProgress, [&](int p) { sent.push_back(p); });
    poll.reset(c.kind);
    poll.start(1000);
    if (c.kind == gui::ProgressKind::PlayBar) {
      progressBar().Start(50);
      for (int i = 0; i < c.value / 2; ++i) progressBar().Step();
    } else {
      setProgressValue(SharedProgress(), c.value);
    }
    poll.poll();
    EXPECT_EQ(sent, c.sent ? std::vector<int>{c.value} : std::vector<int>{}) << c.value;
    EXPECT_EQ(poll.active(), c.polling) << c.value;
  }
  progressBar().Reset();
  setProgressValue(SharedProgress(), 0);
}

// A job handed while the worker runs another sender's job is refused by
// the worker and ends with an error; an empty line is no job; a stop
// reaches the job only while it runs.
TEST_F(Worker, DownloadJobRefusedOrStopped) {
  worker->slotReceiversCmdsFromDownload({"5000", "after 500"});
  worker->start();
  ASSERT_TRUE(gui_test::SpinUntil([&] { return worker->busy(); }));
  EXPECT_TRUE(gui::DownloadJob::workerBusy());
  gui::DownloadJob job;
  std::vector<QString> got;
  QObject::connect(&job, &gui::DownloadJob::sigResult, [&](int, QString r) { got.push_back(r); });
  ASSERT_TRUE(job.start("after 1", gui::ProgressKind::PlayBar));
  ASSERT_TRUE(gui_test::SpinUntil([&] { return !got.empty(); }, 5000));
  EXPECT_EQ(got, std::vector<QString>{"TCL_ERROR"});
  EXPECT_TRUE(Logged("GUI-8001 ERROR: Downloading failed!"));
  ASSERT_TRUE(Finished());

  const quint64 serial = worker->lastJobSerial();
  EXPECT_FALSE(job.start("", gui::ProgressKind::PlayBar));
  EXPECT_EQ(worker->lastJobSerial(), serial);
  EXPECT_FALSE(job.running());

  job.stop();
  EXPECT_FALSE(StopRequested());
  got.clear();
  ASSERT_TRUE(job.start("after 300", gui::ProgressKind::PlayBar));
  job.stop();
  EXPECT_TRUE(StopRequested());
  EXPECT_FALSE(job.progress()->active());
  ASSERT_TRUE(gui_test::SpinUntil([&] { return !got.empty(); }, 5000));
  ASSERT_TRUE(Finished());
  EXPECT_FALSE(StopRequested());
}

TEST(LogBridge, LinesOfAnyThreadArriveOnTheGuiThread) {
  gui_test::App();
  consoleEcho = false;
  SetLogHook(gui::forwardLogLineToBridge);
  QStringList got;
  bool on_gui_thread = true;
  QObject receiver;
  QObject::connect(gui::ThreadBridge::instance(), &gui::ThreadBridge::sigLogInfoStrings, &receiver,
                   [&](QString line, int level, QString tag) {
                     on_gui_thread = on_gui_thread && QThread::currentThread() == qApp->thread();
                     got << line + "|" + QString::number(level) + "|" + tag;
                   });
  // Enough lines from two threads to need several turns; each thread's
  // lines keep their order, texts (UTF-8, one empty) and tags.
  const int n = 20000;
  std::vector<std::thread> writers;
  for (int t = 0; t < 2; ++t)
    writers.emplace_back([t] {
      const std::string tag = "PRG-800" + std::to_string(t);
      for (int i = 0; i < n; ++i)
        WriteLogLine(i == 7 ? "" : ("line \xc2\xb5 " + std::to_string(i)).c_str(), i % 3, tag.c_str());
    });
  for (auto& w : writers) w.join();
  EXPECT_TRUE(gui_test::SpinUntil([&] { return got.size() == 2 * n; }));
  EXPECT_TRUE(on_gui_thread);
  int next[2] = {0, 0};
  for (const QString& g : got) {
    const int t = g.endsWith("PRG-8001") ? 1 : 0;
    const int i = next[t]++;
    const QString want =
        (i == 7 ? QString() : QString("line \u00b5 %1").arg(i)) + QString("|%1|PRG-800%2").arg(i % 3).arg(t);
    ASSERT_EQ(g, want);
  }
  SetLogHook(nullptr);
}
