// Colours the blocks of a QTextDocument from per-character formats that a
// concrete highlighter computes block by block in highlightBlock.  Blocks
// are highlighted again from a change on for as long as the block states
// keep changing (an opened comment reaches past the edited range).  Format
// ranges of a block's layout whose format has QTextFormat::UserProperty set
// to true belong to other code: they are kept, and moved or widened with
// the text typed in front of or inside them.
#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QVector>

class QTextDocument;

namespace gui {

class SyntaxHighlighter : public QObject {
  Q_OBJECT
 public:
  explicit SyntaxHighlighter(QObject* parent = nullptr);
  // Highlights the document (and is its child).
  explicit SyntaxHighlighter(QTextDocument* document);
  ~SyntaxHighlighter() override;

  // Binds the highlighter to the document (none: unbinds): follows its
  // changes from then on and highlights it whole once the event loop runs.
  virtual void setDocument(QTextDocument* document);
  QTextDocument* document() const;

  // The block loop after a change of the text (removed characters replaced
  // by added ones at from): highlights from the block holding from, over
  // the changed range and on while the block states change; kept ranges of
  // the block holding from move with the text.
  void reformatBlocks(int from, int removed, int added);

 public slots:
  void rehighlight();
  void rehighlightBlock(const QTextBlock& block);

 protected:
  // Fills the formats of the current block (setFormat) and its state.
  virtual void highlightBlock(const QString& text) = 0;

  void setFormat(int start, int count, const QTextCharFormat& format);
  void setFormat(int start, int count, const QColor& color);
  void setFormat(int start, int count, const QFont& font);
  QTextCharFormat format(int position) const;
  int previousBlockState() const;
  int currentBlockState() const;
  void setCurrentBlockState(int state);
  QTextBlockUserData* currentBlockUserData() const;
  void setCurrentBlockUserData(QTextBlockUserData* data);
  // Valid only while highlightBlock runs.
  QTextBlock currentBlock() const { return current_block_; }

 private:
  // The block loop of reformatBlocks; moves kept ranges only after an edit
  // (rehighlight and rehighlightBlock insert nothing).
  void reformatRange(int from, int removed, int added);
  void applyFormatChanges(int from, int removed, int added);
  void reformatBlock(const QTextBlock& block, int from, int removed, int added);
  void onContentsChange(int from, int removed, int added);
  void delayedRehighlight();

  QPointer<QTextDocument> document_;
  QTextBlock current_block_;
  QVector<QTextCharFormat> formats_;
  bool rehighlight_pending_ = false;
  bool in_reformat_ = false;
  bool text_edited_ = false;
  QMetaObject::Connection contents_connection_;
};

}  // namespace gui
