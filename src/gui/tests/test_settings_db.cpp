// The settings database on a real SQLite file under a temporary HOME.
#include <QFileInfo>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include "gui/appearance_names.h"
#include "gui/database_manager.h"
#include "gui_test_app.h"
#include "settings_home.h"
#include "test_support.h"

namespace {

using gui::DatabaseManager;

// The application object has to exist before the manager, as Qt's SQL classes need it. The tests
// share this one manager and its file, which is why they drop their tables at the end.
DatabaseManager& Db() {
  gui_test::App();
  return *DatabaseManager::instance();
}

// What the sqlite3 program itself reads from the file: a check that does
// not go through the manager.
std::string Sqlite(const std::string& sql) {
  // The program prints a line for each row with "|" between the columns, the form the expected
  // texts below use.
  auto r = qn_test::RunProgram("/usr/bin/sqlite3", {settings_test::DatabasePath().toStdString(), sql});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

TEST(SettingsDatabase, FirstUseCreatesTheFileWithTheDefaultThemeActive) {
  // Has to come before Db(), whose first call creates the file. This test must therefore run ahead
  // of the others that use the database.
  ASSERT_FALSE(QFileInfo::exists(settings_test::HomePath() + "/.korvane"));
  DatabaseManager& db = Db();
  EXPECT_TRUE(db.isOpened());
  EXPECT_EQ(db.path(), settings_test::DatabasePath());
  EXPECT_TRUE(QFileInfo(settings_test::DatabasePath()).isFile());
  EXPECT_EQ(DatabaseManager::instance(), &db);
  EXPECT_EQ(Sqlite("SELECT themeName, isActive FROM Settings_AppFontColor;"), "Default Theme|1\n");
  QVariantList rows;
  ASSERT_TRUE(db.selectWhere(gui::kThemeTable, gui::kThemeActiveColumn, 1, rows));
  ASSERT_EQ(rows.size(), 1);
  const QVariantMap row = rows[0].toMap();
  EXPECT_FALSE(row.value("fontName").toString().isEmpty());
  EXPECT_GT(row.value("fontSize").toInt(), 0);
}

TEST(SettingsDatabase, NamesWithQuotesAndBlanksAreIdentifiersNotSql) {
  DatabaseManager& db = Db();
  const QString a = QStringLiteral("a \"b\" c");
  // If this name were pasted in unquoted, its quote would end the identifier and the rest would
  // drop the theme table. The row count read further down shows that the table survived.
  const QString b = QStringLiteral("x\"; DROP TABLE \"Settings_AppFontColor\"; --");
  // The name is wrapped in double quotes and each quote inside it is doubled, as SQL asks for
  // identifiers.
  EXPECT_EQ(DatabaseManager::quoteIdentifier(a), QStringLiteral("\"a \"\"b\"\" c\""));
  const QString cols = QStringLiteral("\"k\" TEXT PRIMARY KEY, \"v\" INTEGER");
  ASSERT_TRUE(db.createTable(a, cols));
  ASSERT_TRUE(db.createTable(b, cols));
  ASSERT_TRUE(db.insertOrReplace(a, {{"k", "one"}, {"v", 1}}));
  ASSERT_TRUE(db.insertOrReplace(a, {{"k", "two"}, {"v", 2}}));
  // An existing table stays as it is.
  EXPECT_TRUE(db.createTable(a, QStringLiteral("\"other\" TEXT")));
  // The source comes first. Both tables have the same columns, and the rows of `a` arrive in `b`
  // in the order they were inserted.
  ASSERT_TRUE(db.copyTable(a, b));
  QVariantList rows;
  ASSERT_TRUE(db.selectAll(b, rows));
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].toMap(), (QVariantMap{{"k", "one"}, {"v", 1}}));
  EXPECT_EQ(rows[1].toMap(), (QVariantMap{{"k", "two"}, {"v", 2}}));
  // The list is appended to, not cleared.
  ASSERT_TRUE(db.selectAll(a, rows));
  // Two rows from `b` plus two from `a`. A caller that reuses a list must clear it first.
  EXPECT_EQ(rows.size(), 4);
  EXPECT_EQ(Sqlite("SELECT count(*) FROM Settings_AppFontColor;"), "1\n");
  ASSERT_TRUE(db.dropTable(a));
  ASSERT_TRUE(db.dropTable(b));
  EXPECT_TRUE(db.dropTable(a));  // a missing table is no failure
  // Read by the outside program, so the drops must have reached the file and not just the
  // manager's connection.
  EXPECT_EQ(Sqlite("SELECT name FROM sqlite_master WHERE name LIKE 'a %' OR name LIKE 'x%';"), "");
  // A select of a missing table fails and appends nothing.
  rows.clear();
  EXPECT_FALSE(db.selectAll(a, rows));
  EXPECT_TRUE(rows.isEmpty());
  EXPECT_FALSE(db.copyTable(a, QStringLiteral("nowhere")));
}

