// scripts/demo.sh against the built tree: probehost started and stopped,
// the session connects, downloads the QV3 bitstream that sim_bit wrote
// (progress bar, DONE check), verifies and names the part.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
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
  // The closing line names the part, and the scans come before it.
  std::vector<std::string> lines = qn_test::SplitLines(out);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "demo: QV3X20BG256 configured from demo.bit, DONE set, read back with 0 errors") << out;
  EXPECT_LT(out.find("last scans seen by the simulated chain:"), out.rfind("demo: QV3X20BG256")) << out;
  // A warning the demo shows is one it explains before it comes.
  for (const std::string& l : lines) {
    if (l.find("WARNING") == std::string::npos) continue;
    EXPECT_EQ(l.rfind("PRG-5006 WARNING: Cannot find mask file for demo.bit", 0), 0u) << l;
    EXPECT_LT(out.find("the warning PRG-5006"), out.find(l)) << out;
  }

  ExpectCleanedUp(out, dir.path());
}

// Sends `bytes` on the window's control channel and waits until the
// program has read them and dropped the connection.
bool SendOnChannel(const std::filesystem::path& channel, const std::string& bytes) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string p = channel.string();
  if (p.size() >= sizeof addr.sun_path) {
    close(fd);
    return false;
  }
  memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                  write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  char c;
  if (ok) (void)read(fd, &c, 1);
  close(fd);
  return ok;
}

// The window demo: its server dialog connects to the demo's server, which
// already answers, so no second server is started and nothing goes wrong
// on standard error; exit on the control channel closes the window and the
// demo's server stops.
TEST(DemoScript, WindowOpensWithNoErrorLineAndClosesOnTheChannel) {
  const std::filesystem::path script = QN_DEMO_SCRIPT;
  if (!std::filesystem::exists(qn_test::StageBin("qn_commands_prompt")) ||
      !std::filesystem::exists(qn_test::StageBin("probehost")))
    GTEST_SKIP() << "programs not built";
  if (!getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (xvfb-run)";
  qn_test::TempDir dir;
  const std::filesystem::path runtime = dir / "runtime";
  std::filesystem::create_directory(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  qn_platform::SpawnOptions o;
  o.cwd = dir.path().string();
  o.env = {"QN_BUILD=" + qn_test::StageDir().parent_path().string(), "TMPDIR=" + dir.path().string(),
           "XDG_RUNTIME_DIR=" + runtime.string()};
  o.stdout_path = (dir / "out.txt").string();
  o.stderr_path = (dir / "err.txt").string();
  o.stdin_path = "/dev/null";
  qn_platform::ChildProcess demo;
  ASSERT_TRUE(demo.Start({"/bin/bash", script.string(), "--window"}, o));
  const std::filesystem::path channel = dir / "ScrivetGui Channel";
  bool open = false;
  for (int i = 0; i < 300 && !open; ++i) {
    open = std::filesystem::exists(channel);
    if (!open) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The window is built (its server dialog has run its command line) once
  // the channel listens; give a wrongly started server time to say so.
  if (open) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const bool sent = open && SendOnChannel(channel, "exit");
  const bool ended = demo.Wait(60000);
  if (!ended) {
    demo.Kill(9);
    demo.Wait(5000);
  }
  ASSERT_TRUE(open) << qn_test::ReadFile(dir / "err.txt");
  EXPECT_TRUE(sent);
  ASSERT_TRUE(ended);
  EXPECT_EQ(demo.exit_code(), 0) << qn_test::ReadFile(dir / "err.txt");
  const std::string err = qn_test::ReadFile(dir / "err.txt");
  EXPECT_EQ(err, "") << err;
  ExpectCleanedUp(qn_test::ReadFile(dir / "out.txt"), dir.path());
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
