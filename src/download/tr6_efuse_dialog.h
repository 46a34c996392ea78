// The eFuse dialog of the TR6, TR7, TR8 and MZ5 families: reads the trim
// word and its extra half, the 64-bit DNA and the 128-bit decryption-key
// field over the cable and shows them bit by bit; bits the user raises
// (boxes changed since the read) are programmed.  Each bit box carries its
// bit number within its field as tooltip.  The extra trim word holds five
// flags, each stored three times and read by majority.  Reads and programs
// run on the GUI thread through the TR eFuse routines.
//
// The decryption-key field is never shown: its boxes read "*" (a box set
// to "1" raises that bit) and its hex edit one "*" a digit; the read key is
// wiped at once.  Program asks before any bit is burnt ("efuse_burn_confirm",
// No the default) and names the fields it burns.
//
// Object names: editors "trim_extra_editor", "trim_editor", "dna_high_editor",
// "dna_low_editor", "key3_editor" ... "key0_editor"; containers
// "trim_extra_field", "trim_field", "dna_field", "key_field"; hex line edits
// "trim_extra_hex", "trim_hex", "dna_hex", "key_hex"; flag line edits
// "ld_opt", "soc_risc", "fpga_only", "decrypt_key_lock", "dna_lock"; buttons
// "read", "program"; the bit boxes "<editor id>_<box index>" (box 0 the
// field's top bit); message boxes "efuse_read_failed", "efuse_read_done",
// "efuse_program_failed", "efuse_program_done".
//
// The dialog is scriptable ("tr6_efuse"): bits set, buttons clicked,
// answers, Escape and the window manager's close are recorded and replay.
// A decryption-key bit is recorded without its place or value (a line on
// "key_field" that fails on replay), so no script holds key bits.
#pragma once

#include <QList>

#include "gui/tcl_windows.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace gui {
class BinEditor;
}

namespace dl_gui {

class Tr6Efuse : public gui::TclDialog {
  Q_OBJECT

 public:
  Tr6Efuse(int cable, bool show_soc, QWidget* parent = nullptr);
  ~Tr6Efuse() override;

 private slots:
  void SetTrimExtraHexValue();
  void SetTrimHexValue();
  void SetDNAHexValue();
  void SetDecryptHexValue();
  void Read();
  void Program();

 private:
  int cable_ = 0;
  bool show_soc_ = true;
  // Extra trim, trim, DNA high, DNA low, key words 3, 2, 1, 0.
  gui::BinEditor* editors_[8] = {};
  QWidget* fields_[4] = {};
  QLineEdit* hex_[4] = {};
  QLineEdit* flags_[5] = {};
  QLabel* flag_labels_[5] = {};
  QLabel* hints_[5] = {};
  QPushButton* read_ = nullptr;
  QPushButton* program_ = nullptr;
};

}  // namespace dl_gui
