// The shortcut store's part of the settings database's first use: the
// schema catalogue and "Default Shortcuts" with this build's bindings
// (portable key-sequence text), active when no other schema is.  Tables and
// rows that exist are left alone.
#include <QVariantMap>

#include "gui/database_manager.h"
#include "gui/shortcut_names.h"

namespace gui {

bool CreateShortcutTables(DatabaseManager& db) {
  if (!db.createTable(kSchemaCatalogue, kSchemaCatalogueColumns)) return false;
  // Tables of these names from elsewhere are not read as schemas.
  if (!db.checkColumns(kSchemaCatalogue, {kSchemaNameColumn, kSchemaActiveColumn})) return false;
  QVariantList rows;
  if (!db.selectWhere(kSchemaCatalogue, kSchemaNameColumn, kDefaultSchemaName, rows)) return false;
  if (!rows.isEmpty())
    return db.createTable(kDefaultSchemaName, SchemaTableColumns()) &&
           db.checkColumns(kDefaultSchemaName, {kCommandPathColumn, kShortcutColumn});
  QVariantList active;
  if (!db.selectWhere(kSchemaCatalogue, kSchemaActiveColumn, 1, active)) return false;
  return db.inTransaction([&] {
    if (!db.insertOrReplace(kSchemaCatalogue, QVariantMap{{kSchemaNameColumn, kDefaultSchemaName},
                                                          {kSchemaActiveColumn, active.isEmpty() ? 1 : 0}}))
      return false;
    if (!db.createTable(kDefaultSchemaName, SchemaTableColumns())) return false;
    if (!db.checkColumns(kDefaultSchemaName, {kCommandPathColumn, kShortcutColumn})) return false;
    for (const auto& [path, sequence] : DefaultShortcutBindings())
      if (!db.insertOrReplace(kDefaultSchemaName, QVariantMap{{kCommandPathColumn, path}, {kShortcutColumn, sequence}}))
        return false;
    return true;
  });
}

}  // namespace gui
