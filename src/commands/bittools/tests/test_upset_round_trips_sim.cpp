// Upsets planted in the simulated device and found again: a configuration
// downloaded into probehost, one frame bit changed in the device (insert_err,
// eram_operate -frame, or probehost's read-back upsets), the read-back
// verify's failing lines written to the console log, and get_bit_info and
// eram_operate -zr_log placing them back at the frame and bit that changed.
// Also: patched bitstreams (error_injection, modify_register) downloaded
// into the newer-family model, and ERAM blocks read back, upset and
// programmed again one by one.
#include <gtest/gtest.h>
#include <tcl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "arch/open_constants.h"
#include "bit_writer.h"
#include "bittools_test_util.h"
#include "commands/command_handlers.h"
#include "commands/download/download_cmd.h"
#include "config/cfgreg/config_regs.h"
#include "jtag_chain.h"
#include "log/log.h"
#include "sim_bit.h"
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
void NoSleep(int) {}

constexpr uint32_t kCtrl0 = 11;

std::string Lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

std::string Hex8(uint32_t v) {
  char b[12];
  std::snprintf(b, sizeof b, "%08X", v);
  return b;
}

// The cells of a report table row (centred in blanks).
std::vector<std::string> Cells(const std::string& row) {
  std::istringstream in(row);
  return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

class UpsetRoundTripSim : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterMessageCatalogue();
    RegisterCommandTable();
    CreateConfigRegs();
  }
  void SetUp() override {
    if (!std::filesystem::exists(qn_test::StageBin("probehost"))) GTEST_SKIP() << "probehost not built";
    consoleEcho = false;
    SetDownloadSleep(NoSleep);
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    Capture();
  }
  void TearDown() override {
    CloseLogFile();
    SetLogHook(nullptr);
    SetDownloadSleep(nullptr);
    std::filesystem::current_path(old_cwd_);
  }
  // Starts a fresh list of the messages that reach the log.
  static void Capture() {
    SetLogHook(CaptureLine);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.clear();
  }
  static std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_lines;
  }
  static std::string Text() {
    std::string s;
    for (const auto& l : Lines()) s += l + "\n";
    return s;
  }
  static std::vector<std::string> Starting(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  int Eval(const std::string& script) {
    ResetMessageRepeat();
    return Tcl_Eval(GetThreadInterp(), script.c_str());
  }
  // The command with its messages also written to the console log `log`.
  int EvalLogged(const std::string& script, const std::string& log) {
    EXPECT_TRUE(OpenLogFile((dir_ / log).string()));
    SetLogHook(CaptureLine);
    const int rc = Eval(script);
    CloseLogFile();
    SetLogHook(CaptureLine);
    return rc;
  }
  // What a command printed on standard output.
  std::string Stdout(const std::string& script) {
    testing::internal::CaptureStdout();
    const int rc = Eval(script);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, TCL_OK) << script;
    return out;
  }
  // A chain of one device; the newer families' status 0 holds the bits
  // that the status check expects besides DONE.
  void Chain(const std::string& device) {
    qn_test::WriteFile(dir_ / "chain.json", "{\"devices\":[{\"device\":\"" + device +
                                                "\",\"registers\":{\"status0\":\"0x0000001C\"}}]}");
  }
  void OlderChain(const std::string& device) {
    qn_test::WriteFile(dir_ / "chain.json", "{\"devices\":[{\"device\":\"" + device + "\"}]}");
  }
  // The lines of the console log `log` that begin with `prefix`.
  std::vector<std::string> LogLines(const std::string& log, const std::string& prefix) {
    return Starting(qn_test::SplitLines(qn_test::ReadFile(dir_ / log)), prefix);
  }

  qn_test::TempDir dir_;
  std::filesystem::path old_cwd_;
};

struct NwDevice {
  const char* name;  // chain file device and bitstream package
  const char* arch;  // bitstream header architecture
  uint32_t idcode;
  bool kv7000;
  size_t frame_words() const { return kv7000 ? 91 : 81; }
};

const NwDevice kNw2a400 = {"NW2A400FBG900", "nw2_400", arch_const::kIdcodeNw2_400, false};
const NwDevice kKv7000 = {"NW3A106FG676", "nw3_106", arch_const::kIdcodeNw3_106, true};
const NwDevice kNw2a180 = {"NW2A180SBG484", "nw2_180", arch_const::kIdcodeNw2_180, false};
const NwDevice kNw2a100 = {"NW2A100BG256", "nw2_100", arch_const::kIdcodeNw2_100, false};
const NwDevice kKv9000 = {"KD4A90BG484", "kd4_90", arch_const::kIdcodeKd4_90, false};
const NwDevice kKv9100 = {"KD4B300FBG676", "kd4_300p", arch_const::kIdcodeKd4_300p, false};

