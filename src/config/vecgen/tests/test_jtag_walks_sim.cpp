// The vectors of bit_to_vec's configuration and read-back modes played by
// the stream player into the simulated older-family device, through the
// fake USB cable in this process (both protocols) and through probehost on
// loopback: the per-command load raises DONE, the read-back of that load
// passes with no error, the read-back after a load that differs in one bit
// finds that bit.
#include <gtest/gtest.h>
#include <tcl.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/cfgreg/config_regs.h"
#include "config/svf/cable_link.h"
#include "config/svf/host_settings.h"
#include "config/svf/player.h"
#include "config/svf/server_client.h"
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
#include "ui/interp.h"
#include "ui/message.h"

namespace {

// Messages of the conversion and of the player both land here. Run clears the list first, so a
// Said after it covers that conversion and its playing.
std::vector<std::string> g_messages;
void CaptureLine(const char* text, int, const char* tag) { g_messages.push_back(std::string(tag) + "|" + text); }

bool Said(const std::string& part) {
  for (const auto& m : g_messages)
    if (m.find(part) != std::string::npos) return true;
  return false;
}

// Fixture that writes three bitstreams into a temporary directory, converts them with bit_to_vec
// and plays the rows on the current link. BitToVec fills the vector stream and Play sends what the
// stream holds, so the two must follow each other with nothing else written in between.
class JtagWalksSim : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterMessageCatalogue();
    CreateConfigRegs();
  }
  void SetUp() override {
    consoleEcho = false;
    SetLogHook(CaptureLine);
    g_messages.clear();
    // The bitstreams are named by relative path, so the test works inside its own directory and
    // TearDown restores the old one.
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    // This chain only supplies the ID code and the frame geometry; the device that is loaded
    // belongs to the tests below.
    probehost::JtagChain chain;
    chain.SetSingle("tr6_4");
    simbit::BurstSpec spec;
    spec.device = "tr6_4";
    spec.idcode = chain.config(0)->idcode();
    spec.frame_bits = chain.config(0)->geometry().frame_bits;
    spec.frames = chain.config(0)->geometry().frames;
    spec.seed = 5;
    std::string error;
    ASSERT_TRUE(simbit::WriteFileAtomic("a.bit", simbit::BurstBit(spec), error)) << error;
    // b.bit: the same stream with one bit of frame 300 flipped.
    std::vector<std::string> records = simbit::BurstRecords(spec);
    // A frame's record is its bytes followed by six zero bytes, the 48 trailing bits.
    size_t at = 0;
    while (records[at] != simbit::FrameBytes(spec, 300) + std::string(6, '\0')) ++at;
    // 0x10 has one bit set, so a.bit and b.bit differ in a single bit of byte 10.
    records[at][10] ^= 0x10;
    b_frame_ = records[at].substr(0, spec.frame_bits / 8);
    ASSERT_TRUE(simbit::WriteFileAtomic(
        "b.bit", simbit::EncodeRecordBit({"# Configuration bitstream", "#Architecture: tr6_4"}, records), error))
        << error;
    // Changed after b.bit is written, so a.bit and b.bit keep the device's own ID code and
    // foreign.bit alone differs, in one bit.
    spec.idcode ^= 0x00001000u;
    ASSERT_TRUE(simbit::WriteFileAtomic("foreign.bit", simbit::BurstBit(spec), error)) << error;
  }
  void TearDown() override {
    // The process leaves the directory here, before dir_ is destroyed with the fixture.
    std::filesystem::current_path(old_cwd_);
    SetLogHook(nullptr);
    vectorStream().clear();
  }

  static int BitToVec(const std::string& file, const std::string& mode) {
    std::vector<std::string> words = {"bit_to_vec", "-bit", file, "-m", mode};
    std::vector<Tcl_Obj*> objv;
    for (const auto& w : words) {
      objv.push_back(Tcl_NewStringObj(w.c_str(), -1));
      // A new Tcl object has a reference count of zero. Holding a reference keeps the words alive
      // through the command, and the matching decrement below releases them.
      Tcl_IncrRefCount(objv.back());
    }
    const int rc = BitToVecCmd(GetThreadInterp(), static_cast<int>(objv.size()), objv.data());
    for (auto* o : objv) Tcl_DecrRefCount(o);
    return rc;
  }
  // Plays the vector stream as "jtag" rows on the link the settings choose.
  static PlayResult Play(int speed) {
    LinkRequest request;
    request.speed = speed;
    std::unique_ptr<CableLink> link;
    // A link that cannot be opened or set gives kTransferFailed, so it cannot be mistaken for the
    // compare errors some steps expect.
    if (OpenCableLink(request, link) != LinkOpen::kOpen) return PlayResult::kTransferFailed;
    if (!link->SetSpeed(RowKind::kJtag, speed)) return PlayResult::kTransferFailed;
    PlayOptions o;
    // A row is four characters, so the stream length divided by 4 is the row count.
    o.rows = vectorStream().size() / 4;
    VecRowSource rows(RowKind::kJtag, nullptr);
    uint32_t errors = 0;
    return PlayStream(*link, rows, o, errors);
  }
  // The status word read with DONE (bit 26) expected high.
  static PlayResult PlayDoneCheck(int speed) {
    // This throws away the rows of the last conversion; a bitstream must be converted again before
    // it can be played again.
    vectorStream().clear();
    for (int k = 0; k < 5; ++k) BIT2VEC::TapStep(1);
    BIT2VEC::TapStep(2);
    BIT2VEC::ShiftIR("00100000", "TDI", "", "TDO");
    // All positions but 26 are X, so DONE alone decides: a device with DONE low gives
    // kCompareErrors.
    std::string expected(32, 'X');
    expected[26] = '1';
    BIT2VEC::ShiftDRBurst(std::string(32, '0'), "TDI", expected, "RTDO", false);
    BIT2VEC::RunTest(5);
    return Play(speed);
  }
  // Converts, plays and checks the result. The checks do not stop the test, and a failure prints
  // the captured messages.
  int Run(const std::string& file, const std::string& mode, int speed, PlayResult want) {
    g_messages.clear();
    const int rc = BitToVec(file, mode);
    EXPECT_EQ(rc, TCL_OK) << file << " " << mode << ::testing::PrintToString(g_messages);
    const PlayResult r = Play(speed);
    EXPECT_EQ(r, want) << file << " " << mode << " speed " << speed << ::testing::PrintToString(g_messages);
    return rc;
  }
  // The roads every front must pass.
  void PlayTheRoads(int speed) {
    // The order matters, since each step relies on what the device holds. DONE must be low at
    // first, so every front has to start with an unloaded device.
    EXPECT_EQ(PlayDoneCheck(speed), PlayResult::kCompareErrors) << speed;
    Run("foreign.bit", "jtag", speed, PlayResult::kOk);
    // The load with the foreign ID code plays without a compare error, but must leave DONE low.
    EXPECT_EQ(PlayDoneCheck(speed), PlayResult::kCompareErrors) << speed;
    Run("a.bit", "jtag", speed, PlayResult::kOk);
    // 778 lines are the 765 frames and 13 others.
    EXPECT_TRUE(Said("BIT2VEC::JtagBitstream: completed! line_num = 778, frame_num = 765")) << speed;
    EXPECT_EQ(PlayDoneCheck(speed), PlayResult::kOk) << speed;
    Run("a.bit", "x_rdbk", speed, PlayResult::kOk);
    EXPECT_TRUE(Said("PRG-3001 : BIT2VEC::ReadBack: completed, 0 bits have been masked.")) << speed;
    EXPECT_FALSE(Said("PRG-9512")) << speed;
    Run("a.bit", "jtag_rdbk", speed, PlayResult::kOk);
    Run("a.bit", "x_emb_rdbk", speed, PlayResult::kOk);
    Run("b.bit", "jtag", speed, PlayResult::kOk);
    EXPECT_EQ(PlayDoneCheck(speed), PlayResult::kOk) << speed;
    // The device now holds b.bit, so the rows expected from a.bit must fail in exactly one place.
    Run("a.bit", "x_rdbk", speed, PlayResult::kCompareErrors);
    EXPECT_TRUE(Said("PRG-9512 ERROR: Total error line : 1 ")) << speed << ::testing::PrintToString(g_messages);
    Run("b.bit", "x_rdbk", speed, PlayResult::kOk);
  }

  qn_test::TempDir dir_;
  std::filesystem::path old_cwd_;
  std::string b_frame_;  // frame 300 of b.bit
};

