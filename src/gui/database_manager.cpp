/*
 * Opens an SQLite settings file through Qt, checks it before use and offers small table operations
 * that build their SQL from quoted names. open must come first, since the operations give up while
 * usable() is false. Statements go through run, some after prepare, and leave their outcome in
 * last_failed_ and last_error_, which failureText turns into a message. Lasting trouble found by
 * open or checkColumns is kept in problem_, and broken_ shuts off the later operations.
 */
#include "gui/database_manager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include "ui/product.h"

namespace gui {

namespace {

// SQLite's smallest limit on the parameters of one statement is 999; longer
// deletions are split into statements of this many inside one transaction.
constexpr int kMaxBoundValues = 500;

// The query must stand on a row, so call this only after next() has returned true. The map is
// ordered by column name, not by the table's column order.
QVariantMap RowOf(const QSqlQuery& query) {
  QVariantMap row;
  const QSqlRecord record = query.record();
  for (int i = 0; i < record.count(); ++i) row.insert(record.fieldName(i), query.value(i));
  return row;
}

}  // namespace

// Worked out once and then reused. Only the first name is put in lower case: "Abc" and "Xyz" give
// .abc/Xyz/settings.db in the home folder.
QString DatabaseManager::defaultPath() {
  static const QString path = QDir::homePath() +
                              QStringLiteral("/.%1/%2/settings.db")
                                  .arg(QString::fromStdString(GetCompanyName()).toLower(),
                                       QString::fromStdString(GetProductName()));
  return path;
}

// SQL parameters can stand for values but not for table or column names, so names are quoted into
// the text. An inner quote is doubled: a"b becomes "a""b".
QString DatabaseManager::quoteIdentifier(const QString& name) {
  QString quoted = name;
  quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The pointer returned is not null even when the database could not be opened, so callers have to
// ask usable(). Qt ties a connection to the thread that made it, so the first call also settles
// which thread works with the manager.
DatabaseManager* DatabaseManager::instance() {
  static DatabaseManager* manager = nullptr;
  if (!manager) {
    manager = new DatabaseManager(defaultPath());
    manager->open();
    if (manager->usable()) {
      CreateAppearanceTables(*manager);
      CreateShortcutTables(*manager);
    }
  }
  return manager;
}

DatabaseManager::DatabaseManager(const QString& path) : path_(path) {}

DatabaseManager::~DatabaseManager() {
  if (database_.isOpen()) database_.close();
  database_ = QSqlDatabase();
}

void DatabaseManager::open() {
  // No connection name is given, so this takes Qt's default connection; a second manager opened in
  // the same program would replace it.
  database_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
  const QFileInfo info(path_);
  const QString folder = info.absolutePath();
  // SQLite creates a missing database file but not a missing folder.
  if (!QDir(folder).exists()) QDir().mkpath(folder);
  // Marks the database as unusable for good. The reason starts with a verb because the path is put
  // before it.
  auto refuse = [this](const QString& reason) {
    broken_ = true;
    problem_ = path_ + QLatin1Char(' ') + reason;
  };
  if (info.isDir()) {
    refuse(QStringLiteral("is a folder, not a settings database"));
    return;
  }
  // A missing file is no fault, as SQLite creates it. An existing one is opened for reading first
  // because QFile gives the system's own reason for a refusal.
  if (info.exists()) {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) {
      refuse(QStringLiteral("cannot be read (%1)").arg(file.errorString()));
      return;
    }
  }
  database_.setDatabaseName(path_);
  opened_ = database_.open();
  if (!opened_) {
    refuse(QStringLiteral("cannot be opened (%1)").arg(database_.lastError().text()));
    return;
  }
  // SQLite reads the file only when a statement needs it: check it whole now.
  QSqlQuery check(database_);
  if (!check.exec(QStringLiteral("PRAGMA quick_check"))) {
    refuse(reasonOf(check.lastError()));
    return;
  }
  QStringList faults;
  // A sound file yields the single row "ok", a damaged one a row for each fault found; the message
  // shows the first.
  while (check.next())
    if (check.value(0).toString() != QLatin1String("ok")) faults.append(check.value(0).toString());
  check.finish();
  if (!faults.isEmpty()) {
    refuse(QStringLiteral("is damaged (%1)").arg(faults.first()));
    return;
  }
  // The file is looked at anew because it may have been created since info was filled. The folder
  // counts too, as SQLite puts its journal beside the database. broken_ stays false here, so
  // reading goes on.
  const QFileInfo written(path_);
  if ((written.exists() && !written.isWritable()) || !QFileInfo(folder).isWritable())
    problem_ = path_ + QStringLiteral(" is read-only: changes are not saved");
}

bool DatabaseManager::usable() const { return !broken_ && database_.isValid() && database_.isOpen(); }

QString DatabaseManager::reasonOf(const QSqlError& error) const {
  bool ok = false;
  // SQLite's extended codes carry the primary code in the low byte: 266, a failed read, gives 10
  // and so "cannot be read or written". Text that is no number clears ok and ends at the general
  // message.
  const int code = error.nativeErrorCode().toInt(&ok) & 0xFF;
  QString text = error.databaseText().trimmed();
  if (text.isEmpty()) text = error.text().trimmed();
  if (ok && code == 26) return QStringLiteral("is not a database");                    // SQLITE_NOTADB
  if (ok && code == 11) return QStringLiteral("is damaged (%1)").arg(text);            // SQLITE_CORRUPT
  if (ok && code == 8) return QStringLiteral("is read-only: changes are not saved");  // SQLITE_READONLY
  if (ok && (code == 14 || code == 10 || code == 3))                                  // CANTOPEN, IOERR, PERM
    return QStringLiteral("cannot be read or written (%1)").arg(text);
  return QStringLiteral("gave the error \"%1\"").arg(text);
}

QString DatabaseManager::failureText() const {
  // A lasting problem goes before the last statement's error, which the next successful run
  // clears.
  if (!problem_.isEmpty()) return problem_;
  if (last_failed_) return path_ + QLatin1Char(' ') + reasonOf(last_error_);
  return QString();
}

QString DatabaseManager::withFailure(const QString& text) const {
  const QString why = failureText();
  return why.isEmpty() ? text : text + QLatin1Char('\n') + why;
}

QStringList DatabaseManager::columnNames(const QString& table) const {
  QStringList names;
  // Tests the connection rather than usable(), so columns can still be listed after checkColumns
  // has set broken_. An unknown table gives an empty list.
  if (!database_.isValid() || !database_.isOpen()) return names;
  const QSqlRecord record = database_.record(table);
  for (int i = 0; i < record.count(); ++i) names.append(record.fieldName(i));
  return names;
}

// Names must match in case as well. With "id" present and "id" and "name" needed, the message
// names "name"; a missing table counts as lacking every needed column. A failure turns the whole
// database off, not just this table.
bool DatabaseManager::checkColumns(const QString& table, const QStringList& needed) {
  const QStringList present = columnNames(table);
  QStringList missing;
  for (const QString& column : needed)
    if (!present.contains(column)) missing.append(QLatin1Char('"') + column + QLatin1Char('"'));
  if (missing.isEmpty()) return true;
  broken_ = true;
  problem_ = path_ + QStringLiteral(" holds its tables in another layout: the table \"%1\" has no column %2")
                         .arg(table, missing.join(QStringLiteral(", ")));
  return false;
}

bool DatabaseManager::exec(const QString& text) {
  last_statement_ = text;
  if (!usable()) return false;
  QSqlQuery query(database_);
  return run(query, text);
}

// Success leaves an earlier failure on record; only a successful run clears it.
bool DatabaseManager::prepare(QSqlQuery& query, const QString& text) {
  last_statement_ = text;
  if (query.prepare(text)) return true;
  noteError(query.lastError());
  return false;
}

// An empty text runs the statement already prepared in the query with its bound values; other text
// is executed directly.
bool DatabaseManager::run(QSqlQuery& query, const QString& text) {
  if (text.isEmpty() ? query.exec() : query.exec(text)) {
    last_failed_ = false;
    return true;
  }
  noteError(query.lastError());
  return false;
}

void DatabaseManager::noteError(const QSqlError& error) {
  last_failed_ = true;
  last_error_ = error;
}

// SQLite does not nest transactions, so a begin inside an open one fails. After true, the caller
// must end it with commitOrRollback or rollback.
bool DatabaseManager::beginTransaction() {
  if (!usable()) return false;
  if (database_.transaction()) return true;
  noteError(database_.lastError());
  return false;
}

bool DatabaseManager::commitOrRollback() {
  if (database_.commit()) return true;
  // The error is noted before the rollback, which could replace it. A failed commit can leave the
  // transaction open, hence the rollback.
  noteError(database_.lastError());
  database_.rollback();
  return false;
}

void DatabaseManager::rollback() { database_.rollback(); }

// The columns text goes into the statement as it is, so names inside it must already be valid SQL.
// An existing table of another layout also counts as success; checkColumns tells the difference.
bool DatabaseManager::createTable(const QString& table, const QString& columns) {
  return exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(quoteIdentifier(table), columns));
}

