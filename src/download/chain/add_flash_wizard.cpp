/*
 * Lets the user describe a flash part and adds it to the flash parameter database. The constructor
 * fills the form from a default FlashInfo, connects the signals and shows the window. Edits of the
 * three required texts switch Save on or off; Save copies the form into info_, refuses a name that
 * FlashDeviceKnown finds, and otherwise hands the record to AddUserFlash. A failure is kept in
 * last_error_ and shown in a message box. Closing frees info_, after which the window deletes
 * itself.
 */
#include "download/chain/add_flash_wizard.h"

#include <QCloseEvent>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QRegExpValidator>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cfloat>
#include <limits>

#include "config/flash/flash_parameter.h"
#include "download/download_widgets.h"
#include "gui/icons.h"
#include "gui/tcl_controls.h"
#include "gui/tcl_dialogs.h"
#include "gui/tcl_values.h"
#include "ui/message.h"

namespace dl_gui {

namespace {

QLabel* Label(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return l;
}

// The range must be set before the value, because a spin box clamps to its range and Qt's default
// ends at 99.99: a time of 5000 ms would be cut to that.
QDoubleSpinBox* TimeBox(const char* id, double value, QWidget* parent) {
  auto* b = new gui::TclDoubleSpinBox(QString::fromUtf8(id), parent);
  b->setRange(std::numeric_limits<double>::epsilon(), DBL_MAX);
  b->setSuffix(QStringLiteral("ms"));
  b->setValue(value);
  return b;
}

HexSpinBox* HexBox(const char* id, int value, QWidget* parent) {
  auto* b = new HexSpinBox(QString(), 8, parent);
  b->setObjectName(QString::fromUtf8(id));
  b->setValue(value);
  return b;
}

std::string Lower(std::string s) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which a plain char can hold for bytes above 127.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Compares names without regard to case and across all vendors, so "gd25q80" matches "GD25Q80"
// even if the user typed another vendor. Without a database the answer is false, which means "not
// found" and not "free to add"; the caller tests for the database itself.
bool FlashDeviceKnown(const std::string& device) {
  cfg::FlashParameter* db = GetFlashParameter();
  if (!db) return false;
  const std::string wanted = Lower(device);
  for (const auto& vendor : db->Database())
    for (const auto& entry : vendor.second)
      if (Lower(entry.first) == wanted) return true;
  return false;
}

// Qt::Window makes this a separate window although it has a parent. The modality blocks the
// parent's input, but the constructor does not wait for the user.
AddFlashWizard::AddFlashWizard(QWidget* parent)
    : gui::TclWidget(QStringLiteral("Add Flash Wizard"), parent, Qt::Window), info_(std::make_unique<FlashInfo>()) {
  // The object deletes itself after closing, so it must be created with new and not be used
  // through an old pointer.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowModality(Qt::WindowModal);
  setWindowIcon(gui::getWindowIcon());
  setWindowTitle(tr("Add Flash Wizard"));

  auto* info_group = new QGroupBox(QStringLiteral("Device Information"), this);
  auto* grid = new QGridLayout(info_group);
  vendor_ = new gui::TclLineEdit(QStringLiteral("vendor_edit"), QString::fromStdString(info_->vendor), this);
  vendor_->setToolTip(tr("This field accepts only letters and the length should not exceed 64 characters."));
  // The pattern limits what can be typed, but a field that has been cleared is still allowed as
  // unfinished input. That is why slotEnableSaveButton tests for empty texts separately.
  vendor_->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("^[A-Za-z]{1,64}$")), vendor_));
  device_ = new gui::TclLineEdit(QStringLiteral("device_edit"), QString::fromStdString(info_->device), this);
  device_->setToolTip(
      tr("This field accepts only letters and numbers, and the length should not exceed 64 characters."));
  // Letters and every decimal digit, as the tool tip says (a name such as
  // GD25Q80 holds a 0).
  device_->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("^[A-Za-z0-9]{1,64}$")), device_));
  manufacture_id_ = HexBox("manufacture_id", info_->manufacture_id, this);
  device_id_ = HexBox("device_id", info_->device_id, this);
  volume_ = new gui::TclSpinBox(QStringLiteral("volume"), this);
  // Up to the largest flash the lists offer ("512Mbits").
  volume_->setRange(1, 512);
  volume_->setSuffix(QStringLiteral("Mbits"));
  volume_->setValue(info_->memory_size);
  // Placing a widget in the grid moves it from the window to the group box as its parent, so the
  // group box then owns it.
  grid->addWidget(Label(tr("Vendor Name*:"), this), 0, 0);
  grid->addWidget(vendor_, 0, 1);
  grid->addWidget(Label(tr("Device Name*:"), this), 0, 3);
  grid->addWidget(device_, 0, 4);
  grid->addWidget(Label(tr("Device ID:"), this), 0, 6);
  grid->addWidget(device_id_, 0, 7);
  grid->addWidget(Label(tr("Manufacture ID:"), this), 1, 0);
  grid->addWidget(manufacture_id_, 1, 1);
  grid->addWidget(Label(tr("Volumn:"), this), 1, 3);
  grid->addWidget(volume_, 1, 4);
  // Columns 2 and 5 hold no widgets. They separate the three label and field pairs and take up the
  // spare width, so the fields stay next to their labels.
  for (int c : {2, 5}) {
    grid->setColumnStretch(c, 1);
    grid->setColumnMinimumWidth(c, 30);
  }

  auto* qe_group = new QGroupBox(QStringLiteral("Enable QE"), this);
  auto* qe = new QGridLayout(qe_group);
  qe_command_ = HexBox("qe_command", info_->qe_cmd, this);
  qe_data_ = new gui::TclLineEdit(QStringLiteral("qe_data"), QString::fromStdString(info_->qe_data), this);
  // One or more hex digits in either case; a 0x prefix cannot be typed because x is not in the
  // set.
  qe_data_->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("^[0-9A-Fa-f]+$")), qe_data_));
  qe_data_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  qe_delay_ = TimeBox("qe_delay", info_->qe_delay, this);
  qe->addWidget(Label(tr("Command:"), this), 0, 0);
  qe->addWidget(qe_command_, 0, 1);
  qe->addWidget(Label(tr("Data*(hex):"), this), 0, 3);
  qe->addWidget(qe_data_, 0, 4);
  qe->addWidget(Label(tr("Delay:"), this), 0, 6);
  qe->addWidget(qe_delay_, 0, 7);
  for (int c : {2, 5}) {
    qe->setColumnStretch(c, 1);
    qe->setColumnMinimumWidth(c, 30);
  }

  auto* time_group = new QGroupBox(QStringLiteral("Maximum Time"), this);
  auto* times = new QGridLayout(time_group);
  // Created row by row as they appear in the grid, left then right, because Qt's default Tab order
  // follows the order of creation.
  se4k_ = TimeBox("sector_erase_4k", info_->t_se4k, this);
  chip_erase_ = TimeBox("chip_erase", info_->t_ce, this);
  se32k_ = TimeBox("sector_erase_32k", info_->t_se32k, this);
  page_program_ = TimeBox("page_program", info_->t_pp, this);
  se64k_ = TimeBox("sector_erase_64k", info_->t_se64k, this);
  times->addWidget(Label(tr("4KB Sector Erase:"), this), 0, 0);
  times->addWidget(se4k_, 0, 1);
  times->addWidget(Label(tr("Chip Erase:"), this), 0, 3);
  times->addWidget(chip_erase_, 0, 4);
  times->addWidget(Label(tr("32KB Sector Erase:"), this), 1, 0);
  times->addWidget(se32k_, 1, 1);
  times->addWidget(Label(tr("Page Program:"), this), 1, 3);
  times->addWidget(page_program_, 1, 4);
  times->addWidget(Label(tr("64KB Sector Erase:"), this), 2, 0);
  times->addWidget(se64k_, 2, 1);
  times->setColumnStretch(2, 2);
  times->setColumnMinimumWidth(2, 30);

  save_ = new gui::TclPushButton(QStringLiteral("&Save"), QStringLiteral("&Save"), this);
  // Save stays off until a text changes, even where defaults are filled in, because the fields
  // receive their first texts before the signals are connected.
  save_->setEnabled(false);
  cancel_ = new gui::TclPushButton(QStringLiteral("&Cancel"), QStringLiteral("&Cancel"), this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(save_);
  buttons->addWidget(cancel_);

  auto* main = new QVBoxLayout(this);
  main->addSpacing(30);
  main->addStretch(1);
  main->addWidget(info_group);
  main->addSpacing(30);
  main->addStretch(1);
  main->addWidget(qe_group);
  main->addSpacing(30);
  main->addStretch(1);
  main->addWidget(time_group);
  main->addSpacing(50);
  main->addStretch(2);
  main->addLayout(buttons);

  // Any change of the texts, typed or played, decides whether Save can run.
  for (gui::TclLineEdit* e : {vendor_, device_, qe_data_})
    connect(e, &QLineEdit::textChanged, this, &AddFlashWizard::slotEnableSaveButton);
  connect(save_, &QPushButton::clicked, this, &AddFlashWizard::slotSaveButtonClicked);
  connect(cancel_, &QPushButton::clicked, this, &AddFlashWizard::slotCancelButtonClicked);
  // The window shows itself, so creating it is all a caller has to do.
  show();
}

