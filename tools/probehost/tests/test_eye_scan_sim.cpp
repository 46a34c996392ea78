// The eye-scan model read over JTAG by the PHY register services: the
// SerDes TAPs of a KV7000 and the APB records of an NW2P100 through the
// fake USB cable, and a probehost server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/command_handlers.h"
#include "commands/regaccess/phy_access.h"
#include "commands/regbus/reg_access.h"
#include "commands/regaccess/serdes_banks.h"
#include "commands/regaccess/serdes_modes.h"
#include "config/cfgreg/config_regs.h"
#include "config/svf/svf_on_cable.h"
#include "eye_procedures.h"
#include "eye_scan_model.h"
#include "jtag_chain.h"
#include "log/log.h"
#include "svf_play.h"
#include "test_support.h"
#include "ui/message.h"

namespace {

namespace fs = std::filesystem;
using probehost::EyeParams;

class EyeScanSim : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterMessageCatalogue();
    RegisterCommandTable();
    CreateConfigRegs();
  }
  void SetUp() override {
    consoleEcho = false;
    ResetMessageRepeat();
    ResetQsxState();
    ResetTransceiverState();
    SetJtagSpeed(9);
  }
  void TearDown() override {
    CloseKeptCableLink();
    ResetQsxState();
    ResetTransceiverState();
  }
  // `more`: further members of the device; `after`: devices after it.
  static std::string Chain(const std::string& device, const EyeParams& p, const std::string& more = "",
                           const std::string& after = "") {
    return R"({"devices":[{"device":")" + device + R"(")" + more + R"(,"eye":)" + probehost::EyeParamsJson(p) + "}" +
           after + "]}";
  }
  void Load(const std::string& json) {
    std::string error;
    ASSERT_TRUE(chain_.LoadJsonText(json, error)) << error;
  }
  // Device and quad selected as the margin-analysis window selects them.
  static bool Select(const std::string& device, int quad) {
    return SelectQsxDevice(device) && SetPhyJtagSel(static_cast<uint32_t>(quad), 0, device) &&
           SetPhyCrParaSel(0, quad, 0, device);
  }
  static qn_test::EyePhy Phy(uint32_t base) {
    qn_test::EyePhy phy;
    phy.base = base;
    phy.read = [](uint32_t a, uint32_t& v) { return ReadPhyConfigValue(a, v, 0); };
    phy.write = [](uint32_t a, uint32_t v) { return WritePhyConfigValue(a, v, 0); };
    return phy;
  }
  // Counter word at the current phase for `code` (pass and enable set).
  static uint32_t Measure(qn_test::EyePhy& phy, uint32_t code, int* reads = nullptr) {
    std::vector<uint32_t> out;
    uint32_t v = 0, w = 0;
    EXPECT_TRUE(phy.ReadVal(0x240, v) && phy.ReadVal(0x2C8, w));
    EXPECT_TRUE(phy.WriteVal(0x240, (v & ~0xFFu) | code) && phy.WriteVal(0x2C8, w | 0x10000) &&
                phy.WaitDfeCount(out, 200, reads) && phy.WriteVal(0x2C8, w & ~0x10000u));
    return out.empty() ? 0xFFFFFFFFu : out.back();
  }

  probehost::JtagChain chain_;
};

// KV7000, bank of quad 1, lane 1 (base 0x4000000): the rate fields, done
// after its reads, and the words unpacked into the stream's rows.
TEST_F(EyeScanSim, Kv7000CaptureThroughItsSerdesTaps) {
  EyeParams p;
  p.seed = 5;
  p.done_after = 3;
  p.active_branch_nt = 2;  // N = 16
  Load(Chain("nw3_106", p));
  qn_test::FakeCableFront front(chain_);
  ASSERT_TRUE(Select("nw3_106", 1));
  qn_test::EyePhy phy = Phy(0x4000000);
  uint32_t abn = 0, osm = 1;
  ASSERT_TRUE(phy.ReadBit(0x978, abn, 3, 1) && phy.ReadBit(0x978, osm, 1, 5));
  EXPECT_EQ(abn, 2u);
  EXPECT_EQ(osm, 0u);
  std::vector<std::vector<double>> rows;
  std::vector<int> reads;
  ASSERT_TRUE(phy.Capture(true, 3, rows, &reads));
  EXPECT_EQ(reads, (std::vector<int>{4, 4, 4}));
  EXPECT_EQ(rows, probehost::ExpectedCaptureRows(p, 6, 1));
  // The words went through the TAP of quad 1's bank (code 0x180): its
  // lane 1 holds the last read index and the set-up fields.
  EXPECT_EQ(chain_.regaccess(0)->AxisValue(0x180, 0x4000044), (28u << 16) | (31u << 2) | 2u);
  EXPECT_EQ(chain_.regaccess(0)->AxisValue(0x180, 0x400003C), 0u);  // the capture set-up restored
  EXPECT_EQ(chain_.regaccess(0)->AxisValue(0x180, 0x4000138), 0u);
  ResetApbAccess(0, "nw3_106");
}

