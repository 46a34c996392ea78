#include "gui/download_job.h"

#include "config/svf/stop_flag.h"
#include "gui/download_thread.h"

namespace gui {

// ---- the job ------------------------------------------------------------------------

DownloadJob::DownloadJob(QObject* parent) : QObject(parent), poll_(new ProgressPoll(this)) {
  connect(poll_, &ProgressPoll::sigProgress, this, &DownloadJob::sigProgress);
  // Queued: a job the worker refuses at once is answered after start()
  // has kept its serial.
  connect(DownloadThread::instance(), &DownloadThread::sigJobResult, this, &DownloadJob::onWorkerResult,
          Qt::QueuedConnection);
}

DownloadJob::~DownloadJob() = default;

bool DownloadJob::start(const QString& command, ProgressKind kind, const Options& options) {
  // An empty line is no job: the worker would never answer it.
  if (running() || command.isEmpty()) return false;
  DownloadThread* worker = DownloadThread::instance();
  // The progress is reset before the worker gets the job: once it runs,
  // only the job's play writes it.
  poll_->reset(kind);
  if (options.delay_ms > 0) worker->setDelay(options.delay_ms);
  code_ = options.code;
  worker->slotReceiversCmdsFromDownload({QString::number(options.code), command});
  serial_ = worker->lastJobSerial();
  count_.start();
  worker->start(QThread::InheritPriority);
  poll_->start(options.poll_ms);
  return true;
}

void DownloadJob::stop() {
  poll_->stop();
  // The request belongs to this job: raised only while it runs.
  if (running()) RequestJobStop();
}

void DownloadJob::onWorkerResult(quint64 serial, int type, QString result) {
  if (serial == 0 || serial != serial_) return;  // another sender's job
  serial_ = 0;
  poll_->stop();
  // The count ends as the result is handed, in the same turn.
  count_.end();
  emit sigResult(type, result);
}

bool DownloadJob::workerBusy() {
  DownloadThread* worker = DownloadThread::instance();
  return worker->busy();
}

bool DownloadJob::traceCaptureRunning() { return DownloadThread::instance()->isTracelensTriggeringNow(); }

}  // namespace gui
