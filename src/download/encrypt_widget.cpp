/*
 * Runs a two-tab page: the first tab encrypts a bitstream and writes the key files, the second
 * burns the key and its lock into the eFuse and downloads the encrypted file. The source bit
 * drives the first tab: its file gives the device text, whose change refills the mode list and
 * shows or hides the HKey row. Generation and key programming run their Tcl commands in place
 * under a wait cursor, while the download goes to job_, whose result signal frees the page again.
 * downloadIdle_ and the download button must therefore change together, at the start and at the
 * result.
 */
#include "download/encrypt_widget.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "commands/device/cable_list.h"
#include "commands/security/efuse_image.h"
#include "config/cfgreg/device_caps.h"
#include "config/flash/download_setting.h"
#include "config/packet/bit_file_id.h"
#include "config/packet/crypto/secure_wipe.h"
#include "config/svfgen/encrypt_modes.h"
#include "download/efuse_burn_question.h"
#include "gui/download_job.h"
#include "gui/ini_settings.h"
#include "gui/path_search.h"
#include "gui/qt_text.h"
#include "gui/tcl_controls.h"
#include "gui/tcl_dialogs.h"
#include "gui/tcl_values.h"
#include "ui/command_line.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace dl_gui {

namespace {

const char* const kProductTitle = "Scrivet";
const char* const kWarningId = "encrypt_warning";
// Both ways to the lock, its button and the auto box, ask under kLockId, and both ways to the key
// burn ask under kKeyId, so a script meets the same box id whichever way it takes.
const char* const kLockId = "encrypt_lock_confirm";
const char* const kKeyId = "encrypt_key_confirm";
const char* const kLockQuestion =
    "After being programmed with an encryption lock, the efuse module could neither be reprogrammed nor be read "
    "back. Do you want to continue?";

using gui::Q;
using gui::S;

// The package text of a file: the device text the page works with.
QString FileDevice(const QString& path, QString* architecture = nullptr) {
  // The result is the package text alone; the architecture goes out through the pointer when a
  // caller passes one. checkKeyProgramInputs takes an empty result as a file whose device could
  // not be read.
  std::string arch, package;
  GetIdPackageFromFile(S(path), arch, package);
  if (architecture) *architecture = Q(arch);
  return Q(package);
}

QStringList EncryptModes(const QString& device) {
  std::vector<std::string> modes;
  QStringList out;
  if (GetSupportedEncryptModes(S(device), modes))
    for (const std::string& m : modes) out << Q(m);
  return out;
}

void Wipe(QString& s) {
  // fill writes over the characters in place only while this string is their sole owner. A shared
  // string detaches first, and the digits live on in the other copy, so a match or copy has to be
  // gone before the wipe.
  if (!s.isEmpty()) s.fill(QChar(0));
  s.clear();
}

void Wipe(QByteArray& b) {
  if (!b.isEmpty()) SecureWipe(b.data(), static_cast<size_t>(b.size()));
  b.clear();
}

gui::TclLineEdit* Field(const char* id, QWidget* parent) { return new gui::TclLineEdit(QString::fromUtf8(id), parent); }
gui::TclPushButton* Button(const char* id, const QString& text, QWidget* parent) {
  return new gui::TclPushButton(QString::fromUtf8(id), text, parent);
}
QLabel* RightLabel(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return l;
}

}  // namespace

// Any mode text but "aes256", whatever its case, counts as a 128-bit key: "AES256" gives 64
// digits, an empty text gives 32.
int OfflineKeyDigits(const QString& mode) { return mode.compare(QLatin1String("aes256"), Qt::CaseInsensitive) == 0 ? 64 : 32; }

QString FindKeyRun(const QString& text, int digits) {
  // The two look-arounds refuse a run that touches another hex digit, so only a run of exactly the
  // asked length matches. With digits 32, a 64-digit run gives nothing rather than its first half,
  // and the search goes on to the next run.
  const QRegularExpression run(QStringLiteral("(?<![0-9A-Fa-f])([0-9A-Fa-f]{%1})(?![0-9A-Fa-f])").arg(digits));
  const QRegularExpressionMatch m = run.match(text);
  if (!m.hasMatch()) return QString();
  QString key(digits, QChar(0));  // a buffer of its own, not shared with the text
  for (int i = 0; i < digits; ++i) key[i] = text[m.capturedStart(1) + i];
  return key;
}

QString MaskedKeyText(const QString& key) { return QString(key.size(), QLatin1Char('*')); }

