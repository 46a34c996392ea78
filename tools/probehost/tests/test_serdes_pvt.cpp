// serdes_access and read_pvt through the fake USB cable into the chain's
// models: the SerDes TAPs of a KV7000, the APB path of the NW2P dies, the
// PVT slave and the sensor mode register.
#include <gtest/gtest.h>
#include <tcl.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "arch/device_table.h"
#include "arch/open_constants.h"
#include "bits/tests/message_capture.h"
#include "commands/command_handlers.h"
#include "commands/regaccess/phy_access.h"
#include "commands/regbus/reg_access.h"
#include "commands/regaccess/serdes_banks.h"
#include "commands/regaccess/serdes_modes.h"
#include "config/cfgreg/config_regs.h"
#include "config/packet/tests/bit_writer.h"
#include "config/svf/svf_on_cable.h"
#include "fake_cable_target.h"
#include "jtag_chain.h"
#include "platform/process.h"
#include "platform/usb_fake.h"
#include "svf_play.h"
#include "test_support.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace {

namespace fs = std::filesystem;

class SerdesPvtSim : public ::testing::Test {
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
    GetPhyAccessCounters() = PhyAccessCounters{};
    log_ = std::tmpfile();
    old_cwd_ = fs::current_path();
    fs::current_path(dir_.path());
  }
  void TearDown() override {
    CloseKeptCableLink();
    ResetQsxState();
    ResetTransceiverState();
    fs::current_path(old_cwd_);
    if (log_) std::fclose(log_);
  }
  void Load(const std::string& json) {
    std::string error;
    ASSERT_TRUE(chain_.LoadJsonText(json, error)) << error;
    chain_.SetScanLog(log_);
  }
  int Eval(const std::string& script) { return Tcl_Eval(GetThreadInterp(), script.c_str()); }
  std::string Result() { return Tcl_GetStringResult(GetThreadInterp()); }
  std::vector<std::string> TakeLog() {
    std::fflush(log_);
    std::rewind(log_);
    std::vector<std::string> lines;
    char buf[8192];
    while (std::fgets(buf, sizeof buf, log_)) {
      std::string l = buf;
      if (!l.empty() && l.back() == '\n') l.pop_back();
      lines.push_back(l);
    }
    std::fclose(log_);
    log_ = std::tmpfile();
    chain_.SetScanLog(log_);
    return lines;
  }
  static std::vector<std::string> Starting(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  static bool Has(const std::vector<std::string>& lines, const std::string& line) {
    for (const auto& l : lines)
      if (l == line) return true;
    return false;
  }
  static std::string Tdi(const std::string& scan) { return scan.substr(0, scan.find(" TDO")); }

  // A design of `arch` whose AXIS packets address the given blocks.
  std::string Design(const std::string& arch, const std::vector<uint32_t>& blocks, bool nw3 = false) {
    bitw::WordStream s;
    s.Fill().Sync();
    if (nw3) s.Idcode(arch_const::kIdcodeNw3_106);
    for (uint32_t b : blocks) s.Axis((2u << 12) | b, {0x10, 0x1});
    s.Axis((2u << 12) | blocks.front(), {0x14, 0x2});  // a code used twice counts once
    const fs::path p = dir_.path() / (arch + ".bit");
    qn_test::WriteFile(p, bitw::EncodeBit({"# Architecture: " + arch,
                                           "# Package: " + DeviceTable::Instance().GetDefaultPartName(arch)},
                                          s.words()));
    return p.string();
  }

  probehost::JtagChain chain_;
  FILE* log_ = nullptr;
  qn_test::TempDir dir_;
  fs::path old_cwd_;
};

// ---------------------------------------------------------------- SerDes

