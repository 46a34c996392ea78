// The colour dialog: spin boxes, hue-saturation area and swatches.
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include "gui/color_picker.h"
#include "gui_test_app.h"
#include "screen_support.h"

namespace {

// Drives the colour dialog through each of its three inputs and checks that the others follow: the
// spin boxes, the hue-saturation area and a swatch. Every test gets a fresh, shown dialog from the
// fixture, opened on (10, 20, 30), with the area sized so that a marker position can be compared
// directly with a colour's hue and saturation. The tests rely on that size, so the fixture waits
// for it before they begin.
QColor PreviewColor(const ColorPickerDialog& d) { return d.preview()->palette().brush(QPalette::Window).color(); }

struct ColorPicker : ::testing::Test {
  void SetUp() override {
    // Widgets need the application object, so this comes before the dialog is made.
    gui_test::App();
    dialog = std::make_unique<ColorPickerDialog>(QColor(10, 20, 30));
    dialog->show();
    // A 360 x 255 area makes the marker's place the hue and the saturation.
    dialog->selectBlock()->setFixedSize(360, 255);
    // The layout may apply the new size only in a later turn of the event loop. If it never does,
    // the assertion ends the setup and the test body does not run.
    ASSERT_TRUE(gui_test::SpinUntil([&] { return dialog->selectBlock()->width() == 360; }));
  }
  std::unique_ptr<ColorPickerDialog> dialog;
};

TEST_F(ColorPicker, SpinBoxesSetTheColourThePreviewAndTheMarker) {
  EXPECT_EQ(dialog->redBox()->value(), 10);
  EXPECT_EQ(PreviewColor(*dialog), QColor(10, 20, 30));
  // The opening colour alone places no marker; it shows once a colour has been set.
  EXPECT_FALSE(dialog->selectBlock()->markerShown());
  struct Case {
    int r, g, b;
  } cases[] = {{255, 0, 0}, {0, 128, 255}, {200, 180, 20}, {90, 90, 90}};
  for (const Case& c : cases) {
    // The boxes change one at a time, so the dialog passes through mixed colours; going from the
    // first case to the second it holds (0, 0, 0) and (0, 128, 0) on the way. Only the end is
    // checked.
    dialog->redBox()->setValue(c.r);
    dialog->greenBox()->setValue(c.g);
    dialog->blueBox()->setValue(c.b);
    const QColor want(c.r, c.g, c.b);
    EXPECT_EQ(dialog->currentColor(), want);
    EXPECT_EQ(PreviewColor(*dialog), want);
    // The colour must be set for the disabled group as well, or a disabled preview would show
    // another one.
    EXPECT_EQ(dialog->preview()->palette().brush(QPalette::Disabled, QPalette::Window).color(), want);
    // Grey has no hue (-1): 360 * -1 / 360 truncates to -1.
    EXPECT_EQ(dialog->selectBlock()->markerPosition(), QPoint(want.hslHue(), want.hslSaturation()))
        << c.r << "," << c.g << "," << c.b;
    EXPECT_TRUE(dialog->selectBlock()->markerShown());
  }
  // Relies on grey being the last case.
  EXPECT_EQ(dialog->selectBlock()->markerPosition().x(), -1);
}

TEST_F(ColorPicker, AColourPickedInTheAreaFillsTheSpinBoxesWithoutEchoingBack) {
  ColorSelectBlock* area = dialog->selectBlock();
  QSignalSpy picked(area, &ColorSelectBlock::sigColorChanged);
  // On the 360 x 255 area this point stands for hue 240 and saturation 200, as checked below.
  const QPoint at(240, 200);
  QTest::mouseClick(area, Qt::LeftButton, Qt::NoModifier, at);
  // One click must report one colour; a second report would fail here.
  ASSERT_EQ(picked.size(), 1);
  const QColor color = picked.last().at(0).value<QColor>();
  EXPECT_EQ(color, area->colorAt(at));
  EXPECT_EQ(color.hslHue(), 240);
  EXPECT_EQ(color.hslSaturation(), 200);
  EXPECT_EQ(dialog->currentColor(), color);
  EXPECT_EQ(dialog->redBox()->value(), color.red());
  EXPECT_EQ(dialog->blueBox()->value(), color.blue());
  EXPECT_EQ(PreviewColor(*dialog), color);
  // The marker stays where it was clicked: the spin boxes did not move it
  // to the place of their rounded colour.
  EXPECT_EQ(area->markerPosition(), at);
  qn_test::SaveScreen(dialog.get(), "color_picker_picked");
  // Dragging out of the area keeps the marker on its edge.
  QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  // Sent directly to the area with the left button held, since the point lies outside it. x 500 is
  // held to 359, the last column of 360, and y -20 to 0.
  QMouseEvent move(QEvent::MouseMove, QPointF(500, -20), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(area, &move);
  EXPECT_EQ(area->markerPosition(), QPoint(359, 0));
}

TEST_F(ColorPicker, ASwatchChoosesItsColour) {
  auto* swatch = dialog->findChild<ReservedColorBlock*>("ReservedColor2");
  ASSERT_NE(swatch, nullptr);
  QSignalSpy selected(swatch, &ReservedColorBlock::sigSelected);
  QTest::mouseClick(swatch, Qt::LeftButton);
  EXPECT_EQ(selected.size(), 1);
  EXPECT_EQ(dialog->currentColor(), swatch->color());
  EXPECT_EQ(dialog->greenBox()->value(), swatch->color().green());
  // Unlike a pick in the area, a swatch does move the marker to its colour's place.
  EXPECT_EQ(dialog->selectBlock()->markerPosition(),
            QPoint(swatch->color().hslHue(), swatch->color().hslSaturation()));
}

}  // namespace
