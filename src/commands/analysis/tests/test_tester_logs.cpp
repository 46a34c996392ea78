// The tester-log and PCM vector readers: the line matchers against the
// readers' regular expressions on tables of lines, the documented reader
// cases, CR LF files, and the side files.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "bits/tests/message_capture.h"
#include "commands/analysis/tester_logs.h"
#include "analysis_fixture.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace analysis;

namespace {

using analysis_test::Crlf;

// Fixture for the tests that read whole files. WriteBoth stores each log twice, and the tests loop
// over both names with one set of expected values, so a carriage return left on a line would show
// up as a failed match or a longer field.
class Readers : public analysis_test::Folder {
 protected:
  // Writes the text as "<name>" and as a CR LF copy "crlf_<name>".
  void WriteBoth(const std::string& name, const std::string& text) {
    qn_test::WriteFile(name, text);
    qn_test::WriteFile("crlf_" + name, Crlf(text));
  }
};

// Each matcher gives what the reader's regular expression gives.
TEST(LineMatchers, AgreeWithTheReadersExpressions) {
  // The tail is (.*) here so that lines ending right after the number can match too. Numbers are
  // compared as text, which lets the 11-digit row pass without conversion. The optional character
  // before the digits may be a blank, as in "P 1", but two dashes are one too many.
  const std::regex error_line(R"(^[A-Z]+.?[0-9]+\s+ERROR:\s+line\s+(\d+)(.*)$)");
  for (const std::string l :
       {"PRG-9507 ERROR: line 120 read = 0x0F   ref = 0x0E", "PRG-9507 ERROR: line 120", "PRG-9507 ERROR: line 7",
        "PRG9507 ERROR:  line\t55x", "P 1 ERROR: line 3 a", "PRG-9507 WARNING: line 12 x", "prg-9507 ERROR: line 12 x",
        "PRG-9507 ERROR: line x12", "PRG--9507 ERROR: line 1 x", "PRGX9507 ERROR: line 42 tail", "P9 ERROR: line 1",
        "PRG-9507ERROR: line 1 x", "PRG-9507 ERROR:line 1 x", "PRG-9507 ERROR: line", "A-1 ERROR: line 99999999999 z"}) {
    // The match results point into l, so l has to be a named string that outlives them;
    // std::regex_match does not accept a temporary here.
    std::smatch m;
    const bool want = std::regex_match(l, m, error_line);
    const auto got = match::ErrorLine(l);
    // Must stop the test on a mismatch, since the lines below dereference the optional.
    ASSERT_EQ(got.has_value(), want) << l;
    if (want) {
      EXPECT_EQ(std::string(*got), m[1].str()) << l;
    }
  }
  // Where the line goes on after the number the reader's own expression
  // (".+" at the end) agrees too.
  const std::regex part(R"(^[A-Z]+.?[0-9]+\s+ERROR:\s+line\s+(\d+).+$)");
  for (const std::string l : {"PRG-9507 ERROR: line 120 read = 0x0F   ref = 0x0E", "P 1 ERROR: line 3 a"}) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, part));
    EXPECT_EQ(std::string(*match::ErrorLine(l)), m[1].str());
  }

  // The last field needs two characters, a digit and then a word character, so "-> 12" matches and
  // "-> 1" does not. Blanks may stand before the dot but not between it and its digit, which rules
  // out "#12 . 0".
  const std::regex header(R"(^#(\d+)\s*\.\d\s+(\w+)\s+->\s+(\d+\w+)$)");
  for (const std::string l : {"#120.0 ts1 -> 1abc", "#120 .5  x_1  ->  12", "#7.0 a -> 1", "#7.0 a -> 12 ",
                              "#7.x a -> 12", "#.0 a -> 12", "#12.0 a ->12", "#12.0 a -> a1", "#12 . 0 a -> 11"}) {
    std::smatch m;
    const bool want = std::regex_match(l, m, header);
    const auto got = match::Jtag8Header(l);
    ASSERT_EQ(got.has_value(), want) << l;
    if (want) {
      EXPECT_EQ(*got, std::stoi(m[1].str())) << l;
    }
  }
  // The flags follow at least one digit and may be empty, as in "0 <- b 1". A dot is not a flag,
  // so "1+..+" is refused, as are lines with no leading blank or with a trailing one.
  const std::regex channel(R"(^\s+\w+\s+->\s+\d+([\+HL]*)\s+<-\s+\w+\s+\d+$)");
  for (const std::string l : {"  tdo -> 1+..+ <- x 3", "  tdo -> 1+HL+ <- x 3", " a -> 0 <- b 1", "a -> 0 <- b 1",
                              "  tdo -> 1+L <- x 3 ", "  tdo -> +L <- x 3", "  tdo -> 12++ <-  x9 30"}) {
    std::smatch m;
    const bool want = std::regex_match(l, m, channel);
    const auto got = match::Jtag8Channel(l);
    ASSERT_EQ(got.has_value(), want) << l;
    if (want) {
      EXPECT_EQ(std::string(*got), m[1].str()) << l;
    }
  }
  // The closing ".+" needs one more character after the name's first, so "FAIL ab" matches by
  // splitting into "a" and "b" while "FAIL a" does not. The matcher gives the status word, group
  // 3.
  const std::regex pattern(R"(^\s+(\d+)\s+(\d+)\s+(PASS|FAIL)\s+(\w+).+)");
  for (const std::string l : {"  1  2  PASS  ts_pcm_a  9", " 1 2 FAIL ab", " 1 2 FAIL a", "1 2 PASS abc",
                              " 1 2 pass abc", " 1 2 PASS  -x", " 1 2 PASSabc d"}) {
    std::smatch m;
    const bool want = std::regex_match(l, m, pattern);
    const auto got = match::PatternHeader(l);
    ASSERT_EQ(got.has_value(), want) << l;
    if (want) {
      EXPECT_EQ(std::string(*got), m[3].str()) << l;
    }
  }
  // The loose form does not insist on a number column: "5 a b c" matches with "c" as its data. The
  // strict form wants two separate number columns, so "5 a 1 b c" passes the first and fails the
  // second, while "5 a 1 1 b HHLL" passes both.
  const std::regex cycle(R"(^(\d+)\s+[\w\/]+[\s\d]+[\w_]+\s+(\w+)*$)");
  const std::regex strict(R"(^(\d+)\s+[\w\/]+\s+\d+\s+\d+\s+[\w_]+\s+(\w+)$)");
  for (const std::string l : {"123  ts/pcm_a  45  6  TS_PCM_abc  HHLL", "5 a 1 b c", "5 abc1d e", "5 a b c",
                              "5 a1 b c", "5 / 1 x HH", "5 a 1 b c/d", "5 a 1 b", "x 1 1 b c", "5 a 1 1 b HHLL",
                              "5 a/b 12 34 name_x LLHH", "5 a 12 34 name-x LLHH", "5 ab 1 7c d", "5 a 1 b  c"}) {
    for (bool s : {false, true}) {
      std::smatch m;
      const bool want = std::regex_match(l, m, s ? strict : cycle);
      const auto got = match::CycleLine(l, s);
      ASSERT_EQ(got.has_value(), want) << l << " strict " << s;
      if (want) {
        EXPECT_EQ(got->first, std::stoi(m[1].str())) << l;
        EXPECT_EQ(std::string(got->second), m[2].str()) << l;
      }
    }
  }
  // A blank after FAIL is required, and the data must be one unbroken word, so "->FAIL HH LL" is
  // refused here. The dump reader accepts such a line because it closes up the blanks first.
  const std::regex fail(R"(^->FAIL\s+(\w+)*$)");
  for (const std::string l : {"->FAIL  HHLL", "->FAIL HH LL", "->FAILHH", "->FAIL", "->fail HH", "->FAIL H_1"}) {
    std::smatch m;
    const bool want = std::regex_match(l, m, fail);
    const auto got = match::FailLine(l, false);
    ASSERT_EQ(got.has_value(), want) << l;
    if (want) {
      EXPECT_EQ(std::string(*got), m[1].str()) << l;
    }
  }
}