// NW2P100, SerDes id 1: the APB records of the main TAP under the download
// control's save and restore.
TEST_F(SerdesPvtSim, SerdesAccessReadsThroughTheApbPathOfAnNw2p100) {
  Load(R"({"devices":[{"device":"nw2_100p","bridge_open":true,"axis":{"0x482":{"0x10":"0x12345678"}}}]})");
  const std::string bit = Design("nw2_100p", {0x482, 0x400});
  qn_test::FakeCableFront front(chain_);
  TakeLog();
  qn_test::MessageCapture msg;
  ASSERT_EQ(Eval("serdes_access -chip NW2P100FBG484 -r -serdes_id 1 -g {10:1} -bit " + bit), TCL_OK) << msg.text();
  EXPECT_TRUE(msg.Contains("PRG-1000 : Using id are: 0 1 ")) << msg.text();
  EXPECT_TRUE(msg.Contains("PRG-1000 : Read Address       10 data is 12345678.")) << msg.text();
  const auto log = TakeLog();
  const auto commands = Starting(log, "DR 96");
  ASSERT_EQ(commands.size(), 4u);  // save: read 0x17, write 8; the read; restore
  EXPECT_EQ(Tdi(commands[0]), "DR 96 TDI c000001780001482cc55aa33");
  EXPECT_EQ(Tdi(commands[2]), "DR 96 TDI 0000001080001482cc55aa33");
  // The download control: 3 until written, 8 during the access, 3 again.
  EXPECT_TRUE(Has(log, "AXIS 0 ctrl 482 17 = 00000008"));
  EXPECT_TRUE(Has(log, "AXIS 0 ctrl 482 17 = 00000003"));
  EXPECT_EQ(chain_.regaccess(0)->Control(0x482, 0x17), 3u);
  EXPECT_EQ(GetPhyAccessCounters().reads, 0u);
  EXPECT_FALSE(HasKeptCableLink());
  EXPECT_EQ(GetTransceiverState().used_banks.size(), 2u);
}

// KV7000: CTRL2[2:0] = 010 brings the SerDes TAPs in, the unused banks get
// their writes, the access words go through the TAP of the SerDes id, and
// the release takes the TAPs out before CTRL2[1:0] is cleared.
TEST_F(SerdesPvtSim, SerdesAccessOnAKv7000GoesThroughItsSerdesTaps) {
  Load(R"({"devices":[{"device":"nw3_106","bridge_open":true,"registers":{"ctrl2":"0x00007C00"}}]})");
  const std::string bit = Design("nw3_106", {0x181, 0x100}, true);  // banks 0 and 4
  qn_test::FakeCableFront front(chain_);
  TakeLog();
  qn_test::MessageCapture msg;
  ASSERT_EQ(Eval("serdes_access -chip NW3A106FG676 -w -r -serdes_id 0 -g {10:ABCD} -bit " + bit), TCL_OK)
      << msg.text();
  EXPECT_TRUE(msg.Contains("PRG-1000 : Using id are: 0 4 ")) << msg.text();
  EXPECT_TRUE(msg.Contains("PRG-1000 : Read Address       10 data is        0.")) << msg.text();
  EXPECT_TRUE(msg.Contains("PRG-1000 : Write Address       10 data is     abcd.")) << msg.text();
  EXPECT_TRUE(msg.Contains("PRG-1000 : Read Address       10 data is     abcd.")) << msg.text();
  const auto log = TakeLog();
  // SerDes id 0 is bank 0 (code 0x181), served by the seventh TAP.
  EXPECT_TRUE(Has(log, "SERDES 0 tap 7 write 181 00000010 = 0000abcd"));
  EXPECT_EQ(chain_.regaccess(0)->AxisValue(0x181, 0x10), 0xABCDu);
  // Unused banks 1, 2, 3, 5, 6: two writes of 1 each before the CTRL2
  // write, then of 0 in the release.
  const auto axis = Starting(log, "AXIS 0 ");
  const std::vector<std::string> prepared = {
      "AXIS 0 ctrl 180 0 = 00000001", "AXIS 0 ctrl 102 0 = 00000001", "AXIS 0 ctrl 101 0 = 00000001",
      "AXIS 0 ctrl 182 0 = 00000001", "AXIS 0 ctrl 103 0 = 00000001", "AXIS 0 ctrl 180 1 = 00000001",
      "AXIS 0 ctrl 102 1 = 00000001", "AXIS 0 ctrl 101 1 = 00000001", "AXIS 0 write 182 00000000 = 00000001",
      "AXIS 0 write 103 00000000 = 00000001"};
  ASSERT_GE(axis.size(), prepared.size() + 8);
  EXPECT_EQ(std::vector<std::string>(axis.begin(), axis.begin() + prepared.size()), prepared);
  const std::vector<std::string> released = {
      "AXIS 0 ctrl 180 0 = 00000000", "AXIS 0 ctrl 102 0 = 00000000", "AXIS 0 ctrl 101 0 = 00000000",
      "AXIS 0 ctrl 182 0 = 00000000", "AXIS 0 ctrl 103 0 = 00000000", "AXIS 0 ctrl 180 1 = 00000000",
      "AXIS 0 ctrl 102 1 = 00000000", "AXIS 0 ctrl 101 1 = 00000000"};
  EXPECT_EQ(std::vector<std::string>(axis.end() - released.size(), axis.end()), released);
  EXPECT_TRUE(Has(log, "SERDES 0 taps joined"));
  EXPECT_TRUE(Has(log, "SERDES 0 taps left: released"));
  EXPECT_FALSE(chain_.serdes(0)->joined());
  const probehost::SimRegister* ctrl2 = chain_.registers(0)->Find("ctrl2");
  uint32_t v = 0;
  for (int i = 0; i < 32; ++i) v |= uint32_t(ctrl2->value[i]) << i;
  EXPECT_EQ(v, 0x7C00u);  // bits 2:0 were 010, bits 1:0 cleared
  EXPECT_FALSE(HasKeptCableLink());

  // read_phy_data after the sequence takes the same TAP path (the TAPs
  // must be brought in again by the access mode first).
  chain_.regaccess(0)->SetAxisValue(0x181, 0x20, 0x55);
  ASSERT_EQ(Eval("serdes_access -chip NW3A106FG676 -r -serdes_id 0 -g {20:0} -bit " + bit), TCL_OK);
  EXPECT_TRUE(msg.Contains("PRG-1000 : Read Address       20 data is       55.")) << msg.text();
}

