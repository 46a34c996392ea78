#include "gui/download_thread.h"

#include <malloc.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstring>

#include "config/svf/cable_hold.h"
#include "config/svf/stop_flag.h"
#include "gui/gui_cmd_manager.h"
#include "ui/command_line.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace gui {

namespace {

std::mutex g_job_lock;  // one job at a time

// Evaluates a job's command, added to the history, under the job's cable
// hold (the command takes it again on this thread).  When another thread
// holds the cable the command is evaluated all the same: it refuses with
// its own message.
bool EvalUnderHold(const QString& command) {
  CableHold hold;
  return EvalTclScript(command.toStdString(), true) == TCL_OK;
}

// The value of a download line's -mode word (empty without one): the line
// read once as Tcl reads its words, so a quoted file name that holds
// " -mode " or a run of blanks between two words changes nothing.  On a
// thread that has its interpreter (Tcl set up).
QString ModeOfLine(const QString& command) {
  CommandLine line("");
  if (!CommandLine::FromText(command.toStdString(), line)) return QString();
  const std::string* mode = line.Value("-mode");
  return mode ? QString::fromStdString(*mode) : QString();
}

}  // namespace

DownloadThread* DownloadThread::instance() {
  static DownloadThread* worker = new DownloadThread;
  return worker;
}

DownloadThread::DownloadThread() : QThread(nullptr) {}
DownloadThread::~DownloadThread() { wait(); }

QString DownloadThread::jobCode() const {
  std::lock_guard<std::mutex> lock(texts_lock_);
  return job_code_;
}

QString DownloadThread::downloadCommand() const {
  std::lock_guard<std::mutex> lock(texts_lock_);
  return download_command_;
}

void DownloadThread::isTracelensTriggering(bool isTrig) { trace_capture_ = isTrig; }
bool DownloadThread::isTracelensTriggeringNow() { return trace_capture_; }

void DownloadThread::slotReceiversCmdsFromDownload(QStringList cmd_str) {
  if (cmd_str.isEmpty()) return;
  const QString code = cmd_str.first();
  const quint64 serial = ++last_serial_;
  if (busy_) {
    ReportMessage(MSG_GUI, 8001, "Downloading failed!");
    const int type = code.toInt();
    if (type == 5000 || type == 5001) emitResult(serial, type, QStringLiteral("TCL_ERROR"));
    return;
  }
  // A job that has ended clears busy before it signals; its thread is
  // about to return and must be gone before the next start.
  if (isRunning()) wait();
  {
    std::lock_guard<std::mutex> lock(texts_lock_);
    job_code_ = code;
    job_serial_ = serial;
    if (cmd_str.size() > 1) {
      if (code == QLatin1String("5000")) download_command_ = cmd_str[1];
      else if (code == QLatin1String("5001")) erase_command_ = cmd_str[1];
    }
  }
  const int type = code.toInt();
  // The job owns the stop request from now until its result.
  if (type == 5000 || type == 5001) OpenStoppableJob();
  if (type == 5000 || type == 5001) count_.start();
}

void DownloadThread::run() {
  QString code, download, erase;
  quint64 serial = 0;
  {
    std::lock_guard<std::mutex> lock(texts_lock_);
    code = job_code_;
    serial = job_serial_;
    download = download_command_;
    erase = erase_command_;
  }
  const int type = code.toInt();
  {
    std::lock_guard<std::mutex> job(g_job_lock);
    if (type == 5000) {
      busy_ = true;
      runDownloadJob(download, serial);
    } else if (type == 5001) {
      busy_ = true;
      const bool ok = EvalUnderHold(erase);
      {
        std::lock_guard<std::mutex> lock(texts_lock_);
        job_code_.clear();
      }
      if (ok)
        ReportMessage(MSG_GUI, 1001, "Erase flash success!");
      else
        ReportMessage(MSG_GUI, 8703);
      CloseStoppableJob();
      busy_ = false;
      emitResult(serial, 5001, ok ? QStringLiteral("TCL_OK") : QStringLiteral("TCL_ERROR"));
    }
    busy_ = false;
  }
  count_.end();
}

void DownloadThread::emitResult(quint64 serial, int type, const QString& result) {
  emit sig4Downloadbits(type, result);
  emit sigJobResult(serial, type, result);
}