// Defined here, where FlashInfo is a complete type, as the unique_ptr needs that to delete it.
AddFlashWizard::~AddFlashWizard() = default;

// Covers the three fields marked with * in the form; the number boxes always hold a value. Texts
// are trimmed first, so one made of spaces counts as empty, in line with the trimming done on
// saving.
void AddFlashWizard::slotEnableSaveButton() {
  save_->setEnabled(!vendor_->text().trimmed().isEmpty() && !device_->text().trimmed().isEmpty() &&
                    !qe_data_->text().trimmed().isEmpty());
}

void AddFlashWizard::slotSaveButtonClicked() {
  // info_ is null once the window has been closed. The object lives on until the event loop
  // deletes it, so a late click can still arrive here.
  if (!info_) return;
  info_->vendor = vendor_->text().trimmed().toStdString();
  info_->device = device_->text().trimmed().toStdString();
  info_->device_id = device_id_->value();
  info_->manufacture_id = manufacture_id_->value();
  info_->memory_size = volume_->value();
  // The boxes work in double and the record stores float, so about seven significant digits of
  // each time are kept.
  info_->t_pp = static_cast<float>(page_program_->value());
  info_->t_ce = static_cast<float>(chip_erase_->value());
  info_->t_se4k = static_cast<float>(se4k_->value());
  info_->t_se32k = static_cast<float>(se32k_->value());
  info_->t_se64k = static_cast<float>(se64k_->value());
  info_->qe_cmd = qe_command_->value();
  info_->qe_data = qe_data_->text().trimmed().toStdString();
  info_->qe_delay = static_cast<float>(qe_delay_->value());
  std::string message;
  bool ok = false;
  // The name is tested after info_ has been filled, so a refused entry stays both in the record
  // and on screen, and the user can change it and save again.
  if (FlashDeviceKnown(info_->device)) {
    // The database would replace a user part of that name: refuse it
    // first, built in or not.
    message = "Flash vendor: " + info_->vendor + ", device: " + info_->device +
              " is already support in database. Cannot overwrite.";
    ReportMessage(MSG_PRG, 8000, message.c_str());
  } else if (cfg::FlashParameter* db = GetFlashParameter()) {
    ok = db->AddUserFlash(*info_, message);
  }
  // Empty after a successful save, otherwise the text shown in the box, so the outcome of the last
  // attempt can be read later.
  last_error_ = ok ? QString() : QString::fromStdString(message);
  if (!ok) {
    QMessageBox box(QMessageBox::Critical, tr("ERROR"), last_error_, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("add_flash_error"));
    // Blocks until the user confirms. The wizard stays open after a failure and after a success
    // alike; only Cancel or the window's own close control ends it.
    box.exec();
  }
}

// Uses close() instead of deleting the object, so closeEvent runs and the delete-on-close
// attribute takes effect.
void AddFlashWizard::slotCancelButtonClicked() { close(); }

void AddFlashWizard::closeEvent(QCloseEvent* event) {
  // Freed here and not left to the destructor, because deletion is deferred; from this point the
  // Save slot finds null and returns.
  info_.reset();
  event->accept();
}

}  // namespace dl_gui
