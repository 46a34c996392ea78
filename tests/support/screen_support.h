// Screens of windows under test: a PNG of the window as the X server shows
// it and a JSON dump of its widget tree, both under <build>/gui-screens/.
// These need a real X display (xvfb-run); without one they fail.
#pragma once

#include <string>

class QWidget;
class QJsonObject;

namespace qn_test {

// The widget tree of a window (gui::widgetTree, which the programs write
// under "--trees-on-show" as well).
QJsonObject WidgetTree(const QWidget* widget);
// Writes WidgetTree of the window to a file; false when it cannot.
bool WriteWidgetTree(const QWidget* window, const std::string& path);

// Saves <name>.png (QScreen::grabWindow) and <name>.json; returns the PNG
// path, empty when the window could not be grabbed (no X display).
std::string SaveScreen(QWidget* window, const std::string& name);
// The folder of the saved screens.
std::string ScreensDir();

}  // namespace qn_test
