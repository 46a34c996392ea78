// Shortcut schemas and the shortcuts of the registered actions.
//
// ShortcutsManager is the schema store of the shortcut page: it lists,
// copies, deletes and activates schemas and reads their bindings.  Every
// failure comes back as false; nothing is shown.  ActionManager is the one
// process-wide object that reads the active schema's bindings and gives each
// registered action the key sequence of its command path
// ("Main Menu>File>Open").  Key sequences are stored in the portable text
// form; a stored text that does not read as portable text is read in the
// native (translated) form.  GUI thread only.
#pragma once

#include <QAction>
#include <QKeySequence>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include "gui/settings_base.h"

namespace gui {

class DatabaseManager;

class ShortcutsManager : public SettingsBaseManager {
  Q_OBJECT
 public:
  explicit ShortcutsManager(QObject* parent = nullptr);

  // Appends the catalogue's schema names in the database's row order.
  bool schemaNames(QStringList& names);
  // Appends one map ("command_path", "shortcut") per row of the schema's
  // table; false when the table is missing.
  bool schemaShortcuts(const QString& schema, QVariantList& records);
  // Sets users[path] = shortcut for every row whose shortcut is exactly
  // `sequence`.
  bool findShortcutUsers(const QString& schema, const QString& sequence, QMap<QString, QString>& users);
  // Copies a catalogued schema to a new name, in one transaction: the new
  // catalogue row (not active), the new table and every row of the source,
  // or nothing at all.  False when the new name is already a schema or a
  // table of the database (table names compare without ASCII case, as
  // SQLite does), when the source is not a catalogued schema or has no
  // table, or when the database refuses any step (a reserved "sqlite_"
  // name).
  bool copySchema(const QString& source, const QString& name);
  // Writes (path, key sequence) rows into the schema's table, replacing the
  // rows of the same paths, all in one transaction or none.  False for a
  // name that is not a catalogued schema.
  bool storeShortcuts(const QString& schema, const QList<QPair<QString, QString>>& rows);
  // Creates the schema's table unless it exists.
  void createSchemaTable(const QString& schema);
  // Removes a catalogued schema (row and table, in one transaction); when it
  // was the active one, "Default Shortcuts" becomes active and the
  // shortcuts are applied again.  "Default Shortcuts" itself and names that
  // are not schemas (other tables of the database) are refused with false.
  bool deleteSchema(const QString& schema);
  // Makes the schema the only active one (the other marks are cleared in the
  // same transaction).  False, changing nothing, for a name that is not in
  // the catalogue.
  bool setActiveSchema(const QString& schema);
  // The schema this store last activated (at first the active one).
  const QString& activeSchema() const { return active_schema_; }

 private:
  DatabaseManager& db() const;
  bool isSchema(const QString& schema);
  QString active_schema_;
};

class ActionManager : public QObject {
  Q_OBJECT
 public:
  static ActionManager* instance();
  ~ActionManager() override;

  // The first catalogue row marked active, trimmed; empty when none is.
  static QString activeSchemaName();
  // Reloads the bindings from the active schema; true when it has any.
  // Without an active schema the bindings are kept.
  bool loadShortcuts();
  // Loads the bindings; when there are any, every registered action gets
  // the sequence of its command path (none when the path is not bound).
  static void applyShortcuts();
  static QSet<QAction*>& registeredActions();
  // Registers the action under its command path (kept as the action's
  // property "command_path"); it leaves the registry when destroyed.
  static void registerAction(QAction* action, const QString& command_path);
  static QString commandPathOf(const QAction* action);
  // Portable text first, the native form when that does not read.
  static QKeySequence parseSequence(const QString& text);

  const QMap<QString, QString>& shortcuts() const { return shortcuts_; }

 private:
  ActionManager();
  QMap<QString, QString> shortcuts_;
};

}  // namespace gui
