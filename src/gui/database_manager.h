// The per-user settings database: one SQLite file,
// $HOME/.korvane/Scrivet/settings.db, opened once on the GUI thread, and the
// table operations the settings stores use.  Table and column names are
// written as quoted identifiers (any character allowed, never read as SQL);
// values are always bound parameters.  Only the column-definition list of
// createTable goes into a statement as it stands: callers pass their own
// constants there.  (SQLite reads a double-quoted name that names no column
// as a text literal, so a misspelt column compares as text rather than
// failing.)  No operation shows a message; each says by its result
// whether its statement ran (and, with a transaction, was committed), and
// failureText() says why the file failed, naming it, for the pages to show.
//
// The file is checked when it is opened: a folder, a file that cannot be
// read or opened, one that is not an SQLite database or is damaged, and
// (through checkColumns, by the stores' first use) one whose tables are not
// in this program's layout is not used at all: every statement fails and
// nothing is written into it.  A read-only file is read but not written.
#pragma once

#include <QMap>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace gui {

class DatabaseManager : public QObject {
  Q_OBJECT
 public:
  // The one manager of the process, created, opened and given its first-use
  // tables on the first call.  GUI thread only.
  static DatabaseManager* instance();

  // $HOME/.korvane/Scrivet/settings.db.
  static QString defaultPath();
  // name with every double quote doubled, inside double quotes.
  static QString quoteIdentifier(const QString& name);

  const QString& path() const { return path_; }
  bool isOpened() const { return opened_; }
  QSqlDatabase& database() { return database_; }
  // The text of the statement prepared or run last (values as "?").
  const QString& lastStatement() const { return last_statement_; }

  // What is wrong with the database file, naming it ("<path> is not a
  // database"), or empty while nothing is known to be wrong: the fault
  // found when opening, else the reason of the last failed statement.
  QString failureText() const;
  // The fault found when opening or checking the layout (empty when none).
  const QString& problem() const { return problem_; }
  // text, followed on a new line by failureText() when there is one.
  QString withFailure(const QString& text) const;
  // The column names of a table (empty when there is no such table).
  QStringList columnNames(const QString& table) const;
  // True when the table has every needed column.  Otherwise the file is
  // marked as not in this program's layout (problem() names the table and
  // the missing columns) and no longer used; false.
  bool checkColumns(const QString& table, const QStringList& needed);

  // CREATE TABLE IF NOT EXISTS table (columns).
  bool createTable(const QString& table, const QString& columns);
  // DROP TABLE IF EXISTS table.
  bool dropTable(const QString& table);
  // INSERT INTO to SELECT * FROM from: every row, all columns in column order.
  bool copyTable(const QString& from, const QString& to);
  // Appends the column of every row, as text; the list is not cleared.
  bool selectColumn(const QString& table, const QString& column, QStringList& out);
  // Appends one map (field name -> value) per row.
  bool selectAll(const QString& table, QVariantList& out);
  // Appends the rows whose column equals value.
  bool selectWhere(const QString& table, const QString& column, const QVariant& value, QVariantList& out);
  // Key column -> value column of every row, both trimmed, a later row
  // overwriting an earlier one with the same key; read in a transaction.
  // Empty on any failure or empty name.
  QMap<QString, QString> selectMap(const QString& table, const QString& key_column, const QString& value_column);
  // INSERT OR REPLACE of one row: the record's keys in key order.
  bool insertOrReplace(const QString& table, const QVariantMap& record);
  // UPDATE table SET set_column = value WHERE where_column = condition.
  bool updateValue(const QString& table, const QString& set_column, const QVariant& value,
                   const QString& where_column, const QVariant& condition);
  // Deletes, in one transaction, the rows whose column is one of values
  // (bound as text).  An empty list is true and touches nothing.
  bool deleteRows(const QString& table, const QString& column, const QStringList& values);

  // Runs several statements as one: begins a transaction, calls body, and
  // commits when it returns true, else rolls back.  False when the
  // transaction could not begin, body failed or the commit failed.
  template <class Body>
  bool inTransaction(Body&& body) {
    if (!beginTransaction()) return false;
    if (!body()) {
      rollback();
      return false;
    }
    return commitOrRollback();
  }
  bool beginTransaction();
  bool commitOrRollback();
  void rollback();

  ~DatabaseManager() override;

 private:
  explicit DatabaseManager(const QString& path);
  void open();
  bool usable() const;
  bool exec(const QString& text);
  bool prepare(QSqlQuery& query, const QString& text);
  // Runs the prepared query, or text when given; keeps the error of a failure.
  bool run(QSqlQuery& query, const QString& text = QString());
  void noteError(const QSqlError& error);
  // The reason that an SQLite error gives, after the file's path.
  QString reasonOf(const QSqlError& error) const;

  QSqlDatabase database_;
  QString path_;
  bool opened_ = false;
  QString last_statement_;
  // Set with problem_ when the file is not used (anything but read-only).
  bool broken_ = false;
  QString problem_;
  bool last_failed_ = false;
  QSqlError last_error_;
};

// What a first use of the database creates, run by instance() after opening:
// the appearance table with "Default Theme" active, then the shortcut
// tables (settings_first_use_shortcuts.cpp, owned by the shortcut store).
// Each leaves existing tables and rows alone and returns false on a failed
// statement.
bool CreateAppearanceTables(DatabaseManager& db);
bool CreateShortcutTables(DatabaseManager& db);

}  // namespace gui
