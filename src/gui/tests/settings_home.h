// A test program of the settings stores works in a home folder of its own:
// the settings database lives under $HOME, and its manager takes the path
// once, on first use.  Including this header points HOME at a temporary
// folder before main runs.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdlib>

#include "test_support.h"

namespace settings_test {

inline qn_test::TempDir& Home() {
  static qn_test::TempDir home;
  return home;
}

inline const bool g_home_set = [] {
  setenv("HOME", Home().path().string().c_str(), 1);
  return true;
}();

inline QString HomePath() { return QString::fromStdString(Home().path().string()); }
inline QString DatabasePath() { return HomePath() + QStringLiteral("/.korvane/Scrivet/settings.db"); }

}  // namespace settings_test
