/*
 * Runs the shell's completion and hint functions against the real command registry and folders
 * made for the test. The two are linked by the object from GetShellCandidates: a completion leaves
 * its names there as pending, and the next hint shows them and clears the flag. The fixture
 * empties that object before each test, and tests that complete several unrelated lines empty it
 * again in between.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/command_handlers.h"
#include "test_support.h"
#include "ui/cmd_registry.h"
#include "ui/message.h"
#include "ui/shell/console_shell.h"
#include "ui/text_compare.h"

namespace {

class ConsoleShellTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    Tcl_FindExecutable(nullptr);
    // The registry outlives the suite, so registration is skipped when it already holds names.
    if (GetAllCommandNames().empty()) {
      RegisterMessageCatalogue();
      RegisterCommandTable();
      registerGuiParamCommands();
    }
    // Outside the guard, so the word set is filled even when the registry was populated earlier.
    for (const auto& n : GetAllCommandNames()) ShellCommandWords().insert(n);
  }
  void SetUp() override { GetShellCandidates() = {}; }

  // Without a cursor argument the cursor stands at the end of the line. The candidates object
  // passed here is the one Hint reads, so a call to Complete affects the next Hint.
  std::vector<std::string> Complete(const std::string& line, size_t cursor = std::string::npos) {
    CompletionList list;
    CompleteShellLine(line.c_str(), cursor == std::string::npos ? line.size() : cursor, list, &GetShellCandidates());
    return list.lines;
  }
  std::string Hint(const std::string& line) {
    int color = -1, bold = 0;
    const char* h = HintShellLine(line.c_str(), &color, &bold, &GetShellCandidates());
    // Keeps a null result apart from an empty hint: an empty line gives null, an unknown word
    // gives "".
    if (!h) return "<none>";
    EXPECT_EQ(color, 35);
    EXPECT_EQ(bold, 0);
    return h;
  }
};

using Lines = std::vector<std::string>;

}  // namespace

TEST_F(ConsoleShellTest, CommandWordsHoldTheRegistryAndPrompt) {
  EXPECT_EQ(ShellCommandWords().count("download"), 1u);
  EXPECT_EQ(ShellCommandWords().count("set_gui_param"), 1u);  // unlisted GUI-parameter command
  // An exact count, so adding or removing a builtin word means changing this number too.
  EXPECT_EQ(TclBuiltinWords().size(), 101u);
  EXPECT_EQ(ShellPrompt(), "qn > ");
}

TEST_F(ConsoleShellTest, CompletionCases) {
  struct Case {
    const char* name;
    std::string line;
    size_t cursor;
    Lines lines;
  };
  const size_t end = std::string::npos;
  // The token that ends at the cursor is replaced and the text after it kept: in "download -byp
  // -spd 5" the cursor 13 is 9 for "download " plus 4 for "-byp", so " -spd 5" survives. A single
  // command name appears twice, once as the common prefix and once as the name, while a single
  // option appears once.
  const std::vector<Case> cases = {
      {"command names with their common prefix", "bit_to", end, {"bit_to_", "bit_to_bin", "bit_to_vec"}},
      {"options at the end, no common prefix", "download -b", end,
       {"download -bas", "download -bin", "download -bin2", "download -bit", "download -bit2", "download -bypass"}},
      {"exact option included", "download -bit2", end, {"download -bit2"}},
      {"builtin inside brackets", "set x [llen", end, {"set x [llength", "set x [llength"}},
      {"option inside the line", "download -byp -spd 5", 13, {"download -bypass -spd 5"}},
      {"option inside brackets", "set x [download -bypa]", 21, {"set x [download -bypass]"}},
      {"option of an unknown command inside", "foo -ba x", 7, {}},
      {"names before the cursor keep the tail", "bit_to x", 6, {"bit_to_ x", "bit_to_bin x", "bit_to_vec x"}},
      {"after a space", "download ", end, {}},
      {"cursor after a space inside", "download  x", 9, {}},
      {"empty line", "", end, {}},
      {"cursor at the start", "bit_to", 0, {}},
      {"a name equal to the token is not offered", "llength", end, {}},
      {"a folder token lists nothing", "download -bit src/", end, {}},
  };
  for (const auto& c : cases) {
    // Names left by one case must not reach the next.
    GetShellCandidates() = {};
    EXPECT_EQ(Complete(c.line, c.cursor), c.lines) << c.name;
  }
}

TEST_F(ConsoleShellTest, FileNameCompletion) {
  qn_test::TempDir dir;
  std::filesystem::create_directory(dir / "src");
  for (const char* f : {"abc.bit", "abd.bit", "xyz.bin"}) qn_test::WriteFile(dir / "src" / f, "");
  const std::string src = (dir / "src").string() + "/";

  // The common prefix "ab" is offered first when it is longer than the typed one.
  auto lines = Complete("download -bit " + src + "a");
  // Stops the test here on a wrong count, since the lines below index three elements.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "download -bit " + src + "ab");
  // A folder is listed in no fixed order, so the entries are sorted; the common prefix stays
  // outside the range because it must come first.
  std::sort(lines.begin() + 1, lines.end());
  EXPECT_EQ(lines[1], "download -bit " + src + "abc.bit");
  EXPECT_EQ(lines[2], "download -bit " + src + "abd.bit");
  EXPECT_TRUE(GetShellCandidates().pending);

  GetShellCandidates() = {};
  lines = Complete("download -bit " + src + "ab");
  EXPECT_EQ(lines.size(), 2u);  // common prefix equal to the typed one: not offered

  // Inside the line the tail is kept.
  GetShellCandidates() = {};
  lines = Complete("download -bit " + src + "xy -spd 5", ("download -bit " + src + "xy").size());
  // One entry: offered as the common prefix and as the entry.
  EXPECT_EQ(lines, (Lines{"download -bit " + src + "xyz.bin -spd 5", "download -bit " + src + "xyz.bin -spd 5"}));

  GetShellCandidates() = {};
  lines = Complete("download -bit " + src + "x");
  EXPECT_EQ(lines, (Lines{"download -bit " + src + "xyz.bin", "download -bit " + src + "xyz.bin"}));

  GetShellCandidates() = {};
  EXPECT_TRUE(Complete("download -bit " + src + "q").empty());
  // A folder that does not exist gives an empty list, the same as a name without a match.
  EXPECT_TRUE(Complete("download -bit /no/such/folder/q").empty());

  // A leading ~ is listed from HOME and kept in the candidate.
  setenv("HOME", dir.path().c_str(), 1);
  GetShellCandidates() = {};
  EXPECT_EQ(Complete("source ~/src/xy"), (Lines{"source ~/src/xyz.bin", "source ~/src/xyz.bin"}));

  // At most 11 entries are taken from a folder.
  std::filesystem::create_directory(dir / "many");
  for (int i = 0; i < 20; ++i) qn_test::WriteFile(dir / "many" / ("f" + std::to_string(i)), "");
  // All 20 files match "f", and a limit of 10 lets 11 through.
  EXPECT_EQ(CollectFileNames((dir / "many").string(), "f", 10).size(), 11u);
}

TEST_F(ConsoleShellTest, HintsAfterCompletionAndForCommands) {
  Complete("bit_to");
  // Uses up the names left by the completion; the common prefix itself is not among them.
  EXPECT_EQ(Hint("bit_to_"), " bit_to_bin bit_to_vec");
  EXPECT_FALSE(GetShellCandidates().pending);  // shown once
  EXPECT_EQ(Hint("bit_to_"), " bit_to_bin bit_to_vec");  // now from the names of the line itself

  Complete("set x [llen");
  EXPECT_EQ(Hint("set x [llength"), "");  // only one name

  const std::string usage = GetCommandUsage("download");
  ASSERT_FALSE(usage.empty());
  // One space and then at most 1020 bytes of the usage text; shorter usage is shown whole.
  EXPECT_EQ(Hint("download "), " " + usage.substr(0, 1020));
  EXPECT_EQ(Hint("download -bit f"), "");
  // A lone "-" still counts as asking for the usage, while an option followed by a value does not.
  EXPECT_EQ(Hint("download -"), " " + usage.substr(0, 1020));
  EXPECT_EQ(Hint(""), "<none>");
  EXPECT_EQ(Hint("zzz_nothing"), "");
  EXPECT_EQ(Hint("bit_to_b"), " bit_to_bin");

  // Twelve names at most, then " ...".
  GetShellCandidates() = {true, {}};
  // Fourteen names, two more than a hint shows, each 72 or 73 bytes long so that they are also
  // cut.
  for (int i = 0; i < 14; ++i) GetShellCandidates().names.push_back("n" + std::to_string(i) + std::string(70, 'x'));
  std::string h = Hint("x");
  EXPECT_EQ(h.substr(h.size() - 4), " ...");
  // Each name takes 65 bytes, the separating space and 64 bytes of the name, so 12 * 65 + 4 for "
  // ..." makes 784.
  EXPECT_EQ(h.size(), 12 * 65 + 4u);
}

TEST_F(ConsoleShellTest, CollectCommandNamesLimit) {
  // Every name starting with "" is longer than it; at most 51 are taken.
  EXPECT_EQ(CollectCommandNames("", 50).size(), 51u);
  EXPECT_EQ(CollectCommandNames("", 12).size(), 13u);
  // Program commands first, then Tcl's, each set in byte order.
  auto names = CollectCommandNames("l", 50);
  // "lappend" marks where the Tcl names begin. The list as a whole is not sorted, since
  // "list_cable" comes before it, so each part is checked by itself.
  auto tcl = std::find(names.begin(), names.end(), "lappend");
  ASSERT_NE(tcl, names.end());
  EXPECT_TRUE(std::is_sorted(names.begin(), tcl));
  EXPECT_TRUE(std::is_sorted(tcl, names.end()));
  EXPECT_NE(std::find(names.begin(), tcl, "list_cable"), tcl);
  EXPECT_NE(std::find(tcl, names.end(), "llength"), names.end());
}

TEST_F(ConsoleShellTest, HelpersAndStartScript) {
  EXPECT_EQ(TrimText("  \t history \r\n"), "history");
  EXPECT_EQ(TrimText("   "), "");
  EXPECT_EQ(CommonPrefix({}), "");
  EXPECT_EQ(CommonPrefix({"bit_to_bin", "bit_to_vec"}), "bit_to_");
  EXPECT_EQ(CommonPrefix({"abc"}), "abc");

  // With only the program name there is no script to run, and the line is empty.
  EXPECT_EQ(BuildStartScriptLine({"prog"}), "");
  EXPECT_EQ(BuildStartScriptLine({"prog", "a.tcl"}), "source a.tcl");
  // Each word stays one Tcl word whatever it holds; no length limit.
  EXPECT_EQ(BuildStartScriptLine({"prog", "my file.tcl", "x[exec rm]"}), "source {my file.tcl} {x[exec rm]}");
  std::string longword(5000, 'w');
  EXPECT_EQ(BuildStartScriptLine({"prog", longword}), "source " + longword);
}