EncryptWidget::EncryptWidget(const QString& hd_text, int cable_index, QWidget* parent)
    : BaseWidget(QStringLiteral("EncryptWidget"), parent), hdText(hd_text), cableIndex_(cable_index) {
  setWindowTitle(QStringLiteral("Encrypt"));
  auto* generate_tab = new QWidget;
  buildGenerateTab(generate_tab);
  auto* program_tab = new QWidget;
  buildProgramTab(program_tab);
  tabs_ = new gui::TclTabWidget(QStringLiteral("encrypt_tabs"), this);
  tabs_->addTab(generate_tab, QStringLiteral("Generate encrypt bit"));
  tabs_->addTab(program_tab, QStringLiteral("Program encrypt key"));
  job_ = new gui::DownloadJob(this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);

  // The controls exist by now, and the source and target paths must be in their fields before the
  // two device reads below. The stored mode is only carried along, as the list has no entries to
  // match it with yet.
  const QString stored_mode = loadSettings();
  connectSignals();

  downloadIdle_ = true;
  CheckSourceEncryptFiles();
  // Without a usable source the field never changed: its controls follow
  // the empty device text all the same.
  OnDeviceFamlyChanged(gen_device_->text());
  // The stored mode is applied after OnDeviceFamlyChanged, which refills the list and selects
  // entry 0; set earlier, it would be lost. A mode the current device does not offer gives -1 and
  // leaves the selection alone.
  const int stored = mode_box_->findText(stored_mode, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (!stored_mode.isEmpty() && stored >= 0) mode_box_->setCurrentIndex(stored);
  getEncryptBitFileDevice();
}

EncryptWidget::~EncryptWidget() = default;

void EncryptWidget::buildGenerateTab(QWidget* tab) {
  // Source.
  auto* source_group = new QGroupBox(QStringLiteral("Source bit file:"), tab);
  source_bit_ = Field("source_bit", source_group);
  auto* source_browse = Button("source_browse", QStringLiteral("&Browse..."), source_group);
  gen_device_ = Field("gen_device", source_group);
  // Disabled for typing only: CheckSourceEncryptFiles still sets the text, and the change it
  // signals is what updates the mode list and the HKey row.
  gen_device_->setEnabled(false);
  mode_box_ = new gui::TclComboBox(QStringLiteral("encrypt_mode"), source_group);
  auto* source_row = new QHBoxLayout;
  source_row->addWidget(source_bit_);
  source_row->addWidget(source_browse);
  auto* device_row = new QHBoxLayout;
  device_row->addWidget(new QLabel(QStringLiteral("Device:"), source_group));
  device_row->addWidget(gen_device_);
  device_row->addStretch();
  device_row->addWidget(new QLabel(QStringLiteral("Encrypt mode:"), source_group));
  device_row->addWidget(mode_box_);
  device_row->addStretch();
  auto* source_layout = new QVBoxLayout(source_group);
  source_layout->addLayout(source_row);
  source_layout->addLayout(device_row);
  connect(source_browse, &QPushButton::clicked, this, &EncryptWidget::SelectBitFile);

  // Key settings.
  auto* key_group = new QGroupBox(QStringLiteral("Key settings:"), tab);
  auto* key_grid = new QGridLayout(key_group);
  hkey_label_ = RightLabel(QStringLiteral("HKey file:"), key_group);
  hkey_file_ = Field("hkey_file", key_group);
  hkey_browse_ = Button("hkey_browse", QStringLiteral("B&rowse..."), key_group);
  key_file_ = Field("key_file", key_group);
  auto* key_browse = Button("key_browse", QStringLiteral("Br&owse..."), key_group);
  key_number_ = Field("key_number", key_group);
  key_number_->setText(QStringLiteral("Show the content of Key File if the file is valid"));
  key_number_->setEnabled(false);
  key_grid->addWidget(hkey_label_, 0, 0);
  key_grid->addWidget(hkey_file_, 0, 1);
  key_grid->addWidget(hkey_browse_, 0, 2);
  key_grid->addWidget(RightLabel(QStringLiteral("Key file:"), key_group), 1, 0);
  key_grid->addWidget(key_file_, 1, 1);
  key_grid->addWidget(key_browse, 1, 2);
  key_grid->addWidget(RightLabel(QStringLiteral("Key number:"), key_group), 2, 0);
  key_grid->addWidget(key_number_, 2, 1);
  connect(key_browse, &QPushButton::clicked, this, &EncryptWidget::SelectKeyFile);
  connect(hkey_browse_, &QPushButton::clicked, this, &EncryptWidget::BroweHKeyFile);

  // Generated files.
  auto* output_group = new QGroupBox(QStringLiteral("Generate files:"), tab);
  auto* output_layout = new QVBoxLayout(output_group);
  auto* output_grid = new QGridLayout;
  auto add_row = [](QGridLayout* grid, int row, const QString& label, gui::TclLineEdit* field,
                    gui::TclPushButton* button, QWidget* parent) {
    grid->addWidget(RightLabel(label, parent), row, 0);
    grid->addWidget(field, row, 1);
    grid->addWidget(button, row, 2);
  };
  key_exp_file_ = Field("key_exp_file", output_group);
  encrypt_bit_file_ = Field("encrypt_bit_file", output_group);
  encrypt_bin_file_ = Field("encrypt_bin_file", output_group);
  auto* key_exp_save = Button("key_exp_save", QStringLiteral("Save As..."), output_group);
  auto* encrypt_bit_save = Button("encrypt_bit_save", QStringLiteral("Save As..."), output_group);
  auto* encrypt_bin_save = Button("encrypt_bin_save", QStringLiteral("Save As..."), output_group);
  add_row(output_grid, 0, QStringLiteral("Key exp file:"), key_exp_file_, key_exp_save, output_group);
  add_row(output_grid, 1, QStringLiteral("Encrypt bit file:"), encrypt_bit_file_, encrypt_bit_save, output_group);
  add_row(output_grid, 2, QStringLiteral("Encrypt bin file:"), encrypt_bin_file_, encrypt_bin_save, output_group);
  output_layout->addLayout(output_grid);
  auto* inner = new QGroupBox(output_group);
  auto* inner_layout = new QVBoxLayout(inner);
  auto* inner_grid = new QGridLayout;
  key_svf_file_ = Field("key_svf_file", inner);
  offline_bin_ = Field("offline_bin", inner);
  auto* key_svf_save = Button("key_svf_save", QStringLiteral("Save As..."), inner);
  auto* offline_bin_save = Button("offline_bin_save", QStringLiteral("Save As..."), inner);
  add_row(inner_grid, 0, QStringLiteral("Encrypt key svf file:"), key_svf_file_, key_svf_save, inner);
  add_row(inner_grid, 1, QStringLiteral("Offline download cable:"), offline_bin_, offline_bin_save, inner);
  inner_layout->addLayout(inner_grid);
  key_lock_ = new gui::TclCheckBox(QStringLiteral("key_lock"),
                                   QStringLiteral("Generate program key file with key lock enabled"), inner);
  auto* lock_row = new QHBoxLayout;
  lock_row->addWidget(key_lock_);
  lock_row->addStretch();
  inner_layout->addLayout(lock_row);
  output_layout->addWidget(inner);
  connect(key_exp_save, &QPushButton::clicked, this, &EncryptWidget::SaveExpFile);
  connect(encrypt_bit_save, &QPushButton::clicked, this, &EncryptWidget::SaveEncryptFile);
  connect(encrypt_bin_save, &QPushButton::clicked, this, &EncryptWidget::BrowseEncryptFile);
  connect(key_svf_save, &QPushButton::clicked, this, &EncryptWidget::BrowseEncryptKeySvfFile);
  connect(offline_bin_save, &QPushButton::clicked, this, &EncryptWidget::BrowseGenBinFile);

  generate_ = Button("generate", QStringLiteral("Generate Encrypt \nBit"), tab);
  auto* button_row = new QHBoxLayout;
  button_row->addStretch();
  button_row->addWidget(generate_);
  connect(generate_, &QPushButton::clicked, this, &EncryptWidget::GenEncryptBit);

  auto* layout = new QVBoxLayout(tab);
  layout->addWidget(source_group);
  layout->addStretch();
  layout->addWidget(key_group);
  layout->addStretch();
  layout->addWidget(output_group);
  layout->addStretch();
  layout->addLayout(button_row);
}

void EncryptWidget::buildProgramTab(QWidget* tab) {
  auto* group = new QGroupBox(tab);
  auto* icon = new QLabel(group);
  icon->setPixmap(QMessageBox::standardIcon(QMessageBox::Information));
  auto* warning_row = new QHBoxLayout;
  warning_row->addWidget(icon);
  warning_row->addWidget(new QLabel(QStringLiteral("Program Encrypt Key Into Efuse:Once the encrypt key has been "
                                                   "programed into efuse,\nit is impossible to revert to the "
                                                   "previous state"),
                                    group));
  warning_row->addStretch();

  auto* target_group = new QGroupBox(QStringLiteral("Encrypt bit file:"), group);
  target_bit_ = Field("target_bit", target_group);
  auto* target_browse = Button("target_browse", QStringLiteral("&Browse..."), target_group);
  program_device_ = Field("program_device", target_group);
  program_device_->setEnabled(false);
  program_device_->setFixedWidth(15 * fontMetrics().horizontalAdvance(QLatin1Char('A')));
  auto* target_row = new QHBoxLayout;
  target_row->addWidget(target_bit_);
  target_row->addWidget(target_browse);
  auto* device_row = new QHBoxLayout;
  device_row->addWidget(new QLabel(QStringLiteral("Device:"), target_group));
  device_row->addWidget(program_device_);
  device_row->addStretch();
  auto* target_layout = new QVBoxLayout(target_group);
  target_layout->addLayout(target_row);
  target_layout->addLayout(device_row);
  connect(target_browse, &QPushButton::clicked, this, &EncryptWidget::browseTargetBit);

  key_exp_path_ = Field("key_exp_path", group);
  auto* key_exp_browse = Button("key_exp_browse", QStringLiteral("B&rowse..."), group);
  auto* key_row = new QHBoxLayout;
  key_row->addWidget(new QLabel(QStringLiteral("Key Exp File:     "), group));
  key_row->addWidget(key_exp_path_);
  key_row->addWidget(key_exp_browse);
  connect(key_exp_browse, &QPushButton::clicked, this, &EncryptWidget::browseKeyExpPath);

  auto* auto_group = new QGroupBox(QStringLiteral("Auto Option"), group);
  auto_efuse_ = new gui::TclCheckBox(QStringLiteral("auto_efuse"), QStringLiteral("Auto programing encrypt key into efuse"),
                                     auto_group);
  auto_lock_ = new gui::TclCheckBox(QStringLiteral("auto_lock"), QStringLiteral("Auto programing encrypt key lock"),
                                    auto_group);
  speed_box_ = new gui::TclComboBox(QStringLiteral("encrypt_speed"), auto_group);
  if (cfg::DownloadSetting* settings = GetDownloadSetting()) {
    std::string default_speed;
    for (const std::string& sp : settings->GetDefaultSpeed(default_speed)) speed_box_->addItem(Q(sp));
  }
  // Entry 2 stands for -spd 4, as downloadBitFile sends the index plus 2. With fewer than three
  // entries Qt leaves no entry current, and the -1 it then reports is raised to 0 there.
  speed_box_->setCurrentIndex(2);
  auto* speed_row = new QHBoxLayout;
  speed_row->addWidget(new QLabel(QStringLiteral("Speed:"), auto_group));
  speed_row->addWidget(speed_box_);
  speed_row->addStretch();
  auto* auto_layout = new QVBoxLayout(auto_group);
  auto_layout->addWidget(auto_efuse_);
  auto_layout->addWidget(auto_lock_);
  auto_layout->addLayout(speed_row);

  program_efuse_ = Button("program_efuse", QStringLiteral("Program Encrypt \nKey Into Efuse"), group);
  program_lock_ = Button("program_lock", QStringLiteral("Program Encrypt \nKey Lock"), group);
  download_ = Button("download", QStringLiteral("Download Encrypt \nFile"), group);
  auto* button_row = new QHBoxLayout;
  button_row->addStretch();
  button_row->addWidget(program_efuse_);
  button_row->addWidget(program_lock_);
  button_row->addWidget(download_);
  connect(program_efuse_, &QPushButton::clicked, this, &EncryptWidget::ProEncryptEfuse);
  connect(program_lock_, &QPushButton::clicked, this, &EncryptWidget::ProEncryptLock);
  connect(download_, &QPushButton::clicked, this, &EncryptWidget::downloadBitFile);

  auto* group_layout = new QVBoxLayout(group);
  group_layout->addStretch();
  group_layout->addLayout(warning_row);
  group_layout->addStretch();
  group_layout->addWidget(target_group);
  group_layout->addLayout(key_row);
  group_layout->addStretch();
  group_layout->addWidget(auto_group);
  group_layout->addStretch();
  group_layout->addLayout(button_row);

  status_label_ = new QLabel(tab);
  status_label_->setObjectName(QStringLiteral("encrypt_status"));
  progress_bar_ = new gui::TclProgressBar(QStringLiteral("encrypt_progress"), tab);
  progress_bar_->setRange(0, 100);
  progress_bar_->setValue(0);
  progress_bar_->setMaximumHeight(15);
  auto* strip = new QVBoxLayout;
  strip->setContentsMargins(0, 0, 0, 0);
  strip->setSpacing(0);
  strip->addWidget(status_label_);
  strip->addWidget(progress_bar_);

  auto* layout = new QVBoxLayout(tab);
  layout->addWidget(group);
  layout->addLayout(strip);
}

void EncryptWidget::connectSignals() {
  // editingFinished comes when the user ends an edit, not from setText, so SelectBitFile and
  // browseTargetBit call the device check themselves after they fill the field.
  connect(source_bit_, &QLineEdit::editingFinished, this, &EncryptWidget::CheckSourceEncryptFiles);
  connect(gen_device_, &QLineEdit::textChanged, this, &EncryptWidget::OnDeviceFamlyChanged);
  connect(tabs_, &QTabWidget::currentChanged, this, &EncryptWidget::EnabledBtn);
  connect(target_bit_, &QLineEdit::editingFinished, this, &EncryptWidget::getEncryptBitFileDevice);
  // clicked is not sent by setChecked, so a box changed in code leaves the button as it was;
  // EnabledBtn brings the two in line when the second tab is opened.
  connect(auto_efuse_, &QCheckBox::clicked, this, [this](bool checked) { program_efuse_->setEnabled(!checked); });
  // Before slotClickAutoLock: the button is already disabled while its
  // question is shown.
  connect(auto_lock_, &QCheckBox::clicked, this, [this](bool checked) { program_lock_->setEnabled(!checked); });
  // Slots run in the order they were connected. Were this one first, an answer of No would untick
  // the box and enable the button, and the slot above, still called with checked true, would
  // disable it again.
  connect(auto_lock_, &QCheckBox::clicked, this, &EncryptWidget::slotClickAutoLock);
  connect(job_, &gui::DownloadJob::sigProgress, progress_bar_, &QProgressBar::setValue);
  connect(job_, &gui::DownloadJob::sigResult, this, &EncryptWidget::ReceiveResultFromDownloadThread);
}

// ---- settings ----------------------------------------------------------------------------------

QString EncryptWidget::loadSettings() {
  gui::IniSettings s(QString::fromUtf8(kEncryptSettingsGroup));
  auto text = [&s](const char* key) { return s.value(QString::fromUtf8(key), QString()).toString(); };
  key_file_->setText(text("key_file"));
  key_exp_file_->setText(text("key_exp_file_save"));
  source_bit_->setText(text("source_bit"));
  encrypt_bit_file_->setText(text("encrypt_bit"));
  encrypt_bin_file_->setText(text("encrypt_bin"));
  offline_bin_->setText(text("Offline_bin"));
  key_exp_path_->setText(text("key_exp_file_browse"));
  target_bit_->setText(text("encrypt_bit_browse"));
  return text("encrypt_mode");  // applied once the Mode list is filled
}

void EncryptWidget::saveSettings() {
  gui::IniSettings s(QString::fromUtf8(kEncryptSettingsGroup));
  // The mode is kept as text, not as an index, since the list differs from device to device. Each
  // key here must be spelled as in loadSettings; the HKey and key SVF paths are in neither, so
  // those fields start blank.
  s.setValue(QStringLiteral("encrypt_mode"), mode_box_->currentText());
  s.setValue(QStringLiteral("key_file"), key_file_->text());
  s.setValue(QStringLiteral("key_exp_file_save"), key_exp_file_->text());
  s.setValue(QStringLiteral("source_bit"), source_bit_->text());
  s.setValue(QStringLiteral("encrypt_bit"), encrypt_bit_file_->text());
  s.setValue(QStringLiteral("encrypt_bin"), encrypt_bin_file_->text());
  s.setValue(QStringLiteral("Offline_bin"), offline_bin_->text());
  s.setValue(QStringLiteral("key_exp_file_browse"), key_exp_path_->text());
  s.setValue(QStringLiteral("encrypt_bit_browse"), target_bit_->text().trimmed());
  s.save();
}

void EncryptWidget::closeEvent(QCloseEvent* event) {
  // The page's own code saves only here, so it must be closed, not just deleted, for its fields to
  // be kept.
  saveSettings();
  QWidget::closeEvent(event);
}

// ---- first tab: device, keys, files ------------------------------------------------------------

QStringList EncryptWidget::modeList() const {
  QStringList items;
  for (int i = 0; i < mode_box_->count(); ++i) items << mode_box_->itemText(i);
  return items;
}

void EncryptWidget::warn(const QString& text, const QString& title) {
  gui::TclMessageBox::warning(QString::fromUtf8(kWarningId), this, title, text, QMessageBox::Ok);
}

void EncryptWidget::OnDeviceFamlyChanged(const QString& dev_fml) {
  const std::string device = S(dev_fml);
  const bool extra = IsEncryptExtraShown(device);
  hkey_label_->setVisible(extra);
  hkey_file_->setVisible(extra);
  hkey_browse_->setVisible(extra);
  key_lock_->setEnabled(IsEncryptSupportedDevice(device));
  std::vector<std::string> modes;
  int widest = 0;
  // When the query refuses the device, the old entries stay in the list, since clear() is inside
  // this branch. Otherwise the refill drops the user's choice and selects the first mode.
  if (GetSupportedEncryptModes(device, modes)) {
    mode_box_->clear();
    for (const std::string& m : modes) mode_box_->addItem(Q(m));
    if (mode_box_->count() > 0) mode_box_->setCurrentIndex(0);
  }
  // The list becomes at least as wide as its longest mode plus 40 pixels: modes of 50 and 62
  // pixels give 102. No modes at all give 40.
  for (const std::string& m : modes) widest = std::max(widest, fontMetrics().horizontalAdvance(Q(m)));
  mode_box_->setMinimumWidth(widest + 40);
}

void EncryptWidget::showKeyOf(const QString& path) {
  // Shows how long the key is without showing it: the file is read into buffers that are wiped,
  // and just a count of digits leaves them. The count is that of the first run of hex digits, so a
  // run of 32 shows 32 stars.
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    key_number_->clear();
    return;
  }
  QByteArray bytes = file.readAll();
  file.close();
  QString text = QString::fromUtf8(bytes);
  Wipe(bytes);
  static const QRegularExpression kRun(QStringLiteral("([0-9A-F]+)"), QRegularExpression::CaseInsensitiveOption);
  int digits = 0;
  {
    // The match shares the text: it is gone before the text is wiped.
    const QRegularExpressionMatch m = kRun.match(text);
    if (m.hasMatch()) digits = m.capturedLength(1);
  }
  Wipe(text);
  if (digits > 0)
    key_number_->setText(QString(digits, QLatin1Char('*')));
  else
    key_number_->clear();
}

