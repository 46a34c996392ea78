// The one download worker of the process and the one log bridge.
//
// A window's job (gui/download_job.h) hands the worker {code, command} and
// starts it; windows never reach the worker themselves.  The worker
// evaluates the command in its own thread's interpreter and signals
// "TCL_OK" or "TCL_ERROR".  Job 5000 is a download, 5001 an erase.  A job
// handed while one runs, or a download refused during trace capture, ends in
// GUI-8001 and a "TCL_ERROR" signal; nothing is lost silently.
//
// An accepted 5000/5001 job owns the process's stop request from its
// hand-over until just before its result is signalled (OpenStoppableJob /
// CloseStoppableJob, config/svf/stop_flag.h): a window stops it with
// RequestJobStop(), which raises nothing when no job is open.
//
// The worker keeps its own job queue but goes the cable jobs' way
// (gui/cable_job.h) for the cable and the script: an accepted 5000/5001 job
// handed during playback counts among the automation's running jobs until
// its end (JobCount), and its command is evaluated under the job's cable
// hold, given back before the result is signalled.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "gui/cable_job.h"

namespace gui {

class DownloadThread : public QThread {
  Q_OBJECT

 public:
  static DownloadThread* instance();
  ~DownloadThread() override;

  // True while run() is inside a job.
  bool busy() const { return busy_.load(); }
  // The wait before the next download job, in ms; back to 0 after every
  // download job.
  void setDelay(unsigned ms) { delay_ = ms; }
  unsigned delay() const { return delay_.load(); }

  QString jobCode() const;
  QString downloadCommand() const;
  // The serial of the job handed last, refused ones included (from 1).  A
  // window keeps the serial of its own job and acts only on the result
  // that carries it (sigJobResult).
  quint64 lastJobSerial() const { return last_serial_; }

 signals:
  void sig4Downloadbits(int Type, QString result);
  // The same result with the serial of the job it belongs to.
  void sigJobResult(quint64 serial, int Type, QString result);
  void sigDownloadResult2Tracelens(int Type, QString result, bool isJtagMode, QString mode);
  void sigDownloadResult2EyeDiagram(QString result);
  void sigStartToDownloadBits(QString mode);
  void sigClearConsole4Ai();

 public slots:
  // Hands a job; refused (GUI-8001, "TCL_ERROR") while a job is running.
  void slotReceiversCmdsFromDownload(QStringList cmd_str);
  void isTracelensTriggering(bool isTrig);
  bool isTracelensTriggeringNow();

 protected:
  void run() override;

 private:
  DownloadThread();
  void runDownloadJob(const QString& command, quint64 serial);
  void emitResult(quint64 serial, int type, const QString& result);

  // std::mutex rather than QMutex: its locking is visible to the thread
  // sanitizer, which cannot see inside an uninstrumented Qt.
  mutable std::mutex texts_lock_;  // job code and command texts
  QString job_code_;
  QString download_command_;
  QString erase_command_;
  std::atomic<bool> busy_{false};
  std::atomic<unsigned> delay_{0};
  std::atomic<bool> trace_capture_{false};
  JobCount count_;  // playback waits for the accepted job
  std::atomic<quint64> last_serial_{0};
  quint64 job_serial_ = 0;  // of the accepted job, under texts_lock_
};

// Lines of other threads are queued and emitted on the GUI thread in
// batches of a few milliseconds per turn of its event loop, so that a flood
// of lines neither freezes the windows nor posts one event per line.  The
// GUI thread takes the queue by a swap, so a writer never holds it back.
class ThreadBridge : public QObject {
  Q_OBJECT
 public:
  static ThreadBridge* instance();
  // Any thread: sigLogInfoStrings is emitted on the GUI thread.
  void emitLogInfo(const char* text, int level, const char* tag);
 public slots:
  void drain();
 signals:
  void sigLogInfoStrings(QString log_str, int msg_level, QString msg_tag);
  void SigRefreshLayout();

 private:
  // Lines as bytes in one buffer: a writer allocates nothing per line, and
  // the GUI thread frees no memory of other threads (whose allocator locks a
  // busy or descheduled writer may hold).  Two batches change places, so
  // their buffers are reused.
  struct Batch {
    struct Line {
      size_t text_at, text_size, tag_at, tag_size;
      int level;
    };
    std::string bytes;
    std::vector<Line> lines;
    void clear() {
      bytes.clear();
      lines.clear();
    }
  };
  std::mutex lock_;
  Batch queue_;       // filled by any thread, taken whole by a swap
  Batch draining_;    // GUI thread only: taken lines not yet emitted
  size_t draining_head_ = 0;  // the first of draining_ not yet emitted
  bool drain_posted_ = false;
};

// The log hook that forwards every log line to the bridge.
void forwardLogLineToBridge(const char* text, int level, const char* tag);

// Has the allocator map every block of 1 MiB or more, for the whole
// process.  A window's document of a long log grows by such blocks; left to
// itself the allocator raises that limit after the first such block is
// freed, and then grows a block by copying it into fresh memory, which
// stalls the GUI thread for tens of milliseconds at a time on a busy
// machine.  Mapped, a block grows by moving its pages.  Call it once, at
// the start of a window program.
void mapLargeBlocks();

}  // namespace gui
