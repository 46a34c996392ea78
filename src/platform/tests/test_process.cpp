#include <gtest/gtest.h>

#include <signal.h>

#include "platform/process.h"
#include "test_support.h"

using qn_platform::ChildProcess;
using qn_platform::RunChildProcess;
using qn_platform::SpawnOptions;

TEST(ChildProcess, ExitCodesAndArgumentsStayWords) {
  qn_test::TempDir dir;
  // A word with blanks, quotes and a semicolon reaches the child as one
  // argument: nothing is interpreted by a shell.
  SpawnOptions opts;
  opts.stdout_path = (dir / "out.txt").string();
  opts.cwd = dir.path().string();
  EXPECT_EQ(RunChildProcess({"printf", "%s|", "a b", "x;rm -rf y", "$HOME"}, opts), 0);
  EXPECT_EQ(qn_test::ReadFile(dir / "out.txt"), "a b|x;rm -rf y|$HOME|");

  EXPECT_EQ(RunChildProcess({"/bin/sh", "-c", "exit 7"}), 7);
  EXPECT_EQ(RunChildProcess({"/nonexistent/program"}), -1);

  ChildProcess p;
  EXPECT_FALSE(p.Start({}));
  EXPECT_FALSE(p.Start({"no-such-program-qn"}));
  EXPECT_FALSE(p.error().empty());
}

TEST(ChildProcess, EnvironmentWorkingFolderAndKill) {
  qn_test::TempDir dir;
  SpawnOptions opts;
  opts.cwd = dir.path().string();
  opts.env = {"QN_TEST_VALUE=one two", "HOME=/nowhere"};
  opts.stdout_path = "env.txt";
  EXPECT_EQ(RunChildProcess({"/bin/sh", "-c", "echo \"$QN_TEST_VALUE:$HOME:$(pwd)\""}, opts), 0);
  EXPECT_EQ(qn_test::ReadFile(dir / "env.txt"), "one two:/nowhere:" + dir.path().string() + "\n");

  ChildProcess sleeper;
  ASSERT_TRUE(sleeper.Start({"sleep", "30"}));
  EXPECT_TRUE(sleeper.running());
  EXPECT_FALSE(sleeper.Wait(50));  // still running after the time limit
  EXPECT_TRUE(sleeper.Kill(SIGTERM));
  ASSERT_TRUE(sleeper.Wait(5000));
  EXPECT_EQ(sleeper.exit_code(), 128 + SIGTERM);
  EXPECT_FALSE(sleeper.running());
  EXPECT_FALSE(sleeper.Kill());
}

TEST(ChildProcess, ExecutablePathIsAbsolute) {
  std::string exe = qn_platform::CurrentExecutablePath();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(exe[0], '/');
  EXPECT_NE(exe.find("test_platform_console"), std::string::npos);
}
