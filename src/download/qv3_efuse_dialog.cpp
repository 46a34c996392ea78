/*
 * Lets the user read fuse words over a cable, edit them bit by bit and burn the bits that were
 * raised. Read stores the three words as text and fills the editors from them; those stored words
 * are then the baseline that Program compares the editors with. Program therefore depends on an
 * earlier successful Read, and its button stays disabled until one has happened. Edits also flow
 * from the bit editors through their change signals into the hex fields, without touching the
 * stored words.
 */
#include "download/qv3_efuse_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "commands/efusemap/tr_efuse.h"
#include "download/efuse_burn_question.h"
#include "gui/icons.h"
#include "gui/path_search.h"
#include "gui/small_widgets.h"
#include "gui/tcl_controls.h"
#include "gui/tcl_dialogs.h"
#include "ui/interp.h"

namespace dl_gui {

namespace {

constexpr int kReadSpeed = 6;
constexpr int kProgramSpeed = 1;
constexpr int kProgramAttempts = 3;

// Box 0 gets the tooltip top_bit and each later box one less, so the high DNA half built with 63
// runs from 63 down to 32.
gui::BinEditor* Editor(const char* id, int top_bit, QWidget* parent) {
  auto* e = new gui::BinEditor(32, parent);
  e->setObjectName(QString::fromUtf8(id));
  const QList<gui::BinCombox*>& boxes = e->boxes();
  for (int i = 0; i < boxes.size(); ++i) boxes[i]->setToolTip(QString::number(top_bit - i));
  return e;
}

QLineEdit* ReadOnlyEdit(const char* id, QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromUtf8(id));
  e->setReadOnly(true);
  return e;
}

// Bit numbers (width - 1 - j) of positions j where `now` shows '1' and
// `read` held '0'.
EfuseBitSet Raised(const QString& now, const std::string& read) {
  // A bit going from 1 to 0 is ignored, since a burnt fuse cannot be restored. With read "0010"
  // and now "1010", position 0 yields bit 3, while position 2 is already 1 and is skipped.
  EfuseBitSet bits;
  const int n = static_cast<int>(read.size());
  // Differing lengths give an empty set, which also keeps the indexing of both texts within
  // bounds.
  if (now.size() != n) return bits;
  for (int j = 0; j < n; ++j)
    if (now[j] == QLatin1Char('1') && read[static_cast<size_t>(j)] == '0') bits.insert(n - 1 - j);
  return bits;
}

}  // namespace

QString UpperHexOfBits(const QString& bits) { return gui::binToHex(bits).toUpper(); }

VrakelEfsueUi::VrakelEfsueUi(int cable, QWidget* parent)
    : gui::TclDialog(QStringLiteral("qv3_efuse"), parent), cable_(cable) {
  setWindowTitle(QStringLiteral("Efuse"));
  // Qt deletes the dialog when it closes, so it must be created with new, and a pointer kept by
  // the caller dangles afterwards.
  setAttribute(Qt::WA_DeleteOnClose);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

  auto* trim_field = new QWidget(this);
  trim_editor_ = Editor("trim_editor", 31, trim_field);
  auto* trim_box = new QVBoxLayout(trim_field);
  trim_box->addWidget(trim_editor_);
  auto* dna_field = new QWidget(this);
  dna_high_ = Editor("dna_high_editor", 63, dna_field);
  dna_low_ = Editor("dna_low_editor", 31, dna_field);
  auto* dna_box = new QVBoxLayout(dna_field);
  dna_box->setContentsMargins(0, 0, 0, 0);
  dna_box->addWidget(dna_high_);
  dna_box->addWidget(dna_low_);
  trim_hex_ = ReadOnlyEdit("trim_hex", this);
  dna_hex_ = ReadOnlyEdit("dna_hex", this);
  // Sized for the longer field: 64 DNA bits make 16 hex digits after the prefix, plus 16 pixels of
  // slack. Both fields share this width.
  const int hex_width = dna_hex_->fontMetrics().horizontalAdvance(QStringLiteral("Hex: ") + QString(16, QLatin1Char('0'))) + 16;
  trim_hex_->setMinimumWidth(hex_width);
  dna_hex_->setMinimumWidth(hex_width);

  lock_button_ = new gui::TclRadioButton(QStringLiteral("lock"), QStringLiteral("Lock"), this);
  lock_button_->setIcon(gui::getToolIcon(244));
  unlock_button_ = new gui::TclRadioButton(QStringLiteral("unlock"), QStringLiteral("UnLock"), this);
  unlock_button_->setIcon(gui::getToolIcon(245));
  read_ = new gui::TclPushButton(QStringLiteral("read"), QStringLiteral("Read"), this);
  program_ = new gui::TclPushButton(QStringLiteral("program"), QStringLiteral("Program"), this);
  // Without a read there is no baseline to compare the editors with.
  program_->setEnabled(false);

  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(QStringLiteral("TRIM:"), this), 0, 0);
  grid->addWidget(trim_field, 0, 1);
  grid->addWidget(trim_hex_, 0, 2);
  grid->addWidget(new QLabel(QStringLiteral("DNA: "), this), 1, 0);
  grid->addWidget(dna_field, 1, 1);
  grid->addWidget(dna_hex_, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("DNA_LOCK:"), this), 3, 0);
  auto* locks = new QHBoxLayout;
  locks->addWidget(lock_button_);
  locks->addWidget(unlock_button_);
  grid->addLayout(locks, 3, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(read_);
  buttons->addWidget(program_);
  grid->addLayout(buttons, 4, 1);

  connect(read_, &QPushButton::clicked, this, &VrakelEfsueUi::Read);
  connect(program_, &QPushButton::clicked, this, &VrakelEfsueUi::Program);
  connect(trim_editor_, &gui::BinEditor::sigValueChanged, this, &VrakelEfsueUi::SetTrimHexValue);
  // Both halves drive the same slot because the hex text is built from the two joined.
  connect(dna_high_, &gui::BinEditor::sigValueChanged, this, &VrakelEfsueUi::SetDnaHexValue);
  connect(dna_low_, &gui::BinEditor::sigValueChanged, this, &VrakelEfsueUi::SetDnaHexValue);
}

