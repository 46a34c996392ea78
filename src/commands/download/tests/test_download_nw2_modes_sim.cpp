// download's NW road into the simulated target, the modes that only touch
// the flash (erase_spi, reset_flash) and the frame read-back of a KV7000:
// the flash's state afterwards from probehost's scan log and dump, the
// saved frames against what the model was given.
#include <gtest/gtest.h>
#include <tcl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "arch/open_constants.h"
#include "bit_writer.h"
#include "commands/command_handlers.h"
#include "commands/download/download_cmd.h"
#include "commands/device/poll_clock.h"
#include "config/cfgreg/config_regs.h"
#include "config/svf/host_settings.h"
#include "config/svf/progress.h"
#include "log/log.h"
#include "svf_play.h"
#include "test_support.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace {

std::mutex g_mutex;
std::vector<std::string> g_lines;
void CaptureLine(const char* text, int, const char*) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lines.emplace_back(text);
}
std::string Lines() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::string s;
  for (const auto& l : g_lines) s += l + "\n";
  return s;
}
void NoSleep(int) {}

class DownloadNw2ModesSim : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterMessageCatalogue();
    RegisterCommandTable();
    CreateConfigRegs();
  }
  void SetUp() override {
    if (!std::filesystem::exists(qn_test::StageBin("probehost"))) GTEST_SKIP() << "probehost not built";
    consoleEcho = false;
    progressBar().enabled = false;
    SetLogHook(CaptureLine);
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      g_lines.clear();
    }
    ResetMessageRepeat();
    SetDownloadSleep(NoSleep);
    SetLogVerbosity(4);
    ClearLogQueue();
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    SetDownloadSleep(nullptr);
    SetLogVerbosity(0);
    ClearLogQueue();
    SetLogHook(nullptr);
    front_.reset();
    ClearServerHost();
    unsetenv("QN_PROBEHOST_ARGS");
  }
  // One device with the flash object `flash` (JSON members) and further
  // probehost options.
  void Start(const std::string& device, const std::string& flash, const std::string& extra = "") {
    qn_test::WriteFile(dir_ / "chain.json", "{\"devices\":[{\"device\":\"" + device + "\"" +
                                                (flash.empty() ? "" : ",\"flash\":{" + flash + "}") + "}]}");
    setenv("QN_PROBEHOST_ARGS", ("--flash-dump " + (dir_ / "dump.bin").string() + " " + extra).c_str(), 1);
    front_ = std::make_unique<qn_test::ProbehostFront>(dir_ / "chain.json", dir_ / "scan.log");
    ASSERT_TRUE(front_->listening());
  }
  int Eval(const std::string& script) { return Tcl_Eval(GetThreadInterp(), script.c_str()); }
  std::vector<std::string> Nested() {
    std::vector<std::string> out;
    for (const auto& r : SnapshotLogQueue())
      if (r.module == "Download" && r.text.rfind("evaluate: ", 0) == 0) out.push_back(r.text.substr(10));
    return out;
  }
  std::vector<std::string> ScanLog(const char* prefix) {
    std::vector<std::string> out;
    for (const auto& l : qn_test::SplitLines(qn_test::ReadFile(dir_ / "scan.log")))
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  // The flash as probehost wrote it when the last client left; a loaded
  // machine may take a while to write 16 MiB, so an earlier client's dump
  // is given up to 20 s to be replaced by one that matches `want`.
  std::string DumpOnceItIs(const std::string& want) {
    std::string dump;
    for (int i = 0; i < 100; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      dump = qn_test::ReadFile(dir_ / "dump.bin");
      if (dump == want) break;
    }
    return dump;
  }

  qn_test::TempDir dir_;
  std::filesystem::path old_cwd_;
  std::unique_ptr<qn_test::ProbehostFront> front_;
};

// The KV7000 frame read-back form: nine 0 bits, word 0, one 0 bit, words 1
// to 90, each word low bit first.  save_sram keeps words 0 to 90 and writes
// each 32-bit group in the order the read-back gave them reversed, so the
// line is the words in stream order, each most significant bit first.
std::string SavedHex(const std::vector<uint32_t>& frame) {
  char b[16];
  std::string hex;
  for (uint32_t w : frame) {
    std::snprintf(b, sizeof b, "%08X", w);
    hex += b;
  }
  return hex;
}

