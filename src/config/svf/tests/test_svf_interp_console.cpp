// The SVF road from the program's console: bit_to_vec -svf, debug_mode,
// export_program_log and program_svf.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Each test gets a fresh fixture from gtest, so it starts with its own working directory and
// cannot see files written by another test. A test writes its inputs into dir_, runs one script
// through Shell, then checks the exit code, the captured output and the files left behind.
class SvfConsoleTest : public ::testing::Test {
 protected:
  // GTEST_SKIP returns from SetUp and the test body does not run, so an unbuilt program shows as
  // skipped, not failed. Because cwd is the temp directory, scripts can use bare names such as
  // f.svf, and those are the same files the checks read through dir_.
  void SetUp() override {
    program_ = qn_test::StageBin("qn_commands_prompt");
    if (!std::filesystem::exists(program_)) GTEST_SKIP() << "program not built";
    opts_.cwd = dir_.path();
    opts_.env["ZR_ROOT"] = qn_test::StageDir().string();
    opts_.env["HOME"] = dir_.path().string();
  }
  // Every call starts a new process, so state such as debug_mode or the recorded log lasts only
  // within one input string. Commands that depend on each other must go in the same call.
  qn_test::RunResult Shell(const std::string& input) {
    opts_.stdin_text = input;
    return qn_test::RunProgram(program_, {"-log", (dir_ / "run.log").string()}, opts_);
  }
  std::filesystem::path program_;
  qn_test::TempDir dir_;
  qn_test::RunOptions opts_;
};

TEST_F(SvfConsoleTest, BitToVecWritesTheEngineRendering) {
  qn_test::WriteFile(dir_ / "f.svf", "STATE IDLE ;\nSDR 1 TDI (1) ;\n");
  qn_test::WriteFile(dir_ / "g.svf", "STATE IDLE ; SDR 1 TDI (1) ; // on one line\n");
  auto r = Shell("bit_to_vec -svf f.svf -vec f.vec -rz\nbit_to_vec -svf g.svf -vec g.vec -rz\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Second character is TDI, third is TMS. STATE IDLE gives one clock with TMS 0. The one-bit SDR
  // then walks the TAP with TMS 1,0,0 to Shift-DR, shifts its bit as 111X while TMS 1 leaves that
  // state, and returns to idle with TMS 1,0: seven lines in all.
  const std::vector<std::string> expected = {"100X", "101X", "100X", "100X", "111X", "101X", "100X"};
  EXPECT_EQ(qn_test::SplitLines(qn_test::ReadFile(dir_ / "f.vec")), expected);
  EXPECT_EQ(qn_test::SplitLines(qn_test::ReadFile(dir_ / "g.vec")), expected);
}

TEST_F(SvfConsoleTest, BitToVecRefusals) {
  qn_test::WriteFile(dir_ / "f.svf", "STATE IDLE ;\n");
  qn_test::WriteFile(dir_ / "in.vec", "STATE IDLE ;\n");
  // Tcl's catch absorbs each failure, so the script reaches its end and the exit code stays 0. The
  // refusals therefore show only in the output.
  auto r = Shell("catch {bit_to_vec -svf f.svf -vec f.txt}\n"
                 "catch {bit_to_vec -svf f.svf -m nosuch}\n"
                 "catch {bit_to_vec -svf f.svf -chip NW2P35FBG484}\n"
                 "catch {bit_to_vec -svf missing.svf}\n"
                 "catch {bit_to_vec -bit a.bit}\n"
                 "catch {bit_to_vec -svf in.vec -vec in.vec}\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  for (const char* line : {"PRG-8003 ERROR: BitToVec: the vec file(f.txt) is invalid",
                           "PRG-9026 ERROR: Invalid mode type: nosuch",
                           // The NW driver takes the command; it needs a bitstream.
                           "PRG-8000 ERROR: Please specify a bit file as input!",
                           "PRG-8002 ERROR: Cannot open file missing.svf",
                           "PRG-8002 ERROR: Cannot open file a.bit",
                           // The input is never replaced by the output.
                           "PRG-8002 ERROR: Cannot open file in.vec"}) {
    // Each message is searched for in the whole output, so neither their order nor which command
    // printed them is checked.
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "f.txt"));
  EXPECT_EQ(qn_test::ReadFile(dir_ / "in.vec"), "STATE IDLE ;\n");
}

