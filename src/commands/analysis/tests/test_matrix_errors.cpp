// The flash families' fuse layout and failing read-back lines placed in
// their fuse matrix, from .vec files (plain, return-to-zero, eight-channel).
#include <gtest/gtest.h>
#include <tcl.h>

#include <filesystem>
#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "bits/tests/message_capture.h"
#include "commands/analysis/matrix_errors.h"
#include "commands/command_handlers.h"
#include "config/frame/flash_fuse_layout.h"
#include "analysis_fixture.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace analysis;

namespace {

// Clock-low and clock-high rows of a walk from reset: to Run-Test/Idle,
// then `frames` data scans of `bits` bits each.  Gives the file text and,
// per frame, the 0-based line index of each bit's clock-high row.  With
// `channels` 8 the TDO field has eight characters.
struct Walk {
  std::string text;
  std::vector<std::vector<int>> bit_lines;
};
Walk MakeWalk(int frames, int bits, bool rz, int channels = 1) {
  Walk w;
  int line = 0;
  const std::string tdo(static_cast<size_t>(channels), 'H');
  const std::string idle(static_cast<size_t>(channels), 'X');
  auto tck = [&](char tdi, char tms, bool data) {
    if (!rz) {
      w.text += std::string("0") + tdi + tms + idle + "\n";
      ++line;
    }
    w.text += std::string("1") + tdi + tms + (data ? tdo : idle) + "\n";
    return line++;
  };
  for (int i = 0; i < 5; ++i) tck('0', '1', false);
  tck('0', '0', false);
  for (int f = 0; f < frames; ++f) {
    tck('0', '1', false);  // Select-DR
    tck('0', '0', false);  // Capture-DR
    tck('0', '0', false);  // to Shift-DR
    w.bit_lines.emplace_back();
    for (int b = 0; b < bits; ++b) w.bit_lines.back().push_back(tck('0', b == bits - 1 ? '1' : '0', true));
    tck('0', '1', false);  // Update-DR
    tck('0', '0', false);  // Run-Test/Idle
  }
  return w;
}

class Matrix : public analysis_test::Folder {
 protected:
  int Run(const std::vector<std::string>& words) { return Call(GetBitInfoCmd, "get_bit_info", words); }
};

TEST_F(Matrix, FuseLayoutAndReportLineNumbers) {
  struct Case {
    std::string chip;
    uint8_t n;
    uint64_t length;
    std::vector<int32_t> positions, counts;
  };
  const std::vector<Case> cases = {
      {"CTR6L25BG256", 0, 1632, {0, 768}, {4, 6}},
      {"CTR6L25BG256", 1, 1640, {0, 768}, {4, 6}},
      {"HQV3X20BG256", 0, 3904, {974, 2932}, {6, 6}},
      {"MZ5L60CG256", 0, 1648, {0, 776, 1644}, {6, 6, 2}},
      {"CTR7L40BG256", 1, 2296, {1142}, {6}},
  };
  for (const Case& c : cases) {
    uint64_t length = 0;
    std::vector<int32_t> p{9, 9, 9}, k{9};
    ASSERT_EQ(cfg::GetFlashFuseLayout(ChipType(c.chip), length, p, k, c.n), 0) << c.chip;
    EXPECT_EQ(length, c.length) << c.chip;
    EXPECT_EQ(p, c.positions) << c.chip;
    EXPECT_EQ(k, c.counts) << c.chip;
  }
  uint64_t length = 7;
  std::vector<int32_t> p{1}, k{2};
  EXPECT_EQ(cfg::GetFlashFuseLayout(ChipType("NW2A400FBG900"), length, p, k, 0), 1);
  EXPECT_TRUE(messages_.Contains("PRG-8000 ERROR: The choosing device not support this command currently."));
  EXPECT_EQ(length, 7u);
  EXPECT_EQ(p, std::vector<int32_t>{1});

  struct Line {
    std::string text, wl, bl;
  };
  for (const Line& l : std::vector<Line>{{"error line 12 : wl = 345, bl = 6789", "345", "6789"},
                                         {"bl=7 wl=8", "8", "7"},
                                         {"wl = 3, bl x", "3", "old"},
                                         {"rwl = 3", "3", "old"},
                                         {"wl = x wl=4", "4", "old"}}) {
    std::string wl = "old", bl = "old";
    cfg::ParseWlBl(l.text, wl, bl);
    EXPECT_EQ(wl, l.wl) << l.text;
    EXPECT_EQ(bl, l.bl) << l.text;
  }
}

TEST_F(Matrix, JtagLinesPlacedWithDummyBitsTakenOut) {
  const ChipType tr6("CTR6L25BG256");
  const Walk w = MakeWalk(2, 1632, false);
  qn_test::WriteFile("TEST.VEC", w.text);
  const int at800 = w.bit_lines[1][800];
  const int at10 = w.bit_lines[0][10];
  messages_.clear();
  EXPECT_EQ(ReportMatrixErrorLines("", "TEST.VEC", {{at800, "+"}, {at10, "+"}, {1, "+"}}, tr6, false, true, false), 0);
  const std::vector<std::string> want = {"error line " + std::to_string(at800) + " : wl = 1, bl = 790",
                                         "error line " + std::to_string(at10) + " : wl = 0, bl = 6"};
  EXPECT_EQ(messages_.lines(), (std::vector<std::string>{"PRG-1000 : " + want[0], "PRG-1000 : " + want[1],
                                                        "PRG-1000 : error line 1 is not in Matrix Array"}));
  EXPECT_EQ(qn_test::ReadFile("TEST_wlbl.txt"), want[0] + "\n" + want[1] + "\n");

  // A return-to-zero file holds the clock-high rows only: failing line L
  // (counted from 1) is looked for as 2L and 2L - 1.
  const Walk rz = MakeWalk(2, 1632, true);
  qn_test::WriteFile("rz.vec", rz.text);
  messages_.clear();
  const int rz800 = rz.bit_lines[1][800] + 1;
  EXPECT_EQ(ReportMatrixErrorLines("", "rz.vec", {{rz800, "+"}}, tr6, false, false, true), 0);
  EXPECT_EQ(messages_.lines(), (std::vector<std::string>{"PRG-1000 : error line " + std::to_string(rz800) +
                                                         " : wl = 1, bl = 790"}));

  // Through get_bit_info: -matrix with the -error list.
  messages_.clear();
  EXPECT_EQ(Run({"-chip", "CTR6L25BG256", "-vec", "TEST.VEC", "-matrix", "-error", std::to_string(at10)}), TCL_OK);
  EXPECT_TRUE(messages_.Contains(want[1])) << messages_.text();
  messages_.clear();
  EXPECT_EQ(Run({"-chip", "CTR6L25BG256", "-vec", "TEST.VEC", "-matrix", "-m", "jtag8", "-error", "12 40:+..+...."}), TCL_ERROR);
  EXPECT_TRUE(messages_.Contains("Currently use jtag8 option, please check whether the input error format is suit"));
  messages_.clear();
  EXPECT_EQ(Run({"-chip", "CTR6L25BG256", "-vec", "TEST.VEC", "-matrix", "-error", "abc"}), TCL_ERROR);
  EXPECT_TRUE(messages_.Contains("error line abc, bad lexical cast"));
}

// A frame's first and last bits, whether the failing line counts rows from
// 0 (this program's players) or file lines from 1 (a tester); the row before
// the frame is in none.
TEST_F(Matrix, FirstAndLastFrameBitsInEitherNumbering) {
  const ChipType qv3("HQV3X20BG256");
  const Walk w = MakeWalk(2, 3904, false);
  qn_test::WriteFile("q.vec", w.text);
  const int first = w.bit_lines[1][0], last = w.bit_lines[0][3903];
  struct Case {
    int line;
    std::string want;
  };
  const std::vector<Case> cases = {
      {first, "wl = 1, bl = 0"},      {first + 1, "wl = 1, bl = 0"},
      {last, "wl = 0, bl = 3891"},    {last + 1, "wl = 0, bl = 3891"},
      {first - 1, ""},
  };
  for (const Case& c : cases) {
    messages_.clear();
    EXPECT_EQ(ReportMatrixErrorLines("", "q.vec", {{c.line, "+"}}, qv3, false, false, false), 0);
    const std::string l = std::to_string(c.line);
    EXPECT_EQ(messages_.lines(), std::vector<std::string>{c.want.empty()
                                                              ? "PRG-1000 : error line " + l + " is not in Matrix Array"
                                                              : "PRG-1000 : error line " + l + " : " + c.want})
        << c.line;
  }
}

TEST_F(Matrix, Jtag8ChannelsAndRefusals) {
  // QV3 in jtag8 mode: 3912-bit frames, eight bits a TCK; failing channels
  // 0 and 3 at m = 3.
  const Walk w = MakeWalk(1, 3912 / 8, false, 8);
  qn_test::WriteFile("j8.vec", w.text);
  const int line = w.bit_lines[0][3];
  messages_.clear();
  EXPECT_EQ(ReportMatrixErrorLines("", "j8.vec", {{line, "+..+...."}}, ChipType("HQV3X20BG256"), true, false, false),
            0);
  EXPECT_EQ(messages_.lines(),
            (std::vector<std::string>{"PRG-1000 : error line " + std::to_string(line) + " : wl = 0, bl = 16 19 "}));

  EXPECT_EQ(ReportMatrixErrorLines("", "", {{1, "+"}}, ChipType("CTR6L25BG256"), false, false, false), 1);
  EXPECT_TRUE(messages_.Contains("bit file and vector are all empty."));
  EXPECT_EQ(ReportMatrixErrorLines("", "missing.vec", {{1, "+"}}, ChipType("CTR6L25BG256"), false, false, false), 1);
  EXPECT_TRUE(messages_.Contains("Can`t open input vector file, please check"));
  // A report that cannot be created fails; no lines give an empty report.
  EXPECT_EQ(ReportMatrixErrorLines("", "no/dir/x.vec", {}, ChipType("CTR6L25BG256"), false, true, false), 1);
  EXPECT_TRUE(messages_.Contains("PRG-8002 ERROR: Cannot open file no/dir/x_wlbl.txt"));
  EXPECT_EQ(ReportMatrixErrorLines("", "j8.vec", {}, ChipType("CTR6L25BG256"), false, true, false), 0);
  EXPECT_EQ(qn_test::ReadFile("j8_wlbl.txt"), "");
}

}  // namespace