constexpr uint32_t kFirstFrame = 0x20001;  // the stream's frames: 0x20001, 0x20002, 0x20003

std::vector<std::vector<uint32_t>> NwFrames(const NwDevice& d) {
  return {bitw::PatternFrame(3, d.frame_words()), bitw::PatternFrame(4, d.frame_words()),
          bitw::PatternFrame(5, d.frame_words())};
}

// A configuration: CTRL0, three frames from 0x20001 on, the start command.
std::vector<uint32_t> NwStream(const NwDevice& d) {
  bitw::WordStream s;
  s.Fill(2).Sync().Noop().Idcode(d.idcode).Reg(kCtrl0, {0x80000000u}).Asr(kFirstFrame);
  s.Frames(NwFrames(d)).Cmd(5).Noop(4);
  return s.words();
}

void WriteNwBit(const std::filesystem::path& p, const NwDevice& d, const std::vector<uint32_t>& words) {
  qn_test::WriteFile(p, bitw::EncodeBit({std::string("# Architecture: ") + d.arch,
                                         std::string("# Package: ") + d.name},
                                        words));
}

// The data word of the CTRL0 packet of a .bit file (0 without one).
uint32_t Ctrl0Word(const std::string& file) {
  const std::vector<uint32_t> w = bt::BitWords(file, nullptr);
  const uint32_t header = bitw::Command(1, kCtrl0, false, 2);
  for (size_t i = 0; i + 1 < w.size(); ++i)
    if (w[i] == header) return w[i + 1];
  return 0;
}

// The injected errors of error_injection make the device refuse the load:
// the DONE check of the download fails and the status read shows no DONE.
// A register field changed by modify_register (its CRC renewed) loads.
TEST_F(UpsetRoundTripSim, InjectedErrorsAreRefusedAChangedFieldLoads) {
  for (const NwDevice& d : {kNw2a400, kKv7000}) {
    SCOPED_TRACE(d.name);
    Chain(d.name);
    qn_test::ProbehostFront front(dir_ / "chain.json", "");
    ASSERT_TRUE(front.listening());
    WriteNwBit(dir_ / "x.bit", d, NwStream(d));
    const std::string status = std::string("eram_operate -check_status -chip ") + d.name;
    ASSERT_EQ(Eval("download -bit x.bit"), TCL_OK) << Text();
    ASSERT_EQ(Eval(status), TCL_OK) << Text();
    for (const char* type : {"idcode", "crc", "preamble"}) {
      SCOPED_TRACE(type);
      ASSERT_EQ(Eval(std::string("error_injection -bit x.bit -g ") + type + " -output " + type + ".bit"), TCL_OK)
          << Text();
      EXPECT_NE(qn_test::ReadFile(dir_ / (std::string(type) + ".bit")), qn_test::ReadFile(dir_ / "x.bit"));
      Capture();
      EXPECT_EQ(Eval(std::string("download -bit ") + type + ".bit"), TCL_ERROR) << Text();
      if (std::string(type) == "preamble") {
        // Without its sync word the stream holds no configuration data: refused before it is played.
        EXPECT_NE(Text().find("preamble.bit holds no configuration data (no sync word found)"), std::string::npos)
            << Text();
        EXPECT_TRUE(Starting(Lines(), "PRG-9507 ERROR: line ").empty()) << Text();
        continue;
      }
      // The DONE bit of the check reads 0 where 1 is expected.
      const std::vector<std::string> fails = Starting(Lines(), "PRG-9507 ERROR: line ");
      ASSERT_EQ(fails.size(), 1u) << Text();
      EXPECT_NE(fails[0].find(" read = 0x00   ref = 0x01"), std::string::npos) << fails[0];
      Capture();
      EXPECT_EQ(Eval(status), TCL_ERROR) << Text();
    }
    ASSERT_EQ(Eval("modify_register -bit x.bit -g {security:1}"), TCL_OK) << Text();
    EXPECT_NE(Ctrl0Word(qn_test::ReadFile(dir_ / "x_modify.bit")), Ctrl0Word(qn_test::ReadFile(dir_ / "x.bit")));
    Capture();
    EXPECT_EQ(Eval("download -bit x_modify.bit"), TCL_OK) << Text();
    EXPECT_EQ(Eval(status), TCL_OK) << Text();
  }
}

