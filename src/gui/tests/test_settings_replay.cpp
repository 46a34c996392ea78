// The settings window of the test program driven by real X input while it
// records, then the recording played in a fresh home: the same theme is
// chosen and deleted, the database files end alike.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "harness_run.h"
#include "platform/process.h"
#include "test_support.h"
#include "x_input.h"

namespace fs = std::filesystem;

namespace {

using namespace qn_test::x;

using gui_test::Harness;
using gui_test::Tool;

std::string Sqlite(const fs::path& home, const std::string& sql) {
  auto r = Tool({"/usr/bin/sqlite3", (home / ".korvane/Scrivet/settings.db").string(), sql});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

// A home whose settings database holds three themes, "Two" active.
void PrepareHome(const fs::path& home) {
  fs::create_directories(home / ".korvane/Scrivet");
  Sqlite(home,
         "CREATE TABLE \"Settings_AppFontColor\" (\"themeName\" TEXT PRIMARY KEY NOT NULL, \"fontName\" TEXT, "
         "\"fontSize\" INTEGER, \"isActive\" INTEGER NOT NULL DEFAULT 0);"
         "INSERT INTO \"Settings_AppFontColor\" VALUES ('Default Theme', 'Liberation Sans', 10, 0);"
         "INSERT INTO \"Settings_AppFontColor\" VALUES ('Mine', 'Liberation Mono', 13, 0);"
         "INSERT INTO \"Settings_AppFontColor\" VALUES ('Two', 'Liberation Serif', 11, 1);");
}

// The test program's settings window in the background in `dir` (HOME at
// dir/home).
struct Child : Program {
  bool Start(const qn_test::TempDir& dir, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {Harness().string(), "--window", "settings"};
    argv.insert(argv.end(), args.begin(), args.end());
    return Program::Start(dir, argv);
  }
};

TEST(SettingsReplay, ChosenAndDeletedThemeReplaysInAFreshHome) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X server (xvfb-run)";
  qn_test::TempDir rec_dir, play_dir;
  PrepareHome(rec_dir / "home");
  PrepareHome(play_dir / "home");

  Child rec;
  ASSERT_TRUE(rec.Start(rec_dir, {"-record_tcl", "r.tcl", "--trees-on-show", "--dump-tree", "t.json"}));
  const std::string win = FindWindow("Settings");
  ASSERT_FALSE(win.empty()) << qn_test::ReadFile(rec_dir / "err.txt");
  const fs::path shown = rec_dir / "shown-Settings.json";
  // The active theme is shown first; the chooser's list opens on it, one
  // up is "Mine".
  ASSERT_TRUE(ClickAt(Centre(shown, "ThemeCombo")));
  Pause(300);
  ASSERT_TRUE(Keys({"Up", "Return"}));
  Pause(300);
  ASSERT_TRUE(ClickAt(Centre(shown, "DeleteTheme")));
  Pause(300);
  ASSERT_TRUE(ClickAt(Centre(shown, "Cancel")));
  ASSERT_TRUE(rec.process.Wait(20000));
  EXPECT_EQ(rec.process.exit_code(), 0) << qn_test::ReadFile(rec_dir / "err.txt");
  const std::string script = qn_test::ReadFile(rec_dir / "r.tcl");
  EXPECT_EQ(script,
            "set_comb_value -id \"ThemeCombo\" -value \"Mine\"\n"
            "click_button -id \"DeleteTheme\"\n"
            "click_button -id \"Cancel\"\n");
  const std::string left = "Default Theme|0\nTwo|1\n";
  EXPECT_EQ(Sqlite(rec_dir / "home", "SELECT themeName, isActive FROM Settings_AppFontColor;"), left);

  qn_test::WriteFile(play_dir / "r.tcl", script);
  Child play;
  ASSERT_TRUE(play.Start(play_dir, {"-run_tcl", "r.tcl", "--dump-tree", "t.json"}));
  ASSERT_TRUE(play.process.Wait(30000));
  EXPECT_EQ(play.process.exit_code(), 0) << qn_test::ReadFile(play_dir / "err.txt");
  EXPECT_EQ(Sqlite(play_dir / "home", "SELECT themeName, isActive FROM Settings_AppFontColor;"), left);
  // The same widget tree at the end, but for the list of the theme chooser
  // that the recording's click opened (Qt builds it on first opening).
  const char* compare =
      "import json, sys\n"
      "def strip(n):\n"
      "    n['children'] = [strip(c) for c in n.get('children', []) if c['class'] != 'QComboBoxPrivateContainer']\n"
      "    return n\n"
      "a, b = (strip(json.load(open(f))) for f in sys.argv[1:3])\n"
      "sys.exit(0 if a == b else 1)\n";
  EXPECT_EQ(Tool({"/usr/bin/python3", "-c", compare, (rec_dir / "t.json").string(), (play_dir / "t.json").string()})
                .exit_code,
            0);
  EXPECT_NE(qn_test::ReadFile(play_dir / "t.json").find("\"text\": \"Two\""), std::string::npos);
}

// A theme chosen while the shown one has unsaved edits asks whether to
// save them: the recording holds the choice before the answer, so the
// replay in a fresh home chooses, answers and stores the same.
TEST(SettingsReplay, AnsweredSaveQuestionReplaysAfterTheChoiceThatAskedIt) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X server (xvfb-run)";
  qn_test::TempDir rec_dir, play_dir;
  PrepareHome(rec_dir / "home");
  PrepareHome(play_dir / "home");

