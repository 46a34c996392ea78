// The path field, the find bar and the text helpers, on a real X server with
// screens.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "gui/path_search.h"
#include "gui/tcl_controls.h"
#include "gui_test_app.h"
#include "screen_support.h"

TEST(TextHelpers, Table) {
  // Digits are grouped in fours from the right: 11111 is 1 and 1111, giving "1f". A leading zero
  // group is kept (00001111 gives "0f"), a leading x is dropped, and a group with a foreign
  // character, as in 1z10, gives 0.
  const std::pair<const char*, const char*> to_hex[] = {
      {"1010", "a"}, {"11111", "1f"}, {"x1010", "a"}, {"101", "5"}, {"", ""}, {"00001111", "0f"}, {"1z10", "0"}};
  for (const auto& c : to_hex) EXPECT_EQ(gui::binToHex(c.first), c.second) << c.first;
  // The prefix is optional and its case is free. "100000000" is 2 to the power 32, one more than a
  // 32-bit unsigned holds, so it is refused, as is a prefix without digits.
  const struct {
    const char* text;
    unsigned value;
    bool ok;
  } hex[] = {{"0x1F", 31, true}, {"0X1f", 31, true}, {"1f", 31, true}, {"", 0, false},
             {"0x", 0, false},   {"100000000", 0, false}, {"zz", 0, false}};
  for (const auto& c : hex) {
    // Starts at a value no row expects, so the failing rows prove that the result is set to 0 and
    // not left alone.
    unsigned v = 77;
    EXPECT_EQ(gui::parseHexText(c.text, v), c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  // Four bits for each digit: A is 1010 and 5 is 0101. Unlike parseHexText, this helper takes no
  // 0x prefix and answers with empty text.
  const std::pair<const char*, const char*> to_bin[] = {
      {"A5", "10100101"}, {"a5", "10100101"}, {"0xA5", ""}, {"", ""}, {"f0", "11110000"}, {"g", ""}};
  for (const auto& c : to_bin) EXPECT_EQ(gui::hexToBin(c.first), c.second) << c.first;
  // Numbers are padded to five digits and longer ones stay as they are. This makes text order
  // follow number order: ch00009 sorts before ch00010, while plain "ch9" would sort after "ch10".
  EXPECT_EQ(gui::zeroPadNumbers("ch12_3"), "ch00012_00003");
  EXPECT_EQ(gui::zeroPadNumbers("id123456"), "id123456");
  EXPECT_LT(gui::zeroPadNumbers("ch9"), gui::zeroPadNumbers("ch10"));
  // The result stops at the first NUL character, so "cd" is lost; other text comes out as UTF-8
  // bytes.
  EXPECT_EQ(gui::toStdString(QString("ab") + QChar(0) + "cd"), "ab");
  EXPECT_EQ(gui::toStdString(QString::fromUtf8("\xc3\xa9")), "\xc3\xa9");
  EXPECT_EQ(gui::intToText(-42), "-42");
}

TEST(PathWidget, SendsExistingFilesOfItsSuffixesInOpenModeOnly) {
  gui_test::App();
  QTemporaryDir dir;
  // The upper-case ending must match the suffix "bit" given below in lower case.
  const QString file = dir.filePath("design.BIT");
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  // A directory with a fitting suffix: the name alone must not be enough to send it.
  ASSERT_TRUE(QDir(dir.path()).mkdir("x.bit"));

  // The last argument selects the mode: 0 opens, 1 (used further down) saves. The suffix "DAT" is
  // put in lower case for the filter.
  gui::PathWidget open({"bit", "DAT"}, QString(), nullptr, 0);
  EXPECT_EQ(open.fileFilter(), "Bit File(*.bit);;Dat File(*.dat)");
  QSignalSpy sent(&open, &gui::PathWidget::SendFileName);
  open.setText(dir.filePath("x.bit"));
  open.setText(dir.filePath("missing.bit"));
  EXPECT_EQ(sent.count(), 0);
  open.setText(file);
  ASSERT_EQ(sent.count(), 1);
  EXPECT_EQ(sent[0][0].toString(), file);

  // The same existing file that was sent in open mode must send nothing here.
  gui::PathWidget save({"bit"}, QString(), nullptr, 1);
  QSignalSpy save_sent(&save, &gui::PathWidget::SendFileName);
  save.setText(file);
  EXPECT_EQ(save_sent.count(), 0);
}

TEST(SearchWidget, DirectionFlagsAndHighlight) {
  gui_test::App();
  gui::SearchWidget bar;
  bar.resize(900, 30);
  bar.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
  QSignalSpy search(&bar, &gui::SearchWidget::SigSearchContent);
  QSignalSpy highlight(&bar, &gui::SearchWidget::sigHighlightMatchedWords);
  // Reads the flags, the second signal argument, from the latest search. It needs at least one
  // recorded signal, as last() on an empty list is invalid.
  auto flags = [&] { return search.last()[1].value<QTextDocument::FindFlags>(); };

  bar.findField()->setText("   ");
  bar.upButton()->click();  // blanks only: nothing
  EXPECT_EQ(search.count(), 0);
  // The field still holds only blanks. They stop the backward button above but not this one, which
  // sends one search without flags.
  bar.downButton()->click();
  ASSERT_EQ(search.count(), 1);
  EXPECT_EQ(flags(), QTextDocument::FindFlags());

  gui::SearchWidget fresh;  // Enter searches forward although the flag starts backward
  QSignalSpy fresh_search(&fresh, &gui::SearchWidget::SigSearchContent);
  fresh.findField()->setText("cable");
  QTest::keyClick(fresh.findField(), Qt::Key_Return);
  ASSERT_EQ(fresh_search.count(), 1);
  EXPECT_FALSE(fresh_search[0][1].value<QTextDocument::FindFlags>() & QTextDocument::FindBackward);

  bar.findField()->setText("TDO");
  // One click gives both signals. The comparison is exact, so a leftover FindBackward bit would
  // fail it.
  bar.matchCaseBox()->click();  // re-finds forward and highlights without the backward bit
  EXPECT_EQ(flags(), QTextDocument::FindCaseSensitively);
  ASSERT_EQ(highlight.count(), 1);
  EXPECT_EQ(highlight.last()[0].toString(), "TDO");
  bar.wholeWordsBox()->click();
  // The boxes keep their state, so this backward search carries all three flags together.
  bar.upButton()->click();
  EXPECT_EQ(flags(), QTextDocument::FindBackward | QTextDocument::FindCaseSensitively | QTextDocument::FindWholeWords);
  bar.setMessage("3 matches");
  EXPECT_FALSE(qn_test::SaveScreen(&bar, "search_bar").empty());

  // The held highlight button: pressed shows, released clears.
  bar.highlightButton()->show();
  // A full press and release, after which the button must still be down: only slotUnHighlight()
  // lets it go.
  QTest::mouseClick(bar.highlightButton(), Qt::LeftButton);
  EXPECT_TRUE(bar.highlightButton()->isDown());
  EXPECT_EQ(highlight.last()[0].toString(), "TDO");
  bar.slotUnHighlight();
  // Keeps the event loop running while the button is released; the clearing then arrives as a
  // highlight signal with empty text.
  QTest::qWait(250);
  EXPECT_FALSE(bar.highlightButton()->isChecked());
  EXPECT_TRUE(highlight.last()[0].toString().isEmpty());

  QSignalSpy visible(&bar, &gui::SearchWidget::SetWidgetVisible);
  bar.closeButton()->click();
  EXPECT_FALSE(bar.isVisible());
  ASSERT_EQ(visible.count(), 1);
  EXPECT_FALSE(visible[0][0].toBool());
  // Setting the text also brings back the bar that the close button has just hidden.
  bar.SetCnt("USERCODE");
  EXPECT_TRUE(bar.isVisible());
  EXPECT_EQ(bar.findField()->text(), "USERCODE");
}

TEST(SmallPieces, CloseButtonWaitStepAndChildWindowSignal) {
  gui_test::App();
  QWidget parent;
  // A button needs both a name and a parent; lacking either, the result is null.
  EXPECT_EQ(gui::createCloseButton("", &parent), nullptr);
  EXPECT_EQ(gui::createCloseButton("x", nullptr), nullptr);
  gui::TclPushButton* close = gui::createCloseButton("close_btn", &parent);
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->objectName(), "close_btn");
  EXPECT_FALSE(close->icon().isNull());

  gui::DialogWait wait;
  // With a range of 0 to 3, five steps stop at 2, so waiting longer does not make the bar look
  // full.
  wait.bar()->setRange(0, 3);
  for (int i = 0; i < 5; ++i) wait.step();
  EXPECT_EQ(wait.bar()->value(), 2);  // one short of the maximum
  int source = 40;
  // Given a function, step() takes the bar's value from it instead of counting: one step lands on
  // 40.
  gui::DialogWait fed([&] { return source; });
  fed.step();
  EXPECT_EQ(fed.bar()->value(), 40);

  EXPECT_EQ(gui::SubWindowManager::instance(), gui::SubWindowManager::instance());
}
