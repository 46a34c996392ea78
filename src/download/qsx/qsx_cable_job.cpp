#include "download/qsx/qsx_cable_job.h"

#include <QPointer>

#include "config/svf/cable_hold.h"
#include "gui/gui_cmd_manager.h"

namespace dl_gui {

QsxCableJob* QsxCableJob::start(std::function<int()> work, QObject* receiver, std::function<void(int)> done) {
  auto* job = new QsxCableJob(std::move(work));
  gui::GuiCmdManager::jobStarted();
  // The count ends as the result reaches the GUI thread, before it is
  // handed: what the receiver does with it (a message box a script answers,
  // the next job it starts and counts) is no longer this job.  Nothing runs
  // between the two, so a played-back line never sees the result unhanded.
  QPointer<QObject> alive(receiver);
  connect(job, &QsxCableJob::sigDone, job, [alive, done](int result) {
    gui::GuiCmdManager::jobFinished();
    if (alive) done(result);
  });
  connect(job, &QThread::finished, job, &QObject::deleteLater);
  job->QThread::start(QThread::InheritPriority);
  return job;
}

void QsxCableJob::run() {
  int result = -1;
  {
    CableHold hold;
    if (hold) result = work_();
  }
  emit sigDone(result);
}

}  // namespace dl_gui
