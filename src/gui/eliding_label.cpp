/*
 * Paints a label's text cut to the current width, working out the cut at paint time, so it follows
 * resizes and new text without stored state. The mode also sets the size policy.
 */
#include "gui/eliding_label.h"

#include <QPainter>
#include <QStyle>

namespace gui {

ElidingLabel::ElidingLabel(QWidget* parent) : ElidingLabel(QString(), parent) {}

ElidingLabel::ElidingLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setElideMode(Qt::ElideRight);
}

void ElidingLabel::setElideMode(Qt::TextElideMode mode) {
  elide_mode_ = mode;
  // Painting in this mode never touches the tool tip, so one left from an elided paint is cleared
  // here.
  if (mode == Qt::ElideNone) setToolTip(QString());
  setSizePolicy(QSizePolicy(mode == Qt::ElideNone ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                            QSizePolicy::Preferred, QSizePolicy::Label));
  update();
}

QString ElidingLabel::shownText() const {
  if (elide_mode_ == Qt::ElideNone) return text();
  // An unset indent (-1) counts as 0: contents 100 wide with margin 2 leave 96.
  const int width = contentsRect().width() - 2 * margin() - (indent() > 0 ? indent() : 0);
  return fontMetrics().elidedText(text(), elide_mode_, std::max(width, 0));
}

void ElidingLabel::paintEvent(QPaintEvent* event) {
  // Rich text also goes to QLabel, as drawItemText would not lay out its markup.
  if (elide_mode_ == Qt::ElideNone || textFormat() == Qt::RichText) {
    QLabel::paintEvent(event);
    return;
  }
  const QString shown = shownText();
  // The whole text in the tool tip while it is cut.
  const QString tip = shown == text() ? QString() : text();
  if (toolTip() != tip) setToolTip(tip);
  QPainter painter(this);
  drawFrame(&painter);
  const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  style()->drawItemText(&painter, area, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                        isEnabled(), shown, foregroundRole());
}

}  // namespace gui
