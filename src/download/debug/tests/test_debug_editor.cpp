// The code editor and its gutter under Xvfb, and the SVF window's pure
// parts (statement list, report) as tables.  Screens of the checked states
// are saved under <build>/gui-screens/.
#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>

#include "gui/base_editor.h"
#include "gui/left_side.h"
#include "download/debug/svf_report.h"
#include "download_gui_fixture.h"

namespace {

using dl_gui::SvfScanRecord;

// ---- statement list and report -------------------------------------------------------------

TEST(SvfScanList, RecordsLinesAndParts) {
  const std::string text =
      "// head\n"
      "! note\n"
      "SIR 8 TDI (02);\r\n"
      "SDR 32 TDI (00000000)\n"
      "   TDO (12345678) MASK (FFFFFFFF);\n"
      "sdr 8 TDI (00);\n"                        // lower case: no record
      "RUNTEST 10 TCK;\n"                        // not a scan
      "SDR 8 TDI (aB) SMASK (FF) TDO (0f);\n"    // other keywords read and ignored
      "SDR x TDI (1);\n"                         // length not decimal
      "SDR 8 TDI (01); // trailing\n"            // the blank before // stays: joined
      "SDR 8 TDI (02);\n";
  const auto r = dl_gui::ParseSvfScanList(text);
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0].line, 3);
  EXPECT_EQ(r[0].length, 8);
  EXPECT_EQ(r[0].tdi, "02");
  EXPECT_EQ(r[1].line, 5);
  // Continuation lines are appended without their leading blanks and with no separator put in,
  // hence ")TDO" with nothing between. The report shows statements in this form, so a change of
  // the joining rule is visible to the user.
  EXPECT_EQ(r[1].statement, "SDR 32 TDI (00000000)TDO (12345678) MASK (FFFFFFFF);");
  EXPECT_EQ(r[1].tdo, "12345678");
  EXPECT_EQ(r[1].mask, "FFFFFFFF");
  EXPECT_EQ(r[2].tdi, "aB");
  EXPECT_EQ(r[2].tdo, "0f");
  // SMASK (FF) must not be taken for MASK. An empty mask has a meaning of its own in the report:
  // every bit is compared.
  EXPECT_EQ(r[2].mask, "");
  // A length that does not parse gives 0 but keeps the record, so the list still pairs up one to
  // one with the captured texts.
  EXPECT_EQ(r[3].length, 0);
  EXPECT_EQ(r[4].line, 11);
  EXPECT_EQ(r[4].statement, "SDR 8 TDI (01); SDR 8 TDI (02);");
  EXPECT_EQ(r[4].tdi, "01");
}

TEST(SvfReport, GroupsAndHex) {
  struct Case {
    const char* bits;
    const char* grouped;
    const char* hex;
  };
  // Grouping counts from the right, so a short group comes first: nine bits 100110011 become 1,
  // 0011, 0011 and in hex 133. Each group is followed by a blank, the last one too, and the
  // expected report lines below depend on that trailing blank.
  for (const Case& c : {Case{"", "", ""}, Case{"101", "101 ", "5"}, Case{"110101", "11 0101 ", "35"},
                        Case{"00010010", "0001 0010 ", "12"}, Case{"100110011", "1 0011 0011 ", "133"}}) {
    EXPECT_EQ(dl_gui::GroupByFour(c.bits), c.grouped) << c.bits;
    EXPECT_EQ(dl_gui::BitsToHex(c.bits), c.hex) << c.bits;
  }
  // Each hex digit gives four bits, most significant first: a is 1010 and 5 is 0101. One character
  // that is no hex digit empties the whole result, even though the 1 after the g is valid.
  EXPECT_EQ(dl_gui::HexToBits("a5"), "10100101");
  EXPECT_EQ(dl_gui::HexToBits("g1"), "");
}

// Runs the report builder on plain vectors and collects each emitted piece as one element. The
// number of texts is passed apart from the records, so a test can hand over too few; the getter
// indexes without a check, so the builder may ask only for indexes below that number.
std::vector<std::string> Report(const std::vector<SvfScanRecord>& records, const std::vector<std::string>& texts,
                                int mode) {
  std::vector<std::string> out;
  dl_gui::BuildReadbackReport(
      records, texts.size(), [&](size_t i) -> const std::string& { return texts[i]; }, mode,
      [&](const std::string& t) { out.push_back(t); });
  return out;
}

