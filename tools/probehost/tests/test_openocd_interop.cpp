// openocd's remote bit-bang driver plays an SVF file into probehost; the
// scan log must hold the file's IR and DR scans with the chain's answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "jtag_chain.h"
#include "loopback_wait.h"
#include "platform/process.h"
#include "probehost_start.h"
#include "sim_bit.h"
#include "test_support.h"

namespace {

// The player has left, but the server may still be working through the
// last bytes it sent: wait until the scan log stops growing, then stop the
// server.
void StopWhenLogIsQuiet(qn_platform::ChildProcess& server, const std::filesystem::path& log) {
  std::uintmax_t last = static_cast<std::uintmax_t>(-1);
  for (int quiet = 0, round = 0; quiet < 3 && round < 100; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(log, ec);
    quiet = (!ec && size == last) ? quiet + 1 : 0;
    last = ec ? last : size;
  }
  server.Kill(9);
  server.Wait(5000);
}

TEST(OpenocdInterop, SvfScansReachTheSimulatedChain) {
  if (!std::filesystem::exists("/usr/bin/openocd")) GTEST_SKIP() << "openocd is not installed";
  qn_test::TempDir dir;
  qn_test::WriteFile(dir / "chain.json",
                     R"({"devices":[{"device":"a","idcode":"0x1234567f","registers":[{"instr":"0x02","length":16}]},)"
                     R"({"device":"b","idcode":"0x0badc0df"}]})");
  qn_test::WriteFile(dir / "t.svf",
                     "TRST OFF;\nENDIR IDLE;\nENDDR IDLE;\nSTATE RESET;\nSTATE IDLE;\n"
                     "HIR 8 TDI (ff);\nHDR 1 TDI (0);\n"
                     "SIR 8 TDI (02);\nSDR 16 TDI (beef);\nRUNTEST 20 TCK;\n"
                     "SDR 16 TDI (0000) TDO (beef) MASK (ffff);\n"
                     "HIR 0;\nHDR 0;\nSTATE RESET;\nSDR 64 TDI (0) TDO (1234567f0badc0df);\n");
  int port = 0;
  qn_platform::ChildProcess ph;
  ASSERT_TRUE(
      (port = qn_test::StartProbehost(ph, {qn_test::StageBin("probehost").string(), "-r", "-f", "1", "-s",
                                           std::to_string(port), "--chain", (dir / "chain.json").string(), "--scan-log",
                                           (dir / "scan.log").string(), "--max-seconds", "60"})) != 0);
  ASSERT_TRUE(qn_test::WaitListening(port));
  // openocd's own servers are off: runs side by side would compete for
  // their fixed ports.
  const std::string setup = "gdb_port disabled; telnet_port disabled; tcl_port disabled; adapter driver remote_bitbang; remote_bitbang host 127.0.0.1; remote_bitbang port " +
                            std::to_string(port) +
                            "; adapter speed 1000; transport select jtag; "
                            "jtag newtap b tap -irlen 8 -expected-id 0x0badc0df; "
                            "jtag newtap a tap -irlen 8 -expected-id 0x1234567f";
  qn_test::RunOptions opts;
  opts.cwd = dir.path();
  opts.timeout_ms = 30000;
  auto r = qn_test::RunProgram("/usr/bin/openocd",
                               {"-c", setup, "-c", "init", "-c", "svf -quiet t.svf", "-c", "shutdown"}, opts);
  StopWhenLogIsQuiet(ph, dir / "scan.log");
  EXPECT_NE(r.err.find("0 errors"), std::string::npos) << r.err;
  const std::string log = qn_test::ReadFile(dir / "scan.log");
  // The SVF part of the log (after openocd's own chain examination).
  const size_t at = log.find("IR 16 TDI 02ff");
  ASSERT_NE(at, std::string::npos) << log;
  const auto lines = qn_test::SplitLines(log.substr(at));
  ASSERT_GE(lines.size(), 4u) << log;
  // Device b (nearest TDO) is shifted first: its BYPASS instruction and
  // bypass bit are the low bits; device a's register keeps what it was given.
  EXPECT_EQ(lines[0], "IR 16 TDI 02ff TDO 0101");
  EXPECT_EQ(lines[1], "DR 17 TDI 17dde TDO 00000");
  EXPECT_EQ(lines[2], "DR 17 TDI 00000 TDO 17dde");
  EXPECT_EQ(lines[3], "DR 64 TDI 0000000000000000 TDO 1234567f0badc0df");
}

}  // namespace

