#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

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

namespace {

// 'Z' for a zombie, ' ' when the process is gone.
char ProcessState(pid_t pid) {
  const std::string stat = qn_test::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() ? ' ' : stat[paren + 2];
}

bool Ended(pid_t pid) {
  const char s = ProcessState(pid);
  return s == ' ' || s == 'Z' || s == 'X';
}

}  // namespace

// A child lives as long as the process that started it, not as long as
// the thread: it outlives a worker thread that started it and ends when
// its parent is killed.
TEST(ChildProcess, EndsWithItsParentNotWithTheStartingThread) {
  struct Case {
    const char* what;
    bool from_thread;
  } cases[] = {{"started by the main thread", false}, {"started by a thread that has ended", true}};
  for (const Case& c : cases) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t parent = fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
      // The parent of the sleeper: reports its pid, then waits to be killed.
      close(report[0]);
      pid_t sleeper = -1;
      auto start = [&] {
        ChildProcess p;
        if (p.Start({"sleep", "60"})) sleeper = p.pid();
      };
      if (c.from_thread)
        std::thread(start).join();
      else
        start();
      if (write(report[1], &sleeper, sizeof sleeper) != sizeof sleeper) _exit(2);
      for (;;) pause();
    }
    close(report[1]);
    pid_t sleeper = -1;
    ASSERT_EQ(read(report[0], &sleeper, sizeof sleeper), static_cast<ssize_t>(sizeof sleeper)) << c.what;
    close(report[0]);
    ASSERT_GT(sleeper, 0) << c.what;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(Ended(sleeper)) << c.what << ": the child ended before its parent";
    kill(parent, SIGKILL);
    int status = 0;
    waitpid(parent, &status, 0);
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
      ended = Ended(sleeper);
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(ended) << c.what << ": the child outlived its killed parent";
    if (!ended) kill(sleeper, SIGKILL);
  }
}

// Starting a child copies none of this process's memory: a fork would leave
// every page write-protected for the parent, and a large process (a tool
// holding a bitstream) would take a fault on each page it writes after each
// server or helper it starts.
TEST(ChildProcess, StartingAChildLeavesTheParentsPagesWritable) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a thread-checked build forks its children";
#endif
  constexpr size_t kBytes = 64u << 20;
  std::unique_ptr<char[]> buffer(new char[kBytes]);
  std::memset(buffer.get(), 1, kBytes);
  ChildProcess child;
  ASSERT_TRUE(child.Start({"true"}));
  ASSERT_TRUE(child.Wait());
  EXPECT_EQ(child.exit_code(), 0);
  struct rusage before = {}, after = {};
  getrusage(RUSAGE_THREAD, &before);
  std::memset(buffer.get(), 2, kBytes);
  getrusage(RUSAGE_THREAD, &after);
  // 16,384 pages: a copy-on-write mark on each would fault on every one.
  EXPECT_LT(after.ru_minflt - before.ru_minflt, 1000) << "the parent's pages faulted after the child's start";
}