void EncryptWidget::SelectKeyFile() {
  const QString name = gui::TclFileDialog::getOpenFileName(this, QStringLiteral("Select Key File"), QString(),
                                                           QStringLiteral("dat file(*.dat);;all files(*)"));
  if (name.isEmpty()) return;
  key_file_->setText(name);
  showKeyOf(name);
}

void EncryptWidget::CheckKeyValid(const QString& path) { showKeyOf(path); }

void EncryptWidget::BroweHKeyFile() {
  const QString name = gui::TclFileDialog::getOpenFileName(this, QStringLiteral("Select hKey File"), QString(),
                                                           QStringLiteral("dat file(*.dat);;all files(*)"));
  if (!name.isEmpty()) hkey_file_->setText(name);
}

void EncryptWidget::AddFileToProEncrypt(const QString& path) {
  // Fills the second tab's key path only while it is empty, so a file the user chose there is not
  // replaced.
  if (key_exp_path_->text().isEmpty()) key_exp_path_->setText(path);
}

void EncryptWidget::CheckSourceEncryptFiles() {
  // The field ends its edit again when its warning takes the focus: that
  // end is the same edit, not one more warning.
  if (checking_source_) return;
  // The rollback clears the flag on every way out, the early returns included; left set, it would
  // make later edits pass unchecked.
  const QScopedValueRollback<bool> checking(checking_source_, true);
  // Cleared before the file is read, so an empty or refused source never stays beside the device
  // of the one before. Setting the same device again after this also signals a change, which runs
  // OnDeviceFamlyChanged and its refill of the mode list once more.
  gen_device_->clear();
  const QString source = source_bit_->text();
  if (source.isEmpty()) return;
  QString architecture;
  const QString device = FileDevice(source, &architecture);
  // The architecture text is what is tested here, while the package text is what is shown. A
  // refused source is emptied after its warning, so Generate then asks for a source instead of
  // using the refused path.
  if (!IsEncryptSupportedDevice(S(architecture))) {
    warn(QStringLiteral("Encrypt: Failed to identify compatible device."), QStringLiteral("Warning"));
    source_bit_->clear();
    return;
  }
  gen_device_->setText(device);
  const QString out = encrypt_bit_file_->text();
  if (out.isEmpty()) return;
  // Just a hint: neither field is changed, and generation takes the pair as it is. The endings are
  // compared with their case, so "a.bit" with "b.bas" is reported and "a.BIT" with "b.bas" is not.
  const bool mixed = (source.endsWith(QLatin1String(".bit")) && out.endsWith(QLatin1String(".bas"))) ||
                     (source.endsWith(QLatin1String(".bas")) && out.endsWith(QLatin1String(".bit")));
  if (mixed)
    gui::TclMessageBox::information(QStringLiteral("encrypt_suggestion"), this, QStringLiteral("Suggestion"),
                                    QStringLiteral("The file extensions of encrypt bit is not the same as the source bit"),
                                    QMessageBox::Ok);
}