namespace {

// One SVF file, played once by qn_commands_prompt's program_svf and once by
// openocd into the same simulated chain: the scan logs hold the same IR and
// DR scans (the TAP paths between them may differ).
struct PlayResult {
  bool ok = false;
  std::vector<std::string> scans;
  std::string out;
};

constexpr const char* kChain3 =
    R"({"devices":[{"device":"a","idcode":"0x1234567f"},)"
    R"({"device":"b","idcode":"0x0badc0df","registers":[{"instr":"0x02","length":16}]},)"
    R"({"device":"c","idcode":"0x2468ace1"}]})";

std::string ThreeDeviceSvf(const char* last_expected) {
  return std::string(
             "// device b between two devices in BYPASS\n"
             "TRST OFF;\nENDIR IDLE;\nENDDR IDLE;\nSTATE RESET;\nSTATE IDLE;\n"
             "HIR 8 TDI (ff);\nTIR 8 TDI (ff);\nHDR 1 TDI (0);\nTDR 1 TDI (0);\n"
             "SIR 8 TDI (02) TDO (01) MASK (03);\nSDR 16 TDI (beef);\nRUNTEST 20 TCK;\n"
             "SDR 16 TDI (1234) TDO (beef) MASK (ffff);\nRUNTEST 100 TCK ENDSTATE IDLE;\n"
             "SDR 16 TDI (0000) TDO (") +
         last_expected +
         ");\n"
         "HIR 0;\nTIR 0;\nHDR 0;\nTDR 0;\nSTATE RESET;\n"
         "SDR 96 TDI (000000000000000000000000) TDO (1234567f0badc0df2468ace1);\n";
}

class Peer {
 public:
  Peer() { qn_test::WriteFile(dir_ / "chain.json", kChain3); }
  // Starts probehost with a fresh scan log; returns its port.
  int Start(const std::string& log) {
    log_ = dir_ / log;
    port_ = 0;
    EXPECT_TRUE((port_ = qn_test::StartProbehost(ph_, {qn_test::StageBin("probehost").string(), "-r", "-f", "1", "-s",
                                                       std::to_string(port_), "--chain", (dir_ / "chain.json").string(),
                                                       "--scan-log", log_.string(), "--max-seconds", "60"})) != 0);
    EXPECT_TRUE(qn_test::WaitListening(port_));
    return port_;
  }
  std::vector<std::string> Stop() {
    StopWhenLogIsQuiet(ph_, log_);
    return qn_test::SplitLines(qn_test::ReadFile(log_));
  }
  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  qn_test::TempDir dir_;
  qn_platform::ChildProcess ph_;
  std::filesystem::path log_;
  int port_ = 0;
};

PlayResult PlayWithProgram(Peer& peer, const std::string& svf) {
  const int port = peer.Start("prog_" + svf + ".log");
  qn_test::RunOptions opts;
  opts.cwd = peer.dir();
  opts.env["ZR_ROOT"] = qn_test::StageDir().string();
  opts.env["HOME"] = peer.dir().string();
  opts.timeout_ms = 30000;
  opts.stdin_text = "connect_cable -host_name 127.0.0.1:" + std::to_string(port) + "\nputs \"rc=[catch {program_svf -svf " +
                    svf + "}]\"\n";
  auto r = qn_test::RunProgram(qn_test::StageBin("qn_commands_prompt"), {}, opts);
  PlayResult p;
  p.scans = peer.Stop();
  p.out = r.out;
  p.ok = r.out.find("rc=0") != std::string::npos;
  return p;
}

PlayResult PlayWithOpenocd(Peer& peer, const std::string& svf) {
  const int port = peer.Start("ocd_" + svf + ".log");
  // openocd's own servers are off: runs side by side would compete for
  // their fixed ports.
  const std::string setup = "gdb_port disabled; telnet_port disabled; tcl_port disabled; adapter driver remote_bitbang; remote_bitbang host 127.0.0.1; remote_bitbang port " +
                            std::to_string(port) +
                            "; adapter speed 1000; transport select jtag; "
                            "jtag newtap c tap -irlen 8 -expected-id 0x2468ace1; "
                            "jtag newtap b tap -irlen 8 -expected-id 0x0badc0df; "
                            "jtag newtap a tap -irlen 8 -expected-id 0x1234567f";
  qn_test::RunOptions opts;
  opts.cwd = peer.dir();
  opts.timeout_ms = 30000;
  auto r = qn_test::RunProgram("/usr/bin/openocd",
                               {"-c", setup, "-c", "init", "-c", "svf -quiet " + svf, "-c", "shutdown"}, opts);
  PlayResult p;
  p.scans = peer.Stop();
  p.out = r.err;
  p.ok = r.exit_code == 0 && r.err.find("0 errors") != std::string::npos;
  // openocd examines the chain first; keep the scans of the file.
  const auto it = std::find(p.scans.begin(), p.scans.end(), "IR 24 TDI ff02ff TDO 010101");
  p.scans.erase(p.scans.begin(), it);
  return p;
}

TEST(OpenocdInterop, SameScansAsProgramSvf) {
  if (!std::filesystem::exists("/usr/bin/openocd")) GTEST_SKIP() << "openocd is not installed";
  Peer peer;
  qn_test::WriteFile(peer.dir() / "good.svf", ThreeDeviceSvf("1234"));
  qn_test::WriteFile(peer.dir() / "bad.svf", ThreeDeviceSvf("1235"));

  const PlayResult prog = PlayWithProgram(peer, "good.svf");
  const PlayResult ocd = PlayWithOpenocd(peer, "good.svf");
  EXPECT_TRUE(prog.ok) << prog.out;
  EXPECT_TRUE(ocd.ok) << ocd.out;
  // Header and trailer bits of the bypassed devices sit around b's 16 bits.
  const std::vector<std::string> expected = {
      "IR 24 TDI ff02ff TDO 010101",
      "DR 18 TDI 17dde TDO 00000",
      "DR 18 TDI 02468 TDO 17dde",
      "DR 18 TDI 00000 TDO 02468",
      "DR 96 TDI 000000000000000000000000 TDO 1234567f0badc0df2468ace1",
  };
  EXPECT_EQ(prog.scans, expected);
  EXPECT_EQ(ocd.scans, expected);

  // A TDO that the chain does not give fails both players.
  const PlayResult prog_bad = PlayWithProgram(peer, "bad.svf");
  const PlayResult ocd_bad = PlayWithOpenocd(peer, "bad.svf");
  EXPECT_FALSE(prog_bad.ok) << prog_bad.out;
  EXPECT_NE(prog_bad.out.find("PRG-9507"), std::string::npos) << prog_bad.out;
  EXPECT_FALSE(ocd_bad.ok) << ocd_bad.out;
}

}  // namespace