// One frame bit of the device changed, by insert_err after the download or
// by probehost's read-back upset: the read-back verify fails on exactly one
// line; get_bit_info places that line at the frame address, word and bit
// (fuse_to_adsr of its word line and bit line gives them back), and the
// word-line report counts one frame with one error of the right direction.
TEST_F(UpsetRoundTripSim, UpsetFoundAgainFromTheReadbackLog) {
  struct Case {
    const NwDevice* device;
    bool insert;  // insert_err after the download, else probehost --frame-flip
    uint32_t addr, word, bit;
  };
  const std::vector<Case> cases = {
      {&kNw2a400, true, 0x20002, 3, 5},    {&kNw2a400, true, 0x20001, 0, 0},
      {&kNw2a400, false, 0x20003, 80, 31}, {&kKv7000, true, 0x20002, 3, 5},
      {&kKv7000, true, 0x20001, 0, 0},     {&kKv7000, false, 0x20003, 90, 31},
      {&kNw2a180, true, 0x20002, 7, 9},    {&kKv9000, true, 0x20002, 7, 9},
      {&kKv9100, true, 0x20003, 80, 31},   {&kNw2a100, true, 0x20002, 4, 1},
  };
  for (const Case& c : cases) {
    const NwDevice& d = *c.device;
    // insert_err takes its three parts in hex, --frame-flip word and bit in
    // decimal.
    char hex_where[40];
    std::snprintf(hex_where, sizeof hex_where, "%X:%X:%X", c.addr, c.word, c.bit);
    const std::string where =
        c.insert ? hex_where : "0x" + Hex8(c.addr) + ":" + std::to_string(c.word) + ":" + std::to_string(c.bit);
    SCOPED_TRACE(std::string(d.name) + (c.insert ? " insert_err " : " --frame-flip ") + where);
    Chain(d.name);
    std::vector<std::string> extra;
    if (!c.insert) extra = {"--frame-flip", where};
    qn_test::ProbehostFront front(dir_ / "chain.json", "", extra);
    ASSERT_TRUE(front.listening());
    WriteNwBit(dir_ / "x.bit", d, NwStream(d));
    std::filesystem::remove(dir_ / "run.log");
    std::filesystem::remove(dir_ / "run_final.log");
    ASSERT_EQ(Eval("download -bit x.bit"), TCL_OK) << Text();
    if (c.insert) {
      ASSERT_EQ(Eval("download -bit x.bit -mode x_rdbk"), TCL_OK) << Text();
      ASSERT_EQ(Eval("insert_err -bit x.bit -g {" + where + "}"), TCL_OK) << Text();
    }
    // The device keeps DONE; one bit of its frames (insert_err) or of their
    // read-back (--frame-flip) differs from the file.
    EXPECT_EQ(Eval(std::string("eram_operate -check_status -chip ") + d.name), TCL_OK) << Text();
    Capture();
    EXPECT_EQ(EvalLogged("download -bit x.bit -mode x_rdbk", "run.log"), TCL_ERROR) << Text();
    const std::vector<std::string> fails = LogLines("run.log", "PRG-9507 ERROR: line ");
    ASSERT_EQ(fails.size(), 1u) << qn_test::ReadFile(dir_ / "run.log");
    const std::string line = fails[0].substr(21, fails[0].find(' ', 21) - 21);
    const uint32_t original = (NwFrames(d)[c.addr - kFirstFrame][c.word] >> c.bit) & 1;
    EXPECT_NE(fails[0].find(original ? "read = 0x00   ref = 0x01" : "read = 0x01   ref = 0x00"), std::string::npos)
        << fails[0];
    // get_bit_info places frame bits of the NW2 dies and KV7000 only.
    if (&d == &kKv9000 || &d == &kKv9100) continue;

    Capture();
    ASSERT_EQ(Eval("get_bit_info -bit x.bit -log run.log"), TCL_OK) << Text();
    const std::vector<std::string> placed = Starting(Lines(), "PRG-1000 : error line ");
    ASSERT_EQ(placed.size(), 1u) << Text();
    std::smatch m;
    const std::regex form = d.kv7000 ? std::regex(R"(PRG-1000 : error line (\d+) : wl = (\d+), bl = (\d+), )"
                                                  R"(row = \d+, sec = 0, col = \d+, mif = \d+)")
                                     : std::regex(R"(PRG-1000 : error line (\d+) : wl = (\d+), bl = (\d+), )"
                                                  R"(addr = ([0-9A-F]{8}), dword = (\d+), bit = (\d+))");
    ASSERT_TRUE(std::regex_match(placed[0], m, form)) << placed[0];
    EXPECT_EQ(m[1].str(), line);
    const std::string wl = m[2].str(), bl = m[3].str();
    if (!d.kv7000) {
      EXPECT_EQ(m[4].str(), Hex8(c.addr));
      EXPECT_EQ(m[5].str(), std::to_string(c.word));
      EXPECT_EQ(m[6].str(), std::to_string(c.bit));
    }
    const std::string back = Stdout(std::string("fuse_to_adsr -chip ") + d.name + " -wl " + wl + " -bl " + bl);
    char address[40];
    std::snprintf(address, sizeof address, "Frame Address : 0x%X\n", c.addr);
    EXPECT_EQ(back.rfind(address, 0), 0u) << back;
    EXPECT_NE(back.find("\tidx = " + std::to_string(32 * c.word + c.bit) + "\n"), std::string::npos) << back;

    Capture();
    if (&d == &kNw2a100) {
      // The word-line report knows the NW2 SRAM dies, not the NW2A100's.
      EXPECT_EQ(Eval("eram_operate -zr_log run.log -bit x.bit"), TCL_ERROR);
      EXPECT_NE(Text().find("PRG-8000 ERROR: Current device nw2_100 is not support"), std::string::npos) << Text();
      EXPECT_FALSE(std::filesystem::exists(dir_ / "run_final.log"));
      continue;
    }
    ASSERT_EQ(Eval("eram_operate -zr_log run.log -bit x.bit"), TCL_OK) << Text();
    const std::vector<std::string> report = qn_test::SplitLines(qn_test::ReadFile(dir_ / "run_final.log"));
    // Header, the one frame's row, the total row, then the counts.
    ASSERT_GE(report.size(), 4u);
    const std::vector<std::string> cells = Cells(report[1]);
    ASSERT_EQ(cells.size(), 6u) << report[1];
    EXPECT_EQ(cells[0], d.kv7000 ? Hex8(c.addr) : Hex8(static_cast<uint32_t>(std::stoul(wl))));
    EXPECT_EQ(std::stoull(cells[1]) + std::stoull(cells[2]), 32u * d.frame_words()) << report[1];
    EXPECT_EQ(cells[3], "1");
    EXPECT_EQ(cells[4], original ? "1" : "0");
    EXPECT_EQ(cells[5], original ? "0" : "1");
    EXPECT_NE(std::find(report.begin(), report.end(), "Total error frame number:    1"), report.end());
    EXPECT_NE(std::find(report.begin(), report.end(), "Single error frame number:   1"), report.end());
  }
}

