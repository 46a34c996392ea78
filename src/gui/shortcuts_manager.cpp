/*
 * Keeps named shortcut schemas in the settings database and puts the active one's key sequences on
 * the program's actions. A schema is one catalogue row plus a table of the same name, and the two
 * are created and deleted together. ShortcutsManager edits this data, while ActionManager reads
 * the active schema into shortcuts_ and sets it on the registered actions by command path.
 * Activating a schema only records the choice: ActionManager::applyShortcuts must follow before
 * the actions change. deleteSchema makes that call itself when the active schema goes.
 */
#include "gui/shortcuts_manager.h"

#include <QSqlQuery>
#include <QVariantMap>

#include "gui/database_manager.h"
#include "gui/shortcut_names.h"

namespace gui {

// Gives "command_path TEXT PRIMARY KEY, shortcut TEXT NOT NULL", so a command path has at most one
// row in a schema.
QString SchemaTableColumns() { return kSchemaTablePattern.arg(kCommandPathColumn, kShortcutColumn); }

const std::vector<std::pair<QString, QString>>& DefaultShortcutBindings() {
  static const std::vector<std::pair<QString, QString>> rows = {
      {QStringLiteral("Main Menu>File>Open"), QStringLiteral("Ctrl+O")},
      {QStringLiteral("Main Menu>File>Save"), QStringLiteral("Ctrl+S")},
      {QStringLiteral("Main Menu>Edit>Copy"), QStringLiteral("Ctrl+C")},
      {QStringLiteral("Main Menu>Edit>Paste"), QStringLiteral("Ctrl+V")},
      {QStringLiteral("Main Menu>Edit>Find"), QStringLiteral("Ctrl+F")},
      {QStringLiteral("Main Menu>Run>Run"), QStringLiteral("Ctrl+R")},
      {QStringLiteral("Main Menu>Run>Stop"), QStringLiteral("Ctrl+X")},
  };
  return rows;
}

namespace {

QVariantMap CatalogueRow(const QString& name, int active) {
  return QVariantMap{{kSchemaNameColumn, name}, {kSchemaActiveColumn, active}};
}

QVariantMap BindingRow(const QString& path, const QString& sequence) {
  return QVariantMap{{kCommandPathColumn, path}, {kShortcutColumn, sequence}};
}

// SQLite compares table names without ASCII case.
QString FoldTableName(const QString& name) {
  QString folded = name;
  // Only ASCII letters are folded: "ÄB" becomes "Äb". Lowering the whole text would merge names
  // that SQLite keeps apart.
  for (QChar& c : folded)
    if (c.unicode() < 128) c = c.toLower();
  return folded;
}

bool HasTable(DatabaseManager& db, const QString& name) {
  const QString wanted = FoldTableName(name);
  // AllTables includes views and system tables, so their names count as taken too.
  for (const QString& t : db.database().tables(QSql::AllTables))
    if (FoldTableName(t) == wanted) return true;
  return false;
}

// Clears every mark and marks `schema`: one statement each, for a caller's
// transaction.
bool MarkOnlyActive(DatabaseManager& db, const QString& schema) {
  // Clearing has to come first, or it would wipe the new mark. Between the two statements no
  // schema is active, which is why callers wrap them in a transaction.
  QSqlQuery clear(db.database());
  if (!clear.exec(QStringLiteral("UPDATE %1 SET %2 = 0")
                      .arg(DatabaseManager::quoteIdentifier(kSchemaCatalogue),
                           DatabaseManager::quoteIdentifier(kSchemaActiveColumn))))
    return false;
  return db.updateValue(kSchemaCatalogue, kSchemaActiveColumn, 1, kSchemaNameColumn, schema);
}

}  // namespace

// ---- schema store ------------------------------------------------------------

ShortcutsManager::ShortcutsManager(QObject* parent) : SettingsBaseManager(parent) {
  // A copy taken at construction, empty when no schema is active. The database may change later
  // without it, so deleteSchema checks both.
  active_schema_ = ActionManager::activeSchemaName();
}

DatabaseManager& ShortcutsManager::db() const { return *database_; }

bool ShortcutsManager::schemaNames(QStringList& names) {
  return db().selectColumn(kSchemaCatalogue, kSchemaNameColumn, names);
}

// The schema name is used directly as the table name, without asking the catalogue first.
bool ShortcutsManager::schemaShortcuts(const QString& schema, QVariantList& records) {
  return db().selectAll(schema, records);
}

bool ShortcutsManager::findShortcutUsers(const QString& schema, const QString& sequence,
                                         QMap<QString, QString>& users) {
  QVariantList rows;
  if (!db().selectWhere(schema, kShortcutColumn, sequence, rows)) return false;
  for (const QVariant& r : rows) {
    const QVariantMap row = r.toMap();
    const QString shortcut = row.value(kShortcutColumn).toString();
    // The comparison is repeated here so that only exact, case-sensitive matches count. Entries
    // are added to users, which is not cleared first.
    if (shortcut == sequence) users[row.value(kCommandPathColumn).toString()] = shortcut;
  }
  return true;
}

bool ShortcutsManager::isSchema(const QString& schema) {
  QVariantList rows;
  // A failed read also answers false, so callers refuse to work on a schema they could not
  // confirm.
  return db().selectWhere(kSchemaCatalogue, kSchemaNameColumn, schema, rows) && !rows.isEmpty();
}

bool ShortcutsManager::copySchema(const QString& source, const QString& name) {
  if (name.isEmpty()) return false;
  QStringList names;
  if (!schemaNames(names) || names.contains(name) || !names.contains(source)) return false;
  DatabaseManager& d = db();
  // The list check above is case-sensitive. "default shortcuts" would pass it, but its table would
  // collide with "Default Shortcuts", so it is refused here, as is the name of any other table in
  // the database.
  if (HasTable(d, name) || !HasTable(d, source)) return false;
  return d.inTransaction([&] {
    // The copy starts inactive, so copying does not disturb which schema is in use.
    return d.insertOrReplace(kSchemaCatalogue, CatalogueRow(name, 0)) && d.createTable(name, SchemaTableColumns()) &&
           d.copyTable(source, name);
  });
}

bool ShortcutsManager::storeShortcuts(const QString& schema, const QList<QPair<QString, QString>>& rows) {
  if (!isSchema(schema)) return false;
  // An empty list succeeds without a transaction, though an unknown schema has already failed
  // above. Bindings whose command path is not in rows stay as they are.
  if (rows.isEmpty()) return true;
  DatabaseManager& d = db();
  return d.inTransaction([&] {
    for (const auto& row : rows)
      if (!d.insertOrReplace(schema, BindingRow(row.first, row.second))) return false;
    return true;
  });
}

void ShortcutsManager::createSchemaTable(const QString& schema) { db().createTable(schema, SchemaTableColumns()); }

bool ShortcutsManager::deleteSchema(const QString& schema) {
  // The default schema cannot be deleted because the active mark falls back to it.
  if (schema == kDefaultSchemaName || !isSchema(schema)) return false;
  // This must be worked out before the deletion, as the catalogue row that holds the mark is gone
  // afterwards.
  const bool was_active = schema == active_schema_ || schema == ActionManager::activeSchemaName();
  DatabaseManager& d = db();
  const bool ok = d.inTransaction([&] {
    QSqlQuery q(d.database());
    // Table and column names cannot be bound as parameters, so they are quoted into the text and
    // only the schema name is bound.
    q.prepare(QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                  .arg(DatabaseManager::quoteIdentifier(kSchemaCatalogue),
                       DatabaseManager::quoteIdentifier(kSchemaNameColumn)));
    q.addBindValue(schema);
    if (!q.exec() || !d.dropTable(schema)) return false;
    // Moving the mark belongs to the same transaction, so deleting the active schema does not
    // leave the catalogue without one.
    return !was_active || MarkOnlyActive(d, kDefaultSchemaName);
  });
  // The cached name and the live shortcuts follow only once the database has changed.
  if (ok && was_active) {
    active_schema_ = kDefaultSchemaName;
    ActionManager::applyShortcuts();
  }
  return ok;
}

bool ShortcutsManager::setActiveSchema(const QString& schema) {
  if (!isSchema(schema)) return false;
  DatabaseManager& d = db();
  if (!d.inTransaction([&] { return MarkOnlyActive(d, schema); })) return false;
  // Set only after the transaction succeeded, so a failure keeps the previous name.
  active_schema_ = schema;
  return true;
}

// ---- action shortcuts --------------------------------------------------------

ActionManager::ActionManager() : QObject(nullptr) {}
ActionManager::~ActionManager() = default;

ActionManager* ActionManager::instance() {
  // Created on first use and never deleted. It is the context object of the connections made in
  // registerAction, which would end with it.
  static ActionManager* manager = new ActionManager;
  return manager;
}

QString ActionManager::activeSchemaName() {
  QVariantList rows;
  // A failed read and a catalogue without an active row both give an empty name; of several active
  // rows the first counts.
  if (!DatabaseManager::instance()->selectWhere(kSchemaCatalogue, kSchemaActiveColumn, 1, rows) || rows.isEmpty())
    return QString();
  // The stored name as it stands: a schema named with blanks around it still
  // names its own table.
  return rows.first().toMap().value(kSchemaNameColumn).toString();
}

bool ActionManager::loadShortcuts() {
  const QString schema = activeSchemaName();
  if (schema.isEmpty()) return false;
  // The old map is replaced even when the new one is empty. The false returned then makes
  // applyShortcuts leave the actions untouched.
  shortcuts_ = DatabaseManager::instance()->selectMap(schema, kCommandPathColumn, kShortcutColumn);
  return !shortcuts_.isEmpty();
}

QKeySequence ActionManager::parseSequence(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return QKeySequence();
  const QKeySequence portable = QKeySequence::fromString(t, QKeySequence::PortableText);
  bool readable = !portable.isEmpty();
  for (int i = 0; readable && i < portable.count(); ++i)
    readable = (portable[i] & ~Qt::KeyboardModifierMask) != Qt::Key_unknown;
  return readable ? portable : QKeySequence::fromString(t, QKeySequence::NativeText);
}

void ActionManager::applyShortcuts() {
  ActionManager* manager = instance();
  if (!manager->loadShortcuts()) return;
  for (QAction* action : registeredActions())
    action->setShortcut(parseSequence(manager->shortcuts_.value(commandPathOf(action))));
}

QSet<QAction*>& ActionManager::registeredActions() {
  // Never destroyed: an action that goes after the program's static objects
  // still leaves it.
  static auto* actions = new QSet<QAction*>;
  return *actions;
}

void ActionManager::registerAction(QAction* action, const QString& command_path) {
  if (!action) return;
  // Set before the duplicate check, so registering an action again changes its path without adding
  // a second connection. Its shortcut follows at the next applyShortcuts.
  action->setProperty("command_path", command_path);
  QSet<QAction*>& actions = registeredActions();
  if (actions.contains(action)) return;
  actions.insert(action);
  // The pointer serves only as a key for removal; by the time destroyed is emitted the QAction
  // part is gone and must not be used.
  QObject::connect(action, &QObject::destroyed, instance(), [action] { registeredActions().remove(action); });
}

QString ActionManager::commandPathOf(const QAction* action) { return action->property("command_path").toString(); }

}  // namespace gui