TEST_F(Readers, ErrorLinesFromAConsoleLog) {
  // The indented row shows that surrounding blanks are ignored, the repeated 120 that duplicates
  // stay in file order, and the RUN-1000 row that other messages are skipped. The last row has no
  // line end.
  WriteBoth("run.log",
            "PRG-9507 ERROR: line 120 read = 0x0F   ref = 0x0E\n"
            "   PRG-9507 ERROR: line 300 read = 0x01   ref = 0x00   \n"
            "PRG-9507 ERROR: line 120\n"
            "PRG-9507 ERROR: line 7\n"
            "RUN-1000 : line 5 is fine\n"
            "PRG-9507 ERROR: line 44 read = 0x00   ref = 0x01");
  for (const std::string name : {"run.log", "crlf_run.log"}) {
    // "kept" shows that this reader appends to the caller's list. ReadErrorLineNumbers below
    // replaces the list instead, dropping the 9.
    std::vector<std::string> lines{"kept"};
    EXPECT_EQ(ReadErrorLinesFromLog(name, lines), 0);
    EXPECT_EQ(lines, (std::vector<std::string>{"kept", "120", "300", "120", "7", "44"})) << name;
  }
  std::vector<std::string> none;
  EXPECT_EQ(ReadErrorLinesFromLog("missing.log", none), 1);
  EXPECT_TRUE(messages_.Contains("PRG-8000 ERROR: cannot read the log file missing.log"));
  std::vector<int32_t> numbers{9};
  EXPECT_EQ(ReadErrorLineNumbers("run.log", numbers), 0);
  EXPECT_EQ(numbers, (std::vector<int32_t>{120, 300, 120, 7, 44}));
  numbers = {9};
  EXPECT_EQ(ReadErrorLineNumbers("missing.log", numbers), 1);
  // On failure the caller's numbers stay as they were. The big.log case below checks the same
  // after a valid row: its 7 is not handed over.
  EXPECT_EQ(numbers, (std::vector<int32_t>{9}));
  // A line number past 32 bits is refused by name, not read as 0.
  WriteBoth("big.log", "PRG-9507 ERROR: line 7\nPRG-9507 ERROR: line 99999999999 read = 0x00   ref = 0x01\n");
  messages_.clear();
  EXPECT_EQ(ReadErrorLineNumbers("big.log", numbers), 1);
  EXPECT_EQ(numbers, (std::vector<int32_t>{9}));
  EXPECT_TRUE(messages_.Contains(
      "PRG-8001 ERROR: big.log error line 99999999999: out of range -2147483648 to 2147483647"))
      << messages_.text();
}

