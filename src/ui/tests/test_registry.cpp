// Command registry, dispatcher, help lookup and per-thread interpreters,
// exercised with a small table of test commands.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <tcl.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "log/log.h"
#include "test_support.h"
#include "ui/cmd_options.h"
#include "ui/cmd_registry.h"
#include "ui/interp.h"
#include "ui/message.h"
#include "ui/product.h"

namespace {

// One call of the log hook. The texts are copies, so a line stays valid after the hook returns.
struct Line {
  std::string text;
  int level;
  std::string tag;
};

// The interpreter test runs commands on several threads, so the hook can be entered from more than
// one at a time.
std::mutex g_lines_lock;
std::vector<Line> g_lines;

void CaptureHook(const char* text, int level, const char* tag) {
  std::lock_guard<std::mutex> guard(g_lines_lock);
  // A null text or tag is stored as an empty string, since std::string must not be built from a
  // null pointer.
  g_lines.push_back({text ? text : "", level, tag ? tag : ""});
}

std::vector<Line> TakeLines() {
  std::lock_guard<std::mutex> guard(g_lines_lock);
  std::vector<Line> out;
  // The swap hands over the lines and empties the list under one lock, so no line is lost or seen
  // twice. Calling this and ignoring the result discards old lines.
  out.swap(g_lines);
  return out;
}

// These steer and observe t_plain. A test that changes the result or the sleep sets it back,
// because later tests rely on TCL_OK and no delay.
std::atomic<int> g_plain_calls{0};
std::atomic<int> g_plain_result{TCL_OK};
std::atomic<int> g_plain_sleep_ms{0};

int PlainCmd(Tcl_Interp*, int, Tcl_Obj* const[]) {
  ++g_plain_calls;
  if (g_plain_sleep_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(g_plain_sleep_ms.load()));
  return g_plain_result.load();
}

// Wall seconds of a RUN-1003 line ("... in  0.020113s wall, ...").
double WallSeconds(const std::string& line) {
  size_t at = line.find("\" in ");
  // The five skipped characters are the closing quote and " in "; strtod passes over the extra
  // blank that follows. The -1.0 for a line without a time fails the lower bound in the nesting
  // test.
  return at == std::string::npos ? -1.0 : std::strtod(line.c_str() + at + 5, nullptr);
}
int OtherCmd(Tcl_Interp*, int, Tcl_Obj* const[]) { return TCL_ERROR; }
// Goes back through this thread's interpreter, so one dispatched command runs inside another.
int NestedCmd(Tcl_Interp*, int, Tcl_Obj* const[]) { return EvalTclWords({"t_plain", "-v"}); }
int NothingCmd(Tcl_Interp*, int, Tcl_Obj* const[]) { return TCL_OK; }
int ThrowingCmd(Tcl_Interp*, int, Tcl_Obj* const[]) { throw std::runtime_error("bad json"); }
// Failing handlers that set no result of their own, but one.
int FailingCmd(Tcl_Interp*, int, Tcl_Obj* const[]) {
  ReportMessage(MSG_PRG, 8002, "first.bit");
  // Two messages are reported and only this later one may become the command's result.
  ReportMessage(MSG_PRG, 8001, "t_fail:", "the last word.");
  return TCL_ERROR;
}
int OwnResultCmd(Tcl_Interp* interp, int, Tcl_Obj* const[]) {
  ReportMessage(MSG_PRG, 8002, "own.bit");
  // A result set by the handler itself must win over the text of the reported message.
  Tcl_SetObjResult(interp, Tcl_NewStringObj("own result", -1));
  return TCL_ERROR;
}
int NestedFailCmd(Tcl_Interp*, int, Tcl_Obj* const[]) {
  if (EvalTclWords({"t_fail"}) == TCL_OK) return TCL_OK;
  // Reported after the nested t_fail has left its own text, so the outer message is the last one
  // and becomes the result.
  ReportMessage(MSG_PRG, 8000, "outer: the nested line failed");
  return TCL_ERROR;
}
int CriticalCmd(Tcl_Interp*, int, Tcl_Obj* const[]) {
  // No arguments are passed, so the expected text comes entirely from the message catalogue.
  ReportMessage(MSG_PRG, 5009);
  return TCL_ERROR;
}
int WarningCmd(Tcl_Interp*, int, Tcl_Obj* const[]) {
  ReportMessage(MSG_PRG, 5001, "t_warn:", "unknown register name x");
  return TCL_ERROR;
}
// Fails without reporting anything; its result must stay empty and not pick up text from an
// earlier failure.
int SilentCmd(Tcl_Interp*, int, Tcl_Obj* const[]) { return TCL_ERROR; }
int KeyEchoCmd(Tcl_Interp*, int, Tcl_Obj* const[]) {
  // Puts a key value into a message, to show that the mask also covers the result a script can
  // read.
  ReportMessage(MSG_USR, 8011, "t_key", "-key 00112233445566778899aabbccddeeff");
  return TCL_ERROR;
}

// The repeated -g and the double blank before -last are deliberate: the option set must hold -g
// once and no empty entry.
constexpr const char* kPlainUsage =
    "-h -help -bit <string> -spd <integer> -v -x <pair> -g <list> -key <string> -g <list>  -last";
// Longer than the column to which the help output pads a command name.
const std::string kLongName(45, 'n');

// A private installation root holding a help database with two rows.
class RegistryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    root_ = std::make_unique<qn_test::TempDir>();
    std::filesystem::create_directories(root_->path() / "arch");
    // ZR_ROOT has to be set before InitRootDir reads it, or the help database would be looked up
    // in the real installation.
    setenv("ZR_ROOT", root_->path().string().c_str(), 1);
    InitRootDir("qn_commands_prompt");
    RegisterMessageCatalogue();
    SetLogHook(CaptureHook);

