// The navigation history, the eliding label and the syntax highlighter.
#include <QDataStream>
#include <QSignalSpy>
#include <QAbstractTextDocumentLayout>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include "gui/eliding_label.h"
#include "gui/navigation_history.h"
#include "gui/syntax_highlighter.h"
#include "gui_test_app.h"
#include "screen_support.h"

namespace {

using gui::NavigationHistory;

// Builds the byte form of a position that addCurrentPosToNavigationHistory takes. The tests vary
// the text and values[2], the pair that decides whether two positions count as near; values[1] and
// values[3] keep whatever a new Position holds.
QByteArray Pos(const QString& text, int third, int first = 0) {
  NavigationHistory::Position p;
  p.text = text;
  p.values[0] = first;
  p.values[2] = third;
  return NavigationHistory::serialize(p);
}

// Flattens the history to "text:values[2]" strings, oldest first, so that one comparison checks
// content and order together. The other three values do not show here.
QStringList Entries(const NavigationHistory& h) {
  QStringList out;
  for (int i = 0; i < h.size(); ++i) out.append(h.at(i).text + ":" + QString::number(h.at(i).values[2]));
  return out;
}

// Pins the byte layout from both sides: bytes written by hand must parse, and serializing the
// result must give the same bytes back. A negative integer is included so that the sign has to
// survive.
TEST(NavigationHistory, SerializedFormIsAStreamOfTheTextAndFourIntegers) {
  QByteArray expected;
  {
    QDataStream out(&expected, QIODevice::WriteOnly);
    out << QString("f.v") << qint32(1) << qint32(-2) << qint32(3) << qint32(4);
  }
  NavigationHistory::Position p = NavigationHistory::deserialize(expected);
  EXPECT_EQ(p.text, "f.v");
  EXPECT_EQ(p.values[1], -2);
  EXPECT_EQ(p.values[3], 4);
  EXPECT_EQ(NavigationHistory::serialize(p), expected);
  // Empty and cut-off arrays give the empty position.
  for (const QByteArray& bytes : {QByteArray(), expected.left(expected.size() - 2)}) {
    NavigationHistory::Position e = NavigationHistory::deserialize(bytes);
    EXPECT_TRUE(e.text.isEmpty());
    // The bitwise or is 0 only if all four values are 0, so integers read before the cut must not
    // leak into the result either.
    EXPECT_EQ(e.values[0] | e.values[1] | e.values[2] | e.values[3], 0);
  }
}

// Fixes the limit of "near" for equal texts: 10 to 12 is a distance of 2 and replaces, 12 to 9 is
// a distance of 3 and adds. A different text is never near here, even with the same number.
TEST(NavigationHistory, NearPositionsReplaceFarOnesAreKept) {
  gui_test::App();
  NavigationHistory g;
  QSignalSpy buttons(&g, &NavigationHistory::navigationToorBarEnabled);
  g.addCurrentPosToNavigationHistory(Pos("a", 10));
  // The signal carries back first, then forward. One entry gives nothing to go back to, since that
  // entry is the current position itself.
  EXPECT_EQ(buttons.last(), (QVariantList{false, false}));
  g.addCurrentPosToNavigationHistory(Pos("a", 12));
  EXPECT_EQ(Entries(g), QStringList{"a:12"});
  g.addCurrentPosToNavigationHistory(Pos("a", 9));
  EXPECT_EQ(Entries(g), (QStringList{"a:12", "a:9"}));
  g.addCurrentPosToNavigationHistory(Pos("b", 9));
  EXPECT_EQ(Entries(g), (QStringList{"a:12", "a:9", "b:9"}));
  // The index is one past the current entry, so after an append it equals the size.
  EXPECT_EQ(g.currentIndex(), 3);
  EXPECT_EQ(buttons.last(), (QVariantList{true, false}));
  // An empty array records the empty position.
  g.addCurrentPosToNavigationHistory(QByteArray());
  EXPECT_EQ(Entries(g), (QStringList{"a:12", "a:9", "b:9", ":0"}));
}

// With t:8, t:12, u:0 and the index stepped back to 2, adding t:10 finds both t entries at
// distance 2. Both lie before the index, so it drops to 0; the new entry is inserted there and the
// index becomes 1, with u:0 still ahead.
TEST(NavigationHistory, TwoNearEntriesBeforeTheIndexGoAndTheNewOneGoesFirst) {
  gui_test::App();
  NavigationHistory h;
  QSignalSpy buttons(&h, &NavigationHistory::navigationToorBarEnabled);
  QSignalSpy restored(&h, &NavigationHistory::restoreState);
  h.addCurrentPosToNavigationHistory(Pos("t", 8));
  h.addCurrentPosToNavigationHistory(Pos("t", 12));
  h.addCurrentPosToNavigationHistory(Pos("u", 0));
  h.goBack();
  EXPECT_EQ(h.currentIndex(), 2);
  ASSERT_EQ(restored.size(), 1);
  // goBack first lowers the index from 3 to 2 and then hands out the entry at index - 1, which is
  // t:12.
  EXPECT_EQ(restored.last().at(0).toByteArray(), Pos("t", 12));
  h.addCurrentPosToNavigationHistory(Pos("t", 10));
  EXPECT_EQ(Entries(h), (QStringList{"t:10", "u:0"}));
  EXPECT_EQ(h.currentIndex(), 1);
  EXPECT_EQ(buttons.last(), (QVariantList{false, true}));
  h.goForward();
  EXPECT_EQ(restored.last().at(0).toByteArray(), Pos("u", 0));
  EXPECT_EQ(buttons.last(), (QVariantList{true, false}));
  h.goForward();  // nothing ahead
  // The count is one goBack plus one goForward; the second goForward must emit nothing.
  EXPECT_EQ(restored.size(), 2);
}

// Near entries ahead of the index are removed without moving it: the new
// entry goes where the user stands, after the one behind.
TEST(NavigationHistory, NearEntriesAheadOfTheIndexLeaveItWhereItIs) {
  gui_test::App();
  NavigationHistory h;
  for (const QByteArray& p : {Pos("x", 0), Pos("t", 8), Pos("t", 12)}) h.addCurrentPosToNavigationHistory(p);
  h.goBack();
  h.goBack();
  EXPECT_EQ(h.currentIndex(), 1);
  h.addCurrentPosToNavigationHistory(Pos("t", 10));
  EXPECT_EQ(Entries(h), (QStringList{"x:0", "t:10"}));
  // Removal left the index at 1, and inserting t:10 there moved it to 2. That equals the size, so
  // there is no way forward.
  EXPECT_EQ(h.currentIndex(), 2);
  EXPECT_TRUE(h.canGoBack());
  EXPECT_FALSE(h.canGoForward());
}

// At most 29 entries stay. After c.back steps the insertion puts the index at 30 - c.back: above
// 15 the first entry is dropped and the index falls by one, otherwise the last is dropped and the
// index stays. For 14 steps that is 16, then 15; for 15 steps it is 15 and remains so.
TEST(NavigationHistory, TheThirtiethEntryTrimsTheEndFartherFromTheIndex) {
  gui_test::App();
  struct Case {
    int back;             // steps back before the 30th entry
    QString first, last;  // what is left at both ends
    int index;
  } cases[] = {
      {0, "e1", "new", 29},   // index 30 after inserting: the first goes
      {13, "e1", "e28", 16},  // index 17
      {14, "e1", "e28", 15},  // index 16: still the first
      {15, "e0", "e27", 15},  // index 15: the last goes
      {24, "e0", "e27", 6},
  };
  for (const Case& c : cases) {
    NavigationHistory h;
    // The texts all differ, so no entry is near another although every number is 0, and the
    // history really fills up.
    for (int i = 0; i < 29; ++i) h.addCurrentPosToNavigationHistory(Pos("e" + QString::number(i), 0));
    ASSERT_EQ(h.size(), 29);
    for (int i = 0; i < c.back; ++i) h.goBack();
    h.addCurrentPosToNavigationHistory(Pos("new", 0));
    EXPECT_EQ(h.size(), 29) << c.back;
    EXPECT_EQ(h.at(0).text, c.first) << c.back;
    EXPECT_EQ(h.at(h.size() - 1).text, c.last) << c.back;
    EXPECT_EQ(h.currentIndex(), c.index) << c.back;
    // Whichever end was trimmed, the entry just added must still be the current one.
    EXPECT_EQ(h.at(h.currentIndex() - 1).text, "new") << c.back;
  }
}

// ---- eliding label ----------------------------------------------------------

TEST(ElidingLabel, ModeSetsSizePolicyToolTipAndPaintsTheElidedText) {
  gui_test::App();
  QWidget window;
  // No layout is involved, so the fixed width of 120 below is what forces the text to be elided.
  auto* label = new gui::ElidingLabel(QString("a rather long file name that does not fit.v"), &window);
  label->setObjectName("elided");
  label->setGeometry(10, 10, 120, 24);
  window.resize(140, 44);
  EXPECT_EQ(label->property("elideMode").value<Qt::TextElideMode>(), Qt::ElideRight);
  EXPECT_EQ(label->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
  EXPECT_EQ(label->sizePolicy().controlType(), QSizePolicy::Label);
  window.show();
  // The tool tip is not checked right after show(); the event loop has to run first so that the
  // label can be painted.
  gui_test::SpinUntil([&] { return !label->toolTip().isEmpty(); }, 2000);
  EXPECT_EQ(label->toolTip(), label->text());
  EXPECT_TRUE(label->shownText().endsWith(QChar(0x2026))) << label->shownText().toStdString();
  qn_test::SaveScreen(&window, "eliding_label_right");
  // setProperty returns true only for a property declared in the class, so this also proves that
  // elideMode is not merely a dynamic property.
  ASSERT_TRUE(label->setProperty("elideMode", QVariant::fromValue(Qt::ElideLeft)));
  EXPECT_EQ(label->elideMode(), Qt::ElideLeft);
  // No events are processed between the mode change and this check, so shownText must follow the
  // mode at once.
  EXPECT_TRUE(label->shownText().startsWith(QChar(0x2026)));
  label->setElideMode(Qt::ElideNone);
  EXPECT_TRUE(label->toolTip().isEmpty());
  EXPECT_EQ(label->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
  EXPECT_EQ(label->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
  EXPECT_EQ(label->shownText(), label->text());
  // A text that fits needs no tool tip.
  label->setElideMode(Qt::ElideMiddle);
  label->setText("short");
  // repaint() paints a visible widget immediately, so no waiting is needed before the tool tip is
  // read.
  label->repaint();
  EXPECT_TRUE(label->toolTip().isEmpty());
}

// ---- syntax highlighter -----------------------------------------------------

// Block comments: "/*" opens, "*/" closes; state 1 while a comment is open
// at the block's end.  Counts its calls per block.
class CommentHighlighter : public gui::SyntaxHighlighter {
 public:
  using gui::SyntaxHighlighter::SyntaxHighlighter;
  // Block number to number of highlightBlock calls; the tests clear it before an edit to see
  // exactly which blocks that edit reached.
  QMap<int, int> calls;
  QTextCharFormat comment() const {
    QTextCharFormat f;
    f.setForeground(Qt::darkGreen);
    return f;
  }

 protected:
  // Scans the text once, carrying the open comment in from the previous block's state and passing
  // it on through its own. A state other than 1 before this block, as for the first one, means
  // starting outside a comment.
  void highlightBlock(const QString& text) override {
    ++calls[currentBlock().blockNumber()];
    bool in = previousBlockState() == 1;
    // Stays 0 when the comment began in an earlier block, so the format then covers this line from
    // its beginning.
    int start = 0;
    for (int i = 0; i < text.size();) {
      if (!in && text.midRef(i, 2) == QLatin1String("/*")) {
        in = true;
        start = i;
        i += 2;
      } else if (in && text.midRef(i, 2) == QLatin1String("*/")) {
        setFormat(start, i + 2 - start, comment());
        in = false;
        i += 2;
      } else {
        ++i;
      }
    }
    // A comment left open is formatted to the end of the line. On an empty line the length is 0,
    // which leaves no range.
    if (in) setFormat(start, text.size() - start, comment());
    setCurrentBlockState(in ? 1 : 0);
  }
};

QVector<QTextLayout::FormatRange> Ranges(QTextDocument& doc, int block) {
  return doc.findBlockByNumber(block).layout()->formats();
}

// Counts blocks that end inside a comment. A line where the comment closes has state 0 and is not
// counted, even though part of it is formatted.
int CommentedBlocks(QTextDocument& doc) {
  int n = 0;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) n += b.userState() == 1;
  return n;
}

// The steps build on one another: each edits the document as the previous one left it.
// Highlighting runs on past the edited block for as long as a block's end state changes.
TEST(SyntaxHighlighter, AnOpenedCommentRehighlightsUntilTheStatesSettle) {
  gui_test::App();
  QTextDocument doc("a\nb\nc\nd\ne\nf");
  CommentHighlighter h(&doc);
  EXPECT_TRUE(h.calls.isEmpty());  // the first highlighting waits for the event loop
  QCoreApplication::processEvents();
  EXPECT_EQ(h.calls.size(), 6);
  struct Step {
    int block, column;
    QString insert;
    QMap<int, int> calls;  // blocks highlighted by the edit
    int commented;
  } steps[] = {
      {1, 0, "/*", {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}, 5},  // opens: on to the end
      {3, 1, "*/", {{3, 1}, {4, 1}, {5, 1}}, 2},                   // closes: on while states change
      {0, 1, "x", {{0, 1}}, 2},                                    // no state change: that block only
      {2, 0, "\n", {{2, 1}, {3, 1}, {4, 1}}, 3},                   // a new line inside the comment
  };
  for (const Step& s : steps) {
    h.calls.clear();
    QTextCursor cursor(doc.findBlockByNumber(s.block));
    cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, s.column);
    cursor.insertText(s.insert);
    // The edit highlights synchronously, as no events are processed before this check. Comparing
    // whole maps also catches blocks highlighted twice or needlessly. In the last step the run
    // covers both halves of the split and stops at block 4, whose state stays 0.
    EXPECT_EQ(h.calls, s.calls) << s.insert.toStdString() << " at " << s.block;
    EXPECT_EQ(CommentedBlocks(doc), s.commented) << s.insert.toStdString();
  }
  // Formats on the commented blocks, none on the others.
  ASSERT_EQ(Ranges(doc, 3).size(), 1);
  EXPECT_EQ(Ranges(doc, 3)[0].format.foreground().color(), QColor(Qt::darkGreen));
  EXPECT_TRUE(Ranges(doc, 2).isEmpty());  // the new empty line
  EXPECT_TRUE(Ranges(doc, 6).isEmpty());
  EXPECT_EQ(doc.findBlockByNumber(4).text(), "d*/");
  ASSERT_EQ(Ranges(doc, 4).size(), 1);
  // The comment comes in from the block above, so the range starts at 0 and takes in the "d" as
  // well as the closing mark.
  EXPECT_EQ(Ranges(doc, 4)[0].length, 3);
}

// A range put on the layout from outside must survive highlighting, shift with edits and keep its
// place ahead of the highlighter's own ranges.
TEST(SyntaxHighlighter, KeptRangesMoveWithTheTextAndUnchangedBlocksStayClean) {
  gui_test::App();
  QTextDocument doc("hello world\nnext");
  CommentHighlighter h(&doc);
  h.rehighlight();
  QTextCharFormat mark;
  mark.setBackground(Qt::yellow);
  // Tells this range apart in the checks below, as the formats made by highlightBlock carry no
  // such property.
  mark.setProperty(QTextFormat::UserProperty, true);
  QTextLayout::FormatRange kept;
  kept.start = 6;
  kept.length = 5;
  kept.format = mark;
  QTextBlock block = doc.firstBlock();
  block.layout()->setFormats({kept});
  struct Step {
    int position;
    QString insert;
    int start, length;
  } steps[] = {
      {0, "XX", 8, 5},     // in front: moves
      {10, "YY", 8, 7},    // inside: grows
      {15, "/*", 8, 7},    // behind: stays, the comment range comes after it
  };
  // The offsets add up over the steps: 6 becomes 8, then the length 5 becomes 7. The last
  // insertion is at 15, exactly the range's end (8 + 7), and must not stretch it.
  for (const Step& s : steps) {
    QTextCursor cursor(&doc);
    cursor.setPosition(s.position);
    cursor.insertText(s.insert);
    const auto ranges = doc.firstBlock().layout()->formats();
    ASSERT_GE(ranges.size(), 1);
    EXPECT_EQ(ranges[0].start, s.start) << s.insert.toStdString();
    EXPECT_EQ(ranges[0].length, s.length) << s.insert.toStdString();
    EXPECT_TRUE(ranges[0].format.property(QTextFormat::UserProperty).toBool());
  }
  const auto ranges = doc.firstBlock().layout()->formats();
  ASSERT_EQ(ranges.size(), 2);
  EXPECT_EQ(ranges[1].start, 15);
  EXPECT_EQ(ranges[1].length, 2);
  // Highlighting again with the same result marks nothing dirty: the
  // document's layout is told of no change.
  qRegisterMetaType<QTextBlock>("QTextBlock");
  QSignalSpy updates(doc.documentLayout(), &QAbstractTextDocumentLayout::update);
  // updateBlock passes a QTextBlock, which the spy can record only because the type was registered
  // above.
  QSignalSpy sizes(doc.documentLayout(), &QAbstractTextDocumentLayout::updateBlock);
  h.rehighlight();
  EXPECT_EQ(updates.size() + sizes.size(), 0);
  h.rehighlightBlock(doc.firstBlock());
  EXPECT_EQ(updates.size() + sizes.size(), 0);
  EXPECT_EQ(doc.firstBlock().layout()->formats()[0].start, 8);  // highlighting again moves nothing
  // A changed format does mark it.
  doc.firstBlock().layout()->setFormats({kept});
  // Resetting the formats dropped the comment range, so highlighting has to add it again and the
  // result differs from what the layout holds.
  h.rehighlightBlock(doc.firstBlock());
  EXPECT_GT(updates.size() + sizes.size(), 0);
  EXPECT_EQ(doc.firstBlock().layout()->formats().size(), 2);
  // Blocks of another document and invalid blocks are refused.
  QTextDocument other("x");
  h.calls.clear();
  h.rehighlightBlock(other.firstBlock());
  h.rehighlightBlock(QTextBlock());
  EXPECT_TRUE(h.calls.isEmpty());
}

TEST(SyntaxHighlighter, AGoneDocumentOrNoneIsNoFault) {
  gui_test::App();
  // The cast selects the constructor taking a parent; the highlighter starts without a document,
  // and rehighlight must cope with that.
  CommentHighlighter h(static_cast<QObject*>(nullptr));
  h.rehighlight();
  {
    QTextDocument doc("/* a");
    h.setDocument(&doc);
    h.rehighlight();
    EXPECT_EQ(doc.firstBlock().userState(), 1);
  }
  // The document was destroyed at the end of the scope while the highlighter lives on, so its
  // pointer must have been cleared.
  EXPECT_EQ(h.document(), nullptr);
  h.rehighlight();
  // Gives any highlighting still queued from setDocument its turn now that the document is gone.
  QCoreApplication::processEvents();
}

}  // namespace
