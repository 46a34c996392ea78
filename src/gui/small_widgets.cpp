/*
 * Numbers devices in a combo box and reads the name back out of the entry text, runs a notice text
 * through a repeating animation, and edits a bit string as a row of 0/1 boxes. The notice starts a
 * new pass from the animation's finished signal and after a resize, so each pass uses the current
 * width. In the bit editor, setValue loads a reference bit into each box with signals blocked; a
 * later choice is compared with that reference, colours the box and reaches the owner as
 * sigValueChanged. The suffix helpers stand apart from the widgets.
 */
#include "gui/small_widgets.h"

#include <QAbstractItemView>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

#include "gui/tcl_controls.h"
#include "gui/record_line.h"

namespace gui {

// ---- DeviceCBox -----------------------------------------------------------------

DeviceCBox::DeviceCBox(QWidget* parent) : QComboBox(parent) {}

// count() is read before the entry is added, so the number and the item data equal its position: a
// third device "X" becomes "2:X" with data 2.
void DeviceCBox::addDevice(const QString& name) { addItem(QStringLiteral("%1:%2").arg(count()).arg(name), count()); }

void DeviceCBox::setDevices(const QStringList& names) {
  clear();
  for (int i = 0; i < names.size(); ++i) addItem(QStringLiteral("%1:%2").arg(i).arg(names[i]), i);
}

void DeviceCBox::setNoHardware() {
  clear();
  addItem(QStringLiteral("No hardware"));
}

// Takes the second colon-separated part, so "0:X" gives "X". "No hardware" has no colon, leaves a
// single part and gives an empty name, as an empty box does.
QString DeviceCBox::currentDeviceName() const {
  const QStringList parts = currentText().split(QLatin1Char(':'), Qt::KeepEmptyParts);
  return parts.size() >= 2 ? parts[1].trimmed() : QString();
}

// ---- notice bar -----------------------------------------------------------------

ScrollTextWidget::ScrollTextWidget(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
  setMinimumHeight(40);
  setMinimumWidth(200);
  animation_ = new QPropertyAnimation(this, "textPosition", this);
  animation_->setEasingCurve(QEasingCurve::Linear);
  connect(animation_, &QPropertyAnimation::finished, this, &ScrollTextWidget::onAnimationFinished);
  // Must be set before the first pass starts, since the end value and the duration are computed
  // from it.
  text_width_ = fontMetrics().horizontalAdvance(text_);
  onAnimationFinished();
}

void ScrollTextWidget::setTextPosition(int x) {
  if (x == text_position_) return;
  text_position_ = x;
  update();
}

// With a widget 300 wide and a text 200 wide, the position runs from 300 to -200 in 5000 ms; 10 ms
// per pixel keeps the speed the same at other widths. The animation object is reused for the next
// pass, hence KeepWhenStopped.
void ScrollTextWidget::onAnimationFinished() {
  animation_->stop();
  animation_->setStartValue(width());
  animation_->setEndValue(-text_width_);
  animation_->setDuration((width() + text_width_) * 10);
  animation_->start(QAbstractAnimation::KeepWhenStopped);
}

// The pass under way was computed for the old width, so it is replaced by a new one from the right
// edge.
void ScrollTextWidget::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  onAnimationFinished();
}

void ScrollTextWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(color_);
  p.drawText(QRect(text_position_, 0, text_width_, height()), Qt::AlignVCenter, text_);
}

ScrollTextBar::ScrollTextBar(const QString& text, QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  scroller_ = new ScrollTextWidget(text, this);
  layout->addWidget(scroller_, 1);
  // The bar's close is a change of the window a recording must replay.
  close_ = new TclPushButton(QStringLiteral("notice_close"), QString(QChar(0x00D7)), this);
  close_->setFixedSize(24, 24);
  close_->setStyleSheet(
      QStringLiteral("QPushButton { border: none; color: black; font-weight: bold; background: transparent; }"));
  close_->setCursor(Qt::PointingHandCursor);
  layout->addWidget(close_, 0);
  // The bar is hidden, not deleted, so its owner's pointers stay valid.
  connect(close_, &QPushButton::clicked, this, [this] { hide(); });
  scroller_->setTextColor(QColor(QStringLiteral("#388e3c")));
}

// ---- bit-value editor -----------------------------------------------------------

const char* const BinCombox::kNormalStyle =
    "QComboBox{border:2px solid lightblue; margin:0; padding:0;border-radius:2px;text-align:center "
    "center;}QComboBox::drop-down{border:0;margin:0;padding:0;width:0;}";
const char* const BinCombox::kChangedStyle =
    "QComboBox{border:2px solid lightblue;color:red; margin:0; padding:0;border-radius:2px;text-align:center "
    "center;}QComboBox::drop-down{border:0;margin:0;padding:0;width:0;}";

