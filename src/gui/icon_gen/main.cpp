// Writes the picture of every resource path of the icon tables and the
// resource collection that lists them.
//
//   qn_icon_gen <output folder> <icon theme's 32x32 folder>
//
// A path of the theme table takes the theme's standard icon (copied as a
// 32 x 32 PNG); every other path is drawn as the symbol of the symbol table
// in the theme's manner (the theme's palette, a light-to-dark fill, a
// darker outline), a plain document when it has none.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <initializer_list>

namespace {

// A build-time image generator: main walks this list once and turns each distinct path into a 32 x
// 32 PNG below the output folder, then writes a Qt resource collection naming them. For each path
// it asks ThemeFile first; an empty answer sends the path through Picture, which looks up a Symbol
// with SymbolOf and has Draw paint it on a transparent image. Draw builds its pictures from small
// helpers (Fill, Stroke, Page, ChipBody and the like) that share one QPainter and leave their pen
// and brush set on it. The tables come from included row files expanded by macros, so the paths
// here and in the two lookup tables must match exactly after their first two characters.
const char* const kPaths[] = {
#define QN_ICON_ROW(provider, kind, path) path,
#include "gui/icon_table.inc"
#undef QN_ICON_ROW
    ":/icons/logo/ico_window.png",
    ":/ico/download.png",
    // The download window and the launcher.
    ":/img/lab.png", ":/img/ok.png", ":/img/wrong.png", ":/img/add.png", ":/img/delete.png", ":/img/setting.png",
    ":/img/debug.png", ":/img/refresh.png", ":/ico/flash_file.png", ":/ico/block_editor.png", ":/ico/efuse.png",
    ":/ico/encrypt.png", ":/ico/nw2_encrypt.png", ":/ico/merge.png", ":/ico/bram_data.png", ":/ico/eye_scan.png",
    // The code editor's gutter marks: bookmark, warning (error is wrong.png).
    ":/img/bus.png", ":/ico/warning.png",
};

// One theme mapping: the resource path with its ":/" prefix, and the icon file, which main
// resolves against the theme folder given on the command line.
struct ThemeRow {
  const char* path;
  const char* file;
};
const ThemeRow kTheme[] = {
#define QN_THEME_ROW(path, file) {path, file},
#include "gui/icon_theme.inc"
#undef QN_THEME_ROW
};

// The theme file of a resource path ("" when the path is drawn).
QString ThemeFile(const QString& relative) {
  // The first matching row wins, so a later row for the same path has no effect. mid(2) drops the
  // ":/", since the caller passes the path already without it.
  for (const ThemeRow& r : kTheme)
    if (QString::fromUtf8(r.path).mid(2) == relative) return QString::fromUtf8(r.file);
  return QString();
}

enum class Symbol {
  Document, Download, Merge, Bug, Chain, Eye, Fuse, Key, PadlockClosed, PadlockOpen, ChipLock, StatusOk,
  StatusError, StatusIdle, Ribbon, RibbonClear, Cross, Bubble, SplitSideBySide, SplitStacked, Cascade, ZoomIn, ZoomOut,
  Columns, CaseLower, CaseUpper, InsertFile, Wave, Chip, Memory, Hierarchy, Convert, Clock,
};

// Ties a resource path, ":/" included, to the symbol Draw paints for it. Rows matter only for
// paths ThemeFile does not answer, because main asks the theme first.
struct SymbolRow {
  const char* path;
  Symbol symbol;
};
const SymbolRow kSymbols[] = {
#define QN_SYMBOL_ROW(path, symbol) {path, Symbol::symbol},
#include "gui/icon_symbols.inc"
#undef QN_SYMBOL_ROW
};

Symbol SymbolOf(const QString& relative) {
  for (const SymbolRow& r : kSymbols)
    if (QString::fromUtf8(r.path).mid(2) == relative) return r.symbol;
  // A path without a row still gets a picture, so adding a path to kPaths alone does not break the
  // run.
  return Symbol::Document;
}

// The theme's palette: light, middle and dark of each colour.
struct Tone {
  // Fill runs its gradient from light at the top to mid at the bottom and outlines in dark. Shapes
  // that need a paler look, such as a page, build a Tone in place with white as the light colour.
  QColor light, mid, dark;
};
const Tone kGreen{QColor(0x8a, 0xe2, 0x34), QColor(0x73, 0xd2, 0x16), QColor(0x4e, 0x9a, 0x06)};
const Tone kBlue{QColor(0x72, 0x9f, 0xcf), QColor(0x34, 0x65, 0xa4), QColor(0x20, 0x4a, 0x87)};
const Tone kRed{QColor(0xef, 0x29, 0x29), QColor(0xcc, 0x00, 0x00), QColor(0xa4, 0x00, 0x00)};
const Tone kOrange{QColor(0xfc, 0xaf, 0x3e), QColor(0xf5, 0x79, 0x00), QColor(0xce, 0x5c, 0x00)};
const Tone kYellow{QColor(0xfc, 0xe9, 0x4f), QColor(0xed, 0xd4, 0x00), QColor(0xc4, 0xa0, 0x00)};
const Tone kGrey{QColor(0xee, 0xee, 0xec), QColor(0xba, 0xbd, 0xb6), QColor(0x88, 0x8a, 0x85)};
// Its light is the same colour as kGrey.dark, so the two greys form one continuous scale from pale
// to nearly black.
const Tone kSlate{QColor(0x88, 0x8a, 0x85), QColor(0x55, 0x57, 0x53), QColor(0x2e, 0x34, 0x36)};
const Tone kBrown{QColor(0xe9, 0xb9, 0x6e), QColor(0xc1, 0x7d, 0x11), QColor(0x8f, 0x59, 0x02)};

// A shape filled light to dark from top to bottom, outlined in the dark.
void Fill(QPainter& p, const QPainterPath& shape, const Tone& t) {
  // The gradient spans the shape's own bounds, so small and large shapes both show the full change
  // of tone.
  const QRectF b = shape.boundingRect();
  QLinearGradient g(b.topLeft(), b.bottomLeft());
  g.setColorAt(0, t.light);
  g.setColorAt(1, t.mid);
  p.setBrush(g);
  // A pen of width 1 is centred on the edge. This is why many rectangles in Draw start at .5: an
  // edge at 6.5 covers exactly the pixel column from 6 to 7 and stays sharp under antialiasing.
  p.setPen(QPen(t.dark, 1.0));
  p.drawPath(shape);
}
QPainterPath Rounded(const QRectF& r, qreal radius) {
  QPainterPath path;
  path.addRoundedRect(r, radius, radius);
  return path;
}
QPainterPath Ellipse(const QRectF& r) {
  QPainterPath path;
  path.addEllipse(r);
  return path;
}
void Stroke(QPainter& p, const QPainterPath& path, const QColor& c, qreal width) {
  // Without NoBrush the brush left by an earlier Fill would also fill the area an open path
  // encloses.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(path);
}
QPainterPath Polyline(std::initializer_list<QPointF> points) {
  QPainterPath path;
  bool first = true;
  for (const QPointF& q : points) {
    // The first point only places the pen; starting with lineTo would draw an extra line from the
    // path's origin at (0, 0).
    if (first) path.moveTo(q);
    else path.lineTo(q);
    first = false;
  }
  return path;
}
QPainterPath Polygon(std::initializer_list<QPointF> points) {
  QPainterPath path = Polyline(points);
  path.closeSubpath();
  return path;
}

// A document page with a folded corner and text lines.
void Page(QPainter& p, const QRectF& r, bool lines = true) {
  // The fold takes 30 % of the width. For the 19 x 27 page at (6.5, 2.5) that is 5.7, so the text
  // lines start at y = 2.5 + 5.7 + 3 = 11.2 and repeat every 3 up to 26.2, six in all, below the
  // limit of 27.5.
  const qreal fold = r.width() * 0.3;
  Fill(p, Polygon({r.topLeft(), {r.right() - fold, r.top()}, {r.right(), r.top() + fold}, r.bottomRight(), r.bottomLeft()}),
       {Qt::white, kGrey.light, kGrey.dark});
  Fill(p, Polygon({{r.right() - fold, r.top()}, {r.right() - fold, r.top() + fold}, {r.right(), r.top() + fold}}), kGrey);
  if (!lines) return;
  p.setPen(QPen(kGrey.dark, 1));
  for (qreal y = r.top() + fold + 3; y < r.bottom() - 2; y += 3)
    p.drawLine(QPointF(r.left() + 3, y + 0.5), QPointF(r.right() - 3, y + 0.5));
}

// A chip: a dark body with pins on its left and right sides.
void ChipBody(QPainter& p, const QRectF& r) {
  p.setPen(Qt::NoPen);
  p.setBrush(kGrey.dark);
  // One pin per 4 units of height, rounded down, but at least two: a height of 21 gives 5 and a
  // height of 9 gives 2. The pins reach 2.5 beyond each side of r, so the caller must leave that
  // margin free.
  const int pins = std::max(2, static_cast<int>(r.height() / 4));
  for (int i = 0; i < pins; ++i) {
    // Each pin is centred in its equal share of the height; the -1 is half the pin's height of 2.
    // For r.top() = 17.5, height 11 and two pins, the pins start at 19.25 and 24.75.
    const qreal y = r.top() + r.height() * (i + 0.5) / pins - 1;
    p.drawRect(QRectF(r.left() - 2.5, y, 2.5, 2));
    p.drawRect(QRectF(r.right(), y, 2.5, 2));
  }
  // The body comes after the pins so that its outline lies over their inner ends.
  Fill(p, Rounded(r, 1.5), kSlate);
  p.setBrush(kSlate.light);
  p.setPen(Qt::NoPen);
  p.drawEllipse(QRectF(r.left() + 2, r.top() + 2, 2.5, 2.5));
}

// Draws an arrow whose tip lies exactly on `to`. The points must be further apart than `width`,
// because the shaft is shortened by that much.
void Arrow(QPainter& p, QPointF from, QPointF to, const Tone& t, qreal width) {
  const QLineF line(from, to);
  // This line starts at the tip, and setLength and setAngle keep the start point fixed. Each side
  // therefore runs from the tip backwards, 1.6 widths long and turned 40 degrees off the shaft,
  // and its p2 is a rear corner of the head.
  const QLineF back = QLineF(to, from);
  QLineF side1 = back, side2 = back;
  side1.setLength(width * 1.6);
  side2.setLength(width * 1.6);
  side1.setAngle(back.angle() + 40);
  side2.setAngle(back.angle() - 40);
  QLineF shaft = line;
  // The shaft stops one width before the tip so that its round cap does not reach past the point.
  // From (16, 2) to (16, 16) with width 4 it ends at (16, 12), and the head's rear corners lie at
  // about y = 11.1, so shaft and head overlap.
  shaft.setLength(line.length() - width);
  Stroke(p, Polyline({shaft.p1(), shaft.p2()}), t.dark, width + 2);
  Stroke(p, Polyline({shaft.p1(), shaft.p2()}), t.mid, width);
  Fill(p, Polygon({to, side1.p2(), side2.p2()}), t);
}

// Draws a lock whose shackle is sized from the body's width alone; the keyhole has a fixed size
// whatever the body. The shackle rises above `body`, so the caller must leave room over it.
void Padlock(QPainter& p, const QRectF& body, bool open) {
  const qreal w = body.width();
  QPainterPath shackle;
  const QRectF arc(body.left() + w * 0.18, body.top() - w * 0.62, w * 0.64, w * 1.1);
  if (open) {  // raised, its right leg out of the body
    const qreal lift = w * 0.3;
    shackle.moveTo(arc.left(), body.top() + 1);
    shackle.lineTo(arc.left(), arc.center().y() - lift);
    // Starting at 180 degrees, the left end, a sweep of -180 runs clockwise over the top to the
    // right end. The right leg then stops a quarter of the body's width above the body, which is
    // what shows the lock as open.
    shackle.arcTo(arc.translated(0, -lift), 180, -180);
    shackle.lineTo(arc.right(), arc.center().y() - lift + w * 0.12);
  } else {
    // The leg starts 1 below the body's top edge, and the body is filled after the shackle, so the
    // joint is covered. arcTo itself adds the line from here up to the start of the arc.
    shackle.moveTo(arc.left(), body.top() + 1);
    shackle.arcTo(arc, 180, -180);
    shackle.lineTo(arc.right(), body.top() + 1);
  }
  // The same path is stroked twice, wide and dark, then narrower and light: the dark rim that
  // remains, 1 on each side, serves as the outline. Other strokes in Draw use the same method.
  Stroke(p, shackle, kSlate.dark, 4.5);
  Stroke(p, shackle, kGrey.mid, 2.5);
  Fill(p, Rounded(body, 2), kYellow);
  p.setPen(Qt::NoPen);
  p.setBrush(kSlate.dark);
  p.drawEllipse(QRectF(body.center().x() - 1.8, body.center().y() - 2.5, 3.6, 3.6));
  p.drawRect(QRectF(body.center().x() - 0.8, body.center().y(), 1.6, 4));
}

// The gradient's centre (13, 10) lies up and left of the disc's centre (16, 16), which gives a
// highlight there. The disc is filled, and the status symbols draw their mark on top afterwards.
void Ring(QPainter& p, const Tone& t) {
  QRadialGradient g(QPointF(13, 10), 18);
  g.setColorAt(0, t.light);
  g.setColorAt(1, t.mid);
  p.setBrush(g);
  p.setPen(QPen(t.dark, 1.2));
  p.drawEllipse(QRectF(3.5, 3.5, 25, 25));
}

// The handle goes first because it starts at (19, 19), just inside the lens; the lens then covers
// that end. The horizontal bar is common to both signs, and `plus` adds the vertical one.
void Magnifier(QPainter& p, bool plus) {
  Stroke(p, Polyline({{19, 19}, {28, 28}}), kSlate.dark, 5);
  Stroke(p, Polyline({{19, 19}, {28, 28}}), kSlate.light, 2.5);
  Fill(p, Ellipse(QRectF(3, 3, 19, 19)), {QColor(0xff, 0xff, 0xff), kBlue.light.lighter(140), kSlate.mid});
  Stroke(p, Polyline({{8, 12.5}, {17, 12.5}}), kSlate.dark, 2.5);
  if (plus) Stroke(p, Polyline({{12.5, 8}, {12.5, 17}}), kSlate.dark, 2.5);
}

// The blue title bar is inset by 0.5 to leave the outline visible, and ends 4.5 below r.top().
// Content drawn into the window has to start below that.
void Window(QPainter& p, const QRectF& r) {
  Fill(p, Rounded(r, 1.5), {Qt::white, kGrey.light, kSlate.mid});
  p.setPen(Qt::NoPen);
  p.setBrush(kBlue.mid);
  p.drawRect(QRectF(r.left() + 0.5, r.top() + 0.5, r.width() - 1, 4));
}

// Coordinates are fixed for a 32 x 32 canvas, and later shapes cover earlier ones, so the order of
// calls within a case is part of the picture. Cases that draw directly set their own pen, since
// the helpers leave theirs behind.
void Draw(QPainter& p, Symbol symbol) {
  switch (symbol) {
    case Symbol::Document:
      Page(p, QRectF(6.5, 2.5, 19, 27));
      break;
    case Symbol::Download:
      ChipBody(p, QRectF(8.5, 17.5, 15, 11));
      Arrow(p, {16, 2}, {16, 16}, kGreen, 4);
      break;
    case Symbol::Merge: {
      QPainterPath a = Polyline({{3, 6}, {10, 6}, {16, 16}, {22, 16}});
      QPainterPath b = Polyline({{3, 26}, {10, 26}, {16, 16}});
      for (const QPainterPath& path : {a, b}) {
        Stroke(p, path, kBlue.dark, 6);
        Stroke(p, path, kBlue.light, 3.5);
      }
      Fill(p, Polygon({{21, 9}, {30, 16}, {21, 23}}), kBlue);
      break;
    }
    case Symbol::Bug:
      p.setPen(QPen(kSlate.dark, 1.6, Qt::SolidLine, Qt::RoundCap));
      for (qreal y : {12.0, 17.0, 22.0}) {
        // The outer ends spread more than the inner ones: for y = 12, 17 and 22 they lie at 9,
        // 16.5 and 24, so the front legs point up and the rear legs down.
        p.drawLine(QPointF(9, y), QPointF(3, y - 3 + (y - 12) / 2));
        p.drawLine(QPointF(23, y), QPointF(29, y - 3 + (y - 12) / 2));
      }
      p.drawLine(QPointF(13, 6), QPointF(10, 2));
      p.drawLine(QPointF(19, 6), QPointF(22, 2));
      Fill(p, Ellipse(QRectF(11.5, 4.5, 9, 7)), kSlate);
      Fill(p, Ellipse(QRectF(8.5, 9.5, 15, 19)), kBrown);
      p.setPen(QPen(kBrown.dark, 1));
      p.drawLine(QPointF(16, 10), QPointF(16, 28));
      break;
    case Symbol::Chain:
      p.setPen(QPen(kBlue.mid, 2));
      p.drawLine(QPointF(4, 16), QPointF(28, 16));
      ChipBody(p, QRectF(3.5, 11.5, 7, 9));
      ChipBody(p, QRectF(12.5, 11.5, 7, 9));
      ChipBody(p, QRectF(21.5, 11.5, 7, 9));
      Stroke(p, Polyline({{1, 26}, {31, 26}}), kBlue.dark, 1);
      Stroke(p, Polyline({{1, 6}, {31, 6}}), kBlue.dark, 1);
      break;
    case Symbol::Eye: {
      Fill(p, Rounded(QRectF(1.5, 4.5, 29, 23), 2), kSlate);
      QPainterPath upper, lower;
      for (int k = 0; k < 2; ++k) {
        QPainterPath& path = k == 0 ? upper : lower;
        // The sign mirrors the curve about y = 16. With s = 1 it starts at 23, rises to 9 in the
        // middle and returns to 23; with s = -1 it does the reverse. The two crossing curves
        // enclose the eye.
        const qreal s = k == 0 ? 1 : -1;
        path.moveTo(3, 16 + s * 7);
        path.cubicTo(9, 16 + s * 7, 10, 16 - s * 7, 16, 16 - s * 7);
        path.cubicTo(22, 16 - s * 7, 23, 16 + s * 7, 29, 16 + s * 7);
      }
      Stroke(p, upper, kGreen.light, 1.6);
      Stroke(p, lower, kGreen.light, 1.6);
      Stroke(p, Polyline({{3, 9}, {29, 9}}), kGreen.dark, 1);
      Stroke(p, Polyline({{3, 23}, {29, 23}}), kGreen.dark, 1);
      break;
    }
    case Symbol::Fuse:
      Fill(p, Rounded(QRectF(7.5, 10.5, 17, 11), 3), {QColor(0xf4, 0xf8, 0xfc), kBlue.light.lighter(130), kBlue.mid});
      p.setPen(QPen(kOrange.dark, 1.2));
      p.drawLine(QPointF(8, 16), QPointF(13, 16));
      p.drawLine(QPointF(19, 16), QPointF(24, 16));
      // These two short strokes end at (15, 13) and (17, 19) without meeting, which leaves the
      // wire visibly broken.
      p.drawLine(QPointF(13, 16), QPointF(15, 13));
      p.drawLine(QPointF(17, 19), QPointF(19, 16));
      Fill(p, Rounded(QRectF(2.5, 9.5, 6, 13), 1.5), kGrey);
      Fill(p, Rounded(QRectF(23.5, 9.5, 6, 13), 1.5), kGrey);
      break;
    case Symbol::Key: {
      QPainterPath shaft = Polygon({{14, 14}, {29, 14}, {29, 19}, {27, 19}, {27, 22}, {24, 22}, {24, 19}, {21, 19},
                                    {21, 21}, {18, 21}, {18, 18}, {14, 18}});
      Fill(p, shaft, kYellow);
      QPainterPath head = Ellipse(QRectF(2.5, 8.5, 14, 14));
      QPainterPath hole = Ellipse(QRectF(5.5, 13, 4, 4));
      // The hole is cut out of the shape rather than painted over it, so the transparent
      // background shows through.
      Fill(p, head.subtracted(hole), kYellow);
      break;
    }
    case Symbol::PadlockClosed:
      Padlock(p, QRectF(6.5, 14.5, 19, 15), false);
      break;
    case Symbol::PadlockOpen:
      Padlock(p, QRectF(6.5, 14.5, 19, 15), true);
      break;
    case Symbol::ChipLock:
      ChipBody(p, QRectF(4.5, 4.5, 17, 17));
      Padlock(p, QRectF(16.5, 20.5, 12, 10), false);
      break;
    case Symbol::StatusOk:
      Ring(p, kGreen);
      Stroke(p, Polyline({{9, 16.5}, {14, 21.5}, {23, 10.5}}), Qt::white, 3.5);
      break;
    case Symbol::StatusError:
      Ring(p, kRed);
      Stroke(p, Polyline({{11, 11}, {21, 21}}), Qt::white, 3.5);
      Stroke(p, Polyline({{21, 11}, {11, 21}}), Qt::white, 3.5);
      break;
    case Symbol::StatusIdle:
      Ring(p, kGrey);
      p.setPen(Qt::NoPen);
      p.setBrush(kSlate.mid);
      for (qreal x : {10.0, 16.0, 22.0}) p.drawEllipse(QPointF(x, 16), 2, 2);
      break;
    case Symbol::Ribbon:
      Fill(p, Polygon({{9.5, 2.5}, {22.5, 2.5}, {22.5, 29.5}, {16, 23}, {9.5, 29.5}}), kBlue);
      break;
    case Symbol::RibbonClear:
      // The ribbon sits 3 further left than in the plain Ribbon to make room for the red cross at
      // its lower right.
      Fill(p, Polygon({{6.5, 2.5}, {19.5, 2.5}, {19.5, 29.5}, {13, 23}, {6.5, 29.5}}), kBlue);
      Stroke(p, Polyline({{19, 17}, {29, 27}}), kRed.mid, 3);
      Stroke(p, Polyline({{29, 17}, {19, 27}}), kRed.mid, 3);
      break;
    case Symbol::Cross:
      // Both dark strokes come before both light ones. Finishing one diagonal at a time would let
      // the second one's dark rim cut across the first.
      Stroke(p, Polyline({{8, 8}, {24, 24}}), kSlate.dark, 5);
      Stroke(p, Polyline({{24, 8}, {8, 24}}), kSlate.dark, 5);
      Stroke(p, Polyline({{8, 8}, {24, 24}}), kSlate.light, 2.5);
      Stroke(p, Polyline({{24, 8}, {8, 24}}), kSlate.light, 2.5);
      break;
    case Symbol::Bubble: {
      QPainterPath bubble = Rounded(QRectF(2.5, 4.5, 27, 18), 5);
      bubble.addPolygon(QPolygonF({QPointF(8, 21), QPointF(7, 29), QPointF(15, 21)}));
      Fill(p, bubble.simplified(), {Qt::white, kGrey.light, kSlate.mid});
      p.setPen(QPen(kGrey.dark, 1.2));
      for (qreal y : {10.5, 14.5}) p.drawLine(QPointF(7, y), QPointF(25, y));
      p.drawLine(QPointF(7, 18.5), QPointF(18, 18.5));
      break;
    }
    case Symbol::SplitSideBySide:
      Window(p, QRectF(2.5, 4.5, 27, 23));
      p.setPen(QPen(kSlate.mid, 1.5));
      // The divider starts at y = 9, where the title bar ends: 4.5 + 0.5 + 4.
      p.drawLine(QPointF(16, 9), QPointF(16, 27));
      break;
    case Symbol::SplitStacked:
      Window(p, QRectF(2.5, 4.5, 27, 23));
      p.setPen(QPen(kSlate.mid, 1.5));
      p.drawLine(QPointF(3, 17.5), QPointF(29, 17.5));
      break;
    case Symbol::Cascade:
      Window(p, QRectF(2.5, 2.5, 18, 14));
      Window(p, QRectF(7.5, 8.5, 18, 14));
      Window(p, QRectF(12.5, 14.5, 17, 14));
      break;
    case Symbol::ZoomIn:
      Magnifier(p, true);
      break;
    case Symbol::ZoomOut:
      Magnifier(p, false);
      break;
    case Symbol::Columns:
      Page(p, QRectF(4.5, 2.5, 23, 27));
      p.setPen(QPen(kBlue.mid, 1));
      // The fill is partly transparent (alpha 110 of 255) so the page's text lines stay visible
      // through the marked column.
      p.setBrush(QColor(0x72, 0x9f, 0xcf, 110));
      p.drawRect(QRectF(11.5, 9.5, 8, 17));
      break;
    case Symbol::CaseLower:
    case Symbol::CaseUpper: {
      // Text lines are switched off here to leave the page empty behind the letter.
      Page(p, QRectF(6.5, 2.5, 19, 27), false);
      QFont f;
      // The small letter gets the larger font size because it fills less of its font's height than
      // a capital. No family is set, so the exact shape depends on the default font where the tool
      // runs.
      f.setPixelSize(symbol == Symbol::CaseUpper ? 17 : 19);
      f.setBold(true);
      p.setFont(f);
      p.setPen(kSlate.dark);
      p.drawText(QRectF(6, 8, 19, 20), Qt::AlignCenter,
                 symbol == Symbol::CaseUpper ? QStringLiteral("A") : QStringLiteral("a"));
      break;
    }
    case Symbol::InsertFile:
      Page(p, QRectF(3.5, 2.5, 19, 25));
      Fill(p, Polygon({{20, 15}, {24, 15}, {24, 19}, {28, 19}, {28, 23}, {24, 23}, {24, 27}, {20, 27}, {20, 23},
                       {16, 23}, {16, 19}, {20, 19}}),
           kGreen);
      break;
    case Symbol::Wave:
      Fill(p, Rounded(QRectF(1.5, 5.5, 29, 21), 2), {Qt::white, kGrey.light, kSlate.mid});
      Stroke(p, Polyline({{4, 21}, {8, 21}, {8, 11}, {14, 11}, {14, 21}, {20, 21}, {20, 11}, {26, 11}, {26, 21},
                          {28, 21}}),
             kBlue.mid, 2);
      break;
    case Symbol::Chip:
      ChipBody(p, QRectF(7.5, 5.5, 17, 21));
      break;
    case Symbol::Memory:
      Fill(p, Rounded(QRectF(3.5, 5.5, 25, 21), 1.5), kGreen);
      p.setPen(QPen(kGreen.dark, 1));
      for (qreal x = 9.5; x < 28; x += 6) p.drawLine(QPointF(x, 6), QPointF(x, 26));
      for (qreal y = 10.5; y < 26; y += 5) p.drawLine(QPointF(4, y), QPointF(28, y));
      break;
    case Symbol::Hierarchy:
      p.setPen(QPen(kSlate.mid, 1.5));
      // The connecting lines go first so that the boxes drawn afterwards hide their ends.
      p.drawLine(QPointF(8, 9), QPointF(8, 24));
      p.drawLine(QPointF(8, 16), QPointF(18, 16));
      p.drawLine(QPointF(8, 24), QPointF(18, 24));
      Fill(p, Rounded(QRectF(3.5, 3.5, 10, 7), 1.5), kBlue);
      Fill(p, Rounded(QRectF(17.5, 12.5, 11, 7), 1.5), kGreen);
      Fill(p, Rounded(QRectF(17.5, 20.5, 11, 7), 1.5), kOrange);
      break;
    case Symbol::Convert:
      Arrow(p, {4, 11}, {28, 11}, kBlue, 3.5);
      Arrow(p, {28, 22}, {4, 22}, kGreen, 3.5);
      break;
    case Symbol::Clock:
      Fill(p, Ellipse(QRectF(3.5, 3.5, 25, 25)), {Qt::white, kGrey.light, kSlate.mid});
      Stroke(p, Polyline({{16, 8}, {16, 16}, {22, 19}}), kSlate.dark, 2);
      break;
  }
}

QImage Picture(const QString& relative) {
  QImage image(32, 32, QImage::Format_ARGB32);
  // A new QImage has undefined pixels, so the fill is required and not just a choice of
  // background.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  Draw(p, SymbolOf(relative));
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: qn_icon_gen <output folder> <icon theme's 32x32 folder>\n");
    return 2;
  }
  // Must precede the QGuiApplication, which picks its platform plugin while being built. With
  // "offscreen" the tool runs on a build machine without a display; the application object is
  // still needed for drawing text.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QDir out(QString::fromLocal8Bit(argv[1]));
  const QDir theme(QString::fromLocal8Bit(argv[2]));
  QSet<QString> done;
  QString qrc = "<RCC>\n  <qresource prefix=\"/\">\n";
  for (const char* path : kPaths) {
    const QString relative = QString::fromUtf8(path).mid(2);  // after ":/"
    // The tables may name one path several times; drawing it again would be wasted work and would
    // list the file twice in the collection.
    if (done.contains(relative)) continue;
    done.insert(relative);
    const QString file = out.filePath(relative);
    // A path such as "img/ok.png" needs its subfolder before the save, because QImage::save does
    // not create folders.
    QDir().mkpath(QFileInfo(file).path());
    QImage picture;
    const QString theme_file = ThemeFile(relative);
    if (theme_file.isEmpty()) {
      picture = Picture(relative);
    } else {
      // A file that cannot be loaded gives a null image, which stays null through the conversion,
      // so the one check below covers it.
      picture = QImage(theme.filePath(theme_file)).convertToFormat(QImage::Format_ARGB32);
      if (picture.isNull()) {
        std::fprintf(stderr, "qn_icon_gen: cannot read the theme icon %s (scripts/setup.sh installs the theme)\n",
                     theme.filePath(theme_file).toLocal8Bit().constData());
        return 1;
      }
      // Icons of another size are forced to 32 x 32; one that is not square is stretched, not
      // padded.
      if (picture.size() != QSize(32, 32))
        picture = picture.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (!picture.save(file, "PNG")) {
      std::fprintf(stderr, "qn_icon_gen: cannot write %s\n", file.toLocal8Bit().constData());
      return 1;
    }
    // The collection lies in the output folder, so its entries are relative to the pictures beside
    // it. With the prefix "/", the entry "img/ok.png" is reached in the program as ":/img/ok.png",
    // the path listed in kPaths.
    qrc += "    <file>" + relative + "</file>\n";
  }
  qrc += "  </qresource>\n</RCC>\n";
  // Written last: if any picture fails, the tool returns 1 before this point and leaves an earlier
  // collection untouched, though the pictures already saved remain.
  QFile list(out.filePath("qn_gui_icons.qrc"));
  if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
  list.write(qrc.toUtf8());
  return 0;
}