bool DatabaseManager::dropTable(const QString& table) {
  return exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(quoteIdentifier(table)));
}

// Columns are matched by position, not by name, so both tables need the same number in the same
// order. Rows already in the target stay.
bool DatabaseManager::copyTable(const QString& from, const QString& to) {
  return exec(QStringLiteral("INSERT INTO %1 SELECT * FROM %2").arg(quoteIdentifier(to), quoteIdentifier(from)));
}

// Found values are added behind what out already holds. True with nothing added means the table is
// empty.
bool DatabaseManager::selectColumn(const QString& table, const QString& column, QStringList& out) {
  if (!usable()) return false;
  QSqlQuery query(database_);
  if (!prepare(query, QStringLiteral("SELECT %1 FROM %2").arg(quoteIdentifier(column), quoteIdentifier(table))) ||
      !run(query))
    return false;
  while (query.next()) out.append(query.value(0).toString());
  return true;
}

bool DatabaseManager::selectAll(const QString& table, QVariantList& out) {
  if (!usable()) return false;
  QSqlQuery query(database_);
  if (!prepare(query, QStringLiteral("SELECT * FROM %1").arg(quoteIdentifier(table))) || !run(query)) return false;
  while (query.next()) out.append(RowOf(query));
  return true;
}

// The value is bound, so it needs no quoting. In SQL nothing equals NULL, so a null value finds no
// rows.
bool DatabaseManager::selectWhere(const QString& table, const QString& column, const QVariant& value,
                                  QVariantList& out) {
  if (!usable()) return false;
  QSqlQuery query(database_);
  if (!prepare(query, 
          QStringLiteral("SELECT * FROM %1 WHERE %2 = ?").arg(quoteIdentifier(table), quoteIdentifier(column))))
    return false;
  query.addBindValue(value);
  if (!run(query)) return false;
  while (query.next()) out.append(RowOf(query));
  return true;
}

