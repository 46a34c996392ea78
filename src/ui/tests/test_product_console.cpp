// The banner and the log files as the installed program writes them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support.h"

using qn_test::ReadFile;
using qn_test::SplitLines;

namespace {

// Each test runs the staged program in a temporary folder of its own, so relative log names land
// there and vanish with it.
class ProgramLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prog_ = qn_test::StageBin("qn_commands_prompt");
    // A missing program skips the tests instead of failing them, so this suite can run without
    // that target.
    if (!std::filesystem::exists(prog_)) GTEST_SKIP() << "program not built";
    opts_.cwd = dir_.path();
    opts_.timeout_ms = 30000;
  }
  qn_test::TempDir dir_;
  std::filesystem::path prog_;
  qn_test::RunOptions opts_;
};

TEST_F(ProgramLogTest, BannerOpensLogAndWarningLog) {
  auto r = qn_test::RunProgram(prog_, {"-log", "a.log"}, opts_);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const char* name : {"a.log", "a.logw"}) {
    auto lines = SplitLines(ReadFile(dir_ / name));
    // Only a lower bound: the program may log more lines after the ten of the banner.
    ASSERT_GE(lines.size(), 10u) << name;
    EXPECT_EQ(lines[0], std::string(60, '='));
    EXPECT_EQ(lines[1], "   Scrivet, V1.2.190657");
    EXPECT_EQ(lines[3], "   Executable = " + std::filesystem::weakly_canonical(prog_).string());
    EXPECT_EQ(lines[6].rfind("   Run Date =   ", 0), 0u);
    EXPECT_EQ(lines[7], "");
    EXPECT_EQ(lines[9], std::string(60, '='));
  }
  // The console shows the same banner.
  EXPECT_EQ(SplitLines(r.out).at(1), "   Scrivet, V1.2.190657");
}

TEST_F(ProgramLogTest, UncreatableLogIsReportedAndTheProgramGoesOn) {
  // The parent folder does not exist, so neither log can be opened. Both failures go to stderr,
  // while the banner still reaches the console and the exit code stays 0.
  auto r = qn_test::RunProgram(prog_, {"-log", "no_such_dir/a.log"}, opts_);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.err.find("create logfile no_such_dir/a.log failed\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("create logfile no_such_dir/a.logw failed\n"), std::string::npos) << r.err;
  EXPECT_EQ(SplitLines(r.out).at(1), "   Scrivet, V1.2.190657");
  // Opening a log must not create missing folders.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "no_such_dir"));
}

}  // namespace
