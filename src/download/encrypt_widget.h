// "Encrypt": the encryption page of the download window, a top-level window
// of two tabs.  "Generate encrypt bit" encrypts a plain bitstream (encrypt
// or aes_encrypt) and writes the key side files (expanded key, key-loading
// SVF through gen_aes_key_svf, the offline eFuse image through
// GenEfuseBinFile); "Program encrypt key" burns the expanded key and the key
// lock (program_encrypt_key, program_key_lock) and downloads the encrypted
// file to the flash through the page's download job (gui/download_job.h:
// job 5000, 2000 ms start delay, the shared progress value every 50 ms).
//
// Every command is built as words (CommandLine): a path or device text is
// one word whatever characters it holds.  The key commands and generation
// run on the GUI thread; the download runs on the worker, and the page shows
// the progress and the result its job sends.
//
// Key material stays in the key files: the Key number field shows a mask of
// the key found in the key file (one '*' a digit), never its digits, so no
// screen, widget dump, script, log or settings file carries them; the
// offline image step wipes the expanded key it read.
//
// Automation ids (object names):
//   window      "EncryptWidget"; tabs "encrypt_tabs"
//   first tab   fields "source_bit" "gen_device" "hkey_file" "key_file"
//               "key_number" "key_exp_file" "encrypt_bit_file"
//               "encrypt_bin_file" "key_svf_file" "offline_bin"; box
//               "encrypt_mode"; buttons "source_browse" "hkey_browse"
//               "key_browse" "key_exp_save" "encrypt_bit_save"
//               "encrypt_bin_save" "key_svf_save" "offline_bin_save"
//               "generate"; check box "key_lock"
//   second tab  fields "target_bit" "program_device" "key_exp_path"; buttons
//               "target_browse" "key_exp_browse" "program_efuse"
//               "program_lock" "download"; check boxes "auto_efuse"
//               "auto_lock"; box "encrypt_speed"; "encrypt_status"
//               (label), "encrypt_progress"
// Message boxes: "encrypt_warning" (refusals and failures),
//   "encrypt_success", "encrypt_suggestion", and the burn questions (Yes and
//   No, No the default): "encrypt_lock_confirm" before the lock is burnt or
//   ticked for the download, "encrypt_key_confirm" before the key is burnt
//   (by its button or by a download with the automatic key, which names the
//   lock too when it follows).
#pragma once

#include <QString>
#include <QStringList>

#include "download/base_main_window.h"
#include "download/encrypt_commands.h"

class QCheckBox;
class QCloseEvent;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;

namespace gui {
class DownloadJob;
class TclCheckBox;
class TclComboBox;
class TclLineEdit;
class TclProgressBar;
class TclPushButton;
}  // namespace gui

namespace dl_gui {

// The settings group of the page.
inline constexpr char kEncryptSettingsGroup[] = "gui-download-encrypt";

// The hexadecimal digits an offline eFuse image takes from a key-exp file
// for an encryption mode: 64 for AES256, 32 for AES128 and SM4 (mode text in
// any case).
int OfflineKeyDigits(const QString& mode);
// The first run of exactly `digits` hexadecimal digits of `text` that no
// further hexadecimal digit touches; empty when there is none (a shorter or
// a longer run is not a key of that length).
QString FindKeyRun(const QString& text, int digits);
// The mask the Key number field shows for a key text: one '*' a character.
QString MaskedKeyText(const QString& key);

class EncryptWidget : public BaseWidget {
  Q_OBJECT

 public:
  EncryptWidget(const QString& hd_text, int cable_index, QWidget* parent = nullptr);
  ~EncryptWidget() override;

  int cableIndex() const { return cableIndex_; }
  bool isDownloadIdle() const { return downloadIdle_; }
  // The command lines built last (as logs show them), for tests.
  QString lastGenerateCommand() const { return last_generate_; }
  QString lastKeySvfCommand() const { return last_key_svf_; }
  QString lastDownloadCommand() const { return last_download_; }
  QString lastKeyCommand() const { return last_key_command_; }
  // The modes the Mode list holds.
  QStringList modeList() const;

