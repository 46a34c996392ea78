// The plain-text code editor (object name "Editor_TEST"): a gutter with line
// numbers, bookmarks and fold markers; the caret line, the selected word's
// occurrences and matched brackets highlighted; Tab / Shift+Tab indent
// with spaces, Return indents automatically; comment toggling by the file
// type that the window title ends with; search and replace; a tips popup;
// Ctrl+hover links to existing files, reported by sigOpenModuleFile on a
// left click.
//
// Highlight colours: caret line (255,255,215); gutter line (151,202,202)
// underlined; word occurrences white on light gray; brackets red on green;
// links blue underlined.
#pragma once

#include <QImage>
#include <QListWidget>
#include <QMap>
#include <QMetaType>
#include <QRegularExpression>
#include <QStringList>
#include <QTextBlock>
#include <QTextBlockUserData>
#include <QTextDocument>
#include <QTextEdit>
#include <cstddef>

#include "gui/console.h"

namespace gui {

class LeftSide;

// Tip words shared by every editor; nothing fills them in this program.
extern QStringList sharedKeywords;
// The last completion's words.
extern QStringList completionWords;
// Content changes of all editors, starting at 1.
extern int editorChangeCount;

struct FoldRange {
  int end = 0;  // 0-based last line, inclusive
  bool expanded = true;
};

// The comment syntax of a file type; usable with a line mark or both block
// marks.
struct CommentMarks {
  bool afterIndent = false;
  QString lineMark;
  QString blockOpen;
  QString blockClose;
  bool usable() const { return !lineMark.isEmpty() || (!blockOpen.isEmpty() && !blockClose.isEmpty()); }
};

// The marks for a window title: "//" with "/*" "*/" for .v/.sv (any case,
// optionally "[*]"), "#" for .area/.adc/.sdc (exact case), "--" for
// .vhd/.vhdl (any case); unusable marks otherwise.
CommentMarks commentMarksForTitle(const QString& title);

// Spaces that Tab inserts: (d - w mod d) / s, d / s when that is not
// positive (d tab distance, w text width left of the caret, s space width).
int tabSpaces(int tab_distance, int text_width, int space_width);

// The text Return inserts for a line whose text left of the caret is
// `left` and whose caret is at the line end or not: a line feed, the
// leading blanks (a tab counting four), four more after a trailing "{" or
// "(" at the end of the line.
QString autoIndentText(const QString& left, bool at_line_end, const QString& line);

class BaseEditor : public TclPlainTextEdit {
  Q_OBJECT

 public:
  // The gutter's per-line record.
  class JumpBookmark : public QTextBlockUserData {
   public:
    JumpBookmark(int line_, BaseEditor* editor_, const QTextBlock& block_)
        : line(line_), editor(editor_), block(block_) {}
    int line;
    BaseEditor* editor;
    QTextBlock block;
    bool warning = false;
    bool error = false;
    bool marked = false;
  };

  explicit BaseEditor(QWidget* parent = nullptr);
  ~BaseEditor() override;

  QString filePath;
  QStringList keywords;
  QMap<int, bool> lineMarks;
  QMap<int, FoldRange> foldTables[3];
  bool freshDocument = true;
  bool foldMarkersEnabled = true;
  QRegularExpression blockCommentStart;

  LeftSide* leftSide() const { return leftSide_; }
  QListWidget* tipsPopup() const { return tips_; }
  const QTextEdit::ExtraSelection& currentLineSelection() const { return currentLineSelection_; }
  bool linkActive() const { return linkActive_; }
  QString linkFile() const { return linkFile_; }

  // For the gutter.
  void paintLeftSide(QPaintEvent* event);
  int leftSideWidth() const;
  QTextBlock firstVisibleBlockPublic() const { return firstVisibleBlock(); }
  QRectF blockBoundingGeometryPublic(const QTextBlock& b) const { return blockBoundingGeometry(b); }
  QPointF contentOffsetPublic() const { return contentOffset(); }
  const QImage& bookmarkImage() const { return bookmarkImage_; }

 signals:
  void RowColumnChanged(int r, int c);
  void SigSearchHint(QString tips);
  void SigAllSearchResults(QMap<int, QString> content);
  void ChangeRange4Highlight();
  void sigOpenModuleFile(QString fileName, QString moduleName);

 public slots:
  // True when nothing was found (the caret stays); false with the find
  // selected.
  bool Search(const QString& expr, QTextDocument::FindFlags flags);
  bool Search(const QString& expr) { return Search(expr, QTextDocument::FindBackward); }
  void Replace(const QString& replacement);
  void ReplaceAndNext(const QString& replacement);
  void ReplaceAll(const QString& replacement);
  void DeleteSelectedText();
  void ClearSelection();
  void CommentOrUnCommentSelect();

 private slots:
  void UpdateLeftSideWidth(int newBlockCount);
  void HighlightCurrentLine();
  void UpdateLeftSide(const QRect& rect, int dy);
  void HighlightLine(size_t line);
  void fold_code(size_t line);
  void fold_unfold(size_t line);
  void contentsChange(int position, int charsRemoved, int charsAdded);
  void ShowTips();
  void PerformCompletion();
  void InsertTip(QListWidgetItem* item);
  void hightLightExtraSelections();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void indent();
  void outdent();
  void autoIndent();
  void replaceWordUnderCaret(const QString& text);
  void setCaretLineSelection();
  bool findFileLink(const QTextCursor& at, int& start, int& end, QString& file) const;

  LeftSide* leftSide_ = nullptr;
  QListWidget* tips_ = nullptr;
  QTextEdit::ExtraSelection currentLineSelection_;
  QTextDocument::FindFlags searchFlags_;
  QString searchText_;
  int linkStart_ = -1;
  int linkEnd_ = -1;
  QString linkFile_;
  QString linkModule_;
  bool linkActive_ = false;
  QImage bookmarkImage_;
  QImage warningImage_;
  QImage errorImage_;
};

}  // namespace gui

Q_DECLARE_METATYPE(gui::BaseEditor::JumpBookmark*)
