#include "gui/database_manager.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlRecord>

#include "ui/product.h"

namespace gui {

namespace {

// SQLite's smallest limit on the parameters of one statement is 999; longer
// deletions are split into statements of this many inside one transaction.
constexpr int kMaxBoundValues = 500;

QVariantMap RowOf(const QSqlQuery& query) {
  QVariantMap row;
  const QSqlRecord record = query.record();
  for (int i = 0; i < record.count(); ++i) row.insert(record.fieldName(i), query.value(i));
  return row;
}

}  // namespace

QString DatabaseManager::defaultPath() {
  static const QString path = QDir::homePath() +
                              QStringLiteral("/.%1/%2/settings.db")
                                  .arg(QString::fromStdString(GetCompanyName()).toLower(),
                                       QString::fromStdString(GetProductName()));
  return path;
}

QString DatabaseManager::quoteIdentifier(const QString& name) {
  QString quoted = name;
  quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

DatabaseManager* DatabaseManager::instance() {
  static DatabaseManager* manager = nullptr;
  if (!manager) {
    manager = new DatabaseManager(defaultPath());
    manager->open();
    if (manager->opened_) {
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
  database_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
  const QString folder = QFileInfo(path_).absolutePath();
  if (!QDir(folder).exists()) QDir().mkpath(folder);
  database_.setDatabaseName(path_);
  opened_ = database_.open();
}

bool DatabaseManager::usable() const { return database_.isValid() && database_.isOpen(); }

bool DatabaseManager::exec(const QString& text) {
  last_statement_ = text;
  if (!usable()) return false;
  QSqlQuery query(database_);
  return query.exec(text);
}

bool DatabaseManager::prepare(QSqlQuery& query, const QString& text) {
  last_statement_ = text;
  return query.prepare(text);
}

bool DatabaseManager::beginTransaction() { return usable() && database_.transaction(); }

bool DatabaseManager::commitOrRollback() {
  if (database_.commit()) return true;
  database_.rollback();
  return false;
}

void DatabaseManager::rollback() { database_.rollback(); }

bool DatabaseManager::createTable(const QString& table, const QString& columns) {
  return exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(quoteIdentifier(table), columns));
}

bool DatabaseManager::dropTable(const QString& table) {
  return exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(quoteIdentifier(table)));
}

bool DatabaseManager::copyTable(const QString& from, const QString& to) {
  return exec(QStringLiteral("INSERT INTO %1 SELECT * FROM %2").arg(quoteIdentifier(to), quoteIdentifier(from)));
}

bool DatabaseManager::selectColumn(const QString& table, const QString& column, QStringList& out) {
  if (!usable()) return false;
  QSqlQuery query(database_);
  if (!prepare(query, QStringLiteral("SELECT %1 FROM %2").arg(quoteIdentifier(column), quoteIdentifier(table))) ||
      !query.exec())
    return false;
  while (query.next()) out.append(query.value(0).toString());
  return true;
}

bool DatabaseManager::selectAll(const QString& table, QVariantList& out) {
  if (!usable()) return false;
  QSqlQuery query(database_);
  if (!prepare(query, QStringLiteral("SELECT * FROM %1").arg(quoteIdentifier(table))) || !query.exec()) return false;
  while (query.next()) out.append(RowOf(query));
  return true;
}

bool DatabaseManager::selectWhere(const QString& table, const QString& column, const QVariant& value,
                                  QVariantList& out) {
  if (!usable()) return false;
  QSqlQuery query(database_);
  if (!prepare(query, 
          QStringLiteral("SELECT * FROM %1 WHERE %2 = ?").arg(quoteIdentifier(table), quoteIdentifier(column))))
    return false;
  query.addBindValue(value);
  if (!query.exec()) return false;
  while (query.next()) out.append(RowOf(query));
  return true;
}

QMap<QString, QString> DatabaseManager::selectMap(const QString& table, const QString& key_column,
                                                  const QString& value_column) {
  QMap<QString, QString> map;
  if (table.isEmpty() || key_column.isEmpty() || value_column.isEmpty() || !usable()) return map;
  if (!database_.transaction()) return map;
  {
    QSqlQuery query(database_);
    last_statement_ = QStringLiteral("SELECT %1, %2 FROM %3")
                          .arg(quoteIdentifier(key_column), quoteIdentifier(value_column), quoteIdentifier(table));
    if (!query.exec(last_statement_)) {
      query.finish();
      database_.rollback();
      return {};
    }
    while (query.next()) map.insert(query.value(0).toString().trimmed(), query.value(1).toString().trimmed());
  }
  if (!database_.commit()) {
    database_.rollback();
    return {};
  }
  return map;
}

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
  for (auto it = record.constBegin(); it != record.constEnd(); ++it) query.addBindValue(it.value());
  return query.exec();
}

bool DatabaseManager::updateValue(const QString& table, const QString& set_column, const QVariant& value,
                                  const QString& where_column, const QVariant& condition) {
  if (!usable()) return false;
  QSqlQuery query(database_);
  if (!prepare(query, QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                         .arg(quoteIdentifier(table), quoteIdentifier(set_column), quoteIdentifier(where_column))))
    return false;
  query.addBindValue(value);
  query.addBindValue(condition);
  return query.exec();
}

bool DatabaseManager::deleteRows(const QString& table, const QString& column, const QStringList& values) {
  if (values.isEmpty()) return true;
  if (!usable() || !database_.transaction()) return false;
  bool ok = true;
  for (int first = 0; ok && first < values.size(); first += kMaxBoundValues) {
    const int count = std::min<int>(kMaxBoundValues, values.size() - first);
    QStringList marks;
    for (int i = 0; i < count; ++i) marks.append(QStringLiteral("?"));
    QSqlQuery query(database_);
    ok = prepare(query, QStringLiteral("DELETE FROM %1 WHERE %2 IN (%3)")
                           .arg(quoteIdentifier(table), quoteIdentifier(column), marks.join(QStringLiteral(", "))));
    for (int i = 0; ok && i < count; ++i) query.addBindValue(values.at(first + i));
    ok = ok && query.exec();
  }
  if (ok && database_.commit()) return true;
  database_.rollback();
  return false;
}

}  // namespace gui
