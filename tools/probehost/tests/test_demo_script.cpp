// scripts/demo.sh against the built tree: probehost started and stopped,
// the session connects, downloads the QV3 bitstream that sim_bit wrote
// (progress bar, DONE check), verifies and names the part.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "test_support.h"

namespace {

// The server that the demo started is gone, and so is its work folder.
void ExpectCleanedUp(const std::string& out, const std::filesystem::path& tmp) {
  const auto at = out.find("probehost (pid ");
  ASSERT_NE(at, std::string::npos) << out;
  const int pid = std::stoi(out.substr(at + 15));
  ASSERT_GT(pid, 0);
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  for (const auto& entry : std::filesystem::directory_iterator(tmp))
    EXPECT_NE(entry.path().filename().string().rfind("qn-demo.", 0), 0u) << entry.path();
}

TEST(DemoScript, RunsTheSessionAndStopsTheServer) {
  const std::filesystem::path script = QN_DEMO_SCRIPT;
  if (!std::filesystem::exists(qn_test::StageBin("qn_commands_prompt")) ||
      !std::filesystem::exists(qn_test::StageBin("probehost")))
    GTEST_SKIP() << "programs not built";
  qn_test::TempDir dir;
  qn_test::RunOptions opts;
  opts.cwd = dir.path();
  opts.env["QN_BUILD"] = qn_test::StageDir().parent_path().string();
  opts.env["TMPDIR"] = dir.path().string();
  opts.env["HOME"] = dir.path().string();
  opts.timeout_ms = 60000;
  auto r = qn_test::RunProgram("/bin/bash", {script.string()}, opts);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string& out = r.out;
  for (const std::string& line : {
           std::string("RUN-1002 : start command \"connect_cable -host_name 127.0.0.1:"),
           std::string("RUN-1002 : start command \"download -bit demo.bit\""),
           std::string("PRG-2014 : Chip validation success: QV3A20"),
           std::string("0%   10   20   30   40   50   60   70   80   90   100%\n"
                       "|----|----|----|----|----|----|----|----|----|----|\n"
                       "***************************************************\n"),
           std::string("RUN-1002 : start command \"download -bit demo.bit -mode x_rdbk\""),
           std::string("demo: QV3X20BG256 configured from demo.bit, DONE set, read back with 0 errors"),
           // The verify's frames came back from the simulated chain.
           std::string("DR 3904 TDI 0000"),
       })
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  for (const std::string& l : qn_test::SplitLines(out)) EXPECT_EQ(l.find("ERROR"), std::string::npos) << l;

  ExpectCleanedUp(out, dir.path());
}

TEST(DemoScript, ServerLostDuringTheSessionFailsTheDemo) {
  if (!std::filesystem::exists(qn_test::StageBin("qn_commands_prompt")) ||
      !std::filesystem::exists(qn_test::StageBin("probehost")))
    GTEST_SKIP() << "programs not built";
  qn_test::TempDir dir;
  qn_test::RunOptions opts;
  opts.cwd = dir.path();
  opts.env["QN_BUILD"] = qn_test::StageDir().parent_path().string();
  opts.env["TMPDIR"] = dir.path().string();
  opts.env["HOME"] = dir.path().string();
  // probehost takes further options from this variable: it drops the
  // connection in the middle of the long play.
  opts.env["QN_PROBEHOST_ARGS"] = "--drop-after 400000";
  opts.timeout_ms = 60000;
  auto r = qn_test::RunProgram("/bin/bash", {QN_DEMO_SCRIPT}, opts);
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("PRG-2014 : Chip validation success: QV3A20"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("demo: download demo.bit (configure the SRAM, then check DONE) failed"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find(" configured from demo.bit"), std::string::npos) << r.out;
  ExpectCleanedUp(r.out, dir.path());
}

}  // namespace

namespace {

TEST(DemoScript, RefusesATreeWithoutThePrograms) {
  qn_test::TempDir dir;
  qn_test::RunOptions opts;
  opts.cwd = dir.path();
  opts.env["QN_BUILD"] = (dir / "nothing").string();
  opts.env["TMPDIR"] = dir.path().string();
  opts.timeout_ms = 20000;
  auto r = qn_test::RunProgram("/bin/bash", {QN_DEMO_SCRIPT}, opts);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("demo: " + (dir / "nothing").string() + "/stage/bin/qn_commands_prompt is not built"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
