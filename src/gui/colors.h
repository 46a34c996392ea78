// Colour blending and the default font family of consoles and editors.
#pragma once

#include <QColor>
#include <QString>

namespace gui {

// Each of red, green, blue and alpha: (2 * fixed + given) / 3.
QColor blendColors(const QColor& given, const QColor& fixed);
QColor blendWithMagenta(const QColor& given);
QColor blendWithRed(const QColor& given);
QColor blendWithBlue(const QColor& given);
QString defaultFontFamily();

}  // namespace gui
