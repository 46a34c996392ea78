/*
 * Shows the fuse fields TrReadEfuse returns as rows of bit boxes and burns the bits a user
 * changes. Read fills the DNA and trim editors, puts a mask in the key editors and opens the
 * fields for editing. Each edit then signals a slot that rebuilds that field's hex text and, for
 * the extra trim word, its flag texts. Program gathers the changed boxes by the bit number in
 * their tooltips, asks for confirmation and hands four bit sets to TrProgramEfuse. A successful
 * Read has to come before the first Program and again after each successful one, since success
 * locks the fields and the button.
 */
#include "download/tr6_efuse_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>

#include "commands/efusemap/tr_efuse.h"
#include "config/packet/crypto/secure_wipe.h"
#include "download/efuse_burn_question.h"
#include "gui/path_search.h"
#include "gui/small_widgets.h"
#include "gui/tcl_controls.h"
#include "gui/tcl_dialogs.h"
#include "ui/interp.h"

namespace dl_gui {

namespace {

// Indexes shared by editors_, kTopBit and kEditorIds, so the three must keep one order. Words of a
// field are adjacent, highest first, which lets a FieldRow name them as a range.
enum { kTrimExtra = 0, kTrim = 1, kDnaHigh = 2, kDnaLow = 3, kKey3 = 4, kKey2 = 5, kKey1 = 6, kKey0 = 7 };
constexpr int kReadSpeed = 6;
constexpr int kProgramSpeed = 1;
constexpr int kProgramAttempts = 3;

// Bit number of box 0 of each editor within its field.
constexpr int kTopBit[8] = {31, 31, 63, 31, 127, 95, 63, 31};

const char* const kEditorIds[8] = {"trim_extra_editor", "trim_editor", "dna_high_editor", "dna_low_editor",
                                   "key3_editor",       "key2_editor", "key1_editor",     "key0_editor"};

// One flag stored three times in neighbouring bits of the extra trim word; two equal copies decide
// its value.
struct FlagRow {
  const char* label;
  const char* id;
  int first_box;  // boxes first_box .. first_box + 2 of the extra trim editor
  const char* hint;
};
// Row order matters: the constructor hides the SoC row by its index, 1. A row with a null hint
// gets no label in hints_.
const FlagRow kFlags[5] = {
    {"ld_opt:", "ld_opt", 12, nullptr},
    {"Soc_risc:", "soc_risc", 9, "0:m3, 1:riscv"},
    {"FPGA_only:", "fpga_only", 6, "0:fpga+mcu, 1:fpga"},
    {"Decrypt_key_lock:", "decrypt_key_lock", 3, "0: unlock, 1:lock"},
    {"DNA_LOCK", "dna_lock", 0, "0: unlock, 1:lock"},
};

// One row of the upper grid; its index also picks the entry of fields_ and hex_, which the hex
// slots address by fixed numbers 0 to 3.
struct FieldRow {
  const char* label;
  const char* id;
  const char* hex_id;
  int first, last;  // editors of the field
};
const FieldRow kFields[4] = {
    {"TRIM_extra(trim_out[63:32]):", "trim_extra_field", "trim_extra_hex", kTrimExtra, kTrimExtra},
    {"TRIM(trim_out[31:0]):", "trim_field", "trim_hex", kTrim, kTrim},
    {"DNA:", "dna_field", "dna_hex", kDnaHigh, kDnaLow},
    {"Decrypt_key_efuse:", "key_field", "key_hex", kKey3, kKey0},
};

QLineEdit* ReadOnlyEdit(const char* id, QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromUtf8(id));
  e->setReadOnly(true);
  return e;
}

// Two of the three characters at `from` .. `from` + 2 are '1'.
bool Majority(const std::string& word, int from) { return EfuseMajority(word, from, from + 1, from + 2); }

// The bit numbers of the boxes changed since they were last set.
void AddChanged(const gui::BinEditor* editor, EfuseBitSet& bits) {
  // The tooltip is the only link from a box to its fuse bit, so it must stay a bare number:
  // toInt() gives 0 for other text, which would select bit 0.
  for (const gui::BinCombox* box : editor->boxes())
    if (box->changed) bits.insert(box->toolTip().toInt());
}

// A key box shows "*" whatever the device holds (the key is never shown,
// nor told apart by a disabled box); "1" raises the bit for programming.
const QString kMaskedBit = QStringLiteral("*");
// Signals are held back while the items are swapped, so the hex slots don't run; the earlier
// blocking state is put back afterwards. Clearing the changed mark keeps an untouched box out of
// the set AddChanged builds.
void MaskKeyEditor(gui::BinEditor* editor) {
  for (gui::BinCombox* box : editor->boxes()) {
    const bool blocked = box->blockSignals(true);
    box->clear();
    box->addItems({kMaskedBit, QStringLiteral("1")});
    box->setCurrentIndex(0);
    box->blockSignals(blocked);
    box->referenceBit = kMaskedBit;
    box->changed = false;
    box->setStyleSheet(QString::fromUtf8(gui::BinCombox::kNormalStyle));
    box->setEnabled(true);
  }
}

// The name of the flag an extra trim bit belongs to, else the field's.
QString ExtraTrimName(int bit) {
  // Box 0 is bit 31, so a flag starting at box b covers bits 31-b down to 29-b. Bit 27 falls in
  // 28..26, first box 3, and gives "Decrypt_key_lock"; bit 16 lies below ld_opt's 19..17 and gives
  // "TRIM_extra".
  for (const FlagRow& f : kFlags) {
    const int top = 31 - f.first_box;
    if (bit <= top && bit > top - 3) return QString::fromUtf8(f.label).remove(QLatin1Char(':'));
  }
  return QStringLiteral("TRIM_extra");
}

}  // namespace

