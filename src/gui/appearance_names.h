// The appearance themes' table in the settings database: one row per theme,
// "Default Theme" the built-in one, isActive 1 on the active theme.
#pragma once

#include <QString>

namespace gui {

inline const QString kThemeTable = QStringLiteral("Settings_AppFontColor");
inline const QString kThemeNameColumn = QStringLiteral("themeName");
inline const QString kThemeFontColumn = QStringLiteral("fontName");
inline const QString kThemeSizeColumn = QStringLiteral("fontSize");
inline const QString kThemeActiveColumn = QStringLiteral("isActive");
inline const QString kThemeTableColumns = QStringLiteral(
    "\"themeName\" TEXT PRIMARY KEY NOT NULL, \"fontName\" TEXT, \"fontSize\" INTEGER, "
    "\"isActive\" INTEGER NOT NULL DEFAULT 0");
inline const QString kDefaultThemeName = QStringLiteral("Default Theme");

}  // namespace gui
