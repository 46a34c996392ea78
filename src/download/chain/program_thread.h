// Chain programming: the worker that plays one SVF file with program_svf,
// the frameless wait dialog that shows its progress, and the "SVF Option"
// dialog that programs any SVF file.
//
// ProgramThread::run takes the cable hold for its whole run (program_svf
// takes it again on the same thread); when another thread holds the cable
// the run ends at once with the failure result, so a start that loses a
// race is reported, never waited on.  A run counts among the automation's
// running jobs from its start until its result has been taken, so a
// played-back script waits for it.
//
// Automation ids: "SelectSVF" (dialog), "Program", "Cancel", "file_edit",
// "browser_button"; message boxes "EmptySvfFile", "Program SVF failed",
// "Program SVF successfully"; the wait dialog "Wait dialog" with
// "wait_progress".
#pragma once

#include <QDialog>
#include <QPair>
#include <QString>
#include <QThread>
#include <string>

#include "download/base_main_window.h"

class QLabel;
class QProgressBar;
class QTimer;

namespace gui {
class TclLineEdit;
class TclPushButton;
}  // namespace gui

namespace dl_gui {

class ProgramThread : public QThread {
  Q_OBJECT
 public:
  ProgramThread() = default;
  ~ProgramThread() override;

  std::string svf_path;  // UTF-8
  int speed = 4;
  int cable = 0;

  // Counts the run among the automation's jobs, then starts the thread.
  void startRun();
  // Ends the count of a run started by startRun (once).
  void finishRun();

 signals:
  void sigExecuteRes(QPair<QString, int> res_pair);

 protected:
  void run() override;

 private:
  bool counted_ = false;
};

class DialogProcess : public QDialog {
  Q_OBJECT
 public:
  explicit DialogProcess(QWidget* parent = nullptr);
  QProgressBar* progressBar() const { return bar_; }

 public slots:
  void AddProcess();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QProgressBar* bar_ = nullptr;
  QLabel* label_ = nullptr;
  QTimer* timer_ = nullptr;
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
  void releaseThread();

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
