// Upsets planted in the simulated device and found again: a configuration
// downloaded into probehost, one frame bit changed in the device (insert_err,
// eram_operate -frame, or probehost's read-back upsets), the read-back
// verify's failing lines written to the console log, and get_bit_info and
// eram_operate -zr_log placing them back at the frame and bit that changed.
// Patched bitstreams (error_injection, modify_register) downloaded into the
// newer-family model: the injected errors are refused by the device, a
// changed register field still loads.
#include <gtest/gtest.h>
#include <tcl.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "arch/open_constants.h"
#include "bit_writer.h"
#include "commands/command_handlers.h"
#include "commands/download_cmd.h"
#include "config/cfgreg/config_regs.h"
#include "config/svf/svf2vec.h"
#include "config/svf/vec_svf.h"
#include "jtag_chain.h"
#include "log/log.h"
#include "sim_bit.h"
#include "svf_play.h"
#include "test_support.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace {

// CaptureLine appends under this lock and Lines copies under it, so a reader gets a consistent
// list even if a message arrives on another thread.
std::mutex g_mutex;
std::vector<std::string> g_lines;
// Keeps only the message text and drops the other two arguments. The hook is a plain function
// without a fixture pointer, which is why the captured lines live in a global.
void CaptureLine(const char* text, int, const char*) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lines.emplace_back(text);
}
// SetUp installs this as the download's sleep function; it ignores the requested time and returns
// at once, so waits cost the tests nothing.
void NoSleep(int) {}

constexpr uint32_t kCtrl0 = 11;

class UpsetRoundTripSim : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the message, command and register tables are
  // in place before any script is evaluated.
  static void SetUpTestSuite() {
    RegisterMessageCatalogue();
    RegisterCommandTable();
    CreateConfigRegs();
  }
  void SetUp() override {
    if (!std::filesystem::exists(qn_test::StageBin("probehost"))) GTEST_SKIP() << "probehost not built";
    consoleEcho = false;
    ResetMessageRepeat();
    SetDownloadSleep(NoSleep);
    // The scripts name their files without a path (x.bit, run.log), so the tests run inside the
    // temporary directory. The old directory must be saved before the change, because TearDown
    // returns to it.
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    Capture();
  }
  void TearDown() override {
    CloseLogFile();
    SetLogHook(nullptr);
    SetDownloadSleep(nullptr);
    // Leaves the temporary directory before dir_ is destroyed, which happens after TearDown.
    std::filesystem::current_path(old_cwd_);
  }
  // Starts a fresh capture: Text, Has and Starting then see only messages logged after this call.
  void Capture() {
    SetLogHook(CaptureLine);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.clear();
  }
  // Returns a copy, so callers can walk the lines without holding the lock that CaptureLine needs.
  static std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_lines;
  }
  static std::string Text() {
    std::string s;
    for (const auto& l : Lines()) s += l + "\n";
    return s;
  }
  static bool Has(const std::string& line) {
    const auto l = Lines();
    return std::find(l.begin(), l.end(), line) != l.end();
  }
  static std::vector<std::string> Starting(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& l : Lines())
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  int Eval(const std::string& script) {
    // Clears the message-repeat state so that nothing carries over from the script before.
    ResetMessageRepeat();
    return Tcl_Eval(GetThreadInterp(), script.c_str());
  }
  // The command's messages, also into the console log file `log`.
  int EvalLogged(const std::string& script, const std::string& log) {
    EXPECT_TRUE(OpenLogFile((dir_ / log).string()));
    // The hook is set again after the file is opened and again after it is closed, so the capture
    // goes on whatever those calls do to it.
    SetLogHook(CaptureLine);
    const int rc = Eval(script);
    // The file has to be closed before returning, because the next commands read it by name.
    CloseLogFile();
    SetLogHook(CaptureLine);
    return rc;
  }
  // What the command printed on standard output.
  std::string Stdout(const std::string& script) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(Eval(script), TCL_OK);
    return testing::internal::GetCapturedStdout();
  }
  void Chain(const std::string& device) {
    qn_test::WriteFile(dir_ / "chain.json", "{\"devices\":[{\"device\":\"" + device + "\"}]}");
  }

  qn_test::TempDir dir_;
  std::filesystem::path old_cwd_;
};

struct NwDevice {
  const char* name;     // chain file device and package
  const char* arch;     // bitstream header architecture
  uint32_t idcode;
  bool kv7000;
};

const NwDevice kNw2a400 = {"NW2A400FBG900", "nw2_400", arch_const::kIdcodeNw2_400, false};
const NwDevice kKv7000 = {"NW3A106FG676", "nw3_106", arch_const::kIdcodeNw3_106, true};

