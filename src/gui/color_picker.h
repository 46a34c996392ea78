// A colour dialog: a hue-saturation area (ColorSelectBlock, hue left to
// right, saturation top to bottom, at middle lightness), red, green and
// blue spin boxes, a preview and a row of preset swatches
// (ReservedColorBlock).  The spin boxes move the area's marker; a colour
// picked in the area fills the spin boxes without echoing back into it.
//
// Object names: "ColorSelectBlock", "Red", "Green", "Blue", "ColorPreview",
// the swatches "ReservedColor0".."ReservedColor<n-1>", the buttons "OK" and
// "Cancel" in the button box "ColorPickerButtons".
//
// The dialog is scriptable ("ColorPickerDialog"): typed or stepped spin
// values, the buttons, Escape and the window manager's close are recorded
// as for any control; a pick in the area is recorded when the mouse button
// is released, as a press at the point picked last
// (send_custom_event ... -event "2,<x>_<y>,1,1,0"), and a swatch chosen as
// the release on it ("3,<x>_<y>,1,0,0").
#pragma once

#include <QColor>
#include <QFrame>
#include <QPoint>
#include <QWidget>

#include "gui/tcl_windows.h"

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
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void pick(const QPoint& point);

  QPoint marker_;
  bool marker_shown_ = false;
  bool picking_ = false;  // a press of the user picked, its release not seen yet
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

class ColorPickerDialog : public gui::TclDialog {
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
