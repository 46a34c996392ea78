// SVF in the shape of the newer-family roads played by program_svf into the
// simulated NW2A400, through probehost on loopback and through the fake USB
// cable in this process: the burst download and its status check, frame
// read-back against the stream with and without a frame flip, a JTAG frame
// load, and an ERAM block written and verified with its read-back gap.
#include <gtest/gtest.h>
#include <tcl.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/packet/tests/bit_writer.h"
#include "jtag_chain.h"
#include "log/log.h"
#include "nw_config_engine.h"
#include "svf_play.h"
#include "test_support.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace {

using probehost::NwConfigEngine;
using qn_test::SvfHex;

constexpr const char* kPart = "NW2A400FBG900";
constexpr uint32_t kEramWid = 0x0C05;  // read back with a gap of 7 bits
constexpr uint32_t kEramAddr = 0x00404009u;

// SVF hex of words shifted one after the other, each low bit first.
std::string WordsHex(const std::vector<uint32_t>& w) {
  return SvfHex(w.size() * 32, [&](size_t i) { return (w[i / 32] >> (i % 32)) & 1u; });
}
std::string Sir(uint32_t code) { return "SIR 8 TDI (" + qn_test::Hex2(code) + ");\nRUNTEST 15 TCK;\n"; }

struct Fixture {
  std::vector<uint32_t> addrs;                 // the frames of the stream
  std::vector<std::vector<uint32_t>> frames;
  std::vector<uint32_t> block;                 // the ERAM block
  std::vector<uint32_t> stream;                // the head of the burst stream, up to the sync word
};

Fixture MakeFixture() {
  Fixture f;
  NwConfigEngine model(0, kPart);
  const auto& a = model.frame_addresses();
  for (uint32_t i = 0; i < 420; ++i) {  // one row and sector, a scan past 1 Mbit
    f.addrs.push_back(a[i]);
    f.frames.push_back(bitw::PatternFrame(i + 1));
  }
  f.block.resize(1024);
  for (size_t i = 0; i < f.block.size(); ++i) f.block[i] = 0x9E3779B9u * static_cast<uint32_t>(i + 1);
  bitw::WordStream s;
  s.Fill(2).Word(0x000000AA).Word(0x11220044).Fill(3).Sync().Noop(2);
  f.stream = s.words();
  return f;
}

// The burst download as the JTAG road records it, then the DONE check.
std::string DownloadSvf(const std::vector<uint32_t>& stream) {
  const size_t n = stream.size() * 32;
  return std::string(qn_test::kSvfPreamble) + Sir(0xFF) + Sir(0x06) + "SDR 32 TDI (00000000);\n" + Sir(0x01) +
         Sir(0xFF) + Sir(0x39) + Sir(0x30) + Sir(0x3B) + "SDR " + std::to_string(n) + " TDI (" +
         SvfHex(n, [&](size_t i) { return (stream[i / 32] >> (31 - i % 32)) & 1u; }) + ");\nRUNTEST 100 TCK;\n" +
         Sir(0x32) + Sir(0xFF) + Sir(0x31) + Sir(0x32) + Sir(0xFF) + "RUNTEST 10000 TCK;\n";
}

std::string DoneSvf() {
  return std::string(qn_test::kSvfPreamble) + Sir(0x46) +
         "SDR 32 TDI (00000000) TDO (80000000) MASK (80000000);\nRUNTEST 15 TCK;\n" + Sir(0xFF);
}

// Every frame read back by address against the stream's words.
std::string ReadbackSvf(const Fixture& f) {
  std::string s = std::string(qn_test::kSvfPreamble) + Sir(0xFF) + Sir(0x31);
  const std::string zeros(648, '0'), mask(648, 'F');
  for (size_t i = 0; i < f.addrs.size(); ++i) {
    s += Sir(0x21) + "SDR 23 TDI (" + SvfHex(23, [&](size_t k) { return (f.addrs[i] >> k) & 1u; }) + ");\n" +
         Sir(0x23) + "SDR 2592 TDI (" + zeros + ") TDO (" + WordsHex(f.frames[i]) + ") MASK (" + mask + ");\n";
  }
  return s + Sir(0x32) + Sir(0xFF);
}

// A JTAG load of the first frames, each one its frame words again with one
// word changed, then the program-done and ISC disable.
std::string JtagLoadSvf(const Fixture& f, size_t count) {
  std::string s = std::string(qn_test::kSvfPreamble) + Sir(0x30) + Sir(0x21) + "SDR 23 TDI (" +
                  SvfHex(23, [&](size_t k) { return (f.addrs[0] >> k) & 1u; }) + ");\n" + Sir(0x22);
  for (size_t i = 0; i < count; ++i) {
    std::vector<uint32_t> w{NwConfigEngine::kSyncWord};
    w.insert(w.end(), f.frames[i].begin(), f.frames[i].end());
    w[1] = ~w[1];
    s += "SDR 2624 TDI (" + WordsHex(w) + ");\nRUNTEST 15 TCK;\n";
  }
  return s + Sir(0x71) + Sir(0x32) + Sir(0xFF);
}

