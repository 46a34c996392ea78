// The program's command table, the stand-ins of commands not built yet,
// the GUI parameter commands and the help database built with the program.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <tcl.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "commands/command_handlers.h"
#include "regutil/regutil.h"
#include "log/log.h"
#include "test_support.h"
#include "ui/cmd_flags.h"
#include "ui/cmd_options.h"
#include "ui/cmd_registry.h"
#include "ui/interp.h"
#include "ui/message.h"
#include "ui/product.h"

namespace {

// Held for the whole body of both Capture and Take, so a logged line is either in the batch being
// taken or kept for the next one.
std::mutex g_lock;
std::vector<std::string> g_lines;

// Log hook set by TableEnvironment. It copies the text into a std::string, so the caller's buffer
// need not outlive the call, and it ignores the other two arguments.
void Capture(const char* text, int, const char*) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_lines.push_back(text);
}

// Hands over the captured lines by swapping, which leaves g_lines empty. Tests call it once before
// a command to throw away earlier output and again after it, so the second result holds just what
// that command logged.
std::vector<std::string> Take() {
  std::lock_guard<std::mutex> guard(g_lock);
  std::vector<std::string> out;
  out.swap(g_lines);
  return out;
}

// Google Test runs SetUp once, before the first test, so the tests below share one command table
// and one set of GUI parameters. The framework takes ownership of the object passed to
// AddGlobalTestEnvironment, which is why nothing here deletes it.
class TableEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The help database of the installation tree laid out by the build.
    setenv("ZR_ROOT", qn_test::StageDir().string().c_str(), 1);
    InitRootDir("qn_commands_prompt");
    RegisterMessageCatalogue();
    RegisterCommandTable();
    // Comes after the command table because the position checks expect set_gui_param and
    // get_gui_param at 78 and 79, behind the 78 names of the table.
    registerGuiParamCommands();
    // The hook goes in last, so whatever the steps above log does not end up in g_lines.
    SetLogHook(Capture);
  }
};

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new TableEnvironment);

// Handlers still answered by stand-ins in this build.
struct Pending {
  CommandHandler handler;
  const char* word;
};
// The included list is expanded through this macro into one {handler, word} row per entry. The
// null row after it marks the end and keeps the array from being empty when the list has no
// entries.
#define QN_PENDING_COMMAND(Handler, word) {Handler, word},
const Pending kPending[] = {
#include "commands/pending_commands.inc"
    {nullptr, nullptr}};
#undef QN_PENDING_COMMAND

// Names that are registered and can be found, but carry flag 1 and stay out of the listed names.
// There are 18 of them, which ties the totals together: 78 table commands less 18 gives the 60
// listed ones. A command added to or taken from this set changes that count too.
const std::set<std::string> kUnlisted = {
    "vec_to_state",     "bit_to_bin",       "read_efuse",          "program_efuse",      "print_frame",
    "modify_register",  "bit_convert",      "transfer_crc",        "fuse_to_adsr",       "adsr_to_fuse",
    "frameaddr_to_fuse", "gen_error_bit_file", "gen_aes_key_svf",  "gen_tandem_bit",     "print_bit_cfgreg",
    "error_injection",  "program_encrypt_key", "program_key_lock"};