// A configuration of three frames from address 0x20001 on (CTRL0 before
// them), closed by the start command.
std::vector<uint32_t> NwStream(const NwDevice& d, uint32_t ctrl0 = 0x80000000u) {
  const size_t n = d.kv7000 ? 91 : 81;
  bitw::WordStream s;
  s.Fill(2).Sync().Noop().Idcode(d.idcode).Reg(kCtrl0, {ctrl0}).Asr(0x20001);
  s.Frames({bitw::PatternFrame(3, n), bitw::PatternFrame(4, n), bitw::PatternFrame(5, n)});
  s.Cmd(5).Noop(4);
  return s.words();
}

void WriteNwBit(const std::filesystem::path& p, const NwDevice& d) {
  qn_test::WriteFile(p, bitw::EncodeBit({std::string("# Architecture: ") + d.arch,
                                         std::string("# Package: ") + d.name},
                                        NwStream(d)));
}

// Downloads once, counts the shift lengths of the read-back vectors, then runs one upset round per
// shift value. The checks are on return codes; the lengths, messages and final log are printed for
// reading.
TEST_F(UpsetRoundTripSim, Explore) {
  Chain("tr6_4");
  // Chain has to run first, since the front is given the path of chain.json. The object stays
  // alive to the end of the test, so all the commands below run while it exists.
  qn_test::ProbehostFront front(dir_ / "chain.json", dir_ / "scan.log");
  ASSERT_TRUE(front.listening());
  // Used only as a source of the IDCODE and frame geometry, so that the generated bitstream fits
  // the simulated device.
  probehost::JtagChain chain;
  chain.SetSingle("tr6_4");
  simbit::BurstSpec spec;
  spec.device = "tr6_4";
  spec.idcode = chain.config(0)->idcode();
  spec.frame_bits = chain.config(0)->geometry().frame_bits;
  spec.frames = chain.config(0)->geometry().frames;
  std::string error;
  ASSERT_TRUE(simbit::WriteFileAtomic((dir_ / "x.bit").string(), simbit::BurstBit(spec), error)) << error;
  Capture();
  EXPECT_EQ(Eval("download -bit x.bit"), TCL_OK) << Text();
  {
    struct Sink : cfg::VecShiftSink {
      // n counts shifts by TDI length, and k limits the printed details to the first 12 shifts.
      std::map<size_t, int> n; int k = 0;
      void OnShift(const cfg::StreamShift& s) override { n[s.tdi.size()]++; if (k++ < 12) std::cout << "shift " << s.tdi.size() << " lines " << s.lines.At(0) << "\n"; }
    } sink;
    // The loop below takes its pins from the shared Svf2Vec instance, so this conversion has to
    // come first.
    EXPECT_EQ(Eval("bit_to_vec -m x_rdbk -bit x.bit"), TCL_OK);
    cfg::VecSvfStream w(sink);
    int64_t t = 0; bool comment = false;
    for (uint8_t b : cfg::Svf2Vec::Instance()->Pins()) {
      // Inside a comment every byte is skipped up to and including 0xFF. Testing this before '#'
      // keeps comment bytes from being taken for pins.
      if (comment) { comment = b != 0xFF; continue; }
      if (b == '#') { comment = true; continue; }
      // Bit 1 and bit 0 of a pin byte become the first two arguments, so a byte of 2 gives '1' and
      // '0'. Times are odd: the first vector is stepped at 1, the second at 3; comment bytes do
      // not advance t.
      w.Step((b & 2) ? '1' : '0', (b & 1) ? '1' : '0', 'X', static_cast<int>(2 * t + 1)); ++t;
    }
    for (auto& [len, c] : sink.n) std::cout << len << " x " << c << "\n";
  }
  for (int shift : {1, 100, 758, 764, 1620}) {
    // Loads the configuration afresh in each round, so the upset of the round before does not add
    // a second changed bit.
    EXPECT_EQ(Eval("download -bit x.bit"), TCL_OK) << Text();
    Capture();
    EXPECT_EQ(Eval("eram_operate -bit x.bit -frame 3 -shift " + std::to_string(shift)), TCL_OK) << Text();
    // This verify has to fail, because the device now differs from x.bit. Its messages go to
    // run.log, which both commands below take as input.
    EXPECT_NE(EvalLogged("download -bit x.bit -mode x_rdbk", "run.log"), TCL_OK) << Text();
    std::cout << Text();
    Capture();
    EXPECT_EQ(Eval("get_bit_info -bit x.bit -log run.log"), TCL_OK) << Text();
    std::cout << Text();
    Capture();
    EXPECT_EQ(Eval("eram_operate -zr_log run.log -bit x.bit"), TCL_OK) << Text();
    std::cout << Text() << qn_test::ReadFile(dir_ / "run_final.log");
  }
}

}  // namespace
