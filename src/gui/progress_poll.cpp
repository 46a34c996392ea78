/*
 * Turns a job's progress into sigProgress signals on a timer. reset chooses the value that poll
 * reads and leaves the timer stopped, so start has to follow it.
 */
#include "gui/progress_poll.h"

#include <QTimer>
#include <algorithm>

#include "config/svf/progress.h"

namespace gui {

ProgressPoll::ProgressPoll(QObject* parent) : QObject(parent), timer_(new QTimer(this)) {
  connect(timer_, &QTimer::timeout, this, &ProgressPoll::poll);
}

void ProgressPoll::reset(ProgressKind kind) {
  timer_->stop();
  kind_ = kind;
  if (kind == ProgressKind::PlayBar)
    progressBar().Reset();
  else
    setProgressValue(SharedProgress(), 0);
}

void ProgressPoll::start(int interval_ms) {
  // On a running timer this takes the new interval and begins a fresh wait.
  timer_->setInterval(interval_ms);
  timer_->start();
}

void ProgressPoll::stop() { timer_->stop(); }

bool ProgressPoll::active() const { return timer_->isActive(); }

void ProgressPoll::poll() {
  if (kind_ == ProgressKind::PlayBar) {
    // Clamped while still unsigned, so a huge reading becomes 100 and not a negative int.
    const int percent = static_cast<int>(std::min<uint32_t>(progressBar().Percent(), 100));
    emit sigProgress(percent);
    if (percent > 98) timer_->stop();
    return;
  }
  const int value = getProgressValue(SharedProgress());
  if (value > 98) {
    timer_->stop();
    return;
  }
  emit sigProgress(value);
}

}  // namespace gui