TEST(CommandTable, NamesOrderAndListing) {
  const auto& all = GetAllCommandNames();
  // An ASSERT, because the fixed positions up to 79 and the loop over the first 78 names would
  // read past the end of a shorter vector.
  ASSERT_EQ(all.size(), 80u);
  const std::vector<std::pair<size_t, std::string>> positions = {
      {0, "program"},        {1, "download"},          {3, "svfgen"},         {11, "JTAG_AXIS_APB_ACCESS"},
      {25, "bit_to_vec"},    {39, "debug_mode"},       {59, "list_cable"},    {69, "program_multiboottr"},
      {72, "program_spibin"}, {77, "verify_spi"},      {78, "set_gui_param"}, {79, "get_gui_param"}};
  for (const auto& [index, name] : positions) EXPECT_EQ(all[index], name) << index;
  // A set drops duplicates, so its size equals the vector's only if the names all differ.
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), 80u) << "no name twice";

  const auto& listed = GetListedCommandNames();
  EXPECT_EQ(listed.size(), 60u);
  std::vector<std::string> expected;
  // Stops at 78 because the two GUI parameter commands behind the table are not listed either.
  for (size_t i = 0; i < 78; ++i)
    if (!kUnlisted.count(all[i])) expected.push_back(all[i]);
  EXPECT_EQ(listed, expected) << "listed names keep registration order";

  for (const std::string& name : all) {
    const CmdInfo* info = FindCommand(name);
    // Must stop the test on null, since the checks below read through the pointer.
    ASSERT_NE(info, nullptr) << name;
    const bool gui = name == "set_gui_param" || name == "get_gui_param";
    // The condition groups as (unlisted or gui) ? 1 : 0, so the 18 unlisted names and the two GUI
    // commands expect 1 and the other 60 expect 0.
    EXPECT_EQ(info->flag, kUnlisted.count(name) || gui ? 1 : 0) << name;
    EXPECT_EQ(info->kind, gui ? 3 : 0) << name;
    EXPECT_EQ(info->second_usage, "") << name;
    EXPECT_NE(info->handler, nullptr) << name;
  }
  // Two command words share one handler, so neither can get its own behaviour from the table
  // entry's handler alone.
  EXPECT_EQ(FindCommand("program_multiboottr")->handler, FindCommand("program_spibin")->handler);
}

TEST(CommandTable, UsageTextsAreKeptAsWritten) {
  // Compared byte for byte, including the repeated -g <list> of modify_register and the double
  // space in program_encrypt_key. Tidying a usage text therefore fails this test.
  const std::vector<std::pair<std::string, std::string>> usages = {
      {"debug_mode", "status"},
      {"list_cable", "-h -help"},
      {"adsr_to_fuse", "row sec col mif fid -chip <string>"},
      {"modify_register", "-h -help -g <list> -bit <string> -bin <string> -output <string> -g <list> -add_trim1 <string> -add_noop"},
      {"program_encrypt_key", "-chip <string>  -key_exp <string> -cable <integer> -host_name <string> -spd <integer>"},
      {"set_gui_param", "param_name param_value --help"},
      {"get_gui_param", "param_name -params -valid --help"},
  };
  for (const auto& [name, usage] : usages) EXPECT_EQ(GetCommandUsage(name), usage) << name;
  const std::string svfgen = GetCommandUsage("svfgen");
  EXPECT_NE(svfgen.find("-hex2 <string>  -opt <string>"), std::string::npos);
  EXPECT_NE(svfgen.find("-verify_sram_only  -verify_eram  -bg_prog_sram"), std::string::npos);
  // The first and last positions being equal means this run of options does not occur a second
  // time.
  EXPECT_EQ(svfgen.rfind("-header -zep -full -mcu_on"), svfgen.find("-header -zep -full -mcu_on"));
  EXPECT_NE(svfgen.find("-zre -zep -full -mode"), std::string::npos) << "-zep and -full appear twice";
  EXPECT_NE(GetCommandUsage("bit_to_vec").find("-freq <double>"), std::string::npos);

  // Options derived from the usage (byte order, duplicates once).
  const auto options = GetCommandOptions("vec_to_state");
  EXPECT_EQ(options, (std::set<std::string>{"-console", "-help", "-num", "-output", "-sdr", "-vec"}));
}

TEST(CommandTable, EveryInterpreterHoldsEveryCommandAndSqlite) {
  ASSERT_EQ(EvalTclScript("info commands", false), TCL_OK);
  // With a space at both ends, the first and last names can be matched like the rest. Searching
  // for " name " keeps a short word such as program from being found inside program_spibin.
  const std::string result = " " + GetThreadInterpResult() + " ";
  for (const std::string& name : GetAllCommandNames())
    EXPECT_NE(result.find(" " + name + " "), std::string::npos) << name;
  EXPECT_NE(result.find(" sqlite3 "), std::string::npos);
}