void EncryptWidget::getEncryptBitFileDevice() {
  // Emptied first, so an empty target leaves no device from an earlier file for the lock commands
  // to use.
  program_device_->clear();
  const QString target = target_bit_->text().trimmed();
  if (!target.isEmpty()) program_device_->setText(FileDevice(target));
}

void EncryptWidget::SelectBitFile() {
  const QString name = gui::TclFileDialog::getOpenFileName(this, QStringLiteral("Select bit File"), QString(),
                                                           QStringLiteral("bit file(*.bit);;bas file(*.bas)"));
  if (name.isEmpty()) return;
  source_bit_->setText(name);
  CheckSourceEncryptFiles();
}

void EncryptWidget::SaveExpFile() {
  QString name = gui::TclFileDialog::getSaveFileName(this, QStringLiteral("Save as"), QString(),
                                                     QStringLiteral("dat file(*.dat)"));
  if (name.isEmpty()) return;
  if (!name.endsWith(QLatin1String(".dat"))) name += QLatin1String(".dat");
  key_exp_file_->setText(name);
}

void EncryptWidget::SaveEncryptFile() {
  QString selected;
  QString name = gui::TclFileDialog::getSaveFileName(this, QStringLiteral("Save as"), QString(),
                                                     QStringLiteral("bit file(*.bit);;bas file(*.bas)"), &selected);
  if (name.isEmpty()) {
    encrypt_bit_file_->clear();
    return;
  }
  // The chosen filter decides the ending, and these two texts must equal those in the filter list
  // above, or no ending is added. With the bit filter "out" becomes "out.bit" and "out.bas"
  // becomes "out.bas.bit". PlanEncryptBit later picks its option by that ending.
  if (selected == QLatin1String("bit file(*.bit)") && !name.endsWith(QLatin1String(".bit")))
    name += QLatin1String(".bit");
  else if (selected == QLatin1String("bas file(*.bas)") && !name.endsWith(QLatin1String(".bas")))
    name += QLatin1String(".bas");
  encrypt_bit_file_->setText(name);
}

