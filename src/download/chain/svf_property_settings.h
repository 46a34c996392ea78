// The SVF options dialog "SVF Property Settings" of one chain row: eleven
// work modes, the options each mode and the row's device allow, flash,
// addresses and the output name.  OK fills an SVF_PROPERTY and emits it
// with the row; the chain window runs the svfgen line before the emission
// returns.
//
// Automation ids: "SVF Property Settings" (dialog), "File_Name_Edit",
// "File_Name_Browse", the mode buttons by their texts, "Add Comments",
// "Enable Header", "jtag_bench", "Length mode", "Frequency", "Flash Vendor",
// "Flash Name", "Start Address", "start_addr_comb", "Erase Area",
// "erase_area_combo", "Golden Lock", "usr_data_file_edit",
// "usr_data_file_browse", "User Data Address", "program_riscv_edit",
// "program_riscv_browse", "bg_mode", "rf_mode", "Verify",
// "Program Pin to Low", "JTAG_ASR_MODE", "JTAG_ASR_MODE_1",
// "JTAG_ASR_MODE_0", "Enable Loop", "Enable TIR/TDR/HIR/HDR",
// "Enable State Hold IO Check", "Use Non Burst", "Generate ZEP File",
// "Uncompressed File", "Compressed File", "Flow Control", "Program Only",
// "Program Verify", "Verify Only", "Ok", "Cancel"; message boxes
// "getFreqListFromTypeWarning" "GetFreqList_StateChanged"
// "Select User Bin File" "Select a hex file" "start_address_refused" (OK
// refused by the device's start-address check, with its reason).
#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include "download/base_main_window.h"
#include "download/chain/chain_commands.h"

class QButtonGroup;
class QGridLayout;
class QLabel;

namespace gui {
class TclCheckBox;
class TclComboBox;
class TclGroupBox;
class TclLineEdit;
class TclPushButton;
class TclRadioButton;
}  // namespace gui

namespace dl_gui {

class SVF_Property_Settings : public BaseDialog {
  Q_OBJECT
 public:
  SVF_Property_Settings(const QString& project_folder, const QString& project_name, int row,
                        const QString& bit_file, const QString& device, QWidget* parent = nullptr);
  ~SVF_Property_Settings() override;

  QString deviceName() const { return device_name_; }
  QString packageName() const { return package_name_; }
  gui::TclLineEdit* fileNameEdit() const { return file_name_; }
  // The mode button of a number (0-10).
  gui::TclRadioButton* modeButton(int mode) const;
  // The record OK would emit, read from the widgets as they stand.
  SVF_PROPERTY currentRecord() const;

 signals:
  void sigSettings(int row, dl_gui::SVF_PROPERTY settings);

 public slots:
  void SaveCreatedSvfFile();
  void OnOkClicked();
  void OnCancelClicked();
  void OnModeChanged(int id);
  void OnStateChanged(int state);
  void OnTr6Tr7StartAddressChanged(QString val);
  void initWidgetList();
  void OnBgModeChanged(bool is_select);
  void OnVerifyChanged(bool is_select);
  void GetUserDataFile();
  void GetHexFile4ProgramRiscv();
  void slotFlashVendorChange(QString vendor);

 private:
  void fillFrequency(int type, int current, const QString& box_id);
  void setRowVisible(int grid_row, bool visible);
  static unsigned HexAddress(const QString& text);

  gui::TclLineEdit* file_name_ = nullptr;
  QList<gui::TclRadioButton*> mode_buttons_;
  QButtonGroup* mode_group_ = nullptr;
  gui::TclCheckBox* add_comments_ = nullptr;
  gui::TclCheckBox* enable_header_ = nullptr;
  gui::TclCheckBox* jtag_bench_ = nullptr;
  QLabel* len_label_ = nullptr;
  gui::TclComboBox* len_mode_ = nullptr;
  QLabel* freq_label_ = nullptr;
  gui::TclComboBox* freq_ = nullptr;
  QLabel* vendor_label_ = nullptr;
  gui::TclComboBox* vendor_ = nullptr;
  QLabel* flash_label_ = nullptr;
  gui::TclComboBox* flash_ = nullptr;
  gui::TclComboBox* start_addr_ = nullptr;
  gui::TclComboBox* erase_area_ = nullptr;
  QLabel* golden_label_ = nullptr;
  gui::TclCheckBox* golden_lock_ = nullptr;
  QLabel* usr_label_ = nullptr;
  gui::TclLineEdit* usr_file_ = nullptr;
  gui::TclPushButton* usr_browse_ = nullptr;
  QLabel* usr_addr_label_ = nullptr;
  gui::TclComboBox* usr_addr_ = nullptr;
  QLabel* hex_label_ = nullptr;
  gui::TclLineEdit* hex_file_ = nullptr;
  gui::TclPushButton* hex_browse_ = nullptr;
  gui::TclCheckBox* bg_mode_ = nullptr;
  gui::TclCheckBox* rf_mode_ = nullptr;
  gui::TclCheckBox* verify_ = nullptr;
  gui::TclCheckBox* pin_low_ = nullptr;
  gui::TclGroupBox* asr_group_ = nullptr;
  gui::TclRadioButton* asr1_ = nullptr;
  gui::TclRadioButton* asr0_ = nullptr;
  gui::TclCheckBox* enable_loop_ = nullptr;
  gui::TclCheckBox* enable_hir_ = nullptr;
  gui::TclCheckBox* state_hold_ = nullptr;
  gui::TclCheckBox* non_burst_ = nullptr;
  int row_;
  QString bit_file_;
  QString device_name_;
  QString package_name_;
  QButtonGroup* addr_group_ = nullptr;
  gui::TclRadioButton* start_button_ = nullptr;
  gui::TclRadioButton* erase_button_ = nullptr;
  gui::TclGroupBox* zep_group_ = nullptr;
  gui::TclRadioButton* zep_full_ = nullptr;
  gui::TclRadioButton* zep_compressed_ = nullptr;
  gui::TclGroupBox* flow_group_ = nullptr;
  QButtonGroup* flow_buttons_ = nullptr;
  QList<QList<QWidget*>> grid_rows_;
  QString project_folder_;
  QGridLayout* grid_ = nullptr;
};

}  // namespace dl_gui

Q_DECLARE_METATYPE(dl_gui::SVF_PROPERTY)
