// get_bit_info: one frame bit to fuse coordinates, the pin-stream placement
// of failing read-back lines, the console-log scan, PCM files end to end,
// and the refusals.
#include <gtest/gtest.h>
#include <tcl.h>

#include <filesystem>
#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "bits/tests/message_capture.h"
#include "commands/analysis/get_bit_info.h"
#include "commands/analysis/pin_stream_failures.h"
#include "commands/command_handlers.h"
#include "config/frame/frames2data.h"
#include "config/svf/svf2vec.h"
#include "config/svf/svf_interp.h"
#include "analysis_fixture.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

class GetBitInfo : public analysis_test::Folder {
 protected:
  int Run(const std::vector<std::string>& words) { return Call(GetBitInfoCmd, "get_bit_info", words); }
};

TEST_F(GetBitInfo, OneFrameBitAndRefusals) {
  EXPECT_EQ(Run({"-chip", "NW2A400FBG900", "-fa", "0x1a0505", "-fo", "10"}), TCL_OK);
  EXPECT_EQ(messages_.lines(), std::vector<std::string>{"PRG-1000 : wl = 3143, bl = 7786"});
  messages_.clear();
  EXPECT_EQ(Run({"-chip", "CTR6L25BG256", "-fa", "0x1a0505"}), TCL_ERROR);
  EXPECT_EQ(messages_.lines(), std::vector<std::string>{"PRG-8000 ERROR: Current device not support fa / fo options."});
  // "JTAG" does nothing on a frame-class device; a mode of no analysis neither.
  messages_.clear();
  EXPECT_EQ(Run({"-chip", "NW2A400FBG900", "-m", "JTAG", "-vec", "x.vec"}), TCL_OK);
  EXPECT_EQ(Run({"-chip", "NW2A400FBG900", "-m", "other", "-vec", "x.vec"}), TCL_OK);
  EXPECT_TRUE(messages_.lines().empty()) << messages_.text();
  EXPECT_EQ(Run({"-chip", "NW2A400FBG900", "-m", "pcmxA", "-log", "l"}), TCL_ERROR);
  EXPECT_TRUE(messages_.Contains("only support pcmx8, pcmx16 and pcmx32, current mode is pcmxA"));
  EXPECT_EQ(Run({"-chip", "NW2A400FBG900", "-m", "pcmx8"}), TCL_ERROR);
  EXPECT_TRUE(messages_.Contains("please choose a log file for pcmx8 mode"));
  EXPECT_EQ(Run({"-bit", "missing.bit"}), TCL_ERROR);
  EXPECT_TRUE(messages_.Contains("Please check input bit file."));
}

// Values that do not read as what they stand for fail the command before
// anything is placed or written: a frame address word that is no hex, and
// failing lines that are no line numbers, from -error or from the log.
TEST_F(GetBitInfo, UnreadableValuesFailBeforeAnyReport) {
  for (const char* fa : {"zz", "0x", "", "123456789", "1a 05"}) {
    messages_.clear();
    EXPECT_EQ(Run({"-chip", "NW2A400FBG900", "-fa", fa, "-fo", "10"}), TCL_ERROR) << fa;
    EXPECT_TRUE(messages_.Contains("is not a frame address word")) << fa << messages_.text();
    EXPECT_FALSE(messages_.Contains("wl =")) << fa;
  }
  qn_test::WriteFile("x.bit", "not read");
  qn_test::WriteFile("big.log", "PRG-9507 ERROR: line 4294967296 read = 0x01 ref = 0x00\n");
  qn_test::WriteFile("o.vec", "0000\n1000\n");
  struct Case {
    std::vector<std::string> words;
    std::string bad;
  };
  const std::vector<Case> cases = {
      {{"-chip", "CTR6L25BG256", "-bit", "x.bit", "-error", "4294967296", "-save_log"}, "4294967296"},
      {{"-chip", "CTR6L25BG256", "-bit", "x.bit", "-error", "12 4294967297:+", "-save_log"}, "4294967297:+"},
      {{"-chip", "CTR6L25BG256", "-bit", "x.bit", "-log", "big.log", "-save_log"}, "4294967296"},
      {{"-chip", "NW2A400FBG900", "-bit", "x.bit", "-error", "4294967296", "-save_log"}, "4294967296"},
      {{"-chip", "CTR6L25BG256", "-vec", "o.vec", "-error", "abc"}, "abc"},
      {{"-chip", "CTR6L25BG256", "-vec", "o.vec", "-error", "4294967296"}, "4294967296"},
  };
  for (const Case& c : cases) {
    fs::remove("x_wlbl.txt");
    messages_.clear();
    EXPECT_EQ(Run(c.words), TCL_ERROR) << c.bad << messages_.text();
    EXPECT_TRUE(messages_.Contains("error line " + c.bad + ", bad lexical cast")) << c.bad << messages_.text();
    EXPECT_FALSE(messages_.Contains(" : wl = ")) << c.bad;
    EXPECT_FALSE(fs::exists("x_wlbl.txt")) << c.bad;
  }
}

