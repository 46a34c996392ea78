// The quick read of an SVF file before program_svf chooses its road, and
// the segment count on a second thread: each must find what the line by
// line readers find (a plain model of them here), also for lines longer
// than the read's parts and for CR LF ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/svf/program_svf.h"
#include "config/svf/stop_flag.h"
#include "config/svf/svf_prescan.h"
#include "test_support.h"
#include "ui/text_compare.h"

namespace {

// The model: lines split at LF, as std::getline gives them.
SvfPrescan Model(const std::string& text) {
  SvfPrescan m;
  std::istringstream in(text);
  std::string raw;
  while (std::getline(in, raw)) {
    if (TrimView(raw).substr(0, 4) == "RSDR") m.rsdr = true;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    if (m.header.size() < 7 &&
        (StartsWithNoCase(raw, "hir") || StartsWithNoCase(raw, "hdr") || StartsWithNoCase(raw, "tir") ||
         StartsWithNoCase(raw, "tdr") || StartsWithNoCase(raw, "endir") || StartsWithNoCase(raw, "enddr") ||
         StartsWithNoCase(raw, "state idle")))
      m.header.push_back(raw);
  }
  return m;
}

TEST(SvfPrescan, FindsWhatTheLineReadersFind) {
  const std::string long_hex((size_t{1} << 20) + 333, 'a');  // longer than a part
  const std::vector<std::string> texts = {
      "",
      "RSDR 8 TDI (ff);",
      "  \t RSDR 8 TDI (ff);\n",
      "\r\nRSDR",
      "SDR 8 TDI (ff);\nRSD\nR\n",
      "rsdr 8 TDI (ff);\n",  // the cut matches the capital word only
      "SDR 8 TDI (ff); RSDR 8 TDI (ff);\n",
      "HIR 0;\r\nhdr 0;\nTIR 0;\nTdr 0;\nENDIR IDLE;\nENDDR IDLE;\nSTATE IDLE;\nHIR 8 TDI (ff);\n",
      "  HIR 0;\nSTATE  IDLE;\nstate idle;\nENDIRX;\n",
      "SDR " + std::to_string(long_hex.size() * 4) + " TDI (" + long_hex + ");\nRSDR 8 TDI (00);\n",
      "HDR " + std::to_string(long_hex.size() * 4) + " TDI (" + long_hex + ");\nENDDR IDLE;",
      std::string((size_t{1} << 20) - 2, ' ') + "RSDR 8 TDI (00);\n",  // the word across two parts
      std::string((size_t{1} << 20) - 1, '\n') + "STATE IDLE;\r\nRSDR",
  };
  qn_test::TempDir dir;
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    const auto path = dir / ("t" + std::to_string(i) + ".svf");
    qn_test::WriteFile(path, texts[i]);
    SvfPrescan got;
    ASSERT_TRUE(PrescanSvf(path.string(), got));
    const SvfPrescan want = Model(texts[i]);
    EXPECT_EQ(got.rsdr, want.rsdr);
    EXPECT_EQ(got.header, want.header);
  }
  SvfPrescan none;
  EXPECT_FALSE(PrescanSvf((dir / "missing.svf").string(), none));
}

// A file of `groups` groups of a 1000-bit scan and a RUNTEST, after the
// seven header lines (or three).
std::string SegmentedText(int groups, bool seven) {
  std::string t = seven ? "HIR 0;\nHDR 0;\nTIR 0;\nTDR 0;\nENDIR IDLE;\nENDDR IDLE;\nSTATE IDLE;\n" : "ENDIR IDLE;\n";
  for (int i = 0; i < groups; ++i) t += "SDR 1000 TDI (" + std::string(250, "0123456789"[i % 10]) + ");\nRUNTEST 500 TCK ;\n";
  return t;
}

