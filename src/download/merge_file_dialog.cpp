/*
 * Collects a target image and extra files at chosen addresses, then has a Tcl command build the
 * merged file. HexData gathers one address and file and hands them by signal to MergeFile, which
 * keeps them as table rows and tracks in end_ where the data placed last stops. The target has to
 * be set first, since that sets end_ and clears the table. Sizes come from BinSizeCache, which
 * converts a file to measure it and remembers the result. Generating walks the table again and
 * computes the start addresses from the cell texts, not from end_.
 */
#include "download/merge_file_dialog.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <string>

#include "bits/temp_folder.h"
#include "commands/flashimage/flash_image.h"
#include "config/flash/debug_mode.h"
#include "download/download_widgets.h"
#include "gui/path_search.h"
#include "gui/tcl_controls.h"
#include "gui/tcl_dialogs.h"
#include "ui/interp.h"
#include "ui/message.h"
#include "ui/product.h"
#include "ui/tcl_word.h"

namespace dl_gui {

namespace {

// These texts are both the radio button captions and the stored value of the Properties column.
// rowEntries compares that cell with kAbsolute, so both uses must share the constants.
const QString kAbsolute = QStringLiteral("Absolute address");
const QString kRelative = QStringLiteral("Relative address");

// Centred on the available geometry of the widget's screen.
void CenterOnScreen(QWidget* w) {
  QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect g = screen->availableGeometry();
  // left and top are added because a second screen need not start at 0: an area from x 1920, 1920
  // wide, puts a 400 wide widget at 1920 + 760 = 2680.
  w->move(g.left() + (g.width() - w->width()) / 2, g.top() + (g.height() - w->height()) / 2);
}

// Hexadecimal text ("0x" accepted) as an address.
bool ReadHex(const QString& text, uint32_t& value) {
  bool ok = false;
  // The conversion fails on empty text, on characters that are no hex digits and on values above
  // 32 bits. The output is then 0, which is also a valid address, so only the returned flag tells
  // the two apart.
  const uint v = text.trimmed().toUInt(&ok, 16);
  value = ok ? v : 0;
  return ok;
}

// Caps a 64-bit sum at the top of the 32-bit range. 0xFFFFFF00 + 0x200 gives 0x100000100, which
// becomes 0xFFFFFFFF; a plain cast would wrap to the low address 0x100.
uint32_t Clamp(uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, 0xFFFFFFFFu)); }

void Critical(const QString& id, QWidget* parent, const QString& title, const QString& text) {
  gui::TclMessageBox::showMessage(id, parent, QMessageBox::Critical, title, text, QMessageBox::Ok,
                                  QMessageBox::NoButton);
}

}  // namespace

QString AddedFileListWord(const std::vector<MergeEntry>& entries) {
  std::string list;
  for (const MergeEntry& e : entries) {
    // An element is the path, a colon and the start in hex without "0x": a.bin at 4096 gives
    // "a.bin:1000". A path may hold colons itself, so the address is the part after the last one.
    const std::string element = gui::toStdString(e.file) + ':' + gui::toStdString(QString::number(e.start, 16));
    if (!list.empty()) list += ' ';
    // Quoting is done per element, so a path with a space stays one list element; the whole list
    // then travels as a single word of the command.
    list += ListQuotedTclWord(element);
  }
  return QString::fromStdString(list);
}

QStringList CreateFlashFileWords(const QString& target, const std::vector<MergeEntry>& entries, const QString& output,
                                 const QString& rom) {
  return {QStringLiteral("create_flash_file"), QStringLiteral("-target_file"), target, QStringLiteral("-added_file"),
          AddedFileListWord(entries),           QStringLiteral("-output"),      output, QStringLiteral("-rom_size"),
          rom};
}

// ---- sizes ----------------------------------------------------------------------------

BinSizeCache::BinSizeCache() : converter_(std::make_unique<cfg::DebugMode>()) {}
BinSizeCache::~BinSizeCache() = default;