// Three read-back upsets, two in one frame: three failing lines, each
// placed in its frame; the word-line report has one single and one double
// error frame.  File names that Tcl would substitute stay one word of the
// nested lines.
TEST_F(UpsetRoundTripSim, SeveralUpsetsCountedByFrame) {
  Chain(kNw2a400.name);
  qn_test::ProbehostFront front(dir_ / "chain.json", "",
                                {"--frame-flip", "0x20002:3:5", "--frame-flip", "0x20002:70:0", "--frame-flip",
                                 "0x20001:12:30"});
  ASSERT_TRUE(front.listening());
  WriteNwBit(dir_ / "x [1].bit", kNw2a400, NwStream(kNw2a400));
  ASSERT_EQ(Eval("download -bit {x [1].bit}"), TCL_OK) << Text();
  EXPECT_EQ(EvalLogged("download -bit {x [1].bit} -mode x_rdbk", "run $x.log"), TCL_ERROR) << Text();
  ASSERT_EQ(LogLines("run $x.log", "PRG-9507 ERROR: line ").size(), 3u) << qn_test::ReadFile(dir_ / "run $x.log");
  Capture();
  ASSERT_EQ(Eval("eram_operate -zr_log {run $x.log} -bit {x [1].bit}"), TCL_OK) << Text();
  std::vector<std::string> where;
  for (const std::string& l : qn_test::SplitLines(qn_test::ReadFile(dir_ / "x [1]_wlbl.txt")))
    where.push_back(l.substr(l.find("addr = ")));
  std::sort(where.begin(), where.end());
  EXPECT_EQ(where, (std::vector<std::string>{"addr = 00020001, dword = 12, bit = 30",
                                             "addr = 00020002, dword = 3, bit = 5",
                                             "addr = 00020002, dword = 70, bit = 0"}));
  const std::vector<std::string> report = qn_test::SplitLines(qn_test::ReadFile(dir_ / "run $x_final.log"));
  for (const char* line : {"Total error frame number:    2", "Single error frame number:   1",
                           "Double error frame number:   1", "Multible error frame number: 0"})
    EXPECT_NE(std::find(report.begin(), report.end(), line), report.end()) << line;
  // A CR LF copy of the console log gives the same report.
  std::string crlf;
  for (const std::string& l : qn_test::SplitLines(qn_test::ReadFile(dir_ / "run $x.log"))) crlf += l + "\r\n";
  qn_test::WriteFile(dir_ / "crlf.log", crlf);
  ASSERT_EQ(Eval("eram_operate -zr_log crlf.log -bit {x [1].bit}"), TCL_OK) << Text();
  EXPECT_EQ(qn_test::ReadFile(dir_ / "crlf_final.log"), qn_test::ReadFile(dir_ / "run $x_final.log"));
}