Tr6Efuse::Tr6Efuse(int cable, bool show_soc, QWidget* parent)
    : gui::TclDialog(QStringLiteral("tr6_efuse"), parent), cable_(cable), show_soc_(show_soc) {
  // Closing the dialog deletes it, so it must be created with new and not used after it closes.
  setAttribute(Qt::WA_DeleteOnClose);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

  for (int e = 0; e < 8; ++e) {
    editors_[e] = new gui::BinEditor(32, this);
    editors_[e]->setObjectName(QString::fromUtf8(kEditorIds[e]));
    const QList<gui::BinCombox*>& boxes = editors_[e]->boxes();
    // Numbers the boxes from the left downwards: box 5 of the key2 editor gets 95 - 5 = 90, its
    // bit within the 128-bit key.
    for (int i = 0; i < boxes.size(); ++i) boxes[i]->setToolTip(QString::number(kTopBit[e] - i));
  }
  for (int e : {kKey3, kKey2, kKey1, kKey0}) {
    MaskKeyEditor(editors_[e]);
    for (gui::BinCombox* box : editors_[e]->boxes()) box->setSecretField(QStringLiteral("key_field"));
  }

  auto* upper = new QGridLayout;
  for (int r = 0; r < 4; ++r) {
    const FieldRow& f = kFields[r];
    fields_[r] = new QWidget(this);
    fields_[r]->setObjectName(QString::fromUtf8(f.id));
    auto* box = new QVBoxLayout(fields_[r]);
    for (int e = f.first; e <= f.last; ++e) box->addWidget(editors_[e]);
    // Nothing can be edited until Read has loaded the values that changes are measured against.
    fields_[r]->setEnabled(false);
    hex_[r] = ReadOnlyEdit(f.hex_id, this);
    // Room for the widest text, "Hex: " and the key's 32 digits.
    hex_[r]->setMinimumWidth(hex_[r]->fontMetrics().horizontalAdvance(QStringLiteral("Hex: ") + QString(32, QLatin1Char('0'))) + 16);
    upper->addWidget(new QLabel(QString::fromUtf8(f.label), this), r, 0);
    upper->addWidget(fields_[r], r, 1);
    upper->addWidget(hex_[r], r, 2);
  }

  auto* lower = new QGridLayout;
  for (int r = 0; r < 5; ++r) {
    flag_labels_[r] = new QLabel(QString::fromUtf8(kFlags[r].label), this);
    flags_[r] = ReadOnlyEdit(kFlags[r].id, this);
    lower->addWidget(flag_labels_[r], r, 0);
    lower->addWidget(flags_[r], r, 1);
    if (kFlags[r].hint) {
      hints_[r] = new QLabel(QString::fromUtf8(kFlags[r].hint), this);
      lower->addWidget(hints_[r], r, 2);
    }
  }
  auto* lower_box = new QHBoxLayout;
  lower_box->addStretch();
  lower_box->addLayout(lower);
  lower_box->addStretch();

  read_ = new gui::TclPushButton(QStringLiteral("read"), QStringLiteral("Read"), this);
  program_ = new gui::TclPushButton(QStringLiteral("program"), QStringLiteral("Program"), this);
  program_->setEnabled(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(read_);
  buttons->addStretch();
  buttons->addWidget(program_);
  buttons->addStretch();

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(upper);
  layout->addLayout(lower_box);
  layout->addLayout(buttons);

  // The SoC row: index 1 of the flag table.
  flag_labels_[1]->setVisible(show_soc_);
  flags_[1]->setVisible(show_soc_);
  hints_[1]->setVisible(show_soc_);

  connect(editors_[kTrimExtra], &gui::BinEditor::sigValueChanged, this, &Tr6Efuse::SetTrimExtraHexValue);
  connect(editors_[kTrim], &gui::BinEditor::sigValueChanged, this, &Tr6Efuse::SetTrimHexValue);
  for (int e : {kDnaHigh, kDnaLow}) connect(editors_[e], &gui::BinEditor::sigValueChanged, this, &Tr6Efuse::SetDNAHexValue);
  for (int e : {kKey3, kKey2, kKey1, kKey0})
    connect(editors_[e], &gui::BinEditor::sigValueChanged, this, &Tr6Efuse::SetDecryptHexValue);
  connect(read_, &QPushButton::clicked, this, &Tr6Efuse::Read);
  connect(program_, &QPushButton::clicked, this, &Tr6Efuse::Program);
}

Tr6Efuse::~Tr6Efuse() = default;

// Runs on every edit, so the flags show what the boxes now hold, not what was last read. Boxes 3
// to 5 holding 1, 0, 1 sum to 2, and the key lock flag reads "1".
void Tr6Efuse::SetTrimExtraHexValue() {
  const gui::BinEditor* extra = editors_[kTrimExtra];
  hex_[0]->setText(QStringLiteral("Hex: %1").arg(gui::binToHex(extra->getValue())));
  for (int r = 0; r < 5; ++r) {
    const int b = kFlags[r].first_box;
    const int sum = extra->getBitValue(b) + extra->getBitValue(b + 1) + extra->getBitValue(b + 2);
    flags_[r]->setText(sum >= 2 ? QStringLiteral("1") : QStringLiteral("0"));
  }
}

void Tr6Efuse::SetTrimHexValue() {
  hex_[1]->setText(QStringLiteral("Hex: %1").arg(gui::binToHex(editors_[kTrim]->getValue())));
}

// The high word goes first, so both halves form one 64-bit string of 16 hex digits; a change in
// either half rebuilds it whole.
void Tr6Efuse::SetDNAHexValue() {
  const QString bits = editors_[kDnaHigh]->getValue() + editors_[kDnaLow]->getValue();
  hex_[2]->setText(QStringLiteral("Hex: %1").arg(gui::binToHex(bits)));
}

// The text is the same whatever the boxes hold, so raising a key bit doesn't show here.
void Tr6Efuse::SetDecryptHexValue() {
  // One "*" a digit, as the encryption page shows a key.
  hex_[3]->setText(QStringLiteral("Hex: ") + QString(32, QLatin1Char('*')));
}

// A failed read returns before any widget is touched, leaving the earlier values and enabled
// states in place. The key is wiped ahead of that test, so both outcomes are covered.
void Tr6Efuse::Read() {
  std::string dna, trim, extra, key;
  const bool read = TrReadEfuse(GetThreadInterp(), dna, trim, extra, key, cable_, kReadSpeed);
  // The key field is never shown: its bits go nowhere but here.
  SecureWipe(key);
  if (!read) {
    gui::TclMessageBox::warning(QStringLiteral("efuse_read_failed"), this, QStringLiteral("WARNING"),
                                QStringLiteral("Read failed!"));
    return;
  }
  for (QWidget* f : fields_) f->setEnabled(true);
  const QString d = QString::fromStdString(dna);
  // The DNA string has its highest bit first: characters 0 to 31 fill the high editor, the rest
  // the low one.
  editors_[kDnaHigh]->setValue(d.left(32));
  editors_[kDnaLow]->setValue(d.mid(32));
  editors_[kTrim]->setValue(QString::fromStdString(trim));
  editors_[kTrimExtra]->setValue(QString::fromStdString(extra));
  // Drops key bits chosen before this read. Masking sends no signals, hence the direct calls to
  // the hex slots below.
  for (int e : {kKey3, kKey2, kKey1, kKey0}) MaskKeyEditor(editors_[e]);
  SetTrimExtraHexValue();
  SetTrimHexValue();
  SetDNAHexValue();
  SetDecryptHexValue();
  // The locks come from the string just read, not from the boxes; offsets 3 and 0 are the first
  // boxes of Decrypt_key_lock and DNA_LOCK in kFlags and must follow that table.
  const bool key_locked = Majority(extra, 3);
  // Disables the editors rather than their field, because Qt keeps an explicitly disabled child
  // disabled when its parent is enabled again.
  for (int e : {kKey3, kKey2, kKey1, kKey0}) editors_[e]->setEnabled(!key_locked);
  const bool dna_locked = Majority(extra, 0);
  editors_[kDnaHigh]->setEnabled(!dna_locked);
  editors_[kDnaLow]->setEnabled(!dna_locked);
  program_->setEnabled(true);
  gui::TclMessageBox::information(QStringLiteral("efuse_read_done"), this, QStringLiteral("Tips"),
                                  QStringLiteral("Read Success "));
}

// Only changed boxes are sent, not whole words. Declining the question or a failed burn returns
// with the choices and the button as they were, so Program can be pressed again.
void Tr6Efuse::Program() {
  EfuseBitSet dna, trim, extra, key;
  AddChanged(editors_[kDnaHigh], dna);
  AddChanged(editors_[kDnaLow], dna);
  AddChanged(editors_[kTrim], trim);
  AddChanged(editors_[kTrimExtra], extra);
  for (int e : {kKey3, kKey2, kKey1, kKey0}) AddChanged(editors_[e], key);
  QStringList burnt;
  auto name = [&burnt](const QString& n) {
    // Several bits can share a name: bits 31 and 30 are both DNA_LOCK, which is listed once.
    if (!burnt.contains(n)) burnt << n;
  };
  for (int bit : extra) name(ExtraTrimName(bit));
  if (!trim.empty()) name(QStringLiteral("TRIM"));
  if (!dna.empty()) name(QStringLiteral("DNA"));
  if (!key.empty()) name(QStringLiteral("Decrypt_key_efuse"));
  // With no changed box there is nothing to confirm, so the question is skipped and the call below
  // gets four empty sets.
  if (!burnt.isEmpty() &&
      !AskBeforeBurn(QStringLiteral("efuse_burn_confirm"), this, BurnQuestionText(kBurnBitsQuestion, BurnList(burnt))))
    return;
  const bool ok = TrProgramEfuse(GetThreadInterp(), dna, trim, extra, key, cable_, kProgramSpeed, kProgramAttempts);
  if (!ok) {
    gui::TclMessageBox::warning(QStringLiteral("efuse_program_failed"), this, QStringLiteral("WARNING"),
                                QStringLiteral("Program failed!"));
    return;
  }
  gui::TclMessageBox::information(QStringLiteral("efuse_program_done"), this, QStringLiteral("Tips"),
                                  QStringLiteral("Program Success "));
  // The boxes still carry their changed marks, so another Program must wait for a Read that loads
  // the fuses afresh.
  program_->setEnabled(false);
  for (QWidget* f : fields_) f->setEnabled(false);
}

}  // namespace dl_gui
