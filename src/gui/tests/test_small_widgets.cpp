// The device combo box, the notice bar, the bit-value editor and the
// suffix helpers, on a real X server with screens.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

#include "gui/small_widgets.h"
#include "gui_test_app.h"
#include "screen_support.h"

namespace {

// The leftmost column of a saved screen, within a rectangle, that holds a
// pixel the test looks for; -1 when none does.
template <class Pred>
int LeftmostColumn(const std::string& png, const QRect& area, Pred wanted) {
  const QImage img(QString::fromStdString(png));
  for (int x = area.left(); x <= area.right() && x < img.width(); ++x)
    for (int y = area.top(); y <= area.bottom() && y < img.height(); ++y)
      if (wanted(QColor(img.pixel(x, y)))) return x;
  return -1;
}

bool Greenish(const QColor& c) { return c.green() > c.red() + 40 && c.green() > c.blue() + 40; }
bool Reddish(const QColor& c) { return c.red() > 150 && c.green() < 100 && c.blue() < 100; }

}  // namespace

TEST(DeviceCBox, ItemsAndNames) {
  gui_test::App();
  gui::DeviceCBox box;
  box.addDevice("A");
  box.addDevice("B");
  EXPECT_EQ(box.itemText(1), "1:B");
  EXPECT_EQ(box.itemData(1).toInt(), 1);
  struct Case {
    QString text;
    QString name;
  } cases[] = {{"1: NAME ", "NAME"}, {"2:a:b", "a"}, {"No hardware", ""}};
  for (const Case& c : cases) {
    box.clear();
    box.addItem(c.text);
    EXPECT_EQ(box.currentDeviceName(), c.name) << c.text.toStdString();
  }
  box.setNoHardware();
  EXPECT_EQ(box.count(), 1);
  EXPECT_FALSE(box.itemData(0).isValid());
}

TEST(NoticeBar, TextRunsLeftAtAHundredPixelsPerSecond) {
  gui_test::App();
  gui::ScrollTextBar bar("Cable not found: check the connection");
  bar.resize(400, 40);
  bar.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
  QTest::qWait(200);  // the text enters from the right
  QElapsedTimer clock;
  const int start = bar.scroller()->textPosition();
  clock.start();
  const std::string first = qn_test::SaveScreen(&bar, "notice_bar_start");
  const qint64 first_done = clock.elapsed();
  QTest::qWait(static_cast<int>(std::max<qint64>(0, 500 - clock.elapsed())));
  const int moved = start - bar.scroller()->textPosition();
  const qint64 waited = clock.elapsed();  // 500 ms, more on a busy machine
  EXPECT_NEAR(moved, waited / 10.0, 15) << waited << " ms";
  const qint64 later_from = clock.elapsed();
  const std::string later = qn_test::SaveScreen(&bar, "notice_bar");
  const qint64 later_done = clock.elapsed();
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(later.empty());
  // On the screens: the (green) text's left edge has moved as far, at
  // 100 px/s between the two grabs (each somewhere within its own call).
  const QRect area = bar.scroller()->geometry();
  const int x0 = LeftmostColumn(first, area, Greenish), x1 = LeftmostColumn(later, area, Greenish);
  ASSERT_GE(x0, 0);
  ASSERT_GE(x1, 0);
  const double between = (later_from + later_done) / 2.0 - first_done / 2.0;
  const double slack = (first_done + (later_done - later_from)) / 20.0;
  EXPECT_NEAR(x0 - x1, between / 10.0, 15 + slack);
  bar.closeButton()->click();
  EXPECT_FALSE(bar.isVisible());
}

TEST(BinEditor, ValuesLockOnesAndMarkChanges) {
  gui_test::App();
  gui::BinEditor one(0);
  EXPECT_EQ(one.boxes().size(), 1);
  gui::BinEditor editor(4);
  editor.setValue("0101");
  EXPECT_EQ(editor.getValue(), "0101");
  EXPECT_FALSE(editor.boxes()[1]->isEnabled());
  EXPECT_FALSE(editor.boxes()[3]->isEnabled());
  EXPECT_TRUE(editor.boxes()[0]->isEnabled());
  editor.setValue("0101", true);
  EXPECT_EQ(editor.getValue(false), "1010");
  EXPECT_FALSE(editor.boxes()[0]->isEnabled());
  editor.setValue("011");  // another length: nothing
  EXPECT_EQ(editor.getValue(), "1010");
  editor.setValue("0x00");
  EXPECT_EQ(editor.getBitValue(1), 0);
  EXPECT_EQ(editor.getValue(), "000");

  editor.setValue("0000");
  editor.resize(200, 30);
  editor.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
  QSignalSpy changed(&editor, &gui::BinEditor::sigValueChanged);
  editor.boxes()[2]->setCurrentIndex(1);  // the user raises bit 2
  EXPECT_EQ(changed.count(), 1);
  EXPECT_TRUE(editor.boxes()[2]->changed);
  EXPECT_TRUE(editor.boxes()[2]->styleSheet().contains("color:red"));
  QTest::qWait(50);
  const std::string png = qn_test::SaveScreen(&editor, "bin_editor_raised");
  ASSERT_FALSE(png.empty());
  // The raised box draws its "1" red; the others are not red.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(LeftmostColumn(png, editor.boxes()[i]->geometry(), Reddish) >= 0, i == 2) << "box " << i;
  editor.boxes()[2]->setCurrentIndex(0);
  EXPECT_FALSE(editor.boxes()[2]->changed);
}

TEST(FileSuffix, Table) {
  EXPECT_TRUE(gui::hasFileSuffix("run.TCL", "tcl", false));
  EXPECT_FALSE(gui::hasFileSuffix("run.TCL", "tcl", true));
  EXPECT_FALSE(gui::hasFileSuffix("run", "tcl", false));
  EXPECT_FALSE(gui::hasFileSuffix("", "tcl", false));
  EXPECT_TRUE(gui::isSuffixInList("a.bit", {"bin", "bit"}, false));
  EXPECT_FALSE(gui::isSuffixInList("a.bit", {}, false));
}