// An empty map can mean an empty table or a failure. Keys are trimmed, so rows whose keys differ
// only in outer spaces fall together and the last one read wins. It opens its own transaction and
// so cannot be called inside another.
QMap<QString, QString> DatabaseManager::selectMap(const QString& table, const QString& key_column,
                                                  const QString& value_column) {
  QMap<QString, QString> map;
  if (table.isEmpty() || key_column.isEmpty() || value_column.isEmpty() || !usable()) return map;
  if (!beginTransaction()) return map;
  {
    // The enclosing block ends the query before the commit, so no statement is still reading when
    // the transaction closes.
    QSqlQuery query(database_);
    last_statement_ = QStringLiteral("SELECT %1, %2 FROM %3")
                          .arg(quoteIdentifier(key_column), quoteIdentifier(value_column), quoteIdentifier(table));
    if (!run(query, last_statement_)) {
      query.finish();
      database_.rollback();
      return {};
    }
    while (query.next()) map.insert(query.value(0).toString().trimmed(), query.value(1).toString().trimmed());
  }
  if (!commitOrRollback()) return {};
  return map;
}

// A row with the same primary or unique key is replaced as a whole: columns absent from the record
// get their defaults, not their old values.
bool DatabaseManager::insertOrReplace(const QString& table, const QVariantMap& record) {
  if (!usable() || record.isEmpty()) return false;
  QStringList columns;
  QStringList marks;
  for (auto it = record.constBegin(); it != record.constEnd(); ++it) {
    columns.append(quoteIdentifier(it.key()));
    marks.append(QStringLiteral("?"));
  }
  QSqlQuery query(database_);
  if (!prepare(query, QStringLiteral("INSERT OR REPLACE INTO %1 (%2) VALUES (%3)")
                         .arg(quoteIdentifier(table), columns.join(QStringLiteral(", ")),
                              marks.join(QStringLiteral(", ")))))
    return false;
  // The map is walked in the same key order as above, so the values meet their columns.
  for (auto it = record.constBegin(); it != record.constEnd(); ++it) query.addBindValue(it.value());
  return run(query);
}

bool DatabaseManager::updateValue(const QString& table, const QString& set_column, const QVariant& value,
                                  const QString& where_column, const QVariant& condition) {
  if (!usable()) return false;
  QSqlQuery query(database_);
  if (!prepare(query, QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                         .arg(quoteIdentifier(table), quoteIdentifier(set_column), quoteIdentifier(where_column))))
    return false;
  // Bound in the order of the marks: the new value, then the condition. An update that matches no
  // row still returns true.
  query.addBindValue(value);
  query.addBindValue(condition);
  return run(query);
}

// Deletes all the rows or none. 1200 values run as statements of 500, 500 and 200; a failure in
// the third also undoes the first two. An empty list succeeds without touching the database.
bool DatabaseManager::deleteRows(const QString& table, const QString& column, const QStringList& values) {
  if (values.isEmpty()) return true;
  if (!beginTransaction()) return false;
  bool ok = true;
  for (int first = 0; ok && first < values.size(); first += kMaxBoundValues) {
    const int count = std::min<int>(kMaxBoundValues, values.size() - first);
    QStringList marks;
    for (int i = 0; i < count; ++i) marks.append(QStringLiteral("?"));
    QSqlQuery query(database_);
    ok = prepare(query, QStringLiteral("DELETE FROM %1 WHERE %2 IN (%3)")
                           .arg(quoteIdentifier(table), quoteIdentifier(column), marks.join(QStringLiteral(", "))));
    for (int i = 0; ok && i < count; ++i) query.addBindValue(values.at(first + i));
    ok = ok && run(query);
  }
  if (ok) return commitOrRollback();
  // run or prepare has already noted the error, so failureText can still name it after the
  // rollback.
  database_.rollback();
  return false;
}

}  // namespace gui
