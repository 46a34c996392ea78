/*
 * Handles the margin strip beside a text editor: it turns mouse positions into line numbers and
 * passes painting on to the editor. Presses and moves go through lineAt and are then split by x
 * into a marker strip, a number area and a fold strip. Line numbers count from 1, while Qt's block
 * numbers count from 0.
 */
#include "download/debug/left_side.h"

#include <QMouseEvent>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "download/debug/base_editor.h"

namespace gui {

// The break comes after word index 10, 20 and so on, so 25 words give rows of 11, 10 and 4.
QString wrapTip(const QString& text) {
  const QStringList parts = text.split(QLatin1Char(' '));
  QString out;
  for (int i = 0; i < parts.size(); ++i) {
    if (i > 0) out += QLatin1Char(' ');
    out += parts[i];
    if (i != 0 && i % 10 == 0) out += QLatin1Char('\n');
  }
  return out;
}

// With 250 blocks and a nine 8 wide, three digits give 8 * 1.3 * 3 + 52 = 83.2, cut to 83.
int leftSideWidth(int block_count, double nine_width) {
  int digits = 1;
  for (int n = std::max(1, block_count); n >= 10; n /= 10) ++digits;
  return static_cast<int>(nine_width * 1.3 * digits + 32 + 20);
}

LeftSide::LeftSide(BaseEditor* editor) : QWidget(editor), editor_(editor) { setMouseTracking(true); }

QSize LeftSide::sizeHint() const {
  const QFontMetrics fm(editor_->font());
  return QSize(leftSideWidth(editor_->blockCount(), fm.boundingRect(QLatin1Char('9')).width()), editor_->height());
}

void LeftSide::setCurrentLine(uint64_t line) {
  currentLine_ = line;
  update();
}

bool LeftSide::isErrorLine(uint64_t line) const {
  return std::find(errorLines_.begin(), errorLines_.end(), line) != errorLines_.end();
}

bool LeftSide::isWarningLine(uint64_t line) const {
  return std::find(warningLines_.begin(), warningLines_.end(), line) != warningLines_.end();
}

uint64_t LeftSide::lineAt(int y) const {
  const QTextBlock first = editor_->firstVisibleBlockPublic();
  const int h0 = std::max(1, static_cast<int>(editor_->blockBoundingGeometryPublic(first).height()));
  const int c = static_cast<int>(std::floor(static_cast<double>(y) / h0));
  int visible = 0;
  int hidden = 0;
  // Hidden blocks take no height, so those passed on the way to row c are added back. With first
  // block 0, height 20, y 45 and blocks 1 to 3 hidden, c is 2 and the result is 0 + 1 + 2 + 3 = 6.
  for (QTextBlock b = first; b.isValid() && visible < c + 1; b = b.next()) {
    if (b.isVisible()) ++visible;
    else ++hidden;
  }
  return static_cast<uint64_t>(first.blockNumber() + 1 + c + hidden);
}

void LeftSide::toggleBookmark(uint64_t line) {
  QTextBlock b = editor_->document()->findBlockByNumber(static_cast<int>(line) - 1);
  if (!b.isValid() || line == 0) return;
  auto* rec = dynamic_cast<BaseEditor::JumpBookmark*>(b.userData());
  if (!rec) {
    rec = new BaseEditor::JumpBookmark(b.blockNumber(), editor_, b);
    // The block owns the record from here on.
    b.setUserData(rec);
  }
  rec->marked = !rec->marked;
}

void LeftSide::mousePressEvent(QMouseEvent* event) {
  const int x = event->pos().x();
  const uint64_t line = lineAt(event->pos().y());
  const int W = sizeHint().width();
  if (x <= 16) {
    // An error or warning on the line takes the press before the bookmark does.
    if (isErrorLine(line)) {
      emit ErrorLineNo(line);
      return;
    }
    if (isWarningLine(line)) {
      emit WarningLineNo(line);
      return;
    }
    auto it = std::find(bookmarkLines_.begin(), bookmarkLines_.end(), line);
    if (it != bookmarkLines_.end()) bookmarkLines_.erase(it);
    else bookmarkLines_.push_back(line);
    toggleBookmark(line);
    update();
  } else if (x < W - 16) {
    currentLine_ = line;
    emit LineNo(line);
    update();
  } else {
    emit fold_area_press(line);
    update();
  }
}

void LeftSide::mouseMoveEvent(QMouseEvent* event) {
  const int x = event->pos().x();
  const int W = sizeHint().width();
  QString tip;
  if (x > 16 && x < W - 16) {
    const int line = static_cast<int>(lineAt(event->pos().y()));
    if (errorTips_.contains(line)) tip = wrapTip(errorTips_.value(line));
    else if (warningTips_.contains(line)) tip = wrapTip(warningTips_.value(line));
  }
  setToolTip(tip);
}

void LeftSide::paintEvent(QPaintEvent* event) { editor_->paintLeftSide(event); }

}  // namespace gui
