/*
 * A colour dialog whose area, spin boxes and swatches share one current colour. A pick in the area
 * goes by signal to the dialog, which stores the colour and fills the boxes and the preview; an
 * edited box goes the other way and moves the area's marker. Every write into the boxes is made
 * with their signals blocked, which keeps the two directions from feeding each other. Mouse events
 * of the user on the area and the swatches are also written to the script recording.
 */
#include "gui/color_picker.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/gui_cmd_manager.h"
#include "gui/record_line.h"
#include "gui/tcl_dialog_wrappers.h"
#include "gui/tcl_values.h"

namespace {

constexpr int kLightness = 128;  // the area's colours are at middle lightness

// The user's mouse event at `pos` as the line that replays it.
void RecordMouse(const QObject* target, QEvent::Type type, const QPoint& pos, int buttons) {
  // Nothing is written while a script plays, so replayed events are not recorded a second time.
  if (!gui::GuiCmdManager::isRecording() || gui::GuiCmdManager::isRunningTclScript()) return;
  // The fields are type, position, button, buttons held and a closing 0: a left press at (90, 64)
  // becomes "2,90_64,1,1,0".
  const QString event = QStringLiteral("%1,%2_%3,%4,%5,0")
                            .arg(static_cast<int>(type))
                            .arg(pos.x())
                            .arg(pos.y())
                            .arg(static_cast<int>(Qt::LeftButton))
                            .arg(buttons);
  gui::GuiCmdManager::recordLine(
      gui::composeRecordLine(QStringLiteral("send_custom_event"), target->objectName(), {{QStringLiteral("-event"), event}}));
}

// The order matters: a colour's index becomes its swatch's object name, ReservedColor0 to
// ReservedColor14, and recorded lines address swatches by that name.
const QColor kReservedColors[] = {Qt::black,   Qt::white,  Qt::red,      Qt::darkRed,    Qt::green,
                                  Qt::darkGreen, Qt::blue, Qt::darkBlue, Qt::cyan,       Qt::magenta,
                                  Qt::yellow,  Qt::gray,   Qt::darkYellow, Qt::darkCyan, Qt::darkMagenta};

}  // namespace

// ---- hue-saturation area -------------------------------------------------------

ColorSelectBlock::ColorSelectBlock(QWidget* parent) : QWidget(parent) {
  gui::initScriptable(this, QStringLiteral("ColorSelectBlock"), false);
  setMinimumSize(180, 128);
  setCursor(Qt::CrossCursor);
}

// Only hue and saturation have a place in the area, so black, white and every grey land at the top
// left. Their hue of -1 gives an x of -1 at width 360, and 0 at width 180, where the division
// truncates.
void ColorSelectBlock::setMarker(const QColor& color) {
  const int h = color.hslHue();
  const int s = color.hslSaturation();
  marker_ = QPoint(width() * h / 360, height() * s / 255);
  marker_shown_ = true;
  update();
}

QColor ColorSelectBlock::colorAt(const QPoint& point) const {
  // At least 1, so that an area without size does not divide by zero.
  const int w = std::max(width(), 1);
  const int h = std::max(height(), 1);
  // The hue stops at 359, the highest QColor takes. In a 360 by 256 area the point (120, 128)
  // gives hue 120 and saturation 128 * 255 / 256 = 127.
  const int hue = std::clamp(point.x() * 360 / w, 0, 359);
  const int saturation = std::clamp(point.y() * 255 / h, 0, 255);
  return QColor::fromHsl(hue, saturation, kLightness);
}

void ColorSelectBlock::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect area = rect();
  // Hue across, then a wash from grey (no saturation, top) to full colour.
  QLinearGradient hues(area.topLeft(), area.topRight());
  // Seven stops 60 degrees apart; the last is held at 359 because 360 is outside QColor's hue
  // range.
  for (int i = 0; i <= 6; ++i) hues.setColorAt(i / 6.0, QColor::fromHsl(std::min(i * 60, 359), 255, kLightness));
  painter.fillRect(area, hues);
  QLinearGradient wash(area.topLeft(), area.bottomLeft());
  wash.setColorAt(0, QColor::fromHsl(0, 0, kLightness));
  QColor clear = QColor::fromHsl(0, 0, kLightness);
  clear.setAlpha(0);
  wash.setColorAt(1, clear);
  painter.fillRect(area, wash);
  // A white ring inside a black one stays visible on light and dark colours alike.
  if (marker_shown_) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 2));
    painter.drawEllipse(marker_, 5, 5);
    painter.setPen(QPen(Qt::white, 1));
    painter.drawEllipse(marker_, 4, 4);
  }
}

void ColorSelectBlock::pick(const QPoint& point) {
  // A drag keeps sending moves after the pointer has left the widget, so the point is held to the
  // nearest edge.
  const QPoint inside(std::clamp(point.x(), 0, std::max(width() - 1, 0)),
                      std::clamp(point.y(), 0, std::max(height() - 1, 0)));
  marker_ = inside;
  marker_shown_ = true;
  update();
  // The dialog's slot for this signal leaves the marker alone, so it stays exactly under the
  // pointer and is not recomputed from rounded colour values.
  emit sigColorChanged(colorAt(inside));
}

void ColorSelectBlock::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Events from the window system are spontaneous, those sent by the program are not: a replayed
  // press picks its colour but does not arm the recording in the release handler.
  picking_ = event->spontaneous();
  pick(event->pos());
}

void ColorSelectBlock::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !picking_) return;
  picking_ = false;
  // A drag ends where its last pick was: the replay presses there once.
  RecordMouse(this, QEvent::MouseButtonPress, marker_, static_cast<int>(Qt::LeftButton));
}

