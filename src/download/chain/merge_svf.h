// The merge dialog "MergeSVF": a list of SVF files and an output name; Merge
// evaluates "svfgen -svf OUT -merge LIST" on the GUI thread, each file one
// element of the list word.
//
// Automation ids: "Add" "Delete" "Clear" "Merge" "Cancel" "file_table"
// "merged_file_edit" "Merged File browse"; message boxes "Empty save file"
// "add more svf files" "Generated file successfully" "Generated file failed".
#pragma once

#include <QStringList>

#include "download/base_main_window.h"

namespace gui {
class TclLineEdit;
class TclPushButton;
class TclTableWidget;
}  // namespace gui

namespace dl_gui {

class MergeSVF : public BaseDialog {
  Q_OBJECT
 public:
  MergeSVF(const QStringList& files, QWidget* parent = nullptr);
  gui::TclTableWidget* table() const { return table_; }
  gui::TclLineEdit* outputEdit() const { return output_; }
  QStringList rows() const;
  // The last merge line evaluated (its Text()).
  QString lastCommand() const { return last_command_; }
  // Hides the dialog and deletes it once no message box of its own is
  // open (a played-back script goes on while a box is still on the stack).
  void release();

 signals:
  void SigClosed();

 public slots:
  void onAddFileButtonClicked();
  void onDeleteFileButtonClicked();
  void onClearButtonClicked();
  void onMergeButtonClicked();
  void onCancelButtonClicked();
  void selectMergedFile();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void appendRow(const QString& file);

  gui::TclPushButton* add_ = nullptr;
  gui::TclPushButton* delete_ = nullptr;
  gui::TclPushButton* clear_ = nullptr;
  gui::TclPushButton* merge_ = nullptr;
  gui::TclPushButton* cancel_ = nullptr;
  gui::TclTableWidget* table_ = nullptr;
  gui::TclLineEdit* output_ = nullptr;
  gui::TclPushButton* browse_ = nullptr;
  QString last_command_;
  int box_depth_ = 0;
  bool release_pending_ = false;
};

}  // namespace dl_gui