// NW2P100, quad 1 (block 0x482), lane 2 (base 0x2000), with the bridge
// closed (the configuration model's AXIS slave answers) and open: inside
// and outside the eye, the phase unwrapped over the 7-bit writes, ready
// after its reads.
TEST_F(EyeScanSim, Nw2p100CounterThroughTheApbRecords) {
  for (const char* more : {"", R"(,"bridge_open":true)"}) {
    SCOPED_TRACE(more);
    EyeParams p;
    p.ready_after = 2;
    Load(Chain("nw2_100p", p, more));
    qn_test::FakeCableFront front(chain_);
    ASSERT_TRUE(Select("nw2_100p", 1));
    qn_test::EyePhy phy = Phy(0x2000);
    ASSERT_TRUE(phy.WriteBit(0x18C, 1, 1, 0) && phy.WriteBit(0x230, 4, 3, 4));
    int reads = 0;
    // Phase 0 is column 48 of the single-step scan.
    EXPECT_EQ(Measure(phy, 0, &reads), 0u);
    EXPECT_EQ(reads, 3);
    EXPECT_EQ(Measure(phy, 200), probehost::ExpectedCounterWord(p, 4, 48, 200));
    EXPECT_NE(Measure(phy, 200), 0u);
    // Far left: column 0 of the scan, phase -48 written as 0x50.
    for (int x = 0; x >= -48; --x) ASSERT_TRUE(phy.WriteBit(0x2E0, static_cast<uint32_t>(x), 7, 0));
    EXPECT_EQ(Measure(phy, 0), 7u * 0x8421u);
    // Pass 5, the lower half: the same eye.
    ASSERT_TRUE(phy.WriteBit(0x230, 5, 3, 4));
    for (int x = -47; x <= -10; ++x) ASSERT_TRUE(phy.WriteBit(0x2E0, static_cast<uint32_t>(x), 7, 0));
    EXPECT_EQ(Measure(phy, 3), probehost::ExpectedCounterWord(p, 5, 38, 3));
    EXPECT_EQ(Measure(phy, 3), 0u);
    EXPECT_EQ(chain_.regaccess(0)->eye()->Phase(0x482, 2), -10);
    CloseKeptCableLink();
  }
}

// The processing-system, debug and MCU TAPs after a KV9100's main TAP, as
// its transceiver accesses expect them.
constexpr const char* kKv9Taps =
    R"(,{"device":"kd4_ps","ir_length":4,"idcode":"0x0710156B","idcode_instr":"0xE","ps_tap":{}},)"
    R"({"device":"kd4_dp","ir_length":4,"idcode":"0x5BA00477"},{"device":"kd4_mcu","ir_length":5,"idcode":"0x1C900A6D"})";