// insert_err with entries in three frames, one play: each frame rewritten
// with its own bit inverted (an entry takes its frame from the bitstream, so
// a second entry in the same frame would replace the first).
TEST_F(UpsetRoundTripSim, InsertErrEntriesInSeveralFrames) {
  Chain(kNw2a400.name);
  qn_test::ProbehostFront front(dir_ / "chain.json", "");
  ASSERT_TRUE(front.listening());
  WriteNwBit(dir_ / "x [1].bit", kNw2a400, NwStream(kNw2a400));
  ASSERT_EQ(Eval("download -bit {x [1].bit}"), TCL_OK) << Text();
  ASSERT_EQ(Eval("insert_err -bit {x [1].bit} -g {0x20001:0:0 20002:1f:1f 0x2000300a}"), TCL_OK) << Text();
  EXPECT_EQ(EvalLogged("download -bit {x [1].bit} -mode x_rdbk", "run.log"), TCL_ERROR) << Text();
  ASSERT_EQ(LogLines("run.log", "PRG-9507 ERROR: line ").size(), 3u) << qn_test::ReadFile(dir_ / "run.log");
  Capture();
  ASSERT_EQ(Eval("get_bit_info -bit {x [1].bit} -log run.log"), TCL_OK) << Text();
  std::vector<std::string> where;
  for (const std::string& l : Starting(Lines(), "PRG-1000 : error line ")) where.push_back(l.substr(l.find("addr = ")));
  EXPECT_EQ(where, (std::vector<std::string>{"addr = 00020001, dword = 0, bit = 0",
                                             "addr = 00020002, dword = 31, bit = 31",
                                             "addr = 00020003, dword = 0, bit = 10"}));
}

// insert_err at the second device of a chain of two: only that device's
// frame changes, so only its read-back fails.
TEST_F(UpsetRoundTripSim, InsertErrInAChain) {
  qn_test::WriteFile(dir_ / "chain.json",
                     R"({"devices":[{"device":"NW2A400FBG900","registers":{"status0":"0x0000001C"}},)"
                     R"({"device":"NW2A400FBG900","registers":{"status0":"0x0000001C"}}]})");
  qn_test::ProbehostFront front(dir_ / "chain.json", "");
  ASSERT_TRUE(front.listening());
  WriteNwBit(dir_ / "x.bit", kNw2a400, NwStream(kNw2a400));
  for (const char* at : {"1", "2"}) {
    SCOPED_TRACE(at);
    ASSERT_EQ(Eval(std::string("download -bit x.bit -total_dev 2 -cur_dev ") + at), TCL_OK) << Text();
  }
  ASSERT_EQ(Eval("insert_err -bit x.bit -total_dev 2 -cur_dev 2 -g {20002:3:5}"), TCL_OK) << Text();
  EXPECT_EQ(Eval("download -bit x.bit -mode x_rdbk -total_dev 2 -cur_dev 1"), TCL_OK) << Text();
  Capture();
  EXPECT_EQ(Eval("download -bit x.bit -mode x_rdbk -total_dev 2 -cur_dev 2"), TCL_ERROR) << Text();
  EXPECT_EQ(Starting(Lines(), "PRG-9507 ERROR: line ").size(), 1u) << Text();
}