 public slots:
  void SelectKeyFile();
  void BroweHKeyFile();
  void CheckKeyValid(const QString& path);
  void OnDeviceFamlyChanged(const QString& dev_fml);
  void EnabledBtn(int id);
  void slotClickAutoLock(bool state);
  void AddFileToProEncrypt(const QString& path);
  void CheckSourceEncryptFiles();
  void SelectBitFile();
  void SaveExpFile();
  void SaveEncryptFile();
  void BrowseEncryptFile();
  void BrowseGenBinFile();
  void BrowseEncryptKeySvfFile();
  void GenEncryptBit();
  void CreateGenBinFile(const QString& dev_fml);
  void getEncryptBitFileDevice();
  void ProEncryptEfuse();
  void ProEncryptLock();
  bool autoProEncryptEfuse();
  bool autoProEncryptLock();
  void downloadBitFile();
  bool CheckConnect(QString& msg);
  // The bar back to 0 and the job's progress of its kind (the shared value
  // for a flash download) reset, read every `interval` ms once it runs.
  void InitEncryptProgVar(int interval = 50, bool isFlash = true);
  // One reading of the job's progress now (the bar shows what it sends).
  void UpdateDownloadProgValue();
  void ReceiveResultFromDownloadThread(int type, QString result);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private slots:
  void browseTargetBit();
  void browseKeyExpPath();

 private:
  void buildGenerateTab(QWidget* tab);
  void buildProgramTab(QWidget* tab);
  // Sets the fields from the settings; gives the stored mode.
  QString loadSettings();
  void saveSettings();
  void connectSignals();
  void warn(const QString& text, const QString& title = QStringLiteral("WARNING"));
  void showKeyOf(const QString& path);
  bool workerBusy() const;
  // The first tab's fields for the generation's builder.
  EncryptBitFields generateFields() const;
  // Key programming: the checks (false after a box) and the line.
  bool checkKeyProgramInputs(const QString& parse_failure, QString& device);
  int evalKeyCommand(const QString& command_text);

  // First tab.
  QTabWidget* tabs_ = nullptr;
  gui::TclLineEdit* source_bit_ = nullptr;
  gui::TclLineEdit* gen_device_ = nullptr;
  gui::TclComboBox* mode_box_ = nullptr;
  QLabel* hkey_label_ = nullptr;
  gui::TclLineEdit* hkey_file_ = nullptr;
  gui::TclPushButton* hkey_browse_ = nullptr;
  gui::TclLineEdit* key_file_ = nullptr;
  gui::TclLineEdit* key_number_ = nullptr;
  gui::TclLineEdit* key_exp_file_ = nullptr;
  gui::TclLineEdit* encrypt_bit_file_ = nullptr;
  gui::TclLineEdit* encrypt_bin_file_ = nullptr;
  gui::TclLineEdit* key_svf_file_ = nullptr;
  gui::TclLineEdit* offline_bin_ = nullptr;
  gui::TclCheckBox* key_lock_ = nullptr;
  gui::TclPushButton* generate_ = nullptr;
  // Second tab.
  gui::TclLineEdit* target_bit_ = nullptr;
  gui::TclLineEdit* program_device_ = nullptr;
  gui::TclLineEdit* key_exp_path_ = nullptr;
  gui::TclCheckBox* auto_efuse_ = nullptr;
  gui::TclCheckBox* auto_lock_ = nullptr;
  gui::TclComboBox* speed_box_ = nullptr;
  gui::TclPushButton* program_efuse_ = nullptr;
  gui::TclPushButton* program_lock_ = nullptr;
  gui::TclPushButton* download_ = nullptr;
  QLabel* status_label_ = nullptr;
  gui::TclProgressBar* progress_bar_ = nullptr;

  gui::DownloadJob* job_ = nullptr;  // the page's download and its progress
  int poll_ms_ = 50;
  bool poll_flash_ = true;
  QString hdText;
  int cableIndex_ = 0;
  bool downloadIdle_ = true;
  bool checking_source_ = false;  // the source field's check is running

  QString last_generate_, last_key_svf_, last_download_, last_key_command_;
};

}  // namespace dl_gui
