// The gutter of the code editor (built in base_editor.cpp): line numbers (the caret's line in bold), a
// mark column (bookmarks, error and warning signs) and a fold column.  The
// editor owns, sizes and paints it (paintEvent calls the editor's
// paintLeftSide, which knows the block geometry).
//
// Columns, in gutter x: mark 0..16, numbers 16..W-16, fold W-16..W, W being
// sizeHint().width().
#pragma once

#include <QMap>
#include <QSize>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace gui {

class BaseEditor;

// The tool-tip form of a text: its words (split at single blanks, empty
// parts kept) joined by blanks, a line feed after every 10th part.
QString wrapTip(const QString& text);

// Gutter width for a block count in a font whose "9" is `nine_width` pixels
// wide: int(nine_width * 1.3 * digits + 32 + 20), digits at least 1.
int leftSideWidth(int block_count, double nine_width);

class LeftSide : public QWidget {
  Q_OBJECT

 public:
  explicit LeftSide(BaseEditor* editor);

  QSize sizeHint() const override;
  void setCurrentLine(uint64_t line);
  uint64_t currentLine() const { return currentLine_; }
  bool isErrorLine(uint64_t line) const;
  bool isWarningLine(uint64_t line) const;
  // The 1-based line under gutter y (every line taken as high as the first
  // visible one; hidden lines passed on the way are counted).
  uint64_t lineAt(int y) const;
  // Flips the bookmark record of document line `line` (1-based) when the
  // line exists.
  void toggleBookmark(uint64_t line);
  const std::vector<uint64_t>& bookmarkLines() const { return bookmarkLines_; }
  std::vector<uint64_t>& errorLines() { return errorLines_; }
  std::vector<uint64_t>& warningLines() { return warningLines_; }
  QMap<int, QString>& errorTips() { return errorTips_; }
  QMap<int, QString>& warningTips() { return warningTips_; }

 signals:
  void LineNo(size_t line);
  void ErrorLineNo(size_t line);
  void WarningLineNo(size_t line);
  void fold_area_press(size_t line);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  uint64_t currentLine_ = 1;
  std::vector<uint64_t> bookmarkLines_;
  std::vector<uint64_t> errorLines_;
  std::vector<uint64_t> warningLines_;
  BaseEditor* editor_;
  QMap<int, QString> errorTips_;
  QMap<int, QString> warningTips_;
};

}  // namespace gui