void EncryptWidget::BrowseEncryptFile() {
  const QString name = gui::TclFileDialog::getSaveFileName(this, QStringLiteral("Save Bin File"), QString(),
                                                           QStringLiteral("bin file(*.bin)"));
  // Cancelling empties the field, and with a blank field PlanEncryptBit adds neither -encrypt_bin
  // nor -hd, so this is also a way to drop the bin output.
  if (name.isEmpty())
    encrypt_bin_file_->clear();
  else
    encrypt_bin_file_->setText(name);
}

void EncryptWidget::BrowseGenBinFile() {
  const QString name = gui::TclFileDialog::getSaveFileName(this, QStringLiteral("Save Bin File"), QString(),
                                                           QStringLiteral("bin file(*.bin)"));
  // The name is kept as the dialog gives it, with no ending added; CreateGenBinFile warns when it
  // does not end in ".bin". An emptied field skips that step altogether.
  if (name.isEmpty())
    offline_bin_->clear();
  else
    offline_bin_->setText(name);
}

void EncryptWidget::BrowseEncryptKeySvfFile() {
  QString name = gui::TclFileDialog::getSaveFileName(this, QStringLiteral("Save as"), QString(),
                                                     QStringLiteral("SVF file(*.svf);;All file(*.*)"));
  if (name.isEmpty()) return;
  if (!name.endsWith(QLatin1String(".svf"))) name += QLatin1String(".svf");
  key_svf_file_->setText(name.trimmed());
}