TEST(CommandTable, PendingCommandsFailNamingTheCommand) {
  size_t count = 0;
  for (const Pending& p : kPending) {
    if (!p.word) break;
    ++count;
    const CmdInfo* info = FindCommand(p.word);
    ASSERT_NE(info, nullptr) << p.word;
    EXPECT_EQ(info->handler, p.handler) << p.word;
  }
  // Has to come before kPending[0].word is read: with no entries that row is the closing one, and
  // building a std::string from its null pointer is undefined.
  if (count == 0) GTEST_SKIP() << "every handler is built";
  const std::string word = kPending[0].word;
  Take();
  EXPECT_EQ(EvalTclWords({word}), TCL_ERROR);
  const std::string text = "Command " + word + " is not available in this build.";
  EXPECT_EQ(GetThreadInterpResult(), text);
  auto lines = Take();
  // Guards the indexing below. The fourth line is counted, but its text is not compared.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "RUN-1002 : start command \"" + word + "\"");
  EXPECT_EQ(lines[1], "PRG-8000 ERROR: " + text);
  EXPECT_EQ(lines[2].rfind("RUN-1003 : finish command", 0), 0u);
}

TEST(GuiParams, SetAndGetFollowAllowedValues) {
  struct Step {
    std::vector<std::string> words;
    int rc;
    std::string result;   // interpreter result after the command ("*" = not checked)
    std::string message;  // the last line printed, "" when nothing
  };
  // The steps run in order on shared state, so moving one changes what later ones expect.
  // DOWNLOAD_DEBUG and download_debug reach the same parameter: it is set to 1, refuses 2, still
  // reads 1, then goes to 0 and back to 1. My_Param is different: setting it returns TCL_ERROR,
  // yet the value is stored.
  const std::vector<Step> steps = {
      {{"get_gui_param"}, TCL_OK, "*", "USR-1002 : get_gui_param param_name -params -valid --help"},
      {{"set_gui_param"}, TCL_OK, "*", "USR-1002 : set_gui_param param_name param_value --help"},
      {{"set_gui_param", "DOWNLOAD_DEBUG", "1"}, TCL_OK, "1", ""},
      {{"get_gui_param", "download_debug"}, TCL_OK, "1", "GUI-5001 WARNING: value is: 1"},
      {{"get_gui_param", "pll_cascading", "-valid"}, TCL_OK, "*", "GUI-1001 : 0 1"},
      {{"get_gui_param", "nothing", "-valid"}, TCL_OK, "*", "GUI-5001 WARNING: This is not a valid value."},
      {{"get_gui_param", "nothing"}, TCL_ERROR, "*", "GUI-5001 WARNING: This is not a valid value."},
      // A refused value leaves a parameter with allowed values as it was.
      {{"set_gui_param", "download_debug", "2"}, TCL_ERROR, "*", "GUI-5001 WARNING: This is not a valid value."},
      {{"get_gui_param", "download_debug"}, TCL_OK, "1", "GUI-5001 WARNING: value is: 1"},
      {{"get_gui_param", "download_debug", "-valid"}, TCL_OK, "*", "GUI-1001 : 0 1"},
      {{"set_gui_param", "download_debug", "0"}, TCL_OK, "0", ""},
      {{"set_gui_param", "download_debug", "1"}, TCL_OK, "1", ""},
      {{"set_gui_param", "My_Param", "On"}, TCL_ERROR, "*", ""},
      {{"get_gui_param", "My_Param"}, TCL_ERROR, "*", "GUI-5001 WARNING: This is not a valid value."},
      // A name set that way has no allowed values: it takes any later value.
      {{"set_gui_param", "My_Param", "Off"}, TCL_ERROR, "*", ""},
  };
  for (const Step& s : steps) {
    std::vector<std::string> words = s.words;
    // Drops the lines of the previous step, so an expected empty message really means this command
    // printed nothing.
    Take();
    EXPECT_EQ(EvalTclWords(words), s.rc) << words[0] << " " << (words.size() > 1 ? words[1] : "");
    if (s.result != "*") EXPECT_EQ(GetThreadInterpResult(), s.result) << words[0];
    auto lines = Take();
    std::vector<std::string> own;
    // Leaves out the RUN- lines logged around a command, such as its start and finish, and keeps
    // what the command itself printed. Calling rfind with position 0 makes it a prefix test.
    for (const auto& l : lines)
      if (l.rfind("RUN-", 0) != 0) own.push_back(l);
    if (s.message.empty()) {
      EXPECT_TRUE(own.empty()) << words[0] << " " << (own.empty() ? "" : own[0]);
    } else {
      ASSERT_FALSE(own.empty()) << words[0];
      // Just the last line is compared; a command may print others before it.
      EXPECT_EQ(own.back(), s.message);
    }
  }
  // The refused "2" left the download-debug switch where "1" had put it.
  EXPECT_TRUE(IsDownloadDebugEnabled());
  std::string value;
  // Both attempts to set My_Param returned TCL_ERROR, but the second one still replaced On with
  // Off.
  EXPECT_TRUE(GetGuiParamValue("My_Param", value));
  EXPECT_EQ(value, "Off");

  Take();
  // No parameter name is given, so -params lists the known names. The expected text starts with
  // My_Param, which exists because the steps above set it; it sorts ahead of the lower-case names
  // because 'M' is a smaller byte than 'a'.
  EXPECT_EQ(EvalTclWords({"get_gui_param", "-valid", "-params"}), TCL_OK);
  auto lines = Take();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[1].rfind("GUI-1001 : gui_param: My_Param auto_load_db bram_editor_busy create_pd", 0), 0u)
      << lines[1];
}