// The older families' one-frame flip (eram_operate -frame F -shift S): the
// read-back verify fails on one line, get_bit_info places it at word line F,
// bit line S, and the word-line report counts it.  Bit lines stay clear of
// 759-763, where the flip and the matrix analysis place dummy bits apart.
TEST_F(UpsetRoundTripSim, OlderFamilyFrameFlipFoundAgain) {
  struct Case {
    const char* device;
    uint32_t dummy;  // dummy bits of a frame
    int frame;       // -1: the last frame
    uint32_t shift;
  };
  const std::vector<Case> cases = {
      {"tr6_4", 10, 3, 1},      {"tr6_4", 10, 3, 100},  {"tr6_4", 10, 0, 5},        {"tr6_4", 10, 3, 758},
      {"tr6_4", 10, 3, 764},    {"tr6_4", 10, -1, 1621}, {"varkel_15", 12, 2, 0},  {"varkel_15", 12, 7, 973},
      {"varkel_15", 12, 7, 975}, {"varkel_15", 12, -1, 3891},
  };
  std::string loaded;
  std::unique_ptr<qn_test::ProbehostFront> front;
  simbit::BurstSpec spec;
  for (const Case& c : cases) {
    if (loaded != c.device) {
      front.reset();
      probehost::JtagChain geometry;
      geometry.SetSingle(c.device);
      spec = simbit::BurstSpec();
      spec.device = c.device;
      spec.idcode = geometry.config(0)->idcode();
      spec.frame_bits = geometry.config(0)->geometry().frame_bits;
      spec.frames = geometry.config(0)->geometry().frames;
      std::string error;
      ASSERT_TRUE(simbit::WriteFileAtomic((dir_ / "x.bit").string(), simbit::BurstBit(spec), error)) << error;
      OlderChain(c.device);
      front = std::make_unique<qn_test::ProbehostFront>(dir_ / "chain.json", "");
      ASSERT_TRUE(front->listening());
      loaded = c.device;
    }
    const uint32_t frame = c.frame < 0 ? spec.frames - 1 : static_cast<uint32_t>(c.frame);
    SCOPED_TRACE(std::string(c.device) + " frame " + std::to_string(frame) + " shift " + std::to_string(c.shift));
    std::filesystem::remove(dir_ / "run_final.log");
    ASSERT_EQ(Eval("download -bit x.bit"), TCL_OK) << Text();
    ASSERT_EQ(Eval("eram_operate -bit x.bit -frame " + std::to_string(frame) + " -shift " + std::to_string(c.shift)),
              TCL_OK)
        << Text();
    std::filesystem::remove(dir_ / "run.log");
    EXPECT_EQ(EvalLogged("download -bit x.bit -mode x_rdbk", "run.log"), TCL_ERROR) << Text();
    const std::vector<std::string> fails = LogLines("run.log", "PRG-9507 ERROR: line ");
    ASSERT_EQ(fails.size(), 1u) << qn_test::ReadFile(dir_ / "run.log");
    const std::string line = fails[0].substr(21, fails[0].find(' ', 21) - 21);
    const bool one_to_zero = fails[0].find("read = 0x00   ref = 0x01") != std::string::npos;

    Capture();
    ASSERT_EQ(Eval("get_bit_info -bit x.bit -log run.log"), TCL_OK) << Text();
    const std::vector<std::string> placed = Starting(Lines(), "PRG-1000 : error line ");
    ASSERT_EQ(placed.size(), 1u) << Text();
    EXPECT_EQ(placed[0], "PRG-1000 : error line " + line + " : wl = " + std::to_string(frame) +
                             ", bl = " + std::to_string(c.shift));

    ASSERT_EQ(Eval("eram_operate -zr_log run.log -bit x.bit"), TCL_OK) << Text();
    const std::vector<std::string> report = qn_test::SplitLines(qn_test::ReadFile(dir_ / "run_final.log"));
    ASSERT_GE(report.size(), 4u);
    const std::vector<std::string> cells = Cells(report[1]);
    ASSERT_EQ(cells.size(), 6u) << report[1];
    EXPECT_EQ(cells[0], Hex8(frame));
    // The frame's bits without its dummy bits.
    EXPECT_EQ(std::stoull(cells[1]) + std::stoull(cells[2]), spec.frame_bits - c.dummy) << report[1];
    EXPECT_EQ(cells[3], "1");
    EXPECT_EQ(cells[4], one_to_zero ? "1" : "0");
    EXPECT_EQ(cells[5], one_to_zero ? "0" : "1");
    EXPECT_NE(std::find(report.begin(), report.end(), "Total error frame number:    1"), report.end());
  }
}

