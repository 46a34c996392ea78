/*
 * Implements a plain-text code editor with a painted gutter, word and bracket highlights, Ctrl
 * links to files, keyword tips, comment toggling and folding, and the gutter widget itself. The
 * highlights share the one extra-selection list of the text widget, so handlers save, extend or
 * replace that list and the order of these calls decides what stays visible. The gutter measures
 * and paints through the editor, turns a click into a one-based line number and emits it for the
 * editor's slots. Folding works on flag bits and a nesting level packed into each block's user
 * state. The shared keyword list, the completion list and the change counter are globals used by
 * all editors.
 */
#include "gui/base_editor.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <vector>

#include "gui/left_side.h"
#include "gui/icons.h"
#include "gui/colors.h"

namespace gui {

QStringList sharedKeywords;
// Refilled by the latest PerformCompletion that got past its word check, whichever editor ran it.
QStringList completionWords;
// Counts content changes over all editors of the process; see contentsChange for why it starts at
// 1.
int editorChangeCount = 1;

// The bookmark records travel through no stream: both operators move nothing.
QDataStream& operator<<(QDataStream& s, BaseEditor::JumpBookmark* const&) { return s; }
QDataStream& operator>>(QDataStream& s, BaseEditor::JumpBookmark*&) { return s; }

namespace {

// Rewrites the lines of the cursor's selection, from the start of its first
// line to its end, one `change` per line, and leaves the new text selected.
template <class Change>
void RewriteSelectedLines(const QTextBlock& first, QTextCursor& c, Change change) {
  // Read first, because the next setPosition drops the selection.
  const int end = c.selectionEnd();
  c.setPosition(first.position());
  c.setPosition(end, QTextCursor::KeepAnchor);
  // Qt separates the lines of a selected text with the paragraph separator, not with a newline.
  QStringList parts = c.selectedText().split(QChar::ParagraphSeparator);
  for (QString& p : parts) change(p);
  const int start = c.selectionStart();
  const QString text = parts.join(QLatin1Char('\n'));
  // Replaces the selection built above. The start stays where it was, so start plus the new length
  // spans the rewritten lines however much they grew or shrank.
  c.insertText(text);
  c.setPosition(start);
  c.setPosition(start + text.size(), QTextCursor::KeepAnchor);
}

// An extra selection of the characters [start, end) of `doc` in `format`.
QTextEdit::ExtraSelection SpanSelection(QTextDocument* doc, int start, int end, const QTextCharFormat& format) {
  QTextEdit::ExtraSelection s;
  s.format = format;
  s.cursor = QTextCursor(doc);
  s.cursor.setPosition(start);
  s.cursor.setPosition(end, QTextCursor::KeepAnchor);
  return s;
}


bool endsWithAny(const QString& title, const QStringList& ends, Qt::CaseSensitivity cs) {
  for (const QString& e : ends)
    if (title.endsWith(e, cs)) return true;
  return false;
}

// A picture that cannot be loaded comes back as a null image, and a side of 0 or less leaves the
// picture at its own size. Otherwise it is stretched to a square, whatever its proportions.
QImage loadSquare(const QString& path, int side) {
  QImage image(path);
  if (image.isNull() || side <= 0) return image;
  return image.scaled(side, side, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

// The editor's font: the default family at 12 points; a family that the
// font database does not list counts as present when the font
// configuration gives it a listed substitute ("Courier New" through its
// metric-compatible family), else the database's first family serves.
QFont editorFont() {
  QString family = defaultFontFamily();
  const QStringList families = QFontDatabase().families();
  if (!families.contains(family)) {
    // QFontInfo tells which family is really matched. The substitute also has to be fixed-pitch,
    // as a proportional one would break the column alignment of code.
    const QString resolved = QFontInfo(QFont(family, 12)).family();
    if (families.contains(resolved) && QFontInfo(QFont(family, 12)).fixedPitch()) family = resolved;
    else if (!families.isEmpty()) family = families.first();
  }
  QFont f(family, 12, 50, false);
  f.setStyleHint(QFont::Serif);
  return f;
}

// Set in the user state of each block that a fold has hidden: 32 in most files, 512 in VHDL files,
// whose state uses another bit layout. paintLeftSide tests the same two values as plain numbers,
// so they must change together.
const int kFoldedBit = 32;
const int kFoldedBitVhd = 512;

}  // namespace

// Chooses the marks by the ending of the window title, with or without Qt's "[*]" modified
// placeholder. The Verilog and VHDL endings ignore case, the constraint endings do not: "TOP.V"
// gets marks, "top.SDC" gets none.
CommentMarks commentMarksForTitle(const QString& title) {
  CommentMarks m;
  if (endsWithAny(title, {".v", ".v[*]", ".sv", ".sv[*]"}, Qt::CaseInsensitive)) {
    m.lineMark = "//";
    m.blockOpen = "/*";
    m.blockClose = "*/";
  } else if (endsWithAny(title, {".area", ".adc", ".sdc", ".area[*]", ".adc[*]", ".sdc[*]"}, Qt::CaseSensitive)) {
    m.lineMark = "#";
  } else if (endsWithAny(title, {".vhd", ".vhdl", ".vhd[*]", ".vhdl[*]"}, Qt::CaseInsensitive)) {
    m.lineMark = "--";
  }
  return m;
}

// Gives the number of spaces that reach the next tab stop, from pixel widths. With stops every 80
// pixels, text 100 wide and spaces 8 wide, 60 pixels remain, which makes 7 spaces. At a text width
// of 156 the remaining 4 pixels hold no space, so a full stop of 10 is used.
int tabSpaces(int tab_distance, int text_width, int space_width) {
  if (space_width <= 0) return 0;
  int n = tab_distance > 0 ? (tab_distance - text_width % tab_distance) / space_width : 0;
  if (n <= 0) n = tab_distance / space_width;
  return n;
}

// Builds the line break plus the new line's indentation from the whitespace that leads left, a tab
// counting as four spaces. For a caret at the end of a line that starts with a tab and two spaces
// and ends in "{", the break is followed by 4 + 2 + 4 = 10 spaces.
QString autoIndentText(const QString& left, bool at_line_end, const QString& line) {
  QString text = QStringLiteral("\n");
  for (const QChar c : left) {
    if (c == QLatin1Char(' ')) text += QLatin1Char(' ');
    else if (c == QLatin1Char('\t')) text += QStringLiteral("    ");
    else break;
  }
  if (at_line_end && !line.isEmpty() && (line.endsWith(QLatin1Char('{')) || line.endsWith(QLatin1Char('('))))
    text += QStringLiteral("    ");
  return text;
}

BaseEditor::BaseEditor(QWidget* parent) : TclPlainTextEdit(QStringLiteral("Editor_TEST"), parent) {
  // The bookmark pointer is registered under the spelling with a space before the star; the stream
  // operators need the same name to belong to the same type.
  qRegisterMetaType<JumpBookmark*>("BaseEditor::JumpBookmark *");
  qRegisterMetaTypeStreamOperators<JumpBookmark*>("BaseEditor::JumpBookmark *");
  const int side = QFontMetrics(font()).height();
  // The pictures below come from Qt resources, so these have to be loaded first.
  gui::loadIconResources();
  bookmarkImage_ = loadSquare(QStringLiteral(":img/bus.png"), side);
  warningImage_ = loadSquare(QStringLiteral(":ico/warning.png"), side);
  errorImage_ = loadSquare(QStringLiteral(":img/wrong.png"), side);

  // Made before anything below can resize the widget or move the caret, because the event handlers
  // and slots use both pointers unchecked.
  leftSide_ = new LeftSide(this);
  tips_ = new QListWidget(this);

  connect(this, &QPlainTextEdit::blockCountChanged, this, &BaseEditor::UpdateLeftSideWidth);
  connect(this, &QPlainTextEdit::updateRequest, this, &BaseEditor::UpdateLeftSide);
  connect(this, &QPlainTextEdit::cursorPositionChanged, this, &BaseEditor::HighlightCurrentLine);
  connect(leftSide_, &LeftSide::LineNo, this, &BaseEditor::HighlightLine);
  connect(leftSide_, &LeftSide::fold_area_press, this, &BaseEditor::fold_unfold);

  blockCommentStart = QRegularExpression(QStringLiteral("(^|[^/])/\\*"));
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setViewportMargins(leftSide_->sizeHint().width() + 1, 0, 0, 0);
  // A zero timer fires once control is back in the event loop, so the first caret line is marked
  // after construction has finished.
  QTimer::singleShot(0, this, &BaseEditor::HighlightCurrentLine);

  const QFont f = editorFont();
  setFont(f);

  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  setStyleSheet(QStringLiteral("selection-color:white;selection-background-color:rgb(51, 153, 255);"));
  lineMarks.clear();
  setMouseTracking(true);

  connect(document(), &QTextDocument::contentsChange, this, &BaseEditor::contentsChange);
  connect(this, &QPlainTextEdit::selectionChanged, this, &BaseEditor::hightLightExtraSelections);
  // Word highlights are made just for the blocks near the view, so scrolling has to compute them
  // again for the lines that come into sight.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &BaseEditor::hightLightExtraSelections);
  connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this](int action) {
    if (action == QAbstractSlider::SliderPageStepAdd || action == QAbstractSlider::SliderPageStepSub)
      hightLightExtraSelections();
  });
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &BaseEditor::hightLightExtraSelections);