TEST(HelpDatabase, EveryCommandHasOneRow) {
  const std::string path = GetArchDir() + "system.db";
  sqlite3* db = nullptr;
  // Opened read-only so that a missing database is an error; without SQLITE_OPEN_CREATE, SQLite
  // does not make an empty one in its place.
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK) << path;
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "select name from command_help order by id;", -1, &st, nullptr), SQLITE_OK);
  std::vector<std::string> names;
  while (sqlite3_step(st) == SQLITE_ROW) names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  // The statement is finalized before the close, because sqlite3_close refuses with SQLITE_BUSY
  // while a prepared statement is still open.
  sqlite3_finalize(st);
  sqlite3_close(db);
  std::vector<std::string> registered = GetAllCommandNames();
  // Comparing whole vectors checks the number of rows, the spelling and the order by id at once,
  // so a command added in the middle of the table needs its help row at the same place.
  EXPECT_EQ(names, registered) << "one help entry per command, in table order";

  Take();
  EXPECT_EQ(EvalTclWords({"download", "-h"}), TCL_OK);
  auto lines = Take();
  // Exactly two lines means that asking for help logs no start or finish lines.
  ASSERT_EQ(lines.size(), 2u);
  // The options begin at column 40: the 8 letters of download followed by 32 spaces.
  EXPECT_EQ(lines[0].rfind("download" + std::string(32, ' ') + "-", 0), 0u) << lines[0];
}

