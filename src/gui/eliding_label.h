// A label that shortens its text to its width with an elide mode
// (property "elideMode"); an elided text shows whole in the tool tip.
// Qt::ElideNone is a plain label; any other mode lets layouts ignore the
// text's width.
#pragma once

#include <QLabel>

namespace gui {

class ElidingLabel : public QLabel {
  Q_OBJECT
  Q_PROPERTY(Qt::TextElideMode elideMode READ elideMode WRITE setElideMode)
 public:
  explicit ElidingLabel(QWidget* parent = nullptr);
  explicit ElidingLabel(const QString& text, QWidget* parent = nullptr);

  Qt::TextElideMode elideMode() const { return elide_mode_; }
  void setElideMode(Qt::TextElideMode mode);
  // The text as painted at the label's present width.
  QString shownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Qt::TextElideMode elide_mode_ = Qt::ElideRight;
};

}  // namespace gui