// The ERAM block written by 0x2A/0x2B and verified by 0x2C under the mask
// that hides the 7-bit gap after word 0.
std::string EramSvf(const Fixture& f) {
  std::vector<uint32_t> data{NwConfigEngine::kSyncWord, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  data.insert(data.end(), f.block.begin(), f.block.end());
  const size_t n = 32768 + 7;
  const std::string expected = SvfHex(n, [&](size_t i) {
    if (i < 32) return ((f.block[0] >> i) & 1u) != 0;
    if (i < 39) return false;
    return ((f.block[(i - 39) / 32 + 1] >> ((i - 39) % 32)) & 1u) != 0;
  });
  return std::string(qn_test::kSvfPreamble) + Sir(0x31) + Sir(0x2A) + "SDR 96 TDI (" +
         WordsHex({NwConfigEngine::kSyncWord, kEramAddr, kEramWid}) + ");\n" + Sir(0x2B) + "SDR 32896 TDI (" +
         WordsHex(data) + ");\n" + Sir(0x2A) + "SDR 96 TDI (" +
         WordsHex({NwConfigEngine::kSyncWord, kEramAddr | 0x40000000u, kEramWid}) + ");\n" + Sir(0x2C) +
         "SDR 32775 TDI (" + std::string(8194, '0') + ") TDO (" + expected + ") MASK (7" + std::string(8183, 'F') +
         "80" + std::string(8, 'F') + ");\n" + Sir(0x32) + Sir(0xFF);
}

std::vector<std::string> g_messages;
void CaptureLine(const char* text, int, const char* tag) { g_messages.push_back(std::string(tag) + "|" + text); }

int ProgramProc(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  return ProgramCmd(interp, objc, objv);
}

class NwConfigLoad : public ::testing::Test {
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
    chain.SetSingle(kPart);
    f_ = MakeFixture();
    bitw::WordStream body;
    body.Idcode(chain.devices()[0].idcode).Asr(f_.addrs[0]).Frames(f_.frames, 2).Cmd(5).Noop(4);
    std::vector<uint32_t> good = f_.stream;
    good.insert(good.end(), body.words().begin(), body.words().end());
    std::vector<uint32_t> bad = good;
    bad[bad.size() - 5] ^= 1u;  // the CRC word of the start command
    qn_test::WriteFile(dir_ / "load.svf", DownloadSvf(good));
    qn_test::WriteFile(dir_ / "bad.svf", DownloadSvf(bad));
    qn_test::WriteFile(dir_ / "done.svf", DoneSvf());
    qn_test::WriteFile(dir_ / "rdbk.svf", ReadbackSvf(f_));
    Fixture changed = f_;
    for (size_t i = 0; i < 3; ++i) changed.frames[i][0] = ~changed.frames[i][0];
    qn_test::WriteFile(dir_ / "jtag.svf", JtagLoadSvf(f_, 3));
    qn_test::WriteFile(dir_ / "rdbk_jtag.svf", ReadbackSvf(changed));
    qn_test::WriteFile(dir_ / "eram.svf", EramSvf(f_));
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    SetLogHook(nullptr);
  }
  int Svf(const std::string& file, const std::string& speed) { return qn_test::PlaySvf(file, speed); }
  // `flipped`: the front reads frame 7 back with one bit upset.
  void PlayAll(const std::string& speed, bool flipped) {
    EXPECT_EQ(Svf("done.svf", speed), TCL_ERROR) << speed;
    ASSERT_EQ(Svf("bad.svf", speed), TCL_OK) << speed << ::testing::PrintToString(g_messages);
    EXPECT_EQ(Svf("done.svf", speed), TCL_ERROR) << speed;  // a bad CRC word: no DONE
    ASSERT_EQ(Svf("load.svf", speed), TCL_OK) << speed << ::testing::PrintToString(g_messages);
    EXPECT_EQ(Svf("done.svf", speed), TCL_OK) << speed;
    EXPECT_EQ(Svf("rdbk.svf", speed), flipped ? TCL_ERROR : TCL_OK) << speed;
    ASSERT_EQ(Svf("jtag.svf", speed), TCL_OK) << speed;
    EXPECT_EQ(Svf("done.svf", speed), TCL_OK) << speed;
    EXPECT_EQ(Svf("rdbk.svf", speed), TCL_ERROR) << speed;  // three frames replaced
    EXPECT_EQ(Svf("rdbk_jtag.svf", speed), flipped ? TCL_ERROR : TCL_OK) << speed;
    EXPECT_EQ(Svf("eram.svf", speed), TCL_OK) << speed;
  }

  qn_test::TempDir dir_;
  std::filesystem::path old_cwd_;
  Fixture f_;
};

TEST_F(NwConfigLoad, ThroughProbehost) {
  if (!std::filesystem::exists(qn_test::StageBin("probehost"))) GTEST_SKIP() << "probehost not built";
  qn_test::WriteFile(dir_ / "chain.json", std::string(R"({"devices":[{"device":")") + kPart + "\"}]}");
  {
    qn_test::ProbehostFront front(dir_ / "chain.json", dir_ / "scan.log");
    ASSERT_TRUE(front.listening());
    PlayAll("6", false);
  }
  // The download's burst scan is past 1 Mbit: logged by its length and CRC-32.
  int long_scans = 0;
  for (const auto& l : qn_test::SplitLines(qn_test::ReadFile(dir_ / "scan.log")))
    if (l.find(" TDI crc32 ") != std::string::npos) ++long_scans;
  EXPECT_EQ(long_scans, 2);  // the bad load and the good one
}

TEST_F(NwConfigLoad, ThroughTheFakeUsbCableWithAFrameFlip) {
  probehost::JtagChain chain;
  chain.SetSingle(kPart);
  chain.AddFrameFlip(f_.addrs[7], 80, 31);
  qn_test::FakeCableFront front(chain);
  PlayAll("6", true);
  ASSERT_NE(chain.nw(0), nullptr);
  EXPECT_TRUE(chain.nw(0)->done());
  EXPECT_EQ(chain.nw(0)->Frame(f_.addrs[7]), f_.frames[7]);
  EXPECT_EQ(chain.nw(0)->Eram(kEramWid), f_.block);
}

}  // namespace
