// The reads and the written files of the older families on the simulated
// target, cell by cell: each command on the default part of a family, its
// result checked against the model.  Every cell run and skipped is printed.
#include <gtest/gtest.h>
#include <tcl.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "commands/command_handlers.h"
#include "commands/download/download_cmd.h"
#include "config/cfgreg/config_regs.h"
#include "config/svf/host_settings.h"
#include "jtag_chain.h"
#include "log/log.h"
#include "sim_bit.h"
#include "svf_play.h"
#include "test_support.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace {

namespace fs = std::filesystem;

std::mutex g_mutex;
std::vector<std::string> g_lines;
void CaptureLine(const char* text, int, const char*) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lines.emplace_back(text);
}
void NoSleep(int) {}

std::string Lines() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::string s;
  for (const auto& l : g_lines) s += l + "\n";
  return s;
}
void ClearLines() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lines.clear();
}

class FamilyCellsSim : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterMessageCatalogue();
    RegisterCommandTable();
    CreateConfigRegs();
  }
  void SetUp() override {
    if (!fs::exists(qn_test::StageBin("probehost"))) GTEST_SKIP() << "probehost not built";
    consoleEcho = false;
    SetLogHook(CaptureLine);
    ClearLines();
    ResetMessageRepeat();
    SetDownloadSleep(NoSleep);
    old_cwd_ = fs::current_path();
    fs::current_path(dir_.path());
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    SetDownloadSleep(nullptr);
    SetLogHook(nullptr);
    ClearServerHost();
  }
  int Eval(const std::string& script) { return Tcl_Eval(GetThreadInterp(), script.c_str()); }

  qn_test::TempDir dir_;
  fs::path old_cwd_;
};

// The reads of a lone TR6 through the fake USB cable in this process, whose
// long plays go as packets, give what the same reads give through probehost
// (row pairs): the flash bytes of the model's image and the same SRAM dump.
TEST_F(FamilyCellsSim, ReadsThroughTheFakeUsbCableEqualThoseThroughProbehost) {
  std::string image;
  for (int i = 0; i < 64; ++i) image += static_cast<char>(i * 7 + 3);
  qn_test::WriteFile(dir_ / "img.bin", image);
  qn_test::WriteFile(dir_ / "chain.json", "{\"devices\":[{\"device\":\"tr6_4\",\"flash\":{\"image\":\"" +
                                              (dir_ / "img.bin").string() + "\"}}]}");
  struct Read {
    const char* tag;
    const char* line;  // the output file's name follows
  };
  const Read kReads[] = {{"flash", "read_flash -start_addr 0x10 -length 8 -output "},
                         {"sram", "read_sram -row_num 3 -output "}};
  {
    qn_test::ProbehostFront front(dir_ / "chain.json", dir_ / "scan.log");
    ASSERT_TRUE(front.listening());
    for (const Read& read : kReads) {
      ClearLines();
      EXPECT_EQ(Eval(std::string(read.line) + read.tag + "_host.out"), TCL_OK) << Lines();
    }
  }
  probehost::JtagChain chain;
  std::string error;
  ASSERT_TRUE(chain.LoadJson((dir_ / "chain.json").string(), error)) << error;
  qn_test::FakeCableFront front(chain);
  for (const Read& read : kReads) {
    SCOPED_TRACE(read.line);
    ClearLines();
    EXPECT_EQ(Eval(std::string(read.line) + "usb.out"), TCL_OK) << Lines();
    EXPECT_EQ(Lines().find("ERROR"), std::string::npos) << Lines();
    const std::string host = qn_test::ReadFile(dir_ / (std::string(read.tag) + "_host.out"));
    EXPECT_FALSE(host.empty());
    EXPECT_EQ(qn_test::ReadFile(dir_ / "usb.out"), host);
  }
  EXPECT_TRUE(front.used_packets());
  EXPECT_EQ(qn_test::ReadFile(dir_ / "flash_host.out"), image.substr(0x10, 8));
}

}  // namespace
