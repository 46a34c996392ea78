// The program run as a console: command line, log files, piped command
// lines, exit codes and crash reports.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <filesystem>
#include <regex>
#include <thread>

#include "commands/log_file_name.h"
#include "download/downloadwinconsole/command_line.h"
#include "platform/process.h"
#include "test_support.h"

namespace fs = std::filesystem;
using qn_test::ReadFile;
using qn_test::RunProgram;
using qn_test::SplitLines;

namespace {

// The banner opens with this line and has it again further down; see StartsWithBanner.
const std::string kRule(60, '=');

// Runs the built program in dir with input piped to it and gives back its exit code and both
// outputs. ZR_ROOT is taken out of the environment, so a value set where the tests run does not
// carry over.
qn_test::RunResult RunConsole(const qn_test::TempDir& dir, const std::vector<std::string>& args, const std::string& input = "") {
  qn_test::RunOptions o;
  o.cwd = dir.path();
  o.stdin_text = input;
  o.timeout_ms = 30000;
  o.unset_env = {"ZR_ROOT"};
  return RunProgram(qn_test::StageBin("qn_commands_prompt"), args, o);
}

// True if text opens with the rule and the title line and has a second rule somewhere below. The
// number of lines between the rules is left open. The size check comes first because lines[0],
// lines[1] and begin() + 2 need those lines to exist.
bool StartsWithBanner(const std::string& text) {
  auto lines = SplitLines(text);
  if (lines.size() < 10) return false;
  return lines[0] == kRule && lines[1] == "   Scrivet, V1.2.190657" &&
         std::find(lines.begin() + 2, lines.end(), kRule) != lines.end();
}

// Polls cond about every 20 ms, so 20000 gives 1000 tries, and checks once more after the last
// sleep. The time cond itself takes is not counted, so a slow cond makes the wait longer than ms.
bool WaitFor(const std::function<bool()>& cond, int ms) {
  for (int i = 0; i < ms / 20; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return cond();
}

}  // namespace

// Calls the parser directly, without starting the program, and compares every field of the result
// with a table row.
TEST(CommandLine, ModeSwitchesLogNamesAndShellWords) {
  struct Case {
    std::vector<const char*> argv;
    int mode;
    std::string log, gatescope, channel;
    std::vector<std::string> words;
    // The defaults let rows leave out the two flags when both are expected to be false.
    bool version = false, log_missing = false;
  };
  // Order matters in these rows: "-gui -v" stops at the mode switch, so the version flag stays
  // false, while "-v -gui" stops at the flag and leaves the default console mode. In the row with
  // two logs, y.log wins and "c" is lost because it stands after "-nogui". Switches are matched
  // with their case, so "-GUI" is a plain word.
  const std::vector<Case> cases = {
      {{"p"}, kStartConsole, "", "", "Gui Channel", {"p"}},
      {{"p", "-log", "a.log", "-download"}, kStartDownload, "a.log", "", "ScrivetGui Channel", {"p"}},
      {{"p", "-download", "-gatescope_file", "f.txt"}, kStartDownload, "", "f.txt", "ScrivetGui Channel", {"p"}},
      {{"p", "-download", "-x", "-gatescope_file", "f.txt"}, kStartDownload, "", "", "ScrivetGui Channel", {"p"}},
      {{"p", "-download", "-gatescope_file"}, kStartDownload, "", "", "ScrivetGui Channel", {"p"}},
      {{"p", "-device_chain", "x"}, kStartDeviceChain, "", "", "NexorelGui Channel", {"p"}},
      {{"p", "-qsx_margin_analysis"}, kStartMarginAnalysis, "", "", "QSX Margin AnalysisGui Channel", {"p"}},
      {{"p", "-gui", "-v"}, kStartLauncher, "", "", "Gui Channel", {"p"}},
      {{"p", "-v", "-gui"}, kStartConsole, "", "", "Gui Channel", {"p"}, true},
      {{"p", "-version"}, kStartConsole, "", "", "Gui Channel", {"p"}, true},
      {{"p", "start.tcl"}, kStartConsole, "", "", "Gui Channel", {"p", "start.tcl"}},
      {{"p", "a", "-log", "x.log", "b", "-log", "y.log", "-nogui", "c"}, kStartConsole, "y.log", "", "Gui Channel",
       {"p", "a", "b"}},
      {{"p", "-log"}, kStartConsole, "", "", "Gui Channel", {"p"}, false, true},
      {{"p", "-GUI"}, kStartConsole, "", "", "Gui Channel", {"p", "-GUI"}},
  };
  for (const auto& c : cases) {
    // These argv vectors have no null pointer at the end, so the parser has to go by argc alone.
    StartOptions o = ParseCommandLine(static_cast<int>(c.argv.size()), c.argv.data());
    std::string what = testing::PrintToString(c.argv);
    EXPECT_EQ(o.start_mode, c.mode) << what;
    EXPECT_EQ(o.log_file, c.log) << what;
    EXPECT_EQ(o.gatescope_file, c.gatescope) << what;
    EXPECT_EQ(o.channel_name, c.channel) << what;
    EXPECT_EQ(o.shell_words, c.words) << what;
    EXPECT_EQ(o.show_version, c.version) << what;
    EXPECT_EQ(o.log_name_missing, c.log_missing) << what;
  }
  // More than 32 plain words all reach the shell.
  std::vector<const char*> many = {"p"};
  // Sized before the loop because many keeps c_str() pointers into these strings; growing the
  // vector would move the strings and leave those pointers dangling.
  std::vector<std::string> store(40);
  for (int i = 0; i < 40; ++i) {
    store[i] = "w" + std::to_string(i);
    many.push_back(store[i].c_str());
  }
  // 40 words and the program path make 41.
  EXPECT_EQ(ParseCommandLine(static_cast<int>(many.size()), many.data()).shell_words.size(), 41u);
}

// The "-gui" after the flag must stay unread: the program prints the version and ends instead of
// opening a window.
TEST(ConsoleProgram, VersionPrintsTwoLinesAndCreatesNoLog) {
  for (const char* flag : {"-v", "-version"}) {
    qn_test::TempDir dir;
    auto r = RunConsole(dir, {flag, "-gui"});
    EXPECT_EQ(r.exit_code, 0) << flag;
    EXPECT_EQ(r.out, "Release: 1.2.2\nBuild: 190657\n") << flag;
    EXPECT_TRUE(fs::is_empty(dir.path())) << flag << ": no log folder";
  }
}

// The message goes to standard error, and the empty standard output shows that the program gave up
// before printing its banner.
TEST(ConsoleProgram, LogWithoutNameFails) {
  qn_test::TempDir dir;
  auto r = RunConsole(dir, {"-log"});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("-log must be followed by a file name"), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.empty()) << r.out;
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// One session takes the kinds of line a pipe can bring: Tcl commands, a command with an empty
// result, a word for the system shell, a blank line, a failing line, a CR LF ending and a last
// line without a newline. The failure in the middle must not keep the later lines from running.
TEST(ConsoleProgram, PipedLinesLogFilesAndBanner) {
  qn_test::TempDir dir;
  auto r = RunConsole(dir, {"-log", "a.log"},
                      "expr 1+2\nputs hello\necho hi\n   \nexpr {1/0}\nlist_cable\nexpr 2+2\r\nexpr 5+5");
  EXPECT_EQ(r.exit_code, 1) << r.err;  // expr {1/0} failed
  auto out = SplitLines(r.out);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out[0], kRule);  // the banner is on the console too
  // Piped input is not echoed, so a result stands directly behind the prompt on the same output
  // line.
  EXPECT_NE(std::find(out.begin(), out.end(), "qn > 3"), out.end()) << r.out;
  auto hello = std::find(out.begin(), out.end(), "qn > hello");
  ASSERT_NE(hello, out.end()) << r.out;
  // Checked before the next line reads that element.
  ASSERT_NE(hello + 1, out.end());
  EXPECT_EQ(*(hello + 1), "");  // the empty result of puts
  EXPECT_NE(std::find(out.begin(), out.end(), "qn > hi"), out.end()) << r.out;  // ran by the system shell
  EXPECT_NE(r.out.find("divide by zero"), std::string::npos) << r.out;
  EXPECT_NE(std::find(out.begin(), out.end(), "qn > 4"), out.end()) << r.out;   // CR LF line
  EXPECT_NE(std::find(out.begin(), out.end(), "qn > 10"), out.end()) << r.out;  // last line without LF