// The SerDes TAPs in a longer chain: before another device (TDO side) and
// after one; each SerDes id reaches its own TAP.
TEST_F(SerdesPvtSim, SerdesTapsOnAChainOfTwoDevices) {
  const std::string bit = Design("nw3_106", {0x181, 0x180, 0x100}, true);  // banks 0, 1, 4
  struct Case {
    const char* chain;
    const char* position;
    size_t device;
    int serdes_id;
    uint32_t code;
    int tap;
  } cases[] = {
      {R"({"devices":[{"device":"nw2_100"},{"device":"nw3_106"}]})", "-total_dev 2 -cur_dev 2", 1, 0, 0x181, 7},
      {R"({"devices":[{"device":"nw3_106"},{"device":"nw2_100"}]})", "-total_dev 2 -cur_dev 1", 0, 1, 0x180, 6},
      {R"({"devices":[{"device":"nw3_106"}]})", "", 0, 4, 0x100, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.chain) + " id " + std::to_string(c.serdes_id));
    Load(c.chain);
    ResetQsxState();
    qn_test::FakeCableFront front(chain_);
    TakeLog();
    qn_test::MessageCapture msg;
    const std::string line = std::string("serdes_access -chip NW3A106FG676 -w -r -g {24:5A5A} -bypass ") +
                             (*c.position ? "11111111_11111111 " : "11111111 ") + c.position +
                             " -serdes_id " + std::to_string(c.serdes_id) + " -bit " + bit;
    ASSERT_EQ(Eval(line), TCL_OK) << msg.text();
    EXPECT_TRUE(msg.Contains("PRG-1000 : Read Address       24 data is     5a5a.")) << msg.text();
    EXPECT_EQ(chain_.regaccess(c.device)->AxisValue(c.code, 0x24), 0x5A5Au);
    char write[96];
    snprintf(write, sizeof write, "SERDES %zu tap %d write %03x 00000024 = 00005a5a", c.device, c.tap, c.code);
    EXPECT_TRUE(Has(TakeLog(), write));
    EXPECT_FALSE(chain_.serdes(c.device)->joined());
  }
}

