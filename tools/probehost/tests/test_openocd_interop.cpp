// openocd's remote bit-bang driver plays an SVF file into probehost; the
// scan log must hold the file's IR and DR scans with the chain's answers.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/process.h"
#include "test_support.h"

namespace {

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
  const int port = qn_test::FreeLoopbackPort();
  qn_platform::ChildProcess ph;
  ASSERT_TRUE(ph.Start({qn_test::StageBin("probehost").string(), "-r", "-f", "1", "-s", std::to_string(port),
                        "--chain", (dir / "chain.json").string(), "--scan-log", (dir / "scan.log").string(),
                        "--max-seconds", "60"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string setup = "adapter driver remote_bitbang; remote_bitbang host 127.0.0.1; remote_bitbang port " +
                            std::to_string(port) +
                            "; adapter speed 1000; transport select jtag; "
                            "jtag newtap b tap -irlen 8 -expected-id 0x0badc0df; "
                            "jtag newtap a tap -irlen 8 -expected-id 0x1234567f";
  qn_test::RunOptions opts;
  opts.cwd = dir.path();
  opts.timeout_ms = 30000;
  auto r = qn_test::RunProgram("/usr/bin/openocd",
                               {"-c", setup, "-c", "init", "-c", "svf -quiet t.svf", "-c", "shutdown"}, opts);
  ph.Kill(9);
  ph.Wait(5000);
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