  tips_->setFont(f);
  // As a tool tip the list is a window of its own: it can reach beyond the editor's edges, and
  // ShowTips places it in screen coordinates.
  tips_->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
  tips_->setStyleSheet(QStringLiteral("border:1px solid blue;border-radius:5px;padding:2px;margin:0;"));
  tips_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tips_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  tips_->verticalScrollBar()->setStyleSheet(
      QStringLiteral("QScrollBar:vertical { border: none; background: none; width: 10px;}"
                     "QScrollBar::handle:vertical {background: #888; min-height: 20px;}"
                     "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical {height: 0px;subcontrol-origin: "
                     "margin;}"
                     "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical {background: none;}"));
  tips_->installEventFilter(this);
  tips_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  tips_->setSortingEnabled(true);
  tips_->hide();
  connect(tips_, &QListWidget::itemClicked, this, &BaseEditor::InsertTip);
  foldMarkersEnabled = true;
  // Holds back the fold markers in the gutter until contentsChange clears it.
  freshDocument = true;
}

BaseEditor::~BaseEditor() {
  for (QWidget* w : findChildren<QWidget*>()) w->deleteLater();
}

int BaseEditor::leftSideWidth() const { return leftSide_->sizeHint().width(); }

// ---- highlights -------------------------------------------------------------------------------

void BaseEditor::setCaretLineSelection() {
  // Cuts the highlight list down to the caret line, which removes word, bracket and link colours.
  // While text is selected the caret line is not tinted either.
  if (textCursor().hasSelection()) {
    setExtraSelections({});
    return;
  }
  setExtraSelections({currentLineSelection_});
}

void BaseEditor::HighlightCurrentLine() {
  if (!textCursor().hasSelection()) {
    currentLineSelection_.format = QTextCharFormat();
    currentLineSelection_.format.setBackground(QColor(255, 255, 215));
    // A full-width selection colours the whole line when its cursor selects nothing, which is why
    // the selection is cleared below.
    currentLineSelection_.format.setProperty(QTextFormat::FullWidthSelection, true);
    QTextCursor c = textCursor();
    c.clearSelection();
    currentLineSelection_.cursor = c;
    setExtraSelections({currentLineSelection_});
  } else {
    setExtraSelections({});
  }
  // Block numbers start at 0, the gutter's lines at 1.
  leftSide_->setCurrentLine(static_cast<uint64_t>(textCursor().blockNumber()) + 1);
}

// Moves the caret to the line clicked in the gutter and marks that line in a colour of its own; a
// read-only editor just loses its highlights.
void BaseEditor::HighlightLine(size_t line) {
  if (isReadOnly()) {
    setExtraSelections({});
    return;
  }
  QTextCursor c = textCursor();
  const long diff = static_cast<long>(line) - (c.blockNumber() + 1);
  if (diff > 0) c.movePosition(QTextCursor::Down, QTextCursor::MoveAnchor, static_cast<int>(diff));
  else if (diff < 0) c.movePosition(QTextCursor::Up, QTextCursor::MoveAnchor, static_cast<int>(-diff));
  // Moving the caret runs HighlightCurrentLine, which replaces the highlight list, so this line's
  // mark can be set only afterwards.
  setTextCursor(c);
  QTextEdit::ExtraSelection sel;
  sel.format.setBackground(QColor(151, 202, 202));
  sel.format.setProperty(QTextFormat::FullWidthSelection, true);
  sel.format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
  sel.cursor = c;
  sel.cursor.clearSelection();
  setExtraSelections({sel});
}

// Marks the other occurrences of the selected text as whole words. With "clk" selected, another
// "clk" is marked but "clk_en" is not, as the underscore belongs to a word.
void BaseEditor::hightLightExtraSelections() {
  const QTextCursor caret = textCursor();
  const QString word = caret.selectedText();
  if (word.isEmpty()) return;
  QTextBlock first = firstVisibleBlock();
  // The scan covers up to four blocks above the view and about ten below its bottom rather than
  // the whole document, which keeps it cheap enough to run on every scroll step.
  for (int i = 0; i < 4 && first.previous().isValid(); ++i) first = first.previous();
  const int last_line =
      std::min(cursorForPosition(QPoint(width(), height())).blockNumber() + 10, document()->blockCount() - 1);
  const QRegularExpression pattern(QStringLiteral("\\b") + QRegularExpression::escape(word) + QStringLiteral("\\b"));
  // Starts from the present list so that highlights set by others remain.
  QList<QTextEdit::ExtraSelection> sels = extraSelections();
  const int sel_start = caret.selectionStart();
  const int sel_end = caret.selectionEnd();
  for (QTextBlock b = first; b.isValid() && b.blockNumber() <= last_line; b = b.next()) {
    auto it = pattern.globalMatch(b.text());
    while (it.hasNext()) {
      const auto m = it.next();
      const int start = b.position() + m.capturedStart();
      const int end = start + m.capturedLength();
      // Skips a match that overlaps the selection itself, which keeps its own colours.
      if (!(end <= sel_start || start >= sel_end)) continue;
      QTextCharFormat format;
      format.setBackground(Qt::lightGray);
      format.setForeground(Qt::white);
      sels.append(SpanSelection(document(), start, end, format));
    }
  }
  setExtraSelections(sels);
}

