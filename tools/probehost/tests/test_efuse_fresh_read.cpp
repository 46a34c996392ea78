// The TR and QV3 eFuse reads right after a fresh connection, with no chain
// scan before them (the TAP where the server left it): the device's own
// bits, or a clean failure when no device answers; never a read of zeros
// that passes for good.
#include <gtest/gtest.h>
#include <tcl.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commands/command_handlers.h"
#include "commands/efusemap/tr_efuse.h"
#include "config/svf/server_client.h"
#include "log/log.h"
#include "platform/process.h"
#include "probehost_start.h"
#include "test_support.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> g_lines;
void CaptureLine(const char* text, int, const char*) { g_lines.push_back(text); }

bool Logged(const std::string& part) {
  for (const std::string& l : g_lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

class EfuseFreshRead : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterMessageCatalogue();
    RegisterCommandTable();
  }
  void SetUp() override {
    consoleEcho = false;
    g_lines.clear();
    SetLogHook(CaptureLine);
  }
  void TearDown() override {
    EvalTclScript("connect_cable -close");
    child_.Kill(9);
    child_.Wait(5000);
    SetLogHook(nullptr);
  }
  // probehost on a chain of one device, connected to at once.
  void Connect(const std::string& device, const std::string& cells, const std::vector<std::string>& extra = {}) {
    std::string chain = R"({"devices":[{"device":")" + device + "\"";
    if (!cells.empty()) chain += R"(,"efuse":[)" + cells + "]";
    chain += "}]}";
    qn_test::WriteFile(dir_.path() / "chain.json", chain);
    std::vector<std::string> argv = {qn_test::StageBin("probehost").string(), "-r", "-f", "0", "--chain",
                                     (dir_.path() / "chain.json").string(), "--max-seconds", "120"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.insert(argv.end(), {"--efuse-dump", (dir_.path() / "dump.txt").string()});
    port_ = qn_test::StartProbehost(child_, argv);
    ASSERT_NE(port_, 0);
    ASSERT_EQ(EvalTclScript("connect_cable -host_name 127.0.0.1:" + std::to_string(port_)), TCL_OK);
  }
  // The blown cells, written by probehost once this connection has left.
  std::string Dump() {
    EvalTclScript("connect_cable -close");
    ServerStartup();
    if (ServerConnect("127.0.0.1", static_cast<uint16_t>(port_), 10)) ServerRoundTrip();
    ServerCloseSocket();
    return qn_test::ReadFile(dir_.path() / "dump.txt");
  }

  qn_test::TempDir dir_;
  qn_platform::ChildProcess child_;
  int port_ = 0;
};

TEST_F(EfuseFreshRead, TrReadsTheDevicesBitsWithNoScanBefore) {
  // TRIM bit 0 (cell 0x000), DNA bit 63 (0x1CB), TRIM_EXTRA bit 31 (0x1CF).
  Connect("tr6_4", "0, 459, 463");
  std::string dna, trim, extra, key;
  ASSERT_TRUE(TrReadEfuse(GetThreadInterp(), dna, trim, extra, key, 0, 6));
  EXPECT_EQ(trim, std::string(31, '0') + "1");
  EXPECT_EQ(dna, "1" + std::string(63, '0'));
  EXPECT_EQ(extra, "1" + std::string(31, '0'));
  EXPECT_EQ(key, std::string(128, '0'));
  // Again on the same connection: the same bits.
  std::string dna2, trim2, extra2, key2;
  ASSERT_TRUE(TrReadEfuse(GetThreadInterp(), dna2, trim2, extra2, key2, 0, 6));
  EXPECT_EQ(dna2, dna);
  EXPECT_EQ(extra2, extra);
}

TEST_F(EfuseFreshRead, BurnWithNoScanBeforeBlowsItsCellsOnly) {
  Connect("tr6_4", "");
  ASSERT_TRUE(TrProgramEfuse(GetThreadInterp(), {}, {0, 1}, {}, {}, 0, 1, 1));
  EXPECT_EQ(Dump(), "0 tr6_4 000\n0 tr6_4 040\n");
}

TEST_F(EfuseFreshRead, QvReadsTheDevicesBitsWithNoScanBefore) {
  // Trim bits 3 and 1, lock word bit 31.
  Connect("varkel_20", "96, 32, 239");
  std::string dna, trim, extra;
  ASSERT_TRUE(QvReadEfuse(GetThreadInterp(), dna, trim, extra, 0, 6));
  EXPECT_EQ(trim, std::string(28, '0') + "1010");
  EXPECT_EQ(extra, "1" + std::string(31, '0'));
}

TEST_F(EfuseFreshRead, NoAnsweringDeviceFailsTheRead) {
  struct Case {
    const char* device;
    std::vector<std::string> extra;
  };
  // TDO stuck at either level; a device of another family.
  for (const Case& c : {Case{"tr6_4", {"--tdo-stuck", "0"}}, Case{"tr6_4", {"--tdo-stuck", "1"}},
                        Case{"nw2_100", {}}}) {
    SCOPED_TRACE(std::string(c.device) + (c.extra.empty() ? "" : " " + c.extra[1]));
    Connect(c.device, "", c.extra);
    g_lines.clear();
    std::string dna = "x", trim = "x", extra = "x", key = "x";
    EXPECT_FALSE(TrReadEfuse(GetThreadInterp(), dna, trim, extra, key, 0, 6));
    EXPECT_EQ(dna + trim + extra + key, "xxxx") << "failed read changed the words";
    EXPECT_TRUE(Logged("PRG-9640")) << (g_lines.empty() ? "" : g_lines.back());
    std::string qd, qt, qe;
    EXPECT_FALSE(QvReadEfuse(GetThreadInterp(), qd, qt, qe, 0, 6));
    EvalTclScript("connect_cable -close");
    child_.Kill(9);
    child_.Wait(5000);
  }
}

}  // namespace
