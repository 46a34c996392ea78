// A colour dialog: a hue-saturation area (ColorSelectBlock, hue left to
// right, saturation top to bottom, at middle lightness), red, green and
// blue spin boxes, a preview and a row of preset swatches
// (ReservedColorBlock).  The spin boxes move the area's marker; a colour
// picked in the area fills the spin boxes without echoing back into it.
//
// Object names: "ColorSelectBlock", "Red", "Green", "Blue", "ColorPreview",
// the swatches "ReservedColor0".."ReservedColor<n-1>", the buttons "OK" and
// "Cancel".
#pragma once

#include <QColor>
#include <QDialog>
#include <QFrame>
#include <QPoint>
#include <QWidget>

class QSpinBox;

class ColorSelectBlock : public QWidget {
  Q_OBJECT
 public:
  explicit ColorSelectBlock(QWidget* parent = nullptr);

  // Moves the marker to the colour's place: x = width * hue / 360,
  // y = height * saturation / 255 (a colour without hue has hue -1), and
  // shows it.
  void setMarker(const QColor& color);
  QPoint markerPosition() const { return marker_; }
  bool markerShown() const { return marker_shown_; }
  // The colour at a point of the area.
  QColor colorAt(const QPoint& point) const;

  QSize sizeHint() const override { return QSize(360, 256); }

 signals:
  void sigColorChanged(QColor color);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void pick(const QPoint& point);

  QPoint marker_;
  bool marker_shown_ = false;
};

class ReservedColorBlock : public QFrame {
  Q_OBJECT
 public:
  explicit ReservedColorBlock(const QColor& color, QWidget* parent = nullptr);
  const QColor& color() const { return color_; }
  QSize sizeHint() const override { return QSize(24, 24); }

 signals:
  void sigSelected();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QColor color_;
};

class ColorPickerDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ColorPickerDialog(const QColor& initial = Qt::white, QWidget* parent = nullptr);

  const QColor& currentColor() const { return color_; }
  // Shows a colour as if the spin boxes had been set to it.
  void setCurrentColor(const QColor& color);
  // The preview and the spin boxes show the current colour (spin signals
  // blocked).
  void showColor();

  QSpinBox* redBox() const { return red_; }
  QSpinBox* greenBox() const { return green_; }
  QSpinBox* blueBox() const { return blue_; }
  QWidget* preview() const { return preview_; }
  ColorSelectBlock* selectBlock() const { return block_; }

 public slots:
  void slotUpdateColorFromRGB();
  void slotUpdateColorFromSelectionArea(QColor color);

 private:
  void setPreviewColor(const QColor& color);

  QColor color_;
  QSpinBox* red_;
  QSpinBox* green_;
  QSpinBox* blue_;
  QWidget* preview_;
  ColorSelectBlock* block_;
};