void BaseEditor::ClearSelection() { setCaretLineSelection(); }

// ---- mouse ------------------------------------------------------------------------------------

void BaseEditor::mousePressEvent(QMouseEvent* e) {
  tips_->hide();
  {
    const auto keep = extraSelections();
    QPlainTextEdit::mousePressEvent(e);
    setExtraSelections(keep);
  }
  // Drops the bracket and link colours of an earlier click before new ones are sought.
  setCaretLineSelection();
  QTextCursor c = textCursor();
  if (c.position() > 0) {
    // Takes the character left of the caret. Just a closing bracket starts a search, and it runs
    // backward to the opening partner.
    QTextCursor before = c;
    before.clearSelection();
    before.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
    const QString ch = before.selectedText();
    QString pattern;
    QChar open;
    if (ch == QLatin1String(")")) pattern = QStringLiteral("([\\(\\)])");
    else if (ch == QLatin1String("]")) pattern = QStringLiteral("([\\[\\]])");
    else if (ch == QLatin1String("}")) pattern = QStringLiteral("([\\{\\}])");
    if (!pattern.isEmpty()) {
      const QRegularExpression re(pattern);
      // Holds one entry for each closing bracket still unmatched. A click behind the last
      // character of "(a(b))" starts with one entry, the inner ")" makes two, the inner "(" leaves
      // one and the outer "(" empties the stack, so that one is the partner.
      std::vector<int> stack{before.selectionStart()};
      QTextCursor from = before;
      from.setPosition(before.selectionStart());
      while (true) {
        QTextCursor found = document()->find(re, from, QTextDocument::FindBackward);
        // The start of the document was reached without a partner, so just the caret line stays
        // marked.
        if (found.isNull()) return;
        if (found.selectedText() == ch) stack.push_back(found.selectionStart());
        else stack.pop_back();
        if (stack.empty()) {
          QTextCharFormat f;
          f.setBackground(Qt::green);
          f.setForeground(Qt::red);
          QTextEdit::ExtraSelection a, b;
          a.format = f;
          a.cursor = found;
          b.format = f;
          b.cursor = before;
          setExtraSelections({currentLineSelection_, a, b});
          return;
        }
        from = found;
        // Stepping to the start of the bracket just found keeps the next backward search from
        // finding it again.
        from.setPosition(found.selectionStart());
      }
    }
  }
  // linkActive_ and the link's file were set by the last mouse move, so a click follows the link
  // that was underlined under the pointer.
  if (linkActive_ && e->button() == Qt::LeftButton) emit sigOpenModuleFile(linkFile_, linkModule_);
}

void BaseEditor::mouseReleaseEvent(QMouseEvent* e) {
  // The base handler can change the selection, and the slots on that signal alter the highlight
  // list. Putting the saved list back keeps the bracket colours of the press visible.
  const auto keep = extraSelections();
  QPlainTextEdit::mouseReleaseEvent(e);
  setExtraSelections(keep);
}

void BaseEditor::mouseDoubleClickEvent(QMouseEvent* e) {
  QPlainTextEdit::mouseDoubleClickEvent(e);
  // The double click has selected a word; its other occurrences are added once the base handler is
  // done.
  hightLightExtraSelections();
}

void BaseEditor::wheelEvent(QWheelEvent* e) { QPlainTextEdit::wheelEvent(e); }

// Widens from the caret over characters that can be part of a file name and accepts the token if
// it names an existing file. In a line with "sub/defs.v" in quotes, the quotes end the token.
// start, end and file are written on success alone.
bool BaseEditor::findFileLink(const QTextCursor& at, int& start, int& end, QString& file) const {
  const QTextBlock b = at.block();
  const QString text = b.text();
  auto part = [](QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('_') || c == QLatin1Char('-') ||
           c == QLatin1Char('/') || c == QLatin1Char('\\');
  };
  int s = at.position() - b.position();
  int e = s;
  while (s > 0 && part(text[s - 1])) --s;
  while (e < text.size() && part(text[e])) ++e;
  if (e <= s) return false;
  const QString token = text.mid(s, e - s);
  const QString folder = filePath.isEmpty() ? QString() : QFileInfo(filePath).absolutePath();
  // A relative token is resolved against the folder of the edited file, or against the working
  // directory while the editor has no path. QDir leaves an absolute token as it is.
  const QString path = folder.isEmpty() ? token : QDir(folder).filePath(token);
  const QFileInfo info(path);
  if (!info.exists() || !info.isFile()) return false;
  start = b.position() + s;
  end = b.position() + e;
  file = path;
  return true;
}

void BaseEditor::mouseMoveEvent(QMouseEvent* e) {
  linkActive_ = false;
  bool found = false;
  if (e->modifiers() & Qt::ControlModifier) {
    const QTextCursor at = cursorForPosition(e->pos());
    QTextCursor next = at;
    next.movePosition(QTextCursor::NextCharacter);
    // cursorForPosition gives the nearest character even for a pointer far right of the text, so
    // the pointer must not lie beyond both this character and the next.
    const bool over_text = cursorRect(at).right() >= e->pos().x() || cursorRect(next).right() >= e->pos().x();
    int s = -1, en = -1;
    QString file;
    if (over_text && findFileLink(at, s, en, file)) {
      found = true;
      // Sets highlight and cursor just when the span differs from the last one, which avoids work
      // on each move within the same link.
      if (s != linkStart_ || en != linkEnd_) {
        QTextCharFormat format;
        format.setForeground(Qt::blue);
        format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
        setExtraSelections({currentLineSelection_, SpanSelection(document(), s, en, format)});
        viewport()->setCursor(Qt::PointingHandCursor);
        linkStart_ = s;
        linkEnd_ = en;
        linkFile_ = file;
        linkModule_.clear();
      }
      linkActive_ = true;
    }
  }
  if (!found) {
    const auto sels = extraSelections();
    // The underline tells a link highlight from word and bracket colours, which stay when the
    // pointer moves without a link under it.
    if (!sels.isEmpty() && sels.last().format.underlineStyle() != QTextCharFormat::NoUnderline)
      setExtraSelections({currentLineSelection_});
    viewport()->setCursor(Qt::IBeamCursor);
    // Forgetting the span makes the next hit count as new, even on the same token, so its
    // highlight is set again.
    linkStart_ = linkEnd_ = -1;
    linkFile_.clear();
    linkModule_.clear();
  }
  QPlainTextEdit::mouseMoveEvent(e);
}