bool EncryptWidget::workerBusy() const { return gui::DownloadJob::workerBusy(); }

// ---- generation ----------------------------------------------------------------------------------

EncryptBitFields EncryptWidget::generateFields() const {
  // A snapshot as plain strings, so the checks run without the widgets. The paths go in untrimmed,
  // and worker_busy is the state at this moment, so the fields must be taken anew for each
  // Generate.
  EncryptBitFields f;
  f.key_file = S(key_file_->text());
  f.key_exp_file = S(key_exp_file_->text());
  f.source_bit = S(source_bit_->text());
  f.hkey_file = S(hkey_file_->text());
  f.encrypt_bit_file = S(encrypt_bit_file_->text());
  f.encrypt_bin_file = S(encrypt_bin_file_->text());
  f.gen_device = S(gen_device_->text());
  f.mode = S(mode_box_->currentText());
  f.hd_text = S(hdText);
  f.worker_busy = workerBusy();
  return f;
}

void EncryptWidget::GenEncryptBit() {
  // The device is read from the file again rather than taken from gen_device_, and the plan
  // compares the two. A source replaced since it was picked by a file for another device is
  // refused that way.
  const EncryptBitPlan plan =
      PlanEncryptBit(generateFields(), [](const std::string& path) { return S(FileDevice(Q(path))); });
  if (!plan.refusal.empty()) {
    warn(Q(plan.refusal), Q(plan.title));
    if (plan.clear == EncryptFieldClear::kSourceBit)
      source_bit_->clear();
    else if (plan.clear == EncryptFieldClear::kHKeyFile)
      hkey_file_->clear();
    return;
  }
  // An empty refusal goes with a line that is set, which makes this dereference valid;
  // PlanEncryptBit fills one or the other.
  const CommandLine& line = *plan.line;
  last_generate_ = Q(line.Text());
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const int rc = line.Eval(GetThreadInterp());
  // Restored before any box is shown, so the user does not answer it under the wait cursor. Each
  // set needs exactly one restore, as Qt stacks them.
  QApplication::restoreOverrideCursor();
  if (rc != 0) {
    warn(QStringLiteral("Failed to generate encrypt bit!"));
  } else {
    gui::TclMessageBox::information(QStringLiteral("encrypt_success"), this, QStringLiteral("SUCCESS"),
                                    QStringLiteral("Generate encrypt bit done."), QMessageBox::Ok);
    // The offline image is built from the key exp file, which the page lists among the files to
    // generate, so it waits for a successful run. A blank field skips it.
    if (!offline_bin_->text().trimmed().isEmpty()) CreateGenBinFile(gen_device_->text().trimmed());
  }

  // The key-loading SVF, whatever the encryption gave.
  const std::optional<CommandLine> key_svf =
      BuildKeySvfLine(S(key_exp_file_->text()), S(key_svf_file_->text()), key_lock_->isChecked(), plan.device);
  if (!key_svf) return;
  last_key_svf_ = Q(key_svf->Text());
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const int svf_rc = key_svf->Eval(GetThreadInterp());
  QApplication::restoreOverrideCursor();
  if (svf_rc != 0) warn(QStringLiteral("Failed to generate aes key svf file!"));
}