  Child rec;
  ASSERT_TRUE(rec.Start(rec_dir, {"-record_tcl", "r.tcl", "--trees-on-show", "--dump-tree", "t.json"}));
  const std::string win = FindWindow("Settings");
  ASSERT_FALSE(win.empty()) << qn_test::ReadFile(rec_dir / "err.txt");
  const fs::path shown = rec_dir / "shown-Settings.json";
  ASSERT_TRUE(ClickAt(Centre(shown, "FontSize")));
  Pause(200);
  ASSERT_TRUE(Keys({"Up"}));  // "Two" goes from 11 to 12, unsaved
  Pause(200);
  ASSERT_TRUE(ClickAt(Centre(shown, "ThemeCombo")));
  Pause(300);
  ASSERT_TRUE(Keys({"Up", "Return"}));  // "Mine": the page asks about "Two"
  const std::string box = FindWindow("WARNING");
  ASSERT_FALSE(box.empty());
  Pause(300);
  ASSERT_TRUE(Keys({"Return"}));  // the default answer, Save
  Pause(300);
  ASSERT_TRUE(ClickAt(Centre(shown, "Cancel")));
  ASSERT_TRUE(rec.process.Wait(20000));
  EXPECT_EQ(rec.process.exit_code(), 0) << qn_test::ReadFile(rec_dir / "err.txt");
  const std::string script = qn_test::ReadFile(rec_dir / "r.tcl");
  const auto choice = script.find("set_comb_value -id \"ThemeCombo\" -value \"Mine\"\n");
  const auto answer = script.find("ThemeChangeWarning");
  ASSERT_NE(choice, std::string::npos) << script;
  ASSERT_NE(answer, std::string::npos) << script;
  EXPECT_LT(choice, answer) << script;
  const std::string stored = "Default Theme|10\nMine|13\nTwo|12\n";
  const std::string sql = "SELECT themeName, fontSize FROM Settings_AppFontColor ORDER BY themeName;";
  EXPECT_EQ(Sqlite(rec_dir / "home", sql), stored);

  qn_test::WriteFile(play_dir / "r.tcl", script);
  Child play;
  ASSERT_TRUE(play.Start(play_dir, {"-run_tcl", "r.tcl", "--dump-tree", "t.json"}));
  ASSERT_TRUE(play.process.Wait(30000));
  EXPECT_EQ(play.process.exit_code(), 0) << qn_test::ReadFile(play_dir / "err.txt");
  EXPECT_EQ(Sqlite(play_dir / "home", sql), stored);
}

}  // namespace