  // One -log name gives two files: the name itself and the name with "w" appended.
  ASSERT_TRUE(fs::exists(dir / "a.log"));
  ASSERT_TRUE(fs::exists(dir / "a.logw"));
  std::string log = ReadFile(dir / "a.log");
  EXPECT_TRUE(StartsWithBanner(log)) << log;
  EXPECT_TRUE(StartsWithBanner(ReadFile(dir / "a.logw")));
  auto lines = SplitLines(log);
  // In the log the result stands without the prompt, so the whole line is "3".
  EXPECT_NE(std::find(lines.begin(), lines.end(), "3"), lines.end()) << log;
  // A run date line is followed by an empty line (asctime's own newline).
  auto date = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("   Run Date =   ", 0) == 0; });
  ASSERT_NE(date, lines.end());
  EXPECT_EQ(*(date + 1), "");
  // The default folder "log" is made only when no log name is given; DefaultLogNameAndTclLibrary
  // covers that case.
  EXPECT_FALSE(fs::exists(dir / "log"));
}

// The three key values share the start 5EC2E7A, so one search finds a leak of any of them. The
// third key is built by a Tcl substitution and exists in full only once the command runs, so
// masking the typed text alone would not be enough.
TEST(ConsoleProgram, KeyValuesNeverReachTheLogs) {
  qn_test::TempDir dir;
  // Key values, also those inside a -l list, reach neither log nor console.
  const std::string input =
      "ps_efuse_operate -w -l {csu_jtag_dis:1 aes_key:5EC2E7A1} -chip X\n"
      "ps_efuse_operate -w -l {aes_key 5EC2E7A2}\n"
      "encrypt -mode aes128 -key [string repeat 5EC2E7A3 4] -plain_bit x.bit\n";
  auto r = RunConsole(dir, {"-log", "k.log"}, input);
  EXPECT_EQ(r.exit_code, 1) << r.err;  // the lines failed
  const std::string log = ReadFile(dir / "k.log");
  // Only the value behind "aes_key:" becomes stars; its neighbour csu_jtag_dis:1 and the -chip
  // option stay readable.
  EXPECT_NE(log.find("RUN-1002 : start command \"ps_efuse_operate -w -l csu_jtag_dis:1 aes_key:****** -chip X\""),
            std::string::npos)
      << log;
  for (const std::string& text : {log, ReadFile(dir / "k.logw"), r.out}) {
    EXPECT_EQ(text.find("5EC2E7A"), std::string::npos) << text;
  }
}

