// The eFuse dialog of the QV3 family: reads the trim word, the 64-bit DNA
// and the lock word over the cable, shows trim and DNA bit by bit and as
// upper-case hex text and the DNA lock as "Lock"/"UnLock".  Program burns
// the bits that show 1 now and read 0 at the last read, and the DNA lock
// when "Lock" is chosen on an unlocked device, once the user has answered
// Yes to the question that names them ("efuse_burn_confirm", No the
// default).  Runs on the GUI thread through the QV eFuse routines.
//
// Object names: "qv3_efuse"; editors "trim_editor", "dna_high_editor",
// "dna_low_editor"; hex line edits "trim_hex", "dna_hex"; radio buttons
// "lock", "unlock"; buttons "read", "program"; the bit boxes "<editor
// id>_<box index>" (box 0 the field's top bit); message boxes
// "efuse_read_failed", "efuse_program_failed".
//
// The dialog is scriptable: bits set, the lock chosen, buttons clicked,
// answers, Escape and the window manager's close are recorded and replay.
#pragma once

#include <QString>
#include <string>

#include "gui/tcl_windows.h"

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace gui {
class BinEditor;
}

namespace dl_gui {

// Upper-case hex digits of a bit text, a leading partial group first.
QString UpperHexOfBits(const QString& bits);

class VrakelEfsueUi : public gui::TclDialog {
  Q_OBJECT

 public:
  VrakelEfsueUi(int cable, QWidget* parent = nullptr);
  ~VrakelEfsueUi() override;

 private slots:
  void SetTrimHexValue();
  void SetDnaHexValue();
  void Read();
  void Program();

 private:
  int cable_ = 0;
  // The words of the last successful read.
  std::string dna_, trim_, lock_;
  gui::BinEditor* trim_editor_ = nullptr;
  gui::BinEditor* dna_high_ = nullptr;
  gui::BinEditor* dna_low_ = nullptr;
  QLineEdit* trim_hex_ = nullptr;
  QLineEdit* dna_hex_ = nullptr;
  QRadioButton* lock_button_ = nullptr;
  QRadioButton* unlock_button_ = nullptr;
  QPushButton* read_ = nullptr;
  QPushButton* program_ = nullptr;
};

}  // namespace dl_gui