VrakelEfsueUi::~VrakelEfsueUi() = default;

void VrakelEfsueUi::SetTrimHexValue() {
  trim_hex_->setText(QStringLiteral("Hex: %1").arg(UpperHexOfBits(trim_editor_->getValue())));
}

void VrakelEfsueUi::SetDnaHexValue() {
  dna_hex_->setText(QStringLiteral("Hex: %1").arg(UpperHexOfBits(dna_high_->getValue() + dna_low_->getValue())));
}

void VrakelEfsueUi::Read() {
  std::string dna, trim, lock;
  // Reading into locals keeps the previous baseline and the editors unchanged when the read fails.
  if (!QvReadEfuse(GetThreadInterp(), dna, trim, lock, cable_, kReadSpeed)) {
    gui::TclMessageBox::warning(QStringLiteral("efuse_read_failed"), this, QStringLiteral("WARNING"),
                                QStringLiteral("Read failed!"));
    return;
  }
  dna_ = dna;
  trim_ = trim;
  lock_ = lock;
  trim_editor_->setValue(QString::fromStdString(trim_));
  const QString d = QString::fromStdString(dna_);
  // The text starts with the top bit, so the first 32 characters are bits 63 to 32 and the rest
  // are bits 31 to 0.
  dna_high_->setValue(d.left(32));
  dna_low_->setValue(d.mid(32));
  SetTrimHexValue();
  SetDnaHexValue();
  // An empty lock word counts as unlocked.
  const bool locked = !lock_.empty() && lock_[0] == '1';
  if (locked)
    lock_button_->setChecked(true);
  else
    unlock_button_->setChecked(true);
  // On a locked device "UnLock" cannot be picked; a later read that finds the device unlocked
  // enables it again.
  unlock_button_->setEnabled(!locked);
  program_->setEnabled(true);
}

void VrakelEfsueUi::Program() {
  const EfuseBitSet trim = Raised(trim_editor_->getValue(), trim_);
  // High half first, matching the order in which Read split dna_, so position 0 maps to bit 63.
  const EfuseBitSet dna = Raised(dna_high_->getValue() + dna_low_->getValue(), dna_);
  EfuseBitSet lock;
  // Bit 31 is the first character of a 32-bit word, the same one Read tests. A device already read
  // as locked never has it requested again.
  if (!(!lock_.empty() && lock_[0] == '1') && lock_button_->isChecked()) lock.insert(31);
  QStringList burnt;
  if (!trim.empty()) burnt << QStringLiteral("TRIM");
  if (!dna.empty()) burnt << QStringLiteral("DNA");
  if (!lock.empty()) burnt << QStringLiteral("DNA_LOCK");
  // Declining returns before anything is burnt and leaves the edits in place.
  if (!burnt.isEmpty() &&
      !AskBeforeBurn(QStringLiteral("efuse_burn_confirm"), this, BurnQuestionText(kBurnBitsQuestion, BurnList(burnt))))
    return;
  if (!QvProgramEfuse(GetThreadInterp(), dna, trim, lock, cable_, kProgramSpeed, kProgramAttempts)) {
    gui::TclMessageBox::warning(QStringLiteral("efuse_program_failed"), this, QStringLiteral("WARNING"),
                                QStringLiteral("Program failed!"));
    return;
  }
  // The stored words still predate the burn, so another Read must renew them before Program can
  // run again. After a failure or a refusal the button stays enabled.
  program_->setEnabled(false);
}

}  // namespace dl_gui
