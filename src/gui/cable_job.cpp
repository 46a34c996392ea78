#include "gui/cable_job.h"

#include <QPointer>
#include <utility>

#include "config/svf/cable_hold.h"
#include "gui/gui_cmd_manager.h"

namespace gui {

// ---- the count ----------------------------------------------------------------

void JobCount::start() {
  if (!GuiCmdManager::isRunningTclScript()) return;
  if (!counted_.exchange(true)) GuiCmdManager::jobStarted();
}

void JobCount::end() {
  if (counted_.exchange(false)) GuiCmdManager::jobFinished();
}

// ---- the runner -----------------------------------------------------------------

CableJob::CableJob(Life life, QObject* parent) : QThread(parent) {
  // Both connections are made by name on purpose: a queued connection made
  // so takes its argument types here, on this object's thread, and the
  // job's thread then calls nothing of the object when it emits (a
  // connection of member pointers without arguments asks the object for
  // them at the first emit).  The end is queued to this object: dropped if
  // the owner deletes the job first (its destructor ends the count then).
  connect(this, SIGNAL(sigRunEnded()), this, SLOT(onRunEnded()), Qt::QueuedConnection);
  // finished() comes from the job's thread after run() has posted the end,
  // so the deletion reaches this object's thread after the result.
  if (life == Life::DeletesItself) connect(this, SIGNAL(finished()), this, SLOT(deleteLater()), Qt::QueuedConnection);
}

CableJob::~CableJob() {
  waitForRun();
  count_.end();
}

void CableJob::waitForRun() {
  // Also while the thread is finishing (isRunning() is false then).
  wait();
  (void)ran_.load(std::memory_order_acquire);
}

void CableJob::startRun() {
  if (started_) return;
  started_ = true;
  count_.start();
  // Reset before the thread starts: from then on only the work writes it.
  if (poll_) poll_->reset(poll_kind_);
  start(QThread::InheritPriority);
  if (poll_) poll_->start(poll_ms_);
}

void CableJob::finishRun() {
  if (poll_) poll_->stop();
  count_.end();
}

void CableJob::reportProgress(ProgressKind kind, int interval_ms) {
  if (!poll_) {
    poll_ = new ProgressPoll(this);
    connect(poll_, &ProgressPoll::sigProgress, this, &CableJob::sigRunProgress);
  }
  poll_kind_ = kind;
  poll_ms_ = interval_ms;
}

void CableJob::run() {
  {
    CableHold hold;
    work(static_cast<bool>(hold));
  }
  ran_.store(true, std::memory_order_release);
  emit sigRunEnded();
}

void CableJob::onRunEnded() {
  if (!ran_.load(std::memory_order_acquire)) return;
  if (poll_) poll_->stop();
  // The count ends as the result reaches this thread, before it is handed:
  // what the receiver does with it (a box a script answers, the next job it
  // starts and counts) is no longer this job.  Nothing runs between the two.
  count_.end();
  deliver();
}

// ---- the short form ---------------------------------------------------------------

namespace {

class FunctionJob : public CableJob {
 public:
  FunctionJob(std::function<int()> work, QObject* receiver, std::function<void(int)> done)
      : CableJob(Life::DeletesItself), work_(std::move(work)), receiver_(receiver), done_(std::move(done)) {}
  ~FunctionJob() override { waitForRun(); }

 protected:
  void work(bool held) override { result_ = held ? work_() : -1; }
  void deliver() override {
    // Taken out of the job first: a box `done` opens may let the job's
    // deletion through before `done` returns.
    auto done = std::move(done_);
    const bool alive = !receiver_.isNull();
    if (alive && done) done(result_);
  }

 private:
  std::function<int()> work_;
  QPointer<QObject> receiver_;
  std::function<void(int)> done_;
  int result_ = -1;
};

}  // namespace

CableJob* CableJob::start(std::function<int()> work, QObject* receiver, std::function<void(int)> done) {
  auto* job = new FunctionJob(std::move(work), receiver, std::move(done));
  job->startRun();
  return job;
}

}  // namespace gui