// ---- keys -------------------------------------------------------------------------------------

bool BaseEditor::eventFilter(QObject* watched, QEvent* event) {
  // For the tips list, Return, Up and Down go on to the list; other keys are swallowed, and those
  // that carry text close it first.
  if (watched == tips_ && event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Up || k->key() == Qt::Key_Down) return false;
    if (!k->text().isEmpty()) tips_->hide();
    return true;
  }
  return TclPlainTextEdit::eventFilter(watched, event);
}

// Replaces the whole word around the caret, not just the part left of it, so a tip taken in the
// middle of a word leaves no remainder behind.
void BaseEditor::replaceWordUnderCaret(const QString& text) {
  QTextCursor c = textCursor();
  c.clearSelection();
  c.select(QTextCursor::WordUnderCursor);
  c.insertText(text);
  setTextCursor(c);
}

void BaseEditor::keyPressEvent(QKeyEvent* e) {
  if (isReadOnly()) {
    QPlainTextEdit::keyPressEvent(e);
    return;
  }
  const int key = e->key();
  // An open tips list gets the keys first. Accept and arrow keys end here, so they neither break
  // the line nor move the caret; another key closes the list and is then handled normally.
  if (tips_->isVisible()) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab) {
      if (QListWidgetItem* item = tips_->currentItem()) {
        replaceWordUnderCaret(item->toolTip());
        tips_->hide();
        setFocus(Qt::OtherFocusReason);
      }
      return;
    }
    if (key == Qt::Key_Up) {
      const int r = tips_->currentRow();
      // Up on the first row wraps to the last, as Down on the last row wraps to the first.
      tips_->setCurrentRow(r <= 0 ? tips_->count() - 1 : r - 1);
      return;
    }
    if (key == Qt::Key_Down) {
      const int r = tips_->currentRow();
      tips_->setCurrentRow(r >= tips_->count() - 1 ? 0 : r + 1);
      return;
    }
    tips_->hide();
  }
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    autoIndent();
    return;
  }
  // Without the keypad flag, digits from the number pad count as unmodified and can open the tips
  // too.
  const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
  const bool tip_key = ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z) ||
                        key == Qt::Key_Underscore) &&
                       (mods == Qt::NoModifier || mods == Qt::ShiftModifier);
  // Qt reports Shift+Tab as Key_Backtab, so that key outdents.
  if (key == Qt::Key_Tab && !(mods & Qt::ShiftModifier)) indent();
  else if (key == Qt::Key_Backtab) outdent();
  else TclPlainTextEdit::keyPressEvent(e);
  // Runs after the base class has inserted the character, since ShowTips looks up the word as it
  // then stands. Because of the modifier test, a shortcut such as Ctrl+C does not get here.
  if (tip_key) ShowTips();
}

// Without a selection, fills with spaces up to the next tab stop. A selection across lines shifts
// each of them by four spaces; one within a line is replaced by four spaces unless it covers the
// whole line.
void BaseEditor::indent() {
  QTextCursor c = textCursor();
  if (!c.hasSelection()) {
    const QString left = c.block().text().left(c.positionInBlock());
    const QFontMetrics fm(font());
    const int n = tabSpaces(static_cast<int>(tabStopDistance()), fm.horizontalAdvance(left),
                            fm.horizontalAdvance(QLatin1Char(' ')));
    c.insertText(QString(n, QLatin1Char(' ')));
    setTextCursor(c);
    return;
  }
  const QTextBlock first = document()->findBlock(c.selectionStart());
  const QTextBlock last = document()->findBlock(c.selectionEnd());
  if (first == last) {
    const int line_start = first.position();
    // A block's length counts its line separator. For "abc" at position 10 the length is 4 and the
    // selection ends at 13, so 10 + 4 equals 13 + 1 and the whole line is selected.
    if (c.selectionStart() == line_start && line_start + first.length() == c.selectionEnd() + 1) {
      // A separate cursor inserts the spaces, so the selected text is shifted instead of replaced.
      QTextCursor at(document());
      at.setPosition(line_start);
      at.insertText(QStringLiteral("    "));
    } else {
      c.insertText(QStringLiteral("    "));
      setTextCursor(c);
    }
    return;
  }
  RewriteSelectedLines(first, c, [](QString& line) { line.prepend(QStringLiteral("    ")); });
  setTextCursor(c);
}

void BaseEditor::outdent() {
  QTextCursor c = textCursor();
  if (c.hasSelection()) {
    RewriteSelectedLines(document()->findBlock(c.selectionStart()), c, [](QString& line) {
      // Takes off a full step of four spaces or nothing: a line led by two spaces or by a tab
      // stays as it is.
      if (line.startsWith(QLatin1String("    "))) line.remove(0, 4);
    });
    setTextCursor(c);
    return;
  }
  const QTextBlock b = c.block();
  if (b.text().startsWith(QLatin1String("    "))) {
    // A cursor of its own removes the spaces, which leaves the editor's caret at its place in the
    // text.
    QTextCursor at(document());
    at.setPosition(b.position());
    at.setPosition(b.position() + 4, QTextCursor::KeepAnchor);
    at.removeSelectedText();
  }
}

void BaseEditor::autoIndent() {
  QTextCursor c = textCursor();
  const QTextBlock b = c.block();
  // A hidden next line means that this line heads a closed fold; Enter is ignored there, so no new
  // line lands between the head and its hidden lines.
  if (b.next().isValid() && !b.next().isVisible()) return;
  const QString line = b.text();
  const int col = c.positionInBlock();
  const bool at_end = col >= line.size();
  const QString text = autoIndentText(line.left(col), at_end, line);
  // Enter between "{" and "}" or "(" and ")" opens a line of its own for the caret. With an
  // indentation of 2, the break goes in twice, the closing bracket lands at column 2, and the
  // middle line gets four more spaces and the caret at column 6.
  if (!at_end && col > 0 &&
      ((line[col - 1] == QLatin1Char('{') && line[col] == QLatin1Char('}')) ||
       (line[col - 1] == QLatin1Char('(') && line[col] == QLatin1Char(')')))) {
    // The edit block makes the three insertions a single undo step.
    c.beginEditBlock();
    c.insertText(text);
    const int after_first = c.position();
    c.insertText(text);
    c.setPosition(after_first);
    c.insertText(QStringLiteral("    "));
    c.endEditBlock();
    setTextCursor(c);
    return;
  }
  c.beginEditBlock();
  c.insertText(text);
  c.endEditBlock();
  setTextCursor(c);
  ensureCursorVisible();
}

void BaseEditor::focusOutEvent(QFocusEvent* e) {
  // The list is a separate window and would otherwise stay on screen after the editor has lost the
  // focus.
  tips_->hide();
  TclPlainTextEdit::focusOutEvent(e);
}

