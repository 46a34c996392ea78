// Shortcut schemas and action shortcuts on a real settings database under a
// temporary HOME, checked against what the sqlite3 program reads.
#include <gtest/gtest.h>

#include <QAction>
#include <QLibraryInfo>
#include <QSqlQuery>
#include <QTranslator>
#include <memory>

#include "gui/database_manager.h"
#include "gui/shortcut_names.h"
#include "gui/shortcuts_manager.h"
#include "gui_test_app.h"
#include "settings_home.h"
#include "test_support.h"

namespace {

using gui::ActionManager;
using gui::DatabaseManager;
using gui::ShortcutsManager;

// Sets up the application before it fetches the shared database manager. Some tests call it for
// that effect alone and ignore the result.
DatabaseManager& Db() {
  gui_test::App();
  return *DatabaseManager::instance();
}

// Runs the sqlite3 program on the same file, so the checks don't depend on the classes under test.
// Its ".dump" prints the whole database as SQL, and two equal dumps mean that nothing changed in
// between.
std::string Sqlite(const std::string& arg) {
  auto r = qn_test::RunProgram("/usr/bin/sqlite3", {settings_test::DatabasePath().toStdString(), arg});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

// Lists each schema marked active, one per line, so "A\n" also proves that no second mark is left.
std::string ActiveMarks() { return Sqlite("SELECT themeName FROM Settings_Shortcuts_Schemes WHERE isActive <> 0;"); }

// Each test leaves "Default Shortcuts" the one active schema.
struct DefaultAgain {
  // Runs on an early return from a failed ASSERT as well, so the next test still starts from the
  // default schema.
  ~DefaultAgain() { ShortcutsManager().setActiveSchema(gui::kDefaultSchemaName); }
};

}  // namespace

TEST(ShortcutSchemas, FirstUseMakesTheDefaultSchemaActiveWithThisBuildsBindings) {
  Db();
  // One row in the catalogue: a first use creates no other schema.
  EXPECT_EQ(Sqlite("SELECT themeName, isActive FROM Settings_Shortcuts_Schemes;"), "Default Shortcuts|1\n");
  std::string expected;
  auto bindings = gui::DefaultShortcutBindings();
  // Sorted by path to match the query's ORDER BY. For plain ASCII paths Qt's comparison and
  // SQLite's give the same order.
  std::sort(bindings.begin(), bindings.end());
  for (const auto& [path, key] : bindings) expected += path.toStdString() + "|" + key.toStdString() + "\n";
  EXPECT_EQ(Sqlite("SELECT command_path, shortcut FROM \"Default Shortcuts\" ORDER BY command_path;"), expected);
  EXPECT_NE(expected.find("Main Menu>File>Open|Ctrl+O\n"), std::string::npos);
  EXPECT_EQ(ActionManager::activeSchemaName(), gui::kDefaultSchemaName);
  ShortcutsManager store;
  EXPECT_EQ(store.activeSchema(), gui::kDefaultSchemaName);
  // A second first-use pass changes nothing.
  const std::string dump = Sqlite(".dump");
  EXPECT_TRUE(gui::CreateShortcutTables(Db()));
  EXPECT_EQ(Sqlite(".dump"), dump);
}

TEST(ShortcutSchemas, CopyIsCompleteOrAbsent) {
  DatabaseManager& db = Db();
  ShortcutsManager store;
  // A catalogued schema whose table is gone.
  ASSERT_TRUE(db.insertOrReplace(gui::kSchemaCatalogue, {{"themeName", "Ghost"}, {"isActive", 0}}));
  ASSERT_TRUE(store.copySchema(gui::kDefaultSchemaName, "Existing"));
  // Taken after Ghost and Existing were added, so each refused copy below can be compared with the
  // same state.
  const std::string dump = Sqlite(".dump");
  struct Case {
    QString source, name;
  } refused[] = {
      {gui::kDefaultSchemaName, "Settings_Shortcuts_Schemes"},
      {gui::kDefaultSchemaName, "settings_SHORTCUTS_schemes"},  // SQLite's names have no case
      {gui::kDefaultSchemaName, "Existing"},
      {gui::kDefaultSchemaName, gui::kDefaultSchemaName},
      {gui::kDefaultSchemaName, "Settings_AppFontColor"},
      {gui::kDefaultSchemaName, "sqlite_x"},  // a name SQLite keeps for itself
      {gui::kDefaultSchemaName, ""},
      {"Ghost", "FromGhost"},
      {"Not a schema", "FromNothing"},
      {"Settings_AppFontColor", "FromThemes"},
  };
  // Comparing the whole dump after each attempt also catches a half-done copy, such as a new table
  // without its catalogue row or the reverse.
  for (const Case& c : refused) {
    EXPECT_FALSE(store.copySchema(c.source, c.name)) << c.source.toStdString() << " -> " << c.name.toStdString();
    EXPECT_EQ(Sqlite(".dump"), dump) << c.name.toStdString();
  }

  // A good copy: every row, not active; odd names are table names too.
  for (const QString& name : {QStringLiteral("a \"b\" c"), QStringLiteral("   ")}) {
    // The first name has quotes, which must be doubled inside a quoted SQL name; the second is
    // three blanks, which is a valid name, unlike the empty one refused above.
    ASSERT_TRUE(store.copySchema("Existing", name));
    QVariantList from, to;
    ASSERT_TRUE(store.schemaShortcuts("Existing", from));
    ASSERT_TRUE(store.schemaShortcuts(name, to));
    EXPECT_EQ(to, from);
    EXPECT_EQ(from.size(), int(gui::DefaultShortcutBindings().size()));
  }
  EXPECT_EQ(ActiveMarks(), "Default Shortcuts\n");
  QStringList names;
  ASSERT_TRUE(store.schemaNames(names));
  // Sorted by character code: blanks come first, then capitals, then the small "a".
  names.sort();
  EXPECT_EQ(names, QStringList({"   ", "Default Shortcuts", "Existing", "Ghost", "a \"b\" c"}));
  for (const QString& name :
       {QStringLiteral("a \"b\" c"), QStringLiteral("   "), QStringLiteral("Existing"), QStringLiteral("Ghost")}) {
    // Ghost has a catalogue row and no table, so its row is deleted directly.
    if (name == "Ghost") {
      ASSERT_TRUE(db.deleteRows(gui::kSchemaCatalogue, "themeName", {name}));
    } else {
      EXPECT_TRUE(store.deleteSchema(name));
    }
  }
}

TEST(ShortcutSchemas, ActivationLeavesOneMark) {
  Db();
  DefaultAgain restore;
  ShortcutsManager store;
  ASSERT_TRUE(store.copySchema(gui::kDefaultSchemaName, "A"));
  ASSERT_TRUE(store.copySchema(gui::kDefaultSchemaName, "B"));
  ASSERT_TRUE(store.setActiveSchema("A"));
  EXPECT_EQ(ActiveMarks(), "A\n");
  // Activating B has to clear A's mark as well as set its own.
  ASSERT_TRUE(store.setActiveSchema("B"));
  EXPECT_EQ(ActiveMarks(), "B\n");
  EXPECT_EQ(ActionManager::activeSchemaName(), "B");
  EXPECT_EQ(store.activeSchema(), "B");
  // A name that is not a schema changes nothing.
  EXPECT_FALSE(store.setActiveSchema("Settings_AppFontColor"));
  // Schema names are compared with their case, although SQLite would take "b" and "B" for the same
  // table.
  EXPECT_FALSE(store.setActiveSchema("b"));
  EXPECT_EQ(ActiveMarks(), "B\n");
  EXPECT_EQ(store.activeSchema(), "B");
  EXPECT_TRUE(store.deleteSchema("A"));
  // B is still active here; deleting it is allowed and the default schema takes over.
  EXPECT_TRUE(store.deleteSchema("B"));
}

TEST(ShortcutSchemas, DeletingTheActiveSchemaFallsBackToTheDefaultAndReapplies) {
  Db();
  DefaultAgain restore;
  ShortcutsManager store;
  ASSERT_TRUE(store.copySchema(gui::kDefaultSchemaName, "Mine"));
  ASSERT_TRUE(store.copySchema(gui::kDefaultSchemaName, "Other"));
  // A key that differs from the default Ctrl+O, so the action's shortcut tells which schema was
  // applied.
  ASSERT_TRUE(store.storeShortcuts("Mine", {{"Main Menu>File>Open", "Ctrl+K"}}));
  ASSERT_TRUE(store.setActiveSchema("Mine"));
  QAction open("Open");
  ActionManager::registerAction(&open, "Main Menu>File>Open");
  ActionManager::applyShortcuts();
  EXPECT_EQ(open.shortcut(), QKeySequence("Ctrl+K"));

  // Not the active one: marks and actions stay.
  EXPECT_TRUE(store.deleteSchema("Other"));
  EXPECT_EQ(ActiveMarks(), "Mine\n");
  EXPECT_EQ(open.shortcut(), QKeySequence("Ctrl+K"));
  EXPECT_EQ(Sqlite("SELECT count(*) FROM sqlite_master WHERE name = 'Other';"), "0\n");

  // No applyShortcuts call follows: deleting the active schema must itself put Ctrl+O back on the
  // registered action.
  EXPECT_TRUE(store.deleteSchema("Mine"));
  EXPECT_EQ(ActiveMarks(), "Default Shortcuts\n");
  EXPECT_EQ(store.activeSchema(), gui::kDefaultSchemaName);
  EXPECT_EQ(open.shortcut(), QKeySequence("Ctrl+O"));
  EXPECT_EQ(Sqlite("SELECT count(*) FROM sqlite_master WHERE name = 'Mine';"), "0\n");

  // Only catalogued schemas go, never the default one.
  const std::string dump = Sqlite(".dump");
  EXPECT_FALSE(store.deleteSchema(gui::kDefaultSchemaName));
  EXPECT_FALSE(store.deleteSchema("Settings_AppFontColor"));
  EXPECT_FALSE(store.deleteSchema("Settings_Shortcuts_Schemes"));
  // Mine was deleted just now, so a second deletion is refused like that of an unknown name.
  EXPECT_FALSE(store.deleteSchema("Mine"));
  // Nor are bindings written into other tables.
  EXPECT_FALSE(store.storeShortcuts("Settings_AppFontColor", {{"themeName", "x"}}));
  EXPECT_FALSE(store.storeShortcuts("Mine", {{"Main Menu>File>Open", "Ctrl+K"}}));
  EXPECT_EQ(Sqlite(".dump"), dump);
}

TEST(ShortcutSchemas, ShortcutUsersMatchTheStoredTextExactly) {
  Db();
  ShortcutsManager store;
  QMap<QString, QString> users;
  ASSERT_TRUE(store.findShortcutUsers(gui::kDefaultSchemaName, "Ctrl+O", users));
  EXPECT_EQ(users, (QMap<QString, QString>{{"Main Menu>File>Open", "Ctrl+O"}}));
  // Differ from the stored "Ctrl+O" in case, in a leading blank and in an inner blank.
  for (const QString& near : {QStringLiteral("ctrl+o"), QStringLiteral(" Ctrl+O"), QStringLiteral("Ctrl+ O")}) {
    users.clear();
    // Finding no user is a success with an empty map; false is kept for a schema that can't be
    // read, as the last check shows.
    ASSERT_TRUE(store.findShortcutUsers(gui::kDefaultSchemaName, near, users));
    EXPECT_TRUE(users.isEmpty()) << near.toStdString();
  }
  users.clear();
  EXPECT_FALSE(store.findShortcutUsers("No such schema", "Ctrl+O", users));
  EXPECT_TRUE(users.isEmpty());
}

TEST(ActionShortcuts, RegisteredActionsFollowTheActiveSchema) {
  Db();
  DefaultAgain restore;
  ShortcutsManager store;
  // Held by pointer so that it can be destroyed in the middle of the test.
  auto open = std::make_unique<QAction>("Open");
  QAction unbound("Unbound");
  // Set by hand, so that the check below shows applyShortcuts taking it away and not a shortcut
  // that was never there.
  unbound.setShortcut(QKeySequence("F5"));
  ActionManager::registerAction(open.get(), "Main Menu>File>Open");
  ActionManager::registerAction(open.get(), "Main Menu>File>Open");  // once only
  ActionManager::registerAction(&unbound, "Main Menu>Nowhere");
  EXPECT_EQ(ActionManager::commandPathOf(open.get()), "Main Menu>File>Open");
  EXPECT_TRUE(ActionManager::registeredActions().contains(open.get()));
  ActionManager::applyShortcuts();
  EXPECT_EQ(open->shortcut(), QKeySequence("Ctrl+O"));
  EXPECT_TRUE(unbound.shortcut().isEmpty());  // no row: no shortcut

  // An empty active schema keeps every shortcut.
  ASSERT_TRUE(store.copySchema(gui::kDefaultSchemaName, "Empty"));
  // Two rows go through the manager's own call and the SQL statement clears the rest. The schema
  // stays in the catalogue, so it can still be activated.
  ASSERT_TRUE(Db().deleteRows("Empty", "command_path", {"Main Menu>File>Open", "Main Menu>File>Save"}));
  QSqlQuery(Db().database()).exec("DELETE FROM \"Empty\"");
  ASSERT_TRUE(store.setActiveSchema("Empty"));
  // False because there are no rows to load, and applyShortcuts then leaves the actions alone.
  // That differs from a single missing path, which lost its shortcut above.
  EXPECT_FALSE(ActionManager::instance()->loadShortcuts());
  ActionManager::applyShortcuts();
  EXPECT_EQ(open->shortcut(), QKeySequence("Ctrl+O"));
  ASSERT_TRUE(store.setActiveSchema(gui::kDefaultSchemaName));
  EXPECT_TRUE(store.deleteSchema("Empty"));

  // A destroyed action leaves the registry.
  QAction* gone = open.get();
  open.reset();
  EXPECT_FALSE(ActionManager::registeredActions().contains(gone));
  ActionManager::applyShortcuts();  // walks no dangling pointer
  EXPECT_TRUE(ActionManager::registeredActions().contains(&unbound));
}

TEST(ActionShortcuts, StoredTextsReadUnderAnotherLanguage) {
  gui_test::App();
  QTranslator german;
  // Needs Qt's own German translation to be installed; without it the native names below would
  // stay English.
  ASSERT_TRUE(german.load("qtbase_de", QLibraryInfo::location(QLibraryInfo::TranslationsPath)));
  QCoreApplication::installTranslator(&german);
  // The native form is translated now: Ctrl reads "Strg".
  EXPECT_EQ(QKeySequence("Ctrl+O").toString(QKeySequence::NativeText), "Strg+O");
  // Pairs a text as it may stand in the database with the keys it has to give, whatever language
  // is in use: portable names, portable names with blanks around them, native names and no text at
  // all.
  struct Case {
    const char* stored;
    QKeySequence expected;
  } cases[] = {
      {"Ctrl+O", QKeySequence(Qt::CTRL + Qt::Key_O)},
      {"  Ctrl+Shift+K  ", QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_K)},
      {"Strg+Umschalt+Entf", QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_Delete)},  // native text
      {"F5", QKeySequence(Qt::Key_F5)},
      {"", QKeySequence()},
  };
  // EXPECT and not ASSERT, so a wrong case doesn't skip the removal of the translator.
  for (const Case& c : cases) EXPECT_EQ(ActionManager::parseSequence(c.stored), c.expected) << c.stored;
  // The translator applies to the whole process; left installed, it would change the native key
  // names for whatever runs after this.
  QCoreApplication::removeTranslator(&german);
}
