// gen_tandem_bit through the console of the installed program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/packet/tests/bit_writer.h"
#include "test_support.h"

namespace {

// Runs the command through the installed program, with the script fed to its standard input; the
// test is skipped when that program has not been built.
TEST(TandemConsole, WritesTheStreamAndRefusesStageThree) {
  const auto prog = qn_test::StageBin("qn_commands_prompt");
  if (!std::filesystem::exists(prog)) GTEST_SKIP() << "program not built";
  qn_test::TempDir dir;
  qn_test::WriteFile(dir / "a.txt", "1234\n10 = 55\n");
  qn_test::RunOptions opts;
  // The script uses relative names, so the program has to start in the temporary directory to find
  // a.txt and to leave t.bin there.
  opts.cwd = dir.path();
  opts.timeout_ms = 30000;
  opts.stdin_text =
      "gen_tandem_bit -bin t.bin -stage 1 -axis a.txt\n"
      "gen_tandem_bit -bin t3.bin -stage 3 -axis a.txt\n"
      "exit\n";
  auto r = qn_test::RunProgram(prog, {}, opts);
  EXPECT_NE(r.out.find("PRG-8000 ERROR: Input stage is: 3, only support 1/2"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(dir / "t3.bin"));

  const std::string b = qn_test::ReadFile(dir / "t.bin");
  ASSERT_EQ(b.size() % 64, 0u) << "a whole number of 16-word blocks";
  // Leading words and the done command with its CRC.
  EXPECT_EQ(b.substr(0, 12), bitw::EncodeBin({0xFFFFFFFFu, 0xDDBB6622u, 0xFFFFFF00u}));
  const std::string axis = bitw::EncodeBin({0x91B00004u, 0x00003234u, 0x00000010u, 0x00000055u});
  EXPECT_NE(b.find(axis), std::string::npos);
  EXPECT_NE(b.find(bitw::EncodeBin({0x90300002u, 0x00000005u, 0x1655E833u})), std::string::npos);
}

}  // namespace