    // Order and number of these registrations are checked by the Registry tests. A 0 as second
    // argument puts the command in the listing, a 1 keeps it out.
    RegisterCommand("t_plain", 0, kPlainUsage, "", PlainCmd);
    RegisterCommand("t_hidden", 1, "-h -help", "", NothingCmd);
    RegisterCommand("t_nested", 0, "-h -help", "", NestedCmd);
    RegisterCommand(kLongName, 0, "-x", "", NothingCmd);
    // Registered through the other entry point, which gives kind 3 where RegisterCommand gives 0.
    RegisterGuiCommand("t_gui", 1, "param_name --help", "", NothingCmd);
    RegisterCommand("t_throw", 1, "", "", ThrowingCmd);
    RegisterCommand("t_fail", 1, "", "", FailingCmd);
    RegisterCommand("t_own", 1, "", "", OwnResultCmd);
    RegisterCommand("t_nested_fail", 1, "", "", NestedFailCmd);
    RegisterCommand("t_critical", 1, "", "", CriticalCmd);
    RegisterCommand("t_silent", 1, "", "", SilentCmd);
    RegisterCommand("t_warn", 1, "", "", WarningCmd);
    RegisterCommand("t_key", 1, "", "", KeyEchoCmd);
  }
  std::unique_ptr<qn_test::TempDir> root_;
};

// GoogleTest owns the environment and deletes it, so this pointer must not be freed here.
// AddGlobalTestEnvironment returns its argument, which makes the cast valid.
RegistryEnvironment* g_env =
    static_cast<RegistryEnvironment*>(::testing::AddGlobalTestEnvironment(new RegistryEnvironment));

// Usable only once SetUp has created root_, hence a function and not a constant.
std::filesystem::path HelpDb() { return g_env->root_->path() / "arch" / "system.db"; }

void WriteHelpDb(const std::vector<std::tuple<int, std::string, std::string, std::string>>& rows) {
  // Each call starts from a fresh file; "create table" would fail on a database left by an earlier
  // test.
  std::filesystem::remove(HelpDb());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(HelpDb().string().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "create table command_help (id integer, name text, options text, help text);", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "insert into command_help values (?1, ?2, ?3, ?4);", -1, &st, nullptr), SQLITE_OK);
  for (const auto& [id, name, options, help] : rows) {
    // A statement that has been stepped must be reset before new values can be bound to it.
    sqlite3_reset(st);
    sqlite3_bind_int(st, 1, id);
    // SQLITE_TRANSIENT makes SQLite take its own copy of the text.
    sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, options.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 4, help.c_str(), -1, SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
  }
  // Finalized first, because sqlite3_close refuses to close a connection that still has open
  // statements.
  sqlite3_finalize(st);
  sqlite3_close(db);
}

// Evaluates words as one command in this thread's interpreter.
int RunWords(std::vector<std::string> words) {
  // Drops lines left over from earlier work, so the next TakeLines returns only what this command
  // wrote.
  TakeLines();
  return EvalTclWords(words);
}

