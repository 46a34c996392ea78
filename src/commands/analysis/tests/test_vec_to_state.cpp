// vec_to_state on .vec files that the engine wrote from SVF, and the
// streaming walker's shift records.
#include <gtest/gtest.h>
#include <tcl.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bits/tests/message_capture.h"
#include "commands/analysis/vec_replay.h"
#include "commands/command_handlers.h"
#include "config/svf/svf2vec.h"
#include "config/svf/svf_interp.h"
#include "config/svf/vec_svf.h"
#include "analysis_fixture.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using analysis_test::Crlf;

class VecToState : public analysis_test::Folder {
 protected:
  int Run(const std::vector<std::string>& words) { return Call(VecToStateCmd, "vec_to_state", words); }
  // An 8-bit IR scan of 0x0F and a 32-bit DR scan that expects 0x000000F0.
  void WriteEngineVec(const std::string& name) {
    cfg::Svf2Vec* engine = cfg::Svf2Vec::Instance();
    engine->Reset("");
    ASSERT_TRUE(GenVector(engine,
                          {"STATE RESET;", "STATE IDLE;", "SIR 8 TDI (0F);",
                           "SDR 32 TDI (00000000) TDO (000000F0) MASK (FFFFFFFF);", "RUNTEST 4 TCK;"},
                          false));
    ASSERT_TRUE(engine->WriteVecFile(name, false));
  }
};

TEST_F(VecToState, StatesScansNumbersAndFailMap) {
  WriteEngineVec("a.vec");
  qn_test::WriteFile("crlf.vec", Crlf(qn_test::ReadFile("a.vec")));
  ASSERT_EQ(Run({"-vec", "a.vec"}), TCL_OK) << messages_.text();
  const std::vector<std::string> lines = qn_test::SplitLines(qn_test::ReadFile("a.state"));
  const std::vector<std::string> ir = {"Select_DR_Scan", "Select_IR_Scan", "Capture_IR", "Shift_IR", "Exit1_IR",
                                       "TDI 8 (11110000); ", "TDO 8 (XXXXXXXX); ", "Update_IR"};
  EXPECT_NE(std::search(lines.begin(), lines.end(), ir.begin(), ir.end()), lines.end()) << qn_test::ReadFile("a.state");
  const std::string dr_tdo = "TDO 32 (LLLLHHHH" + std::string(24, 'L') + "); ";
  EXPECT_NE(std::find(lines.begin(), lines.end(), dr_tdo), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "TDI 32 (" + std::string(32, '0') + "); "), lines.end());
  // A CR LF copy gives the same states.
  ASSERT_EQ(Run({"-vec", "crlf.vec", "-output", "crlf.state"}), TCL_OK);
  EXPECT_EQ(qn_test::ReadFile("crlf.state"), qn_test::ReadFile("a.state"));

  // The number file: per scan its line numbers (a run of odd numbers), TDI, TDO.
  ASSERT_EQ(Run({"-vec", "a.vec", "-num"}), TCL_OK);
  const std::vector<std::string> num = qn_test::SplitLines(qn_test::ReadFile("a.num"));
  ASSERT_EQ(num.size(), 6u);
  std::vector<int> dr_lines;
  {
    std::istringstream s(num[3]);
    int v;
    while (s >> v) dr_lines.push_back(v);
  }
  ASSERT_EQ(dr_lines.size(), 32u);
  for (size_t k = 1; k < dr_lines.size(); ++k) EXPECT_EQ(dr_lines[k], dr_lines[k - 1] + 2);
  EXPECT_EQ(num[5], "LLLLHHHH" + std::string(24, 'L'));

  // Failing bits 0 (expected L) and 4 (expected H) of the DR scan, bit 4
  // named twice: '+' and '-' in sdr_map.sdr; the IR scan is not 32 long.
  qn_test::WriteFile("console.log", "PRG-9507 ERROR: line " + std::to_string(dr_lines[0]) +
                                        " read = 0x01   ref = 0x00\n"
                                        "PRG-9507 ERROR: line " + std::to_string(dr_lines[4]) +
                                        " read = 0x00   ref = 0x01\n"
                                        "PRG-9507 ERROR: line " + std::to_string(dr_lines[4]) +
                                        " read = 0x00   ref = 0x01\n");
  ASSERT_EQ(Run({"-vec", "a.vec", "-console", "console.log", "-sdr", "32"}), TCL_OK) << messages_.text();
  EXPECT_EQ(qn_test::ReadFile("sdr_map.sdr"), "+LLL-HHH" + std::string(24, 'L') + "\n");

  // With -output and -num the file holds the number lines only.
  ASSERT_EQ(Run({"-vec", "a.vec", "-num", "-output", "both.txt"}), TCL_OK);
  EXPECT_EQ(qn_test::ReadFile("both.txt"), qn_test::ReadFile("a.num"));
}

