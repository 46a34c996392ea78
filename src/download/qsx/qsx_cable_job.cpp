#include "download/qsx/qsx_cable_job.h"

#include <QPointer>

#include "config/svf/cable_hold.h"
#include "gui/gui_cmd_manager.h"

namespace dl_gui {

QsxCableJob* QsxCableJob::start(std::function<int()> work, QObject* receiver, std::function<void(int)> done) {
  auto* job = new QsxCableJob(std::move(work));
  gui::GuiCmdManager::jobStarted();
  // The count ends after the result was handed (or the receiver had gone).
  QPointer<QObject> alive(receiver);
  connect(job, &QsxCableJob::sigDone, job, [alive, done](int result) {
    if (alive) done(result);
    gui::GuiCmdManager::jobFinished();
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