std::vector<std::string> Texts(const std::vector<Line>& lines) {
  std::vector<std::string> out;
  for (const Line& l : lines) out.push_back(l.text);
  return out;
}

bool AnyStartsWith(const std::vector<Line>& lines, const std::string& prefix) {
  // Searching backwards from position 0 can match only at the start of the text.
  for (const Line& l : lines)
    if (l.text.rfind(prefix, 0) == 0) return true;
  return false;
}

// Removes the const so that tests can reset help_id, which otherwise carries over from one test to
// the next.
CmdInfo* Plain() { return const_cast<CmdInfo*>(FindCommand("t_plain")); }

TEST(Registry, KeepsOrderListingAndOptionSet) {
  const auto& all = GetAllCommandNames();
  // A command added to or removed from SetUp changes this count, the one in the next test and
  // perhaps the positions below.
  ASSERT_EQ(all.size(), 13u);
  EXPECT_EQ(all[0], "t_plain");
  EXPECT_EQ(all[3], kLongName);
  EXPECT_EQ(all[4], "t_gui");
  EXPECT_EQ(GetListedCommandNames(), (std::vector<std::string>{"t_plain", "t_nested", kLongName}));

  EXPECT_EQ(GetCommandUsage("t_plain"), kPlainUsage);
  EXPECT_EQ(GetCommandUsage("no_such"), "");
  // An unknown name gives empty answers, not an error.
  EXPECT_TRUE(GetCommandOptions("no_such").empty());
  EXPECT_EQ(GetCommandOptions("t_plain"),
            (std::set<std::string>{"-bit", "-g", "-h", "-help", "-key", "-last", "-spd", "-v", "-x"}));
  EXPECT_EQ(GetFullUsage(*FindCommand("t_hidden")), "-h -help ");
  EXPECT_EQ(FindCommand("t_gui")->kind, 3);
  EXPECT_EQ(FindCommand("t_plain")->kind, 0);
}

TEST(Registry, SecondRegistrationIsRefusedAndFirstStays) {
  TakeLines();
  // Flag, usage and handler all differ from the first registration, so a partial overwrite would
  // show too.
  RegisterCommand("t_plain", 1, "-other", "", OtherCmd);
  auto lines = TakeLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "RUN-7001 CRITICAL-WARNING: Command t_plain is already exist.");
  EXPECT_EQ(GetAllCommandNames().size(), 13u);
  EXPECT_EQ(FindCommand("t_plain")->handler, &PlainCmd);
  EXPECT_EQ(GetCommandUsage("t_plain"), kPlainUsage);
}

struct CheckCase {
  std::vector<std::string> args;
  bool ok;
  std::string message;  // the one USR-8011 line expected, or empty
};

TEST(Registry, ValidateArgumentsAgainstUsage) {
  // A word with a leading dash must be a known option or a negative number: "-0.25" passes, "-5."
  // does not, having no digit after the point. An option with a placeholder takes the next word,
  // even an empty one or "-5", but not another option: in "-bit -spd 5" the refusal names -bit.
  // Case matters, so -V is not -v.
  const std::vector<CheckCase> cases = {
      {{}, true, ""},
      {{"-bit", "a.bit", "-v", "pos"}, true, ""},
      {{"-bit", "a.bit", "-foo"}, false, "USR-8011 ERROR: t_plain: invalid option -foo."},
      {{"-bit"}, false, "USR-8011 ERROR: t_plain: invalid option -bit, param is empty."},
      {{"-bit", "-spd", "5"}, false, "USR-8011 ERROR: t_plain: invalid option -bit, param is empty."},
      {{"-spd", "-5"}, true, ""},
      {{"-spd", "-0.5"}, true, ""},
      {{"-5", "-0.25"}, true, ""},
      {{"-5."}, false, "USR-8011 ERROR: t_plain: invalid option -5.."},
      {{"-x", "a b"}, true, ""},  // a <pair> placeholder still takes a value
      {{"-bit", ""}, true, ""},
      {{"-g", "{a b}", "-g", "c", "-last"}, true, ""},
      {{"-V"}, false, "USR-8011 ERROR: t_plain: invalid option -V."},
      {{"-foo", "-bar"}, false, "USR-8011 ERROR: t_plain: invalid option -foo."},  // first refusal ends the check
  };
  for (const CheckCase& c : cases) {
    std::vector<Tcl_Obj*> objv{Tcl_NewStringObj("t_plain", -1)};
    for (const auto& a : c.args) objv.push_back(Tcl_NewStringObj(a.c_str(), -1));
    // New Tcl objects start with a count of zero. Holding a reference keeps them alive during the
    // check, until the matching decrement below.
    for (Tcl_Obj* o : objv) Tcl_IncrRefCount(o);
    TakeLines();
    // Word 0 is the command name, as in a real handler call, so the count is one more than the
    // arguments.
    bool ok = ValidateArguments(static_cast<int>(objv.size()), objv.data(), *FindCommand("t_plain"));
    auto lines = TakeLines();
    std::string joined;
    for (const auto& a : c.args) joined += "[" + a + "]";
    EXPECT_EQ(ok, c.ok) << joined;
    if (c.message.empty()) {
      EXPECT_TRUE(lines.empty()) << joined;
    } else {
      ASSERT_EQ(lines.size(), 1u) << joined;
      EXPECT_EQ(lines[0].text, c.message) << joined;
      EXPECT_EQ(lines[0].tag, "USR-8011");
    }
    for (Tcl_Obj* o : objv) Tcl_DecrRefCount(o);
  }
}