TEST_F(Readers, Jtag8FailLog) {
  WriteBoth("fail.log",
            "  tdo -> 1+ <- x 3\n"  // before any header: line 0
            "#120.0 ts1 -> 1abc\n"
            "  tdo -> 0+HL <- x 3\n"
            "#200.0 ts1 -> 1abc  \n"  // trailing blanks: not a header
            "  tdo -> 0L <- x 3\n"
            "noise\n");
  for (const std::string name : {"fail.log", "crlf_fail.log"}) {
    std::vector<FailLineEntry> e;
    EXPECT_EQ(ReadJtag8FailLog(name, e), 0);
    // One entry for each channel row, even when two share a line number. The digit ahead of the
    // flags is dropped, so "0+HL" gives "+HL".
    ASSERT_EQ(e.size(), 3u) << name;
    EXPECT_EQ(e[0].line, 0);
    EXPECT_EQ(e[0].flags, "+");
    EXPECT_EQ(e[1].line, 120);
    EXPECT_EQ(e[1].flags, "+HL");
    EXPECT_EQ(e[2].line, 120);
    EXPECT_EQ(e[2].flags, "L");
  }
}

TEST_F(Readers, PcmVecFile) {
  struct Case {
    std::string text;
    int result;
    std::vector<std::pair<int, int>> words;
    std::string message;
  };
  // A row is four control bits and then one character for each bus bit, first bit highest: 1001 is
  // 9 and HHLLHLHL is 0xCA. X counts as 0. The row with control 0001 yields no word. A blank
  // before "//" still counts towards the length, giving 13 where 12 is expected. Words read before
  // a bad row are kept.
  const std::vector<Case> cases = {
      {"1001HHLLHLHL\n", 0, {{9, 0xCA}}, ""},
      {"1001HHLLHLHL//note\n0001HHLLHLHL\n// comment\n\n  1111XXXXXXXX  \n", 0, {{9, 0xCA}, {15, 0}}, ""},
      {"1001HHLLHLHL //note\n", 1, {}, "invalid size at row 1, ref = 12, rel = 13"},
      {"1001HHLLHLH\n", 1, {}, "invalid size at row 1, ref = 12, rel = 11"},
      {"1001HHLLHLHL\n1001HHLLHLQL\n", 1, {{9, 0xCA}}, "invalid character 'Q' at row 2"},
  };
  for (const Case& c : cases) {
    WriteBoth("p.vec", c.text);
    for (const std::string name : {"p.vec", "crlf_p.vec"}) {
      messages_.clear();
      PcmVecWords w(8);
      EXPECT_EQ(ReadPcmVecFile(name, w, 8), c.result) << c.text;
      ASSERT_EQ(w.size(), c.words.size()) << c.text;
      for (size_t i = 0; i < w.size(); ++i) {
        EXPECT_EQ(w.Control(i), c.words[i].first);
        EXPECT_EQ(w.Data(i), c.words[i].second);
      }
      if (!c.message.empty()) {
      EXPECT_TRUE(messages_.Contains("PRG-8000 ERROR: " + c.message)) << messages_.text();
    }
    }
  }
  // A 12-bit bus wants 16 characters; a 32-bit word keeps its sign bit.
  qn_test::WriteFile("w.vec", "1001HHHHLLLLHLHL\n1010" + std::string(32, 'H') + "\n");
  // The first row has 4 + 12 characters and gives 0xF0A. The second has 4 + 32, so the call fails
  // with one word already stored.
  PcmVecWords w12(12);
  EXPECT_EQ(ReadPcmVecFile("w.vec", w12, 12), 1);
  EXPECT_EQ(w12.size(), 1u);
  EXPECT_EQ(w12.Data(0), 0xF0A);
  PcmVecWords w32(32);
  qn_test::WriteFile("w32.vec", "1010" + std::string(32, 'H') + "\n");
  EXPECT_EQ(ReadPcmVecFile("w32.vec", w32, 32), 0);
  // Thirty-two H bits set the whole word, which reads as -1 in a signed 32-bit value.
  EXPECT_EQ(w32.Data(0), -1);
  EXPECT_EQ(ReadPcmVecFile("missing.vec", w32, 32), 1);
  EXPECT_TRUE(messages_.Contains("cannot read the vec file missing.vec"));
}

