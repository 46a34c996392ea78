// A burst load and a per-command load of an older-family bitstream played
// by program_svf into the simulated device, through probehost on loopback
// and through the fake USB cable in this process (both protocols): DONE in
// the status word, frames read back, cut and foreign loads refused.
#include <gtest/gtest.h>
#include <tcl.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/svf/program_svf.h"
#include "config_engine.h"
#include "jtag_chain.h"
#include "log/log.h"
#include "sim_bit.h"
#include "svf_play.h"
#include "test_support.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace {

using probehost::ConfigEngine;
using qn_test::Hex2;
using qn_test::SvfHex;

bool BitOf(const std::string& bytes, size_t i) { return (static_cast<uint8_t>(bytes[i / 8]) >> (7 - i % 8)) & 1u; }

const char* const kPreamble = qn_test::kSvfPreamble;

// The burst load: configuration opened, the whole stream as one DR scan
// under the burst instruction, DONE asked for.
std::string LoadSvf(const std::string& data) {
  return std::string(kPreamble) + "SIR 8 TDI (" + Hex2(ConfigEngine::kIrEnable) + ");\nRUNTEST 15 TCK;\n" +
         "SIR 8 TDI (" + Hex2(ConfigEngine::kIrBurst) + ");\nRUNTEST 100 TCK;\n" + "SDR " +
         std::to_string(data.size() * 8) + " TDI (" + SvfHex(data.size() * 8, [&](size_t i) { return BitOf(data, i); }) +
         ");\nRUNTEST 100 TCK;\nSIR 8 TDI (" + Hex2(ConfigEngine::kIrDone) + ");\nRUNTEST 100 TCK;\nSIR 8 TDI (ff);\n";
}

// One part of a merged chain file: the burst load of the device at `level`
// (1 nearest TDI) of `total`, with its own chain statements, then two empty
// lines.
std::string ChainPartSvf(const std::string& data, int level, int total) {
  auto ones = [](int devices) { return devices == 0 ? std::string() : " TDI (" + std::string(2 * devices, 'f') + ")"; };
  auto zeros = [](int devices) { return devices == 0 ? std::string() : " TDI (" + std::string((devices + 3) / 4, '0') + ")"; };
  const int after = level - 1, before = total - level;
  return "TRST OFF;\nENDIR IDLE;\nENDDR IDLE;\nSTATE RESET;\nSTATE IDLE;\nTDR " + std::to_string(after) + zeros(after) +
         " ;\nTIR " + std::to_string(8 * after) + ones(after) + " ;\nHDR " + std::to_string(before) + zeros(before) +
         " ;\nHIR " + std::to_string(8 * before) + ones(before) + " ;\n" + "SIR 8 TDI (30) ;\nRUNTEST 15 TCK ;\n" +
         "SIR 8 TDI (3b) ;\nRUNTEST 100 TCK ;\nSDR " + std::to_string(data.size() * 8) + " TDI (" +
         SvfHex(data.size() * 8, [&](size_t i) { return BitOf(data, i); }) +
         ") ;\nRUNTEST 100 TCK ;\nSIR 8 TDI (3d) ;\nRUNTEST 100 TCK ;\nSIR 8 TDI (ff) ;\nRUNTEST 15 TCK ;\n\n\n";
}