namespace {

// A TR6 burst load recorded by qn_commands_prompt (debug_mode ON, bit_to_vec
// -m jtag_burst, export_program_log) and played by openocd's svf command
// into probehost: the simulated device raises DONE, as it does when the
// program itself plays the load.
TEST(OpenocdInterop, RecordedBurstLoadSetsDone) {
  if (!std::filesystem::exists("/usr/bin/openocd")) GTEST_SKIP() << "openocd is not installed";
  const auto program = qn_test::StageBin("qn_commands_prompt");
  ASSERT_TRUE(std::filesystem::exists(program));
  qn_test::TempDir dir;
  probehost::JtagChain chain;
  chain.SetSingle("tr6_4");
  simbit::BurstSpec spec;
  spec.device = "tr6_4";
  spec.idcode = chain.config(0)->idcode();
  spec.frame_bits = chain.config(0)->geometry().frame_bits;
  spec.frames = chain.config(0)->geometry().frames;
  spec.seed = 4;
  std::string error;
  ASSERT_TRUE(simbit::WriteFileAtomic((dir / "tr6.bit").string(), simbit::BurstBit(spec), error)) << error;

  qn_test::RunOptions opts;
  opts.cwd = dir.path();
  opts.env["ZR_ROOT"] = qn_test::StageDir().string();
  opts.env["HOME"] = dir.path().string();
  opts.timeout_ms = 60000;
  opts.stdin_text =
      "debug_mode ON\nputs \"rc=[catch {bit_to_vec -bit tr6.bit -m jtag_burst}]\"\n"
      "puts \"rc=[catch {export_program_log -svf load.svf}]\"\n";
  const auto r = qn_test::RunProgram(program, {"-log", (dir / "run.log").string()}, opts);
  EXPECT_EQ(r.out.find("rc=1"), std::string::npos) << r.out;
  ASSERT_TRUE(std::filesystem::exists(dir / "load.svf")) << r.out;

  qn_test::WriteFile(dir / "done.svf",
                     "TRST OFF;\nENDIR IDLE;\nENDDR IDLE;\nSTATE RESET;\nSTATE IDLE;\nSIR 8 TDI (20);\n"
                     "SDR 32 TDI (00000000) TDO (04000000) MASK (04000000);\nRUNTEST 15 TCK;\n");
  qn_test::WriteFile(dir / "chain.json", R"({"devices":[{"device":"tr6_4"}]})");
  int port = 0;
  qn_platform::ChildProcess ph;
  ASSERT_TRUE(
      (port = qn_test::StartProbehost(ph, {qn_test::StageBin("probehost").string(), "-r", "-f", "1", "-s",
                                           std::to_string(port), "--chain", (dir / "chain.json").string(), "--scan-log",
                                           (dir / "scan.log").string(), "--max-seconds", "120"})) != 0);
  ASSERT_TRUE(qn_test::WaitListening(port));
  char id[16];
  snprintf(id, sizeof id, "0x%08x", spec.idcode);
  const std::string setup = "gdb_port disabled; telnet_port disabled; tcl_port disabled; adapter driver remote_bitbang; remote_bitbang host 127.0.0.1; remote_bitbang port " +
                            std::to_string(port) + "; adapter speed 1000; transport select jtag; jtag newtap tr6 tap -irlen 8 -expected-id " + id;
  qn_test::RunOptions o;
  o.cwd = dir.path();
  o.timeout_ms = 120000;
  auto openocd = [&](const std::vector<std::string>& files) {
    std::vector<std::string> args = {"-c", setup, "-c", "init"};
    for (const auto& f : files) args.insert(args.end(), {"-c", "svf -quiet " + f});
    args.insert(args.end(), {"-c", "shutdown"});
    return qn_test::RunProgram("/usr/bin/openocd", args, o);
  };
  // DONE is low before the load, high after it.
  const auto before = openocd({"done.svf"});
  EXPECT_NE(before.err.find("tdo check error"), std::string::npos) << before.err;
  EXPECT_EQ(before.err.find("programmed successfully"), std::string::npos) << before.err;
  const auto after = openocd({"load.svf", "done.svf"});
  StopWhenLogIsQuiet(ph, dir / "scan.log");
  EXPECT_EQ(after.exit_code, 0) << after.err;
  EXPECT_EQ(after.err.find("tdo check error"), std::string::npos) << after.err.substr(0, 4000);
  const size_t load = after.err.find("programmed successfully");
  ASSERT_NE(load, std::string::npos) << after.err.substr(0, 4000);
  EXPECT_NE(after.err.find("programmed successfully", load + 1), std::string::npos) << after.err.substr(0, 4000);
}

}  // namespace