// The failing lines of a console log: an unreadable log, or a PRG-9507 line
// without its line number, fails the command on either device class rather
// than give the report of what is left.
TEST_F(GetBitInfo, AnUnreadableOrDamagedLogFailsTheCommand) {
  qn_test::WriteFile("x.bit", "not read");
  qn_test::WriteFile("cut.log", "PRG-9507 ERROR: line 120 read = 0x01 ref = 0x00\nPRG-9507 ERROR: line\n");
  struct Case {
    std::vector<std::string> words;
    std::string said;
  };
  const std::vector<Case> cases = {
      {{"-chip", "CTR6L25BG256", "-bit", "x.bit", "-log", "missing.log", "-save_log"},
       "PRG-8000 ERROR: cannot read the log file missing.log"},
      {{"-chip", "CTR6L25BG256", "-bit", "x.bit", "-log", "cut.log", "-save_log"},
       "PRG-8000 ERROR: invalid log line : PRG-9507 ERROR: line"},
      {{"-chip", "NW2A400FBG900", "-bit", "x.bit", "-log", "missing.log", "-save_log"},
       "PRG-8000 ERROR: cannot read the log file missing.log"},
      {{"-chip", "NW2A400FBG900", "-bit", "x.bit", "-log", "cut.log", "-save_log"},
       "PRG-8000 ERROR: invalid log line : PRG-9507 ERROR: line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[1] + " " + c.words[5]);
    fs::remove("x_wlbl.txt");
    messages_.clear();
    EXPECT_EQ(Run(c.words), TCL_ERROR) << messages_.text();
    EXPECT_TRUE(messages_.Contains(c.said)) << messages_.text();
    EXPECT_FALSE(messages_.Contains(" : wl = "));
    EXPECT_FALSE(fs::exists("x_wlbl.txt"));
  }
}

TEST_F(GetBitInfo, ConsoleLogScanTakesTheWholeNumber) {
  struct Case {
    std::string line;
    std::string word;  // empty: no word
  };
  const std::vector<Case> cases = {
      {"PRG-9507 ERROR: line 300 read = 0x01   ref = 0x00", "300"},
      {"PRG-9507 ERROR: line 120", "120"},
      {"PRG-9507ERROR:line 5", "5"},
      {"PRG-9507 ERROR: line x7 read", "x7"},
      {"PRG-9507 ERROR: line", ""},
      {"PRG-9507 WARNING: line 4", ""},
  };
  for (const Case& c : cases) {
    const auto w = analysis::ScanPrg9507Word(c.line);
    EXPECT_EQ(w.value_or(""), c.word) << c.line;
  }
  qn_test::WriteFile("run.log", "PRG-9507 ERROR: line 120\r\nnoise\r\nPRG-9507 ERROR: line\r\nPRG-9507 ERROR: line 8 x\r\n");
  std::vector<std::string> words;
  EXPECT_EQ(analysis::ReadPrg9507Words("run.log", words), 0);
  EXPECT_EQ(words, (std::vector<std::string>{"120", "8"}));
  EXPECT_TRUE(messages_.Contains("PRG-8000 ERROR: invalid log line : PRG-9507 ERROR: line"));
}

// The read-back as bit_to_vec leaves it: the address scan, an instruction,
// the frame read.  A failing line of frame bit 10 of 0x1A0505.
TEST_F(GetBitInfo, PinStreamPlacesReadBackLines) {
  cfg::Svf2Vec* engine = cfg::Svf2Vec::Instance();
  engine->Reset("");
  ASSERT_TRUE(GenVector(engine,
                        {"STATE RESET;", "STATE IDLE;", "SIR 8 TDI (21);", "SDR 23 TDI (1A0505);", "SIR 8 TDI (22);",
                         "SDR 64 TDI (0000000000000000) TDO (0000000000000000) MASK (FFFFFFFFFFFFFFFF);"},
                        false));
  engine->FlushDelay();
  // TCK of the first compared bit.
  uint64_t first = 0;
  {
    uint64_t t = 0;
    bool comment = false, found = false;
    for (uint8_t b : engine->Pins()) {
      if (comment) {
        comment = b != 0xFF;
        continue;
      }
      if (b == '#') {
        comment = true;
        continue;
      }
      if (!found && (b & 0x10)) {
        first = t;
        found = true;
      }
      ++t;
    }
    ASSERT_TRUE(found);
  }
  const auto frames = cfg::CreateFrames2Data(ChipType("NW2A400FBG900"));
  const analysis::PinStreamIndex index(engine->Pins());
  const std::string line10 = std::to_string(2 * (first + 10) + 1);
  std::vector<std::string> kept;
  messages_.clear();
  // A line past the read-back is reported and makes the placement fail;
  // the others are still placed.
  EXPECT_FALSE(analysis::ReportPinStreamErrors(index, {line10, "x", "-4", "99999999"}, *frames,
                                               ChipType("NW2A400FBG900"), false, kept));
  ASSERT_EQ(kept.size(), 1u) << messages_.text();
  std::vector<std::string> clean;
  EXPECT_TRUE(analysis::ReportPinStreamErrors(index, {line10}, *frames, ChipType("NW2A400FBG900"), false, clean));
  EXPECT_EQ(clean, kept);
  EXPECT_EQ(kept[0], "error line " + line10 + " : wl = 3143, bl = 7786, addr = 001A0505, dword = 0, bit = 10");
  EXPECT_TRUE(messages_.Contains(
      "error line x, bad lexical cast: source type value could not be interpreted as target"));
  EXPECT_TRUE(messages_.Contains("error line 99999999 is greater than the vector size " +
                                 std::to_string(index.TckCount())));
  // On a KV7000 the address is 25 bits and the offset counts 10 back.
  uint32_t offset = 0;
  EXPECT_TRUE(index.FrameOffset(first + 20, false, offset));
  EXPECT_EQ(offset, 20u);
  EXPECT_FALSE(index.FrameOffset(first - 1, false, offset));
}

// An empty failing-line list gives TCL_OK and an empty report, with no
// read-back generated.
TEST_F(GetBitInfo, NoFailingLinesIsAnEmptyReport) {
  qn_test::WriteFile("x.bit", "not read");
  qn_test::WriteFile("quiet.log", "RUN-1000 : nothing failed\n");
  EXPECT_EQ(Run({"-chip", "NW2A400FBG900", "-bit", "x.bit", "-log", "quiet.log", "-save_log"}), TCL_OK)
      << messages_.text();
  EXPECT_TRUE(fs::exists("x_wlbl.txt"));
  EXPECT_EQ(qn_test::ReadFile("x_wlbl.txt"), "");
  // A name without ".bit" gets the suffix; an uncreatable report fails.
  qn_test::WriteFile("plain", "not read");
  EXPECT_EQ(Run({"-chip", "NW2A400FBG900", "-bit", "plain", "-log", "quiet.log", "-save_log"}), TCL_OK);
  EXPECT_TRUE(fs::exists("plain_wlbl.txt"));
  EXPECT_EQ(qn_test::ReadFile("plain"), "not read");
  EXPECT_EQ(Run({"-chip", "NW2A400FBG900", "-bit", "no/dir/x.bit", "-log", "quiet.log", "-save_log"}), TCL_ERROR);
  EXPECT_TRUE(messages_.Contains("PRG-8002 ERROR: Cannot open file no/dir/x_wlbl.txt"));
}

TEST_F(GetBitInfo, PcmFilesEndToEnd) {
  // 8-bit bus, one clock-high line per cycle: writes, the ASR header cut
  // into bytes, the address 0x001A0505, then reads.
  std::string vec = "// header\n";
  auto cycle = [&](const char* control, uint8_t data) {
    std::string bits;
    for (int b = 7; b >= 0; --b) bits.push_back((data >> b) & 1 ? 'H' : 'L');
    vec += std::string(control) + bits + "\n";
    vec += "0" + std::string(control + 1) + bits + "\n";
  };
  for (int i = 0; i < 12; ++i) cycle("1001", 0);
  for (uint8_t b : {0x90, 0x10, 0x00, 0x02, 0x00, 0x1A, 0x05, 0x05}) cycle("1001", b);
  for (int i = 0; i < 6; ++i) cycle("1010", 0);
  qn_test::WriteFile("p.vec", vec);
  qn_test::WriteFile("dump.txt", "Cycle Label Timing\n22 lab 1 2 TS_PCM_x 0010HHHHHHHH\n->FAIL  0010LHHHHHHH\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(Run({"-chip", "NW2A400FBG900", "-m", "pcmx8", "-vec", "p.vec", "-log", "dump.txt", "-real_bl"}), TCL_OK)
      << messages_.text();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Fail list size: 1\n");
  uint32_t wl = 0, bl = 0;
  cfg::CreateFrames2Data(ChipType("NW2A400FBG900"))->FrameAddrToFuse(0x1A0505, 23, wl, bl);
  EXPECT_TRUE(messages_.Contains("Line = 22, Addr = 0x001a0505,")) << messages_.text();
  EXPECT_TRUE(messages_.Contains("wl = " + std::to_string(wl) + ", bl = " + std::to_string(bl) + ", ref = 1, rel = 0"));
}

}  // namespace
