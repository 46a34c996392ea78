// Parameter dialogs of the two read-backs of the chain window: a range of a
// device's SPI flash into a hex file (RdbkSPIDlg) and its configuration
// SRAM into a data file (RdbkSRAMDlg).  The window has the slots that run
// them (excuteReadBackSpi, excuteReadBackSram); no control opens them.
//
// Automation ids: "RdbkSPIDlg" with "rdbk_start_addr" "rdbk_length"
// "rdbk_file" "rdbk_save" "rdbk_ok" "rdbk_cancel"; "RdbkSRAMDlg" with
// "rdbk_row_num" "rdbk_file" "rdbk_save" "rdbk_ok" "rdbk_cancel"; the
// SPI dialog's warning box "rdbk_empty".  Both dialogs are scriptable:
// typed fields, the buttons, the chooser's answer, the box, Escape and the
// window manager's close are recorded and replay.
#pragma once

#include <QPair>
#include <QString>

#include "gui/tcl_windows.h"

namespace gui {
class TclLineEdit;
}

namespace dl_gui {

class RdbkSPIDlg : public gui::TclDialog {
  Q_OBJECT
 public:
  explicit RdbkSPIDlg(QWidget* parent = nullptr);
  gui::TclLineEdit* startEdit() const { return start_; }
  gui::TclLineEdit* lengthEdit() const { return length_; }
  gui::TclLineEdit* fileEdit() const { return file_; }

 signals:
  void sigParameters(QPair<QString, QString> s_addr_len, QString save_file);
  void sigClosed();

 public slots:
  void onOkClicked();
  void onCancelClicked();
  void onSaveClicked();

 private:
  gui::TclLineEdit* start_ = nullptr;
  gui::TclLineEdit* length_ = nullptr;
  gui::TclLineEdit* file_ = nullptr;
};

class RdbkSRAMDlg : public gui::TclDialog {
  Q_OBJECT
 public:
  explicit RdbkSRAMDlg(QWidget* parent = nullptr);
  gui::TclLineEdit* rowEdit() const { return row_; }
  gui::TclLineEdit* fileEdit() const { return file_; }

 signals:
  void sigParameters(QString row_num, QString save_file);
  void sigClosed();

 public slots:
  void onOkClicked();
  void onCancelClicked();
  void onSaveClicked();

 private:
  gui::TclLineEdit* row_ = nullptr;
  gui::TclLineEdit* file_ = nullptr;
};

// The save dialog's answer with `ending` appended unless it ends with it
// (case sensitive); empty stays empty.
QString WithEnding(const QString& file, const QString& ending);

}  // namespace dl_gui