TEST(Dispatcher, RefusedArgumentsShowHelpAndSkipHandler) {
  WriteHelpDb({{7, "t_plain", "-bit <string>", "Plain test command."}});
  // With no cached id the lookup has to go by name.
  Plain()->help_id = 0;
  g_plain_calls = 0;
  EXPECT_EQ(RunWords({"t_plain", "-bit", "a.bit", "-foo"}), TCL_ERROR);
  auto lines = TakeLines();
  EXPECT_EQ(g_plain_calls, 0);
  // The order matters: first the refusal, then the two help lines, with the name padded to a fixed
  // column.
  EXPECT_EQ(Texts(lines), (std::vector<std::string>{"USR-8011 ERROR: t_plain: invalid option -foo.",
                                                    "t_plain                                 -bit <string>",
                                                    "Plain test command."}));
  // A refused call never counts as started, so it has no start line either.
  EXPECT_FALSE(AnyStartsWith(lines, "RUN-1002"));
  // The result is the message without its "USR-8011 ERROR: " prefix.
  EXPECT_STREQ(Tcl_GetStringResult(GetThreadInterp()), "t_plain: invalid option -foo.");
  EXPECT_EQ(Plain()->help_id, 0) << "the id of a refused call's help is not cached";
}

TEST(Dispatcher, HelpRequestAnswersFromDatabaseAndCachesId) {
  WriteHelpDb({{7, "t_plain", "-bit <string>", "Plain test command.\nSecond line."},
               {9, kLongName, "-x", "Long."}});
  Plain()->help_id = 0;
  g_plain_calls = 0;
  // The first round looks the row up by name and the second can already use the id. The -v before
  // it shows that a help word need not come first.
  for (const char* request : {"-h", "-help"}) {
    EXPECT_EQ(RunWords({"t_plain", "-v", request}), TCL_OK);
    auto lines = TakeLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "t_plain                                 -bit <string>");
    EXPECT_EQ(lines[1].text, "Plain test command.\nSecond line.");
    // Help is plain output: level 0 and no message tag.
    EXPECT_EQ(lines[0].level, 0);
    EXPECT_EQ(lines[0].tag, "");
  }
  EXPECT_EQ(g_plain_calls, 0);
  EXPECT_EQ(Plain()->help_id, 7);

  // Once cached, the row is found by its id even when its name changed.
  WriteHelpDb({{7, "renamed", "-bit <string>", "By id."}});
  EXPECT_EQ(RunWords({"t_plain", "-h"}), TCL_OK);
  auto lines = TakeLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].text, "By id.");

  // A name of 45 characters is followed directly by its options.
  WriteHelpDb({{9, kLongName, "-x", "Long."}});
  EXPECT_EQ(RunWords({kLongName, "-help"}), TCL_OK);
  lines = TakeLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, kLongName + "-x");
}

