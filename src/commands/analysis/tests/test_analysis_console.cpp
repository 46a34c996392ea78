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

}  // namespace
