// The fixture of the SPI flash command tests: a chain file with a flash,
// played through the fake USB cable in this process (the flash examined
// directly) or through probehost on loopback (its --flash-dump and scan log
// examined), the commands called in this thread, messages collected, and a
// poll clock that runs 100 ms per reading so that time-outs need no waiting.
#pragma once

#include <gtest/gtest.h>
#include <tcl.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_handlers.h"
#include "commands/device/poll_clock.h"
#include "config/cfgreg/config_regs.h"
#include "config/svf/host_settings.h"
#include "config/svf/server_client.h"
#include "config/svf/svf2vec.h"
#include "config/svf/svf_commands.h"
#include "config/svf/usb_cable.h"
#include "config/vecgen/vecgen.h"
#include "config/vecgen/vecgen_commands.h"
#include "fake_cable_target.h"
#include "jtag_chain.h"
#include "log/log.h"
#include "platform/process.h"
#include "platform/usb_fake.h"
#include "probehost_start.h"
#include "sim_bit.h"
#include "test_support.h"
#include "ui/cmd_registry.h"
#include "ui/interp.h"
#include "ui/message.h"

void RegisterCommandTable();

namespace qn_test {

inline std::vector<std::string>& FlashMessages() {
  static std::vector<std::string> m;
  return m;
}
inline void FlashCaptureLine(const char* text, int, const char* tag) {
  FlashMessages().push_back(std::string(tag) + "|" + text);
}

class SpiFlashTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterMessageCatalogue();
    CreateConfigRegs();
    static bool registered = false;
    if (!registered) {
      RegisterCommandTable();
      registered = true;
    }
  }
  void SetUp() override {
    consoleEcho = false;
    SetLogHook(FlashCaptureLine);
    FlashMessages().clear();
    ResetMessageRepeat();
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    int64_t* now = &now_;
    SetPollClockForTest([now] { return *now += 100; });
  }
  void TearDown() override {
    Leave();
    SetPollClockForTest(nullptr);
    std::filesystem::current_path(old_cwd_);
    SetLogHook(nullptr);
  }

  // The fake USB cable on an in-process chain of this chain file.
  void UseUsb(const std::string& chain_json) {
    Leave();
    std::string error;
    ASSERT_TRUE(chain_.LoadJsonText(chain_json, error)) << error;
    qn_platform::FakeCableConfig cable;
    cable.vendor_id = 0x0547;
    cable.product_id = 0x1002;
    cable.product = "USB-JTAG-Cable";
    auto backend = std::make_unique<qn_platform::FakeUsbBackend>(std::vector<qn_platform::FakeCableConfig>{cable},
                                                                 probehost::FakeCableTarget(chain_));
    qn_platform::SetUsbBackend(std::move(backend));
    UsbResetMode();
    ClearServerHost();
    Fresh();
  }
  // probehost with this chain file (empty: its default chain), the flash
  // dump and the scan log.
  void UseServer(const std::string& chain_json, const std::vector<std::string>& extra = {}) {
    Leave();
    if (!chain_json.empty()) WriteFile(dir_ / "chain.json", chain_json);
    std::filesystem::remove(dir_ / "scan.log");
    const auto probehost = StageBin("probehost");
    ASSERT_TRUE(std::filesystem::exists(probehost)) << "probehost not built";
    int port = 0;
    std::vector<std::string> argv = {probehost.string(), "-r", "-f", "1", "-s", std::to_string(port),
                                     "--max-seconds", "120", "--flash-dump", (dir_ / "dump.bin").string(),
                                     "--scan-log", (dir_ / "scan.log").string()};
    if (!chain_json.empty()) {
      argv.push_back("--chain");
      argv.push_back((dir_ / "chain.json").string());
    }
    argv.insert(argv.end(), extra.begin(), extra.end());
    server_ = std::make_unique<qn_platform::ChildProcess>();
    ASSERT_TRUE((port = qn_test::StartProbehost(*server_, argv)) != 0);
    port_ = port;
    bool listening = false;
    for (int i = 0; i < 300 && !listening; ++i) {
      ServerStartup();
      listening = ServerConnect("127.0.0.1", static_cast<uint16_t>(port), 10);
      ServerCloseSocket();
      if (!listening) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(listening);
    std::filesystem::remove(dir_ / "dump.bin");
    ASSERT_TRUE(SetServerHost("127.0.0.1:" + std::to_string(port)));
    Fresh();
  }
  // The server's dump after this process let go of the connection.
  std::string ServerDump() {
    ClearServerHost();
    // A client of its own: the server writes the dump when it leaves, after
    // every client before it.
    std::filesystem::remove(dir_ / "dump.bin");
    ServerStartup();
    ServerConnect("127.0.0.1", static_cast<uint16_t>(port_), 1000);
    ServerCloseSocket();
    for (int i = 0; i < 500 && !std::filesystem::exists(dir_ / "dump.bin"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::filesystem::exists(dir_ / "dump.bin") ? ReadFile(dir_ / "dump.bin") : std::string();
  }
  void Leave() {
    if (server_) {
      ClearServerHost();
      server_->Kill(9);
      server_->Wait(5000);
      server_.reset();
    }
    ClearServerHost();
    UsbCloseCable();
    qn_platform::SetUsbBackend(nullptr);
    UsbResetMode();
  }
  void Fresh() {
    FlashMessages().clear();
    ResetMessageRepeat();
    cfg::Svf2Vec::Instance()->Vectors().clear();
    cfg::Svf2Vec::Instance()->tdoCaptureStream().clear();
  }

  // A command line evaluated in this thread's interpreter.
  int Eval(const std::string& line) { return Tcl_Eval(GetThreadInterp(), line.c_str()); }

  bool Printed(const std::string& line) const {
    for (const auto& m : FlashMessages())
      if (m.size() > line.size() && m.compare(m.size() - line.size(), line.size(), line) == 0 &&
          m[m.size() - line.size() - 1] == '|')
        return true;
    return false;
  }
  bool Reported(const std::string& key) const {
    for (const auto& m : FlashMessages())
      if (m.rfind(key + "|", 0) == 0) return true;
    return false;
  }
  std::string Messages() const { return ::testing::PrintToString(FlashMessages()); }

  // The flash bytes of the in-process chain.
  std::string Flash(size_t n) {
    std::string out(n, '\0');
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(chain_.flash()->Byte(i));
    return out;
  }

  // A burst .bit of the device and the image bytes that follow its header.
  std::string WriteBit(const std::string& device, const std::string& file, uint32_t seed = 3) {
    probehost::JtagChain probe;
    probe.SetSingle(device);
    simbit::BurstSpec spec;
    spec.device = device;
    spec.idcode = probe.config(0)->idcode();
    spec.frame_bits = probe.config(0)->geometry().frame_bits;
    spec.frames = probe.config(0)->geometry().frames;
    spec.seed = seed;
    std::string error;
    EXPECT_TRUE(simbit::WriteFileAtomic((dir_ / file).string(), simbit::BurstBit(spec), error)) << error;
    return simbit::BurstData(spec);
  }

  probehost::JtagChain chain_;
  std::unique_ptr<qn_platform::ChildProcess> server_;
  TempDir dir_;
  std::filesystem::path old_cwd_;
  int64_t now_ = 0;
  int port_ = 0;
};

}  // namespace qn_test