void EncryptWidget::CreateGenBinFile(const QString& dev_fml) {
  // Turns the key in the key exp file into the offline image in stages: file bytes, text, key
  // digits, bits, image. Each stage is wiped as soon as the next one holds the key, so a new
  // return must not be put between a stage and its wipe.
  const QString image = offline_bin_->text();
  if (image.isEmpty() || !image.endsWith(QLatin1String(".bin"), Qt::CaseInsensitive))
    return warn(QStringLiteral("Please select a bin file"));
  const QString key_exp = key_exp_file_->text();
  if (key_exp.isEmpty()) return warn(QStringLiteral("Please specify the file of key exp!"));
  QFile file(key_exp);
  if (!file.open(QIODevice::ReadOnly))
    return warn(QStringLiteral("Failed to open file: %1,%2").arg(key_exp, file.errorString()));
  QByteArray bytes = file.readAll();
  file.close();
  QString text = QString::fromUtf8(bytes);
  Wipe(bytes);
  // The key's length follows the mode the key was made for: an AES-256 key
  // has 64 digits, and a run of another length is a key of another mode.
  const bool aes256_device = EncryptModes(dev_fml).contains(QStringLiteral("AES256"));
  // A mode text of "AES256" gives 64 digits on a device that has this mode. On a device without it
  // the mode list is not asked, and 32 is used.
  const int digits = aes256_device ? OfflineKeyDigits(mode_box_->currentText()) : 32;
  QString key = FindKeyRun(text, digits);
  Wipe(text);
  if (key.isEmpty()) return warn(QStringLiteral("Failed to read file: %1 format error").arg(key_exp));
  QString bits_text = gui::hexToBin(key);
  Wipe(key);
  std::string bits = S(bits_text);
  Wipe(bits_text);
  const bool ok = GenEfuseBinFile(S(dev_fml), S(image), bits);
  SecureWipe(bits);
  if (!ok) warn(QStringLiteral("Generate the file(%1) failed").arg(image));
}

// ---- second tab: key programming -------------------------------------------------------------

bool EncryptWidget::checkKeyProgramInputs(const QString& parse_failure, QString& device) {
  // Stops at the first missing input with its warning. The device is written only when both paths
  // are given, and is of use only with a true result; parse_failure lets each caller word the last
  // warning itself.
  if (key_exp_path_->text().isEmpty()) {
    warn(QStringLiteral("Please specify the file of key exp!"));
    return false;
  }
  const QString target = target_bit_->text().trimmed();
  if (target.isEmpty()) {
    warn(QStringLiteral("Please specify the encrypt bit file !"));
    return false;
  }
  device = FileDevice(target);
  if (device.isEmpty()) {
    warn(parse_failure);
    return false;
  }
  return true;
}

int EncryptWidget::evalKeyCommand(const QString& command_text) {
  // The text is kept before the run, so it is there after a failure too. Callers read
  // GetThreadInterpResult at once on a non-zero result, because the next script would replace it.
  last_key_command_ = command_text;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const int rc = EvalTclScript(S(command_text), true);
  QApplication::restoreOverrideCursor();
  return rc;
}

namespace {
QString KeyProgramLine(const QString& device, const QString& key_exp, int cable) {
  // The speed is fixed at 4 here, the value downloadBitFile sends for entry 2 of the speed list;
  // the list itself has no say in key programming.
  CommandLine line("program_encrypt_key");
  line.AddQuoted("-chip", S(device)).AddQuoted("-key_exp", S(key_exp)).Add("-cable", cable).Add("-spd", 4);
  return Q(line.Text());
}
QString KeyLockLine(const QString& device, int cable) {
  CommandLine line("program_key_lock");
  line.AddQuoted("-chip", S(device)).Add("-cable", cable);
  return Q(line.Text());
}
}  // namespace

void EncryptWidget::ProEncryptEfuse() {
  QString device;
  if (!checkKeyProgramInputs(QStringLiteral("Failed to parse encrypt bit, please check encrypt file package name."),
                             device))
    return;
  // Asked after the inputs are checked and just before the burn, so no one confirms a burn that
  // lacks its files. A No leaves without a message.
  if (!AskBeforeBurn(QString::fromUtf8(kKeyId), this, BurnQuestionText(kBurnKeyQuestion))) return;
  if (evalKeyCommand(KeyProgramLine(device, key_exp_path_->text(), cableIndex_)) != 0)
    return warn(QStringLiteral("Program failed: %1").arg(Q(GetThreadInterpResult())));
  gui::TclMessageBox::information(QStringLiteral("encrypt_success"), this, QStringLiteral("SUCCESS"),
                                  QStringLiteral("Success to program encrypt key into efuse."), QMessageBox::Ok);
}

void EncryptWidget::ProEncryptLock() {
  if (!AskBeforeBurn(QString::fromUtf8(kLockId), this, QString::fromUtf8(kLockQuestion))) return;
  // The device text is the one shown on the tab, read earlier by getEncryptBitFileDevice; the key
  // command above reads the file anew instead.
  if (evalKeyCommand(KeyLockLine(program_device_->text().trimmed(), cableIndex_)) != 0)
    return warn(QStringLiteral("Program failed: %1").arg(Q(GetThreadInterpResult())));
  gui::TclMessageBox::information(QStringLiteral("encrypt_success"), this, QStringLiteral("SUCCESS"),
                                  QStringLiteral("Success to program encrypt key lock."), QMessageBox::Ok);
}

bool EncryptWidget::autoProEncryptEfuse() {
  QString device;
  // Takes the steps of the key button ahead of a download, but a failed command is reported
  // through ReportMessage rather than in a box, and false makes downloadBitFile stop.
  if (!checkKeyProgramInputs(QStringLiteral("Encrypt bit parse failed, please check."), device)) return false;
  // Asked once for the run: the lock as well when it is to follow (its
  // box asked when it was ticked, but the burn comes now).
  const int question = auto_lock_->isChecked() ? kBurnKeyAndLockQuestion : kBurnKeyQuestion;
  if (!AskBeforeBurn(QString::fromUtf8(kKeyId), this, BurnQuestionText(question))) return false;
  if (evalKeyCommand(KeyProgramLine(device, key_exp_path_->text(), cableIndex_)) != 0) {
    ReportMessage(MSG_GUI, 8707, GetThreadInterpResult().c_str());
    return false;
  }
  ReportMessage(MSG_GUI, 1001, "Success to program encrypt key into efuse.");
  return true;
}

bool EncryptWidget::autoProEncryptLock() {
  // Asks nothing itself. A click on the auto box asked about the lock, and when the key was burned
  // in the same run its question named the lock as well.
  if (evalKeyCommand(KeyLockLine(program_device_->text().trimmed(), cableIndex_)) != 0) {
    ReportMessage(MSG_GUI, 8707, GetThreadInterpResult().c_str());
    return false;
  }
  ReportMessage(MSG_GUI, 1001, "Success to program encrypt key lock.");
  return true;
}