BinCombox::BinCombox(QWidget* parent) : TclComboBox(QStringLiteral("bin_box"), parent) {
  setAutoFillBackground(true);
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  setStyleSheet(QString::fromUtf8(kNormalStyle));
  setContentsMargins(0, 0, 0, 0);
  setFixedWidth(20);
  view()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  addItems({QStringLiteral("0"), QStringLiteral("1")});
  // Connected after the entries are added: the first one becomes current at once and would mark
  // the box as changed before it has a reference bit.
  connect(this, &QComboBox::currentTextChanged, this, &BinCombox::slotIndexChanged);
}

void BinCombox::recordChoice(const QString& value) {
  if (secret_field_.isEmpty()) {
    TclComboBox::recordChoice(value);
    return;
  }
  // This path bypasses the base class, so it makes the recording test itself.
  if (GuiCmdManager::isRecording())
    GuiCmdManager::recordLine(composeRecordLine(QStringLiteral("set_comb_value"), secret_field_,
                                                {{QStringLiteral("-value"), QStringLiteral("*")}}));
}

// Going back to the reference bit clears the mark again.
void BinCombox::slotIndexChanged(QString text) {
  changed = text != referenceBit;
  setStyleSheet(QString::fromUtf8(changed ? kChangedStyle : kNormalStyle));
}

BinEditor::BinEditor(int bits, QWidget* parent) : QWidget(parent) {
  if (bits < 1) bits = 1;
  auto* layout = new QHBoxLayout(this);
  for (int j = 0; j < bits; ++j) {
    auto* box = new BinCombox(this);
    boxes_ << box;
    layout->addWidget(box);
    // Box 3 is followed by a gap of 4, box 7 by one of 8, box 11 by 4 again. The test for 8 comes
    // first because box 7 passes the test for 4 too.
    if (j % 8 == 7)
      layout->addSpacing(8);
    else if (j % 4 == 3)
      layout->addSpacing(4);
    connect(box, &QComboBox::currentTextChanged, this, &BinEditor::slotIndexChange);
  }
  layout->addStretch();
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  // The boxes take their ids from the editor's name.
  connect(this, &QObject::objectNameChanged, this, [this](const QString& name) {
    for (int i = 0; i < boxes_.size(); ++i) boxes_[i]->setObjectName(QStringLiteral("%1_%2").arg(name).arg(i));
  });
}

// Boxes showing 1, 0, 0 give "100", or "001" when reversed. A box without a selection adds no
// character, so the result can be shorter than the row.
QString BinEditor::getValue(bool reversed) const {
  QString v;
  for (int i = 0; i < boxes_.size(); ++i) v += boxes_[reversed ? boxes_.size() - 1 - i : i]->currentText();
  return v;
}

// A string whose length differs from the number of boxes is ignored as a whole.
void BinEditor::setValue(const QString& bits, bool reversed) {
  const int n = boxes_.size();
  if (bits.size() != n) return;
  for (int i = 0; i < n; ++i) {
    const QChar c = bits[reversed ? n - 1 - i : i];
    BinCombox* box = boxes_[i];
    // Loading is not a user's change: blocked signals keep it from being marked or reported, so
    // the style, reference and flag are set by hand below.
    const bool blocked = box->blockSignals(true);
    box->setCurrentIndex(c == QLatin1Char('0') ? 0 : c == QLatin1Char('1') ? 1 : -1);
    box->blockSignals(blocked);
    box->setStyleSheet(QString::fromUtf8(BinCombox::kNormalStyle));
    box->referenceBit = QString(c);
    box->changed = false;
    // A loaded 1 locks its box: a loaded 0 can be turned into 1, but not the other way round.
    box->setEnabled(c != QLatin1Char('1'));
  }
}

int BinEditor::getBitValue(int index) const {
  if (index < 0 || index >= boxes_.size()) return 0;
  return boxes_[index]->currentText().toInt();
}

void BinEditor::slotIndexChange(QString) { emit sigValueChanged(); }

// The suffix is given without a dot and compared with what follows the last dot: "a.tar.gz"
// matches "gz", not "tar.gz".
bool hasFileSuffix(const QString& path, const QString& suffix, bool case_sensitive) {
  if (path.isEmpty() || suffix.isEmpty()) return false;
  return QFileInfo(path).suffix().compare(suffix, case_sensitive ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0;
}

bool isSuffixInList(const QString& path, const QStringList& suffixes, bool case_sensitive) {
  if (path.isEmpty() || suffixes.isEmpty()) return false;
  for (const QString& s : suffixes)
    if (hasFileSuffix(path, s, case_sensitive)) return true;
  return false;
}

}  // namespace gui