TEST(SettingsDatabase, InsertOrReplaceListsColumnsInKeyOrderAndReplacesOnTheKey) {
  DatabaseManager& db = Db();
  const QString t = QStringLiteral("themes copy");
  ASSERT_TRUE(db.createTable(t, gui::kThemeTableColumns));
  ASSERT_TRUE(db.insertOrReplace(t, {{"themeName", "T"}, {"isActive", 0}}));
  // A QVariantMap is sorted by key, so isActive comes first although themeName was given first.
  // Values go in as bound "?" and do not appear in the text.
  EXPECT_EQ(db.lastStatement(),
            QStringLiteral("INSERT OR REPLACE INTO \"themes copy\" (\"isActive\", \"themeName\") VALUES (?, ?)"));
  // The same themeName replaces the earlier row instead of adding one. The quote in the font name
  // must come back unchanged, which binding ensures.
  ASSERT_TRUE(db.insertOrReplace(t, {{"themeName", "T"}, {"isActive", 1}, {"fontName", "F'); --"}}));
  QVariantList rows;
  ASSERT_TRUE(db.selectWhere(t, "themeName", "T", rows));
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0].toMap().value("isActive").toInt(), 1);
  EXPECT_EQ(rows[0].toMap().value("fontName").toString(), QStringLiteral("F'); --"));
  EXPECT_FALSE(db.insertOrReplace(QStringLiteral("missing"), {{"a", 1}}));
  // An empty map has no columns to list and counts as a failure.
  EXPECT_FALSE(db.insertOrReplace(t, {}));
  ASSERT_TRUE(db.dropTable(t));
}

TEST(SettingsDatabase, SelectMapTrimsKeysAndValuesAndTheLaterRowWins) {
  DatabaseManager& db = Db();
  const QString t = QStringLiteral("map");
  ASSERT_TRUE(db.createTable(t, QStringLiteral("\"key\" TEXT, \"value\" TEXT")));
  ASSERT_TRUE(db.insertOrReplace(t, {{"key", " a"}, {"value", "first"}}));
  ASSERT_TRUE(db.insertOrReplace(t, {{"key", "a "}, {"value", " second "}}));
  ASSERT_TRUE(db.insertOrReplace(t, {{"key", "b"}, {"value", "x"}}));
  // " a" and "a " both trim to "a", so the second row overwrites "first" with the trimmed
  // "second".
  EXPECT_EQ(db.selectMap(t, "key", "value"), (QMap<QString, QString>{{"a", "second"}, {"b", "x"}}));
  // Empty names and a failing query give an empty map, and leave no
  // transaction open behind them.
  db.selectMap(t, "", "value");
  // Still the statement of the earlier call: an empty name is turned away before any SQL is run.
  EXPECT_EQ(db.lastStatement(), QStringLiteral("SELECT \"key\", \"value\" FROM \"map\""));
  for (const auto& [table, key, value] : std::vector<std::tuple<QString, QString, QString>>{
           {t, "", "value"}, {t, "key", ""}, {"", "key", "value"}, {"none", "key", "value"}})
    EXPECT_TRUE(db.selectMap(table, key, value).isEmpty()) << table.toStdString() << "/" << key.toStdString();
  // SQLite does not nest transactions, so this succeeds only if the failed calls above left none
  // open.
  EXPECT_TRUE(db.beginTransaction());
  db.rollback();
  QStringList keys;
  ASSERT_TRUE(db.selectColumn(t, "key", keys));
  // Unlike selectMap, selectColumn returns the stored text untrimmed.
  EXPECT_EQ(keys, (QStringList{" a", "a ", "b"}));
  ASSERT_TRUE(db.dropTable(t));
}