// Covers the ways a command line gets into Tcl's error trace: run directly, inside a caught body,
// through a variable, through a proc's arguments and through uplevel, which quotes the line more
// than once. The last row first unsets ::errorInfo, so masking must also work when the variable
// has to be created anew.
TEST(ConsoleProgram, ErrorInfoOfAFailedCommandHidesItsKey) {
  // The error information quotes the failed command lines; a key in them is
  // masked as in the log, in ::errorInfo and in the command's own
  // -errorinfo return option.
  struct Case {
    std::string line;
    bool options;  // the line catches into m and o
  } cases[] = {
      {"encrypt -mode aes128 -key 5EC2E7A100112233445566778899aabb -plain_bit missing.bit", false},
      {"encrypt -aes_key 5EC2E7A2 -plain_bit missing.bit", false},  // refused option
      {"bit_to_vec -hmac_key 5EC2E7A3 -svf missing.svf", false},
      {"catch {if 1 {encrypt -key 5EC2E7A4 -plain_bit missing.bit}} m o", true},
      {"set k 5EC2E7A5; catch {encrypt -mode aes128 -key $k -plain_bit missing.bit} m o", true},
      {"proc p args {encrypt -key [lindex $args 1]}; catch {p -hmac_key 5EC2E7A6}", false},
      {"catch {uplevel #0 {encrypt -key 5EC2E7A7 -plain_bit missing.bit}}", false},  // quoted twice
      {"set ::errorInfo {}; unset ::errorInfo; catch {uplevel #0 {encrypt -key 5EC2E7A8}}", false},
  };
  for (const auto& c : cases) {
    qn_test::TempDir dir;
    // The error trace has several lines; string map turns the newlines into "|" so that it prints
    // on one line behind "info=". The puts works after a failed line because the session goes on.
    std::string input = c.line + "\nputs \"info=[string map {\\n |} $::errorInfo]\"\n";
    // The variable o exists only in rows whose catch names it, so the other rows must not ask for
    // it.
    if (c.options) input += "puts \"opt=[string map {\\n |} [dict get $o -errorinfo]]\"\n";
    auto r = RunConsole(dir, {"-log", "k.log"}, input);
    const auto info = r.out.find("info=");
    ASSERT_NE(info, std::string::npos) << c.line << r.out;
    // The search starts at "info=", so stars in the error text that the command printed earlier do
    // not count.
    EXPECT_NE(r.out.find("******", info), std::string::npos) << c.line << r.out;
    if (c.options) EXPECT_NE(r.out.find("opt="), std::string::npos) << c.line << r.out;
    for (const std::string& text : {r.out, ReadFile(dir / "k.log")})
      EXPECT_EQ(text.find("5EC2E7A"), std::string::npos) << c.line << "\n" << text;
  }
}