// The access-mode steps of the dies outside the four direct-play ones: the
// NW2A100's CTRL1 fields and the PHY SRAM bit of the others.
TEST_F(SerdesPvtSim, AccessModeStepsOfTheOtherDies) {
  Load(R"({"devices":[{"device":"nw2_100","bridge_open":true,"registers":{"ctrl1":"0x00000000"},
            "axis":{"0x180":{"0x80001":"0xFFFFFFFF"}}}]})");
  qn_test::FakeCableFront front(chain_);
  auto ctrl1 = [&] {
    const probehost::SimRegister* r = chain_.registers(0)->Find("ctrl1");
    uint32_t v = 0;
    for (int i = 0; i < 32; ++i) v |= uint32_t(r->value[i]) << i;
    return v;
  };
  ASSERT_TRUE(SetPhyJtagSel(5, 0, "nw2_100"));  // bits 1:0 of 5 into bits 28:27
  EXPECT_EQ(ctrl1(), 0x08000000u);
  ASSERT_TRUE(SetPhyCrParaSel(0xA, 0, 0, "nw2_100"));
  EXPECT_EQ(ctrl1(), 0x080A0000u);
  // Only bit 3 of the id is refused; 0x10 is SerDes 0, target 0x180.
  {
    qn_test::MessageCapture msg;
    const uint64_t before = chain_.tck_count();
    EXPECT_FALSE(ClearPhyRegCrParaSel(8, 0));
    EXPECT_TRUE(msg.Contains("PRG-8000 ERROR: serdes_id input error")) << msg.text();
    EXPECT_FALSE(SetPhyJtagSel(1, 0, ""));
    EXPECT_TRUE(msg.Contains("PRG-8000 ERROR: Write ctrl reg fail since device name is empty.")) << msg.text();
    EXPECT_EQ(chain_.tck_count(), before);
  }
  ASSERT_TRUE(ClearPhyRegCrParaSel(0x10, 0));
  EXPECT_EQ(chain_.regaccess(0)->AxisValue(0x180, 0x80001), 0xFFFFFBFFu);
  // The release of such a die plays nothing and clears the counts.
  GetPhyAccessCounters() = PhyAccessCounters{3, 4};
  const uint64_t before = chain_.tck_count();
  EXPECT_FALSE(ResetApbAccess(0, ""));
  EXPECT_EQ(GetPhyAccessCounters().reads, 3u);
  EXPECT_TRUE(ResetApbAccess(0, "nw2_100"));
  EXPECT_EQ(GetPhyAccessCounters().reads, 0u);
  EXPECT_EQ(GetPhyAccessCounters().writes, 0u);
  EXPECT_EQ(chain_.tck_count(), before);
}

// The SerDes TAPs alone: they stay out until CTRL2 gets 010 and leave at
// Test-Logic-Reset; an access word is taken only with register 0x4 at 1.
TEST_F(SerdesPvtSim, SerdesTapsJoinAndLeave) {
  Load(R"({"devices":[{"device":"nw3_106"},{"device":"nw2_100"}]})");
  probehost::SerdesTaps* taps = chain_.serdes(0);
  ASSERT_NE(taps, nullptr);
  EXPECT_EQ(chain_.serdes(1), nullptr);
  taps->Ctrl2Written(0x3);
  EXPECT_FALSE(taps->joined());
  taps->Ctrl2Written(0x2);
  EXPECT_TRUE(taps->joined());
  chain_.Reset();
  EXPECT_FALSE(taps->joined());
}