TEST_F(JtagWalksSim, ThroughTheFakeUsbCableInProcess) {
  for (int speed : {4, 6}) {  // the old protocol, then the newer cable's packets
    // A new chain for each speed, so DONE is low again for the first check in PlayTheRoads.
    probehost::JtagChain chain;
    chain.SetSingle("tr6_4");
    qn_platform::FakeCableConfig cable;
    cable.vendor_id = 0x0547;
    cable.product_id = 0x1002;
    cable.product = "USB-JTAG-Cable";
    qn_platform::SetUsbBackend(std::make_unique<qn_platform::FakeUsbBackend>(
        std::vector<qn_platform::FakeCableConfig>{cable}, probehost::FakeCableTarget(chain)));
    UsbResetMode();
    // With no server host set, the link goes to the fake cable and not to a server.
    ClearServerHost();
    PlayTheRoads(speed);
    EXPECT_TRUE(chain.config(0)->done()) << speed;
    // The last load was b.bit's.
    EXPECT_EQ(chain.config(0)->Frame(300), std::vector<uint8_t>(b_frame_.begin(), b_frame_.end())) << speed;
    // The cable is closed while its backend still exists, and the backend is removed before the
    // chain it works on goes out of scope.
    UsbCloseCable();
    qn_platform::SetUsbBackend(nullptr);
    UsbResetMode();
  }
}

TEST_F(JtagWalksSim, ThroughProbehost) {
  const auto probehost = qn_test::StageBin("probehost");
  if (!std::filesystem::exists(probehost)) GTEST_SKIP() << "probehost not built";
  qn_test::WriteFile(dir_ / "chain.json", R"({"devices":[{"device":"tr6_4"}]})");
  int port = 0;
  qn_platform::ChildProcess ph;
  // port is still 0 when the argument list is built. The value returned is the port to connect to,
  // and zero means that the start failed.
  ASSERT_TRUE(
      (port = qn_test::StartProbehost(ph, {probehost.string(), "-r", "-f", "1", "-s", std::to_string(port), "--chain",
                                           (dir_ / "chain.json").string(), "--max-seconds", "240"})) != 0);
  bool listening = false;
  // The process may not be listening yet, so up to 200 connections are tried with 10 ms between
  // them. The trial socket is closed each time, leaving the host free for the player's own
  // connection.
  for (int i = 0; i < 200 && !listening; ++i) {
    ServerStartup();
    listening = ServerConnect("127.0.0.1", static_cast<uint16_t>(port), 10);
    ServerCloseSocket();
    if (!listening) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(listening);
  // From here the link goes through probehost. The setting outlives the test body, so it is
  // cleared again after the roads.
  ASSERT_TRUE(SetServerHost("127.0.0.1:" + std::to_string(port)));
  PlayTheRoads(6);
  ClearServerHost();
  ph.Kill(9);
  ph.Wait(5000);
}

}  // namespace
