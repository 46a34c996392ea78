/*
 * Keeps the formats in a document's block layouts in step with its text. Edits arrive through
 * contentsChange, whole passes through rehighlight, which a zero timer calls after binding; both
 * end in reformatRange, which walks the blocks. For each block highlightBlock fills formats_, one
 * entry per character, and applyFormatChanges joins equal neighbours into ranges and puts them
 * beside the kept ones. current_block_ is set only during that step, so the protected setters have
 * an effect only inside highlightBlock.
 */
#include "gui/syntax_highlighter.h"

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>

namespace gui {

namespace {

// A format without the property yields false, so plain ranges count as the highlighter's own.
bool IsKept(const QTextLayout::FormatRange& range) {
  return range.format.property(QTextFormat::UserProperty).toBool();
}

bool SameRanges(const QVector<QTextLayout::FormatRange>& a, const QVector<QTextLayout::FormatRange>& b) {
  if (a.size() != b.size()) return false;
  for (int i = 0; i < a.size(); ++i)
    if (a[i].start != b[i].start || a[i].length != b[i].length || a[i].format != b[i].format) return false;
  return true;
}

}  // namespace

SyntaxHighlighter::SyntaxHighlighter(QObject* parent) : QObject(parent) {
  if (auto* document = qobject_cast<QTextDocument*>(parent)) setDocument(document);
}

SyntaxHighlighter::SyntaxHighlighter(QTextDocument* document) : QObject(document) { setDocument(document); }

// A document that is being destroyed deletes its children last, when the QPointer is already null,
// so the unbinding then touches no block.
SyntaxHighlighter::~SyntaxHighlighter() { setDocument(nullptr); }

QTextDocument* SyntaxHighlighter::document() const { return document_; }

void SyntaxHighlighter::setDocument(QTextDocument* document) {
  if (document_) {
    // Disconnected first, so that clearing the formats below cannot start a new pass on the
    // document being left.
    disconnect(contents_connection_);
    // The formats this highlighter put there go with it; kept ranges stay.
    for (QTextBlock block = document_->begin(); block.isValid(); block = block.next()) {
      QVector<QTextLayout::FormatRange> kept;
      for (const auto& range : block.layout()->formats())
        if (IsKept(range)) kept.append(range);
      if (kept.size() != block.layout()->formats().size()) {
        block.layout()->setFormats(kept);
        document_->markContentsDirty(block.position(), block.length());
      }
    }
  }
  document_ = document;
  if (document_) {
    // The document reports its changes only once it has a layout.
    document_->documentLayout();
    contents_connection_ =
        connect(document_, &QTextDocument::contentsChange, this, &SyntaxHighlighter::onContentsChange);
    rehighlight_pending_ = true;
    // Deferred because the constructors call setDocument, and highlightBlock is still pure virtual
    // while the base class is being built.
    QTimer::singleShot(0, this, &SyntaxHighlighter::delayedRehighlight);
  }
}

// A rehighlight called before the timer fires clears the flag, which saves a second pass over the
// whole document.
void SyntaxHighlighter::delayedRehighlight() {
  if (!rehighlight_pending_) return;
  rehighlight_pending_ = false;
  rehighlight();
}

void SyntaxHighlighter::onContentsChange(int from, int removed, int added) {
  // Our own markContentsDirty calls come back here while we reformat.
  if (in_reformat_ || current_block_.isValid()) return;
  reformatBlocks(from, removed, added);
}

// The flag tells applyFormatChanges that the counts describe a real edit and not just a range to
// visit.
void SyntaxHighlighter::reformatBlocks(int from, int removed, int added) {
  text_edited_ = true;
  reformatRange(from, removed, added);
  text_edited_ = false;
}

void SyntaxHighlighter::rehighlight() {
  if (!document_) return;
  in_reformat_ = true;
  QTextCursor cursor(document_);
  cursor.movePosition(QTextCursor::End);
  // The end position is passed as the added count so that the range covers every block.
  reformatRange(0, 0, cursor.position());
  in_reformat_ = false;
}

void SyntaxHighlighter::rehighlightBlock(const QTextBlock& block) {
  if (!document_ || !block.isValid() || block.document() != document_) return;
  // reformatRange clears the pending flag, but one block does not replace the whole pass still
  // due, so the flag is put back afterwards.
  const bool pending = rehighlight_pending_;
  in_reformat_ = true;
  // The length includes the block separator, so the range reaches the start of the next block and
  // that one is highlighted too.
  reformatRange(block.position(), 0, block.length());
  in_reformat_ = false;
  if (pending) rehighlight_pending_ = true;
}

void SyntaxHighlighter::reformatRange(int from, int removed, int added) {
  rehighlight_pending_ = false;
  if (!document_) return;
  QTextBlock block = document_->findBlock(from);
  if (!block.isValid()) return;
  // After a removal one position more is looked up: with from 10 and nothing added, position 11
  // can already lie in the next block, which is then redone as well.
  const QTextBlock last = document_->findBlock(from + added + (removed > 0 ? 1 : 0));
  const QTextBlock end_block = last.isValid() ? last : document_->lastBlock();
  const int end = end_block.position() + end_block.length();
  bool state_changed = false;
  // Past the range, the walk goes on while the block just done ended in another state than before,
  // as the next block starts from that state. The first unchanged state ends it.
  while (block.isValid() && (block.position() < end || state_changed)) {
    const int state_before = block.userState();
    reformatBlock(block, from, removed, added);
    state_changed = block.userState() != state_before;
    block = block.next();
  }
  formats_.clear();
}

void SyntaxHighlighter::reformatBlock(const QTextBlock& block, int from, int removed, int added) {
  current_block_ = block;
  // The length counts the separator, which has no format. fill also wipes the formats of the
  // previous block.
  formats_.fill(QTextCharFormat(), block.length() - 1);
  highlightBlock(block.text());
  applyFormatChanges(from, removed, added);
  current_block_ = QTextBlock();
}

void SyntaxHighlighter::applyFormatChanges(int from, int removed, int added) {
  QTextLayout* layout = current_block_.layout();
  QVector<QTextLayout::FormatRange> kept;
  QVector<QTextLayout::FormatRange> old;
  for (const auto& range : layout->formats()) (IsKept(range) ? kept : old).append(range);

  bool changed = false;
  // Only typed or removed text moves the kept ranges: highlighting again
  // inserts nothing.
  if (text_edited_ && current_block_.contains(from)) {
    // For a kept range with start 8 and length 4, three characters typed at 2 move the start to
    // 11; typed at 9 they widen the length to 7; typed at 12, just behind it, they change nothing.
    const int f = from - current_block_.position();
    const int d = added - removed;
    if (d != 0) {
      for (auto& range : kept) {
        if (range.start >= f) {
          range.start += d;
          changed = true;
        } else if (range.start + range.length > f) {
          range.length += d;
          changed = true;
        }
      }
    }
  }

  QVector<QTextLayout::FormatRange> fresh;
  // Characters with the default format leave gaps. For the formats none, A, A, B the result is a
  // range at 1 of length 2 and one at 3 of length 1.
  for (int i = 0; i < formats_.size();) {
    if (formats_[i] == QTextCharFormat()) {
      ++i;
      continue;
    }
    int j = i + 1;
    while (j < formats_.size() && formats_[j] == formats_[i]) ++j;
    QTextLayout::FormatRange range;
    range.start = i;
    range.length = j - i;
    range.format = formats_[i];
    fresh.append(range);
    i = j;
  }

  // Skipping equal results spares the document a new layout; a moved kept range has to be written
  // even when the fresh ranges are the same.
  if (!changed && SameRanges(fresh, old)) return;
  layout->setFormats(kept + fresh);
  document_->markContentsDirty(current_block_.position(), current_block_.length());
}

// Clips to the block: with 10 characters, start 8 and count 5 set entries 8 and 9. A negative
// count sets none.
void SyntaxHighlighter::setFormat(int start, int count, const QTextCharFormat& format) {
  if (start < 0 || start >= formats_.size()) return;
  const int stop = std::min(start + std::max(count, 0), static_cast<int>(formats_.size()));
  for (int i = start; i < stop; ++i) formats_[i] = format;
}

void SyntaxHighlighter::setFormat(int start, int count, const QColor& color) {
  QTextCharFormat format;
  format.setForeground(color);
  setFormat(start, count, format);
}

// The whole format is replaced, not merged, so a font set after a colour on the same characters
// drops the colour.
void SyntaxHighlighter::setFormat(int start, int count, const QFont& font) {
  QTextCharFormat format;
  format.setFont(font);
  setFormat(start, count, format);
}

QTextCharFormat SyntaxHighlighter::format(int position) const {
  return position >= 0 && position < formats_.size() ? formats_[position] : QTextCharFormat();
}

// The first block has no predecessor and gets -1, the same value as a block whose state was not
// set.
int SyntaxHighlighter::previousBlockState() const {
  if (!current_block_.isValid()) return -1;
  const QTextBlock previous = current_block_.previous();
  return previous.isValid() ? previous.userState() : -1;
}

int SyntaxHighlighter::currentBlockState() const {
  return current_block_.isValid() ? current_block_.userState() : -1;
}

// The state stays in the block between passes, and reformatRange compares it before and after. A
// highlightBlock that sets none therefore leaves the old one in force.
void SyntaxHighlighter::setCurrentBlockState(int state) {
  if (current_block_.isValid()) current_block_.setUserState(state);
}

QTextBlockUserData* SyntaxHighlighter::currentBlockUserData() const {
  return current_block_.isValid() ? current_block_.userData() : nullptr;
}

// The block takes ownership of the data and deletes it.
void SyntaxHighlighter::setCurrentBlockUserData(QTextBlockUserData* data) {
  if (current_block_.isValid()) current_block_.setUserData(data);
}

}  // namespace gui