// A design without a used bank, and the refusals that play nothing.
TEST_F(SerdesPvtSim, SerdesAccessRefusals) {
  Load(R"({"devices":[{"device":"nw3_106"}]})");
  const std::string kv = Design("nw3_106", {0x182, 0x103}, true);
  const std::string tr = dir_.path().string() + "/tr.bit";
  qn_test::WriteFile(tr, bitw::EncodeBit({"# Architecture: tr6_1"}, {0xFFFFFFFFu, 0xCC55AA33u}));
  const std::string noarch = dir_.path().string() + "/noarch.bit";
  qn_test::WriteFile(noarch, bitw::EncodeBit({"# Date: today"}, {0xFFFFFFFFu, 0xCC55AA33u}));
  const std::string cut = dir_.path().string() + "/cut.bit";  // an AXIS packet cut short
  qn_test::WriteFile(cut, bitw::EncodeBit({"# Architecture: nw2_100p"},
                                          {0xFFFFFFFFu, 0xCC55AA33u, bitw::Command(1, 27, false, 5), 0x2400u}));
  qn_test::FakeCableFront front(chain_);
  struct Case {
    std::string line;
    const char* message;  // empty: no message after "current device is"
  } cases[] = {
      {"serdes_access -chip NW2P100FBG484 -r -g {10:1} -bit " + noarch,
       "PRG-8000 ERROR: Can't get architecture from " },
      {"serdes_access -chip NW2P100FBG484 -r -g {10:1} -bit " + cut,
       "PRG-8000 ERROR: Parse bit failed, please check path or bit content."},
      {"serdes_access -chip NW3A106FG676 -r -g {10:1} -bit " + kv, "PRG-8000 ERROR: Serdes ip is not inside of this design."},
      {"serdes_access -chip NW3A106FG676 -g {10:1} -bit " + kv, "PRG-8000 ERROR: Operation must contain parameter -w/r"},
      {"serdes_access -chip NW3A106FG676 -r -g {20 30:3:4} -bit " + kv,
       "PRG-8000 ERROR: Haven`t got valid data, please check -g parameter."},
      {"serdes_access -r -g {10:1} -bit " + kv, "PRG-8000 ERROR: Operation must contain parameter -chip"},
      {"serdes_access -chip TR6M25 -r -g {10:1} -bit " + kv, "PRG-8000 ERROR: TR6M25 not support serdes access."},
      {"serdes_access -chip NW3A106FG676 -r -g {10:1}", "PRG-8000 ERROR: -bit is a necessary parameter."},
      {"serdes_access -chip NW2P100FBG484 -r -g {10:1} -bit " + tr,
       "PRG-8000 ERROR: Current device tr6_1  not support get using bank from file."},
      // A family reached through the PHY port has no access sequence: said.
      {"serdes_access -chip NW2A400FBG900 -r -g {10:1} -bit " + kv,
       "PRG-8000 ERROR: NW2A400FBG900 not support serdes access."},
      {"serdes_access -chip NW3A106FG676 -r -g {10:1} -cur_dev 2 -bit " + kv,
       "PRG-8000 ERROR: Current device location 2 is bigger than total device 1."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ResetQsxState();
    qn_test::MessageCapture msg;
    const uint64_t before = chain_.tck_count();
    EXPECT_EQ(Eval(c.line), TCL_ERROR);
    if (*c.message) {
      EXPECT_TRUE(msg.Contains(c.message)) << msg.text();
    } else {
      EXPECT_FALSE(msg.Contains(" ERROR: ")) << msg.text();
    }
    EXPECT_EQ(chain_.tck_count(), before);
  }
  // The reader left the KV7000 pairs of banks 5 and 6 behind.
  const auto& used = GetTransceiverState().used_banks;
  ASSERT_EQ(used.size(), 2u);
  EXPECT_EQ(used[0].code, 0x103u);
  EXPECT_EQ(used[0].bank, 6u);
  EXPECT_EQ(used[1].code, 0x182u);
  EXPECT_EQ(used[1].bank, 5u);
}

// A read of the list that fails: the others go on, the access mode is
// released, and the command fails.
TEST_F(SerdesPvtSim, AFailedReadOfTheListFailsTheCommandAfterTheRelease) {
  const std::string chain =
      R"({"devices":[{"device":"nw2_100p","bridge_open":true,"axis":{"0x482":{"0x10":"0x1","0x20":"0x2"}}}]})";
  const std::string bit = Design("nw2_100p", {0x482, 0x400});
  bool seen = false;
  // The fake cable fails one USB read; find the first that falls on the
  // first register read of the list.
  for (int n = 0; n < 200 && !seen; ++n) {
    Load(chain);
    ResetQsxState();
    qn_platform::FakeCableConfig cable;
    cable.vendor_id = 0x0547;
    cable.product_id = 0x1002;
    cable.product = "USB-JTAG-Cable";
    cable.fail_read_at = n;
    qn_platform::SetUsbBackend(std::make_unique<qn_platform::FakeUsbBackend>(
        std::vector<qn_platform::FakeCableConfig>{cable}, probehost::FakeCableTarget(chain_)));
    UsbResetMode();
    ClearServerHost();
    TakeLog();
    qn_test::MessageCapture msg;
    const int rc = Eval("serdes_access -chip NW2P100FBG484 -r -serdes_id 1 -g {10:1 20:2} -bit " + bit);
    if (msg.Contains("PRG-8000 ERROR: Read Address       10 failed.")) {
      seen = true;
      EXPECT_EQ(rc, TCL_ERROR);
      EXPECT_TRUE(msg.Contains("PRG-1000 : Read Address       20 data is        2.")) << msg.text();
      EXPECT_TRUE(Has(TakeLog(), "AXIS 0 ctrl 482 17 = 00000003"));  // released
    }
    CloseKeptCableLink();
    UsbCloseCable();
    qn_platform::SetUsbBackend(nullptr);
    UsbResetMode();
  }
  EXPECT_TRUE(seen);
}

// ---------------------------------------------------------------- PVT

std::string PvtDevice(const std::string& device, const std::string& pvt, const std::string& more = "") {
  return R"({"devices":[{"device":")" + device + R"(","pvt":)" + pvt + more + "}]}";
}

TEST_F(SerdesPvtSim, ReadPvtReadingsOfEachPath) {
  struct Case {
    std::string chain;
    const char* options;
    const char* result;
  } cases[] = {
      {PvtDevice("nw2_100", R"({"sensors":[{"svt":5}],"status":"0x80000000"})"), "-type SVT",
       "Device Type: SVT DATA_OUT: 005"},
      {PvtDevice("nw2_100", R"({"sensors":[{"hvt":1022}],"status":"0x80000000"})"), "-type hvt",
       "Device Type: HVT DATA_OUT: 1022"},
      {PvtDevice("kd4_300p", R"({"sensors":[{"temp":512,"volt":2048}],"status":"0x80000000"})"), "", "Temp: 44.681"},
      {PvtDevice("kd4_300p", R"({"sensors":[{"temp":512,"volt":2048}],"status":"0x80000000"})"), "-type Volt",
       "Volt: 0.600"},
      {PvtDevice("nw2_35p", R"({"sensors":[{"temp":543}],"status":"0x80000000"})"), "-type temperature",
       "Temp: 44.998"},
      {PvtDevice("nw2_35p", R"({"sensors":[{"temp":512}],"status":"0x00000001"})"), "-type t", "Temp: 44.998"},
      {PvtDevice("nw2_100", R"({"sensors":[{},{"volt":100}],"status":"0x80000000"})"), "-sensor 1 -type Volt",
       "Volt: 0.535"},
      {PvtDevice("nw2_400", R"({"sensors":[{"temp":600,"volt":100}],"status":"0x80000000"})"), "-type Both",
       "Temp: 81.107 Volt: 0.535"},
      {PvtDevice("nw3_106", R"({"sensors":[{},{"temp":500,"volt":600}],"status":"0x00000001"})"),
       "-sensor 1 -type Both", "Temp: 49.600 Volt: 0.691"},
      {PvtDevice("kd4_90", R"({"sensors":[{"temp":600},{"temp":1000}],"status":"0x80000000"})"), "-sensor 0",
       "Temp: 81.107"},
      {PvtDevice("kd4_90", R"({"sensors":[{"temp":600},{"temp":1000}],"status":"0x80000000"})"), "-sensor 1",
       "Temp: -149.620"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chain + " " + c.options);
    Load(c.chain);
    qn_test::FakeCableFront front(chain_);
    qn_test::MessageCapture msg;
    ASSERT_EQ(Eval(std::string("read_pvt ") + c.options), TCL_OK) << msg.text();
    EXPECT_EQ(Result(), c.result);
  }
  std::ifstream in("process.dat");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "HVT 1022\n");  // the last process reading only
}

