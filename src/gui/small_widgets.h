// Small widgets of the main windows: the device combo box, the notice bar
// whose text runs from right to left at 100 pixels per second, the bit-value
// editor of the eFuse fields, and the file-suffix helpers.
#pragma once

#include <QColor>
#include <QComboBox>
#include <QPropertyAnimation>
#include <QStringList>
#include <QWidget>

#include "gui/tcl_controls.h"

class QPushButton;

namespace gui {

class DeviceCBox : public QComboBox {
  Q_OBJECT
 public:
  explicit DeviceCBox(QWidget* parent = nullptr);
  void addDevice(const QString& name);
  void setDevices(const QStringList& names);
  void setNoHardware();
  QString currentDeviceName() const;
};

class ScrollTextWidget : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int textPosition READ textPosition WRITE setTextPosition)
 public:
  ScrollTextWidget(const QString& text, QWidget* parent = nullptr);
  int textPosition() const { return text_position_; }
  void setTextPosition(int x);
  void setTextColor(const QColor& c) { color_ = c; update(); }
  int textWidth() const { return text_width_; }
 public slots:
  void onAnimationFinished();
 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
 private:
  QString text_;
  QColor color_ = Qt::black;
  int text_position_ = 0;
  int text_width_ = 0;
  QPropertyAnimation* animation_;
};

class ScrollTextBar : public QWidget {
  Q_OBJECT
 public:
  ScrollTextBar(const QString& text, QWidget* parent = nullptr);
  ScrollTextWidget* scroller() const { return scroller_; }
  QPushButton* closeButton() const { return close_; }
 private:
  ScrollTextWidget* scroller_;
  QPushButton* close_;
};

// A bit box is scriptable: a bit the user sets is recorded as
// set_comb_value on the box's id ("<editor id>_<box index>", given when
// the editor is named).  A box of a secret field (setSecretField) records
// no bit: its line names the field and the value "*", which no control
// takes, so the replay of a secret bit fails at that line instead of
// burning another value.
class BinCombox : public TclComboBox {
  Q_OBJECT
 public:
  explicit BinCombox(QWidget* parent = nullptr);
  bool changed = false;
  QString referenceBit;
  static const char* const kNormalStyle;
  static const char* const kChangedStyle;
  void setSecretField(const QString& field_id) { secret_field_ = field_id; }
 public slots:
  void slotIndexChanged(QString text);
 protected:
  void recordChoice(const QString& value) override;
 private:
  QString secret_field_;
};

class BinEditor : public QWidget {
  Q_OBJECT
 public:
  BinEditor(int bits, QWidget* parent = nullptr);
  QString getValue(bool reversed = false) const;
  void setValue(const QString& bits, bool reversed = false);
  int getBitValue(int index) const;
  const QList<BinCombox*>& boxes() const { return boxes_; }
 signals:
  void sigValueChanged();
 public slots:
  void slotIndexChange(QString);
 private:
  QList<BinCombox*> boxes_;
};

bool hasFileSuffix(const QString& path, const QString& suffix, bool case_sensitive);
bool isSuffixInList(const QString& path, const QStringList& suffixes, bool case_sensitive);

}  // namespace gui