// Capture order is the reverse of the written order.
std::string Captured(const std::string& msb_first) { return std::string(msb_first.rbegin(), msb_first.rend()); }

TEST(SvfReport, VerdictsAndDetails) {
  const std::string eq60(60, '='), dash60(60, '-');
  const auto recs = dl_gui::ParseSvfScanList(
      "SIR 8 TDI (02);\n"
      "SDR 32 TDI (00000000) TDO (12345678) MASK (FFFFFFFF);\n"
      "SDR 8 TDI (00) TDO (F0);\n"
      "SDR 8 TDI (00) TDO (FF) MASK (0F);\n");
  ASSERT_EQ(recs.size(), 4u);
  // 10000001 reads the same in both directions, so it needs no Captured() around it; it prints as
  // 81.
  const std::string ir = "10000001";  // what the TAP shifts out of IR
  // All pass: mode 0 prints the statement without TDO, mode 1 nothing.
  {
    // The last text is 0F where the reference is FF. MASK 0F compares the low four bits only, and
    // those are ones on both sides, so the statement passes.
    const auto out = Report(recs, {ir, Captured(dl_gui::HexToBits("12345678")), Captured("11110000"),
                                   Captured("00001111")},
                            0);
    // Three pieces only: the SIR, which has no TDO to compare with, the ruler and the verdict. The
    // three SDR statements passed and leave no line in mode 0.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], "Line 1\t: TDI (02), Real TDO (81) \n");
    EXPECT_EQ(out[1], eq60);
    EXPECT_EQ(out[2], ">> Program Success");
    const auto quiet = Report(recs, {ir, Captured(dl_gui::HexToBits("12345678")), Captured("11110000"),
                                     Captured("00001111")},
                              1);
    EXPECT_EQ(quiet, (std::vector<std::string>{eq60, ">> Program Success"}));
  }
  // Two failing statements; the masked-off nibble of line 4 does not count.
  {
    // 12345679 differs from 12345678 in the last bit only. Error positions count from 0 at the
    // most significant bit, so a 32-bit word reports 31. E6 is 11100110: under MASK 0F positions 4
    // to 7 hold 0110 against 1111, which leaves 4 and 7; the zero at position 3 is masked off.
    const auto out = Report(recs, {ir, Captured(dl_gui::HexToBits("12345679")), Captured("11110000"),
                                   Captured("11100110")},
                            1);
    ASSERT_EQ(out.size(), 7u);
    // A failing statement comes out as one multi-line piece, with reference, mask and real value
    // grouped alike so that the columns line up for the eye.
    EXPECT_EQ(out[0],
              "Line 2\t: TDI (00000000), Ref TDO (12345678), MASK (FFFFFFFF), Real TDO (12345679)\n"
              "\tRef TDO  : 0001 0010 0011 0100 0101 0110 0111 1000 \n"
              "\tMASK     : 1111 1111 1111 1111 1111 1111 1111 1111 \n"
              "\tReal TDO : 0001 0010 0011 0100 0101 0110 0111 1001 \n");
    EXPECT_EQ(out[1], dash60);
    // rfind with start 0 is a prefix test: only the first line of this piece is compared, the bit
    // rows after it are left open.
    EXPECT_EQ(out[2].rfind("Line 4\t: TDI (00), Ref TDO (FF), MASK (0F), Real TDO (E6)\n", 0), 0u) << out[2];
    EXPECT_EQ(out[3], eq60);
    // The verdict counts failing statements and lists their line numbers; the error counts in the
    // lines that follow are bits within one statement.
    EXPECT_EQ(out[4], ">> Program Failed: 2 (Line 2 4)");
    EXPECT_EQ(out[5], "   Line 2 (1 errors): 31");
    EXPECT_EQ(out[6], "   Line 4 (2 errors): 4 7");
  }
  // No MASK compares every bit; one text short: the pairing fails.
  {
    const auto out = Report(recs, {ir, Captured(dl_gui::HexToBits("12345678")), Captured("01110000"),
                                   Captured("00001111")},
                            1);
    EXPECT_EQ(out[out.size() - 1], "   Line 3 (1 errors): 0");
    // One text for four records. Instead of comparing the one pair it could form, the builder
    // prints the parsed statements and ends with the parse failure.
    const auto bad = Report(recs, {ir}, 0);
    ASSERT_EQ(bad.size(), 9u);
    EXPECT_EQ(bad[1], ">> Correctly parsed sir & sdr instruction list: \n");
    EXPECT_EQ(bad[3], "Line 1:\tSIR 8 TDI (02);\n");
    EXPECT_EQ(bad[8], ">> Parse Svf file Failed");
  }
}