TEST_F(DownloadNw2ModesSim, Kv7000SaveSramWritesEveryFrameOfTheModel) {
  Start("nw3_106", "");
  // Three frames at the start of the table, loaded through the burst road.
  std::vector<std::vector<uint32_t>> frames;
  for (uint32_t k = 0; k < 3; ++k) frames.push_back(bitw::PatternFrame(k + 1, 91));
  bitw::WordStream s;
  s.Fill(2).Sync().Noop().Idcode(arch_const::kIdcodeNw3_106).Asr(0).Frames(frames, 1).Cmd(5).Noop(4);
  bitw::WriteBytes(dir_ / "x.bit", bitw::EncodeBit({"# Architecture: nw3_106", "# Package: NW3A106FG676"}, s.words()));
  ASSERT_EQ(Eval("download -bit x.bit"), TCL_OK) << Lines();
  ASSERT_EQ(Eval("download -mode save_sram -rdbk s.txt"), TCL_OK) << Lines();
  const std::vector<std::string> lines = qn_test::SplitLines(qn_test::ReadFile(dir_ / "s.txt"));
  // Every frame of the device, 25-bit addresses of layout 1.
  ASSERT_EQ(lines.size(), 2u * 35904);
  EXPECT_EQ(lines[0], "00000000 //row 0, sec 0, col 0, mif 0");
  EXPECT_EQ(lines[2], "00000001 //row 0, sec 0, col 0, mif 1");
  EXPECT_EQ(lines[lines.size() - 2], "00086883 //row 4, sec 0, col 209, mif 3");
  for (size_t k = 0; k < 3; ++k) EXPECT_EQ(lines[2 * k + 1], SavedHex(frames[k])) << k;
  EXPECT_EQ(lines[7], std::string(91 * 8, '0'));
  EXPECT_EQ(lines.back(), std::string(91 * 8, '0'));
}


// The guarded flash of an NW2A400 (16 MiB) holding a pattern in its first
// 64 KB; `more`: further members of the flash object.
std::string GuardedFlash(const std::filesystem::path& image, const std::string& more = "") {
  return "\"guarded\":true,\"size\":\"16777216\",\"image\":\"" + image.string() + "\"" + more;
}
std::string Pattern() {
  std::string image(65536, '\0');
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 37 + 11);
  return image;
}
// The opcodes of the flash transactions in the scan log, in order.
std::vector<std::string> Opcodes(const std::vector<std::string>& spi) {
  std::vector<std::string> out;
  for (const std::string& l : spi) out.push_back(l.substr(4, 2));
  return out;
}
size_t IndexOf(const std::vector<std::string>& v, const std::string& what, size_t from = 0) {
  for (size_t i = from; i < v.size(); ++i)
    if (v[i] == what) return i;
  return v.size();
}

TEST_F(DownloadNw2ModesSim, EraseSpiWritesQuadEnableThenErasesTheWholeChip) {
  bitw::WriteBytes(dir_ / "img.bin", Pattern());
  // The erase's busy time is counted in pin states, and the pauses between
  // polls are not waited here: a short one.
  Start("nw2_400", GuardedFlash(dir_ / "img.bin", ",\"busy\":{\"chip\":\"1000\"}"));
  int sleeps = 0;
  SetPollSleepForTest([&](int64_t) { ++sleeps; });
  const int rc = Eval("download -mode erase_spi");
  SetPollSleepForTest(nullptr);
  ASSERT_EQ(rc, TCL_OK) << Lines();
  // The generator line erases the flash itself: no player line.
  EXPECT_EQ(Nested(), (std::vector<std::string>{"bit_to_vec -chip NW2A400 -total_dev 1 -cur_dev 1 -bypass 11111111 "
                                                "-cable 0 -freq 3.000000 -m erase_spi"}));
  const std::vector<std::string> spi = ScanLog("SPI ");
  const std::vector<std::string> ops = Opcodes(spi);
  // Write enable, the status write that sets QE (SR1 0x00, SR2 0x02),
  // polls, write enable, chip erase, polls until idle.
  const size_t qe = IndexOf(ops, "01"), erase = IndexOf(ops, "c7");
  ASSERT_LT(qe, ops.size()) << qn_test::ReadFile(dir_ / "scan.log").substr(0, 4000);
  ASSERT_LT(erase, ops.size());
  EXPECT_LT(qe, erase);
  EXPECT_EQ(spi[qe], "SPI 01 bytes 2");
  EXPECT_EQ(ops[qe - 1], "06");
  EXPECT_EQ(ops[erase - 1], "06");
  EXPECT_EQ(ops.back(), "05");
  EXPECT_EQ(spi[erase], "SPI c7");
  const std::string erased(16u << 20, '\xFF');
  EXPECT_TRUE(DumpOnceItIs(erased) == erased);
}