// ---- tips and completion ----------------------------------------------------------------------

void BaseEditor::ShowTips() {
  // Offers the keywords that begin with the word around the caret, matching case, from the
  // editor's own list and the shared one without duplicates.
  QTextCursor c = textCursor();
  c.clearSelection();
  c.select(QTextCursor::WordUnderCursor);
  const QString word = c.selectedText().trimmed();
  if (word.isEmpty()) return;
  tips_->clear();
  QStringList added;
  int longest = 0;
  for (const QStringList* list : {&keywords, &sharedKeywords})
    for (const QString& k : *list)
      if (k.startsWith(word) && !added.contains(k)) {
        added << k;
        auto* item = new QListWidgetItem(k);
        // The tool tip carries the keyword; accepting an entry inserts that text.
        item->setToolTip(k);
        tips_->addItem(item);
        longest = std::max(longest, static_cast<int>(k.size()));
      }
  const int n = added.size();
  // No match, or more than 20, shows nothing. While typing, keyPressEvent has already closed the
  // earlier list.
  if (n < 1 || n > 20) return;
  const int w = QFontMetrics(tips_->font()).horizontalAdvance(QLatin1Char('A')) * (longest + 3);
  tips_->sortItems(Qt::AscendingOrder);
  tips_->setCurrentRow(0);
  // Shows at most eight rows and leaves the rest to the scroll bar: 12 matches at 16 pixels a row
  // give 8 * 16 + 8 = 136 pixels.
  const int h = tips_->sizeHintForRow(0) * std::min(n, 8) + 8;
  const QRect cr = cursorRect();
  QPoint anchor = viewport()->mapToGlobal(cr.bottomRight() + QPoint(leftSideWidth(), 0));
  const QScreen* screen = QGuiApplication::primaryScreen();
  int y = anchor.y();
  // When the list would run past the bottom of the screen it moves above the caret's line; the
  // line height is subtracted as well, so that the line stays readable.
  if (screen && y + h > screen->geometry().height()) y = anchor.y() - (h + cr.height());
  const int x = viewport()->width() < cr.left() + w ? anchor.x() - w : anchor.x();
  tips_->setGeometry(x, y, w, h);
  tips_->show();
}

void BaseEditor::InsertTip(QListWidgetItem* item) {
  if (!item) return;
  replaceWordUnderCaret(item->toolTip());
  tips_->hide();
  setFocus(Qt::OtherFocusReason);
}

void BaseEditor::PerformCompletion() {
  QTextCursor c = textCursor();
  c.select(QTextCursor::WordUnderCursor);
  const QString word = c.selectedText();
  // Needs at least two characters, the last of them a letter. Returning before the clear leaves
  // the former words in place.
  if (word.size() <= 1 || !word.back().isLetter()) return;
  completionWords.clear();
  QStringList parts = toPlainText().split(QRegularExpression(QStringLiteral("\\W+")));
  // Drops the typed word itself, which the text of the document contains as well. The prefix test
  // below ignores case, unlike the one in ShowTips.
  parts.removeAll(word);
  parts.removeDuplicates();
  for (const QString& p : parts)
    if (p.startsWith(word, Qt::CaseInsensitive)) completionWords << p;
}

// ---- search and replace -----------------------------------------------------------------------

bool BaseEditor::Search(const QString& expr, QTextDocument::FindFlags flags) {
  // Kept even when nothing is found, as ReplaceAndNext and ReplaceAll work with the last text and
  // flags.
  searchFlags_ = flags;
  searchText_ = expr;
  QTextCursor found;
  if (flags & QTextDocument::FindWholeWords) {
    // The word boundaries are written into the pattern, with the text escaped so that characters
    // such as "[" are taken literally. A regular expression takes its case rule from its own
    // options, not from the find flags.
    QRegularExpression re(QStringLiteral("\\b") + QRegularExpression::escape(expr) + QStringLiteral("\\b"));
    if (!(flags & QTextDocument::FindCaseSensitively)) re.setPatternOptions(QRegularExpression::CaseInsensitiveOption);
    found = document()->find(re, textCursor(), flags);
  } else {
    found = document()->find(expr, textCursor(), flags);
  }
  // The result is true when nothing was found; in that case the caret stays where it was.
  if (found.isNull()) return true;
  setTextCursor(found);
  return false;
}

void BaseEditor::Replace(const QString& replacement) {
  QTextCursor c = textCursor();
  if (c.hasSelection()) {
    c.insertText(replacement);
    setTextCursor(c);
  }
}

void BaseEditor::ReplaceAndNext(const QString& replacement) {
  Replace(replacement);
  Search(searchText_, searchFlags_);
}

void BaseEditor::ReplaceAll(const QString& replacement) {
  // An empty search text would give the loop nothing to look for, so it ends here.
  if (searchText_.isEmpty()) return;
  const QTextCursor kept = textCursor();
  QTextCursor c(document());
  c.movePosition(searchFlags_ & QTextDocument::FindBackward ? QTextCursor::End : QTextCursor::Start);
  while (true) {
    QTextCursor found = document()->find(searchText_, c, searchFlags_);
    if (found.isNull()) break;
    found.insertText(replacement);
    // In a forward run the search goes on behind the inserted text, so replacing "a" by "aa" does
    // not match its own result again.
    c = found;
  }
  // A text cursor follows the edits made around it, so the caret returns to its old place in the
  // text although positions have shifted.
  setTextCursor(kept);
}

void BaseEditor::DeleteSelectedText() {
  QTextCursor c = textCursor();
  c.removeSelectedText();
  setTextCursor(c);
}

// ---- comments ---------------------------------------------------------------------------------

