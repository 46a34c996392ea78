// The runner of a window's cable work: a job that plays on the cable runs
// on a thread of its own, so that the GUI thread never waits on the cable.
// Every such job goes the same way:
//
//   count   from its start the job counts among the automation's running
//           jobs, so a played-back script waits for it;
//   hold    its work runs on the job's thread under one cable hold
//           (config/svf/cable_hold.h; the commands and services it calls
//           take the hold again on that thread); when another thread holds
//           the cable the work is told so and only fails;
//   release the hold is given back before the result goes out, so the
//           receiver's own cable work after the job finds the cable free;
//   end     the end reaches the thread the job object lives on (the
//           receiver's, the GUI thread): there the count ends and, in the
//           same turn, the result is handed, so a played-back line never
//           finds the count ended with the result not yet handed, and a box
//           the receiver shows is answered by the script's next line;
//   progress a job told which progress its work writes (reportProgress)
//           resets it before its thread starts and sends what it reads as
//           sigRunProgress until its end; the receiver only shows it;
//   life    a job that deletes itself goes by deleteLater once its thread
//           has finished; a job its owner keeps is deleted by the owner
//           (after wait(); from its result slot by deleteLater).
//
// The short form, for work with an int result:
//
//   CableJob::start([=] { return CheckDeviceAlive(name, cable) ? 0 : 1; }, this,
//                   [this](int result) { ... });
//
// The long form derives from CableJob, does its work in work() and emits
// its own signals in deliver() (ProgramThread, JtagReadThread).  A derived
// class's destructor begins with waitForRun(), before its members go.
#pragma once

#include <QThread>
#include <atomic>
#include <functional>

#include "gui/progress_poll.h"

namespace gui {

// One job's place among the automation's running jobs
// (GuiCmdManager::jobStarted / jobFinished): counted at most once, and
// only while a script plays; ended at most once, and only when counted.
class JobCount {
 public:
  JobCount() = default;
  JobCount(const JobCount&) = delete;
  JobCount& operator=(const JobCount&) = delete;
  ~JobCount() { end(); }

  // GUI thread: counts the job unless it is counted or no script plays.
  void start();
  // Any thread: ends a count that start() raised.
  void end();
  bool counted() const { return counted_.load(); }

 private:
  std::atomic<bool> counted_{false};
};

class CableJob : public QThread {
  Q_OBJECT
 public:
  enum class Life { KeptByOwner, DeletesItself };

  // The short form: `work` runs on the job's thread under the hold (-1
  // without running it when another thread holds the cable); `done` runs
  // on the receiver's thread with that result, unless the receiver has
  // gone.  The job deletes itself.
  static CableJob* start(std::function<int()> work, QObject* receiver, std::function<void(int)> done);
  // QThread's start stays callable (it runs the job uncounted).
  using QThread::start;

  // Waits for a running thread and ends a count still open.
  ~CableJob() override;

  // Counts the job and starts its thread (inherited priority).  Once per
  // object; later calls do nothing.
  void startRun();
  // Ends the job's count now (once), for an owner that drops a job before
  // its end has arrived; the end itself ends it otherwise.
  void finishRun();

  // Before startRun(): the job resets the progress of `kind` as it starts
  // and sends it every `interval_ms` until its end.
  void reportProgress(ProgressKind kind, int interval_ms);

 signals:
  // The job's progress as it reads it (on this object's thread).
  void sigRunProgress(int percent);
  // The runner's own: the work is done, from the job's thread to this
  // object's (queued to onRunEnded()).
  void sigRunEnded();

 protected:
  explicit CableJob(Life life, QObject* parent = nullptr);

  // Waits for the job's thread to end; after it that thread uses nothing
  // of the object (and the thread sanitizer sees that order).
  void waitForRun();

  // The job's thread, inside the hold: `held` is false when another thread
  // holds the cable (nothing may be played then).
  virtual void work(bool held) = 0;
  // The job object's thread, once the count has ended: hands the result
  // (emits the job's signals).  The job may be deleted by what a receiver
  // does here (a nested event loop lets a deleteLater through), so nothing
  // of the job is used after the last emit.
  virtual void deliver() = 0;

 private:
  void run() final;

 private slots:
  void onRunEnded();

 private:

  JobCount count_;
  bool started_ = false;
  ProgressPoll* poll_ = nullptr;  // null: the job reports no progress
  ProgressKind poll_kind_ = ProgressKind::PlayBar;
  int poll_ms_ = 0;
  // Set by the job's thread after its last use of the object: orders the
  // work before deliver() and before the destructors.
  std::atomic<bool> ran_{false};
};

}  // namespace gui