// The chip-erase poll pauses a second between reads; the pauses are
// counted here instead of waited.  Still busy after 85 of them the erase
// fails (it used to go on as if the flash were idle).
TEST_F(DownloadNw2ModesSim, ChipErasePollGivesUpAfter85Pauses) {
  struct Case {
    const char* what;
    std::string flash;
    int rc;
    int pauses;
  } cases[] = {
      {"idle after three polls", ",\"busy_polls\":\"3\"", TCL_OK, 3},
      {"busy for ever", ",\"busy\":{\"chip\":\"1099511627776\"}", TCL_ERROR, 85},
  };
  const std::string image = Pattern();
  bitw::WriteBytes(dir_ / "img.bin", image);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // 86 status reads: through the fake USB cable in this process, which
    // a loaded machine slows far less than a loopback round trip each.
    qn_test::WriteFile(dir_ / "chain.json", "{\"devices\":[{\"device\":\"nw2_400\",\"flash\":{" +
                                                GuardedFlash(dir_ / "img.bin", c.flash) + "}}]}");
    probehost::JtagChain chain;
    std::string error;
    ASSERT_TRUE(chain.LoadJson((dir_ / "chain.json").string(), error)) << error;
    qn_test::FakeCableFront cable(chain);
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      g_lines.clear();
    }
    int pauses = 0;
    bool all_seconds = true;
    SetPollSleepForTest([&](int64_t ms) {
      ++pauses;
      all_seconds = all_seconds && ms == 1000;
    });
    const int rc = Eval("download -mode erase_spi");
    SetPollSleepForTest(nullptr);
    EXPECT_EQ(rc, c.rc) << Lines();
    EXPECT_EQ(pauses, c.pauses);
    EXPECT_TRUE(all_seconds);
    const bool timed_out = Lines().find("PRG-9513 ERROR: SPI flash Chip erase...: time Out!") != std::string::npos;
    EXPECT_EQ(timed_out, c.rc != TCL_OK) << Lines();
    if (c.rc == TCL_OK) {
      ASSERT_NE(chain.flash(), nullptr);
      size_t erased = 0;
      for (uint64_t a = 0; a < image.size(); ++a) erased += chain.flash()->Byte(a) == 0xFF;
      EXPECT_EQ(erased, image.size());
    }
  }
}

// reset_flash brings a flash that starts in 4-byte address mode back to
// 3-byte addresses and writes its configuration register back to all ones;
// a 3-byte read of the NW road reads the right bytes only afterwards.
TEST_F(DownloadNw2ModesSim, ResetFlashLeavesFourByteModeAndRewritesTheConfiguration) {
  const std::string image = Pattern();
  bitw::WriteBytes(dir_ / "img.bin", image);
  Start("nw2_400", GuardedFlash(dir_ / "img.bin", ",\"nvcr\":\"0xFFFE\""));
  const std::string read = "download -mode rdbk_spi -flashsize 128 -start_addr 0x100 -data_length 12 -rdbk r.bin";
  ASSERT_EQ(Eval(read), TCL_OK) << Lines();
  EXPECT_NE(qn_test::ReadFile(dir_ / "r.bin"), image.substr(0x100, 12));
  const size_t before = ScanLog("SPI ").size();
  ClearLogQueue();
  ASSERT_EQ(Eval("download -mode reset_flash"), TCL_OK) << Lines();
  EXPECT_EQ(Nested(), (std::vector<std::string>{"bit_to_vec -chip NW2A400 -total_dev 1 -cur_dev 1 -bypass 11111111 "
                                                "-cable 0 -freq 3.000000 -m reset_flash",
                                                "program -mode svf -p -spd 6 -cable 0"}));
  std::vector<std::string> spi = ScanLog("SPI ");
  spi.erase(spi.begin(), spi.begin() + static_cast<std::ptrdiff_t>(before));
  // The scans of ones are commands the flash does not know (the partial
  // ones do nothing); then exit 4-byte mode, write enable, the
  // configuration register's two bytes.
  const std::vector<std::string> ops = Opcodes(spi);
  const size_t exit = IndexOf(ops, "e9");
  ASSERT_LT(exit + 2, ops.size()) << qn_test::ReadFile(dir_ / "scan.log").substr(0, 4000);
  for (size_t i = 0; i < exit; ++i) EXPECT_EQ(ops[i], "ff") << spi[i];
  EXPECT_EQ(spi[exit + 1], "SPI 06");
  EXPECT_EQ(spi[exit + 2], "SPI b1 bytes 2");
  const std::vector<std::string> mfg = ScanLog("MFG ");
  ASSERT_GE(mfg.size(), 2u);
  EXPECT_EQ(mfg[mfg.size() - 2], "MFG a0");
  EXPECT_EQ(mfg.back(), "MFG 00");
  ASSERT_EQ(Eval(read), TCL_OK) << Lines();
  EXPECT_EQ(qn_test::ReadFile(dir_ / "r.bin"), image.substr(0x100, 12));
}

}  // namespace