// -help says which options a command cannot do without.
TEST(HelpDatabase, HelpNamesRequiredOptions) {
  const struct {
    const char* command;
    const char* text;
  } cases[] = {
      {"program_spi", "-data_length bytes (required) from -start_addr (default 0)"},
      {"download", "-data_length with -mode rdbk_spi"},
      {"svfgen", "-flash with prog_spi"},
      {"create_flash_file", "-rom_size (in Mbit, like 4M)"},
      {"ps_efuse_operate", "-l takes a list of name:value items"},
      {"ps_register_operate", "-l takes a list of name:value items"},
      {"split_tdo", "Required: -svf"},
  };
  for (const auto& c : cases) {
    Take();
    EXPECT_EQ(EvalTclWords({c.command, "-help"}), TCL_OK);
    const auto lines = Take();
    ASSERT_EQ(lines.size(), 2u) << c.command;
    // The option notes are in the second line, after the usage line. A substring check leaves the
    // rest of the text free to change.
    EXPECT_NE(lines[1].find(c.text), std::string::npos) << c.command << ": " << lines[1];
  }
}

// Key order of option maps: numbers with units compare by value, then by
// unit; anything else compares as plain text.
TEST(RegUtil, ValueAndUnitOrder) {
  // "3.0MHz" and "3MHz" are not less than each other either way, so a map with this order treats
  // them as one key. "10" sorts before "9" because without a unit they compare as text, '1' before
  // '9'. "2.5 ns" sorts before "12 ns" by value, where text order would give the opposite.
  const struct {
    const char* a;
    const char* b;
    bool less;
  } cases[] = {
      {"9MHz", "10MHz", true},   {"10MHz", "9MHz", false}, {"1.5V", "2V", true},     {"-1V", "0V", true},
      {"3KHz", "3MHz", true},    {"3MHz", "3KHz", false},  {"3.0MHz", "3MHz", false}, {"3MHz", "3.0MHz", false},
      {"10MHz", "auto", true},   {"auto", "10MHz", false}, {"10", "9", true},         {"2.5 ns", "12 ns", true},
      {"", "1V", true},          {"1V", "1V", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitValueUnit(c.a, c.b), c.less) << c.a << " < " << c.b;
  // A trailing '.' is the unit; texts of any length are compared without
  // recursion.
  EXPECT_TRUE(SplitValueUnit("1.5.", "2."));
  // A number of 300,000 digits is far beyond the range of a double, which ends near 1.8e308, and
  // still has to sort above 1V whichever side it is on.
  const std::string long_value = std::string(300000, '7') + "V";
  EXPECT_FALSE(SplitValueUnit(long_value, "1V"));
  EXPECT_TRUE(SplitValueUnit("1V", long_value));
}

// Case conversion in place: letters only, every other byte (NUL and bytes
// above 0x7F included) as it was.
TEST(RegUtil, CaseConversionInPlace) {
  // Holds each byte value at its own index, so the expected result for position c follows from c
  // alone. The NUL sits at index 0, where code that treats the text as a C string would stop at
  // once.
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  std::string lower = all, upper = all;
  ToLowerInPlace(lower);
  ToUpperInPlace(upper);
  ASSERT_EQ(lower.size(), 256u);
  for (int c = 0; c < 256; ++c) {
    const bool is_upper = c >= 'A' && c <= 'Z', is_lower = c >= 'a' && c <= 'z';
    // The cast matters where char is signed: byte 0x80 would otherwise compare as -128 with 128.
    // For letters the distance is 32, for example 'A' 65 to 'a' 97.
    EXPECT_EQ(static_cast<unsigned char>(lower[c]), is_upper ? c + 32 : c) << c;
    EXPECT_EQ(static_cast<unsigned char>(upper[c]), is_lower ? c - 32 : c) << c;
  }
}

TEST(RegUtil, ProcessMemoryFigures) {
  // Starting from -1 lets the checks notice a figure that was not filled in. Used memory must not
  // exceed either the reserved or the peak figure; those two are not compared with each other.
  int64_t used = -1, reserved = -1, peak = -1;
  GetProcessMemoryUsage(used, reserved, peak);
  EXPECT_GT(reserved, 0);
  EXPECT_GE(peak, used);
  EXPECT_GE(reserved, used);
  EXPECT_GE(used, 0);
}

}  // namespace
