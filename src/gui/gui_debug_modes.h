// The debug modes of the windows: the file guidebug.ini in the program's
// folder lists them in its section "[Debugmodes]", one "NAME=value" line
// each; a mode is enabled when its value is 1, true, yes or on (any case).
// The file is read once, on first use, into one process-wide store.  With
// ZR_ROOT set the file is "<root>/bin/guidebug.ini" (the installation's
// program folder), so a test's own tree carries its own modes.
//
//   if (gui::GuiDebugModes::isEnabled("QSX_TEST")) ...
#pragma once

#include <QString>

namespace gui {

class GuiDebugModes {
 public:
  // False for an empty name or one the file does not enable.  Any thread.
  static bool isEnabled(const QString& name);
  // The file the store reads (or has read).
  static QString filePath();
  // Reads `path` (empty: the default file) again in place of what was read
  // (tests, and a window that offers to reload its modes).
  static void reload(const QString& path = QString());
};

}  // namespace gui