// The per-command load: the IDCODE word under IR 0x06, RST_ADDR, WRITE_CTRL,
// one scan per frame under IR 0x37 (the sync word shifted first, then the
// frame's bytes in order, each from its last character), IR 0x34, then DONE
// asked for.
std::string PerCommandSvf(const simbit::BurstSpec& spec) {
  auto word = [](uint32_t w) { return SvfHex(32, [w](size_t i) { return (w >> i) & 1u; }); };
  std::string s = std::string(kPreamble) + "SIR 8 TDI (30);\nRUNTEST 5 TCK;\nSIR 8 TDI (06);\nSDR 32 TDI (" +
                  word(spec.idcode) + ");\nRUNTEST 3 TCK;\nSIR 8 TDI (35);\nRUNTEST 15 TCK;\nSIR 8 TDI (11);\n" +
                  "SDR 32 TDI (" + word(spec.ctrl) + ");\nRUNTEST 3 TCK;\nSIR 8 TDI (37);\nRUNTEST 15 TCK;\n";
  const size_t n = 32 + spec.frame_bits;
  for (uint32_t f = 0; f < spec.frames; ++f) {
    const std::string frame = simbit::FrameBytes(spec, f);
    s += "SDR " + std::to_string(n) + " TDI (" + SvfHex(n, [&](size_t i) {
           if (i < 32) return ((ConfigEngine::kSyncWord >> i) & 1u) != 0;
           return ((static_cast<uint8_t>(frame[(i - 32) / 8]) >> ((i - 32) % 8)) & 1u) != 0;
         }) + ");\nRUNTEST 15 TCK;\n";
  }
  return s + "SIR 8 TDI (34);\nRUNTEST 15 TCK;\nSIR 8 TDI (ff);\nRUNTEST 15 TCK;\nSIR 8 TDI (3d);\n" +
         "RUNTEST 15 TCK;\nSIR 8 TDI (1f);\nRUNTEST 50 TCK;\n";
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
    // The per-command load of another stream, and of one for another part.
    simbit::BurstSpec second = spec_;
    second.seed = 9;
    simbit::BurstSpec second_foreign = second;
    second_foreign.idcode ^= 0x00001000u;
    qn_test::WriteFile(dir_ / "percmd.svf", PerCommandSvf(second));
    qn_test::WriteFile(dir_ / "percmd_foreign.svf", PerCommandSvf(second_foreign));
    qn_test::WriteFile(dir_ / "percmd_rdbk.svf", ReadbackSvf(second));
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    SetLogHook(nullptr);
  }
  int Svf(const std::string& file, const std::string& speed) { return qn_test::PlaySvf(file, speed); }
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
    ASSERT_EQ(Svf("percmd_foreign.svf", speed), TCL_OK) << speed;
    EXPECT_EQ(Svf("done.svf", speed), TCL_ERROR) << speed;
    ASSERT_EQ(Svf("percmd.svf", speed), TCL_OK) << speed;
    EXPECT_EQ(Svf("done.svf", speed), TCL_OK) << speed;
    EXPECT_EQ(Svf("percmd_rdbk.svf", speed), TCL_OK) << speed;
    EXPECT_EQ(Svf("rdbk.svf", speed), TCL_ERROR) << speed;  // the burst load's frames are gone
    ASSERT_EQ(Svf("cut.svf", speed), TCL_OK) << speed;
    EXPECT_EQ(Svf("done.svf", speed), TCL_ERROR) << speed;
  }

  qn_test::TempDir dir_;
  std::filesystem::path old_cwd_;
  simbit::BurstSpec spec_;
};

TEST_F(ConfigLoad, ThroughProbehost) {
  if (!std::filesystem::exists(qn_test::StageBin("probehost"))) GTEST_SKIP() << "probehost not built";
  qn_test::WriteFile(dir_ / "chain.json", R"({"devices":[{"device":"tr6_4"}]})");
  {
    qn_test::ProbehostFront front(dir_ / "chain.json", dir_ / "scan.log");
    ASSERT_TRUE(front.listening());
    PlayTheLoads("6");
  }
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

// A merge of three devices' loads, each at its own chain position, played
// in segments cut after each load scan: every device ends with DONE (each
// segment goes on at the position of the part it was cut in).
TEST_F(ConfigLoad, AMergeCutIntoSegmentsConfiguresEveryDevice) {
  const std::string data = simbit::BurstData(spec_);
  std::string merged;
  for (int level = 1; level <= 3; ++level) merged += ChainPartSvf(data, level, 3);
  qn_test::WriteFile(dir_ / "merged.svf", merged);
  probehost::JtagChain chain;
  std::string error;
  ASSERT_TRUE(chain.LoadJsonText(R"({"devices":[{"device":"tr6_4"},{"device":"tr6_4"},{"device":"tr6_4"}]})", error))
      << error;
  qn_test::FakeCableFront front(chain);
  SetSvfSegmentTcks(data.size() * 8 / 2);
  const int rc = Svf("merged.svf", "6");
  SetSvfSegmentTcks(0);
  ASSERT_EQ(rc, TCL_OK) << ::testing::PrintToString(g_messages);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(chain.config(i)->done()) << "device " << i;
    EXPECT_EQ(chain.config(i)->frames_loaded(), spec_.frames) << "device " << i;
  }
}

TEST_F(ConfigLoad, ThroughTheFakeUsbCableInProcess) {
  for (const char* speed : {"4", "6"}) {  // the old protocol, then the newer cable's packets
    probehost::JtagChain chain;
    chain.SetSingle("tr6_4");
    qn_test::FakeCableFront front(chain);
    PlayTheLoads(speed);
    EXPECT_FALSE(chain.config(0)->done()) << speed;  // the cut load came last
    EXPECT_TRUE(chain.config(0)->load_error()) << speed;
    // The long plays went as packets of the newer protocol at speed 6 only.
    EXPECT_EQ(front.used_packets(), std::string(speed) == "6") << speed;
  }
}

}  // namespace