// ERAM blocks of a bitstream in the device: read back and reported; a
// read-back upset (--eram-flip) marks its block only, and -partial of that
// report programs that block alone.
TEST_F(UpsetRoundTripSim, EramReadBackUpsetAndPartialProgramming) {
  if (!std::filesystem::exists("/usr/bin/jq")) GTEST_SKIP() << "jq not installed";
  struct Case {
    NwDevice device;
    uint32_t low, high;  // two block ids the device's ERAM map names
  };
  for (const Case& c : {Case{kNw2a400, 0x40, 0x42}, Case{kKv7000, 0x40, 0x42}}) {
    const NwDevice& d = c.device;
    SCOPED_TRACE(d.name);
    std::vector<uint32_t> a(1024), b(1024);
    for (size_t i = 0; i < a.size(); ++i) {
      a[i] = static_cast<uint32_t>(i * 2654435761u);
      b[i] = static_cast<uint32_t>(i * 40503u + 7);
    }
    const auto stream = [&](const std::vector<uint32_t>& high_block) {
      bitw::WordStream s;
      s.Fill(2).Sync().Noop().Idcode(d.idcode);
      s.AxisEram((1028u << 12) | 768u, c.high, high_block).AxisEram((1028u << 12) | 768u, c.low, a).Cmd(5).Noop(4);
      return s.words();
    };
    WriteNwBit(dir_ / "x.bit", d, stream(b));
    Chain(d.name);
    const auto jq = [&](const std::string& filter, const std::string& file) {
      qn_test::RunOptions o;
      o.cwd = dir_.path();
      const qn_test::RunResult r = qn_test::RunProgram("/usr/bin/jq", {"-c", filter, file}, o);
      EXPECT_EQ(r.exit_code, 0) << r.err;
      return r.out;
    };
    const std::string summary = "[.EramContent[] | [.WID, .Match, .ErrorBits]]";
    const std::string low = Hex8(c.low), high = Hex8(c.high);
    {
      qn_test::ProbehostFront front(dir_ / "chain.json", "");
      ASSERT_TRUE(front.listening());
      ASSERT_EQ(Eval("download -bit x.bit"), TCL_OK) << Text();
      ASSERT_EQ(Eval("eram_operate -bit x.bit -read r.json"), TCL_OK) << Text();
      EXPECT_EQ(jq(".Version", "r.json"), "\"1.0\"\n");
      // Ascending WIDs, every block as the file holds it.
      EXPECT_EQ(jq(summary, "r.json"), "[[\"" + low + "\",\"TRUE\",\"0\"],[\"" + high + "\",\"TRUE\",\"0\"]]\n");
    }
    qn_test::ProbehostFront front(dir_ / "chain.json", dir_ / "scan.log", {"--eram-flip", "0x" + high + ":5:3"});
    ASSERT_TRUE(front.listening());
    ASSERT_EQ(Eval("download -bit x.bit"), TCL_OK) << Text();
    ASSERT_EQ(Eval("eram_operate -bit x.bit -read r.json"), TCL_OK) << Text();
    EXPECT_EQ(jq(summary, "r.json"), "[[\"" + low + "\",\"TRUE\",\"0\"],[\"" + high + "\",\"FALSE\",\"1\"]]\n");
    const size_t before = qn_test::SplitLines(qn_test::ReadFile(dir_ / "scan.log")).size();
    ASSERT_EQ(Eval("eram_operate -bit x.bit -partial r.json"), TCL_OK) << Text();
    // The partial run wrote (0x2B) one block: the one that the report marks.
    const std::vector<std::string> log = qn_test::SplitLines(qn_test::ReadFile(dir_ / "scan.log"));
    std::vector<std::string> written;
    for (size_t i = before; i + 2 < log.size(); ++i) {
      if (log[i].rfind("IR 8 TDI 2a ", 0) != 0 || log[i + 2].rfind("IR 8 TDI 2b ", 0) != 0) continue;
      // The 0x2A scan's value: block id, address word, sync word.
      written.push_back(log[i + 1].substr(std::string("DR 96 TDI ").size(), 8));
    }
    EXPECT_EQ(written, std::vector<std::string>{Lower(high)});
  }
}

// The older families' ERAM (a TR7 block, WID 5, read through the EMB
// instructions): programmed and read back on the device, but TR7 has no
// WID-to-location map, so no report can name the block: the command fails
// and writes nothing.
TEST_F(UpsetRoundTripSim, EramReportWithoutBlockNamesFails) {
  simbit::BurstSpec spec;
  spec.device = "tr7_4";
  spec.part = "TR7L40BG256B";
  spec.idcode = arch_const::kIdcodeTr7_4;
  spec.frame_bits = 2288;
  spec.frames = 1046;
  std::vector<std::string> records = simbit::BurstRecords(spec);
  std::string bits = "11101101" + std::string(13, '0') + "00000000101";
  for (int i = 0; i < 9216; ++i) bits += ((i * 7919) % 13) < 5 ? '1' : '0';
  bits += std::string(48, '0');
  std::string eram(bits.size() / 8, '\0');
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') eram[i / 8] = static_cast<char>(eram[i / 8] | (0x80 >> (i % 8)));
  records.insert(records.end() - 2, eram);
  qn_test::WriteFile(dir_ / "e.bit", simbit::EncodeRecordBit({"# Configuration bitstream", "#Architecture: tr7_4",
                                                              "#Package: TR7L40BG256B"},
                                                             records));
  OlderChain("tr7_4");
  qn_test::ProbehostFront front(dir_ / "chain.json", "");
  ASSERT_TRUE(front.listening());
  ASSERT_EQ(Eval("download -bit e.bit"), TCL_OK) << Text();
  EXPECT_EQ(Eval("eram_operate -bit e.bit"), TCL_OK) << Text();
  Capture();
  EXPECT_EQ(Eval("eram_operate -bit e.bit -read r.json"), TCL_ERROR) << Text();
  EXPECT_NE(Text().find("PRG-8000 ERROR: Get eram wid & loc mapping not support current device."), std::string::npos)
      << Text();
  EXPECT_FALSE(std::filesystem::exists(dir_ / "r.json"));
}

// An older-family ERAM record: the EMB write code, the block's WID and
// 9216 data bits.
std::string OlderEramRecord(uint32_t wid, int seed) {
  std::string bits = "11101101" + std::string(13, '0');
  for (int i = 10; i >= 0; --i) bits += ((wid >> i) & 1) ? '1' : '0';
  for (int i = 0; i < 9216; ++i) bits += ((i * 7919 + seed) % 13) < 5 ? '1' : '0';
  bits += std::string(48, '0');
  return bt::PackBits(bits);
}

