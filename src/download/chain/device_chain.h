// The device chain window "Nexorel": one row per device of a JTAG chain
// (bitstream, what the file says, level, SVF options, SVF file, bypass),
// the chain read from the cable, single devices identified by their
// buttons in the chain picture, one SVF file per device through the
// options dialog and svfgen, a merge of SVF files, and the play of an SVF
// file by program_svf on a ProgramThread of its own while a wait dialog
// shows the progress.
//
// Automation ids of the window's controls:
//   actions     "Program" "Stop" "Add" "Delete" "Speed" "Program SVF"
//               "Create SVF" "Merge SVF" "Add Flash"
//   table       "file_table"; per row "Create SVF_<r>row" (Option button)
//               and "bypass_edit_<r>row" (Bypass editor)
//   groups      "Files Option", "Device Chain"; chain buttons are named
//               after their device names
//   tool bar    "Refresh" (button), "device_box" (cable box), "debug_server"
//   menus       "file_table_pop_menu", "group_box_pop_menu"
//   banner      "notice_bar"
// Message boxes: "UpdateDevChainWarning" "empty devices bypass"
//   "empty bypass" "Create SVF file failed" "BRAM_EDITOR_CRITICAL"
//   "Cable_Busy" "empty bit file" "device level first" "empty svf file"
//   "createSelectSvfDialogCritial", the result boxes whose id is their text.
// Dialogs: "SVF Property Settings", "SelectSVF", "MergeSVF", the wizard
//   "Add Flash Wizard", the wait dialog "Wait dialog".
//
// The cable box's entries carry the cable's slot in the cable list as item
// data: identification and programming pass that slot as -cable, so a
// foreign USB device in an earlier slot does not shift them.
#pragma once

#include <QMap>
#include <QMessageBox>
#include <QPair>
#include <QPointer>
#include <QStringList>
#include <vector>

#include "arch/chip_idcode.h"
#include "download/base_main_window.h"
#include "download/chain/chain_commands.h"

class QAction;
class QRegExpValidator;
class QTableWidgetItem;

namespace gui {
class TclAction;
class TclGroupBox;
class TclLineEdit;
class TclPushButton;
class TclTableWidget;
class ScrollTextBar;
}  // namespace gui

namespace dl_gui {

class AddFlashWizard;
class DeviceBox;
class DialogProcess;
class MergeSVF;
class ProgramThread;
class SVF_Property_Settings;
class SelectSVF;

class DeviceChain : public BaseMainWindow {
  Q_OBJECT

 public:
  DeviceChain(const QString& last_dir, const QString& launcher_text, QWidget* parent = nullptr);
  ~DeviceChain() override;

  // State for tests and automation.
  gui::TclTableWidget* table() const { return file_table_; }
  gui::TclGroupBox* chainGroup() const { return chain_group_; }
  const QList<gui::TclPushButton*>& chainButtons() const { return chain_buttons_; }
  const QStringList& deviceNames() const { return device_names_; }
  int speedNumber() const { return speed_number_; }
  int readBackLevel() const { return read_back_level_; }
  void setReadBackLevel(int level) { read_back_level_ = level; }
  int cableIndex() const;
  QAction* action(const QString& id) const;
  gui::TclPushButton* refreshButton() const { return refresh_; }
  DeviceBox* cableBox() const { return cable_box_; }
  SVF_Property_Settings* svfDialog() const { return svf_dialog_; }
  SelectSVF* selectSvfDialog() const { return select_svf_; }
  MergeSVF* mergeDialog() const { return merge_dialog_; }
  AddFlashWizard* flashWizard() const;
  bool programRunning() const { return program_thread_ != nullptr; }
  // The last command line the window evaluated (its Text()).
  QString lastCommand() const { return last_command_; }
  // The row builder and the bypass texts of every row.
  void addRows(const QStringList& files);
  QStringList bypassTexts() const;

 public slots:
  void Start();
  void Stop();
  void slotAddClicked();
  void Monitor_Bitfile_Change(QMap<QString, bool> src_map);
  void ChainDeleteFile();
  void ChangeSetting();
  void CreateSvfFile();
  void receivedParametersFromSvfDialog(int row, dl_gui::SVF_PROPERTY parameters);
  void onCellClicked(int row, int column);
  void onDeviceConnected();
  void executeThread();
  void receiveResultFromProgramThread(QPair<QString, int> res_pair);
  void updateDeviceChainGroup();
  void updateFileOption(std::vector<cfg::ChainInfo> chain_info);
  void onPopMenuClick(QPoint pos);
  void onChangeBitfile(QAction* action);
  void onMergeSvfFiles(QAction* action);
  void onHandleDeviceMenuClicked(QPoint pos);
  void deviceOptionMenu(QAction* action);
  void addDeviceByPopMenu();
  void deleteDeviceByPopMenu();
  void createSelectSvfDialog();
  void deleteSvfDialog();
  void onMergeSvfFiles2();
  void deleteMergeSvfFileDialog();
  void excuteReadBackSpi(QPair<QString, QString> s_addr_len, QString save_file);
  void excuteReadBackSram(QString row_num, QString save_file);
  void refreshDevice() override;
  void slotUpdateDevChainInfo();
  void slotHardWareChange(int index);
  void slotCreateAddFlashWizard();
  bool eventFilter(QObject* watched, QEvent* event) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildUi();
  void restoreSettings();
  void storeSettings();
  void fillFileColumns(const QString& file, int row);
  gui::TclLineEdit* newBypassEditor(int row, const QString& text);
  void removeRowAt(int row);
  void renumberLevels();
  void paintChainPath();
  void releaseDialogs();
  QString wrapForButton(const QString& text, int button_width) const;
  void showBox(QMessageBox::Icon icon, const QString& id, const QString& title, const QString& text);

  gui::TclTableWidget* file_table_ = nullptr;
  gui::TclGroupBox* files_group_ = nullptr;
  gui::TclGroupBox* chain_group_ = nullptr;
  gui::TclAction* program_ = nullptr;
  gui::TclAction* stop_ = nullptr;
  gui::TclAction* add_ = nullptr;
  gui::TclAction* delete_ = nullptr;
  gui::TclAction* speed_ = nullptr;
  gui::TclAction* program_svf_ = nullptr;
  gui::TclAction* create_svf_ = nullptr;
  gui::TclAction* merge_svf_ = nullptr;
  gui::TclAction* add_flash_ = nullptr;
  gui::TclPushButton* refresh_ = nullptr;
  DeviceBox* cable_box_ = nullptr;
  QString last_dir_;
  QString launcher_text_;
  SVF_Property_Settings* svf_dialog_ = nullptr;
  ProgramThread* program_thread_ = nullptr;
  DialogProcess* wait_dialog_ = nullptr;
  QStringList device_names_;
  int speed_number_ = 4;
  SelectSVF* select_svf_ = nullptr;
  QList<gui::TclPushButton*> chain_buttons_;
  int menu_row_ = -1;
  MergeSVF* merge_dialog_ = nullptr;
  int read_back_level_ = -1;
  std::vector<std::vector<cfg::ChainInfo>> chain_records_;
  QPointer<AddFlashWizard> flash_wizard_;
  gui::ScrollTextBar* banner_ = nullptr;
  QRegExpValidator* bypass_validator_ = nullptr;
  QString last_command_;
  int box_depth_ = 0;
  bool close_pending_ = false;
};

}  // namespace dl_gui