// Gives the size of a file's binary form, or 0 with false on failure. An entry is keyed by the
// path text as given and is used while file size and modification time both match; otherwise the
// file is converted again. A failure removes the entry, so an outdated size cannot come back
// later.
bool BinSizeCache::sizeOf(const QString& path, uint32_t& size) {
  size = 0;
  const QFileInfo info(path);
  if (!info.exists()) {
    entries_.remove(path);
    ReportMessage(MSG_PRG, 8002, gui::toStdString(path).c_str());
    return false;
  }
  auto it = entries_.find(path);
  if (it != entries_.end() && it->file_size == info.size() && it->modified == info.lastModified()) {
    size = it->bin_size;
    return true;
  }
  ++conversions_;
  // inputs is built on this folder, so the folder is declared first and is destroyed last.
  TempFolder folder("qn_merge_tool_");
  FlashInputs inputs(folder);
  uint32_t n = 0;
  if (!inputs.PrepareBinFile(*converter_, gui::toStdString(path), n)) {
    entries_.remove(path);
    return false;
  }
  entries_.insert(path, Entry{info.size(), info.lastModified(), n});
  size = n;
  return true;
}

// ---- Add Hex Data -----------------------------------------------------------------------

HexData::HexData(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("hex_data"));
  setWindowTitle(QStringLiteral("Add Hex Data"));
  absolute_ = new gui::TclRadioButton(kAbsolute, kAbsolute, this);
  relative_ = new gui::TclRadioButton(kRelative, kRelative, this);
  absolute_->setChecked(true);
  addr_ = new gui::TclLineEdit(QStringLiteral("Addr"), QStringLiteral("0x00"), this);
  file_ = new gui::TclLineEdit(QStringLiteral("file"), this);
  browse_ = new gui::TclPushButton(QStringLiteral("add_file"), QStringLiteral("..."), this);
  ok_ = new gui::TclPushButton(QStringLiteral("ok"), QStringLiteral("Ok"), this);
  cancel_ = new gui::TclPushButton(QStringLiteral("cancel"), QStringLiteral("Cancel"), this);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(absolute_);
  layout->addWidget(relative_);
  auto* addr_row = new QHBoxLayout;
  addr_row->addWidget(new QLabel(QStringLiteral("Set Start Address:"), this));
  addr_row->addWidget(addr_);
  layout->addLayout(addr_row);
  auto* file_row = new QHBoxLayout;
  file_row->addWidget(new QLabel(QStringLiteral("Hex File"), this));
  file_row->addWidget(file_);
  file_row->addWidget(browse_);
  layout->addLayout(file_row);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  layout->addLayout(buttons);
  // The size is set before centring because CenterOnScreen works from the current width and
  // height.
  setFixedSize(400, 200);
  CenterOnScreen(this);

  connect(ok_, &QPushButton::clicked, this, &HexData::On_OkClicked);
  connect(cancel_, &QPushButton::clicked, this, &HexData::On_CancelClicked);
  connect(addr_, &QLineEdit::textEdited, this, &HexData::On_addrEdited);
  connect(browse_, &QPushButton::clicked, this, &HexData::On_add_fileClicked);
}

void HexData::On_OkClicked() {
  if (addr_->text().isEmpty() || file_->text().isEmpty()) {
    gui::TclMessageBox::warning(QStringLiteral("hex_data_empty"), this, tr("WARNING"),
                                tr("Start address and hex file can not be empty"));
    return;
  }
  absolute_flag_ = absolute_->isChecked();
  // Both windows live in the GUI thread, so the connected slot runs inside this emit and its error
  // box appears while this dialog is still open. The dialog closes afterwards even when the file
  // was refused.
  emit SigParameters(addr_->text(), absolute_flag_, file_->text());
  close();
}

void HexData::On_CancelClicked() { close(); }

// Keeps the field at "0x" and eight digits while the user types. Digits shift in from the right: a
// 3 typed after "0x00000012" makes nine digits, the last eight are kept, and the field shows
// "0x00000123". Deleting a digit pads a zero on the left. Other characters pass through here and
// are refused later by ReadHex.
void HexData::On_addrEdited(QString str) {
  str.remove(QStringLiteral("0x"));
  str = str.size() > 8 ? str.right(8) : str.rightJustified(8, QLatin1Char('0'));
  // textEdited is emitted for user edits only, so this setText does not call the slot again.
  // toUpper touches the digits alone: the x must stay lower case for the removal above to find the
  // prefix.
  addr_->setText(QStringLiteral("0x") + str.toUpper());
}

void HexData::On_add_fileClicked() {
  const QString name = gui::TclFileDialog::getOpenFileName(this, tr("Open hex file"), QString(),
                                                           tr("Bit File(*.bit);;Bin Files(*.bin);;Hex Files(*.hex)"));
  if (!name.isEmpty() && isValidFilePath(name)) file_->setText(name);
}

// ---- PROM File ----------------------------------------------------------------------------

