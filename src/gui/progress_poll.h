// The reading of a job's progress for its owner (gui/download_job.h,
// gui/cable_job.h): the owner resets the value before its job is handed
// and sends what it reads; a window shows what it is sent.
#pragma once

#include <QObject>

class QTimer;

namespace gui {

// Which progress value a job's play writes.
enum class ProgressKind {
  PlayBar,      // the players' bar (JTAG plays): its percentage
  SharedValue,  // the shared progress value the flash roads set
};

// The reading of one kind of progress, for the owner of a job.  A window
// shows what sigProgress sends and nothing else.
class ProgressPoll : public QObject {
  Q_OBJECT
 public:
  explicit ProgressPoll(QObject* parent = nullptr);

  // Back to 0 for a job about to be handed: the bar to an empty bar of
  // one block, or the shared value to 0.  Stops a running poll.
  void reset(ProgressKind kind);
  // Reads every `interval_ms` from now on (the kind of the last reset).
  void start(int interval_ms);
  void stop();
  bool active() const;
  ProgressKind kind() const { return kind_; }

 public slots:
  // One reading.  The bar's percentage (at most 100) is sent, and the poll
  // stops once it has sent more than 98; the shared value is sent up to
  // 98, and a higher value stops the poll unsent (the result shows the
  // end).
  void poll();

 signals:
  void sigProgress(int percent);

 private:
  QTimer* timer_;
  ProgressKind kind_ = ProgressKind::PlayBar;
};

}  // namespace gui