// Opening the log would overwrite the script. The rows cover the same name, another spelling of
// the same path, and the log "s", whose second file "sw" is the script.
TEST(ConsoleProgram, LogNamingTheStartScriptIsRefused) {
  const struct {
    const char* log;
    const char* script;
  } cases[] = {{"s.tcl", "s.tcl"}, {"./s.tcl", "s.tcl"}, {"s", "sw"}};
  for (const auto& c : cases) {
    qn_test::TempDir dir;
    const std::string script = "puts started\n";
    qn_test::WriteFile(dir / c.script, script);
    auto r = RunConsole(dir, {"-log", c.log, c.script});
    // 2 sets this refusal apart from the 1 that a failed line or script gives.
    EXPECT_EQ(r.exit_code, 2) << c.log;
    EXPECT_NE(r.err.find("would replace the start script"), std::string::npos) << r.err;
    // The unchanged text shows that the refusal came before the log was opened for writing.
    EXPECT_EQ(ReadFile(dir / c.script), script) << c.log;
    EXPECT_EQ(r.out.find("started"), std::string::npos) << r.out;
  }
  // A log beside the script is fine.
  qn_test::TempDir dir;
  qn_test::WriteFile(dir / "s.tcl", "puts started\n");
  auto r = RunConsole(dir, {"-log", "s.log", "s.tcl"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("started"), std::string::npos) << r.out;
}

TEST(ConsoleProgram, DefaultLogNameAndTclLibrary) {
  qn_test::TempDir dir;
  // Second 0 is in 1970 only in GMT; in a zone west of it the year would be 1969, hence "-gmt 1".
  auto r = RunConsole(dir, {}, "clock format 0 -format %Y -gmt 1\nfile tail [info library]\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // clock lives in Tcl's script library: it works only when the library is found.
  EXPECT_NE(r.out.find("qn > 1970\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("qn > tcl8.6\n"), std::string::npos) << r.out;
  ASSERT_TRUE(fs::is_directory(dir / "log"));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir / "log")) names.push_back(e.path().filename().string());
  // directory_iterator gives no fixed order. Sorted, the ".log" name comes before the same name
  // with "w" added.
  std::sort(names.begin(), names.end());
  // Stops the test here on a wrong count, since names[0] and names[1] are read next.
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(qn_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.log)"))) << names[0];
  EXPECT_EQ(names[1], names[0] + "w");
}

// The rows separate three ways to end. "exit 0" after a failed line gives 0, because a number
// given to exit wins over the earlier failure; "go on" after a failed line ends the session but
// keeps the 1; and the end of the input gives 1 if a line failed. An error held by catch does not
// count as a failure, while a failing shell command such as false does.
TEST(ConsoleProgram, ExitCodesAndEndWords) {
  // A failed piped line makes the exit status 1 at the end of the input,
  // and the lines after it still run; exit N keeps N.
  struct Case {
    std::string input;
    int code;
    bool after_ran;
  } cases[] = {
      {"exit 3\nputs after\n", 3, false},
      {"exit\nputs after\n", 0, false},
      {"go on\nputs after\n", 0, false},
      {"go  on\nputs after\n", 1, true},  // not the end word: the system shell fails on it
      {"puts after\n", 0, true},
      {"echo after\n", 0, true},
      {"expr {1/0}\nputs after\n", 1, true},
      {"expr {1/0}\nputs after\ngo on\n", 1, true},
      {"expr {1/0}\nexit 0\n", 0, false},
      {"expr {1/0}\nexit 4\n", 4, false},
      {"catch {expr {1/0}}\nputs after\n", 0, true},
      {"bit_to_vec -svf missing.svf\nputs after\n", 1, true},
      {"bit_to_vec -bogus\nputs after\n", 1, true},
      {"false\nputs after\n", 1, true},
  };
  for (const auto& c : cases) {
    qn_test::TempDir dir;
    auto r = RunConsole(dir, {"-log", "x.log"}, c.input);
    EXPECT_EQ(r.exit_code, c.code) << c.input;
    // The text is the same whether Tcl's puts or the system shell's echo printed it, so one search
    // serves both kinds of row.
    EXPECT_EQ(r.out.find("qn > after") != std::string::npos, c.after_ran) << c.input << r.out;
  }
}

// A failing script stops at its error, yet the session goes on to the piped input and the status
// stays 1 although "expr 1" succeeds. In the last row, exit inside the script ends the program
// with its own number.
TEST(ConsoleProgram, FailedStartScriptSetsTheExitStatus) {
  struct Case {
    std::string script, input;
    int code;
  } cases[] = {
      {"puts started\n", "expr 1\n", 0},
      {"puts started\nerror boom\nputs never\n", "expr 1\n", 1},
      {"puts started\nbit_to_vec -svf missing.svf\n", "", 1},
      {"puts started\ncatch {error boom}\n", "", 0},
      {"puts started\n", "expr {1/0}\n", 1},
      {"puts started\nexit 5\n", "", 5},
  };
  for (const auto& c : cases) {
    qn_test::TempDir dir;
    qn_test::WriteFile(dir / "s.tcl", c.script);
    auto r = RunConsole(dir, {"-log", "x.log", "s.tcl"}, c.input);
    EXPECT_EQ(r.exit_code, c.code) << c.script << r.out;
    EXPECT_NE(r.out.find("started"), std::string::npos) << r.out;
    // Only the second script contains this word, behind its error; for the others the check holds
    // trivially.
    EXPECT_EQ(r.out.find("never"), std::string::npos) << r.out;
  }
}

// The space in the file name shows that a command line word reaches the shell as one argument and
// is not split again.
TEST(ConsoleProgram, StartScriptAndHistoryWord) {
  qn_test::TempDir dir;
  qn_test::WriteFile(dir / "my start.tcl", "puts started\nset x 5\n");
  // The blanks around history must not keep it from being recognised, and the repeated "expr 20"
  // must give one entry.
  auto r = RunConsole(dir, {"-log", "x.log", "my start.tcl"}, "expr 10\nexpr 20\nexpr 20\n  history  \n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  auto out = SplitLines(r.out);
  auto started = std::find(out.begin(), out.end(), "started");
  ASSERT_NE(started, out.end()) << r.out;
  ASSERT_NE(started + 1, out.end());
  // The script ends with "set x 5", whose value becomes the result of the whole script.
  EXPECT_EQ(*(started + 1), "5");  // the result of the sourced script
  // history prints the entries (a repeated line once), oldest first.
  auto h = std::find(out.begin(), out.end(), "qn > expr 10");
  ASSERT_NE(h, out.end()) << r.out;
  ASSERT_LT(std::distance(h, out.end()), 100);
  EXPECT_EQ(*(h + 1), "expr 20");
  // The next prompt follows directly after two entries, so neither a second "expr 20" nor the
  // history word itself is listed.
  EXPECT_EQ(*(h + 2), "qn > ");

  // A start script that does not exist shows Tcl's error text.
  qn_test::TempDir dir2;
  r = RunConsole(dir2, {"-log", "x.log", "missing.tcl"}, "");
  // The input is empty here, so the 1 comes from the script that could not be read.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("couldn't read file \"missing.tcl\""), std::string::npos) << r.out;
}

// Sends a real SIGSEGV to an idle program and follows the traces it leaves: the exit code, the
// dump file, the last log line and the console line.
TEST(ConsoleProgram, KilledBySegvLeavesDumpAndLogLine) {
  qn_test::TempDir dir;
  const std::string fifo = (dir / "in.fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Held open for writing so that the program waits for input.
  int writer = open(fifo.c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  qn_platform::SpawnOptions opts;
  opts.cwd = dir.path().string();
  opts.stdin_path = fifo;
  opts.stdout_path = (dir / "out.txt").string();
  opts.stderr_path = (dir / "err.txt").string();
  qn_platform::ChildProcess p;
  ASSERT_TRUE(p.Start({qn_test::StageBin("qn_commands_prompt").string(), "-log", "k.log"}, opts)) << p.error();
  // The prompt shows that the program has finished starting; a signal sent earlier could arrive
  // before its log exists.
  EXPECT_TRUE(WaitFor([&] { return ReadFile(dir / "out.txt").find("qn > ") != std::string::npos; }, 20000));
  ASSERT_TRUE(p.Kill(SIGSEGV));
  ASSERT_TRUE(p.Wait(20000));
  close(writer);
  // This is the shell's convention for a death by signal: SIGSEGV is 11 on Linux, so the code is
  // 139.
  EXPECT_EQ(p.exit_code(), 128 + SIGSEGV);

  std::string dump;
  // The dump's name has digits that the test cannot know beforehand, so the file is found by its
  // pattern and the name is then used to check the log.
  for (const auto& e : fs::directory_iterator(dir.path())) {
    std::string name = e.path().filename().string();
    if (std::regex_match(name, std::regex(R"(minidump-\d{8}-\d{6}\.dmp)"))) dump = name;
  }
  ASSERT_FALSE(dump.empty());
  EXPECT_NE(ReadFile(dir / dump).find("backtrace:"), std::string::npos);
  auto lines = SplitLines(ReadFile(dir / "k.log"));
  ASSERT_FALSE(lines.empty());
  // Being the last line also shows that nothing more was logged after the crash.
  EXPECT_EQ(lines.back(), "Oops! coredump " + dump);
  EXPECT_NE(ReadFile(dir / "out.txt").find("Oops! coredump " + dump), std::string::npos);
}

// Under a file-size limit a write fails with an error instead of ending
// the program: an output file is reported and leaves nothing behind, a log
// file that fills up says so once and the session goes on.
TEST(ConsoleProgram, FileSizeLimitFailsTheWriteNotTheProgram) {
  if (!fs::exists("/usr/bin/prlimit")) GTEST_SKIP() << "prlimit not installed";
  // The limit is 8192 bytes. The first row goes past it with the vector file, so the command fails
  // and the status is 1. The second goes past it with one 10000-character result in the log; the
  // commands themselves succeed, so the status stays 0 and "expr 6*7" still prints 42.
  struct Case {
    const char* name;
    std::string input;
    int code;
    std::string out, err;
  } cases[] = {
      {"output file", "bit_to_vec -svf big.svf -vec out.vec\nputs after\n", 1,
       "PRG-8002 ERROR: Cannot open file out.vec", ""},
      {"log file", "string repeat x 10000\nexpr 6*7\nexpr 6*7\n", 0, "qn > 42",
       "write logfile x.log failed: File too large"},
  };
  for (const auto& c : cases) {
    qn_test::TempDir dir;
    qn_test::WriteFile(dir / "big.svf", "STATE RESET;\nRUNTEST 20000 TCK;\n");  // 200 kB of vectors
    qn_test::RunOptions o;
    o.cwd = dir.path();
    o.stdin_text = c.input;
    o.unset_env = {"ZR_ROOT"};
    // prlimit sets the limit and then runs the program in its own place, so the limit does not
    // touch the test process, which still has to write its files.
    auto r = RunProgram("/usr/bin/prlimit",
                        {"--fsize=8192", "--", qn_test::StageBin("qn_commands_prompt").string(), "-log", "x.log"}, o);
    EXPECT_EQ(r.exit_code, c.code) << c.name << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << c.name << "\n" << r.out;
    // Compares only the start of the name, so a leftover temporary file such as "out.vec.tmp"
    // would be found too.
    for (const auto& e : fs::directory_iterator(dir.path()))
      EXPECT_NE(e.path().filename().string().rfind("out.vec", 0), 0u) << c.name << ": " << e.path();
    if (!c.err.empty()) {
      const auto at = r.err.find(c.err);
      EXPECT_NE(at, std::string::npos) << c.name << "\n" << r.err;
      // The text is cut off before "failed", so it also matches a message about x.logw; neither
      // file may report anything after the first message.
      EXPECT_EQ(r.err.find("write logfile x.log", at + 1), std::string::npos) << c.name << ": said once\n" << r.err;
    }
  }
}

// A log file on a full disk: each log file that stops taking lines says so
// once on standard error; the commands run as usual.
TEST(ConsoleProgram, FullLogFileIsSaidOnce) {
  // On Linux, opening /dev/full succeeds and a write to it fails with "No space left on device",
  // which gives a full disk without filling one.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // The first case fills one of the two log files, the second case both.
  const std::vector<std::vector<std::string>> cases = {{"f.log"}, {"f.log", "f.logw"}};
  for (const auto& full : cases) {
    qn_test::TempDir dir;
    // The links are in place before the program starts, so it opens the device under its usual log
    // names.
    for (const auto& name : full) fs::create_symlink("/dev/full", dir / name);
    auto r = RunConsole(dir, {"-log", "f.log"}, "expr 6*7\nexpr {1/0}\nlist_cable\nexpr 7*8\n");
    EXPECT_NE(r.out.find("qn > 56"), std::string::npos) << r.out;
    for (const std::string name : {"f.log", "f.logw"}) {
      const bool is_full = std::find(full.begin(), full.end(), name) != full.end();
      // The name is followed by " failed", which keeps a message about f.logw from being counted
      // for f.log.
      const std::string said = "write logfile " + name + " failed: No space left on device";
      const auto at = r.err.find(said);
      EXPECT_EQ(at != std::string::npos, is_full) << name << "\n" << r.err;
      if (at != std::string::npos) EXPECT_EQ(r.err.find(said, at + 1), std::string::npos) << r.err;
    }
    // When f.log alone is full, its partner must still get its lines: the two files fail
    // independently.
    if (full.size() == 1) EXPECT_TRUE(StartsWithBanner(ReadFile(dir / "f.logw")));
  }
}

// Calls MakeLogFileName in the test process. It takes a name by reference, leaves a given one
// alone, and fills an empty one after making the folder "log" in the current directory.
TEST(LogFileName, DefaultNameAndFolderFailures) {
  qn_test::TempDir dir;
  // The working directory belongs to the whole process, so it is saved here and put back at the
  // end; later tests would otherwise start in this temporary folder.
  const fs::path old = fs::current_path();
  fs::current_path(dir.path());
  std::string given = "keep.log";
  MakeLogFileName(given);
  EXPECT_EQ(given, "keep.log");
  EXPECT_FALSE(fs::exists(dir / "log"));

  std::string name;
  MakeLogFileName(name);
  EXPECT_TRUE(fs::is_directory(dir / "log"));
  // Compared with current_path() and not with dir, because the system reports the working
  // directory with symbolic links resolved and the two spellings can differ.
  EXPECT_EQ(fs::path(name).parent_path(), fs::current_path() / "log");
  EXPECT_TRUE(std::regex_match(fs::path(name).filename().string(),
                               std::regex(R"(qn_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.log)")))
      << name;
  std::string again;
  MakeLogFileName(again);  // the folder exists already
  EXPECT_FALSE(again.empty());

  // With a plain file in its place the folder cannot be made, and the function throws instead of
  // returning a name that cannot be used.
  fs::remove_all(dir / "log");
  qn_test::WriteFile(dir / "log", "a file, not a folder");
  std::string blocked;
  EXPECT_THROW(MakeLogFileName(blocked), fs::filesystem_error);
  fs::current_path(old);
}

// The same blocked folder as in the test above, seen from outside: the exception must not end the
// program. It reports the failure on standard error, runs the piped line without a log file and
// exits with 0.
TEST(ConsoleProgram, LogFolderThatCannotBeMadeDoesNotStopTheProgram) {
  qn_test::TempDir dir;
  qn_test::WriteFile(dir / "log", "a file where the log folder would go");
  auto r = RunConsole(dir, {}, "expr 1+1\n");
  EXPECT_EQ(r.exit_code, 0);
  // The message names the folder that could not be made, not a log file inside it.
  EXPECT_NE(r.err.find("create logfile " + (dir / "log").string() + " failed"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("qn > 2\n"), std::string::npos) << r.out;
}