MergeFile::MergeFile(const QString& text, QWidget* parent) : BaseWidget(QStringLiteral("MergeFile"), parent) {
  start_dir_ = text;
  target_label_ = new QLabel(QStringLiteral("Target file"), this);
  target_ = new gui::TclLineEdit(QStringLiteral("file_edit"), this);
  // Read-only, so the target changes through setTargetFile, which keeps the address range, end_
  // and the table in step with it.
  target_->setReadOnly(true);
  addr_label_ = new QLabel(QStringLiteral("Address"), this);
  addr_ = new gui::TclLineEdit(QStringLiteral("addr_edit"), this);
  addr_->setReadOnly(true);
  select_ = new gui::TclPushButton(QStringLiteral("select_file"), QStringLiteral("Select File"), this);
  rom_label_ = new QLabel(QStringLiteral("Rom Size"), this);
  rom_ = new gui::TclComboBox(QStringLiteral("rom_size_combo"), this);
  // Each entry is a number followed by M: ReceiveDatasFromHexdata strips the M to get the number,
  // while the command receives the text unchanged.
  rom_->addItems({QStringLiteral("4M"), QStringLiteral("8M"), QStringLiteral("16M"), QStringLiteral("32M"),
                  QStringLiteral("64M"), QStringLiteral("128M"), QStringLiteral("256M"), QStringLiteral("512M")});
  rom_->setCurrentIndex(0);
  add_ = new gui::TclPushButton(QStringLiteral("add_file"), QStringLiteral("Add File"), this);
  delete_ = new gui::TclPushButton(QStringLiteral("delete_file"), QStringLiteral("Delete File"), this);
  table_ = new gui::TclTableWidget(QStringLiteral("file_table"), 0, 4, this);
  table_->setHorizontalHeaderLabels(
      {QStringLiteral("File Name"), QStringLiteral("Properties"), QStringLiteral("Start Address"),
       QStringLiteral("Size(bytes)")});
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // rowEntries parses the cell texts as data later, so the user is kept from editing them.
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table_->setStyleSheet(QStringLiteral("QHeaderView::section{border: 0.5px solid lightGray}"));
  save_ = new gui::TclPushButton(QStringLiteral("save_as"), QStringLiteral("Save As"), this);
  output_ = new QLabel(this);
  output_->setObjectName(QStringLiteral("output_file"));
  output_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  output_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  generate_ = new gui::TclPushButton(QStringLiteral("generate"), QStringLiteral("Generate"), this);
  cancel_ = new gui::TclPushButton(QStringLiteral("cancel"), QStringLiteral("Cancel"), this);

  auto* layout = new QVBoxLayout(this);
  auto* row1 = new QHBoxLayout;
  row1->addWidget(target_label_);
  row1->addWidget(target_);
  row1->addWidget(select_);
  layout->addLayout(row1);
  auto* row2 = new QHBoxLayout;
  row2->addWidget(addr_label_);
  row2->addWidget(addr_);
  row2->addStretch();
  row2->addWidget(rom_label_);
  row2->addWidget(rom_);
  layout->addLayout(row2);
  auto* row3 = new QHBoxLayout;
  row3->addStretch();
  row3->addWidget(add_);
  row3->addWidget(delete_);
  layout->addLayout(row3);
  layout->addWidget(table_);
  auto* row4 = new QHBoxLayout;
  row4->addWidget(save_);
  row4->addWidget(output_);
  row4->addWidget(generate_);
  row4->addWidget(cancel_);
  layout->addLayout(row4);

  setWindowTitle(QStringLiteral("PROM File"));
  resize(800, 500);
  CenterOnScreen(this);
  setAttribute(Qt::WA_QuitOnClose);

  connect(select_, &QPushButton::clicked, this, &MergeFile::SelectBitFile);
  connect(add_, &QPushButton::clicked, this, &MergeFile::On_AddFileClicked);
  connect(delete_, &QPushButton::clicked, this, &MergeFile::On_DeleteFileClicked);
  connect(generate_, &QPushButton::clicked, this, &MergeFile::On_GenerateClicked);
  connect(cancel_, &QPushButton::clicked, this, &MergeFile::On_CancelClicked);
  connect(save_, &QPushButton::clicked, this, &MergeFile::SaveMergedFile);
}

// The dialog is created without a parent, so Qt does not delete it along with this window.
MergeFile::~MergeFile() { delete hex_dialog_; }

