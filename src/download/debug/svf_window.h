// The SVF window (title "SVF"): an SVF text in the code editor above a
// read-only output pane.  Run saves the text (to a temporary file when it
// has no file yet), generates the pin stream with every SIR/SDR data bit
// marked for capture, plays it with `program -mode svf -spd N` (N = speed
// index + 1) on the GUI thread and prints, statement by statement, the TDO
// bits that differ from TDO under MASK, then the verdict.  A play that
// captured nothing (no cable, busy cable, lost server) prints "ERROR: Fail
// To Program." and no verdict.
//
// Object names: window "svf_window"; actions "svf_open", "svf_save",
// "svf_run", "svf_stop"; tool bars "edit", "Run"; boxes "svf_speed",
// "svf_print_mode"; the editor "Editor_TEST"; the pane "console"; message
// boxes "svf_message".
#pragma once

#include <QString>
#include <vector>

#include "download/debug/svf_report.h"
#include "gui/tcl_windows.h"

namespace gui {
class BaseEditor;
class TclComboBox;
}  // namespace gui

namespace dl_gui {

class Console;

class SVF_WINDOW : public gui::TclMainWindow {
  Q_OBJECT

 public:
  explicit SVF_WINDOW(QWidget* parent = nullptr);

  gui::BaseEditor* editor() const { return editor_; }
  Console* output() const { return output_; }
  QString filePath() const { return file_path_; }
  void setFilePath(const QString& path) { file_path_ = path; }
  const std::vector<SvfScanRecord>& scanList() const { return scan_list_; }
  // The words of the play command for speed index `index`.
  static std::vector<std::string> ProgramWords(int index);

 public slots:
  void OpenFile();
  void Save();
  void Run();
  void Stop();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  bool writeFile();
  void warn(const QString& text);
  void append(const QString& text);

  gui::TclComboBox* speed_ = nullptr;
  gui::TclComboBox* print_mode_ = nullptr;
  gui::BaseEditor* editor_ = nullptr;
  Console* output_ = nullptr;
  QString file_path_;
  std::vector<SvfScanRecord> scan_list_;
};

}  // namespace dl_gui
