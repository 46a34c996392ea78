// The analysis commands from the console program: registered, checked by
// the dispatcher, and nested command lines that keep a file name one word.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

qn_test::RunResult RunConsole(const qn_test::TempDir& dir, const std::string& input) {
  qn_test::RunOptions o;
  o.cwd = dir.path();
  o.stdin_text = input;
  o.timeout_ms = 60000;
  o.unset_env = {"ZR_ROOT"};
  return qn_test::RunProgram(qn_test::StageBin("qn_commands_prompt"), {"-log", "a.log"}, o);
}

TEST(AnalysisConsole, CommandsRunFromTheShell) {
  qn_test::TempDir dir;
  qn_test::WriteFile(dir / "in.bin", "aab");
  const auto r = RunConsole(dir,
                            "get_bit_info -chip NW2A400FBG900 -fa 0x1a0505 -fo 10\n"
                            "huffman_compress -in in.bin\n"
                            "huffman_compress -in in.huf -decode\n"
                            "get_bit_info -chip NW2A400FBG900 -bit {t[exit 3].bit} -error {1}\n"
                            "puts survived\n");
  EXPECT_NE(r.exit_code, 3) << r.err;
  EXPECT_NE(r.out.find("survived"), std::string::npos) << r.out;
  const std::string log = qn_test::ReadFile(dir / "a.log");
  const auto lines = qn_test::SplitLines(log);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "PRG-1000 : wl = 3143, bl = 7786"), lines.end()) << log;
  EXPECT_EQ(qn_test::ReadFile(dir / "in.dec"), "aab");
  EXPECT_EQ(qn_test::ReadFile(dir / "in.ttf"), "4,0,0,0,63,246,43,14,128");
  // The nested bit_to_vec took the whole name as its file.
  EXPECT_NE(log.find("t[exit 3].bit"), std::string::npos) << log;
}

qn_test::RunResult RunWithSimBit(const qn_test::TempDir& dir, const std::string& device, const std::string& input) {
  auto b = qn_test::RunProgram(qn_test::StageBin("sim_bit"), {"-device", device, "-o", (dir / "t.bit").string()});
  EXPECT_EQ(b.exit_code, 0) << b.err;
  return RunConsole(dir, input);
}

std::vector<std::string> Reports(const std::string& out, const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& l : qn_test::SplitLines(out))
    if (l.find(prefix) != std::string::npos) found.push_back(l);
  return found;
}

// The eight-channel read-back generated from the bitstream places a failing
// line as the same read-back written to a file does.
TEST(AnalysisConsole, Jtag8FromTheBitstreamMatchesItsVectorFile) {
  qn_test::TempDir dir;
  auto w = RunWithSimBit(dir, "tr6_4", "puts rc=[catch {bit_to_vec -m x_rdbk -bit t.bit -jtag8 -vec v8.vec}]\n");
  ASSERT_NE(w.out.find("rc=0"), std::string::npos) << w.out;
  // A compared clock-high line well inside the frame reads.
  const auto lines = qn_test::SplitLines(qn_test::ReadFile(dir / "v8.vec"));
  size_t pick = 0, seen = 0;
  for (size_t i = 1; i < lines.size() && pick == 0; i += 2)
    if (lines[i].size() == 11 && lines[i].find_first_of("HL", 3) != std::string::npos && ++seen == 3000) pick = i;
  ASSERT_NE(pick, 0u);
  const std::string error = std::to_string(pick) + ":+..+....";
  auto r = RunConsole(dir, "puts rc=[catch {get_bit_info -m jtag8 -bit t.bit -vec v8.vec -matrix -error {" + error +
                               "}}]\n"
                               "puts rc=[catch {get_bit_info -m jtag8 -bit t.bit -error {" + error + "}}]\n");
  EXPECT_EQ(r.out.find("rc=1"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("not available"), std::string::npos) << r.out;
  const std::string log = qn_test::ReadFile(dir / "a.log");
  const auto placed = Reports(log, "error line " + std::to_string(pick) + " : wl = ");
  ASSERT_EQ(placed.size(), 2u) << log;
  EXPECT_EQ(placed[0], placed[1]);
}

// ERAM analysis of a flash family's vectors with its bitstream: a bitstream
// that carries no ERAM contents is said to, and the command fails.
TEST(AnalysisConsole, EramAnalysisNeedsTheBitstreamsEram) {
  qn_test::TempDir dir;
  auto r = RunWithSimBit(dir, "varkel_20",
                         "bit_to_vec -m x_rdbk -bit t.bit -vec q.vec\n"
                         "puts rc=[catch {get_bit_info -vec q.vec -bit t.bit -error {101}}]\n");
  EXPECT_NE(qn_test::ReadFile(dir / "a.log").find("PRG-8000 ERROR: Input bitstream doesn`t contain eram value, please check"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("rc=1"), std::string::npos) << r.out;
}

}  // namespace