TEST(SettingsDatabase, DeleteRowsBindsEachValueInOneTransaction) {
  DatabaseManager& db = Db();
  const QString t = QStringLiteral("del");
  ASSERT_TRUE(db.createTable(t, QStringLiteral("\"n\" TEXT")));
  // 1200 rows exceed 999, a common SQLite limit on bound values in one statement, so the later
  // delete of the whole list cannot count on a single one.
  for (int i = 0; i < 1200; ++i) ASSERT_TRUE(db.insertOrReplace(t, {{"n", QString::number(i)}}));
  // As SQL text this value would match all rows; bound, it matches only the row that holds it.
  ASSERT_TRUE(db.insertOrReplace(t, {{"n", "x' OR '1'='1"}}));
  // An empty list touches nothing, not even a missing table.
  EXPECT_TRUE(db.deleteRows(QStringLiteral("missing"), "n", {}));
  ASSERT_TRUE(db.deleteRows(t, "n", {"1", "2", "x' OR '1'='1"}));
  EXPECT_EQ(db.lastStatement(), QStringLiteral("DELETE FROM \"del\" WHERE \"n\" IN (?, ?, ?)"));
  QStringList left;
  ASSERT_TRUE(db.selectColumn(t, "n", left));
  // 1201 rows were inserted and 3 deleted, which leaves 1198.
  EXPECT_EQ(left.size(), 1198);
  EXPECT_FALSE(left.contains("1"));
  EXPECT_TRUE(left.contains("0"));
  // More values than one statement may bind: still all of them.
  QStringList all;
  for (int i = 0; i < 1200; ++i) all.append(QString::number(i));
  // The list still names "1" and "2", deleted above: values without a row are no failure.
  ASSERT_TRUE(db.deleteRows(t, "n", all));
  left.clear();
  ASSERT_TRUE(db.selectColumn(t, "n", left));
  EXPECT_TRUE(left.isEmpty());
  // With a value in the list the statement does run, so here the missing table is an error, unlike
  // in the empty case above.
  EXPECT_FALSE(db.deleteRows(QStringLiteral("missing"), "n", {"1"}));
  ASSERT_TRUE(db.dropTable(t));
}

TEST(SettingsDatabase, UpdateValueSetsTheMatchingRowsOnly) {
  DatabaseManager& db = Db();
  const QString t = QStringLiteral("upd");
  ASSERT_TRUE(db.createTable(t, gui::kThemeTableColumns));
  ASSERT_TRUE(db.insertOrReplace(t, {{"themeName", "A"}, {"isActive", 1}}));
  ASSERT_TRUE(db.insertOrReplace(t, {{"themeName", "B"}, {"isActive", 1}}));
  // Both rows start active; only A may change, so the select on isActive finds B alone.
  ASSERT_TRUE(db.updateValue(t, "isActive", 0, "themeName", "A"));
  QVariantList rows;
  ASSERT_TRUE(db.selectWhere(t, "isActive", 1, rows));
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0].toMap().value("themeName").toString(), "B");
  EXPECT_FALSE(db.updateValue(t, "nope", 0, "themeName", "A"));
  // Several statements as one: a failure takes back the ones before it.
  EXPECT_FALSE(db.inTransaction([&] {
    return db.updateValue(t, "isActive", 0, "themeName", "B") && db.updateValue(t, "nope", 0, "themeName", "B");
  }));
  rows.clear();
  ASSERT_TRUE(db.selectWhere(t, "isActive", 1, rows));
  // B is still active, so the first update of the failed pair was undone.
  EXPECT_EQ(rows.size(), 1);
  ASSERT_TRUE(db.dropTable(t));
}

}  // namespace

namespace {

// The window module carries the SQL library; the console program has none
// of Qt (its own test says so).
TEST(SettingsDatabase, WindowModuleLinksTheSqlLibrary) {
  // ldd resolves indirect dependencies too, so the library is found whether the module links it
  // itself or through another one.
  auto r = qn_test::RunProgram("/usr/bin/ldd", {(qn_test::StageDir() / "lib" / "qn_gui.so").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("libQt5Sql.so.5"), std::string::npos) << r.out;
}

}  // namespace
