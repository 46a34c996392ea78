/*
 * Checks the crash file name on its own, then the crash handler from outside: a forked child moves
 * into a temporary folder, installs the handler, gives it an open log descriptor and dies by a
 * signal, while the parent waits and reads what is left on disk. The fork keeps the fatal signal
 * out of the test process. Exit codes 90 and 91 mark a child that could not change folder or that
 * survived its crash; both fail the WIFSIGNALED check.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "platform/crash_dump.h"
#include "test_support.h"

TEST(CrashDump, FileNameFormat) {
  char buf[260];
  size_t n = qn_platform::FormatCrashDumpName(buf, sizeof buf, 2026, 2, 3, 4, 5, 6);
  EXPECT_STREQ(buf, "minidump-20260203-040506.dmp");
  EXPECT_EQ(n, strlen(buf));
  // Twelve bytes hold eleven characters and the terminator.
  qn_platform::FormatCrashDumpName(buf, 12, 2026, 12, 31, 23, 59, 59);
  EXPECT_STREQ(buf, "minidump-20");  // cut to the buffer, always terminated
}

// A forked child installs the handler and crashes; the parent checks the
// report file and the log line.
TEST(CrashDump, FaultWritesReportAndLogLine) {
  qn_test::TempDir dir;
  std::string log = (dir / "run.log").string();
  qn_test::WriteFile(log, "first line\n");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(90);
    int fd = open(log.c_str(), O_WRONLY | O_APPEND);
    qn_platform::installCrashHandler();
    qn_platform::SetCrashLogDescriptor(fd);
    qn_platform::SetCrashConsoleEcho(false);
    volatile int* p = nullptr;
    *p = 1;  // fault
    _exit(91);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The child must still die by the signal itself after reporting, so that its parent sees the
  // real cause and not an exit code.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);

  std::string dump;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    std::string name = e.path().filename().string();
    if (std::regex_match(name, std::regex(R"(minidump-\d{8}-\d{6}\.dmp)"))) dump = name;
  }
  ASSERT_FALSE(dump.empty());
  std::string report = qn_test::ReadFile(dir / dump);
  EXPECT_NE(report.find("signal = 11 (SIGSEGV)"), std::string::npos);
  EXPECT_NE(report.find("backtrace:"), std::string::npos);
  auto lines = qn_test::SplitLines(qn_test::ReadFile(log));
  // Two lines show that the handler wrote one line and kept the text already in the log.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "first line");
  EXPECT_EQ(lines[1], "Oops! coredump " + dump);
}

// Mode 0555 lets no file be created in the working folder, yet the log line must still carry a
// report name. Root bypasses the mode bits, hence the skip.
TEST(CrashDump, ReadOnlyFolderStillNamesTheFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root can write anywhere";
  qn_test::TempDir dir;
  std::filesystem::create_directory(dir / "ro");
  std::string log = (dir / "run.log").string();
  qn_test::WriteFile(log, "");
  chmod((dir / "ro").c_str(), 0555);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir((dir / "ro").c_str()) != 0) _exit(90);
    qn_platform::installCrashHandler();
    qn_platform::SetCrashLogDescriptor(open(log.c_str(), O_WRONLY | O_APPEND));
    raise(SIGABRT);
    _exit(91);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  chmod((dir / "ro").c_str(), 0755);
  EXPECT_TRUE(std::filesystem::is_empty(dir / "ro"));
  std::string text = qn_test::ReadFile(log);
  EXPECT_TRUE(std::regex_match(text, std::regex("Oops! coredump minidump-\\d{8}-\\d{6}\\.dmp\n"))) << text;
}
