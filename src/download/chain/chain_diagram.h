// Geometry of the chain picture: square buttons in a serpentine, the
// TDI-to-TDO path between them and the line break of a button's text.  Pure
// functions of sizes; the window places and paints what they give.
#pragma once

#include <QLine>
#include <QRect>
#include <QString>
#include <vector>

namespace dl_gui {

struct ChainLayout {
  int side = 0;         // B, 20 to 100
  int per_row = 2;      // v
  int rows = 0;
  std::vector<QRect> buttons;
};

// Side and places of n buttons in a group of width x height.  The product
// f x (f + 48 g n) is formed in 64 bits, so large groups stay exact.
ChainLayout LayoutChain(int group_width, int group_height, int n);

// What the path painter draws: lines, arrowhead strokes and the two label
// rectangles (30 x 50 at the left edge).
struct ChainPath {
  std::vector<QLine> lines;
  QRect tdi_label;
  QRect tdo_label;
};
ChainPath ChainPathFor(const std::vector<QRect>& buttons);

// Where the one line break goes in a text of `length` characters whose
// bounding width is `text_width` on a button `button_width` wide: -1 for
// none (no text, a zero width, or a position at or past the end).
int WrapBreakPosition(int length, int text_width, int button_width);
// The text without line breaks, one break inserted at `pos` (none when -1).
QString InsertWrap(const QString& text, int pos);

}  // namespace dl_gui