void ColorSelectBlock::mouseMoveEvent(QMouseEvent* event) {
  // A move event carries no button of its own, so the held buttons are tested here and not
  // button().
  if (event->buttons() & Qt::LeftButton) pick(event->pos());
}

// ---- preset swatch -------------------------------------------------------------

ReservedColorBlock::ReservedColorBlock(const QColor& color, QWidget* parent) : QFrame(parent), color_(color) {
  gui::initScriptable(this, QStringLiteral("ReservedColor"), false);
  setFrameShape(QFrame::Box);
  setFixedSize(24, 24);
  setToolTip(color.name());
}

void ReservedColorBlock::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(contentsRect(), color_);
  // The frame is drawn by the base class with a painter of its own, and a widget takes only one
  // active painter at a time, so this one has to end first.
  painter.end();
  QFrame::paintEvent(event);
}

void ReservedColorBlock::mouseReleaseEvent(QMouseEvent* event) {
  // Letting go outside the swatch cancels the choice, as with a push button.
  if (event->button() != Qt::LeftButton || !rect().contains(event->pos())) return;
  // The buttons field is 0 because the left button is no longer held at its own release.
  if (event->spontaneous()) RecordMouse(this, QEvent::MouseButtonRelease, event->pos(), 0);
  emit sigSelected();
}

// ---- dialog --------------------------------------------------------------------

ColorPickerDialog::ColorPickerDialog(const QColor& initial, QWidget* parent)
    : gui::TclDialog(QStringLiteral("ColorPickerDialog"), parent), color_(initial) {
  setWindowTitle(tr("Select Color"));
  block_ = new ColorSelectBlock;
  auto make_spin = [](const QString& name) {
    auto* spin = new gui::TclSpinBox(name);
    spin->setRange(0, 255);
    return spin;
  };
  red_ = make_spin(QStringLiteral("Red"));
  green_ = make_spin(QStringLiteral("Green"));
  blue_ = make_spin(QStringLiteral("Blue"));
  preview_ = new QWidget;
  preview_->setObjectName(QStringLiteral("ColorPreview"));
  preview_->setAutoFillBackground(true);
  preview_->setMinimumSize(60, 40);

  auto* values = new QFormLayout;
  values->addRow(tr("Red:"), red_);
  values->addRow(tr("Green:"), green_);
  values->addRow(tr("Blue:"), blue_);
  values->addRow(preview_);
  auto* top = new QHBoxLayout;
  top->addWidget(block_, 1);
  top->addLayout(values);

  auto* swatches = new QGridLayout;
  int n = 0;
  for (const QColor& c : kReservedColors) {
    auto* swatch = new ReservedColorBlock(c);
    swatch->setObjectName(QStringLiteral("ReservedColor%1").arg(n));
    swatches->addWidget(swatch, 0, n++);
    connect(swatch, &ReservedColorBlock::sigSelected, this, [this, swatch] { setCurrentColor(swatch->color()); });
  }
  // The empty column after the last swatch takes the spare width, which keeps the swatches
  // together at the left.
  swatches->setColumnStretch(n, 1);

  auto* buttons = new gui::TclDialogButtonBox(QStringLiteral("ColorPickerButtons"));
  buttons->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OK"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("Cancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addLayout(swatches);
  layout->addWidget(buttons);

  for (QSpinBox* spin : {red_, green_, blue_})
    connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), this, &ColorPickerDialog::slotUpdateColorFromRGB);
  connect(block_, &ColorSelectBlock::sigColorChanged, this, &ColorPickerDialog::slotUpdateColorFromSelectionArea);
  // Fills the boxes and the preview from the initial colour. The area's marker is not set here, so
  // it stays hidden until a colour is picked, typed or chosen from a swatch.
  showColor();
}

void ColorPickerDialog::setPreviewColor(const QColor& color) {
  // The new background shows because the constructor turned on autoFillBackground for the preview.
  QPalette palette = preview_->palette();
  palette.setBrush(QPalette::All, QPalette::Window, QBrush(color, Qt::SolidPattern));
  preview_->setPalette(palette);
}

void ColorPickerDialog::setCurrentColor(const QColor& color) {
  color_ = color;
  // The boxes change silently, so slotUpdateColorFromRGB does not run and the marker has to be
  // moved here.
  showColor();
  block_->setMarker(color_);
}

void ColorPickerDialog::slotUpdateColorFromRGB() {
  // Runs for each box the user changes and reads all three. setRgb without an alpha makes the
  // colour opaque.
  color_.setRgb(red_->value(), green_->value(), blue_->value());
  setPreviewColor(color_);
  block_->setMarker(color_);
}

void ColorPickerDialog::slotUpdateColorFromSelectionArea(QColor color) {
  color_ = color;
  for (auto [spin, value] : {std::pair{red_, color.red()}, {green_, color.green()}, {blue_, color.blue()}}) {
    // Unblocked, the first box would run slotUpdateColorFromRGB with one new and two old values:
    // going from white to (10, 20, 30), the colour would pass through (10, 255, 255) and the
    // marker would jump.
    const bool blocked = spin->blockSignals(true);
    spin->setValue(value);
    spin->blockSignals(blocked);
  }
  showColor();
}

void ColorPickerDialog::showColor() {
  setPreviewColor(color_);
  for (auto [spin, value] : {std::pair{red_, color_.red()}, {green_, color_.green()}, {blue_, color_.blue()}}) {
    // The earlier blocking state is kept and put back, so a box that a caller had already blocked
    // stays blocked.
    const bool blocked = spin->blockSignals(true);
    spin->setValue(value);
    spin->blockSignals(blocked);
  }
}