TEST_F(Readers, PcmDumpLogNormalisesAndPairsCycles) {
  // Rows count only after the line with Cycle and Timing. Each cycle row pairs with the ->FAIL row
  // right below it, and the junk row between pairs is passed over. Cycle 10 comes twice, so three
  // pairs give two entries.
  const std::string log =
      "header line\n"
      "Cycle  Label  Timing\n"
      "10 lab/x 1 2 TS_PCM_a  HHLL\n"
      "->fail  HH LL\n"
      "junk line\n"
      "12 lab 3 4 TS_PCM_b LLLL\n"
      "->FAIL LLHL\n"
      "10 lab 1 2 name HHHH\n"
      "->FAIL HLHL\n"
      "pat TS_PCM_  a b\n";
  WriteBoth("dump_in.log", log);
  for (const std::string name : {"dump_in.log", "crlf_dump_in.log"}) {
    CycleFailMap m;
    // The count goes to standard output, not to messages_. GetCapturedStdout ends the capture, so
    // each CaptureStdout needs its own call to it before the next capture begins.
    testing::internal::CaptureStdout();
    EXPECT_EQ(ReadPcmDumpLog(name, m), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Fail list size: 2\n");
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[10], std::make_pair(std::string("HHHH"), std::string("HLHL")));  // the later pair wins
    EXPECT_EQ(m[12], std::make_pair(std::string("LLLL"), std::string("LLHL")));
    const auto lines = qn_test::SplitLines(qn_test::ReadFile("dump.log"));
    ASSERT_GE(lines.size(), 8u);
    // dump.log leaves out everything up to and including the table header, so index 1 is the first
    // fail row. It was "->fail  HH LL" in the log: the word is now upper case and the data is
    // closed up.
    EXPECT_EQ(lines[1], "->FAIL  HHLL");
    EXPECT_EQ(lines[7], "pat TS_PCM_    ab");
  }
  // A cycle line without its ->FAIL line stops with the cycle line shown;
  // dump.log still holds every row.
  qn_test::WriteFile("bad.log", "Cycle Timing\n10 lab 1 2 x HHLL\nnope\n11 lab 1 2 x HH\n");
  CycleFailMap m;
  EXPECT_EQ(ReadPcmDumpLog("bad.log", m), 1);
  EXPECT_TRUE(messages_.Contains("invalid format at cycle number 10 (10 lab 1 2 x HHLL)")) << messages_.text();
  // Three rows follow the header, so the row for cycle 11 is written although pairing stopped at
  // cycle 10.
  EXPECT_EQ(qn_test::SplitLines(qn_test::ReadFile("dump.log")).size(), 3u);
  // No table header: an empty dump.log and a count of 0.
  qn_test::WriteFile("none.log", "just text\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(ReadPcmDumpLog("none.log", m), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Fail list size: 0\n");
  // The previous call left three rows in dump.log, so an empty file here shows that it is
  // rewritten on each read.
  EXPECT_EQ(qn_test::ReadFile("dump.log"), "");
}