// Every die and quad the window offers reaches the model's lanes: the rate
// fields and one answer of each kind at every lane base.
TEST_F(EyeScanSim, EveryDieAndQuadReachesItsLanes) {
  struct Case {
    const char* device;
    int quads;
    bool capture;
    const char* after = "";
  };
  const Case cases[] = {{"nw3_106", 5, true}, {"nw2_100p", 2, false}, {"kd4_300p", 4, false, kKv9Taps}, {"nw2_50p", 1, false}};
  EyeParams p;
  p.active_branch_nt = 4;
  p.oversample_mode_a = 1;
  for (const Case& c : cases) {
    Load(Chain(c.device, p, "", c.after));
    qn_test::FakeCableFront front(chain_);
    for (int quad = 0; quad < c.quads; ++quad)
      for (int lane = 0; lane < 4; ++lane) {
        SCOPED_TRACE(std::string(c.device) + " quad " + std::to_string(quad) + " lane " + std::to_string(lane));
        ResetQsxState();
        ASSERT_TRUE(Select(c.device, quad));
        qn_test::EyePhy phy = Phy(c.capture ? uint32_t(lane + 1) << 25 : uint32_t(lane) << 12);
        uint32_t abn = 0, osm = 0;
        ASSERT_TRUE(phy.ReadBit(0x978, abn, 3, 1) && phy.ReadBit(0x978, osm, 1, 5));
        EXPECT_EQ(abn, 4u);
        EXPECT_EQ(osm, 1u);
        if (c.capture) {
          std::vector<std::vector<double>> rows;
          ASSERT_TRUE(phy.Capture(false, 1, rows));
          EXPECT_EQ(rows, probehost::ExpectedCaptureRows(p, 2, lane));
          ResetApbAccess(0, c.device);
        } else {
          ASSERT_TRUE(phy.WriteBit(0x18C, 1, 1, 0) && phy.WriteBit(0x230, 6, 3, 4));
          EXPECT_EQ(Measure(phy, 0), 0u);
          EXPECT_EQ(Measure(phy, 255), probehost::ExpectedCounterWord(p, 6, 48, 255));
        }
        CloseKeptCableLink();
      }
  }
}

// A probehost server: a whole capture acquisition and the faults, each
// read as the procedures read them.
TEST_F(EyeScanSim, ProbehostServerAnswersTheProceduresAndItsFaults) {
  if (!fs::exists(qn_test::StageBin("probehost"))) GTEST_SKIP() << "probehost not built";
  qn_test::TempDir dir;
  {
    EyeParams p;
    p.seed = 9;
    qn_test::WriteFile(dir.path() / "kv.json", Chain("nw3_106", p));
    qn_test::ProbehostFront server(dir.path() / "kv.json", {});
    ASSERT_TRUE(server.listening());
    ASSERT_TRUE(Select("nw3_106", 0));
    qn_test::EyePhy phy = Phy(0x2000000);
    std::vector<std::vector<double>> rows;
    ASSERT_TRUE(phy.Capture(false, 2, rows));
    EXPECT_EQ(rows, probehost::ExpectedCaptureRows(p, 4, 0));
    ResetApbAccess(0, "nw3_106");
    CloseKeptCableLink();
  }
  ResetQsxState();
  struct Case {
    const char* what;
    const char* device;
    EyeParams p;
  };
  EyeParams done_never, ready_never, rate5;
  done_never.done_never = true;
  ready_never.ready_never = true;
  rate5.active_branch_nt = 5;
  const Case cases[] = {{"done never", "nw3_106", done_never},
                        {"ready never", "nw2_100p", ready_never},
                        {"active_branch_nt 5", "nw3_106", rate5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qn_test::WriteFile(dir.path() / "c.json", Chain(c.device, c.p));
    qn_test::ProbehostFront server(dir.path() / "c.json", {});
    ASSERT_TRUE(server.listening());
    const bool capture = std::string(c.device) == "nw3_106";
    ASSERT_TRUE(Select(c.device, 0));
    qn_test::EyePhy phy = Phy(capture ? 0x8000000 : 0x3000);
    uint32_t abn = 0;
    ASSERT_TRUE(phy.ReadBit(0x978, abn, 3, 1));
    EXPECT_EQ(abn, c.p.active_branch_nt);
    if (capture) {
      std::vector<std::vector<double>> rows;
      ASSERT_TRUE(phy.WriteBit(0x09C, 1, 1, 1) && phy.WriteBit(0x138, 1, 1, 8) && phy.WriteBit(0x040, 1, 1, 0));
      EXPECT_EQ(phy.WaitCaptureDone(300), !c.p.done_never);
      ResetApbAccess(0, c.device);
    } else {
      ASSERT_TRUE(phy.WriteBit(0x18C, 1, 1, 0));
      int reads = 0;
      std::vector<uint32_t> out;
      ASSERT_TRUE(phy.WriteVal(0x2C8, 0x10000));
      EXPECT_FALSE(phy.WaitDfeCount(out, 300, &reads));
      EXPECT_EQ(reads, 300);
    }
    CloseKeptCableLink();
    ResetQsxState();
  }
}

}  // namespace
