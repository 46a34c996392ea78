// The widget tree of a window as JSON, for automation that checks a window
// from outside the process: class, id (object name), geometry, visible,
// enabled, title (windows), text, value and check of every widget, the
// texts and current cell of item views, the number of a box's entries,
// read-only fields and text edits marked, children in order; a menu's
// entries (with their places in it) and a tool button's menu entries.  A
// field whose echo mode hides its text is written without it.
//
// With "--trees-on-show" among a program's arguments, installTreeDumps
// writes "shown-<id>.json" in the working folder a moment after any
// top-level window shows (geometry of the window in screen coordinates, of
// widgets in their parent's), and "closed-<id>.json" when one is asked to
// close, before it goes; beside each a PNG of the window as the screen
// shows it (shown-<id>.png, closed-<id>.png); and twice a second
// "now-<id>.json" of every visible top-level window, for a window whose
// content changed since it showed.  Both the window programs and the window test
// program take the option.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

class QCoreApplication;
class QWidget;

namespace gui {

QJsonObject widgetTree(const QWidget* widget);
// Writes widgetTree of the window to `path`; false when it cannot.
bool writeWidgetTree(const QWidget* window, const QString& path);
// Installs the writers of "--trees-on-show" on `app` when `arguments` hold
// the option; nothing otherwise.
void installTreeDumps(QCoreApplication* app, const QStringList& arguments);

}  // namespace gui
