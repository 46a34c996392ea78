/*
 * Computes the chain picture as plain rectangles, lines and text positions. LayoutChain picks a
 * button side and places the buttons row by row, reversing direction at each row end; ChainPathFor
 * depends on that order and knows a turn by two neighbours with the same x. The wrap functions
 * work as a pair: one finds the position, the other inserts the break.
 */
#include "download/chain/chain_diagram.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace dl_gui {

ChainLayout LayoutChain(int group_width, int group_height, int n) {
  ChainLayout out;
  if (n <= 0) return out;
  const int64_t f = static_cast<int64_t>(group_width) - 100;
  const int64_t g = static_cast<int64_t>(group_height) - 100;
  const int64_t R = f * (f + 48 * g * n);
  // The side is the positive root of 6n r^2 - f r - 2 f g = 0. For a 900 x 400 group and 20
  // buttons, f = 800, g = 300, S = 15200 and r = 16000 / 240 = 66.7, so the side is 66, with 6 per
  // row and 4 rows. R can be negative when the width is under 100; the NaN then leaves the side at
  // 20.
  const double S = R < 0 ? std::nan("") : std::sqrt(static_cast<double>(R));
  double r = (static_cast<double>(f) - S) / (12.0 * n);
  if (!(r > 0)) r = (static_cast<double>(f) + S) / (12.0 * n);
  int B = 20;
  if (!std::isnan(r)) B = static_cast<int>(std::clamp(std::floor(r), 20.0, 100.0));
  out.side = B;
  int64_t v = f / (2 * B);
  if (v < 2) v = 2;
  out.per_row = static_cast<int>(v);
  out.rows = n == 1 ? 1 : static_cast<int>((n + v - 1) / v);
  for (int k = 0; k < n; ++k) {
    const int q = static_cast<int>(k / v), s = static_cast<int>(k % v);
    // Odd rows run right to left: with side 66 and 6 per row, buttons 5 and 6 both get x = 726,
    // one under the other.
    const int x = (q % 2 == 0) ? (2 * s + 1) * B : (2 * (out.per_row - 1 - s) + 1) * B;
    const int y = static_cast<int>((2 * q + 0.5) * B);
    out.buttons.emplace_back(x, y, B, B);
  }
  return out;
}

namespace {

int Mid(const QRect& b) { return b.y() + b.height() / 2; }

void HeadRight(ChainPath& p, int x, int y) {
  p.lines.emplace_back(x, y, x - 5, y - 5);
  p.lines.emplace_back(x, y, x - 5, y + 5);
}
void HeadLeft(ChainPath& p, int x, int y) {
  p.lines.emplace_back(x, y, x + 5, y - 5);
  p.lines.emplace_back(x, y, x + 5, y + 5);
}

}  // namespace

ChainPath ChainPathFor(const std::vector<QRect>& buttons) {
  ChainPath p;
  if (buttons.empty()) return p;
  const QRect& b0 = buttons.front();
  const int m0 = Mid(b0);
  p.tdi_label = QRect(0, m0 - 30, 30, 50);
  p.lines.emplace_back(0, m0, b0.x(), m0);
  HeadRight(p, b0.x(), m0);
  if (buttons.size() == 1) {
    const int w = b0.width(), h = b0.height();
    const int right = b0.x() + w, low = m0 + h / 2 + 50;
    p.lines.emplace_back(right, m0, right + 50, m0);
    p.lines.emplace_back(right + 50, m0, right + 50, low);
    p.lines.emplace_back(right + 50, low, 0, low);
    HeadRight(p, right + 10, m0);
    p.tdo_label = QRect(0, m0 + h / 2 + 20, 30, 50);
    return p;
  }
  bool rightward = true;
  for (size_t i = 0; i + 1 < buttons.size(); ++i) {
    const QRect& a = buttons[i];
    const QRect& b = buttons[i + 1];
    const int w = a.width();
    const int ma = Mid(a), mb = Mid(b);
    // Equal x at another height marks the step to the next row. The path swings 50 pixels outside
    // the buttons on the side it was heading for, then the direction flips.
    if (a.x() == b.x() && ma != mb) {
      if (rightward) {
        p.lines.emplace_back(a.x() + w, ma, a.x() + w + 50, ma);
        p.lines.emplace_back(a.x() + w + 50, ma, a.x() + w + 50, mb);
        p.lines.emplace_back(a.x() + w + 50, mb, b.x() + w, mb);
        HeadLeft(p, b.x() + w, mb);
      } else {
        p.lines.emplace_back(a.x(), ma, a.x() - 50, ma);
        p.lines.emplace_back(a.x() - 50, ma, a.x() - 50, mb);
        p.lines.emplace_back(a.x() - 50, mb, b.x(), mb);
        HeadRight(p, b.x(), mb);
      }
      rightward = !rightward;
    } else {
      p.lines.emplace_back(a.x() + w, ma, b.x(), mb);
      if (rightward)
        HeadRight(p, b.x(), mb);
      else
        HeadLeft(p, b.x() + w, mb);
    }
  }
  const QRect& b = buttons.back();
  const int w = b.width(), h = b.height(), mb = Mid(b);
  if (rightward) {
    const int right = b.x() + w, low = mb + h / 2 + 50;
    p.lines.emplace_back(right, mb, right + 50, mb);
    p.lines.emplace_back(right + 50, mb, right + 50, low);
    p.lines.emplace_back(right + 50, low, 0, low);
    p.tdo_label = QRect(0, mb + h / 2, 30, 50);
  } else {
    p.lines.emplace_back(b.x() + w, mb, 0, mb);
    p.tdo_label = QRect(0, mb - 30, 30, 50);
  }
  return p;
}

int WrapBreakPosition(int length, int text_width, int button_width) {
  if (length <= 0 || text_width <= 0) return -1;
  // A text of 12 characters, 160 wide, on a button 66 wide gives 66 / 160 * 12 = 4.95, so the
  // break goes at 4.
  const double g = static_cast<double>(button_width) / text_width * length;
  if (!(g >= 0) || g >= length) return -1;
  return static_cast<int>(g);
}

QString InsertWrap(const QString& text, int pos) {
  QString t = text;
  // Old breaks go first, so wrapping a wrapped text again does not pile them up.
  t.remove(QLatin1Char('\n'));
  if (pos >= 0 && pos < t.size()) t.insert(pos, QLatin1Char('\n'));
  return t;
}

}  // namespace dl_gui