// ---- gutter tables -------------------------------------------------------------------------

TEST(LeftSideTables, WidthAndTips) {
  // The width depends on the number of digits in the line count: one digit gives 65, and the step
  // to two digits adds 13 at a digit advance of 10. An empty document is as wide as one with a
  // single digit.
  EXPECT_EQ(gui::leftSideWidth(9, 10), 65);
  EXPECT_EQ(gui::leftSideWidth(10, 10), 78);
  EXPECT_EQ(gui::leftSideWidth(0, 10), 65);
  QStringList words;
  // The 25 words break into 11, 10 and 4: w1 to w11, w12 to w21, w22 to w25. Breaks fall between
  // words.
  for (int i = 1; i <= 25; ++i) words << QString("w%1").arg(i);
  const QString tip = gui::wrapTip(words.join(' '));
  const QStringList lines = tip.split('\n');
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[0].endsWith("w11"));
  EXPECT_TRUE(lines[1].endsWith("w21"));
  // Text short enough for one line comes back untouched, the double blank included.
  EXPECT_EQ(gui::wrapTip("a  b"), "a  b");
  // A tab fills up to the next stop: with stops 80 apart and the caret at 30, 50 remain, which is
  // 5 blanks of 10. At 80 the caret is on a stop already and gets a full 8 rather than 0.
  EXPECT_EQ(gui::tabSpaces(80, 30, 10), 5);
  EXPECT_EQ(gui::tabSpaces(80, 80, 10), 8);
  // The new line's indent is made of blanks only. A tab and an opening brace together give eight
  // of them; without a brace the two leading blanks are simply carried over.
  EXPECT_EQ(gui::autoIndentText("\tif {", true, "\tif {"), "\n        ");
  EXPECT_EQ(gui::autoIndentText("  a", false, "  ab"), "\n  ");
}

TEST(LeftSideTables, CommentMarks) {
  struct Case {
    const char* title;
    const char* line;
    bool block;
  };
  // The ending is matched by listed spellings, not by ignoring case: top.V and x.VHDL are known
  // while a.SDC gets no mark. The "[*]" is Qt's placeholder for a modified document and must not
  // hide the ending. An unknown or empty title gives empty marks, which the editor takes as
  // nothing to do.
  for (const Case& c : {Case{"top.v", "//", true}, Case{"top.V[*]", "//", true}, Case{"a.sv", "//", true},
                        Case{"a.sdc", "#", false}, Case{"a.area[*]", "#", false}, Case{"a.SDC", "", false},
                        Case{"x.VHDL", "--", false}, Case{"", "", false}, Case{"a.svf", "", false}}) {
    const gui::CommentMarks m = gui::commentMarksForTitle(c.title);
    EXPECT_EQ(m.lineMark, c.line) << c.title;
    // Only the Verilog endings have block marks; for the other titles blockOpen has to be empty.
    EXPECT_EQ(!m.blockOpen.isEmpty(), c.block) << c.title;
  }
}

// ---- the editor ----------------------------------------------------------------------------

class Editor : public ::testing::Test {
 protected:
  void SetUp() override {
    // A QApplication has to exist before the first widget is built.
    dl_test::App();
    editor_ = new gui::BaseEditor(nullptr);
    editor_->resize(600, 400);
    editor_->show();
    // Pixel checks and synthetic clicks need a window that is laid out and painted. If this fails,
    // googletest skips the test body but still calls TearDown, which deletes the editor.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor_));
    dl_test::Spin(20);
  }
  void TearDown() override { delete editor_; }
  // Puts the caret at a column of a block, both counted from 0. The cursor is built on the block's
  // start and then handed back to the editor, since a QTextCursor of one's own does not move the
  // visible caret.
  void caretAt(int block, int column) {
    QTextCursor c(editor_->document()->findBlockByNumber(block));
    c.setPosition(c.position() + column);
    editor_->setTextCursor(c);
  }
  QString line(int block) const { return editor_->document()->findBlockByNumber(block).text(); }
  // Renders the widget afresh and reads one pixel in the widget's own coordinates. The image has
  // device pixels, so the two agree at a device pixel ratio of 1.
  QColor pixel(QWidget* w, int x, int y) {
    const QImage img = w->grab().toImage();
    return img.pixelColor(x, y);
  }
  gui::BaseEditor* editor_ = nullptr;
};

