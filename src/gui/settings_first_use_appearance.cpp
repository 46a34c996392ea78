// The appearance store's part of the settings database's first use: the
// theme table with its built-in "Default Theme", active when no other theme
// is.
#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>

#include "gui/appearance_names.h"
#include "gui/database_manager.h"

namespace gui {

bool CreateAppearanceTables(DatabaseManager& db) {
  if (!db.createTable(kThemeTable, kThemeTableColumns)) return false;
  // A table of that name from elsewhere is not read as themes.
  if (!db.checkColumns(kThemeTable, {kThemeNameColumn, kThemeFontColumn, kThemeSizeColumn, kThemeActiveColumn}))
    return false;
  QVariantList rows;
  if (!db.selectWhere(kThemeTable, kThemeNameColumn, kDefaultThemeName, rows)) return false;
  if (!rows.isEmpty()) return true;
  QVariantList active;
  if (!db.selectWhere(kThemeTable, kThemeActiveColumn, 1, active)) return false;
  QString family = QStringLiteral("Liberation Sans");
  int size = 10;
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    const QFont font = QGuiApplication::font();
    family = QFontInfo(font).family();
    if (font.pointSize() > 0) size = font.pointSize();
  }
  QVariantMap record;
  record.insert(kThemeNameColumn, kDefaultThemeName);
  record.insert(kThemeFontColumn, family);
  record.insert(kThemeSizeColumn, size);
  record.insert(kThemeActiveColumn, active.isEmpty() ? 1 : 0);
  return db.insertOrReplace(kThemeTable, record);
}

}  // namespace gui