TEST(Dispatcher, HelpTextIsNeverSqlAndMissingDatabaseIsNotCreated) {
  // A name with a quote is bound as a value: it finds its own row only.
  WriteHelpDb({{1, "t_plain", "opts", "help"}});
  CmdInfo quoted;
  // Pasted into the SQL text, this name would make the condition true for every row and print the
  // help of t_plain.
  quoted.name = "x' or '1'='1";
  TakeLines();
  EXPECT_EQ(ShowCommandHelp(quoted, 0), 0);
  EXPECT_TRUE(TakeLines().empty());

  std::filesystem::remove(HelpDb());
  Plain()->help_id = 0;
  // Without a database a help request still succeeds; it just prints nothing.
  EXPECT_EQ(RunWords({"t_plain", "-h"}), TCL_OK);
  EXPECT_TRUE(TakeLines().empty());
  // A plain sqlite3_open would create the missing file, so this also pins how the database is
  // opened.
  EXPECT_FALSE(std::filesystem::exists(HelpDb()));
  EXPECT_EQ(Plain()->help_id, 0);
}

TEST(Dispatcher, ReportsStartFinishAndMemoryAroundHandler) {
  g_plain_result = TCL_ERROR;
  EXPECT_EQ(RunWords({"t_plain", "-v", "-spd", "5"}), TCL_ERROR) << "the handler's result passes unchanged";
  // Set back before the checks, so a failing ASSERT cannot leave t_plain returning errors.
  g_plain_result = TCL_OK;
  auto lines = TakeLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "RUN-1002 : start command \"t_plain -v -spd 5\"");
  // Only the fixed start is compared, since the times differ from run to run.
  EXPECT_EQ(lines[1].text.rfind("RUN-1003 : finish command \"t_plain -v -spd 5\" in  ", 0), 0u) << lines[1].text;
  EXPECT_NE(lines[1].text.find("s wall, "), std::string::npos);
  EXPECT_EQ(lines[1].text.back(), '\n');
  EXPECT_EQ(lines[2].text.rfind("RUN-1004 : used memory is ", 0), 0u);
  EXPECT_NE(lines[2].text.find(" MB, reserved memory is "), std::string::npos);
  EXPECT_EQ(RunWords({"t_plain"}), TCL_OK);
  EXPECT_EQ(GetThreadRtCounter().current_timer, nullptr);
  // Every timer started for a command must be gone when it returns, whether the handler succeeded
  // or failed.
  EXPECT_TRUE(GetThreadRtCounter().stack.empty());
}

TEST(Dispatcher, HandlerExceptionBecomesCommandError) {
  EXPECT_EQ(RunWords({"t_throw"}), TCL_ERROR);
  auto lines = TakeLines();
  // Start, error, finish and memory: the closing lines are written even when the handler throws.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1].text, "PRG-8000 ERROR: t_throw: bad json");
  EXPECT_EQ(lines[2].text.rfind("RUN-1003 : finish command \"t_throw\"", 0), 0u);
  EXPECT_EQ(GetThreadRtCounter().current_timer, nullptr);
}

TEST(Dispatcher, FailedCommandResultIsItsLastErrorText) {
  // In each script catch stores the command's result in m and "set m" returns it. Tcl_Eval
  // therefore gives TCL_OK, and the interpreter's result is the failure text to compare.
  const struct {
    const char* script;
    const char* message;
  } cases[] = {
      {"catch {t_fail} m; set m", "t_fail: the last word."},
      {"catch {t_own} m; set m", "own result"},
      {"catch {t_nested_fail} m; set m", "outer: the nested line failed"},
      {"catch {t_critical} m; set m", "CheckBitFile: CRC check failed, invalid bit file!"},
      {"catch {t_warn} m; set m", "t_warn: unknown register name x"},
      {"catch {t_silent} m; set m", ""},
      {"catch {t_key} m; set m", "t_key: invalid option -key ******"},
      {"catch {t_throw} m; set m", "t_throw: bad json"},
      {"catch {t_plain -spd} m; set m", "t_plain: invalid option -spd, param is empty."},
  };
  for (const auto& c : cases) {
    TakeLines();
    ASSERT_EQ(Tcl_Eval(GetThreadInterp(), c.script), TCL_OK) << c.script;
    EXPECT_STREQ(Tcl_GetStringResult(GetThreadInterp()), c.message) << c.script;
  }
  // A command that succeeds after a nested failure keeps its own result.
  EXPECT_EQ(Tcl_Eval(GetThreadInterp(), "catch {t_fail}; t_plain"), TCL_OK);
  // The text left by the caught t_fail must not leak into the result of the t_plain that follows.
  EXPECT_STREQ(Tcl_GetStringResult(GetThreadInterp()), "");
}

