// The device combo box, the notice bar, the bit-value editor and the
// suffix helpers, on a real X server with screens.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "gui/small_widgets.h"
#include "gui_test_app.h"
#include "screen_support.h"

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
  QTest::qWait(50);
  const int start = bar.scroller()->textPosition();
  QTest::qWait(500);
  const int moved = start - bar.scroller()->textPosition();
  EXPECT_NEAR(moved, 50, 15);
  EXPECT_FALSE(qn_test::SaveScreen(&bar, "notice_bar").empty());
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
  EXPECT_FALSE(qn_test::SaveScreen(&editor, "bin_editor_raised").empty());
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
