/*
 * Checks the product texts, how the installation root follows from ZR_ROOT or the program's path,
 * the banner as it lands in both log files, and a few machine facts. InitRootDir sets the root
 * that the folder getters read, so the tests call it before they look at a folder, and the
 * RootDirTest fixture puts ZR_ROOT back after each test. One test copies this executable into a
 * staged bin folder and runs the copy with a single test selected, to see the root derived from a
 * real location.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "log/log.h"
#include "platform/sysinfo.h"
#include "test_support.h"
#include "ui/product.h"

using qn_test::ReadFile;
using qn_test::SplitLines;
using qn_test::TempDir;

namespace {

TEST(Product, FixedTexts) {
  EXPECT_EQ(GetProductName(), "Scrivet");
  EXPECT_EQ(GetProductShortName(), "QN");
  EXPECT_EQ(GetVersionNumber(), "1.2.2");
  EXPECT_EQ(GetBuildNumber(), "190657");
  // The build number takes the place of the last version part: 1.2.2 with build 190657 gives
  // 1.2.190657. The banner checks repeat this string.
  EXPECT_EQ(GetFullVersion(), "1.2.190657");
  EXPECT_EQ(GetReleaseVersion(), "Release_2026.1");
  EXPECT_EQ(GetReleaseTitle(), "February 2026 Release_2026.1");
  EXPECT_EQ(GetCompanyName(), "Korvane");
  EXPECT_NE(GetCopyright().find(GetCompanyName()), std::string::npos);
}

TEST(Product, RootFromEnvironmentValue) {
  // A separator is added only where the value ends in none, so folder names can be appended
  // directly; a closing backslash counts as one.
  const struct {
    const char* value;
    const char* root;
  } cases[] = {
      {"/opt/suite", "/opt/suite/"},
      {"/opt/suite/", "/opt/suite/"},
      {"C:\\tools\\suite\\", "C:\\tools\\suite\\"},
      {"relative", "relative/"},
  };
  for (const auto& c : cases) EXPECT_EQ(RootFromEnvValue(c.value), c.root) << c.value;
}

TEST(Product, RootFromExecutableLocation) {
  // The path is resolved first, then the file name and four more characters go, enough for "bin"
  // and its separator: "/opt/suite/tools/" loses "ols/" and leaves "/opt/suite/to". "/a/" is
  // shorter than four, so the root is empty.
  const struct {
    const char* exe;
    const char* root;
  } cases[] = {
      {"/opt/suite/bin/qn_commands_prompt", "/opt/suite/"},
      {"/opt/suite/./bin/../bin/qn_commands_prompt", "/opt/suite/"},
      {"C:\\tools\\suite\\bin\\prog.exe", "C:\\tools\\suite\\"},
      // A folder name other than three letters gives a root that is not the
      // installation folder; short paths must not break the derivation.
      {"/opt/suite/tools/prog", "/opt/suite/to"},
      {"/a/prog", ""},
      {"prog", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RootFromExecutablePath(c.exe), c.root) << c.exe;
}

class RootDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied because a later setenv may invalidate the pointer from getenv. The flag
    // tells a variable set to an empty string from one that was not set.
    if (const char* v = std::getenv("ZR_ROOT")) saved_ = v, had_ = true;
  }
  void TearDown() override {
    if (had_) setenv("ZR_ROOT", saved_.c_str(), 1);
    else unsetenv("ZR_ROOT");
  }
  std::string saved_;
  bool had_ = false;
};

TEST_F(RootDirTest, EnvironmentWinsAndFoldersHangBelowTheRoot) {
  setenv("ZR_ROOT", "/tmp/zr_root_test", 1);
  // "prog" has no folder part and would give an empty root, so the expected folders can only come
  // from ZR_ROOT.
  InitRootDir("prog");
  EXPECT_EQ(GetRootDir(), "/tmp/zr_root_test/");
  EXPECT_EQ(GetArchDir(), "/tmp/zr_root_test/arch/");
  EXPECT_EQ(GetDocDir(), "/tmp/zr_root_test/doc/");
  EXPECT_EQ(GetLibDir(), "/tmp/zr_root_test/lib/");
}

TEST_F(RootDirTest, EmptyOrUnsetEnvironmentUsesTheProgramLocation) {
  // An empty ZR_ROOT must behave like a missing one and not yield "/" as the root.
  for (bool set_empty : {false, true}) {
    if (set_empty) setenv("ZR_ROOT", "", 1);
    else unsetenv("ZR_ROOT");
    InitRootDir("whatever");
    EXPECT_EQ(GetExecutableName(), platform::GetExecutablePath());
    EXPECT_EQ(GetRootDir(), RootFromExecutablePath(platform::GetExecutablePath()));
  }
}

TEST_F(RootDirTest, DiagnosticLinesOnlyWhenSwitchedOn) {
  setenv("ZR_ROOT", "/tmp/zr_diag", 1);
  ClearLogQueue();
  // The verbosity is the same for both calls, so only the debug switch can account for the two
  // records.
  SetLogVerbosity(4);
  InitRootDir("prog");
  EXPECT_EQ(LogQueueSize(), 0u);  // switch off
  SetDebugLogEnabled(true);
  InitRootDir("prog");
  // Switch and verbosity go back before the first ASSERT, which could otherwise leave them set for
  // later tests.
  SetDebugLogEnabled(false);
  SetLogVerbosity(0);
  auto records = SnapshotLogQueue();
  ClearLogQueue();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].text, "root_dir = /tmp/zr_diag/");
  EXPECT_EQ(records[0].module, "System");
  EXPECT_EQ(records[0].level, 'I');
  EXPECT_THAT(records[1].text, testing::MatchesRegex("Available Memory = [0-9]+MB"));
}

// Run by the test below inside a copy of this program: prints the root.
TEST_F(RootDirTest, PrintRootWhenAsked) {
  if (!std::getenv("QN_PRINT_ROOT")) GTEST_SKIP() << "only inside the staged copy";
  InitRootDir("prog");
  std::printf("ROOT=%s\nLIB=%s\n", GetRootDir().c_str(), GetLibDir().c_str());
}

TEST_F(RootDirTest, ProgramInABinFolderFindsTheFolderAbove) {
  TempDir dir;
  std::filesystem::create_directories(dir / "suite" / "bin");
  std::filesystem::path copy = dir / "suite" / "bin" / "prog";
  std::filesystem::copy_file(platform::GetExecutablePath(), copy);
  qn_test::RunOptions opts;
  opts.env["QN_PRINT_ROOT"] = "1";
  // An inherited ZR_ROOT would win over the location of the copy.
  opts.unset_env.push_back("ZR_ROOT");
  // Without the filter the copy would run this test too and stage another copy of itself.
  auto r = qn_test::RunProgram(copy, {"--gtest_filter=RootDirTest.PrintRootWhenAsked"}, opts);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Symbolic links in the temporary path are resolved, because the expected root is the resolved
  // form.
  std::string root = std::filesystem::weakly_canonical(dir.path() / "suite").string() + "/";
  EXPECT_NE(r.out.find("ROOT=" + root + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("LIB=" + root + "lib/\n"), std::string::npos) << r.out;
}

TEST(Banner, LayoutInLogAndWarningLog) {
  TempDir dir;
  std::string log = (dir / "b.log").string();
  InitRootDir("prog");
  ASSERT_TRUE(OpenLogFile(log));
  PrintBanner();
  // Closed before reading, so that both files are complete on disk.
  CloseLogFile();
  const std::string rule(60, '=');
  // The warning log has the log's name with a "w" added: b.log and b.logw.
  for (const std::string& file : {log, log + "w"}) {
    auto lines = SplitLines(ReadFile(file));
    ASSERT_EQ(lines.size(), 10u) << file;
    EXPECT_EQ(lines[0], rule);
    EXPECT_EQ(lines[1], "   Scrivet, V1.2.190657");
    EXPECT_EQ(lines[2], "   " + GetCopyright());
    EXPECT_EQ(lines[3], "   Executable = " + platform::GetExecutablePath());
    // The dot before the last day digit admits a blank, as in "Feb  5".
    EXPECT_THAT(lines[4], testing::MatchesRegex("   Built at =   [0-9][0-9]:[0-9][0-9]:[0-9][0-9] [A-Z][a-z][a-z] .[0-9] [0-9]+"));
    EXPECT_EQ(lines[5], "   Run by =     " + platform::GetUserName());
    EXPECT_THAT(lines[6], testing::MatchesRegex("   Run Date =   [A-Z][a-z][a-z] [A-Z][a-z][a-z] .[0-9] [0-9:]+ [0-9]+"));
    EXPECT_EQ(lines[7], "");
    EXPECT_EQ(lines[8], "   Run on =     " + platform::GetComputerName());
    EXPECT_EQ(lines[9], rule);
  }
}

TEST(SysInfo, MachineFacts) {
  char host[256] = {};
  // The last byte of the zeroed buffer is never written, so the name stays terminated even when it
  // is cut.
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(platform::GetComputerName(), host);
  EXPECT_FALSE(platform::GetUserName().empty());
  EXPECT_GT(platform::GetAvailablePhysicalMemoryMB(), 0);
  EXPECT_EQ(std::filesystem::path(platform::GetExecutablePath()).filename(), "test_product");
}

}  // namespace
