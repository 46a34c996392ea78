/*
 * Saves what a window looks like for later viewing: its widget tree as JSON through the gui code,
 * and its picture as a PNG taken from the X server. Both files share one base name. The tree is
 * written before the grab, so it can exist where the returned path is empty.
 */
#include "screen_support.h"

#include <QApplication>
#include <QDir>
#include <QJsonObject>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "gui/widget_tree.h"
#include "test_support.h"

namespace qn_test {

QJsonObject WidgetTree(const QWidget* w) { return gui::widgetTree(w); }

bool WriteWidgetTree(const QWidget* window, const std::string& path) {
  return gui::writeWidgetTree(window, QString::fromStdString(path));
}

std::string ScreensDir() { return (BuildDir() / "gui-screens").string(); }

std::string SaveScreen(QWidget* window, const std::string& name) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return std::string();
  QDir().mkpath(QString::fromStdString(ScreensDir()));
  const std::string base = ScreensDir() + "/" + name;
  // Lets pending show, layout and paint events run, since the grab takes what is on the screen.
  QApplication::processEvents();
  WriteWidgetTree(window, base + ".json");
  QScreen* screen = window->windowHandle() ? window->windowHandle()->screen() : QGuiApplication::primaryScreen();
  if (!screen) return std::string();
  const QPixmap shot = screen->grabWindow(window->winId());
  if (shot.isNull() || !shot.save(QString::fromStdString(base + ".png"), "PNG")) return std::string();
  return base + ".png";
}

}  // namespace qn_test