// Returns 0 both for an empty field and for a file that cannot be measured. sizeOf compares the
// file with its entry at each call, so a target changed on disk is measured anew.
uint32_t MergeFile::targetSize() {
  uint32_t size = 0;
  const QString target = target_->text().trimmed();
  if (!target.isEmpty()) sizes_.sizeOf(target, size);
  return size;
}

void MergeFile::SelectBitFile() {
  const QString name = gui::TclFileDialog::getOpenFileName(this, tr("Open target file"), QString(),
                                                           tr("Bin Files(*.bin);;Bit Files(*.bit)"));
  if (name.isEmpty() || !isValidFilePath(name)) return;
  setTargetFile(name);
}

void MergeFile::setTargetFile(const QString& name) {
  target_->setText(name.trimmed());
  const uint32_t size = targetSize();
  // The upper bound shown is the size itself, one past the last byte: 0x1234 bytes give
  // "0x00000000~0x00001234".
  addr_->setText(QStringLiteral("0x00000000~0x%1").arg(QString::number(size, 16).toUpper().rightJustified(8, '0').right(8)));
  end_ = size;
  // The rows were placed and checked against the former target, so they are dropped with it.
  table_->setRowCount(0);
}

void MergeFile::setOutputFile(const QString& name) { output_->setText(name); }

void MergeFile::On_AddFileClicked() {
  if (target_->text().trimmed().isEmpty()) {
    gui::TclMessageBox::warning(QStringLiteral("merge_target_empty"), this, tr("Warning"),
                                tr("Target file cannot be empty, Please specify a valid target file(*.bit/*.bin)!"));
    return;
  }
  // Deleting the previous dialog also ends its connection, so at most one dialog can deliver rows.
  // show() returns at once, which leaves time to connect the signal before the user can press Ok.
  delete hex_dialog_;
  hex_dialog_ = new HexData(nullptr);
  hex_dialog_->show();
  connect(hex_dialog_, &HexData::SigParameters, this, &MergeFile::ReceiveDatasFromHexdata);
}

void MergeFile::ReceiveDatasFromHexdata(QString addr, bool is_absolute_address, QString added_file) {
  uint32_t offset = 0;
  if (!ReadHex(addr, offset)) {
    // A file placed at an address other than the one typed would be a
    // wrong image: the row is refused.
    ReportMessage(MSG_GUI, 8704, gui::toStdString(addr).c_str());
    Critical(QStringLiteral("merge_address"), this, tr("Error"), QStringLiteral("Invalid file address: %1.").arg(addr));
    return;
  }
  uint32_t size = 0;
  sizes_.sizeOf(added_file, size);
  // end_ is the end of the last row, or the target size when there are no rows. With end_ at
  // 0x1000, an offset of 0x200 starts at 0x1200 if relative and at 0x200 if absolute.
  const uint32_t start = is_absolute_address ? offset : Clamp(uint64_t{offset} + end_);
  QString rom_text = rom_->currentText().trimmed();
  rom_text.remove(QLatin1Char('M'));
  const uint32_t rom = rom_text.trimmed().toUInt();
  std::string message;
  // The fit is tested before anything changes, so a refused file leaves end_ and the table as they
  // were.
  if (!CheckAddedFileFits(end_, size, start, rom, message)) {
    Critical(QStringLiteral("merge_fit"), this, tr("Error"), QString::fromStdString(message));
    return;
  }
  end_ = start + size;
  const int row = table_->rowCount();
  table_->insertRow(row);
  // The address cell holds the typed text, not the computed start, so a relative row can be placed
  // again after rows above it are deleted. The size is stored in decimal, as rowEntries reads it.
  const QString cells[4] = {added_file, is_absolute_address ? kAbsolute : kRelative, addr, QString::number(size)};
  for (int c = 0; c < 4; ++c) table_->setItem(row, c, new QTableWidgetItem(cells[c]));
}

// Recomputes the starts from top to bottom, with end running on from the target size. A target of
// 0x1000 bytes, an absolute row at 0x2000 with 0x100 bytes and a relative row at 0x10 give starts
// 0x2000 and 0x2110. Entries are appended, so callers pass an empty vector; false means a row
// lacked a cell, and entries may then be partly filled.
bool MergeFile::rowEntries(std::vector<MergeEntry>& entries, uint32_t& end) {
  end = targetSize();
  for (int r = 0; r < table_->rowCount(); ++r) {
    QTableWidgetItem* cells[4];
    for (int c = 0; c < 4; ++c) {
      cells[c] = table_->item(r, c);
      if (!cells[c]) return false;
    }
    uint32_t start = 0;
    // ReadHex accepted this same text before the row was inserted, so its result is not tested
    // again.
    ReadHex(cells[2]->text(), start);
    const uint32_t size = cells[3]->text().toUInt();
    if (cells[1]->text().trimmed() != kAbsolute) start = Clamp(uint64_t{start} + end);
    entries.push_back({cells[0]->text(), start});
    end = Clamp(uint64_t{start} + size);
  }
  return true;
}