namespace {

// With no taps declared, openocd's chain examination finds the devices on
// its own: the same IDCODEs, in the same order from TDO, that download's
// chain scan reads, and the instruction lengths of each.
TEST(OpenocdInterop, AutoprobeFindsTheChainOfTwoPartsAroundADebugPort) {
  if (!std::filesystem::exists("/usr/bin/openocd")) GTEST_SKIP() << "openocd is not installed";
  qn_test::TempDir dir;
  qn_test::WriteFile(dir / "chain.json",
                     R"({"devices":[{"device":"tr6_4"},{"device":"arm_dp","idcode":"0x5BA00477","ir_length":4},)"
                     R"({"device":"tr6_4"}]})");
  probehost::JtagChain chain;
  std::string error;
  ASSERT_TRUE(chain.LoadJson((dir / "chain.json").string(), error)) << error;
  ASSERT_EQ(chain.devices().size(), 3u);
  int port = 0;
  qn_platform::ChildProcess ph;
  ASSERT_TRUE(
      (port = qn_test::StartProbehost(ph, {qn_test::StageBin("probehost").string(), "-r", "-f", "1", "-s",
                                           std::to_string(port), "--chain", (dir / "chain.json").string(), "--scan-log",
                                           (dir / "scan.log").string(), "--max-seconds", "60"})) != 0);
  ASSERT_TRUE(qn_test::WaitListening(port));
  const std::string setup = "gdb_port disabled; telnet_port disabled; tcl_port disabled; adapter driver remote_bitbang; remote_bitbang host 127.0.0.1; remote_bitbang port " +
                            std::to_string(port) + "; adapter speed 1000; transport select jtag";
  qn_test::RunOptions opts;
  opts.cwd = dir.path();
  opts.timeout_ms = 30000;
  const auto r = qn_test::RunProgram("/usr/bin/openocd", {"-c", setup, "-c", "init", "-c", "shutdown"}, opts);
  StopWhenLogIsQuiet(ph, dir / "scan.log");
  // openocd names the taps from TDO; the chain file lists them from TDI.
  std::vector<std::string> want;
  for (size_t i = chain.devices().size(); i-- > 0;) {
    char id[16];
    snprintf(id, sizeof id, "0x%08x", chain.devices()[i].idcode);
    want.push_back("auto" + std::to_string(want.size()) + " tap -irlen " +
                   std::to_string(chain.devices()[i].ir_length) + " -expected-id " + id);
  }
  std::vector<std::string> found;
  for (const auto& line : qn_test::SplitLines(r.err)) {
    const size_t at = line.find("use \"jtag newtap ");
    if (at != std::string::npos) found.push_back(line.substr(at + 17, line.size() - at - 18));
  }
  EXPECT_EQ(found, want) << r.err;
  EXPECT_EQ(want[1], "auto1 tap -irlen 4 -expected-id 0x5ba00477");
  EXPECT_EQ(r.err.find("IR capture error"), std::string::npos) << r.err;
}

}  // namespace
