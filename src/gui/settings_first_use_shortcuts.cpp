// The shortcut store's part of the settings database's first use: its
// schema catalogue and default schema.  Filled by the shortcut store.
#include "gui/database_manager.h"

namespace gui {

bool CreateShortcutTables(DatabaseManager& db) {
  (void)db;
  return true;
}

}  // namespace gui
