// scripts/demo.sh against the built tree: probehost started and stopped,
// the session connects, reads the chain's IDCODEs and plays the SVF file.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "arch/open_constants.h"
#include "test_support.h"

namespace {

std::string Hex8(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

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
  // The first device of the chain file is the most significant word.
  const std::string idcodes = "\t" + Hex8(arch_const::kIdcodeNw2_100) + Hex8(arch_const::kIdcodeTr7_4) + "\n";
  for (const std::string& line : {
           std::string("RUN-1002 : start command \"connect_cable -host_name 127.0.0.1:"),
           std::string("PRG-1000 : Current download will using one cable, host: 127.0.0.1, port: "),
           "PRG-2507 : PrintRdbk:  TDO : \n" + idcodes,
           std::string("PRG-2505 : ProgramSvf:  program idcode.svf successfully"),
           std::string("0%   10   20   30   40   50   60   70   80   90   100%\n"
                       "|----|----|----|----|----|----|----|----|----|----|\n"
                       "***************************************************\n"),
           std::string("PRG-2505 : ProgramSvf:  program pattern.svf successfully"),
           std::string("demo finished"),
           std::string("DR 33 TDI 000000000 TDO 181ffdc22"),
       })
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;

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
  opts.env["QN_PROBEHOST_ARGS"] = "--drop-after 2000";
  opts.timeout_ms = 60000;
  auto r = qn_test::RunProgram("/bin/bash", {QN_DEMO_SCRIPT}, opts);
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("PRG-2505 : ProgramSvf:  program idcode.svf successfully"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("demo: write, wait and check a register with an SVF file failed"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("demo finished"), std::string::npos) << r.out;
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
