// The SVF window (title "SVF"): an SVF text in the code editor above a
// read-only output pane.  Run saves the text (when the window has no file,
// to a temporary file that is removed when the run ends), generates the pin
// stream with every SIR/SDR data bit marked for capture, plays it with
// `program -mode svf -spd N` (N = speed index + 1) and prints, statement by
// statement, the TDO bits that differ from TDO under MASK, then the
// verdict.  A play that captured nothing (no cable, busy cable, lost
// server) prints "ERROR: Fail To Program." and no verdict.  A text without
// a statement is refused before anything is written.
//
// The generation, the play and the report run on a cable job's thread; the
// report's texts reach the pane a few milliseconds' worth per turn of the
// event loop, so the window answers throughout a run of any size (the
// report waits when the pane lags far behind).  A run counts among the
// automation's running jobs until its last text is in the pane.  Run while
// a run lasts is refused with a message.
//
// Object names: window "svf_window"; actions "svf_open", "svf_save",
// "svf_run", "svf_stop"; tool bars "edit", "Run"; boxes "svf_speed",
// "svf_print_mode"; the editor "Editor_TEST"; the pane "console"; message
// boxes "svf_message".
#pragma once

#include <QString>
#include <QTimer>
#include <memory>
#include <vector>

#include "download/debug/svf_report.h"
#include "gui/tcl_windows.h"

namespace gui {
class BaseEditor;
class TclComboBox;
}  // namespace gui

namespace gui {
class JobCount;
}

namespace dl_gui {

class Console;
class SvfRunFeed;

class SVF_WINDOW : public gui::TclMainWindow {
  Q_OBJECT

 public:
  explicit SVF_WINDOW(QWidget* parent = nullptr);
  ~SVF_WINDOW() override;

  gui::BaseEditor* editor() const { return editor_; }
  Console* output() const { return output_; }
  QString filePath() const { return file_path_; }
  void setFilePath(const QString& path) { file_path_ = path; }
  // True from Run until the run's last text is in the pane.
  bool isRunning() const { return running_; }
  // The words of the play command for speed index `index`.
  static std::vector<std::string> ProgramWords(int index);

 public slots:
  void OpenFile();
  void Save();
  void Run();
  void Stop();

 signals:
  // The run has ended and its last text is in the pane.
  void runFinished();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  bool writeFile(const QString& path);
  void drainOutput();
  void finishRun();
  void warn(const QString& text);
  void append(const QString& text);

  gui::TclComboBox* speed_ = nullptr;
  gui::TclComboBox* print_mode_ = nullptr;
  gui::BaseEditor* editor_ = nullptr;
  Console* output_ = nullptr;
  QString file_path_;
  bool running_ = false;
  bool job_done_ = false;
  std::string list_error_;  // from the run's thread, read once the job is done
  QString run_path_;
  std::shared_ptr<SvfRunFeed> feed_;
  std::unique_ptr<gui::JobCount> count_;
  QTimer drain_;
};

}  // namespace dl_gui
