// The download window "Scrivet": a table of files, a one-row parameter
// table whose visible cells follow the chosen mode, the cable/device box,
// the Run/Stop/Delete actions, a status line with a progress bar.  Run
// turns the state into one `download` line (download_command.h) and hands
// it to the window's download job (gui/download_job.h) as job 5000 with the
// progress kind of the mode; the bar shows what the job reads every 50 ms,
// and the window acts on the result of its own job.
//
// Automation ids (object names) of the window's controls:
//   actions     "Set" "Run" "Stop" "Add" "Delete" "Debug" "Create_Flash_File"
//               "attribute_block_editor" "Efuse" "Encrypt" "HMAC"
//               "Merge Dualboot Bit" "SVF"
//   tables      "file_table", "mode_table"
//   cells       "mode_box" "speed_box" "flash_size_box" "default_bit_box"
//               "golden_bit_box" "start_addr" (line edit), "start_addr_spin",
//               "start_addr_box" "golden_lock" "data_length" "sector_box"
//               "hex_file_box" "edit_mode_box" "error_max" "readback_file"
//               "update_box"
//   tool bar    "refresh_devices" (the Refresh button) "device_box" "Chain" "bit_version" "debug_server"
//   status      "status_label" "progress_bar" "status_icon"
// Message boxes: "eram_busy" "no_device" "debug_message" "default_mismatch"
//   "golden_mismatch" "no_file" "input_check" "clear_flash" "capture_busy"
//   "parameter" "hex_file" "bit_files" "save_file" "close_refused"
//   "chain_current", the chain dialog "chain_setting".
// Tool windows: "EncryptWidget" (one, kept), "hmac_wizard" (one, kept),
//   the attribute block editor "attribute_block_editor_window" (one, kept
//   until it is destroyed; its opening and closing are logged),
//   "svf2vec_dialog" (a new one each time), the modal eFuse dialogs
//   "tr6_efuse" and "qv3_efuse", the dual-boot merge tool
//   "DualBootMergeBit" (one, kept), the flash merge tool "MergeFile"
//   (replaced each time).  The slot DualBootModeMergeBinFiles (no
//   control; invoked by name) writes a dual-boot image from the
//   dual-boot cells (dualboot_bin_merge.h).  Flash erase boxes: see
//   erase_flash.h.
#pragma once

#include <QMap>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <memory>

#include "config/svf/chain_info.h"
#include "download/base_main_window.h"
#include "download/download_command.h"
#include "gui/download_job.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTableWidget;
class QTimer;
class QToolBar;
class QWidget;

namespace gui {
class TclAction;
class TclComboBox;
class TclLineEdit;
class TclProgressBar;
class TclPushButton;
class TclTableWidget;
class TclCheckBox;
class ScrollTextBar;
}  // namespace gui

namespace dl_gui {

class ComboBox;
class DeviceBox;
class DeviceProperty;
class DualBootCombox;
class DualBootMergeBit;
class EncryptWidget;
class HexSpinBox;
class HmacWizard;
class MergeFile;
class KV_LineEdit2;

class DownloadGui : public BaseMainWindow {
  Q_OBJECT

 public:
  DownloadGui(const QString& text1, const QString& start_folder, const QString& filter, const QString& tool_text,
              const QString& probe_file, QWidget* parent = nullptr);
  ~DownloadGui() override;

  void applyDebugView(const QString& command) override;

  // Widgets and state for tests and automation.
  bool isIdle() const { return idle_; }
  bool jobOutstanding() const;
  QStringList fileList() const { return file_list_; }
  QString statusText() const;
  int progressValue() const;
  QString lastCommand() const { return last_command_; }
  bool isParameterShown(const QWidget* w) const;
  // The file of the run: the selected row's (row 0 when it is the only
  // one), as an absolute path against the working directory.
  QString selectedFilePath() const;
  // The state record of the builders, read from the widgets as they stand.
  DownloadRunState runState() const;
  const ChainInfo& chainPosition() const { return *chain_; }
  void setChainPosition(int total, int current);
  // The Add action after its file dialog: the chosen files are listed,
  // watched and the last filled row selected.
  void addChosenFiles(const QStringList& files);

 signals:
  void Success(const QPixmap& pixmap);
  void Fail(const QPixmap& pixmap);
  void SigSentDownloadBit(QStringList list);
  void SigDownloadFinished();

 public slots:
  void WellDone(int value);
  void BadFail();
  void EnabledRunAction(QString txt);

  void refreshDevice() override;

 private slots:
  void HardwareSetup();
  void AddFile();
  void DownloadDeleteFile();
  void Start();
  void Rerun();
  void Stop();
  void slotSelectFile(int row, int col);
  void Debug();
  void SVF();
  void Monitor_Bitfile_Change(QMap<QString, bool> src_map);
  void ReceiveDownloadResult(int type, QString result);
  void EraseFlash();
  void MergeBitsFile();
  void On_MergeBitsFileClosed();
  void Efsue();
  void Encrypt();
  void MergeDualbootBitFiles();
  void DualBootModeMergeBinFiles();
  void Hmac4NW2();
  void Svf2Vec();
  void On_UpdateBitClicked(int index);
  bool ParametersCheck();
  void ToskDebug();
  // Forgets the attribute block editor when it is destroyed (asks it to go
  // when invoked while it lives) and reports the closing.
  void manage_Tosk_Debug_Window();
  void DeviceChanged(int index);
  void slotDeviceChanged(QString device);
  void OnChangeChainSetting();
  void slotModeChange();
  void slotSelectSaveFile();
  int ToskCheckAttrOpt(QString file_name);
  // Bytes of a bin file after its leading "#" lines and the one blank line
  // after them; 0 for a file that cannot be opened, INT_MAX at most.
  int CalculateBinFileSize(QString file);
  void OnTr6Tr7StartAddressChanged(QString val);

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool jobRunning() const override { return jobOutstanding(); }