TEST(Dispatcher, KeyValuesAreMaskedInLoggedCommandLines) {
  EXPECT_EQ(RunWords({"t_plain", "-key", "00112233445566778899aabbccddeeff"}), TCL_OK);
  auto lines = TakeLines();
  ASSERT_GE(lines.size(), 2u);
  // Covers the finish line as well as the start line, since both repeat the command.
  for (const Line& l : lines) EXPECT_EQ(l.text.find("00112233"), std::string::npos) << l.text;
  EXPECT_EQ(lines[0].text, "RUN-1002 : start command \"t_plain -key ******\"");
}

TEST(Dispatcher, NestedCommandReportsInsideOuterAndTimersUnwind) {
  // The delay gives the inner command a time that can be measured; the lower bound of 0.019 leaves
  // a little room for rounding.
  g_plain_sleep_ms = 20;
  EXPECT_EQ(RunWords({"t_nested"}), TCL_OK);
  g_plain_sleep_ms = 0;
  auto lines = TakeLines();
  ASSERT_EQ(lines.size(), 6u);
  // Of the six lines, 2 is the inner finish and 4 the outer one, as the inner command ends first.
  const double inner = WallSeconds(lines[2].text), outer = WallSeconds(lines[4].text);
  EXPECT_GE(inner, 0.019) << lines[2].text;
  EXPECT_GE(outer, inner) << "the outer time includes the inner command";
  std::vector<std::string> keys;
  // Shortens each line to its eight-character code, such as "RUN-1002", and marks those naming
  // t_nested. Memory lines name no command, so both stay unmarked.
  for (const Line& l : lines) keys.push_back(l.text.substr(0, 8) + (l.text.find("t_nested") != std::string::npos ? " outer" : ""));
  EXPECT_EQ(keys, (std::vector<std::string>{"RUN-1002 outer", "RUN-1002", "RUN-1003", "RUN-1004", "RUN-1003 outer",
                                            "RUN-1004"}));
  EXPECT_EQ(GetThreadRtCounter().current_timer, nullptr);

  // With the RUN- module filtered the inner command prints nothing; the
  // outer command's own lines are written before and after the filter.
  SetMessageFilter(MSG_RUN, 0);
  EXPECT_EQ(RunWords({"t_plain", "-v"}), TCL_OK);
  // Cleared before the check, so a failure here cannot silence the RUN lines of later tests.
  ClearMessageFilter(MSG_RUN);
  EXPECT_TRUE(TakeLines().empty());
}

TEST(Interpreters, EachThreadGetsItsOwnWithEveryCommand) {
  Tcl_Interp* mine = GetThreadInterp();
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(GetThreadInterp(), mine);
  // Taken after this thread's interpreter exists, so the differences below count only those of the
  // new threads.
  const size_t before = GetThreadInterpCount();

  // The threads report in and then wait for release, so both interpreters are alive when they are
  // counted. Without this, one thread could end early and the count would fall short.
  std::atomic<int> ready{0};
  std::atomic<bool> release{false};
  Tcl_Interp* seen[2] = {nullptr, nullptr};
  std::string commands[2];
  std::string sql[2];
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    // The index is captured by value because the loop goes on changing it. Each thread writes only
    // its own slot of the shared arrays.
    threads.emplace_back([&, t] {
      seen[t] = GetThreadInterp();
      if (EvalTclScript("lsort [info commands]", false) == TCL_OK) commands[t] = GetThreadInterpResult();
      // Shows that the sqlite3 command works in a thread's interpreter: 6*7 must come back as 42.
      if (EvalTclScript("sqlite3 db :memory:; set r [db eval {select 6*7}]; db close; set r", false) == TCL_OK)
        sql[t] = GetThreadInterpResult();
      // Both threads can do a help lookup at the same time and so reach the log hook together.
      EvalTclWords({"t_plain", "-h"});
      ++ready;
      while (!release) std::this_thread::yield();
    });
  }
  while (ready < 2) std::this_thread::yield();
  EXPECT_EQ(GetThreadInterpCount(), before + 2);
  release = true;
  // The arrays may be read only after the join, which makes the threads' writes visible here.
  for (auto& th : threads) th.join();
  EXPECT_EQ(GetThreadInterpCount(), before) << "a thread's interpreter is deleted when the thread ends";

  // Both interpreters are deleted by now, so only their addresses are compared. They were alive
  // together and so cannot share one.
  EXPECT_NE(seen[0], seen[1]);
  EXPECT_NE(seen[0], mine);
  for (int t = 0; t < 2; ++t) {
    for (const std::string& name : GetAllCommandNames()) {
      // The blanks on both sides force a whole-word match; otherwise "t_nested_fail" would satisfy
      // the search for "t_nested".
      EXPECT_NE((" " + commands[t] + " ").find(" " + name + " "), std::string::npos) << name;
    }
    EXPECT_NE((" " + commands[t] + " ").find(" sqlite3 "), std::string::npos);
    EXPECT_EQ(sql[t], "42");
  }

  // A later thread (possibly with a reused id) gets a fresh interpreter.
  std::thread later([&] {
    // Starting a thread creates no interpreter; the first GetThreadInterp call in it does.
    EXPECT_EQ(GetThreadInterpCount(), before);
    EXPECT_NE(GetThreadInterp(), nullptr);
    EXPECT_EQ(GetThreadInterpCount(), before + 1);
  });
  later.join();
  EXPECT_EQ(GetThreadInterpCount(), before);
}