TEST(SvfSegmentCount, CountsAsTheReaderCountsOnASecondThread) {
  qn_test::TempDir dir;
  struct Case {
    int groups;
    bool seven;
    uint64_t limit;
  };
  // No cut, a cut at the last line, several cuts, a file never cut.
  for (const Case& c : std::vector<Case>{{3, true, 100000}, {2, true, 2000}, {40, true, 3000}, {40, false, 3000}}) {
    SCOPED_TRACE(std::to_string(c.groups) + " groups, limit " + std::to_string(c.limit));
    const auto path = dir / "s.svf";
    qn_test::WriteFile(path, SegmentedText(c.groups, c.seven));
    SvfSegmentReader counted(c.limit);
    ASSERT_TRUE(counted.Open(path.string()));
    SvfSegmentCount count(c.limit);
    count.Start(path.string());
    EXPECT_EQ(count.TwoOrMore(), counted.Segments() >= 2);
    uint64_t cut = 0;
    EXPECT_TRUE(count.Wait(cut));
    EXPECT_EQ(cut, counted.CutTcks());
    if (c.limit < 100000 && c.seven) EXPECT_GT(cut, 0u);
    // The uncounted reader gives the same segments, line for line.
    SvfSegmentReader lazy(c.limit);
    ASSERT_TRUE(lazy.OpenUncounted(path.string()));
    if (counted.Segments() >= 2) {
      SvfSegment a, b;
      size_t n = 0;
      while (counted.Next(a)) {
        ASSERT_TRUE(lazy.Next(b));
        EXPECT_EQ(a, b);
        ++n;
      }
      EXPECT_FALSE(lazy.Next(b));
      EXPECT_EQ(n, counted.Segments());
    }
  }
}

// The count beside a play reads the text in parts and holds no long line:
// long scan lines of every shape count as the line reader counts them.
TEST(SvfSegmentCount, LongLinesCountAsTheLineReaderCountsThem) {
  const std::string hex(5000, 'a');
  const std::string big((size_t{3} << 19) + 17, '5');  // across a part's end
  const std::vector<std::string> lines = {
      "SDR 20000 TDI (" + hex + ");",
      "SDR 20000 TDI (" + hex + ") ;   ",
      "SDR 20000 TDI (" + hex + ")",     // no tail: not a scan of the count
      "SDR 20000 TDI (" + hex + ")   ",  // blanks only
      "SDR 20000 TDI (" + hex.substr(10) + "g" + hex.substr(0, 9) + ");",
      "SDR 20000 TDI (" + hex + ")\r;",
      "SDR 20000 TDI (" + hex + ");\r",
      "SDR 20000 TDI (" + hex + ") TDO (" + hex + ") MASK (" + hex + ");",
      std::string(5000, ' ') + "SDR 8 TDI (ff);",
      "SDR" + std::string(5000, ' ') + "8 TDI (ff);",
      "RUNTEST 700 TCK ; //" + std::string(5000, 'x'),
      "SIR 20000 TDI (" + hex + ") TDO (" + hex + ");",
      "SDR 20000 TDI ()" + hex + ";",
      "SDR 20000 TDO (" + hex + ");",
      "// " + hex,
      "SDR 6000000 TDI (" + big + ");",
      "SDRX 20000 TDI (" + hex + ");",
  };
  qn_test::TempDir dir;
  for (uint64_t limit : {1000ull, 30000ull, 5000000ull, 100000000ull}) {
    std::string text = "HIR 3;\nHDR 5;\nTIR 0;\nTDR 0;\nENDIR IDLE;\nENDDR IDLE;\nSTATE IDLE;\n";
    for (size_t i = 0; i < lines.size(); ++i) text += lines[i] + "\nRUNTEST 500 TCK ;\n";
    text += lines[0];  // no LF at the end
    SCOPED_TRACE(limit);
    const auto path = dir / "l.svf";
    qn_test::WriteFile(path, text);
    SvfSegmentReader counted(limit);
    ASSERT_TRUE(counted.Open(path.string()));
    SvfSegmentCount count(limit);
    count.Start(path.string());
    EXPECT_EQ(count.TwoOrMore(), counted.Segments() >= 2);
    uint64_t cut = 0;
    EXPECT_TRUE(count.Wait(cut));
    EXPECT_EQ(cut, counted.CutTcks());
    if (limit < 100000000ull) EXPECT_GT(counted.CutTcks(), 0u);
  }
}

TEST(SvfSegmentCount, AStopRequestEndsTheCount) {
  qn_test::TempDir dir;
  const auto path = dir / "s.svf";
  qn_test::WriteFile(path, SegmentedText(20000, true));
  RequestStop();
  SvfSegmentCount count(3000);
  count.Start(path.string());
  uint64_t cut = 0;
  EXPECT_FALSE(count.TwoOrMore());
  EXPECT_FALSE(count.Wait(cut));
  EXPECT_TRUE(count.Stopped());
  ClearStopRequest();
  // A file that cannot be read has no segments and is no stop.
  SvfSegmentCount missing;
  missing.Start((dir / "missing.svf").string());
  EXPECT_FALSE(missing.TwoOrMore());
  EXPECT_TRUE(missing.Wait(cut));
  EXPECT_EQ(cut, 0u);
  EXPECT_FALSE(missing.Stopped());
  // Destroyed while it counts: its thread is stopped and joined.
  SvfSegmentCount again(3000);
  again.Start(path.string());
}

}  // namespace
