/*
 * Mixes a given colour with a fixed one that weighs twice as much, so white blended with red gives
 * (255, 85, 85); the integer division rounds down. It also names the default font.
 */
#include "gui/colors.h"

namespace gui {

QColor blendColors(const QColor& given, const QColor& fixed) {
  return QColor((2 * fixed.red() + given.red()) / 3, (2 * fixed.green() + given.green()) / 3,
                (2 * fixed.blue() + given.blue()) / 3, (2 * fixed.alpha() + given.alpha()) / 3);
}
QColor blendWithMagenta(const QColor& given) { return blendColors(given, QColor(Qt::magenta)); }
QColor blendWithRed(const QColor& given) { return blendColors(given, QColor(Qt::red)); }
QColor blendWithBlue(const QColor& given) { return blendColors(given, QColor(Qt::blue)); }
QString defaultFontFamily() { return QStringLiteral("Courier New"); }

}  // namespace gui