TEST(Interpreters, SetUpVariablesFollowInstallationRoot) {
  Tcl_Interp* interp = GetThreadInterp();
  const char* pkg = Tcl_GetVar2(interp, "tcl_pkgPath", nullptr, TCL_GLOBAL_ONLY);
  ASSERT_NE(pkg, nullptr);
  // The package path has no closing slash, unlike the folder returned by GetLibDir.
  EXPECT_EQ(std::string(pkg), GetRootDir() + "lib");
  EXPECT_NE(Tcl_GetVar2(interp, "tcl_library", nullptr, TCL_GLOBAL_ONLY), nullptr);
}

TEST(Interpreters, ScriptHistoryRecordsChangesOnly) {
  // Counted from here, because earlier calls may already have left entries.
  const size_t start = GetScriptHistory().size();
  EXPECT_EQ(EvalTclScript("set a 1", true), TCL_OK);
  EXPECT_EQ(EvalTclScript("set a 1", true), TCL_OK);
  // Only a direct repeat is dropped. After "set b 2" the same "set a 1" is recorded again, which
  // brings the total to three.
  EXPECT_EQ(GetScriptHistory().size(), start + 1);
  EXPECT_EQ(EvalTclScript("set b 2", true), TCL_OK);
  EXPECT_EQ(EvalTclScript("set a 1", true), TCL_OK);
  EXPECT_EQ(GetScriptHistory().size(), start + 3);
  EXPECT_EQ(EvalTclScript("error boom", true), TCL_ERROR);
  // A script that fails is recorded too.
  EXPECT_EQ(GetScriptHistory().back(), "error boom");
  EXPECT_EQ(GetThreadInterpResult(), "boom");
  EXPECT_EQ(EvalTclScript("set c 3", false), TCL_OK);
  // With false as second argument the script ran but left no entry, so the failed line is still
  // the newest.
  EXPECT_EQ(GetScriptHistory().back(), "error boom");
  // A line with a key is kept with the key masked, an abbreviated key
  // option's too.
  for (const char* line : {"catch {set key_line [list -key 5e17c0de9a3b]}", "catch {list -ke 5e17c0de9a3b}"}) {
    EXPECT_EQ(EvalTclScript(line, true), TCL_OK);
    EXPECT_EQ(GetScriptHistory().back().find("5e17c0de"), std::string::npos) << line;
    EXPECT_NE(GetScriptHistory().back().find("******"), std::string::npos) << line;
  }
}

TEST(Interpreters, WordsStayWholeWhateverTheyHold) {
  // A value with brackets, blanks and braces reaches the handler as one word.
  Tcl_Interp* interp = GetThreadInterp();
  // If the word were parsed again, its "[set hit 1]" would run and change this variable to 1.
  Tcl_SetVar2(interp, "hit", nullptr, "0", TCL_GLOBAL_ONLY);
  EXPECT_EQ(EvalTclWords({"t_plain", "-bit", "a [set hit 1] {b c}.bit"}), TCL_OK);
  EXPECT_STREQ(Tcl_GetVar2(interp, "hit", nullptr, TCL_GLOBAL_ONLY), "0");
  // A null interpreter is refused with 1 and must not be touched.
  EXPECT_EQ(InstallCommands(nullptr), 1);
}

}  // namespace