TEST_F(Editor, NameFontAndHighlights) {
  EXPECT_EQ(editor_->objectName(), "Editor_TEST");
  EXPECT_EQ(editor_->font().pointSize(), 12);
  editor_->setPlainText("first line\nsecond line\nthird");
  caretAt(1, 2);
  dl_test::Spin(30);
  qn_test::SaveScreen(editor_, "editor_caret_line");
  // The caret line's background, right of the text; the gutter's left edge.
  const QRect r = editor_->cursorRect();
  // Five pixels from the right edge is far from the short text, so what is sampled is the
  // highlight over the full width and not a glyph.
  const QPoint in_viewport(editor_->viewport()->width() - 5, r.center().y());
  EXPECT_EQ(pixel(editor_->viewport(), in_viewport.x(), in_viewport.y()), QColor(255, 255, 215));
  // The gradient's first stop, within a step of its rendering.
  const QColor edge = pixel(editor_->leftSide(), 0, 5);
  EXPECT_LE(std::abs(edge.red() - 177) + std::abs(edge.green() - 210) + std::abs(edge.blue() - 239), 2)
      << edge.name().toStdString();
  EXPECT_EQ(editor_->leftSide()->currentLine(), 2u);
}

TEST_F(Editor, TabShiftTabAndReturn) {
  // Tab stops are set to eight blanks of the current font, so a Tab at column 3 inserts the five
  // blanks that reach column 8, as blanks and not as a tab character.
  editor_->setTabStopDistance(8 * QFontMetricsF(editor_->font()).horizontalAdvance(' '));
  editor_->setPlainText("abc");
  caretAt(0, 3);
  QTest::keyClick(editor_, Qt::Key_Tab);
  EXPECT_EQ(line(0), "abc     ");
  editor_->setPlainText("\tif {");
  caretAt(0, 5);
  QTest::keyClick(editor_, Qt::Key_Return);
  EXPECT_EQ(line(1), QString(8, ' '));
  // Between braces: the caret on an extra line four more in.
  editor_->setPlainText("  f{}");
  // Column 4 lies between the braces. Return then makes two breaks: the caret's line has 2 + 4 = 6
  // blanks, and the closing brace moves to a line of its own at the old indent of 2.
  caretAt(0, 4);
  QTest::keyClick(editor_, Qt::Key_Return);
  EXPECT_EQ(line(1), "      ");
  EXPECT_EQ(line(2), "  }");
  EXPECT_EQ(editor_->textCursor().blockNumber(), 1);
  // Shift+Tab: three blanks stay; four go.
  editor_->setPlainText("   x\n    y");
  caretAt(0, 1);
  QTest::keyClick(editor_, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(line(0), "   x");
  // The caret is at column 1, inside the indent, and still all four blanks go: the removal works
  // from the start of the line and not from the caret.
  caretAt(1, 1);
  QTest::keyClick(editor_, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(line(1), "y");
  // Several lines selected: four blanks before each.
  editor_->setPlainText("a\nb\nc");
  QTextCursor c(editor_->document());
  // Positions 0 to 3 cover "a", the line break and "b". The line "c" is not touched by the
  // selection and must stay as it is.
  c.setPosition(0);
  c.setPosition(3, QTextCursor::KeepAnchor);
  editor_->setTextCursor(c);
  QTest::keyClick(editor_, Qt::Key_Tab);
  EXPECT_EQ(editor_->toPlainText(), "    a\n    b\nc");
  qn_test::SaveScreen(editor_, "editor_indent");
}

TEST_F(Editor, ReturnBeforeAFoldedLineInsertsNothing) {
  editor_->setPlainText("a {\n  b\n}");
  // Hides the second line as folding does. Return at the end of the line above it has to be
  // swallowed, or the new line would land between a fold's head and its hidden body.
  editor_->document()->findBlockByNumber(1).setVisible(false);
  caretAt(0, 3);
  QTest::keyClick(editor_, Qt::Key_Return);
  EXPECT_EQ(editor_->toPlainText(), "a {\n  b\n}");
}

TEST_F(Editor, SearchAndReplace) {
  // "Alpha" starts at 0, "beta" at 6 and "alpha" at 11; the caret goes to 16, the end, so that a
  // backward search meets the one at 11 first. Search() returns false when it found a match and
  // true when it did not.
  editor_->setPlainText("Alpha beta alpha");
  caretAt(0, 16);
  // The expression alone: backward, ignoring case.
  EXPECT_FALSE(editor_->Search("ALPHA"));
  EXPECT_EQ(editor_->textCursor().selectionStart(), 11);
  // A search without a match must leave the caret where it was.
  const int at = editor_->textCursor().position();
  EXPECT_TRUE(editor_->Search("gamma"));
  EXPECT_EQ(editor_->textCursor().position(), at);
  caretAt(0, 0);
  // With flags given and no backward flag the search runs forward. From 0 the capital "Alpha"
  // fails the case check, so the match is again at 11, now reached from the other side.
  EXPECT_FALSE(editor_->Search("alpha", QTextDocument::FindCaseSensitively));
  EXPECT_EQ(editor_->textCursor().selectionStart(), 11);
  editor_->Replace("x");
  EXPECT_EQ(editor_->toPlainText(), "Alpha beta x");
  // Whole words, ignoring case; then every "a" of the document.
  editor_->setPlainText("ab a AB");
  caretAt(0, 0);
  EXPECT_FALSE(editor_->Search("ab", QTextDocument::FindWholeWords));
  EXPECT_EQ(editor_->textCursor().selectionStart(), 0);
  // Replacing "ab" shortens the text to "c a AB", so the next whole word "AB" starts at 4. It is
  // found although its case differs, and the lone "a" is passed over.
  editor_->ReplaceAndNext("c");
  EXPECT_EQ(editor_->textCursor().selectionStart(), 4);
  // This call is made for the expression and flags it leaves behind, which ReplaceAll() uses; its
  // result is not looked at. Being case sensitive, it spares the A of "AB".
  editor_->Search("a", QTextDocument::FindCaseSensitively);
  editor_->ReplaceAll("_");
  EXPECT_EQ(editor_->toPlainText(), "c _ AB");
}

TEST_F(Editor, WordOccurrencesAndBrackets) {
  editor_->setPlainText("abc abcd abc");
  caretAt(0, 1);
  const QRect w = editor_->cursorRect();
  // The centre of the caret's rectangle after the first letter lies inside the first "abc", so the
  // double click selects that word.
  QTest::mouseDClick(editor_->viewport(), Qt::LeftButton, Qt::NoModifier, w.center());
  dl_test::Spin(20);
  ASSERT_EQ(editor_->textCursor().selectedText(), "abc");
  qn_test::SaveScreen(editor_, "editor_word_occurrences");
  int gray = 0;
  // Three words could match: the selected one at 0, "abcd" at 4 and "abc" at 9. Only the last may
  // turn gray, since the selected word is not marked again and "abcd" merely starts with it.
  for (const auto& s : editor_->extraSelections())
    if (s.format.background().color() == QColor(Qt::lightGray)) {
      ++gray;
      EXPECT_EQ(s.cursor.selectionStart(), 9);
    }
  EXPECT_EQ(gray, 1);

  editor_->setPlainText("f(a(b))");
  // Waits past the double-click interval, so that the next click is not joined with the clicks
  // before it.
  dl_test::Spin(QApplication::doubleClickInterval() + 50);
  caretAt(0, 7);
  const QRect r = editor_->cursorRect();
  QTest::mouseClick(editor_->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(r.left() + 1, r.center().y()));
  dl_test::Spin(20);
  // The caret at 7 stands behind the outer closing bracket at 6. Its partner is the one at 1: the
  // inner pair at 3 and 5 has to be counted and skipped.
  std::vector<int> green;
  for (const auto& s : editor_->extraSelections())
    if (s.format.background().color() == QColor(Qt::green)) green.push_back(s.cursor.selectionStart());
  EXPECT_EQ(green, (std::vector<int>{1, 6}));
  qn_test::SaveScreen(editor_, "editor_brackets");
  // A closing bracket without partner: the caret line only.
  editor_->setPlainText("a)");
  dl_test::Spin(QApplication::doubleClickInterval() + 50);
  caretAt(0, 2);
  const QRect r2 = editor_->cursorRect();
  QTest::mouseClick(editor_->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(r2.left() + 1, r2.center().y()));
  EXPECT_EQ(editor_->extraSelections().size(), 1);
}

TEST_F(Editor, CommentToggling) {
  // The marks come from the window title, so it has to be set before the command is used.
  editor_->setWindowTitle("top.V[*]");
  editor_->setPlainText("assign a = b;\nwire c;");
  QTextCursor c(editor_->document());
  // Positions 7 to 8 hold the single "a". A selection within one line gets block marks; whole
  // lines get the line mark instead.
  c.setPosition(7);
  c.setPosition(8, QTextCursor::KeepAnchor);
  editor_->setTextCursor(c);
  editor_->CommentOrUnCommentSelect();
  EXPECT_EQ(line(0), "assign /*a*/ = b;");
  editor_->setPlainText("assign a = b;\nwire c;");
  c = QTextCursor(editor_->document());
  c.setPosition(0);
  c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  editor_->setTextCursor(c);
  editor_->CommentOrUnCommentSelect();
  EXPECT_EQ(editor_->toPlainText(), "//assign a = b;\n//wire c;");
  // No new selection is made: the first call has to leave one that covers both lines, or the
  // second could not take the marks off again.
  editor_->CommentOrUnCommentSelect();
  EXPECT_EQ(editor_->toPlainText(), "assign a = b;\nwire c;");
  editor_->setWindowTitle("a.sdc");
  // The empty line in the middle gets no mark.
  editor_->setPlainText("x\n\ny");
  editor_->selectAll();
  editor_->CommentOrUnCommentSelect();
  EXPECT_EQ(editor_->toPlainText(), "#x\n\n#y");
  for (const char* title : {"a.SDC", ""}) {
    editor_->setWindowTitle(title);
    editor_->setPlainText("x");
    editor_->selectAll();
    editor_->CommentOrUnCommentSelect();
    EXPECT_EQ(editor_->toPlainText(), "x") << title;
  }
}

TEST_F(Editor, TipsOfTheWordLists) {
  // The lists are empty in this program: typing shows nothing.
  editor_->setPlainText("");
  editor_->setFocus();
  QTest::keyClicks(editor_, "reg");
  EXPECT_FALSE(editor_->tipsPopup()->isVisible());
  // Words that start with the typed text, from both lists, once each.
  editor_->keywords = QStringList{"register", "regular", "other"};
  // "re" matches register and regular in the editor's list and register and regexp in the shared
  // one. Without the duplicate and sorted that makes three entries: regexp, register, regular.
  gui::sharedKeywords = QStringList{"register", "regexp"};
  editor_->setPlainText("");
  QTest::keyClicks(editor_, "re");
  ASSERT_TRUE(editor_->tipsPopup()->isVisible());
  EXPECT_EQ(editor_->tipsPopup()->count(), 3);
  EXPECT_EQ(editor_->tipsPopup()->item(0)->text(), "regexp");
  qn_test::SaveScreen(editor_, "editor_tips");
  // The first entry is current when the popup opens, so one Down reaches "register". Return then
  // goes to the popup: it completes the typed "re" and adds no line break.
  QTest::keyClick(editor_, Qt::Key_Down);
  QTest::keyClick(editor_, Qt::Key_Return);
  EXPECT_EQ(editor_->toPlainText(), "register");
  EXPECT_FALSE(editor_->tipsPopup()->isVisible());
  // The shared list is global to the program. Left filled, it would open popups in later tests
  // that type into an editor.
  gui::sharedKeywords.clear();
}

TEST_F(Editor, FoldWithoutLineStatesChangesNothing) {
  editor_->setPlainText("a\nb\nc");
  QSignalSpy spy(editor_, &gui::BaseEditor::ChangeRange4Highlight);
  // The slot is called by name. The signal for the highlighter still goes out once, although no
  // line has a state that could be folded.
  QMetaObject::invokeMethod(editor_, "fold_unfold", Q_ARG(size_t, 1));
  EXPECT_EQ(spy.count(), 1);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(editor_->document()->findBlockByNumber(i).isVisible());
}

TEST_F(Editor, GutterWidensAndClicks) {
  QStringList lines;
  for (int i = 1; i <= 9; ++i) lines << QString("line %1").arg(i);
  editor_->setPlainText(lines.join('\n'));
  dl_test::Spin(20);
  const int narrow = editor_->leftSide()->sizeHint().width();
  const int text_left = editor_->viewport()->geometry().left();
  qn_test::SaveScreen(editor_, "editor_nine_lines");
  QTextCursor c(editor_->document());
  c.movePosition(QTextCursor::End);
  // The tenth line brings the second digit. The gutter must grow and the text area must move right
  // by the same number of pixels, or the two would overlap or leave a gap.
  c.insertText("\nline 10");
  dl_test::Spin(20);
  const int wide = editor_->leftSide()->sizeHint().width();
  EXPECT_GT(wide, narrow);
  EXPECT_EQ(editor_->viewport()->geometry().left() - text_left, wide - narrow);
  qn_test::SaveScreen(editor_, "editor_ten_lines");

  // A click in the number column of line 3: bold number, caret there.
  gui::LeftSide* side = editor_->leftSide();
  const int h = static_cast<int>(editor_->blockBoundingGeometryPublic(editor_->firstVisibleBlockPublic()).height());
  // x 30 is in the number column, and two and a half line heights down is the middle of the third
  // line, which is block 2.
  QTest::mouseClick(side, Qt::LeftButton, Qt::NoModifier, QPoint(30, h * 2 + h / 2));
  EXPECT_EQ(side->currentLine(), 3u);
  EXPECT_EQ(editor_->textCursor().blockNumber(), 2);
  // The mark column toggles the line's bookmark record.
  QTest::mouseClick(side, Qt::LeftButton, Qt::NoModifier, QPoint(5, h / 2));
  // The click creates the record and stores it as the block's user data, which the document owns;
  // the test only looks at it.
  auto* rec = dynamic_cast<gui::BaseEditor::JumpBookmark*>(editor_->document()->firstBlock().userData());
  ASSERT_NE(rec, nullptr);
  EXPECT_TRUE(rec->marked);
  EXPECT_EQ(side->bookmarkLines(), (std::vector<uint64_t>{1}));
  // Below the last line: the number is kept, no record changes.
  QTest::mouseClick(side, Qt::LeftButton, Qt::NoModifier, QPoint(5, h * 30));
  EXPECT_EQ(side->bookmarkLines().size(), 2u);
  QTest::mouseClick(side, Qt::LeftButton, Qt::NoModifier, QPoint(5, h / 2));
  // rec is read through the pointer taken before, so switching a bookmark off has to clear the
  // flag in place and not replace the record.
  EXPECT_FALSE(rec->marked);
  qn_test::SaveScreen(editor_, "editor_gutter_click");
}

// The mark column draws each line's sign: the bookmark (bus, blue) at x 0,
// a warning (amber) or else an error (wrong, red) at x 20.  Checked in the
// saved screen: each picture's hue fills part of its line's cell.
TEST_F(Editor, GutterMarksDrawTheirPictures) {
  editor_->setPlainText("marked\nwarned\nfailed\nwarned and failed\nplain");
  dl_test::Spin(20);
  ASSERT_FALSE(editor_->bookmarkImage().isNull());
  struct Mark {
    int line;
    bool marked, warning, error;
  };
  const Mark marks[] = {{0, true, false, false}, {1, false, true, false}, {2, true, false, true}, {3, false, true, true}};
  for (const Mark& m : marks) {
    QTextBlock b = editor_->document()->findBlockByNumber(m.line);
    auto* rec = new gui::BaseEditor::JumpBookmark(m.line, editor_, b);
    rec->marked = m.marked;
    rec->warning = m.warning;
    rec->error = m.error;
    // The document takes ownership of the record here and deletes it with the block.
    b.setUserData(rec);
  }
  // Setting user data does not repaint anything, so the gutter is told to.
  editor_->leftSide()->update();
  dl_test::Spin(50);
  const std::string png = qn_test::SaveScreen(editor_, "editor_gutter_marks");
  ASSERT_FALSE(png.empty());
  QImage shot(QString::fromStdString(png));
  ASSERT_FALSE(shot.isNull());
  // The saved picture shows the whole editor, so positions in the gutter have to be shifted by the
  // gutter's place in it.
  const QPoint origin = editor_->leftSide()->mapTo(editor_, QPoint(0, 0));
  // The pictures are shaded, so a colour is told by its hue.
  enum Hue { blue, amber, red };
  auto is = [](const QColor& c, Hue hue) {
    const int h = c.hsvHue(), sat = c.hsvSaturation(), val = c.value();
    // The floor on saturation keeps the gutter's own background out. Its first stop, 177/210/239,
    // has a hue of about 208, inside the blue range, but a saturation of only about 66. Red needs
    // two ranges because hue wraps around at 360.
    if (sat < 90 || val < 90) return false;
    switch (hue) {
      case blue: return h >= 195 && h <= 235;
      case amber: return h >= 35 && h <= 60;
      case red: return h <= 8 || h >= 352;
    }
    return false;
  };
  // Pixels of `hue` in the cell [x, x + 20) of a line.
  auto count = [&](int line, int x, Hue hue) {
    const QTextBlock b = editor_->document()->findBlockByNumber(line);
    // Block geometry is relative to the document's content; the content offset turns it into a
    // height within the visible area, which the gutter shares.
    const int top = static_cast<int>(
        editor_->blockBoundingGeometryPublic(b).translated(editor_->contentOffsetPublic()).top());
    const int h = static_cast<int>(editor_->blockBoundingGeometryPublic(b).height());
    int n = 0;
    for (int y = top; y < top + h; ++y)
      for (int xx = x; xx < x + 20; ++xx)
        if (is(shot.pixelColor(origin.x() + xx, origin.y() + y), hue)) ++n;
    return n;
  };
  // The picture in the cell [x, x + 16) of a line (short of its number).
  auto cell = [&](int line, int x) {
    const QTextBlock b = editor_->document()->findBlockByNumber(line);
    const QRect r = editor_->blockBoundingGeometryPublic(b).translated(editor_->contentOffsetPublic()).toRect();
    return shot.copy(origin.x() + x, origin.y() + r.top(), 16, r.height());
  };
  // Well above a few stray edge pixels, and far below what a picture fills of its cell.
  const int enough = 20;
  EXPECT_GT(count(0, 0, blue), enough);
  EXPECT_EQ(count(0, 20, amber) + count(0, 20, red), 0);
  EXPECT_EQ(count(1, 0, blue), 0);
  EXPECT_GT(count(2, 0, blue), enough);
  EXPECT_GT(count(2, 20, red), enough);
  EXPECT_EQ(count(4, 0, blue) + count(4, 20, amber) + count(4, 20, red), 0);
  // The warning is a picture of its own, neither blank nor the error's; on
  // a line with both it wins.
  const QImage blank = cell(4, 20), warning = cell(1, 20), error = cell(2, 20);
  EXPECT_FALSE(warning == blank);
  EXPECT_FALSE(warning == error);
  EXPECT_TRUE(cell(3, 20) == warning);
}

TEST_F(Editor, CtrlHoverLinksAnExistingFile) {
  dl_test::Home home;
  QDir().mkpath("lib");
  qn_test::WriteFile(home.dir.path() / "lib" / "a.v", "module a; endmodule\n");
  // "lib/a.v" covers positions 4 to 10 and "lib/b.v" 16 to 22, so 18 points into the name without
  // a file and 6 into the one that exists.
  editor_->setPlainText("see lib/a.v and lib/b.v");
  QSignalSpy spy(editor_, &gui::BaseEditor::sigOpenModuleFile);
  auto hover = [&](int pos) {
    QTextCursor c(editor_->document());
    c.setPosition(pos);
    const QRect r = editor_->cursorRect(c);
    const QPoint p(r.left() + 2, r.center().y());
    // The Ctrl key is carried by the event itself; no key is pressed. The position is returned so
    // that the click below hits the same spot.
    QMouseEvent move(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton, Qt::ControlModifier);
    QApplication::sendEvent(editor_->viewport(), &move);
    return p;
  };
  hover(18);
  EXPECT_FALSE(editor_->linkActive());
  const QPoint p = hover(6);
  EXPECT_TRUE(editor_->linkActive());
  qn_test::SaveScreen(editor_, "editor_link");
  QTest::mouseClick(editor_->viewport(), Qt::LeftButton, Qt::ControlModifier, p);
  ASSERT_EQ(spy.count(), 1);
  // The signal passes the path as it stands in the text, not made absolute; the second argument is
  // empty here.
  EXPECT_EQ(spy[0][0].toString(), "lib/a.v");
  EXPECT_EQ(spy[0][1].toString(), "");
}

}  // namespace
