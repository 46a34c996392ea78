// A burst load of an older-family bitstream played by program_svf into the
// simulated device, through probehost on loopback and through the fake USB
// cable in this process (both protocols): DONE in the status word, frames
// read back, cut and foreign loads refused.
#include <gtest/gtest.h>
#include <tcl.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "commands/command_handlers.h"
#include "config/svf/svf_commands.h"
#include "config/svf/host_settings.h"
#include "config/svf/server_client.h"
#include "config/svf/usb_cable.h"
#include "fake_cable_target.h"
#include "jtag_chain.h"
#include "log/log.h"
#include "platform/process.h"
#include "platform/usb_fake.h"
#include "sim_bit.h"
#include "test_support.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace {

using probehost::ConfigEngine;

// SVF hex of n bits, bit i (the i-th shifted) the i-th least significant.
std::string SvfHex(size_t n, const std::function<bool(size_t)>& bit) {
  static const char kDigits[] = "0123456789abcdef";
  const size_t digits = (n + 3) / 4;
  std::string out(digits, '0');
  for (size_t d = 0; d < digits; ++d) {
    int v = 0;
    for (int k = 0; k < 4; ++k)
      if (d * 4 + k < n && bit(d * 4 + k)) v |= 1 << k;
    out[digits - 1 - d] = kDigits[v];
  }
  return out;
}

bool BitOf(const std::string& bytes, size_t i) { return (static_cast<uint8_t>(bytes[i / 8]) >> (7 - i % 8)) & 1u; }

std::string Hex2(uint32_t v) {
  char b[8];
  snprintf(b, sizeof b, "%02x", v);
  return b;
}

const char* const kPreamble = "TRST OFF;\nENDIR IDLE;\nENDDR IDLE;\nSTATE RESET;\nSTATE IDLE;\n";

// The burst load: configuration opened, the whole stream as one DR scan
// under the burst instruction, DONE asked for.
std::string LoadSvf(const std::string& data) {
  return std::string(kPreamble) + "SIR 8 TDI (" + Hex2(ConfigEngine::kIrEnable) + ");\nRUNTEST 15 TCK;\n" +
         "SIR 8 TDI (" + Hex2(ConfigEngine::kIrBurst) + ");\nRUNTEST 100 TCK;\n" + "SDR " +
         std::to_string(data.size() * 8) + " TDI (" + SvfHex(data.size() * 8, [&](size_t i) { return BitOf(data, i); }) +
         ");\nRUNTEST 100 TCK;\nSIR 8 TDI (" + Hex2(ConfigEngine::kIrDone) + ");\nRUNTEST 100 TCK;\nSIR 8 TDI (ff);\n";
}

// The status word must show DONE (bit 26).
std::string DoneSvf() {
  return std::string(kPreamble) + "SIR 8 TDI (20);\nSDR 32 TDI (00000000) TDO (04000000) MASK (04000000);\n" +
         "RUNTEST 15 TCK;\nSIR 8 TDI (ff);\n";
}

// Every frame read back under IR 0x38 must equal the stream's; `flip` names
// one expected bit to invert (frame, bit), or none.
std::string ReadbackSvf(const simbit::BurstSpec& spec, long flip_frame = -1, size_t flip_bit = 0) {
  std::string s = std::string(kPreamble) + "SIR 8 TDI (31);\nRUNTEST 20 TCK;\nSIR 8 TDI (35);\nRUNTEST 5 TCK;\n" +
                  "SIR 8 TDI (38);\nRUNTEST 15 TCK;\n";
  const std::string zeros = SvfHex(spec.frame_bits, [](size_t) { return false; });
  const std::string mask = SvfHex(spec.frame_bits, [](size_t) { return true; });
  for (uint32_t f = 0; f < spec.frames; ++f) {
    const std::string frame = simbit::FrameBytes(spec, f);
    const std::string expected = SvfHex(spec.frame_bits, [&](size_t i) {
      return BitOf(frame, i) != (static_cast<long>(f) == flip_frame && i == flip_bit);
    });
    s += "SDR " + std::to_string(spec.frame_bits) + " TDI (" + zeros + ") TDO (" + expected + ") MASK (" + mask +
         ");\nRUNTEST 15 TCK;\n";
  }
  return s + "SIR 8 TDI (32);\nSIR 8 TDI (ff);\n";
}

std::vector<std::string> g_messages;
void CaptureLine(const char* text, int, const char* tag) { g_messages.push_back(std::string(tag) + "|" + text); }

int ProgramProc(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  return ProgramCmd(interp, objc, objv);
}