// A failed reading ends with "process error" (a refusal before the sensor
// is touched with its own message only); "process.dat" stays as it was.
TEST_F(SerdesPvtSim, ReadPvtFailuresLeaveNoReading) {
  qn_test::WriteFile("process.dat", "LVT 001\n");
  const std::string kGone = R"({"sensors":[{"temp":512,"volt":5}],"status":"0xFFFFFFFF"})";
  struct Case {
    std::string chain;
    const char* options;
    std::vector<const char*> messages;
    bool process_error;
  } cases[] = {
      {PvtDevice("nw2_400", R"({"status":"0x80000000"})"), "-sensor 1 -type Volt",
       {" sensor1 only support type Temp"}, true},
      {PvtDevice("nw2_100", kGone), "", {"PRG-8000 ERROR: Device had gone when read temp, please check."}, true},
      {PvtDevice("nw2_100", kGone), "-type Volt", {"PRG-8000 ERROR: Device had gone when read voltage, please check."},
       true},
      {PvtDevice("kd4_300p", kGone), "", {"PRG-8000 ERROR: Device had gone when reset tvs, please check."}, false},
      {PvtDevice("nw2_100", R"({"sensors":[{"svt":0}],"status":"0x80000000"})"), "-type SVT", {}, true},
      {PvtDevice("kd4_300p", R"({"status":"0x80000000"})"), "-type LVT", {}, true},
      {PvtDevice("nw3_106", R"({"status":"0x80000000"})"), "-type SVT",
       {"PRG-8000 ERROR: NW3A106 device not support read out process"}, true},
      {PvtDevice("nw2_100", R"({"status":"0x80000000"})"), "-type x",
       {"PRG-8001 ERROR: read_pvt:  Type parameter is invalid. <Temp|Volt|Both|LVT|SVT|HVT>"}, true},
      {PvtDevice("kd4_300p", R"({"s1":"0x4","status":"0x80000000"})"), "",
       {"PRG-8000 ERROR: Tool can`t access sensor since it already used in user logic"}, false},
      {PvtDevice("nw2_100", R"({"status":"0x80000000"})"), "-sensor 2",
       {"PRG-8001 ERROR: read_pvt:  Invalid sensor id, only support 0/1."}, false},
      {PvtDevice("nw2_100", R"({"status":"0x80000000"})"), "-sensor -1",
       {"PRG-8001 ERROR: read_pvt:  Invalid sensor id, only support 0/1."}, false},
      {R"({"devices":[{"device":"tr6_1"}]})", "-chip NW2A100BG256",
       {"PRG-8001 ERROR: read_pvt:  do not support current device."}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chain + " " + c.options);
    Load(c.chain);
    qn_test::FakeCableFront front(chain_);
    TakeLog();
    qn_test::MessageCapture msg;
    EXPECT_EQ(Eval(std::string("read_pvt ") + c.options), TCL_ERROR);
    EXPECT_TRUE(msg.Contains(Result())) << Result();  // the refusal's text is the result
    EXPECT_FALSE(Result().empty());
    for (const char* m : c.messages) EXPECT_TRUE(msg.Contains(m)) << msg.text();
    EXPECT_EQ(msg.Contains("PRG-8001 ERROR: read_pvt:  process error"), c.process_error) << msg.text();
    if (std::string(c.options).find("-sensor 2") != std::string::npos) {
      EXPECT_TRUE(Starting(TakeLog(), "PVT ").empty());  // the sensor was not touched
    }
  }
  std::ifstream in("process.dat");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "LVT 001\n");

  // A reading whose file cannot be written: PRG-8002, and no result.
  fs::remove("process.dat");
  fs::create_directory("process.dat");
  Load(PvtDevice("nw2_100", R"({"sensors":[{"svt":5}],"status":"0x80000000"})"));
  qn_test::FakeCableFront front(chain_);
  qn_test::MessageCapture msg;
  EXPECT_EQ(Eval("read_pvt -type SVT"), TCL_ERROR);
  EXPECT_TRUE(msg.Contains("PRG-8002 ERROR: Cannot open file process.dat")) << msg.text();
  EXPECT_TRUE(fs::is_directory("process.dat"));
}