void BaseEditor::CommentOrUnCommentSelect() {
  // Works in three steps: chooses between block marks and line marks and whether to add or remove,
  // edits the document as one undo step, then rebuilds the selection.
  const CommentMarks m = commentMarksForTitle(windowTitle());
  if (!m.usable()) return;
  QTextCursor caret = textCursor();
  int s = std::min(caret.position(), caret.anchor());
  int e = std::max(caret.position(), caret.anchor());
  const bool anchor_at_start = caret.anchor() == s;
  const bool has_sel = caret.hasSelection();
  QTextDocument* doc = document();
  QTextBlock start_line = doc->findBlock(s);
  QTextBlock end_line = doc->findBlock(e);
  // A selection that ends at the very start of a line does not include that line. The end moves
  // back over the separator to the end of the line before.
  if (e > s && e == end_line.position()) {
    end_line = end_line.previous();
    e -= 1;
  }
  const bool blocks = !m.blockOpen.isEmpty() && !m.blockClose.isEmpty();
  bool block_uncomment = false, block_comment = false;
  if (has_sel && blocks) {
    int p = s - start_line.position();
    const QString st = start_line.text();
    // Computed before s may move, so it tells whether text precedes the selection the user made.
    const bool leading = !st.left(p).trimmed().isEmpty();
    const int lo = m.blockOpen.size();
    if (p >= lo && st.mid(p - lo, lo) == m.blockOpen) {
      s -= lo;
      p -= lo;
    }
    const bool opens = p <= st.size() - lo && st.mid(p, lo) == m.blockOpen;
    int q = e - end_line.position();
    const QString et = end_line.text();
    QString left = et.left(q);
    if (!m.lineMark.isEmpty()) left.remove(m.lineMark);
    // True when the last line has selected text before the end and further text after it. Line
    // marks were taken out of the selected part, so a bare "//" does not count as text.
    const bool trailing = !left.trimmed().isEmpty() && !et.mid(q).trimmed().isEmpty();
    const int lc = m.blockClose.size();
    if (q <= et.size() - lc && et.mid(q, lc) == m.blockClose) {
      e += lc;
      q += lc;
    }
    const bool closes = q >= lc && et.mid(q - lc, lc) == m.blockClose;
    if (opens && closes) block_uncomment = true;
    else if (leading || trailing || m.lineMark.isEmpty()) block_comment = true;
  } else if (!has_sel && m.lineMark.isEmpty() && blocks) {
    const QString t = start_line.text().trimmed();
    if (t.startsWith(m.blockOpen) && t.endsWith(m.blockClose)) block_uncomment = true;
    else if (!t.isEmpty()) block_comment = true;
    s = start_line.position();
    e = end_line.position() + end_line.length() - 1;
    if (block_uncomment) {
      const QString st = start_line.text();
      int i = 0;
      while (i < st.size() && st[i].isSpace()) ++i;
      s += i;
    }
  }
  QTextCursor edit(doc);
  edit.beginEditBlock();
  int new_start = start_line.position();
  if (block_uncomment) {
    // The closing mark goes first; removing the opening one before it would shift the position of
    // the closing one.
    edit.setPosition(e - m.blockClose.size());
    edit.setPosition(e, QTextCursor::KeepAnchor);
    edit.removeSelectedText();
    edit.setPosition(s);
    edit.setPosition(s + m.blockOpen.size(), QTextCursor::KeepAnchor);
    edit.removeSelectedText();
  } else if (block_comment) {
    // Inserted from the back for the same reason: s stays valid while text is added at e.
    edit.setPosition(e);
    edit.insertText(m.blockClose);
    edit.setPosition(s);
    edit.insertText(m.blockOpen);
    new_start = s;
  } else if (!m.lineMark.isEmpty()) {
    // Marks are removed only if each non-blank line has one. With "//a" and "b" selected, both get
    // another mark, and the next toggle restores exactly this state.
    bool uncomment = true;
    for (QTextBlock b = start_line; b.isValid(); b = b.next()) {
      const QString t = b.text().trimmed();
      if (!t.isEmpty() && !t.startsWith(m.lineMark)) uncomment = false;
      if (b == end_line) break;
    }
    const int end_number = end_line.blockNumber();
    for (QTextBlock b = start_line; b.isValid() && b.blockNumber() <= end_number; b = b.next()) {
      const QString t = b.text();
      if (uncomment) {
        for (int i = 0; i < t.size(); ++i) {
          // Removes just the first mark after the leading whitespace, so a line commented twice
          // keeps one.
          if (t.mid(i, m.lineMark.size()) == m.lineMark) {
            edit.setPosition(b.position() + i);
            edit.setPosition(b.position() + i + m.lineMark.size(), QTextCursor::KeepAnchor);
            edit.removeSelectedText();
            break;
          }
          if (!t[i].isSpace()) break;
        }
      } else {
        int i = 0;
        while (i < t.size() && t[i].isSpace()) ++i;
        // Blank lines get no mark, matching the test above, which ignores them.
        if (i == t.size()) continue;
        edit.setPosition(b.position() + (m.afterIndent ? i : 0));
        edit.insertText(m.lineMark);
      }
    }
  }
  edit.endEditBlock();
  // Text inserted at the selection's start pushes that end along, leaving the new mark outside.
  // The selection is rebuilt from new_start to its present end, so a repeated toggle sees the
  // marks, and caret and anchor keep their sides.
  if (has_sel && !block_uncomment) {
    QTextCursor now = textCursor();
    const int other = anchor_at_start ? now.position() : now.anchor();
    QTextCursor sel(doc);
    if (anchor_at_start) {
      sel.setPosition(new_start);
      sel.setPosition(std::max(other, now.anchor()), QTextCursor::KeepAnchor);
    } else {
      sel.setPosition(std::max(now.position(), now.anchor()));
      sel.setPosition(new_start, QTextCursor::KeepAnchor);
    }
    setTextCursor(sel);
  }
}

// ---- folding ----------------------------------------------------------------------------------

void BaseEditor::fold_unfold(size_t line) {
  const bool vhdl = filePath.contains(QLatin1String(".vhd"));
  const QTextBlock b = document()->findBlockByNumber(static_cast<int>(line) - 1);
  // Qt gives -1 for a block without a state. That value has all bits set, so it is ruled out
  // before any bit is tested.
  const int state = b.isValid() ? b.userState() : -1;
  // The nesting level sits above the flag bits, from bit 12 in VHDL files and from bit 14 in
  // others. A state of 16386 in a Verilog file is 16384 + 2: level 1 with the bit that opens a
  // fold.
  const int shift = vhdl ? 12 : 14;
  if (b.isValid() && state != -1 && (state & 2) && (state >> shift) > 0) {
    const int level = state >> shift;
    const QString text = b.text();
    bool comment = false;
    if (!vhdl) {
      QRegularExpressionMatch last;
      auto it = blockCommentStart.globalMatch(text);
      while (it.hasNext()) last = it.next();
      if (last.hasMatch()) comment = text.lastIndexOf(QLatin1String("*/")) < last.capturedStart();
    }
    const int folded = vhdl ? kFoldedBitVhd : kFoldedBit;
    QTextBlock n = b.next();
    // The line after the head decides the direction for the whole fold: if it carries the folded
    // bit, everything is shown, else everything is hidden.
    const bool unfold = n.isValid() && n.userState() != -1 && (n.userState() & folded);
    for (; n.isValid(); n = n.next()) {
      const int ns = n.userState();
      const int nl = ns == -1 ? 0 : ns >> shift;
      // Ends before a line that lies outside the enclosing level, in case no closing line came.
      // The regular end is the line with bit 4 and a level one lower, which is still hidden: a
      // fold of level 2 closes at a line of level 1.
      if (!comment && nl < level - 1) break;
      n.setVisible(unfold);
      // Changes the folded bit alone, since the gutter and the next toggle need the others.
      // Unfolding clears it on each line in the range, so folds nested inside open as well.
      n.setUserState(unfold ? (ns & ~folded) : (ns | folded));
      if (comment) {
        if (n.text().contains(QLatin1String("*/"))) break;
      } else if ((ns & 4) && nl + 1 == level) {
        break;
      }
    }
  }
  viewport()->update();
  document()->adjustSize();
  emit ChangeRange4Highlight();
}

