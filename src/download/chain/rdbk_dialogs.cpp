/*
 * Two small forms that collect read-back parameters and hand them to whoever listens to
 * sigParameters; they run nothing themselves. Each form trims its fields, emits them as text and
 * closes, and Cancel closes without emitting. FileRow() and Buttons() build the parts both forms
 * share, and WithEnding() completes a name picked in the save chooser. Numbers are not parsed
 * here, so the receiver gets them as typed.
 */
#include "download/chain/rdbk_dialogs.h"

#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>

#include "gui/tcl_controls.h"
#include "gui/tcl_dialogs.h"

namespace dl_gui {

namespace {

// The layout is made without a parent; adding it to the form hands it over. The edit and the
// button keep the dialog as their parent.
QHBoxLayout* FileRow(gui::TclLineEdit* edit, QPushButton* save) {
  auto* row = new QHBoxLayout;
  row->addWidget(edit);
  row->addWidget(save);
  return row;
}

// Creates both buttons as children of the dialog and returns them through the pointers, so that
// the caller can connect them to its own slots. Both dialogs therefore use the same button ids.
QHBoxLayout* Buttons(QDialog* d, QPushButton** ok, QPushButton** cancel) {
  *ok = new gui::TclPushButton(QStringLiteral("rdbk_ok"), QStringLiteral("Ok"), d);
  *cancel = new gui::TclPushButton(QStringLiteral("rdbk_cancel"), QStringLiteral("Cancel"), d);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(*ok);
  row->addWidget(*cancel);
  return row;
}

}  // namespace

// With ".hex" as the ending, "dump" becomes "dump.hex" and "dump.hex" is kept, while "dump.HEX"
// becomes "dump.HEX.hex".
QString WithEnding(const QString& file, const QString& ending) {
  if (file.isEmpty() || file.endsWith(ending)) return file;
  return file + ending;
}

RdbkSPIDlg::RdbkSPIDlg(QWidget* parent) : gui::TclDialog(QStringLiteral("RdbkSPIDlg"), parent) {
  setWindowTitle(QStringLiteral("Read back SPI flash"));
  start_ = new gui::TclLineEdit(QStringLiteral("rdbk_start_addr"), this);
  length_ = new gui::TclLineEdit(QStringLiteral("rdbk_length"), this);
  file_ = new gui::TclLineEdit(QStringLiteral("rdbk_file"), this);
  auto* save = new gui::TclPushButton(QStringLiteral("rdbk_save"), QStringLiteral("&Browse..."), this);
  auto* form = new QFormLayout(this);
  form->addRow(QStringLiteral("Start address:"), start_);
  form->addRow(QStringLiteral("Length:"), length_);
  form->addRow(QStringLiteral("Output file:"), FileRow(file_, save));
  // Local pointers are enough, since the buttons are needed only for the connections below and the
  // dialog owns them.
  QPushButton *ok = nullptr, *cancel = nullptr;
  form->addRow(Buttons(this, &ok, &cancel));
  connect(save, &QPushButton::clicked, this, &RdbkSPIDlg::onSaveClicked);
  connect(ok, &QPushButton::clicked, this, &RdbkSPIDlg::onOkClicked);
  connect(cancel, &QPushButton::clicked, this, &RdbkSPIDlg::onCancelClicked);
}

// Start address and length must hold something besides spaces; otherwise a warning is shown and
// the dialog stays open with its fields kept. The file name is not checked and may go out empty.
void RdbkSPIDlg::onOkClicked() {
  const QString start = start_->text().trimmed(), length = length_->text().trimmed(), file = file_->text().trimmed();
  if (start.isEmpty() || length.isEmpty()) {
    gui::TclMessageBox::warning(QStringLiteral("rdbk_empty"), this, QStringLiteral("Warning"),
                                QStringLiteral("Start address and length can not be empty..."));
    return;
  }
  // Emitted before close(), so directly connected slots run while the dialog is still open.
  emit sigParameters(qMakePair(start, length), file);
  close();
}

void RdbkSPIDlg::onCancelClicked() { close(); }

void RdbkSPIDlg::onSaveClicked() {
  const QString f = gui::TclFileDialog::getSaveFileName(this, QStringLiteral("Save file"), QDir::currentPath(),
                                                       QStringLiteral("Hex file(*.hex)"));
  // A cancelled chooser leaves the field alone. The ending is added only to a chosen name; one
  // typed into the field is passed on unchanged.
  if (!f.isEmpty()) file_->setText(WithEnding(f, QStringLiteral(".hex")));
}

// Built like the SPI form, with a single row number in place of the address and length.
RdbkSRAMDlg::RdbkSRAMDlg(QWidget* parent) : gui::TclDialog(QStringLiteral("RdbkSRAMDlg"), parent) {
  setWindowTitle(QStringLiteral("Read back SRAM"));
  row_ = new gui::TclLineEdit(QStringLiteral("rdbk_row_num"), this);
  file_ = new gui::TclLineEdit(QStringLiteral("rdbk_file"), this);
  auto* save = new gui::TclPushButton(QStringLiteral("rdbk_save"), QStringLiteral("&Browse..."), this);
  auto* form = new QFormLayout(this);
  form->addRow(QStringLiteral("Row number:"), row_);
  form->addRow(QStringLiteral("Output file:"), FileRow(file_, save));
  QPushButton *ok = nullptr, *cancel = nullptr;
  form->addRow(Buttons(this, &ok, &cancel));
  connect(save, &QPushButton::clicked, this, &RdbkSRAMDlg::onSaveClicked);
  connect(ok, &QPushButton::clicked, this, &RdbkSRAMDlg::onOkClicked);
  connect(cancel, &QPushButton::clicked, this, &RdbkSRAMDlg::onCancelClicked);
}

// Emits without a check, so a field left blank reaches the receiver as an empty string.
void RdbkSRAMDlg::onOkClicked() {
  emit sigParameters(row_->text().trimmed(), file_->text().trimmed());
  close();
}

void RdbkSRAMDlg::onCancelClicked() { close(); }

// Same steps as in the SPI form, but the ending added to a chosen name is ".dat".
void RdbkSRAMDlg::onSaveClicked() {
  const QString f = gui::TclFileDialog::getSaveFileName(this, QStringLiteral("Save file"), QDir::currentPath(),
                                                       QStringLiteral("DAT file(*.dat)"));
  if (!f.isEmpty()) file_->setText(WithEnding(f, QStringLiteral(".dat")));
}

}  // namespace dl_gui
