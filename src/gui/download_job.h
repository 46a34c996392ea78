// A window's download job and its progress, in one owner.
//
// A window never reaches the download worker (gui/download_thread.h) or the
// progress values (config/svf/progress.h) itself: it makes a DownloadJob,
// hands it a command line and the kind of progress to follow in one call,
// and shows what the job sends back.
//
//   job_ = new gui::DownloadJob(this);
//   connect(job_, &gui::DownloadJob::sigProgress, bar, &QProgressBar::setValue);
//   connect(job_, &gui::DownloadJob::sigResult, this, &W::onResult);
//   job_->start(command, gui::ProgressKind::PlayBar);
//
// The job goes the cable jobs' way (gui/cable_job.h) on the one worker:
//
//   progress the job resets its kind of progress before the worker gets
//            the command, reads it on its own thread while the job runs and
//            sends it as sigProgress; only the worker's play writes it then;
//   count    from the hand-over the job counts among the automation's
//            running jobs; the count ends as the result reaches the job's
//            thread, in the same turn as sigResult;
//   result   only the result of the job it handed (the worker's serial)
//            ends it: the polling stops, then sigResult goes out.
//
// The worker's own queue stays: a job handed while another runs is refused
// by the worker (GUI-8001) and ends here with "TCL_ERROR".
#pragma once

#include <QObject>
#include <QString>

#include "gui/cable_job.h"
#include "gui/progress_poll.h"

namespace gui {

class DownloadJob : public QObject {
  Q_OBJECT
 public:
  // A job is a download line (5000) or a flash erase line (5001).
  enum Code { kDownload = 5000, kEraseFlash = 5001 };
  struct Options {
    Code code = kDownload;
    int poll_ms = 50;
    unsigned delay_ms = 0;  // the worker waits so long before a download (0: no wait of the job's own)
  };

  explicit DownloadJob(QObject* parent = nullptr);
  ~DownloadJob() override;

  // Resets the progress of `kind`, hands {code, command} to the worker,
  // starts it and polls the progress.  A job that still runs is left as it
  // is (false).
  bool start(const QString& command, ProgressKind kind, const Options& options);
  bool start(const QString& command, ProgressKind kind) { return start(command, kind, Options()); }

  // Handed, its result not yet in.
  bool running() const { return serial_ != 0; }
  Code code() const { return code_; }

  // Ends the progress reports; a running job gets the stop request (its
  // result still comes).
  void stop();

  // The progress reading, for the owner that shows a reading at once.
  ProgressPoll* progress() const { return poll_; }

  // Whether the one worker runs a job (of any window).
  static bool workerBusy();
  // Whether the logic analyser is capturing (download jobs are refused).
  static bool traceCaptureRunning();

 signals:
  void sigProgress(int percent);
  // "TCL_OK" or "TCL_ERROR" for the job's code.
  void sigResult(int code, QString result);

 private slots:
  void onWorkerResult(quint64 serial, int type, QString result);

 private:
  ProgressPoll* poll_;
  JobCount count_;
  quint64 serial_ = 0;
  Code code_ = kDownload;
};

}  // namespace gui
