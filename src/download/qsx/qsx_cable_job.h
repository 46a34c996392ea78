// A short piece of cable work of the margin-analysis window (the device
// check and quad selection before a read, the register-access reset after
// it) run on a thread of its own, so that the GUI thread never waits on
// the cable.  The work runs under one cable hold; its result reaches the
// receiver on the GUI thread; a played-back script waits for it (it counts
// among the automation's running jobs until its result reaches the GUI
// thread, and no longer while the receiver handles it, so that a box the
// receiver shows is answered by the script's next line); the object
// deletes itself.
//
//   QsxCableJob::start([=] { return CheckDeviceAlive(name, cable) ? 0 : 1; }, this,
//                      [this](int result) { ... });
#pragma once

#include <QThread>
#include <functional>

namespace dl_gui {

class QsxCableJob : public QThread {
  Q_OBJECT
 public:
  // `work` runs on the job's thread under a cable hold (-1 when another
  // thread holds the cable); `done` runs on the receiver's thread with its
  // result, unless the receiver has gone.
  static QsxCableJob* start(std::function<int()> work, QObject* receiver, std::function<void(int)> done);

 signals:
  void sigDone(int result);

 protected:
  void run() override;

 private:
  explicit QsxCableJob(std::function<int()> work) : work_(std::move(work)) {}
  std::function<int()> work_;
};

}  // namespace dl_gui