void MergeFile::On_DeleteFileClicked() {
  // currentRow is -1 when there is no current row; no row is removed then, and end_ is still
  // recomputed.
  if (table_->currentRow() >= 0) table_->removeRow(table_->currentRow());
  std::vector<MergeEntry> entries;
  uint32_t end = 0;
  // Relative rows below the removed one get new starts. If the absolute row in the example at
  // rowEntries goes, the relative one starts at 0x1010 instead of 0x2110.
  rowEntries(entries, end);
  end_ = end;
}

void MergeFile::On_GenerateClicked() {
  const QString target = target_->text().trimmed();
  if (target.isEmpty()) {
    gui::TclMessageBox::warning(QStringLiteral("merge_target_empty"), this, tr("Warning"),
                                tr("Target file cannot be empty, Please specify a valid target file!"));
    return;
  }
  if (table_->rowCount() == 0) {
    gui::TclMessageBox::warning(QStringLiteral("merge_added_empty"), this, tr("Warning"),
                                tr("Added file cannot be empty, Please specify at least one valid file!"));
    return;
  }
  std::vector<MergeEntry> entries;
  uint32_t end = 0;
  if (!rowEntries(entries, end)) return;
  // The member keeps the command as it was sent, whether or not the run succeeds.
  last_words_ = CreateFlashFileWords(target, entries, output_->text().trimmed(), rom_->currentText().trimmed());
  std::vector<std::string> words;
  words.reserve(static_cast<size_t>(last_words_.size()));
  for (const QString& w : last_words_) words.push_back(gui::toStdString(w));
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const int rc = EvalTclWords(words);
  QApplication::restoreOverrideCursor();
  if (rc != 0) Critical(QStringLiteral("merge_failed"), this, tr("Error"), tr("Failed to create flash file!"));
}

void MergeFile::On_CancelClicked() { close(); }

void MergeFile::SaveMergedFile() {
  const QString target = target_->text().trimmed();
  // The choices follow the target's ending: a .bin target is not offered .bit. Any other ending,
  // upper case included, leaves the filter empty.
  QString filter;
  if (target.endsWith(QStringLiteral(".bit")))
    filter = QStringLiteral("Bit File(*.bit);;Bin Files(*.bin);;All Files(*)");
  else if (target.endsWith(QStringLiteral(".bin")))
    filter = QStringLiteral("Bin Files(*.bin);;All Files(*)");
  QString selected;
  QString name = gui::TclFileDialog::getSaveFileName(this, tr("Save the merged file"), start_dir_, filter, &selected)
                     .trimmed();
  if (name.isEmpty() || !isValidFilePath(name)) return;
  // The chosen filter decides the extension: "out" with the Bin filter becomes "out.bin", while
  // "All Files(*)" keeps the name as typed.
  if (selected.contains(QStringLiteral(".bit"))) {
    if (!name.endsWith(QStringLiteral(".bit"))) name += QStringLiteral(".bit");
  } else if (selected.contains(QStringLiteral(".bin"))) {
    if (!name.endsWith(QStringLiteral(".bin"))) name += QStringLiteral(".bin");
  }
  setOutputFile(name);
}

void MergeFile::Summary(QString new_file) {
  gui::TclMessageBox box(QStringLiteral("merge_summary"), this);
  box.setIcon(QMessageBox::Information);
  box.setWindowTitle(QString::fromStdString(GetCompanyName() + " " + GetProductShortName()));
  box.setStandardButtons(QMessageBox::Ok);
  box.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  // The text set below is HTML, so the format is fixed instead of being left to Qt's detection.
  box.setTextFormat(Qt::RichText);
  box.setText(QStringLiteral("<h2>%1 File Merging </h2><hr/><hr/>").arg(QString::fromStdString(GetCompanyName())) +
              QStringLiteral("<h3>The merged file is</h3><p>") + new_file + QStringLiteral("</br>"));
  box.exec();
}

}  // namespace dl_gui