void BaseEditor::fold_code(size_t line) {
  for (auto& table : foldTables) {
    auto it = table.find(static_cast<int>(line) - 1);
    if (it != table.end()) {
      // The key is the zero-based block of the head, which stays visible. An entry 4 with end 7
      // hides blocks 5 to 7 while expanded is true and shows them while it is false.
      for (int i = it.key() + 1; i <= it->end; ++i) {
        QTextBlock b = document()->findBlockByNumber(i);
        if (b.isValid()) b.setVisible(!it->expanded);
      }
      it->expanded = !it->expanded;
    }
    viewport()->update();
    document()->adjustSize();
  }
}

void BaseEditor::contentsChange(int, int, int) {
  // The test comes before the increment: the first change in the process finds 1 and leaves the
  // document fresh, and later ones clear the flag.
  if (editorChangeCount > 1) freshDocument = false;
  ++editorChangeCount;
  emit ChangeRange4Highlight();
}

// ---- gutter upkeep ----------------------------------------------------------------------------

void BaseEditor::UpdateLeftSideWidth(int) { setViewportMargins(leftSideWidth() + 1, 0, 0, 0); }

void BaseEditor::UpdateLeftSide(const QRect& rect, int dy) {
  // A scroll shifts the painted gutter by the same distance as the text; any other update repaints
  // just the matching strip.
  if (dy != 0) {
    leftSide_->scroll(0, dy);
    emit ChangeRange4Highlight();
  } else {
    leftSide_->update(0, rect.y(), leftSide_->width(), rect.height());
  }
  // An update of the whole view is taken as the moment to fit the margin to the gutter's width
  // again.
  if (rect.contains(viewport()->rect())) UpdateLeftSideWidth(0);
}

void BaseEditor::resizeEvent(QResizeEvent* e) {
  QPlainTextEdit::resizeEvent(e);
  const QRect cr = contentsRect();
  // The gutter lies in no layout, so it is placed by hand over the left margin that
  // setViewportMargins keeps free.
  leftSide_->setGeometry(QRect(cr.left(), cr.top(), leftSideWidth(), cr.height()));
  if (cursorRect().bottom() > height()) tips_->hide();
  hightLightExtraSelections();
}

// Paints the gutter on behalf of LeftSide::paintEvent, since the block geometry it needs is open
// only to the editor class.
void BaseEditor::paintLeftSide(QPaintEvent* event) {
  QPainter painter(leftSide_);
  painter.setRenderHint(QPainter::Antialiasing);
  const int W = leftSideWidth();
  const int H = leftSide_->sizeHint().height();
  QFont number_font(defaultFontFamily(), font().pointSize(), 25);
  QFont sign_font = number_font;
  sign_font.setPointSize(std::max(1, number_font.pointSize() - 2));
  sign_font.setWeight(75);
  QLinearGradient g(0, 0, W, 0);
  g.setColorAt(0, QColor(177, 210, 239));
  g.setColorAt(0.5, QColor(232, 232, 232));
  g.setColorAt(0.8, QColor(228, 234, 233));
  g.setColorAt(1, QColor(255, 255, 255));
  painter.fillRect(QRect(0, 0, W, H), g);
  painter.setPen(QColor(177, 210, 239));
  painter.drawLine(W - 15, 0, W - 15, H);
  painter.setPen(QPen(Qt::black));

  const int h = fontMetrics().height();
  const bool vhdl = filePath.contains(QLatin1String(".vhd"));
  // Fold markers stay away while the document is fresh and for paths that contain "svf", unless
  // the path is a VHDL one.
  const bool markers = foldMarkersEnabled && !freshDocument && (vhdl || !filePath.contains(QLatin1String("svf")));
  QTextBlock block = firstVisibleBlock();
  int top = static_cast<int>(blockBoundingGeometry(block).translated(contentOffset()).top());
  int bottom = top + static_cast<int>(blockBoundingRect(block).height());
  const QRect area = event->rect();
  // Walks down from the first visible block and stops below the area to repaint, so the cost
  // depends on the view and not on the document's length.
  while (block.isValid() && top <= area.bottom()) {
    const int n = block.blockNumber() + 1;
    if (block.isVisible() && bottom >= area.top()) {
      const int t = top;
      QFont used = number_font;
      if (static_cast<uint64_t>(n) == leftSide_->currentLine()) {
        used.setPointSize(number_font.pointSize() + 1);
        used.setWeight(75);
      }
      painter.setFont(used);
      painter.drawText(QRect(16, t, W - 32, h), Qt::AlignRight | Qt::AlignVCenter, QString::number(n));
      auto mark = lineMarks.find(n);
      if (mark != lineMarks.end()) {
        QFont mf = used;
        mf.setWeight(63);
        painter.save();
        painter.setFont(mf);
        // The value stored for the line picks the colour: red for true, dark green for false.
        painter.setPen(mark.value() ? Qt::red : Qt::darkGreen);
        painter.drawText(QRect(16, t, W - 16, h), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("|"));
        painter.restore();
      }
      if (markers) {
        const int s = block.userState();
        // Tells a line with bit 8192 that does not itself open a block comment; such a line gets a
        // plain vertical stroke instead of a box or a closing tick.
        const bool continuation = s > 0 && (s & 8192) && !block.text().contains(blockCommentStart);
        const QTextBlock next = block.next();
        const int ns = next.isValid() ? next.userState() : -1;
        if (!vhdl) {
          if ((s & 2) && s >= 16384 && s != -1) {
            if (continuation) {
              painter.drawLine(W - 8, t, W - 8, t + h);
            } else {
              painter.drawLine(W - 14, t + h / 2, W - 2, t + h / 2);
              painter.drawRect(W - 14, t + 4, 14, h - 8);
              // The box already holds a horizontal stroke, a minus. When the next line is folded
              // away, this vertical stroke turns it into a plus.
              if (ns != -1 && (ns & 32)) painter.drawLine(W - 7, t + 6, W - 7, t + h - 6);
            }
          } else if (s != -1 && (s & 4)) {
            painter.drawLine(W - 8, t, W - 8, t + h);
            if (!continuation) painter.drawLine(W - 8, t + h / 2, W, t + h / 2);
          } else if (s != -1 && (s & 16)) {
            painter.drawLine(W - 8, t, W - 8, t + h);
          }
        } else if (s != -1) {
          if (s & 2) {
            painter.drawRect(W - 14, t + 4, 14, h - 8);
            painter.drawLine(W - 14, t + h / 2, W - 2, t + h / 2);
            if (ns != -1 && (ns & 512)) painter.drawLine(W - 7, t + 6, W - 7, t + h - 6);
          } else if (s & 4) {
            painter.drawLine(W - 8, t, W - 8, t + h);
            painter.drawLine(W - 8, t + h / 2, W, t + h / 2);
          } else if (s >= 4096) {
            painter.drawLine(W - 8, t, W - 8, t + h);
          }
        }
      }
      // A block may have no user data or data of another type; the cast gives null in both cases.
      if (auto* rec = dynamic_cast<JumpBookmark*>(block.userData())) {
        if (rec->marked) painter.drawImage(0, t, bookmarkImage_);
        if (rec->warning) painter.drawImage(20, t, warningImage_);
        else if (rec->error) painter.drawImage(20, t, errorImage_);
      }
      const int side = std::min(16, h) - 2;
      // Centres a 16-pixel band in a taller line and starts at the top of a lower one: a height of
      // 20 puts a 14-pixel box 2 pixels down, a height of 12 puts a 10-pixel box at the top.
      const int box_top = h > 16 ? t + (h - 16) / 2 : t;
      const QRect box(0, box_top, side, side);
      if (leftSide_->isErrorLine(static_cast<uint64_t>(n))) {
        painter.save();
        painter.setBrush(Qt::red);
        painter.setPen(Qt::black);
        painter.drawEllipse(box);
        painter.setFont(sign_font);
        painter.drawText(box, Qt::AlignCenter, QStringLiteral("!"));
        painter.restore();
      } else if (leftSide_->isWarningLine(static_cast<uint64_t>(n))) {
        painter.save();
        painter.setBrush(Qt::yellow);
        painter.setPen(Qt::NoPen);
        const QPointF tri[3] = {box.bottomLeft(), box.bottomRight(), QPointF(box.center().x(), box.top())};
        painter.drawPolygon(tri, 3);
        painter.setPen(Qt::black);
        painter.setFont(sign_font);
        painter.drawText(box, Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("!"));
        painter.restore();
      }
    }
    block = block.next();
    top = bottom;
    // For a hidden block bottom stays put, so the block takes no height and the next visible one
    // follows directly below the last one drawn.
    if (block.isValid() && block.isVisible()) bottom = top + static_cast<int>(blockBoundingRect(block).height());
  }
}