 private:
  void buildDownloadWindowUi();
  void buildParameterTable();
  void layOut();
  void connectSignals();
  void restoreSettings();
  void saveDownloadSettings();
  void fillModeList();
  void fillBitFileBoxes();
  void createStartAddressEditor();
  // The start address cell shown, whichever editor it is, as text.
  QString startAddressText() const;
  void setStartAddressText(const QString& text);
  void addFilesToTable(const QStringList& paths);
  void fillFileRow(const QString& path, int row);
  void updateBitVersionLabel(const QString& device);
  // Hands {code, command} to the window's job, its progress of the mode's
  // kind read every `poll_ms`.
  void startJob(gui::DownloadJob::Code code, const QString& command, int poll_ms);
  bool isBitFileForDevice(const QString& file) const;
  // The device a bit box's file (or, for an empty box, the selected row)
  // was built for: its package, else its device name; empty when unknown.
  std::string bitFileBuiltFor(const QString& file) const;
  // Shows the box of a refused run (and, for the flash parameters, focuses
  // their field).
  void showStartRefusal(const StartRefusal& refusal);
  void enterRunning();
  void returnToIdle();
  QString deviceName() const;
  QString productTitle() const;

  // Actions.
  gui::TclAction* set_ = nullptr;
  gui::TclAction* run_ = nullptr;
  gui::TclAction* stop_ = nullptr;
  gui::TclAction* add_ = nullptr;
  gui::TclAction* delete_ = nullptr;
  gui::TclAction* debug_ = nullptr;
  gui::TclAction* flash_file_ = nullptr;
  gui::TclAction* block_editor_ = nullptr;
  gui::TclAction* efuse_ = nullptr;
  gui::TclAction* encrypt_ = nullptr;
  gui::TclAction* hmac_ = nullptr;
  gui::TclAction* merge_dualboot_ = nullptr;
  gui::TclAction* svf_ = nullptr;
  QAction* chain_action_ = nullptr;
  // Parameter cells.
  ComboBox* mode_box_ = nullptr;
  gui::TclComboBox* speed_box_ = nullptr;
  gui::TclComboBox* flash_size_box_ = nullptr;
  DualBootCombox* default_bit_box_ = nullptr;
  DualBootCombox* golden_bit_box_ = nullptr;
  KV_LineEdit2* start_addr_edit_ = nullptr;
  HexSpinBox* start_addr_spin_ = nullptr;
  gui::TclComboBox* start_addr_box_ = nullptr;
  gui::TclCheckBox* golden_lock_ = nullptr;
  QWidget* golden_lock_holder_ = nullptr;
  gui::TclLineEdit* data_length_ = nullptr;
  gui::TclComboBox* sector_box_ = nullptr;
  DualBootCombox* hex_file_box_ = nullptr;
  gui::TclComboBox* edit_mode_box_ = nullptr;
  gui::TclLineEdit* error_max_ = nullptr;
  gui::TclPushButton* readback_button_ = nullptr;
  gui::TclComboBox* update_box_ = nullptr;
  QTableWidget* mode_table_ = nullptr;
  // Tool bar, tables, status.
  gui::TclPushButton* refresh_ = nullptr;
  gui::TclPushButton* chain_button_ = nullptr;
  DeviceBox* device_box_ = nullptr;
  QLabel* bit_version_ = nullptr;
  gui::TclTableWidget* file_table_ = nullptr;
  QLabel* status_label_ = nullptr;
  gui::TclProgressBar* progress_bar_ = nullptr;
  QLabel* status_icon_ = nullptr;
  gui::DownloadJob* job_ = nullptr;  // this window's download and erase jobs
  gui::ScrollTextBar* notice_bar_ = nullptr;
  DeviceProperty* property_panel_ = nullptr;
  QWidget* block_editor_window_ = nullptr;
  QPointer<HmacWizard> hmac_wizard_;
  QPointer<DualBootMergeBit> dualboot_merge_;
  QPointer<EncryptWidget> encrypt_page_;  // made on the first Encrypt, kept
  QPointer<MergeFile> merge_file_;

  QStringList file_list_;
  QString texts_[5];
  QString saved_speed_;
  // The device and mode the mode row was last filled for.
  QString filled_mode_;
  QString filled_device_;
  QString last_command_;
  bool idle_ = true;
  int selected_row_ = -1;
  bool transparent_allowed_ = false;
  int transparent_column_ = 10;
  std::unique_ptr<ChainInfo> chain_;
};

}  // namespace dl_gui