class ConfigLoad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterMessageCatalogue(); }
  void SetUp() override {
    consoleEcho = false;
    SetLogHook(CaptureLine);
    g_messages.clear();
    Tcl_CreateObjCommand(GetThreadInterp(), "program", ProgramProc, nullptr, nullptr);
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    probehost::JtagChain chain;
    chain.SetSingle("tr6_4");
    spec_.device = "tr6_4";
    spec_.idcode = chain.config(0)->idcode();
    spec_.frame_bits = chain.config(0)->geometry().frame_bits;
    spec_.frames = chain.config(0)->geometry().frames;
    spec_.seed = 5;
    simbit::BurstSpec foreign = spec_;
    foreign.idcode ^= 0x00001000u;
    const std::string data = simbit::BurstData(spec_);
    qn_test::WriteFile(dir_ / "load.svf", LoadSvf(data));
    qn_test::WriteFile(dir_ / "cut.svf", LoadSvf(data.substr(0, data.size() - 200)));
    qn_test::WriteFile(dir_ / "foreign.svf", LoadSvf(simbit::BurstData(foreign)));
    qn_test::WriteFile(dir_ / "done.svf", DoneSvf());
    qn_test::WriteFile(dir_ / "rdbk.svf", ReadbackSvf(spec_));
    qn_test::WriteFile(dir_ / "flip.svf", ReadbackSvf(spec_, 300, 17));
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    SetLogHook(nullptr);
  }
  int Svf(const std::string& file, const std::string& speed) {
    std::vector<std::string> words = {"program_svf", "-svf", file, "-spd", speed};
    std::vector<Tcl_Obj*> objv;
    for (const auto& w : words) {
      objv.push_back(Tcl_NewStringObj(w.c_str(), -1));
      Tcl_IncrRefCount(objv.back());
    }
    const int rc = ProgramSvfCmd(GetThreadInterp(), static_cast<int>(objv.size()), objv.data());
    for (auto* o : objv) Tcl_DecrRefCount(o);
    return rc;
  }
  // The plays every front must pass: DONE only after a complete load of
  // this device's stream, the frames as loaded.
  void PlayTheLoads(const std::string& speed) {
    EXPECT_EQ(Svf("done.svf", speed), TCL_ERROR) << speed;
    ASSERT_EQ(Svf("foreign.svf", speed), TCL_OK) << speed;
    EXPECT_EQ(Svf("done.svf", speed), TCL_ERROR) << speed;
    ASSERT_EQ(Svf("load.svf", speed), TCL_OK) << speed << ::testing::PrintToString(g_messages);
    EXPECT_EQ(Svf("done.svf", speed), TCL_OK) << speed;
    EXPECT_EQ(Svf("rdbk.svf", speed), TCL_OK) << speed;
    EXPECT_EQ(Svf("flip.svf", speed), TCL_ERROR) << speed;
    ASSERT_EQ(Svf("cut.svf", speed), TCL_OK) << speed;
    EXPECT_EQ(Svf("done.svf", speed), TCL_ERROR) << speed;
  }

  qn_test::TempDir dir_;
  std::filesystem::path old_cwd_;
  simbit::BurstSpec spec_;
};

TEST_F(ConfigLoad, ThroughProbehost) {
  const auto probehost = qn_test::StageBin("probehost");
  if (!std::filesystem::exists(probehost)) GTEST_SKIP() << "probehost not built";
  qn_test::WriteFile(dir_ / "chain.json", R"({"devices":[{"device":"tr6_4"}]})");
  const int port = qn_test::FreeLoopbackPort();
  qn_platform::ChildProcess ph;
  ASSERT_TRUE(ph.Start({probehost.string(), "-r", "-f", "1", "-s", std::to_string(port), "--chain",
                        (dir_ / "chain.json").string(), "--scan-log", (dir_ / "scan.log").string(), "--max-seconds",
                        "120"}));
  bool listening = false;
  for (int i = 0; i < 200 && !listening; ++i) {
    ServerStartup();
    listening = ServerConnect("127.0.0.1", static_cast<uint16_t>(port), 10);
    ServerCloseSocket();
    if (!listening) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(listening);
  ASSERT_TRUE(SetServerHost("127.0.0.1:" + std::to_string(port)));
  PlayTheLoads("6");
  ClearServerHost();
  ph.Kill(9);
  ph.Wait(5000);
  // The load's scan is past 1 Mbit: logged by its length and CRC-32.
  const std::string data = simbit::BurstData(spec_);
  std::vector<uint8_t> shifted(data.size(), 0);  // bit i of the scan at byte i / 8, bit i % 8
  for (size_t i = 0; i < data.size() * 8; ++i)
    if (BitOf(data, i)) shifted[i / 8] |= uint8_t(1u << (i % 8));
  const uint32_t crc = probehost::Crc32Update(0xFFFFFFFFu, shifted.data(), shifted.size()) ^ 0xFFFFFFFFu;
  char line[64];
  snprintf(line, sizeof line, "DR %zu TDI crc32 %08x TDO crc32 ", data.size() * 8, crc);
  int found = 0;
  for (const auto& l : qn_test::SplitLines(qn_test::ReadFile(dir_ / "scan.log")))
    if (l.rfind(line, 0) == 0) ++found;
  EXPECT_EQ(found, 1);
}

TEST_F(ConfigLoad, ThroughTheFakeUsbCableInProcess) {
  for (const char* speed : {"4", "6"}) {  // the old protocol, then the newer cable's packets
    probehost::JtagChain chain;
    chain.SetSingle("tr6_4");
    qn_platform::FakeCableConfig cable;
    cable.vendor_id = 0x0547;
    cable.product_id = 0x1002;
    cable.product = "USB-JTAG-Cable";
    auto backend = std::make_unique<qn_platform::FakeUsbBackend>(std::vector<qn_platform::FakeCableConfig>{cable},
                                                                 probehost::FakeCableTarget(chain));
    auto log = backend->log();
    qn_platform::SetUsbBackend(std::move(backend));
    UsbResetMode();
    ClearServerHost();
    PlayTheLoads(speed);
    EXPECT_FALSE(chain.config(0)->done()) << speed;  // the cut load came last
    EXPECT_TRUE(chain.config(0)->load_error()) << speed;
    // The long plays went as packets of the newer protocol at speed 6 only.
    bool packets = false;
    for (const auto& m : log->mode_packets) packets = packets || m.first == 5;
    EXPECT_EQ(packets, std::string(speed) == "6") << speed;
    UsbCloseCable();
    qn_platform::SetUsbBackend(nullptr);
    UsbResetMode();
  }
}

}  // namespace
