/*
 * Lets the user pick a default and a golden bit file and a start address, then merges them by
 * running the merge_dualboot_bit command. Reading the default file comes first: it yields the
 * device, and the device decides which address control is shown and what it offers. The golden
 * file is then checked against the default one. Generating gathers the fields into command words,
 * evaluates them as a command line and records that line in the script history.
 */
#include "download/dualboot_merge_dialog.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "commands/flashimage/flash_image.h"
#include "config/flash/flash_queries.h"
#include "config/packet/bit_tool_helpers.h"
#include "download/download_widgets.h"
#include "gui/path_search.h"
#include "gui/tcl_controls.h"
#include "gui/tcl_dialogs.h"
#include "ui/command_line.h"
#include "ui/interp.h"

namespace dl_gui {

namespace {

const char* const kBitFilter = "bit file(*.bit);;bin file(*.bin)";
const char* const kMessageId = "dualboot_merge_message";

}  // namespace

// The device and the header are left out together with their options when empty, so no option
// stands without a value. With both empty the list ends with "-start_addr" and the address. Words
// are kept apart, not joined, so a file name with blanks remains one word.
QStringList DualBootMergeWords(const QString& default_file, const QString& golden_file, const QString& output,
                               const QString& device, const QString& start_addr, const QString& header) {
  QStringList words = {QStringLiteral("merge_dualboot_bit"), QStringLiteral("-bit1"), default_file,
                       QStringLiteral("-bit2"), golden_file, QStringLiteral("-bin"), output};
  if (!device.isEmpty()) words << QStringLiteral("-chip") << device;
  words << QStringLiteral("-start_addr") << start_addr;
  if (!header.isEmpty()) words << QStringLiteral("-header") << header;
  return words;
}

DualBootMergeBit::DualBootMergeBit(const QString& text, QWidget* parent)
    : BaseWidget(QStringLiteral("DualBootMergeBit"), parent), header_(text) {
  device_ = new gui::TclLineEdit(QStringLiteral("device"), this);
  // The device is shown but cannot be typed; it comes from the default file.
  device_->setEnabled(false);
  address_box_ = new gui::TclComboBox(QStringLiteral("Start Address"), this);
  address_spin_ = new HexSpinBox(QStringLiteral("0000"), 6, this, true);
  address_spin_->setObjectName(QStringLiteral("start_addr_spin"));
  // The lowest address is 0x0E, and the box starts on it. The box is hidden at first, so the list
  // is the address control until a device asks for the other one.
  address_spin_->setMinimum(0x0E);
  address_spin_->setValue(0x0E);
  address_spin_->hide();
  default_ = new gui::TclLineEdit(QStringLiteral("default_file"), this);
  auto* default_browse = new gui::TclPushButton(QStringLiteral("&Browse..."), QStringLiteral("&Browse..."), this);
  golden_ = new gui::TclLineEdit(QStringLiteral("Gold_file"), this);
  auto* golden_browse = new gui::TclPushButton(QStringLiteral("browse"), QStringLiteral("B&rowse..."), this);
  output_ = new gui::TclLineEdit(QStringLiteral("merge_bit_file"), this);
  auto* save = new gui::TclPushButton(QStringLiteral("save_as"), QStringLiteral("&Save As"), this);
  generate_ = new gui::TclPushButton(QStringLiteral("generate"), QStringLiteral("&Generate"), this);
  auto* cancel = new gui::TclPushButton(QStringLiteral("cancel"), QStringLiteral("&Cancel"), this);

  // Widths are given in letters, so the fields grow with the font: 14 letters for the device, 16
  // for either address control.
  const int x = QFontMetrics(device_->font()).horizontalAdvance(QLatin1Char('x'));
  device_->setMinimumWidth(14 * x);
  address_box_->setMinimumWidth(16 * x);
  address_spin_->setMinimumWidth(16 * x);

  auto* group = new QGroupBox(QStringLiteral("Default Bit File:"), this);
  auto* file_row = new QHBoxLayout;
  file_row->addWidget(default_);
  file_row->addWidget(default_browse);
  auto* device_row = new QHBoxLayout;
  device_row->addWidget(new QLabel(QStringLiteral("Device:"), this));
  device_row->addWidget(device_);
  device_row->addStretch();
  device_row->addWidget(new QLabel(QStringLiteral("Start Address:"), this));
  // Both address controls sit in the same row and ChangeDevPkg shows one of them at a time, so the
  // row looks the same for every device.
  device_row->addWidget(address_box_);
  device_row->addWidget(address_spin_);
  device_row->addStretch();
  auto* group_layout = new QVBoxLayout(group);
  group_layout->addLayout(file_row);
  group_layout->addLayout(device_row);

  auto* grid = new QGridLayout;
  grid->setVerticalSpacing(15);
  grid->addWidget(new QLabel(QStringLiteral("Golden Bit File:"), this), 0, 0);
  grid->addWidget(golden_, 0, 1);
  grid->addWidget(golden_browse, 0, 2);
  grid->addWidget(new QLabel(QStringLiteral("Merge Bit File:"), this), 1, 0);
  grid->addWidget(output_, 1, 1);
  grid->addWidget(save, 1, 2);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(generate_);
  buttons->addWidget(cancel);

  auto* layout = new QVBoxLayout(this);
  layout->addStretch();
  layout->addWidget(group);
  layout->addSpacing(15);
  layout->addLayout(grid);
  layout->addStretch();
  layout->addLayout(buttons);

  connect(default_browse, &QPushButton::clicked, this, &DualBootMergeBit::slotChooseDefaultBit);
  // editingFinished comes from the user's typing and not from setText, so a name set by the browse
  // slot does not pass through here a second time.
  connect(default_, &QLineEdit::editingFinished, this, &DualBootMergeBit::slotDefaultFileTyped);
  connect(golden_browse, &QPushButton::clicked, this, &DualBootMergeBit::slotChooseGoldenBit);
  connect(save, &QPushButton::clicked, this, &DualBootMergeBit::SaveMergeBit);
  connect(generate_, &QPushButton::clicked, this, &DualBootMergeBit::GenerateMergeBit);
  connect(cancel, &QPushButton::clicked, this, &QWidget::close);

  setWindowTitle(QStringLiteral("Merge Dualboot Bit Files"));
  resize(600, 300);
}

DualBootMergeBit::~DualBootMergeBit() = default;

void DualBootMergeBit::warn(const QString& title, const QString& text) {
  gui::TclMessageBox::warning(QString::fromUtf8(kMessageId), this, title, text, QMessageBox::Ok);
}

void DualBootMergeBit::ChangeDevPkg(QString pkg_name) {
  bool is_list = true;
  std::vector<std::string> list;
  // If the lookup fails, the controls keep the state and the addresses of the device before.
  if (!GetDualBootAddrList(gui::toStdString(pkg_name), is_list, list)) return;
  address_box_->setVisible(is_list);
  address_spin_->setVisible(!is_list);
  // A device without golden addresses turns Generate off; reading another default file with
  // addresses turns it on again.
  generate_->setEnabled(!list.empty());
  QStringList texts;
  for (const std::string& t : list) texts << QString::fromStdString(t);
  if (is_list) {
    // The old entries must go first, or addresses of the previous device would remain selectable
    // beside the new ones.
    address_box_->clear();
    address_box_->addItems(texts);
  } else {
    configureHexSpinBox(texts, address_spin_);
  }
}

void DualBootMergeBit::slotChooseDefaultBit() {
  const QString file = gui::TclFileDialog::getOpenFileName(this, QStringLiteral("Select Default Bit File"), QString(),
                                                           QString::fromUtf8(kBitFilter));
  if (file.isEmpty()) return;
  // The field takes the name only after the file has been read, so a refused choice leaves the
  // former name standing, although the device has been cleared.
  if (applyDefaultFile(file)) default_->setText(file);
}

bool DualBootMergeBit::applyDefaultFile(const QString& file) {
  // Remembered before the file is read, so that a name that fails is also marked as tried. The
  // typed-name slot then warns once, and not again each time the field is left.
  applied_default_ = file;
  std::string package, message;
  // The package name found in the file serves twice: as the device shown and as the key for the
  // address lookup. On failure the message from the lookup is shown and the address controls are
  // not touched.
  if (!GetPackageFromFile(gui::toStdString(file), package, message)) {
    device_->clear();
    warn(tr("WARNING"), QString::fromStdString(message));
    return false;
  }
  device_->setText(QString::fromStdString(package));
  ChangeDevPkg(QString::fromStdString(package));
  return true;
}

// A name typed into the field (not chosen) fills the device and the start
// addresses as a chosen one does, once per name.
void DualBootMergeBit::slotDefaultFileTyped() {
  const QString file = default_->text().trimmed();
  // editingFinished is sent on Return and again when the focus leaves, so an unchanged name is
  // skipped; an empty field is not an error yet.
  if (file.isEmpty() || file == applied_default_) return;
  applyDefaultFile(file);
}

void DualBootMergeBit::slotChooseGoldenBit() {
  // The golden file is judged against the default one, so without a default there is nothing to
  // compare and the file dialog is not opened.
  if (default_->text().trimmed().isEmpty()) {
    warn(tr("WARNING"), QStringLiteral("The default bit file is empty. Please select the default bit file first!"));
    return;
  }
  const QString file = gui::TclFileDialog::getOpenFileName(this, QStringLiteral("Select Golden Bit File"), QString(),
                                                           QString::fromUtf8(kBitFilter));
  if (file.isEmpty()) return;
  std::string device, message;
  // The golden name enters its field only when both files pass the check together. On a refusal
  // the warning names the device shown in the window, and the earlier golden name is kept.
  if (CheckPrimaryGoldenDevice(gui::toStdString(default_->text().trimmed()), gui::toStdString(file), device,
                               message)) {
    golden_->setText(file);
    return;
  }
  warn(tr("WARNING"), QStringLiteral("Merge bit files do not support %1 series devices.").arg(device_->text()));
}

void DualBootMergeBit::SaveMergeBit() {
  QString name =
      gui::TclFileDialog::getSaveFileName(this, tr("Save as"), QString(), tr("bin file(*.bin)"));
  if (name.isEmpty()) return;
  // Only a name without any suffix is completed: "out" becomes "out.bin", while "out.bit" is kept
  // here and refused later by GenerateMergeBit.
  if (QFileInfo(name).suffix().isEmpty()) name += QStringLiteral(".bin");
  output_->setText(name);
}

void DualBootMergeBit::GenerateMergeBit() {
  // The three names are checked in the order in which the window is filled in, and the first empty
  // one stops with its own warning, so just one box appears per press.
  if (default_->text().isEmpty()) {
    warn(tr("WARNING"), QStringLiteral("Please specify the file of default bit!"));
    return;
  }
  if (golden_->text().isEmpty()) {
    warn(tr("WARNING"), QStringLiteral("Please specify the file of golden bit!"));
    return;
  }
  if (output_->text().isEmpty()) {
    warn(tr("WARNING"), QStringLiteral("Please specify the file of merge bit!"));
    return;
  }
  // The merge writes a BIN image (and its HEX copy beside it).
  if (!output_->text().trimmed().endsWith(QLatin1String(".bin"), Qt::CaseInsensitive)) {
    // The suffix is compared without regard to case, so "OUT.BIN" passes.
    warn(tr("WARNING"),
         QStringLiteral("The merge bit file must be a bin file (*.bin): %1").arg(output_->text().trimmed()));
    return;
  }
  // A typed default name not yet read (Generate pressed from the field).
  if (default_->text().trimmed() != applied_default_ && !applyDefaultFile(default_->text().trimmed())) return;
  QString address;
  // isHidden tells whether the control itself was hidden. isVisible would also be false while the
  // whole window is not shown, and the list would then be read even for a device that uses the
  // number box.
  if (!address_spin_->isHidden())
    address = address_spin_->text();
  else
    address = address_box_->currentText();
  // The address list stays empty until a default file has named a device with addresses, so this
  // stops a command with an empty -start_addr.
  if (address.trimmed().isEmpty()) {
    warn(tr("WARNING"),
         QStringLiteral("Please specify the start address of the golden bit: the default bit file names no device "
                        "with golden addresses!"));
    return;
  }
  const QStringList words =
      DualBootMergeWords(default_->text().trimmed(), golden_->text().trimmed(), output_->text().trimmed(),
                         device_->text().trimmed(), address.trimmed(), header_);
  std::vector<std::string> list;
  for (const QString& w : words) list.push_back(gui::toStdString(w));
  const CommandLine line = CommandLine::FromWords(list);
  // Stored before the command runs, so the words are there after a failed merge too.
  last_words_ = words;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Runs the command inside this program and blocks until it is done, hence the wait cursor around
  // it. Zero is success.
  const int rc = line.Eval(nullptr);
  QApplication::restoreOverrideCursor();
  // The line goes into the history whether or not the merge succeeded, and before any box is
  // shown.
  RecordScriptHistory(line.Text());
  if (rc != 0) {
    warn(tr("Warning"), tr("Failed to generate %1!").arg(output_->text().trimmed()));
    return;
  }
  gui::TclMessageBox::information(QStringLiteral("success_mesg"), this, tr("SUCCESS"),
                                  tr("Generate %1 successfully!").arg(output_->text()), QMessageBox::Ok);
}

}  // namespace dl_gui
