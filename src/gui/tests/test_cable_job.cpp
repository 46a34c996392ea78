// The runner of the windows' cable work: the work runs on the job's thread
// under the cable hold, counts among the automation's running jobs while it
// runs, the count ends as the end reaches the receiver's thread and the
// result is handed in that same turn, and the job is deleted later; a job
// that cannot hold the cable or whose work fails reports that result.
#include <tcl.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "config/svf/cable_hold.h"
#include "gui/cable_job.h"
#include "gui/gui_cmd_manager.h"

namespace {

using gui::CableJob;

QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "test_cable_job";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  return *app;
}

// Plays `lines` as an automation script; the commands they name are
// registered beforehand.
void Play(const char* lines) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("s.tcl");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(lines);
  f.close();
  gui::GuiCmdManager::instance()->slotRunTclScript(path);
}

int RunningJobs() { return gui::GuiCmdManager::instance()->runningThreadCount(); }

// What one played job saw, on its thread and on the receiver's.
struct Seen {
  std::atomic<bool> work_on_gui_thread{true};
  std::atomic<bool> held_again{false};  // a nested hold on the job's thread
  std::atomic<int> count_during_work{-1};
  bool done_on_gui_thread = false;
  int count_at_done = -1;
  bool busy_at_done = true;
  bool job_alive_at_done = false;
  int result = 0;
  int done_calls = 0;
  int checked_done_calls = -1;  // what the next script line saw
  QPointer<CableJob> job;
};
Seen* g_seen = nullptr;

int StartJobCmd(void*, Tcl_Interp*, int, Tcl_Obj* const[]) {
  static QObject receiver;
  Seen* s = g_seen;
  QThread* gui_thread = QThread::currentThread();
  s->job = CableJob::start(
      [s, gui_thread] {
        s->work_on_gui_thread = QThread::currentThread() == gui_thread;
        CableHold again;
        s->held_again = static_cast<bool>(again);
        s->count_during_work = RunningJobs();
        // Long enough for the next line to be due while the work runs.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return 7;
      },
      &receiver,
      [s, gui_thread](int result) {
        s->done_on_gui_thread = QThread::currentThread() == gui_thread;
        s->count_at_done = RunningJobs();
        s->busy_at_done = CableHold::Busy();
        s->job_alive_at_done = !s->job.isNull();
        s->result = result;
        ++s->done_calls;
      });
  return TCL_OK;
}

int CheckJobCmd(void*, Tcl_Interp*, int, Tcl_Obj* const[]) {
  g_seen->checked_done_calls = g_seen->done_calls;
  return TCL_OK;
}

// Runs the event loop until `cond` holds or 10 s have passed.
bool SpinUntil(const std::function<bool()>& cond) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (cond()) loop.quit();
  });
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  poll.start(5);
  if (!cond()) loop.exec();
  return cond();
}

}  // namespace

TEST(CableJob, WorksUnderTheHoldAndEndsCountedOnTheReceiversThread) {
  App();
  Seen seen;
  g_seen = &seen;
  gui::GuiCmdManager* m = gui::GuiCmdManager::instance();
  Tcl_CreateObjCommand(m->interp(), "start_job", StartJobCmd, nullptr, nullptr);
  Tcl_CreateObjCommand(m->interp(), "check_job", CheckJobCmd, nullptr, nullptr);
  Play("start_job\ncheck_job\n");
  EXPECT_FALSE(seen.work_on_gui_thread);
  EXPECT_TRUE(seen.held_again);
  EXPECT_EQ(seen.count_during_work, 1);
  EXPECT_TRUE(seen.done_on_gui_thread);
  EXPECT_EQ(seen.count_at_done, 0);      // uncounted before the result is handed
  EXPECT_FALSE(seen.busy_at_done);       // the hold was given back first
  EXPECT_TRUE(seen.job_alive_at_done);   // deleted later, not before
  EXPECT_EQ(seen.result, 7);
  EXPECT_EQ(seen.done_calls, 1);
  EXPECT_EQ(seen.checked_done_calls, 1);  // the next line waited for the result
  EXPECT_EQ(RunningJobs(), 0);
  EXPECT_TRUE(SpinUntil([&] { return seen.job.isNull(); }));
  g_seen = nullptr;
}

// Whatever the work says reaches `done`; a cable held by another thread
// gives -1 without running the work; a receiver that has gone gets nothing.
TEST(CableJob, ResultsOfRefusedFailingAndOrphanedJobs) {
  App();
  struct Case {
    const char* name;
    bool cable_held_elsewhere;
    bool receiver_gone;
    int work_result;
    bool work_runs;
    int done_calls;
    int result;
  } cases[] = {
      {"failing work", false, false, 1, true, 1, 1},
      {"cable held elsewhere", true, false, 0, false, 1, -1},
      {"receiver gone", false, true, 0, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> release{false}, held{false};
    std::thread holder;
    if (c.cable_held_elsewhere) {
      holder = std::thread([&] {
        CableHold hold;
        held = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      });
      while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    auto* receiver = new QObject;
    std::atomic<bool> work_ran{false};
    int done_calls = 0, result = 0;
    const int work_result = c.work_result;
    QPointer<CableJob> job = CableJob::start(
        [&work_ran, work_result] {
          work_ran = true;
          return work_result;
        },
        receiver,
        [&](int r) {
          ++done_calls;
          result = r;
        });
    if (c.receiver_gone) delete receiver;
    EXPECT_TRUE(SpinUntil([&] { return job.isNull(); }));
    EXPECT_EQ(work_ran.load(), c.work_runs);
    EXPECT_EQ(done_calls, c.done_calls);
    EXPECT_EQ(result, c.result);
    if (!c.receiver_gone) delete receiver;
    release = true;
    if (holder.joinable()) holder.join();
  }
}

namespace {

// A job its owner keeps, in the long form.
class KeptJob : public CableJob {
 public:
  KeptJob() : CableJob(Life::KeptByOwner) {}
  ~KeptJob() override { waitForRun(); }
  int delivered = 0;

 protected:
  void work(bool) override {}
  void deliver() override { ++delivered; }
};

int g_count_after_drop = -1;

int DropKeptJobCmd(void*, Tcl_Interp*, int, Tcl_Obj* const[]) {
  auto* job = new KeptJob;
  job->startRun();
  job->wait();
  delete job;  // before its end has arrived
  g_count_after_drop = RunningJobs();
  return TCL_OK;
}

}  // namespace

// An owner that deletes its job before the end has arrived ends the count;
// the end posted meanwhile is dropped with the job.
TEST(CableJob, KeptJobDroppedBeforeItsEndEndsItsCount) {
  App();
  gui::GuiCmdManager* m = gui::GuiCmdManager::instance();
  Tcl_CreateObjCommand(m->interp(), "drop_kept_job", DropKeptJobCmd, nullptr, nullptr);
  Play("drop_kept_job\n");
  EXPECT_EQ(g_count_after_drop, 0);
  EXPECT_EQ(RunningJobs(), 0);
  QCoreApplication::processEvents();

  // Kept to its end, the same job delivers once and stays its owner's.
  KeptJob job;
  job.startRun();
  EXPECT_TRUE(SpinUntil([&] { return job.delivered == 1; }));
  job.wait();
  QCoreApplication::processEvents();
  EXPECT_EQ(job.delivered, 1);
}