TEST_F(VecToState, Failures) {
  EXPECT_EQ(Run({"-vec", "missing.vec"}), TCL_ERROR);
  EXPECT_TRUE(messages_.Contains("PRG-8000 ERROR: Can`t open input vector file, please check"));
  qn_test::WriteFile("empty.vec", "");
  messages_.clear();
  EXPECT_EQ(Run({"-vec", "empty.vec"}), TCL_ERROR);
  EXPECT_TRUE(messages_.Contains("Get vector content failed from file empty.vec."));
  qn_test::WriteFile("short.vec", "0000\n101\n");
  messages_.clear();
  EXPECT_EQ(Run({"-vec", "short.vec"}), TCL_ERROR);
  EXPECT_TRUE(messages_.Contains("Invalid vector line 2 in short.vec")) << messages_.text();
  EXPECT_FALSE(fs::exists("short.state"));

  WriteEngineVec("b.vec");
  // -console without -sdr: the state file is written, the command fails.
  qn_test::WriteFile("c.log", "");
  messages_.clear();
  EXPECT_EQ(Run({"-vec", "b.vec", "-console", "c.log"}), TCL_ERROR);
  EXPECT_TRUE(messages_.Contains("sdr is a necessary parameter when chosing -console"));
  EXPECT_TRUE(fs::exists("b.state"));
  // An unreadable console log fails after the state file.
  messages_.clear();
  EXPECT_EQ(Run({"-vec", "b.vec", "-console", "none.log", "-sdr", "32"}), TCL_ERROR);
  EXPECT_TRUE(messages_.Contains("cannot read the log file none.log"));
  // Outputs that cannot be created.
  messages_.clear();
  EXPECT_EQ(Run({"-vec", "b.vec", "-output", "no/such/dir.state"}), TCL_ERROR);
  EXPECT_TRUE(messages_.Contains("PRG-8002 ERROR: Cannot open file no/such/dir.state"));
  // A name without ".vec" gets the suffix appended, never the input's name.
  fs::copy_file("b.vec", "plain");
  ASSERT_EQ(Run({"-vec", "plain", "-num"}), TCL_OK);
  EXPECT_TRUE(fs::exists("plain.state"));
  EXPECT_TRUE(fs::exists("plain.num"));
  EXPECT_EQ(qn_test::ReadFile("plain"), qn_test::ReadFile("b.vec"));
}

TEST(VecSvfStreamWalk, RecordsLineRunsAndThinning) {
  struct Sink : cfg::VecShiftSink {
    std::vector<cfg::StreamShift> shifts;
    std::vector<std::string> states;
    void OnState(const char* n) override { states.emplace_back(n); }
    void OnShift(const cfg::StreamShift& s) override { shifts.push_back(s); }
  };
  // Rows "<tck><tdi><tms><tdo>": two clock phases each; repeated phases
  // collapse to their last row; the last row is never used.
  std::string vec;
  const std::string tms = "0100011";  // to IDLE, then a 2-bit DR shift
  const std::string tdi = "0000110";
  for (size_t i = 0; i < tms.size(); ++i) {
    vec += std::string("0") + tdi[i] + tms[i] + "X\n";
    vec += std::string("0") + tdi[i] + tms[i] + "X\n";  // same phase again
    vec += std::string("1") + tdi[i] + tms[i] + "H\n";
  }
  vec += "0000\n";
  Sink sink;
  cfg::VecSvfStream walker(sink);
  analysis::VecLineSource source(vec);
  ASSERT_TRUE(analysis::ReplayThinnedVec(source, walker));
  ASSERT_EQ(sink.shifts.size(), 1u);
  EXPECT_EQ(sink.shifts[0].tdi, "11");
  EXPECT_EQ(sink.shifts[0].lines.count, 2u);
  EXPECT_EQ(sink.shifts[0].lines.first, 9);
  EXPECT_EQ(sink.shifts[0].lines.step, 2);
  EXPECT_EQ(sink.shifts[0].lines.Find(11), 1u);
  EXPECT_EQ(sink.shifts[0].lines.Find(10), 2u);
  // Numbers off a run are kept one by one.
  cfg::LineRun r;
  for (int n : {1, 3, 5, 9}) r.Add(n);
  EXPECT_EQ(r.count, 4u);
  EXPECT_EQ(r.At(2), 5);
  EXPECT_EQ(r.Last(), 9);
  EXPECT_EQ(r.Find(9), 3u);
  EXPECT_EQ(r.Find(7), 4u);
}

}  // namespace