// The job's stop request ends before its result goes out: the window may
// hand the next job as soon as it has the result.
void DownloadThread::runDownloadJob(const QString& command, quint64 serial) {
  if (command.isEmpty()) {
    CloseStoppableJob();
    return;
  }
  if (trace_capture_) {
    ReportMessage(MSG_GUI, 8201);
    ReportMessage(MSG_GUI, 8001, "Downloading failed!");
    CloseStoppableJob();
    busy_ = false;
    emitResult(serial, 5000, QStringLiteral("TCL_ERROR"));
    return;
  }
  if (const unsigned ms = delay_.load()) msleep(ms);
  (void)GetThreadInterp();
  const QString mode = ModeOfLine(command);
  emit sigStartToDownloadBits(mode);
  const bool ok = EvalUnderHold(command);
  const QString result = ok ? QStringLiteral("TCL_OK") : QStringLiteral("TCL_ERROR");
  if (ok)
    ReportMessage(MSG_GUI, 1001, "Downloading succeeded!");
  else
    ReportMessage(MSG_GUI, 8001, "Downloading failed!");
  {
    std::lock_guard<std::mutex> lock(texts_lock_);
    download_command_.clear();
  }
  delay_ = 0;
  CloseStoppableJob();
  busy_ = false;
  emitResult(serial, 5000, result);
  emit sigDownloadResult2Tracelens(5000, result, true, mode);
  emit sigDownloadResult2EyeDiagram(result);
}

ThreadBridge* ThreadBridge::instance() {
  static ThreadBridge* bridge = new ThreadBridge;
  return bridge;
}

void ThreadBridge::emitLogInfo(const char* text, int level, const char* tag) {
  if (!text) text = "";
  if (!tag) tag = "";
  const bool gui_thread = QThread::currentThread() == thread();
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!gui_thread || drain_posted_) {
      Batch::Line line{queue_.bytes.size(), std::strlen(text), 0, std::strlen(tag), level};
      queue_.bytes.append(text, line.text_size);
      line.tag_at = queue_.bytes.size();
      queue_.bytes.append(tag, line.tag_size);
      queue_.lines.push_back(line);
      if (!drain_posted_) {
        drain_posted_ = true;
        QMetaObject::invokeMethod(this, "drain", Qt::QueuedConnection);
      }
      return;
    }
  }
  emit sigLogInfoStrings(QString::fromUtf8(text), level, QString::fromUtf8(tag));
}

void ThreadBridge::drain() {
  // A few milliseconds per turn: the receivers (a console pane inserting the
  // lines) get their turn and the windows paint between two batches.
  constexpr qint64 kBudgetNs = 3'000'000;
  QElapsedTimer budget;
  budget.start();
  // The GUI thread never waits for the lock: a writer that holds it may be
  // descheduled on a busy machine.  It tries again in the next turn.
  if (draining_head_ >= draining_.lines.size()) {
    draining_.clear();
    draining_head_ = 0;
    if (!lock_.try_lock()) {
      QTimer::singleShot(1, this, &ThreadBridge::drain);
      return;
    }
    draining_.bytes.swap(queue_.bytes);
    draining_.lines.swap(queue_.lines);
    lock_.unlock();
  }
  const char* bytes = draining_.bytes.data();
  while (draining_head_ < draining_.lines.size()) {
    const Batch::Line& l = draining_.lines[draining_head_++];
    emit sigLogInfoStrings(QString::fromUtf8(bytes + l.text_at, static_cast<int>(l.text_size)), l.level,
                           QString::fromUtf8(bytes + l.tag_at, static_cast<int>(l.tag_size)));
    if ((draining_head_ & 63) == 0 && budget.nsecsElapsed() >= kBudgetNs) break;
  }
  if (draining_head_ >= draining_.lines.size() && lock_.try_lock()) {
    const bool done = queue_.lines.empty();
    if (done) drain_posted_ = false;
    lock_.unlock();
    if (done) {
      // After a flood the big buffer goes; the one the writers fill stays.
      if (draining_.bytes.capacity() > (1u << 20)) draining_ = Batch();
      return;
    }
  }
  // The rest in a later turn, after the windows have painted.
  QTimer::singleShot(0, this, &ThreadBridge::drain);
}

void forwardLogLineToBridge(const char* text, int level, const char* tag) {
  ThreadBridge::instance()->emitLogInfo(text, level, tag);
}

void mapLargeBlocks() { mallopt(M_MMAP_THRESHOLD, 1 << 20); }

}  // namespace gui
