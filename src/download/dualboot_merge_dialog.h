// "Merge Dualboot Bit Files": the dual-boot merge tool of the download
// window.  The user picks the default bitstream (its header names the
// device and package, which choose the golden start addresses offered),
// then the golden bitstream of the same device, then the output; Generate
// runs merge_dualboot_bit on the GUI thread.  The command gets its words as
// a list: a device text read from a file's header and every path stay one
// word each, whatever characters they hold, and Tcl substitutes nothing in
// them.
//
// Automation ids: the tool "DualBootMergeBit"; fields "device",
// "default_file", "Gold_file", "merge_bit_file"; the address box
// "Start Address" and the address spin box "start_addr_spin"; buttons
// "&Browse..." (default file), "browse" (golden file), "save_as",
// "generate", "cancel".  Message boxes: "dualboot_merge_message" for the
// warnings, "success_mesg" for success.
#pragma once

#include <QString>
#include <QStringList>

#include "download/base_main_window.h"

namespace gui {
class TclComboBox;
class TclLineEdit;
class TclPushButton;
}  // namespace gui

namespace dl_gui {

class HexSpinBox;

// The words of the merge_dualboot_bit line for the tool's (trimmed) texts:
// "-chip" only with a device text, "-header" only with a header text.
QStringList DualBootMergeWords(const QString& default_file, const QString& golden_file, const QString& output,
                               const QString& device, const QString& start_addr, const QString& header);

class DualBootMergeBit : public BaseWidget {
  Q_OBJECT

 public:
  DualBootMergeBit(const QString& text, QWidget* parent = nullptr);
  ~DualBootMergeBit() override;

  // The words of the last Generate that ran the command (for tests).
  QStringList lastWords() const { return last_words_; }

 public slots:
  void ChangeDevPkg(QString pkg_name);
  void slotChooseDefaultBit();
  void slotDefaultFileTyped();
  void slotChooseGoldenBit();
  void SaveMergeBit();
  void GenerateMergeBit();

 private:
  void warn(const QString& title, const QString& text);
  // Reads the device of the default file and offers its golden start
  // addresses; false (said in a box, the device cleared) when it cannot.
  bool applyDefaultFile(const QString& file);

  gui::TclLineEdit* device_ = nullptr;
  gui::TclComboBox* address_box_ = nullptr;
  HexSpinBox* address_spin_ = nullptr;
  gui::TclLineEdit* default_ = nullptr;
  gui::TclLineEdit* golden_ = nullptr;
  gui::TclLineEdit* output_ = nullptr;
  gui::TclPushButton* generate_ = nullptr;
  QString header_;
  QString applied_default_;  // the default file whose device is shown
  QStringList last_words_;
};

}  // namespace dl_gui