// TR8 ERAM: two blocks (WIDs 5 and 6) that the frame of column x8 places at
// y0_0 and y3_0; read back through the EMB instructions and reported by
// location; a read-back upset marks its block only, and -partial of that
// report programs that block alone.
TEST_F(UpsetRoundTripSim, OlderFamilyEramReadBackUpsetAndPartialProgramming) {
  if (!std::filesystem::exists("/usr/bin/jq")) GTEST_SKIP() << "jq not installed";
  probehost::JtagChain geometry;
  geometry.SetSingle("tr8_9");
  simbit::BurstSpec spec;
  spec.device = "tr8_9";
  spec.part = "TR8L90FG676B";
  spec.idcode = arch_const::kIdcodeTr8_9;
  spec.frame_bits = geometry.config(0)->geometry().frame_bits;
  spec.frames = geometry.config(0)->geometry().frames;
  ASSERT_GT(spec.frames, 767u);
  std::vector<std::string> records = simbit::BurstRecords(spec);
  // The WID fields (9 bits, lowest first) of column x8 (frame 275) at the
  // offsets of y0_0 and y3_0, counted past the frame's six middle dummy
  // bits; every other field of x8 and x24 (frame 767) empty.
  const auto put_wid = [](std::string& frame, size_t at, uint32_t wid) {
    for (int i = 0; i < 9; ++i) frame[at + static_cast<size_t>(i)] = ((wid >> i) & 1) ? '1' : '0';
  };
  std::string x8(spec.frame_bits, '0');
  put_wid(x8, 2226 + 6, 5);
  put_wid(x8, 2100 + 6, 6);
  records[6 + 275] = bt::PackBits(x8 + std::string(48, '0'));
  records[6 + 767] = bt::PackBits(std::string(spec.frame_bits + 48, '0'));
  records.insert(records.end() - 2, OlderEramRecord(5, 1));
  records.insert(records.end() - 2, OlderEramRecord(6, 2));
  qn_test::WriteFile(dir_ / "e.bit", simbit::EncodeRecordBit({"# Configuration bitstream", "#Architecture: tr8_9",
                                                              "#Package: TR8L90FG676B"},
                                                             records));
  OlderChain("tr8_9");
  const auto jq = [&](const std::string& filter, const std::string& file) {
    qn_test::RunOptions o;
    o.cwd = dir_.path();
    const qn_test::RunResult r = qn_test::RunProgram("/usr/bin/jq", {"-c", filter, file}, o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
  };
  const std::string summary = "[.EramContent | to_entries[] | [.key, .value.WID, .value.Match, .value.ErrorBits]]";
  {
    qn_test::ProbehostFront front(dir_ / "chain.json", "");
    ASSERT_TRUE(front.listening());
    ASSERT_EQ(Eval("download -bit e.bit"), TCL_OK) << Text();
    ASSERT_EQ(Eval("eram_operate -bit e.bit"), TCL_OK) << Text();
    ASSERT_EQ(Eval("eram_operate -bit e.bit -read r.json"), TCL_OK) << Text();
    EXPECT_EQ(jq(summary, "r.json"),
              "[[\"x8y0_0\",\"00000005\",\"TRUE\",\"0\"],[\"x8y3_0\",\"00000006\",\"TRUE\",\"0\"]]\n");
  }
  qn_test::ProbehostFront front(dir_ / "chain.json", dir_ / "scan.log", {"--eram-flip", "6:100:7"});
  ASSERT_TRUE(front.listening());
  ASSERT_EQ(Eval("download -bit e.bit"), TCL_OK) << Text();
  ASSERT_EQ(Eval("eram_operate -bit e.bit"), TCL_OK) << Text();
  ASSERT_EQ(Eval("eram_operate -bit e.bit -read r.json"), TCL_OK) << Text();
  EXPECT_EQ(jq(summary, "r.json"),
            "[[\"x8y0_0\",\"00000005\",\"TRUE\",\"0\"],[\"x8y3_0\",\"00000006\",\"FALSE\",\"1\"]]\n");
  const size_t before = qn_test::SplitLines(qn_test::ReadFile(dir_ / "scan.log")).size();
  ASSERT_EQ(Eval("eram_operate -bit e.bit -partial r.json"), TCL_OK) << Text();
  const std::vector<std::string> log = qn_test::SplitLines(qn_test::ReadFile(dir_ / "scan.log"));
  // The blocks that the partial run wrote: the WID scans after IR 0x44,
  // eleven bits most significant first ("300": WID 6).
  std::vector<std::string> chosen;
  for (size_t i = before; i + 1 < log.size(); ++i)
    if (log[i].rfind("IR 8 TDI 44 ", 0) == 0) chosen.push_back(log[i + 1].substr(0, 14));
  EXPECT_EQ(chosen, std::vector<std::string>{"DR 12 TDI 300 "});
}

}  // namespace