// The select and restore of each path as the slave and the mode register
// see them, and the numbers in the C locale under a decimal-comma locale.
TEST_F(SerdesPvtSim, ReadPvtSelectsAndRestoresTheSensor) {
  Load(PvtDevice("nw2_35p", R"({"sensors":[{"temp":543}],"status":"0x80000000"})"));
  {
    qn_test::FakeCableFront front(chain_);
    ASSERT_EQ(Eval("read_pvt"), TCL_OK);
  }
  const auto pvt = Starting(TakeLog(), "PVT ");
  const std::vector<std::string> expected = {
      "PVT 0 sensor 0 access = 00000000", "PVT 0 sensor 0 mode = 00000000", "PVT 0 sensor 0 access = 00000001",
      "PVT 0 sensor 0 access = 00000000", "PVT 0 sensor 0 mode = 00000004", "PVT 0 sensor 0 access = 00000001"};
  EXPECT_EQ(pvt, expected);
  EXPECT_EQ(chain_.pvt(0)->access(0x800), 1u);

  // The 11-bit mode word carries the unlock byte; a word without it is ignored.
  Load(PvtDevice("nw2_400", R"({"sensors":[{"lvt":7}],"status":"0x80000000"})"));
  {
    qn_test::FakeCableFront front(chain_);
    ASSERT_EQ(Eval("read_pvt -type LVT"), TCL_OK);
    EXPECT_EQ(Result(), "Device Type: LVT DATA_OUT: 007");
  }
  EXPECT_EQ(chain_.pvt(0)->mode(), 1);
  // Mode 2, low byte 0 (bit i of the word at index i).
  chain_.pvt(0)->Update(0x73, std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 11);
  EXPECT_EQ(chain_.pvt(0)->mode(), 1);
  EXPECT_TRUE(Has(TakeLog(), "PVT 0 ignored mode word 200: no unlock byte"));

  // Decimal comma in the environment: the reading keeps its point.
  const fs::path locales = dir_.path() / "locales";
  fs::create_directories(locales);
  if (qn_platform::RunChildProcess(
          {"/usr/bin/localedef", "-i", "de_DE", "-f", "UTF-8", (locales / "de_DE.UTF-8").string()}) != 0) {
    GTEST_SKIP() << "no de_DE locale can be built here";
  }
  setenv("LOCPATH", locales.c_str(), 1);
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
    unsetenv("LOCPATH");
    GTEST_SKIP() << "de_DE.UTF-8 not loadable";
  }
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  EXPECT_STREQ(probe, "1,5");
  Load(PvtDevice("nw2_35p", R"({"sensors":[{"temp":543}],"status":"0x80000000"})"));
  int rc = TCL_ERROR;
  std::string result;
  {
    qn_test::FakeCableFront front(chain_);
    rc = Eval("read_pvt");
    result = Result();
  }
  std::setlocale(LC_ALL, "C");
  unsetenv("LOCPATH");
  EXPECT_EQ(rc, TCL_OK);
  EXPECT_EQ(result, "Temp: 44.998");
}

}  // namespace
