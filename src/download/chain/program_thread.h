// Chain programming: the worker that plays one SVF file with program_svf,
// the frameless wait dialog that shows its progress, and the "SVF Option"
// dialog that programs any SVF file.
//
// ProgramThread is a cable job (gui/cable_job.h) its window keeps: the
// run holds the cable for its whole length (program_svf takes it again on
// the same thread); when another thread holds the cable the run ends at
// once with the failure result, so a start that loses a race is reported,
// never waited on.  The run counts among the automation's running jobs
// from its start until its result reaches the window's thread, so a
// played-back script waits for it; sigExecuteRes is emitted there.
//
// Automation ids: "SelectSVF" (dialog), "Program", "Cancel", "file_edit",
// "browser_button"; message boxes "EmptySvfFile", "Program SVF failed",
// "Program SVF successfully"; the wait dialog "Wait dialog" with
// "wait_progress".
#pragma once

#include <QDialog>
#include <QPair>
#include <QString>
#include <string>

#include "download/base_main_window.h"
#include "gui/cable_job.h"

class QLabel;
class QProgressBar;

namespace gui {
class TclLineEdit;
class TclPushButton;
}  // namespace gui

namespace dl_gui {

class ProgramThread : public gui::CableJob {
  Q_OBJECT
 public:
  // The run reports the players' bar every 500 ms (sigRunProgress).
  ProgramThread() : gui::CableJob(Life::KeptByOwner) { reportProgress(gui::ProgressKind::PlayBar, 500); }
  ~ProgramThread() override;

  std::string svf_path;  // UTF-8
  int speed = 4;
  int cable = 0;

  // startRun() counts the run among the automation's jobs, then starts the
  // thread; finishRun() ends the count of a run dropped before its result.

 signals:
  void sigExecuteRes(QPair<QString, int> res_pair);

 protected:
  void work(bool held) override;
  void deliver() override;

 private:
  int failed_ = 1;
};

class DialogProcess : public QDialog {
  Q_OBJECT
 public:
  explicit DialogProcess(QWidget* parent = nullptr);
  QProgressBar* progressBar() const { return bar_; }

 public slots:
  // Shows a percentage the run sent.
  void AddProcess(int percent);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QProgressBar* bar_ = nullptr;
  QLabel* label_ = nullptr;
};

class SelectSVF : public BaseDialog {
  Q_OBJECT
 public:
  SelectSVF(int speed, int cable, QWidget* parent = nullptr);
  ~SelectSVF() override;
  gui::TclLineEdit* fileEdit() const { return file_edit_; }
  bool running() const { return thread_ != nullptr; }
  // Hides the dialog and deletes it once no message box of its own is
  // open (a played-back script goes on while a box is still on the stack).
  void release();

 signals:
  void sigOkClick();
  void sigCancelClick();
  void sigSvfFile(QString svfFile);

 public slots:
  void browserSvfFile();
  void programSvfFile();
  void receiveResultFromProgramSvfThread(QPair<QString, int> res_pair);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // Waits for the run's thread and deletes it (later: from its result).
  void releaseThread(bool later = false);

  gui::TclPushButton* program_ = nullptr;
  gui::TclPushButton* cancel_ = nullptr;
  gui::TclLineEdit* file_edit_ = nullptr;
  gui::TclPushButton* browse_ = nullptr;
  ProgramThread* thread_ = nullptr;
  DialogProcess* wait_ = nullptr;
  int speed_;
  int cable_;
  int box_depth_ = 0;
  bool release_pending_ = false;
};

}  // namespace dl_gui