void EncryptWidget::EnabledBtn(int id) {
  // Tab 1 is the programming tab, the second one added in the constructor. The manual buttons
  // follow the auto boxes, and the download button follows downloadIdle_, so switching tabs cannot
  // free it while a download runs.
  if (id != 1) return;
  program_efuse_->setEnabled(!auto_efuse_->isChecked());
  program_lock_->setEnabled(!auto_lock_->isChecked());
  download_->setEnabled(downloadIdle_);
}

void EncryptWidget::slotClickAutoLock(bool state) {
  if (!state) return;
  if (AskBeforeBurn(QString::fromUtf8(kLockId), this, QString::fromUtf8(kLockQuestion))) return;
  // setChecked does not send clicked, so the slot that disabled the button is not called again,
  // and the button has to be enabled by hand here.
  auto_lock_->setChecked(false);
  program_lock_->setEnabled(true);
}

void EncryptWidget::browseTargetBit() {
  const QString name = gui::TclFileDialog::getOpenFileName(this, QStringLiteral("Open"), QString(),
                                                           QStringLiteral("Bit File(*.bit)"));
  if (name.isEmpty()) return;
  target_bit_->setText(name);
  getEncryptBitFileDevice();
}

void EncryptWidget::browseKeyExpPath() {
  const QString name = gui::TclFileDialog::getOpenFileName(this, QStringLiteral("Open"), QString(),
                                                           QStringLiteral("Dat File(*.dat)"));
  if (!name.isEmpty()) key_exp_path_->setText(name);
}

// ---- second tab: the download ----------------------------------------------------------------

bool EncryptWidget::CheckConnect(QString& msg) {
  std::vector<std::string> cables;
  GetCableList(cables, GetThreadInterp(), nullptr);
  // The list is indexed by cable number. An entry may hold a status text in place of a cable name,
  // and the three below count as no usable cable. Either way msg is filled, and on false
  // downloadBitFile shows it in the status line.
  if (cableIndex_ >= 0 && cableIndex_ < static_cast<int>(cables.size())) {
    msg = Q(cables[static_cast<size_t>(cableIndex_)]);
    return msg != QLatin1String("Open Cable Failed") && msg != QLatin1String("USB cable is connected") &&
           msg != QLatin1String("Unknown cable");
  }
  msg = QStringLiteral("unkonwn cable id %1").arg(cableIndex_);
  return false;
}

void EncryptWidget::InitEncryptProgVar(int interval, bool isFlash) {
  // Must come before the job starts: downloadBitFile takes poll_ms_ and poll_flash_ from here for
  // its options, and the progress kind given to reset has to agree with the one given to start.
  progress_bar_->setValue(0);
  poll_ms_ = interval;
  poll_flash_ = isFlash;
  job_->progress()->reset(isFlash ? gui::ProgressKind::SharedValue : gui::ProgressKind::PlayBar);
}

void EncryptWidget::downloadBitFile() {
  job_->progress()->stop();
  progress_bar_->setValue(0);
  const QString target = target_bit_->text().trimmed();
  if (target.isEmpty()) return warn(QStringLiteral("Please specify the encrypt bit file !"));
  if (workerBusy()) return warn(QStringLiteral("%1 is running, please wait!").arg(QString::fromUtf8(kProductTitle)));
  status_label_->clear();
  QString msg;
  if (!CheckConnect(msg)) {
    status_label_->setText(QStringLiteral("<font color=red>cable %1: %2</font>").arg(cableIndex_).arg(msg));
    return;
  }
  // Key first, then lock, then download. The lock must be the last of the burns, since the eFuse
  // cannot be programmed after it, and a failed or refused step ends the run before anything later
  // is done.
  if (auto_efuse_->isChecked() && !autoProEncryptEfuse()) return;
  if (auto_lock_->isChecked() && !autoProEncryptLock()) return;

  InitEncryptProgVar(50, true);
  const int speed = std::max(speed_box_->currentIndex(), 0) + 2;
  CommandLine line("download");
  line.AddQuoted("-bit", S(target)).Add("-mode", "program_spi").Word("-v").Add("-spd", speed).Add("-cable", cableIndex_);
  last_download_ = Q(line.Text());
  gui::DownloadJob::Options options;
  options.poll_ms = poll_ms_;
  options.delay_ms = 2000;
  job_->start(last_download_, poll_flash_ ? gui::ProgressKind::SharedValue : gui::ProgressKind::PlayBar, options);

  // ReceiveResultFromDownloadThread takes the disabled button as the sign that a download is under
  // way, and EnabledBtn reads the flag, so both are set. The whole page is locked as well until
  // the result.
  download_->setEnabled(false);
  downloadIdle_ = false;
  setEnabled(false);
}

void EncryptWidget::UpdateDownloadProgValue() { job_->progress()->poll(); }

void EncryptWidget::ReceiveResultFromDownloadThread(int type, QString result) {
  // The page is enabled first, because isEnabled() on a child is false while its parent is
  // disabled; with the order reversed the test below could never find the button free. A result
  // that comes with the button already free is dropped.
  setEnabled(true);
  if (download_->isEnabled()) return;
  download_->setEnabled(true);
  job_->progress()->stop();
  // Other types free the button but leave the label and the bar as they are, as does a result that
  // is neither of the two texts.
  if (type == 5000) {
    if (result == QLatin1String("TCL_OK")) {
      progress_bar_->setValue(100);
      status_label_->setText(QStringLiteral("download finished"));
    } else if (result == QLatin1String("TCL_ERROR")) {
      status_label_->setText(QStringLiteral("<font color=red>download failed !</font>"));
      progress_bar_->setValue(0);
    }
  }
  downloadIdle_ = true;
}

}  // namespace dl_gui