TEST_F(SvfConsoleTest, ProgramLogFollowsDebugMode) {
  qn_test::WriteFile(dir_ / "f.svf", "STATE IDLE ;\nSIR 8 TDI (06) ;\nSDR 8 TDI (a5) ;\nRUNTEST 10 TCK ;\n");
  // The final debug_mode is deliberately left outside catch, so its error becomes the exit code of
  // the process.
  auto r = Shell(
      "debug_mode ON\n"
      "bit_to_vec -svf f.svf\n"
      "export_program_log -svf log.svf\n"
      "debug_mode OFF\n"
      "catch {export_program_log -svf off.svf} msg\n"
      "puts \"result=$msg\"\n"
      "debug_mode maybe\n");
  EXPECT_EQ(r.exit_code, 1) << r.err;  // the last line failed
  EXPECT_EQ(qn_test::ReadFile(dir_ / "log.svf"),
            "//generate vector\nSTATE IDLE ;\nSIR 8 TDI (06) ;\nSDR 8 TDI (a5) ;\nRUNTEST 10 TCK ;\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "off.svf"));
  EXPECT_NE(r.out.find("result=Logging option is off"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("PRG-8000 ERROR: Unkown ON/OFF status."), std::string::npos) << r.out;
}

TEST_F(SvfConsoleTest, ProgramLogIsNeverWrittenOverTheSvfThatWasRun) {
  const std::string good = "STATE IDLE ;\nSDR 8 TDI (a5) ;\n";
  const std::string bad = "STATE IDLE ;\nSDR 12 TDI (FF) ;\n";
  qn_test::WriteFile(dir_ / "f.svf", good);
  qn_test::WriteFile(dir_ / "bad.svf", bad);
  // Here catch is used for its return value, 1 for an error and 0 for success, which puts prints
  // as same=, failed= and other=. A file stays protected even when its run failed, as bad.svf
  // shows.
  auto r = Shell(
      "export_program_log -help\n"
      "debug_mode ON\n"
      "bit_to_vec -svf f.svf\n"
      "puts \"same=[catch {export_program_log -svf f.svf}]\"\n"
      "catch {program_svf -svf bad.svf}\n"
      "puts \"failed=[catch {export_program_log -svf bad.svf}]\"\n"
      "puts \"other=[catch {export_program_log -svf log.svf}]\"\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Writes the program log (the SVF statements recorded while debug_mode is ON) to the SVF file "
                       "named by -svf;"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("PRG-8002 ERROR: Cannot open file f.svf"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("PRG-8002 ERROR: Cannot open file bad.svf"), std::string::npos) << r.out;
  for (const char* rc : {"same=1", "failed=1", "other=0"}) EXPECT_NE(r.out.find(rc), std::string::npos) << rc << r.out;
  EXPECT_EQ(qn_test::ReadFile(dir_ / "f.svf"), good);
  EXPECT_EQ(qn_test::ReadFile(dir_ / "bad.svf"), bad);
  // The log holds only the latest run: nothing from f.svf remains, and bad.svf contributes the one
  // statement before its failing SDR.
  EXPECT_EQ(qn_test::ReadFile(dir_ / "log.svf"), "//generate vector\nSTATE IDLE ;\n");
}

TEST_F(SvfConsoleTest, StatementErrorPlaysNothing) {
  qn_test::WriteFile(dir_ / "bad.svf", "SDR 12 TDI (FF) ;\n");
  // The second argument of catch receives the result or error message, not the numeric code, so
  // rc= and vec= print text.
  auto r = Shell("catch {program_svf -svf bad.svf} rc\nputs \"rc=$rc\"\n"
                 "catch {bit_to_vec -svf bad.svf -vec bad.vec} rc\nputs \"vec=$rc\"\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("PRG-9010 ERROR: GenVector line 0 invalid command SDR, the TDI data is less than 12 bits."),
            std::string::npos)
      << r.out;
  // Nothing reached a cable: no open attempt, no success report.
  EXPECT_EQ(r.out.find("PRG-9505"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("successfully"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "bad.vec"));
  EXPECT_NE(r.out.find("PRG-9028"), std::string::npos) << r.out;
}

TEST_F(SvfConsoleTest, FileEndingInsideAStatementPlaysNothing) {
  // The valid STATE IDLE comes first on purpose: a cut-off later statement must stop the whole
  // file before a cable is opened, not after the good part has played.
  qn_test::WriteFile(dir_ / "cut.svf", "STATE IDLE ;\nSDR 64 TDI (0000");
  auto r = Shell("catch {program_svf -svf cut.svf} rc\nputs \"rc=$rc\"\n"
                 "catch {bit_to_vec -svf cut.svf -vec cut.vec} rc\nputs \"vec=$rc\"\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string error = "PRG-9010 ERROR: GenVector line 1 invalid command SDR, the last statement does not end with ';'.";
  const size_t first = r.out.find(error);
  // This must be an ASSERT: if nothing were found, first + 1 would wrap to 0 and the next search
  // would start over from the beginning.
  ASSERT_NE(first, std::string::npos) << r.out;
  EXPECT_NE(r.out.find(error, first + 1), std::string::npos) << "reported by both commands\n" << r.out;
  EXPECT_EQ(r.out.find("PRG-9505"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("successfully"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("PRG-9028"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "cut.vec"));
}

}  // namespace