// ---- the gutter ------------------------------------------------------------------------------


QString wrapTip(const QString& text) {
  const QStringList parts = text.split(QLatin1Char(' '));
  QString out;
  for (int i = 0; i < parts.size(); ++i) {
    if (i > 0) out += QLatin1Char(' ');
    out += parts[i];
    // i counts from 0, so the first break follows the eleventh word and later ones come every ten
    // words.
    if (i != 0 && i % 10 == 0) out += QLatin1Char('\n');
  }
  return out;
}

// Allows 1.3 times the width of a "9" for each digit of the last line number, plus 52 pixels for
// marks and fold boxes. With 250 lines and a 9 of 8 pixels that is 31.2 + 52, cut to 83. A count
// below 1 is taken as one digit.
int leftSideWidth(int block_count, double nine_width) {
  int digits = 1;
  for (int n = std::max(1, block_count); n >= 10; n /= 10) ++digits;
  return static_cast<int>(nine_width * 1.3 * digits + 32 + 20);
}

LeftSide::LeftSide(BaseEditor* editor) : QWidget(editor), editor_(editor) { setMouseTracking(true); }

QSize LeftSide::sizeHint() const {
  const QFontMetrics fm(editor_->font());
  return QSize(leftSideWidth(editor_->blockCount(), fm.boundingRect(QLatin1Char('9')).width()), editor_->height());
}

void LeftSide::setCurrentLine(uint64_t line) {
  currentLine_ = line;
  update();
}

bool LeftSide::isErrorLine(uint64_t line) const {
  return std::find(errorLines_.begin(), errorLines_.end(), line) != errorLines_.end();
}

bool LeftSide::isWarningLine(uint64_t line) const {
  return std::find(warningLines_.begin(), warningLines_.end(), line) != warningLines_.end();
}

uint64_t LeftSide::lineAt(int y) const {
  const QTextBlock first = editor_->firstVisibleBlockPublic();
  const int h0 = std::max(1, static_cast<int>(editor_->blockBoundingGeometryPublic(first).height()));
  const int c = static_cast<int>(std::floor(static_cast<double>(y) / h0));
  int visible = 0;
  int hidden = 0;
  for (QTextBlock b = first; b.isValid() && visible < c + 1; b = b.next()) {
    if (b.isVisible()) ++visible;
    else ++hidden;
  }
  return static_cast<uint64_t>(first.blockNumber() + 1 + c + hidden);
}

void LeftSide::toggleBookmark(uint64_t line) {
  QTextBlock b = editor_->document()->findBlockByNumber(static_cast<int>(line) - 1);
  // A click below the text gives a line past the last block; there is nothing to mark there.
  if (!b.isValid() || line == 0) return;
  // A record that already exists is kept, so its warning and error flags survive the toggle.
  auto* rec = dynamic_cast<BaseEditor::JumpBookmark*>(b.userData());
  if (!rec) {
    rec = new BaseEditor::JumpBookmark(b.blockNumber(), editor_, b);
    // The block takes ownership of the record and deletes it along with itself.
    b.setUserData(rec);
  }
  rec->marked = !rec->marked;
}

void LeftSide::mousePressEvent(QMouseEvent* event) {
  const int x = event->pos().x();
  const uint64_t line = lineAt(event->pos().y());
  const int W = sizeHint().width();
  // The gutter has three zones. At a width of 83, x up to 16 is the mark column, 17 to 66 the line
  // numbers, and 67 onward the fold boxes.
  if (x <= 16) {
    // Error and warning lines use up the click, so a bookmark cannot be toggled on them from here.
    if (isErrorLine(line)) {
      emit ErrorLineNo(line);
      return;
    }
    if (isWarningLine(line)) {
      emit WarningLineNo(line);
      return;
    }
    // The line list and the record's marked flag, which paintLeftSide draws, are toggled together
    // to stay in step.
    auto it = std::find(bookmarkLines_.begin(), bookmarkLines_.end(), line);
    if (it != bookmarkLines_.end()) bookmarkLines_.erase(it);
    else bookmarkLines_.push_back(line);
    toggleBookmark(line);
    update();
  } else if (x < W - 16) {
    currentLine_ = line;
    emit LineNo(line);
    update();
  } else {
    emit fold_area_press(line);
    update();
  }
}

void LeftSide::mouseMoveEvent(QMouseEvent* event) {
  const int x = event->pos().x();
  const int W = sizeHint().width();
  QString tip;
  if (x > 16 && x < W - 16) {
    const int line = static_cast<int>(lineAt(event->pos().y()));
    // An error text comes before a warning text for the same line. Outside the number column tip
    // stays empty, which removes the tool tip.
    if (errorTips_.contains(line)) tip = wrapTip(errorTips_.value(line));
    else if (warningTips_.contains(line)) tip = wrapTip(warningTips_.value(line));
  }
  setToolTip(tip);
}

void LeftSide::paintEvent(QPaintEvent* event) { editor_->paintLeftSide(event); }

}  // namespace gui