TEST_F(Readers, FullPcmLogSplitsPatterns) {
  // A pattern starts at two matching header rows in succession. The second gives the status, here
  // FAIL after a PASS, and the next line, trimmed, gives the name. The name is in lower case, so
  // the search for TS_PCM ignores case.
  const std::string log =
      "preamble ignored\n"
      "  1  2  PASS  first_line x\n"
      "  1  2  FAIL  second_line x\n"
      "  ts_pcm_pat_a  \n"
      "Cycle Timing\n"
      "10 lab 1 2 name HHLL\n"
      "->FAIL HHHL\n"
      "  3  4  PASS  lone x\n"  // matched, but the next line is not: dropped
      "ordinary line\n"
      "  5  6  PASS  a1 x\n"
      "  5  6  PASS  a2 x\n"
      "other_pattern\n"
      "data\n";
  WriteBoth("full.log", log);
  for (const std::string name : {"full.log", "crlf_full.log"}) {
    std::vector<PcmPatternLog> p;
    EXPECT_EQ(ReadFullPcmLog(name, p), 0);
    ASSERT_EQ(p.size(), 1u) << name;  // the second pattern does not mention TS_PCM
    EXPECT_EQ(p[0].name, "ts_pcm_pat_a");
    EXPECT_EQ(p[0].status, "FAIL");
    // The data begins with the name line itself. "ordinary line" stays in it, although the lone
    // header row above that line is dropped.
    EXPECT_EQ(p[0].data, "ts_pcm_pat_a\nCycle Timing\n10 lab 1 2 name HHLL\n->FAIL HHHL\nordinary line\n");
    EXPECT_EQ(qn_test::ReadFile("full_log_out.txt"),
              "Pattern Name is: ts_pcm_pat_a\nPattern Status is: FAIL\nPattern Data is: " + p[0].data + "\n");
    CycleFailMap m;
    // The collected data can go straight to this parser, which finds the table header inside it
    // and passes over "ordinary line".
    EXPECT_EQ(ParsePcmPatternData(p[0].data, m), 0);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[10].second, "HHHL");
  }
  CycleFailMap m;
  EXPECT_EQ(ParsePcmPatternData("", m), 1);
  EXPECT_TRUE(messages_.Contains("Log string is empty, please check..."));
  // Blank rows after the table header are skipped. This parser does not close up "H L", so the
  // fail row is refused, and the message shows that row and not the cycle row.
  EXPECT_EQ(ParsePcmPatternData("Cycle Timing\n\n\n10 lab 1 2 name HH\n->FAIL  H L\n", m), 1);
  EXPECT_TRUE(messages_.Contains("invalid format at cycle number 10 (->FAIL  H L)")) << messages_.text();
  // Text without a table is accepted and adds nothing, whereas an empty string is an error.
  EXPECT_EQ(ParsePcmPatternData("no table\n", m), 0);
  std::vector<PcmPatternLog> p;
  qn_test::WriteFile("plain.log", "nothing here\n");
  EXPECT_EQ(ReadFullPcmLog("plain.log", p), 0);
  EXPECT_TRUE(p.empty());
  // The side file has the same name for every log, so a log with no patterns empties what the last
  // one wrote.
  EXPECT_EQ(qn_test::ReadFile("full_log_out.txt"), "");
}

}  // namespace
