// serdes_access and read_pvt typed into qn_commands_prompt against a
// probehost process: the whole command path, and the PVT numbers under a
// decimal-comma locale in the program's environment.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "arch/open_constants.h"
#include "config/packet/tests/bit_writer.h"
#include "loopback_wait.h"
#include "platform/process.h"
#include "probehost_start.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// Runs the real command prompt as a child process against a probehost child and checks what it
// prints. A test hands Serve a JSON chain, which starts probehost and stores the port it got in
// port_. Shell then plays command lines on the prompt's stdin, connected to that port, so Serve
// has to come first. Both processes share one temporary directory, where the tests also look for
// output files.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class SerdesPvtConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(qn_test::StageBin("qn_commands_prompt")) || !fs::exists(qn_test::StageBin("probehost")))
      GTEST_SKIP() << "programs not built";
  }
  void TearDown() override {
    // TearDown also runs after a skip in SetUp, when no server was started.
    if (ph_.running()) {
      ph_.Kill(9);
      ph_.Wait(5000);
    }
  }
  void Serve(const std::string& chain) {
    qn_test::WriteFile(dir_.path() / "chain.json", chain);
    port_ = 0;
    // The arguments are built while port_ is still 0; the port probehost really got is stored
    // afterwards. Its 200 s limit outlasts the 120 s that Shell allows.
    ASSERT_TRUE((port_ = qn_test::StartProbehost(
                     ph_, {qn_test::StageBin("probehost").string(), "-r", "-f", "1", "-s", std::to_string(port_),
                           "--chain", (dir_.path() / "chain.json").string(), "--max-seconds", "200"})) != 0);
    ASSERT_TRUE(qn_test::WaitListening(port_));
  }
  qn_test::RunResult Shell(const std::string& lines, const std::map<std::string, std::string>& env = {}) {
    qn_test::RunOptions o;
    o.cwd = dir_.path();
    o.env = env;
    // Set after the caller's map is copied, so these two values win over the caller's.
    o.env["ZR_ROOT"] = qn_test::StageDir().string();
    o.env["HOME"] = dir_.path().string();
    o.timeout_ms = 120000;
    o.stdin_text = "connect_cable -host_name 127.0.0.1:" + std::to_string(port_) + "\n" + lines;
    return qn_test::RunProgram(qn_test::StageBin("qn_commands_prompt"), {}, o);
  }

  qn_test::TempDir dir_;
  qn_platform::ChildProcess ph_;
  int port_ = 0;
};

TEST_F(SerdesPvtConsole, SerdesAccessReadsTheModelsRegister) {
  Serve(R"({"devices":[{"device":"nw2_100p","bridge_open":true,"axis":{"0x482":{"0x10":"0x00c0ffee"}}}]})");
  bitw::WordStream s;
  s.Fill().Sync().Axis((2u << 12) | 0x400, {0x10, 1}).Axis((2u << 12) | 0x482, {0x10, 1});
  qn_test::WriteFile(dir_.path() / "d.bit", bitw::EncodeBit({"# Architecture: nw2_100p", "# Package: NW2P100FBG484"}, s.words()));
  const auto r = Shell("serdes_access -chip NW2P100FBG484 -r -serdes_id 1 -g {10:1} -bit d.bit\n");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "PRG-1000 : Using id are: 0 1 \n")) << r.out;
  // Address and data are blank-padded to eight columns, so 0x00c0ffee prints as two blanks and
  // c0ffee.
  EXPECT_TRUE(Has(r.out, "PRG-1000 : Read Address       10 data is   c0ffee.")) << r.out;
}

TEST_F(SerdesPvtConsole, ReadPvtUnderADecimalCommaLocale) {
  Serve(R"({"devices":[{"device":"nw2_35p","pvt":{"sensors":[{"temp":543,"svt":5}],"status":"0x80000000"}}]})");
  std::map<std::string, std::string> env;
  const fs::path locales = dir_.path() / "locales";
  fs::create_directories(locales);
  // The locale is compiled into the temporary directory, so the system need not have it installed.
  // If localedef fails, env stays empty and the same checks run without the comma locale.
  if (qn_platform::RunChildProcess(
          {"/usr/bin/localedef", "-i", "de_DE", "-f", "UTF-8", (locales / "de_DE.UTF-8").string()}) == 0) {
    env["LOCPATH"] = locales.string();
    env["LC_ALL"] = "de_DE.UTF-8";
  }
  const auto r = Shell("puts [read_pvt]\nputs [read_pvt -type SVT]\n", env);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // Raw 543 must print with a point; a number formatted by the locale would read 44,998.
  EXPECT_TRUE(Has(r.out, "Temp: 44.998\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "Device Type: SVT DATA_OUT: 005\n")) << r.out;
  // Compares the whole file, so the plain read_pvt before it may leave no line here.
  EXPECT_EQ(qn_test::ReadFile(dir_.path() / "process.dat"), "SVT 005\n");
}

}  // namespace
