// The SVF interpreter, program_svf with its segment readers (played by a
// stand-in "program" command), export_program_log and the read-back printer.
#include <algorithm>
#include <gtest/gtest.h>
#include <malloc.h>
#include <tcl.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "config/svf/svf_commands.h"
#include "config/svf/export_program_log.h"
#include "config/svf/program_svf.h"
#include "config/svf/svf2vec.h"
#include "config/svf/player.h"
#include "config/svf/stop_flag.h"
#include "config/svf/svf_interp.h"
#include "log/log.h"
#include "test_support.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace {

std::vector<std::string> g_messages;
void Capture(const char* text, int, const char* tag) { g_messages.push_back(std::string(tag) + "|" + text); }

class InterpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterMessageCatalogue(); }
  void SetUp() override {
    consoleEcho = false;
    SetLogHook(Capture);
    g_messages.clear();
    ResetMessageRepeat();
    LoggingOption = false;
    engine_ = cfg::Svf2Vec::Instance();
  }
  void TearDown() override {
    LoggingOption = false;
    SetLogHook(nullptr);
  }
  bool Run(const std::vector<std::string>& lines, bool readback = false) {
    return GenVector(engine_, lines, readback);
  }
  std::vector<uint8_t> Stream() const { return std::vector<uint8_t>(cfg::Svf2Vec::Instance()->Pins().begin(), cfg::Svf2Vec::Instance()->Pins().end()); }
  std::vector<uint8_t> StreamOf(const std::vector<std::string>& lines, bool readback = false) {
    Run(lines, readback);
    return Stream();
  }
  std::vector<std::string> Errors() const {
    std::vector<std::string> out;
    for (const auto& m : g_messages) {
      if (m.rfind("PRG-9010|PRG-9010 ERROR: ", 0) == 0) out.push_back(m.substr(25));
    }
    return out;
  }
  cfg::Svf2Vec* engine_ = nullptr;
};

TEST_F(InterpTest, EmptyInputLeavesAResetEngine) {
  engine_->State(TAP_IDLE);
  EXPECT_TRUE(Run({}));
  EXPECT_TRUE(cfg::Svf2Vec::Instance()->Pins().empty());
  EXPECT_EQ(cfg::Svf2Vec::Instance()->CurrentTapState(), TAP_RESET);
  EXPECT_EQ(engine_->Recorder().lines, (std::vector<std::string>{"//generate vector"}));
}

TEST_F(InterpTest, EquivalentSpellingsGiveTheSameStream) {
  const auto reference = StreamOf({"STATE IDLE;", "SDR 8 TDI (A5) ;", "SIR 8 TDI (01);", "RUNTEST 5 TCK;"});
  ASSERT_FALSE(reference.empty());
  const std::vector<std::vector<std::string>> variants = {
      {"STATE IDLE;", "SDR 8 TDI(A5);", "SIR 8 TDI (01);", "RUNTEST 5 TCK;"},
      {"state idle ;", "sdr 8 tdi a5 ;", "sir 8 tdi 01 ;", "runtest 5 tck ;"},
      // Several statements on one line, comments after them.
      {"STATE IDLE; SDR 8 TDI (A5); SIR 8 TDI (01); // note", "RUNTEST 5 TCK; ! done"},
      // A hex value broken across lines; words on separate lines.
      {"STATE IDLE;", "SDR 8 TDI (A", "5) ;", "SIR 8", "TDI (01)", ";", "RUNTEST", "5 TCK;"},
      // Comment lines, also inside an open statement, and blank lines.
      {"// head", "STATE IDLE;", "", "SDR 8", "! inside", "TDI (A5);", "\tSIR 8 TDI (01);\r", "RUNTEST 5 TCK ;"},
      // More digits than needed; a second value of one word wins.
      {"STATE IDLE;", "SDR 8 TDI (FF) TDI (00A5);", "SIR 8 TDI (01);", "RUNTEST 5 TCK ENDSTATE IDLE;"},
  };
  for (size_t i = 0; i < variants.size(); ++i) {
    EXPECT_EQ(StreamOf(variants[i]), reference) << "variant " << i;
    EXPECT_TRUE(Errors().empty()) << "variant " << i;
  }
}

TEST_F(InterpTest, FieldsOfOneScanNeverCarryIntoTheNext) {
  // A scan without TDO, MASK or RMASK after one with them (long and short,
  // data and instruction) clocks plain TDI bits only.
  const std::string ones(2500, 'F');
  const std::vector<std::vector<std::string>> cases = {
      {"SDR 8 TDI (FF) TDO (FF) MASK (FF) RMASK (FF) ;", "SDR 8 TDI (00) ;"},
      {"SDR 10000 TDI (" + ones + ") TDO (" + ones + ") RMASK (" + ones + ") ;", "SDR 8 TDI (00) ;"},
      {"SIR 8 TDI (FF) TDO (FF) RMASK (FF) ;", "SIR 8 TDI (00) ;"},
      {"SDR 8 TDI (FF) TDO (FF) ;", "SIR 8 TDI (00) ;"},
  };
  for (const auto& c : cases) {
    const auto alone = StreamOf({"STATE IDLE ;", c[1]});
    ASSERT_FALSE(alone.empty());
    const auto after = StreamOf({"STATE IDLE ;", c[0], c[1]});
    ASSERT_GT(after.size(), alone.size());
    // The second scan from IDLE gives the same bytes as on its own.
    EXPECT_EQ(std::vector<uint8_t>(after.end() - static_cast<std::ptrdiff_t>(alone.size() - 1), after.end()),
              std::vector<uint8_t>(alone.begin() + 1, alone.end()))
        << c[0];
  }
}

TEST_F(InterpTest, StatementErrorsAreReportedAndSkipped) {
  struct Case {
    std::string line;
    std::string message;  // text after the tag
  };
  const std::vector<Case> cases = {
      {"SDR 12 TDI (FF) ;", "GenVector line 0 invalid command SDR, the TDI data is less than 12 bits."},
      {"SDR 8 TDI (FF) SMASK (FF) ;", "GenVector line 0 invalid command SDR, Unknown operater SMASK."},
      {"sdr 8 TDI (ZZ) ;", "GenVector line 0 invalid command sdr, invalid hex found in TDI."},
      {"SIR ;", "GenVector line 0 invalid command SIR, cannot find the bit length."},
      {"SIR x8 ;", "GenVector line 0 invalid command SIR, Unknown bit len format x8."},
      // Header and trailer lengths beyond 16 bits are refused, not cut.
      {"HDR 65536 TDI (0) ;",
       "GenVector line 0 invalid command HDR, bit length 65536 is out of the supported range 0 to 65535."},
      {"tir 70000 ;", "GenVector line 0 invalid command tir, bit length 70000 is out of the supported range 0 to 65535."},
      {"ENDDR FOO ;", "GenVector line 0 invalid command ENDDR, cannot find the tap state  FOO."},
      {"STATE IDLE BAR ;", "GenVector line 0 invalid command STATE, cannot find the tap state  BAR."},
      {"FREQUENCY ;", "GenVector line 0 invalid command FREQUENCY, cannot find the frequency."},
      {"TRST Z ;", "GenVector line 0 invalid command TRST, TRST Z ;."},
      {"RUNTEST ;", "GenVector line 0 invalid command RUNTEST, cannot find the runtest tck number."},
      {"RUNTEST IDLE 100 TCK ;", "GenVector line 0 invalid command RUNTEST, num_tck is not a number."},
      {"RUNTEST 1.0E-3 SEC ;", "GenVector line 0 invalid command RUNTEST, only support RUNTEST num TCK now."},
      {"DELAY ;", "GenVector line 0 invalid command DELAY, cannot find the delay tck number."},
      {"DELAY x TCK ;", "GenVector line 0 invalid command DELAY, num_tck is not a number."},
      {"DELAY 2 SEC ;", "GenVector line 0 invalid command DELAY, only support DELAY num TCK now."},
      // Lengths and counts are printed unsigned and whole; a number beyond
      // what the statement takes says so.
      {"SDR 4294967295 TDI (00) ;", "GenVector line 0 invalid command SDR, the TDI data is less than 4294967295 bits."},
      {"SIR 2147483648 TDI (00) ;", "GenVector line 0 invalid command SIR, the TDI data is less than 2147483648 bits."},
      {"SDR 4294967296 TDI (00) ;",
       "GenVector line 0 invalid command SDR, bit length 4294967296 is out of the supported range 0 to 4294967295."},
      {"SDR 99999999999999999999999 ;", "GenVector line 0 invalid command SDR, bit length 99999999999999999999999 is "
                                        "out of the supported range 0 to 4294967295."},
      {"SDR -1 ;", "GenVector line 0 invalid command SDR, bit length -1 is out of the supported range 0 to 4294967295."},
      {"RUNTEST 4294967296 TCK ;",
       "GenVector line 0 invalid command RUNTEST, num_tck 4294967296 is out of the supported range 0 to 4294967295."},
      {"RUNTEST 1E400 TCK ;",
       "GenVector line 0 invalid command RUNTEST, num_tck 1E400 is out of the supported range 0 to 4294967295."},
      {"RUNTEST -2 TCK ;",
       "GenVector line 0 invalid command RUNTEST, num_tck -2 is out of the supported range 0 to 4294967295."},
      {"RUNTEST NAN TCK ;", "GenVector line 0 invalid command RUNTEST, num_tck is not a number."},
      {"DELAY 4294967296 TCK ;",
       "GenVector line 0 invalid command DELAY, num_tck 4294967296 is out of the supported range 0 to 4294967295."},
  };
  for (const Case& c : cases) {
    g_messages.clear();
    ResetMessageRepeat();
    EXPECT_FALSE(Run({c.line})) << c.line;
    EXPECT_EQ(Errors(), std::vector<std::string>{c.message}) << c.line;
    // The statement performed nothing (STATE made the moves before the bad name).
    EXPECT_EQ(cfg::Svf2Vec::Instance()->Pins().size(), c.line.rfind("STATE", 0) == 0 ? 1u : 0u) << c.line;
  }
  // Lines are counted from 0 on the line where the statement ends; the run
  // goes on after an error.
  g_messages.clear();
  EXPECT_FALSE(Run({"// x", "SDR 8", "TDI (F) ;", "RUNTEST 3 TCK ;"}));
  EXPECT_EQ(Errors(), std::vector<std::string>{"GenVector line 2 invalid command SDR, the TDI data is less than 8 bits."});
  EXPECT_EQ(cfg::Svf2Vec::Instance()->Pins().size(), 3u);
  // The longest header the engine holds is taken whole.
  g_messages.clear();
  EXPECT_TRUE(Run({"HDR 65535 ;"}));
  EXPECT_EQ(engine_->GetHdrLength(), 65535);
}

TEST_F(InterpTest, TextEndingInsideAStatementIsAStatementError) {
  struct Case {
    std::vector<std::string> lines;
    std::string message;  // empty: the text is whole
  };
  const std::vector<Case> cases = {
      {{"SDR 64 TDI (0000"}, "GenVector line 0 invalid command SDR, the last statement does not end with ';'."},
      // Reported on the last line that added to it; blank lines after it
      // and comments do not count.
      {{"STATE IDLE ;", "SDR 16 TDI (12", "", "  "},
       "GenVector line 1 invalid command SDR, the last statement does not end with ';'."},
      {{"SDR 8", "TDI (FF)", "// note", "! note"},
       "GenVector line 1 invalid command SDR, the last statement does not end with ';'."},
      {{"SDR 8 TDI (00); RUNTEST 10"},
       "GenVector line 0 invalid command RUNTEST, the last statement does not end with ';'."},
      {{"SIR 8 TDI (01) ;", "FOO BAR"}, "GenVector line 1 invalid command FOO, the last statement does not end with ';'."},
      {{"SDR 8 TDI (00) ;", "// end"}, ""},
      {{"SDR 8 TDI (00) ; // x", "", "#note"}, ""},
  };
  qn_test::TempDir dir;
  for (const Case& c : cases) {
    for (const char* end : {"\n", "\r\n", ""}) {
      std::string text;
      for (size_t i = 0; i < c.lines.size(); ++i) text += c.lines[i] + (i + 1 < c.lines.size() ? "\n" : end);
      qn_test::WriteFile(dir / "cut.svf", text);
      g_messages.clear();
      ResetMessageRepeat();
      EXPECT_EQ(GenVectorFromFile(engine_, (dir / "cut.svf").string(), false), c.message.empty()) << text;
      EXPECT_EQ(Errors(), c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message})
          << text;
    }
    g_messages.clear();
    ResetMessageRepeat();
    EXPECT_EQ(Run(c.lines), c.message.empty()) << c.lines[0];
    EXPECT_EQ(Errors(), c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message})
        << c.lines[0];
  }
}

TEST_F(InterpTest, IgnoredStatements) {
  EXPECT_TRUE(Run({"RSDR 8 TDI (00) ;", "PIOMAP (IN A);", "SDR 0 ;", "SDR 0 TDI (ZZ) ;", "ENDLOOP ;"}));
  EXPECT_TRUE(cfg::Svf2Vec::Instance()->Pins().empty());
  EXPECT_TRUE(g_messages.empty());
}

// A LOOP's pins are made once, between a mark with its count and an end
// mark, for the player to repeat; a loop the player could not repeat as
// made is an error of its statement.
TEST_F(InterpTest, LoopMarksItsStatementsOrIsRefused) {
  struct Case {
    std::vector<std::string> lines;
    std::vector<PinMark> marks;  // expected when `message` is empty
    std::string message;
  };
  const std::vector<Case> cases = {
      // From IDLE: one TCK, three more, then the two of the RUNTEST and the
      // 13 of the scan (3 to DRSHIFT, 8 bits, 2 back to IDLE) in the loop.
      {{"STATE IDLE ;", "RUNTEST 3 TCK ;", "LOOP 100 ;", "RUNTEST 2 TCK ;", "SDR 8 TDI (05) TDO (00) MASK (01) ;",
        "ENDLOOP ;", "RUNTEST 1 TCK ;"},
       {{4, 100}, {4 + 2 + 13, 0}},
       ""},
      {{"loop 2;", "endloop;"}, {{0, 2}, {0, 0}}, ""},
      {{"LOOP 0 ;"}, {}, "GenVector line 0 invalid command LOOP, the loop count 0 is not a number from 1 to 4294967295."},
      {{"LOOP ;"}, {}, "GenVector line 0 invalid command LOOP, cannot find the loop count."},
      {{"LOOP 3 ;", "RUNTEST 2 TCK ;"}, {}, "GenVector line 0 invalid command LOOP, the LOOP has no ENDLOOP."},
      {{"LOOP 3 ;", "LOOP 2 ;", "ENDLOOP ;"},
       {},
       "GenVector line 1 invalid command LOOP, a LOOP cannot stand inside another LOOP."},
      {{"LOOP 3 ;", "STATE DRPAUSE ;", "ENDLOOP ;"},
       {},
       "GenVector line 2 invalid command ENDLOOP, the statements of the LOOP end in another TAP state than they begin "
       "in."},
      {{"DELAY 2 TCK ;", "LOOP 3 ;", "ENDLOOP ;"},
       {},
       "GenVector line 1 invalid command LOOP, a LOOP cannot follow a DELAY: its compares would fall after its end."},
      {{"LOOP 3 ;", "RUNTEST 4194305 TCK ;", "ENDLOOP ;"},
       {},
       "GenVector line 2 invalid command ENDLOOP, the statements of the LOOP make 4194305 TCKs, more than the 4194304 a "
       "loop repeats."},
  };
  for (const Case& c : cases) {
    g_messages.clear();
    ResetMessageRepeat();
    EXPECT_EQ(Run(c.lines), c.message.empty()) << c.lines[0];
    EXPECT_EQ(Errors(), c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message})
        << c.lines[0];
    if (!c.message.empty()) continue;
    std::vector<PinMark> marks;
    PinByteStream& pins = engine_->Pins();
    for (; pins.next_mark(); pins.pop_mark()) marks.push_back(*pins.next_mark());
    ASSERT_EQ(marks.size(), c.marks.size()) << c.lines[0];
    for (size_t i = 0; i < marks.size(); ++i) {
      EXPECT_EQ(marks[i].at, c.marks[i].at) << c.lines[0] << " mark " << i;
      EXPECT_EQ(marks[i].count, c.marks[i].count) << c.lines[0] << " mark " << i;
    }
  }
  // A scan right before a LOOP is not stopped in DRPAUSE from inside it:
  // the pins before the mark stay as they were made.
  g_messages.clear();
  ASSERT_TRUE(Run({"STATE IDLE ;", "SDR 8 TDI (05) ;", "LOOP 2 ;", "STATE DRPAUSE ;", "STATE IDLE ;", "ENDLOOP ;"}));
  EXPECT_EQ(engine_->Pins().next_mark()->at, 14u);
}

TEST_F(InterpTest, FrequencyTrstAndEndStates) {
  struct Case {
    std::string line;
    uint32_t hz;
  };
  const std::vector<Case> cases = {
      {"FREQUENCY 1.00E+06 HZ ;", 1000000}, {"FREQUENCY 10 MHZ ;", 10000000}, {"FREQUENCY 2.5 MHZ ;", 2500000},
      {"FREQUENCY 2.5e6 ;", 2500000},       {"frequency 12.9 hz ;", 12},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Run({c.line}));
    EXPECT_EQ(engine_->GetFrequency(), c.hz) << c.line;
  }
  LoggingOption = true;
  EXPECT_TRUE(Run({"TRST ON ;", "ENDIR IRPAUSE ;", "enddr drpause ;", "FREQUENCY 2.5 MHZ ;"}));
  EXPECT_TRUE(engine_->GetTrst());
  EXPECT_EQ(engine_->GetEndIr(), TAP_IRPAUSE);
  EXPECT_EQ(engine_->GetEndDr(), TAP_DRPAUSE);
  EXPECT_EQ(engine_->Recorder().lines,
            (std::vector<std::string>{"//generate vector", "TRST ON ;", "ENDIR IRPAUSE ;", "ENDDR DRPAUSE ;",
                                      "FREQUENCY 2500000 HZ ;"}));
}

TEST_F(InterpTest, RunTestAndDelay) {
  EXPECT_TRUE(Run({"RUNTEST 1E3 TCK ;"}));
  EXPECT_EQ(cfg::Svf2Vec::Instance()->Pins().size(), 1000u);

  EXPECT_TRUE(Run({"STATE IDLE ;", "DELAY 2 TCK ;", "SDR 8 TDI (00) TDO (FF) ;"}));
  // 1 + 3 in + 8 data + 2 out, then the two flushed TCKs.
  ASSERT_EQ(cfg::Svf2Vec::Instance()->Pins().size(), 1u + 3 + 8 + 2 + 2);
  std::string compare;
  for (uint8_t b : cfg::Svf2Vec::Instance()->Pins()) compare.push_back(b & kPinCompare ? '1' : '0');
  EXPECT_EQ(compare, "0" "000" "00111111" "11" "00");
  EXPECT_TRUE((cfg::Svf2Vec::Instance()->DelayDepth() == 0));

  // The largest count: its clocks stand in the stream unwritten, and the
  // program log records the count as written (not as a 32-bit signed
  // number).
  LoggingOption = true;
  EXPECT_TRUE(Run({"RUNTEST 4294967295 TCK ;"}));
  EXPECT_EQ(cfg::Svf2Vec::Instance()->Pins().size(), size_t{4294967295u});
  EXPECT_EQ(engine_->Recorder().lines, (std::vector<std::string>{"//generate vector", "RUNTEST 4294967295 TCK ;"}));
  cfg::Svf2Vec::Instance()->ReleasePins();
  LoggingOption = false;

  // With delayed marks queued, a long RUNTEST makes the stream its clocks
  // make one by one (STATE IDLE in IDLE), and a count of 2^32 - 1 stays
  // unwritten: the clocks after the queue has moved through are one run.
  std::vector<std::string> one_by_one = {"STATE IDLE ;", "DELAY 3 TCK ;", "SDR 8 TDI (00) TDO (FF) ;"};
  std::vector<std::string> as_run = one_by_one;
  as_run.push_back("RUNTEST 140000 TCK ;");
  one_by_one.insert(one_by_one.end(), 140000, "STATE IDLE ;");
  auto stream = [&](const std::vector<std::string>& lines) {
    EXPECT_TRUE(Run(lines));
    const PinByteStream& pins = cfg::Svf2Vec::Instance()->Pins();
    return std::vector<uint8_t>(pins.begin(), pins.end());
  };
  const std::vector<uint8_t> expected = stream(one_by_one);
  EXPECT_EQ(expected.size(), 1u + 3 + 8 + 2 + 140000 + 3);
  EXPECT_TRUE(stream(as_run) == expected);
  EXPECT_TRUE(Run({"STATE IDLE ;", "DELAY 2 TCK ;", "RUNTEST 4294967295 TCK ;"}));
  EXPECT_EQ(cfg::Svf2Vec::Instance()->Pins().size(), 1 + size_t{4294967295u} + 2);
  cfg::Svf2Vec::Instance()->ReleasePins();
}

TEST_F(InterpTest, StateSpecialCases) {
  // From DRPAUSE: TMS 0, then 1, then 0, nothing recorded.  IDLE to
  // DRPAUSE that does not follow a data scan is an ordinary move.
  LoggingOption = true;
  EXPECT_TRUE(Run({"STATE IDLE DRPAUSE ;", "STATE DRPAUSE DREXIT2 DRSHIFT ;"}));
  std::string tms;
  for (uint8_t b : cfg::Svf2Vec::Instance()->Pins()) tms.push_back(b & kPinTms ? '1' : '0');
  EXPECT_EQ(tms, "0" "1010" "010");
  EXPECT_EQ(cfg::Svf2Vec::Instance()->CurrentTapState(), TAP_DRSHIFT);
  EXPECT_EQ(engine_->Recorder().lines,
            (std::vector<std::string>{"//generate vector", "STATE IDLE ;", "STATE DRPAUSE ;"}));

  // Clocks in IDLE after a scan are never taken back.
  EXPECT_TRUE(Run({"STATE IDLE ;", "SDR 4 TDI (0) ;", "RUNTEST 5 TCK ;", "STATE DRPAUSE ;"}));
  tms.clear();
  for (uint8_t b : cfg::Svf2Vec::Instance()->Pins()) tms.push_back(b & kPinTms ? '1' : '0');
  EXPECT_EQ(tms, "0" "100" "0001" "10" "00000" "1010");
  EXPECT_EQ(cfg::Svf2Vec::Instance()->CurrentTapState(), TAP_DRPAUSE);

  // After a scan ending DREXIT1 -> DRUPDATE -> IDLE, STATE DRPAUSE stops
  // the scan in DRPAUSE.
  EXPECT_TRUE(Run({"STATE IDLE ;", "SDR 4 TDI (0) ;", "STATE DRPAUSE ;"}));
  tms.clear();
  for (uint8_t b : cfg::Svf2Vec::Instance()->Pins()) tms.push_back(b & kPinTms ? '1' : '0');
  EXPECT_EQ(tms, "0" "100" "0001" "0");
  EXPECT_EQ(cfg::Svf2Vec::Instance()->CurrentTapState(), TAP_DRPAUSE);
}

TEST_F(InterpTest, TckRevertCommentsEmbeddedCommentsAndReadback) {
  EXPECT_TRUE(Run({"STATE IDLE ;", "// TCK REVERT : ON", "SDR 2 TDI (3) ;", "SIR 2 TDI (3) ;", "SDR 2 TDI (3) ;",
                   "//TCK REVERT : ON", "SDR 2 TDI (3) ;"}));
  std::string inv;
  for (uint8_t b : cfg::Svf2Vec::Instance()->Pins()) inv.push_back(b & kPinTckInv ? '1' : '0');
  EXPECT_EQ(inv, "0" "000" "1" "000" "0000" "0" "000" "000" "1" "000" "000" "0" "000");

  LoggingOption = true;
  EXPECT_TRUE(Run({"#note"}));
  EXPECT_EQ(Stream(), (std::vector<uint8_t>{'#', 'n', 'o', 't', 'e', 0xFF}));
  EXPECT_EQ(engine_->Recorder().lines.back(), "//#note");

  EXPECT_TRUE(Run({"STATE IDLE ;", "SDR 8 TDI (A5) ;"}, true));
  EXPECT_EQ(engine_->Recorder().lines.back(), "SDR 8 TDI (A5) RMASK (FF) ;");
  EXPECT_TRUE(Run({"HIR 8 TDI (FF) RMASK (FF) ;", "SDR 4 TDI (A) RMASK (1);"}, true));
  EXPECT_EQ(engine_->Recorder().lines,
            (std::vector<std::string>{"//generate vector", "HIR 8 TDI (FF) ;", "SDR 4 TDI (A) RMASK (1F) ;"}));
}

// Malformed text of every kind: random statements built from keywords,
// numbers, hex and broken hex, parentheses, semicolons, comments and stray
// bytes.  Nothing may crash, and reading the same text from a file (in
// parts, lines cut across them) gives the same stream and the same outcome
// as reading it line by line.
TEST_F(InterpTest, RandomMalformedTextNeverCrashesAndFileAndLinesAgree) {
  std::mt19937 rng(99);
  const std::vector<std::string> words = {
      "SIR", "SDR", "HIR", "HDR", "TIR", "TDR", "sdr", "RUNTEST", "STATE", "ENDIR", "ENDDR", "FREQUENCY", "TRST",
      "DELAY", "LOOP", "ENDLOOP", "RSDR", "TDI", "TDO", "MASK", "RMASK", "tdo", "TCK", "SEC", "MHZ", "HZ", "ON",
      "OFF", "IDLE", "DRPAUSE", "IRPAUSE", "RESET", "DRSHIFT", "DREXIT2", "0", "1", "8", "12", "32", "33", "300",
      "70000", "-1", "1.5", "1e3", "4294967296", "(", ")", ";", ";", "!", "//", "#", "(FF)", "(0)", "(1234abcd)",
      "(xyz)", "(12 34)", "()", "(F", "FF)", "\t", "\x01", "\xff"};
  auto word = [&] { return words[rng() % words.size()]; };
  auto hex = [&] {
    std::string h;
    for (unsigned i = 0, n = 1 + rng() % 90; i < n; ++i) h.push_back("0123456789abcdefABCDEFg "[rng() % 24]);
    return h;
  };
  auto value = [&](unsigned bits) {
    std::string h;
    for (unsigned i = 0, n = (bits + 3) / 4 + rng() % 2; i < n; ++i) h.push_back("0123456789abcdefABCDEF"[rng() % 22]);
    return h;
  };
  const char* states[] = {"IDLE", "RESET", "DRPAUSE", "IRPAUSE", "DRSHIFT", "DREXIT2", "BOGUS"};
  // Mostly well-formed statements, some word soup; statements are cut
  // across lines, inside values too, and several share a line.
  auto statement = [&]() -> std::string {
    const unsigned bits = 1 + rng() % 120;
    switch (rng() % 9) {
      case 0:
      case 1:
      case 2: {
        static const char* scans[] = {"SIR", "SDR", "HIR", "HDR", "TIR", "TDR", "sdr"};
        std::string t = std::string(scans[rng() % 7]) + " " + std::to_string(rng() % 8 ? bits : 0);
        static const char* fields[] = {"TDI", "TDO", "MASK", "RMASK", "tdo"};
        for (unsigned k = 0, n = 1 + rng() % 4; k < n; ++k)
          t += std::string(" ") + fields[rng() % 5] + " (" + value(rng() % 10 ? bits : bits / 2) + ")";
        return t + " ;";
      }
      case 3:
        return "RUNTEST " + std::to_string(rng() % 3000) + (rng() % 8 ? " TCK ;" : " SEC ;");
      case 4:
        return std::string("STATE ") + states[rng() % 7] + " " + states[rng() % 7] + " ;";
      case 5:
        return std::string(rng() % 2 ? "ENDDR " : "ENDIR ") + states[rng() % 7] + " ;";
      case 6:
        return rng() % 2 ? "! a comment" : "// TCK REVERT : ON";
      case 7:
        return rng() % 2 ? "#embedded note" : "DELAY " + std::to_string(rng() % 40) + " TCK ;";
      default: {
        std::string soup;
        for (unsigned k = 0, n = rng() % 9; k < n; ++k) {
          if (!soup.empty() && rng() % 4) soup.push_back(' ');
          soup += rng() % 5 ? word() : "(" + hex() + (rng() % 6 ? ")" : "");
        }
        return soup + (rng() % 3 ? " ;" : "");
      }
    }
  };
  for (int round = 0; round < 100; ++round) {
    std::vector<std::string> lines;
    std::string line;
    for (int i = 0; i < 200; ++i) {
      std::string t = statement();
      if (t.empty()) continue;
      if (t[0] == '!' || t[0] == '/' || t[0] == '#') {
        if (!line.empty()) lines.push_back(line);
        lines.push_back(t);
        line.clear();
        continue;
      }
      // A cut somewhere inside the statement.
      if (rng() % 5 == 0) {
        const size_t at = rng() % t.size();
        line += t.substr(0, at);
        lines.push_back(line);
        line = t.substr(at);
      } else {
        line += (line.empty() ? "" : " ") + t;
      }
      if (rng() % 3) {
        lines.push_back(line);
        line.clear();
      }
    }
    if (!line.empty()) lines.push_back(line);
    const bool ok_lines = Run(lines);
    const std::vector<uint8_t> by_lines = Stream();
    qn_test::TempDir dir;
    std::string text;
    for (const auto& l : lines) text += l + (rng() % 2 ? "\n" : "\r\n");
    qn_test::WriteFile(dir / "r.svf", text);
    const bool ok_file = GenVectorFromFile(engine_, (dir / "r.svf").string(), false);
    EXPECT_EQ(ok_file, ok_lines) << round;
    EXPECT_TRUE(Stream() == by_lines) << round;
  }
}

TEST_F(InterpTest, FileReaderAcceptsCrLfAndReportsAMissingFile) {
  qn_test::TempDir dir;
  qn_test::WriteFile(dir / "a.svf", "STATE IDLE ;\r\nSDR 1 TDI (1) ;\r\n");
  EXPECT_TRUE(GenVectorFromFile(engine_, (dir / "a.svf").string(), false));
  EXPECT_EQ(Stream(), (std::vector<uint8_t>{0x00, 0x01, 0x00, 0x00, 0x03, 0x01, 0x00}));
  EXPECT_FALSE(GenVectorFromFile(engine_, (dir / "none.svf").string(), false));
  EXPECT_EQ(g_messages.back().rfind("PRG-8002|", 0), 0u);

  // A file of several MB, read in parts: lines cut at the ends of the parts
  // (one of them longer than a part), CR LF ends and a last line without a
  // line feed give the stream of the same lines interpreted whole.
  std::string text = "STATE IDLE ;\r\n";
  std::vector<std::string> lines = {"STATE IDLE ;\r"};
  for (int i = 0; i < 2500; ++i) {
    std::string hex(777 + i % 13, "0123456789ABCDEF"[i % 16]);
    lines.push_back("SDR " + std::to_string(4 * hex.size()) + " TDI (" + hex + ") TDO (" + hex + ") ;");
    text += lines.back() + (i % 2 ? "\r\n" : "\n");
  }
  const std::string huge(3 << 20, 'A');
  lines.push_back("SDR 12 TDI (" + huge + ") ;");
  text += lines.back() + "\n";
  lines.push_back("RUNTEST 7 TCK ;");
  text += lines.back();
  qn_test::WriteFile(dir / "big.svf", text);
  ASSERT_TRUE(GenVectorFromFile(engine_, (dir / "big.svf").string(), false));
  const auto from_file = Stream();
  ASSERT_TRUE(Run(lines));
  EXPECT_EQ(from_file, Stream());
  EXPECT_GT(from_file.size(), 7'000'000u);
}

// ---- program_svf, played by a stand-in "program" command ------------------

struct FakeCable {
  std::vector<std::vector<std::string>> calls;
  std::vector<size_t> tcks;
  std::vector<size_t> readback_left;  // read-back entries found at each call
  std::vector<size_t> heap;           // bytes allocated at each call
  uint32_t pattern = 0xA5;  // TDO bits handed out to captures, lowest first
  int result = TCL_OK;
  std::vector<size_t> held;     // pin stream bytes held at each call
  bool keep_played = false;
  std::vector<uint8_t> played;  // with keep_played: the pins taken, every call's after the other
  size_t take_max = SIZE_MAX;   // pins taken at most; beyond, the play fails
};
FakeCable g_cable;

int FakeProgram(ClientData, Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  std::vector<std::string> words;
  for (int i = 0; i < objc; ++i) words.push_back(Tcl_GetString(objv[i]));
  g_cable.calls.push_back(words);
  g_cable.readback_left.push_back(cfg::Svf2Vec::Instance()->Readback().size());
  g_cable.heap.push_back(mallinfo2().uordblks);
  cfg::Svf2Vec::Instance()->Readback().Clear();
  g_cable.held.push_back(cfg::Svf2Vec::Instance()->Pins().size());
  // The pins as a player takes them: made while they are taken.
  uint64_t tcks = 0;
  EXPECT_TRUE(StreamPinTcks(tcks));
  std::vector<uint8_t> bytes(std::min<uint64_t>(tcks, g_cable.take_max));
  bytes.resize(TakeStreamPins(bytes.data(), bytes.size()));
  if (g_cable.keep_played) g_cable.played.insert(g_cable.played.end(), bytes.begin(), bytes.end());
  if (bytes.size() == g_cable.take_max) return TCL_ERROR;
  g_cable.tcks.push_back(bytes.size());
  int k = 0;
  for (size_t p = 0; p < bytes.size(); ++p) {
    if (bytes[p] & kPinCapture) cfg::Svf2Vec::Instance()->Readback().Set(static_cast<int32_t>(p), (g_cable.pattern >> (k++ % 32)) & 1);
  }
  return g_cable.result;
}

class ProgramSvfTest : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    g_cable = FakeCable();
    Tcl_CreateObjCommand(GetThreadInterp(), "program", FakeProgram, nullptr, nullptr);
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override {
    SetSvfHeldPins(kSvfHeldPins);
    std::filesystem::current_path(old_cwd_);
    InterpTest::TearDown();
  }
  int Call(int (*handler)(Tcl_Interp*, int, Tcl_Obj* const[]), const std::vector<std::string>& words) {
    std::vector<Tcl_Obj*> objv;
    for (const auto& w : words) {
      objv.push_back(Tcl_NewStringObj(w.c_str(), -1));
      Tcl_IncrRefCount(objv.back());
    }
    Tcl_Interp* interp = GetThreadInterp();
    Tcl_ResetResult(interp);
    int rc = handler(interp, static_cast<int>(objv.size()), objv.data());
    for (auto* o : objv) Tcl_DecrRefCount(o);
    return rc;
  }
  bool Reported(const std::string& key, const std::string& text = "") const {
    for (const auto& m : g_messages) {
      if (m.rfind(key + "|", 0) == 0 && m.find(text) != std::string::npos) return true;
    }
    return false;
  }
  qn_test::TempDir dir_;
  std::filesystem::path old_cwd_;
};

TEST_F(ProgramSvfTest, OptionChecks) {
  EXPECT_EQ(Call(ProgramSvfCmd, {"program_svf"}), TCL_ERROR);
  EXPECT_TRUE(Reported("PRG-8001", "ProgramSvf:  Please specify the svf file name"));
  EXPECT_EQ(Call(ProgramSvfCmd, {"program_svf", "-svf", "a.txt"}), TCL_ERROR);
  EXPECT_TRUE(Reported("PRG-8003", "ProgramSvf: : the svf file(a.txt) is invalid"));
  EXPECT_EQ(Call(ProgramSvfCmd, {"program_svf", "-svf", "missing.SVF"}), TCL_ERROR);
  EXPECT_TRUE(Reported("PRG-8000", "cannot read the svf file missing.SVF"));
  EXPECT_TRUE(g_cable.calls.empty());
}

TEST_F(ProgramSvfTest, WholeFilePlaysOnceAndPrintsReadback) {
  qn_test::WriteFile(dir_ / "a.svf", "STATE IDLE ;\nSDR 8 TDI (00) RMASK (FF) ;\n");
  EXPECT_EQ(Call(ProgramSvfCmd, {"program_svf", "-svf", "a.svf", "-rdbk", "out.txt", "-spd", "3"}), TCL_OK);
  ASSERT_EQ(g_cable.calls.size(), 1u);
  EXPECT_EQ(g_cable.calls[0],
            (std::vector<std::string>{"program", "-mode", "svf", "-spd", "3", "-cable", "0", "-p"}));
  // Captured 1,0,1,0,0,1,0,1 (lowest first) is written as A5.
  EXPECT_EQ(qn_test::ReadFile(dir_ / "out.txt"), "A5\n");
  EXPECT_TRUE(Reported("PRG-2505", "ProgramSvf:  program a.svf successfully"));

  // An empty -rdbk value prints instead.
  g_messages.clear();
  EXPECT_EQ(Call(ProgramSvfCmd, {"program_svf", "-svf", "a.svf", "-rdbk", ""}), TCL_OK);
  EXPECT_TRUE(Reported("PRG-2507", "PrintRdbk:  TDO : \n\tA5"));

  // A read-back file that cannot be written fails the command.
  g_messages.clear();
  EXPECT_EQ(Call(ProgramSvfCmd, {"program_svf", "-svf", "a.svf", "-rdbk", "no/such/out.txt"}), TCL_ERROR);
  EXPECT_TRUE(Reported("PRG-8002", "no/such/out.txt"));
  EXPECT_FALSE(Reported("PRG-2505"));

  // A read-back name that is the SVF file itself (also by another
  // spelling of the path) fails the same way; the SVF file stays.
  const std::string svf_text = qn_test::ReadFile(dir_ / "a.svf");
  for (const char* name : {"a.svf", "./a.svf"}) {
    g_messages.clear();
    EXPECT_EQ(Call(ProgramSvfCmd, {"program_svf", "-svf", "a.svf", "-rdbk", name}), TCL_ERROR) << name;
    EXPECT_TRUE(Reported("PRG-8002", name)) << name;
    EXPECT_FALSE(Reported("PRG-2505")) << name;
    EXPECT_EQ(qn_test::ReadFile(dir_ / "a.svf"), svf_text) << name;
  }
}

TEST_F(ProgramSvfTest, StatementErrorStopsBeforeAnyPlay) {
  // Whether the text is played from memory or checked first and made
  // again: nothing is played, and each error is reported once.
  qn_test::WriteFile(dir_ / "bad.svf", "STATE IDLE ;\nSDR 12 TDI (FF) ;\nRUNTEST 10 TCK ;\n");
  for (const size_t held : {kSvfHeldPins, size_t{0}}) {
    SetSvfHeldPins(held);
    g_messages.clear();
    EXPECT_EQ(Call(ProgramSvfCmd, {"program_svf", "-svf", "bad.svf"}), TCL_ERROR);
    const std::string text = "GenVector line 1 invalid command SDR, the TDI data is less than 12 bits.";
    EXPECT_EQ(std::count_if(g_messages.begin(), g_messages.end(),
                            [&](const std::string& m) { return m.find(text) != std::string::npos; }),
              1) << held;
    EXPECT_TRUE(g_cable.calls.empty());
    EXPECT_TRUE(cfg::Svf2Vec::Instance()->Pins().empty());
    EXPECT_FALSE(Reported("PRG-2505"));
  }
}

TEST_F(ProgramSvfTest, RsdrCarriesTheValueReadIntoTheNextSegment) {
  qn_test::WriteFile(dir_ / "r.svf",
                     "// chain\nHIR 0 ;\nHDR 0 ;\nTIR 0 ;\nTDR 0 ;\nSTATE IDLE ;\nSIR 8 TDI (02) ;\n"
                     "RSDR 8 TDI (00) TDO (00) MASK (FF) ;\nRUNTEST 4 TCK ;\nRSDR 4 TDI (0) ;\n");
  EXPECT_EQ(Call(ProgramSvfCmd, {"program_svf", "-svf", "r.svf", "-rdbk", "rb.txt"}), TCL_OK);
  ASSERT_EQ(g_cable.calls.size(), 3u);
  EXPECT_EQ(g_cable.calls[0].back(), "-sps");
  EXPECT_EQ(g_cable.calls[1].back(), "-sps");
  EXPECT_EQ(g_cable.calls[2].back(), "-p");
  const auto played = qn_test::SplitLines(qn_test::ReadFile(dir_ / "rsdr_temp.svf"));
  const std::vector<std::string> expected = {
      "// chain", "HIR 0 ;", "HDR 0 ;", "TIR 0 ;", "TDR 0 ;", "STATE IDLE ;", "SIR 8 TDI (02) ;",
      "SDR 8 TDI (00) RMASK(FF);",
      // Second segment: header lines, the write-back of the value read
      // (1,0,1,0,0,1,0,1 captured -> a5), the rest up to the next RSDR.
      "HIR 0 ;", "HDR 0 ;", "TIR 0 ;", "TDR 0 ;", "STATE IDLE ;", "SDR 8 TDI (a5);", "RUNTEST 4 TCK ;",
      "SDR 4 TDI (0) RMASK(F);",
      // Last segment: only the header lines and the write-back scan.
      "HIR 0 ;", "HDR 0 ;", "TIR 0 ;", "TDR 0 ;", "STATE IDLE ;", "SDR 4 TDI (5);"};
  EXPECT_EQ(played, expected);
  EXPECT_EQ(qn_test::ReadFile(dir_ / "rb.txt"), "A5\n5\n");
  EXPECT_TRUE(Reported("PRG-2505"));

  // Spellings that the read-back pattern does not take stay as they are.
  std::vector<SvfSegment> segments;
  bool found = true;
  qn_test::WriteFile(dir_ / "n.svf", "SDR 8 TDI (00) ;\nRSDR 8 TDI(00);\nrsdr 8 TDI (00) ;\n");
  EXPECT_EQ(SplitSvfAtRsdr((dir_ / "n.svf").string(), segments, found), 0);
  EXPECT_FALSE(found);
  // A read-back file that cannot be written fails, without PRG-2505.
  g_messages.clear();
  EXPECT_EQ(Call(ProgramSvfCmd, {"program_svf", "-svf", "r.svf", "-rdbk", "no/such/rb.txt"}), TCL_ERROR);
  EXPECT_FALSE(Reported("PRG-2505"));

  // An SVF file named like the record of the play is not replaced by it.
  qn_test::WriteFile(dir_ / kRsdrTempFile, qn_test::ReadFile(dir_ / "r.svf"));
  const std::string record_text = qn_test::ReadFile(dir_ / kRsdrTempFile);
  EXPECT_EQ(Call(ProgramSvfCmd, {"program_svf", "-svf", kRsdrTempFile}), TCL_OK);
  EXPECT_EQ(qn_test::ReadFile(dir_ / kRsdrTempFile), record_text);
}

TEST_F(ProgramSvfTest, AFailedPlayEndsTheCommand) {
  qn_test::WriteFile(dir_ / "r.svf", "STATE IDLE ;\nRSDR 8 TDI (00) ;\nRUNTEST 4 TCK ;\n");
  g_cable.result = TCL_ERROR;
  EXPECT_EQ(Call(ProgramSvfCmd, {"program_svf", "-svf", "r.svf"}), TCL_ERROR);
  EXPECT_EQ(g_cable.calls.size(), 1u);
  EXPECT_FALSE(Reported("PRG-2505"));
}

// The pins of a text interpreted whole, as the engine leaves them.
std::vector<uint8_t> WholeStream(const std::filesystem::path& file) {
  cfg::Svf2Vec* engine = cfg::Svf2Vec::Instance();
  EXPECT_TRUE(GenVectorFromFile(engine, file.string(), false));
  std::vector<uint8_t> bytes(engine->PinTckCount());
  bytes.resize(engine->TakePins(bytes.data(), bytes.size()));
  engine->ReleasePins();
  return bytes;
}

TEST_F(ProgramSvfTest, PinsAreMadeAsTheyArePlayedAndStayTheSame) {
  // Scans and waits far longer than the stream holds at once, between the
  // statements whose pins depend on what came before: the DRPAUSE stop
  // that takes back the exit of the scan before, delayed compares,
  // comments in the stream, inverted clocks.
  std::string one_mbit(1 << 18, '5');
  std::string a_mbit_of_f(1 << 18, 'f');
  const std::string head = "ENDIR IDLE ;\nENDDR IDLE ;\nSTATE RESET ;\nSTATE IDLE ;\nSIR 8 TDI (02) ;\n";
  struct Case {
    const char* name;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"long scans with compares and captures",
       "SDR 1048576 TDI (" + one_mbit + ") TDO (" + one_mbit + ") MASK (" + a_mbit_of_f + ") ;\n"
       "SDR 1048576 TDI (" + a_mbit_of_f + ") RMASK (" + one_mbit + ") ;\nRUNTEST 300000 TCK ;\n"
       "SDR 1048576 TDI (" + one_mbit + ") ;\nSTATE DRPAUSE ;\nSTATE IDLE ;\n"},
      {"pause after scans past the front",
       "RUNTEST 200000 TCK ;\nSDR 8 TDI (a5) ;\nSTATE DRPAUSE ;\nSTATE IDLE ;\n# a comment\n"
       "RUNTEST 200000 TCK ;\nSDR 8 TDI (5a) TDO (5a) ;\nSTATE DRPAUSE ;\nSDR 16 TDI (ffff) ;\n"},
      {"delayed compares",
       "DELAY 3 TCK ;\nSDR 200000 TDI (" + std::string(50000, '3') + ") TDO (" + std::string(50000, 'c') +
       ") ;\nRUNTEST 70000 TCK ;\nSDR 8 TDI (01) TDO (01) ;\n"},
      {"inverted clock",
       "// TCK REVERT : ON\nSDR 300000 TDI (" + std::string(75000, '9') + ") ;\n// TCK REVERT : OFF\n"
       "SDR 8 TDI (01) ;\n"},
  };
  for (const Case& c : cases) {
    qn_test::WriteFile(dir_ / "s.svf", head + c.body);
    const std::vector<uint8_t> whole = WholeStream(dir_ / "s.svf");
    // Played from memory after one run, and checked first with the pins
    // made again as they are played (a text past the held pins).
    for (const size_t held : {kSvfHeldPins, size_t{0}}) {
      SetSvfHeldPins(held);
      g_cable = FakeCable();
      g_cable.keep_played = true;
      ASSERT_EQ(Call(ProgramSvfCmd, {"program_svf", "-svf", "s.svf"}), TCL_OK) << c.name;
      ASSERT_EQ(g_cable.calls.size(), 1u) << c.name;
      EXPECT_EQ(g_cable.tcks[0], whole.size()) << c.name;
      EXPECT_TRUE(g_cable.played == whole) << c.name;
      if (held == 0) {
        // The stream holds no more than a part of a statement when the
        // play begins, however long the text.
        EXPECT_LT(g_cable.held[0], size_t{1} << 18) << c.name;
      } else {
        EXPECT_GE(g_cable.held[0], whole.size()) << c.name;
      }
    }
  }
}

TEST_F(ProgramSvfTest, AStoppedPlayInterpretsNoFurtherAndTheNextPlaySucceeds) {
  std::string text = "STATE IDLE ;\n";
  for (int i = 0; i < 200; ++i) text += "SDR 8 TDI (" + std::string(2, "0123456789"[i % 10]) + ") ;\nRUNTEST 5000 TCK ;\n";
  qn_test::WriteFile(dir_ / "s.svf", text);
  const std::vector<uint8_t> whole = WholeStream(dir_ / "s.svf");
  // A text past the pins held in memory: checked first, made as played.
  SetSvfHeldPins(0);
  // The play fails after its first block: the command fails at once,
  // leaving no pins behind and no run to go on with.
  g_cable.take_max = 8192;
  g_cable.keep_played = true;
  EXPECT_EQ(Call(ProgramSvfCmd, {"program_svf", "-svf", "s.svf"}), TCL_ERROR);
  EXPECT_EQ(g_cable.played.size(), 8192u);
  EXPECT_TRUE(cfg::Svf2Vec::Instance()->Pins().empty());
  EXPECT_EQ(PinProducerScope::Active(), nullptr);
  EXPECT_FALSE(Reported("PRG-2505"));
  g_cable = FakeCable();
  g_cable.keep_played = true;
  EXPECT_EQ(Call(ProgramSvfCmd, {"program_svf", "-svf", "s.svf"}), TCL_OK);
  EXPECT_TRUE(g_cable.played == whole);

  // A stop requested before the play is taken while the text is checked:
  // nothing is played, and the play after it plays all.
  g_cable = FakeCable();
  g_cable.keep_played = true;
  g_messages.clear();
  RequestStop();
  EXPECT_EQ(Call(ProgramSvfCmd, {"program_svf", "-svf", "s.svf"}), TCL_ERROR);
  EXPECT_TRUE(g_cable.calls.empty());
  EXPECT_TRUE(Reported("PRG-8000", "Stop requested"));
  EXPECT_FALSE(StopRequested());
  EXPECT_EQ(Call(ProgramSvfCmd, {"program_svf", "-svf", "s.svf"}), TCL_OK);
  EXPECT_TRUE(g_cable.played == whole);
}

TEST_F(ProgramSvfTest, LargeFilesAreCutAfterRunTestLines) {
  // Seven header lines, then two RUNTEST lines that each pass the limit.
  std::string text = "HIR 0 ;\nHDR 0 ;\nTIR 0 ;\nTDR 0 ;\nENDIR IDLE ;\nENDDR IDLE ;\nSTATE IDLE ;\n";
  text += "SDR 8 TDI (00) RMASK (FF) ;\nRUNTEST 300000001 TCK ;\nSDR 4 TDI (0) RMASK (F) ;\nRUNTEST 100 TCK ;\n";
  qn_test::WriteFile(dir_ / "big.svf", text);
  std::vector<SvfSegment> segments;
  uint64_t tck = 0;
  ASSERT_TRUE(SeparateSvfFile((dir_ / "big.svf").string(), segments, tck));
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(tck, 300000001u + 8);
  EXPECT_EQ(segments[0].size(), 9u);
  EXPECT_EQ(segments[1].size(), 7u + 2);  // header lines first
  EXPECT_EQ(segments[1][0], "HIR 0 ;");

  // Fewer than seven header lines: never cut.
  qn_test::WriteFile(dir_ / "few.svf", "HIR 0 ;\nRUNTEST 400000000 TCK ;\nRUNTEST 1 TCK ;\n");
  ASSERT_TRUE(SeparateSvfFile((dir_ / "few.svf").string(), segments, tck));
  EXPECT_TRUE(segments.empty());

  // A RUNTEST without a blank before ";" is not counted; scans count with
  // their header and trailer lengths.
  text = "HIR 8 TDI (ff) ;\nHDR 1 TDI (0) ;\nTIR 0 ;\nTDR 0 ;\nENDIR IDLE ;\nENDDR IDLE ;\nSTATE IDLE ;\n"
         "SIR 8 TDI (06) ;\nSDR 32 TDI (00000000) ;\nRUNTEST 300000000 TCK;\nRUNTEST 299999952 TCK ;\n"
         "RUNTEST 1 TCK ;\n";
  qn_test::WriteFile(dir_ / "count.svf", text);
  tck = 0;
  ASSERT_TRUE(SeparateSvfFile((dir_ / "count.svf").string(), segments, tck));
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(tck, 16u + 33 + 299999952);
}

// A merge of files for two chain positions: a segment cut in the second
// part goes on at the second part's position (its HIR/HDR/TIR/TDR and end
// states), not at the first part's; so does the segment after a read-back
// scan of the second part.
TEST_F(ProgramSvfTest, ACutGoesOnAtTheChainPositionInForce) {
  const std::string first =
      "TRST OFF;\nENDIR IDLE;\nENDDR IDLE;\nSTATE IDLE;\nTDR 0 ;\nTIR 0 ;\nHDR 1 TDI (0) ;\nHIR 8 TDI (ff) ;\n"
      "SIR 8 TDI (30) ;\nRUNTEST 200000000 TCK ;\n\n\n";
  const std::string second =
      "TRST OFF;\nENDIR IRPAUSE;\nENDDR IDLE;\nSTATE IDLE;\nTDR 1 TDI (0) ;\nTIR 8 TDI (ff) ;\nHDR 0 ;\nHIR 0 ;\n"
      "SIR 8 TDI (30) ;\nRUNTEST 200000000 TCK ;\nSIR 8 TDI (3d) ;\nRUNTEST 15 TCK ;\n";
  qn_test::WriteFile(dir_ / "merged.svf", first + second);
  std::vector<SvfSegment> segments;
  uint64_t tck = 0;
  ASSERT_TRUE(SeparateSvfFile((dir_ / "merged.svf").string(), segments, tck));
  ASSERT_EQ(segments.size(), 2u);
  const std::vector<std::string> head(segments[1].begin(), segments[1].begin() + 7);
  EXPECT_EQ(head, (std::vector<std::string>{"ENDIR IRPAUSE;", "ENDDR IDLE;", "STATE IDLE;", "TDR 1 TDI (0) ;",
                                             "TIR 8 TDI (ff) ;", "HDR 0 ;", "HIR 0 ;"}));
  EXPECT_EQ(segments[1].back(), "RUNTEST 15 TCK ;");
  // A cut in the first part keeps the first part's lines.
  qn_test::WriteFile(dir_ / "early.svf", first.substr(0, first.size() - 2) + "RUNTEST 200000000 TCK ;\n" + second);
  ASSERT_TRUE(SeparateSvfFile((dir_ / "early.svf").string(), segments, tck));
  ASSERT_GE(segments.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(segments[1].begin(), segments[1].begin() + 7),
            (std::vector<std::string>{"ENDIR IDLE;", "ENDDR IDLE;", "STATE IDLE;", "TDR 0 ;", "TIR 0 ;",
                                      "HDR 1 TDI (0) ;", "HIR 8 TDI (ff) ;"}));

  // Read-back scans: the segment after the second part's begins at its position.
  qn_test::WriteFile(dir_ / "r.svf",
                     "HIR 8 TDI (ff) ;\nHDR 1 TDI (0) ;\nTIR 0 ;\nTDR 0 ;\nSTATE IDLE ;\nSIR 8 TDI (02) ;\n"
                     "RSDR 8 TDI (00) ;\nHIR 0 ;\nHDR 0 ;\nTIR 8 TDI (ff) ;\nTDR 1 TDI (0) ;\nSIR 8 TDI (02) ;\n"
                     "RSDR 4 TDI (0) ;\n");
  bool found = false;
  ASSERT_EQ(SplitSvfAtRsdr((dir_ / "r.svf").string(), segments, found), 0);
  ASSERT_TRUE(found);
  ASSERT_EQ(segments.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(segments[1].begin(), segments[1].begin() + 5),
            (std::vector<std::string>{"HIR 8 TDI (ff) ;", "HDR 1 TDI (0) ;", "TIR 0 ;", "TDR 0 ;", "STATE IDLE ;"}));
  EXPECT_EQ(segments[2], (std::vector<std::string>{"HIR 0 ;", "HDR 0 ;", "TIR 8 TDI (ff) ;", "TDR 1 TDI (0) ;",
                                                    "STATE IDLE ;", "SDR 4 TDI (F);"}));
}

// A file cut into many segments is played one segment at a time: each
// segment's text is read as it is interpreted, and the read-back of the
// segment before is collected and given back before the next is built.
TEST_F(ProgramSvfTest, LargeFilesHoldOneSegmentAtATime) {
  const std::string hex(1024, '5');
  const uint64_t per_group = 4096 + 8 + 100;
  const size_t groups_per_segment = 24, segments = 40, rest = 5;
  std::string text = "HIR 0 ;\nHDR 0 ;\nTIR 0 ;\nTDR 0 ;\nENDIR IDLE ;\nENDDR IDLE ;\nSTATE IDLE ;\nSIR 8 TDI (02) ;\n";
  for (size_t g = 0; g < segments * groups_per_segment + rest; ++g)
    text += "SDR 4096 TDI (" + hex + ") TDO (" + hex + ") MASK (" + hex + ") ;\nSDR 8 TDI (00) RMASK (FF) ;\n"
            "RUNTEST 100 TCK ;\n";
  qn_test::WriteFile(dir_ / "big.svf", text);
  SetSvfSegmentTcks(groups_per_segment * per_group - 1);
  const size_t heap_before = mallinfo2().uordblks;
  const int rc = Call(ProgramSvfCmd, {"program_svf", "-svf", "big.svf", "-rdbk", "rb.txt"});
  SetSvfSegmentTcks(0);
  ASSERT_EQ(rc, TCL_OK);

  ASSERT_EQ(g_cable.calls.size(), segments + 1);
  // One scale for the whole file's bar: every segment names the TCKs of
  // all of them, the last included.
  const std::string count = std::to_string((segments * groups_per_segment + rest) * per_group + 8);
  for (size_t i = 0; i < g_cable.calls.size(); ++i) {
    const auto& w = g_cable.calls[i];
    ASSERT_GE(w.size(), 10u);
    EXPECT_EQ(w[8], "-tckCnt");
    EXPECT_EQ(w[9], count);
    EXPECT_EQ(w.size() == 11 && w[10] == "-ss", i > 0) << i;
    EXPECT_EQ(g_cable.readback_left[i], 0u) << "segment " << i;
    EXPECT_LT(g_cable.tcks[i], (groups_per_segment + 2) * per_group) << i;
    // The whole text is some 3 MB, one segment's stream about 100 KB.
    EXPECT_LT(g_cable.heap[i] - std::min(g_cable.heap[i], heap_before), size_t{1} << 20) << "segment " << i;
  }
  // The read-back of every segment, in order: the stand-in cable hands
  // out A5 and then zeros to every fourth capture of a segment.
  std::string want;
  for (size_t g = 0; g < segments * groups_per_segment + rest; ++g)
    want += (g % groups_per_segment) % 4 == 0 ? "A5\n" : "00\n";
  EXPECT_EQ(qn_test::ReadFile(dir_ / "rb.txt"), want);
  EXPECT_TRUE(Reported("PRG-2505", "program big.svf successfully"));
}

TEST_F(ProgramSvfTest, SegmentReadersTakeLinesOfAnyLength) {
  // Each line is counted between seven header lines (IR overhead 3, DR
  // overhead 2) and a RUNTEST that passes the limit: the cut then carries
  // 300000001 plus what the line counted.
  const std::string long_hex(100000, 'c');
  struct Case {
    std::string line;
    uint64_t counted;
  };
  const std::vector<Case> cases = {
      {"SDR 8 TDI (ff) ;", 8 + 2},
      {"SDR  8\tTDI  (Ff) x", 8 + 2},
      {"SIR 8 TDI (ff) ;", 8 + 3},
      {"SDR 8 TDI (ff)", 0},   // nothing after the value
      {"SDR 8 TDI(ff) ;", 0},  // no blank before "("
      {"SDR 8 TDO (ff) ;", 0},
      {"RUNTEST 5 TCK ;", 5},
      {"RUNTEST 5 TCK;", 0},
      {"RUNTEST 5 TCK", 0},
      {"runtest 5 TCK ;", 0},
      {"SDR 400000 TDI (" + long_hex + ") TDO (" + long_hex + ") ;", 400000 + 2},
  };
  auto counted = [&](const std::string& hdr_line, const std::string& line) -> uint64_t {
    qn_test::WriteFile(dir_ / "c.svf", "HIR 3 TDI (0) ;\n" + hdr_line + "\nTIR 0 ;\nTDR 0 ;\nENDIR IDLE ;\n"
                                       "ENDDR IDLE ;\nSTATE IDLE ;\n" + line + "\nRUNTEST 300000001 TCK ;\n"
                                       "RUNTEST 1 TCK ;\n");
    std::vector<SvfSegment> segments;
    uint64_t tck = 0;
    EXPECT_TRUE(SeparateSvfFile((dir_ / "c.svf").string(), segments, tck));
    EXPECT_EQ(segments.size(), 2u) << line;
    return tck - 300000001;
  };
  for (const Case& c : cases) EXPECT_EQ(counted("HDR 2 TDI (0) ;", c.line), c.counted) << c.line.substr(0, 40);
  // A header length with nothing after it gives its last digit to the tail.
  EXPECT_EQ(counted("HDR 12", "SDR 8 TDI (ff) ;"), 8u + 1);

  // A read-back scan of a long register is found and rewritten whole.
  qn_test::WriteFile(dir_ / "r.svf", "STATE IDLE ;\nSIR 8 TDI (02) ;\nRSDR 400000 TDI (" + long_hex + ") ;\nRUNTEST 4 TCK ;\n");
  std::vector<SvfSegment> segments;
  bool found = false;
  ASSERT_EQ(SplitSvfAtRsdr((dir_ / "r.svf").string(), segments, found), 0);
  EXPECT_TRUE(found);
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0].back(), "SDR 400000 TDI (" + long_hex + ") RMASK(" + std::string(100000, 'F') + ");");
}

TEST_F(ProgramSvfTest, ReadBackLengthBeyondItsValueIsRefused) {
  // A length far beyond the value's bits would make the masks of the cut
  // that many digits long; it is a file error like a length that does not
  // fit, and nothing is cut.
  for (const char* line : {"RSDR 9999999999999 TDI (00) ;", "RSDR 9 TDI (00) ;"}) {
    qn_test::WriteFile(dir_ / "r.svf", std::string("SIR 8 TDI (02) ;\n") + line + "\nRUNTEST 4 TCK ;\n");
    std::vector<SvfSegment> segments;
    bool found = false;
    g_messages.clear();
    EXPECT_EQ(SplitSvfAtRsdr((dir_ / "r.svf").string(), segments, found), 1) << line;
    EXPECT_TRUE(segments.empty());
    EXPECT_TRUE(Reported("PRG-8000", "Process svf file error.")) << line;
  }
  // The value's digits may hold more bits than the length.
  qn_test::WriteFile(dir_ / "r.svf", "SIR 8 TDI (02) ;\nRSDR 7 TDI (00) ;\n");
  std::vector<SvfSegment> segments;
  bool found = false;
  EXPECT_EQ(SplitSvfAtRsdr((dir_ / "r.svf").string(), segments, found), 0);
  EXPECT_TRUE(found);
}

TEST_F(ProgramSvfTest, ExportProgramLog) {
  LoggingOption = false;
  EXPECT_EQ(Call(ExportProgramLogCmd, {"export_program_log", "-svf", "log.svf"}), TCL_ERROR);
  EXPECT_EQ(GetThreadInterpResult(), "Logging option is off");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "log.svf"));

  LoggingOption = true;
  EXPECT_TRUE(Run({}));
  EXPECT_EQ(Call(ExportProgramLogCmd, {"export_program_log"}), TCL_ERROR);
  EXPECT_TRUE(Reported("PRG-8001", "ExportLogSvf Please specify the log file"));
  EXPECT_EQ(Call(ExportProgramLogCmd, {"export_program_log", "-svf", "log.svf"}), TCL_OK);
  EXPECT_EQ(qn_test::ReadFile(dir_ / "log.svf"), "//generate vector\n");

  EXPECT_TRUE(Run({"STATE IDLE ;", "SIR 8 TDI (06) ;", "SDR 32 TDI (00000000) TDO (0A014C35) MASK (0FFFFFFF) ;"}));
  EXPECT_EQ(Call(ExportProgramLogCmd, {"export_program_log", "-svf", "log.svf"}), TCL_OK);
  EXPECT_EQ(Call(ExportProgramLogCmd, {"export_program_log", "-svf", "log2.svf"}), TCL_OK);
  const std::string log = qn_test::ReadFile(dir_ / "log.svf");
  EXPECT_EQ(log,
            "//generate vector\nSTATE IDLE ;\nSIR 8 TDI (06) ;\n"
            "SDR 32 TDI (00000000) TDO (0A014C35) MASK (0FFFFFFF) ;\n");
  EXPECT_EQ(qn_test::ReadFile(dir_ / "log2.svf"), log);
  EXPECT_EQ(Call(ExportProgramLogCmd, {"export_program_log", "-svf", "no/such/log.svf"}), TCL_ERROR);
}

TEST_F(ProgramSvfTest, ExportProgramLogNeverWritesOverAnInputOfTheRun) {
  LoggingOption = true;
  // Roads that read an SVF file: the file reader, program_svf whole and cut
  // at RSDR (segments of lines).
  const struct Road {
    const char* file;
    std::string text;
    bool program_svf;
  } roads[] = {
      {"read.svf", "STATE IDLE ;\nSDR 8 TDI (a5) ;\n", false},
      {"whole.svf", "STATE IDLE ;\nSDR 8 TDI (a5) ;\n", true},
      {"rsdr.svf", "STATE IDLE ;\nRSDR 8 TDI (00) TDO (00) MASK (FF) ;\nSDR 8 TDI (a5) ;\n", true},
  };
  std::filesystem::create_directory(dir_ / "sub");
  for (const Road& road : roads) {
    const std::filesystem::path input = dir_ / road.file;
    qn_test::WriteFile(input, road.text);
    std::filesystem::create_symlink(input, dir_ / (std::string("sym_") + road.file));
    std::filesystem::create_hard_link(input, dir_ / (std::string("hard_") + road.file));
    if (road.program_svf) {
      ASSERT_EQ(Call(ProgramSvfCmd, {"program_svf", "-svf", road.file}), TCL_OK) << road.file;
    } else {
      ASSERT_TRUE(GenVectorFromFile(engine_, road.file, false));
    }
    // The same file under every name, also from another working folder.
    const std::string names[] = {road.file, std::string("./") + road.file, input.string(),
                                 std::string("sym_") + road.file, std::string("hard_") + road.file};
    for (const std::string& name : names) {
      g_messages.clear();
      ResetMessageRepeat();
      EXPECT_EQ(Call(ExportProgramLogCmd, {"export_program_log", "-svf", name}), TCL_ERROR) << name;
      EXPECT_TRUE(Reported("PRG-8002", "Cannot open file " + name)) << name;
    }
    std::filesystem::current_path(dir_ / "sub");
    EXPECT_EQ(Call(ExportProgramLogCmd, {"export_program_log", "-svf", std::string("../") + road.file}), TCL_ERROR);
    std::filesystem::current_path(dir_.path());
    EXPECT_EQ(qn_test::ReadFile(input), road.text) << road.file;
    EXPECT_TRUE(std::filesystem::is_symlink(dir_ / (std::string("sym_") + road.file)));
    // Any other name takes the log.
    EXPECT_EQ(Call(ExportProgramLogCmd, {"export_program_log", "-svf", "log.svf"}), TCL_OK) << road.file;
    EXPECT_NE(qn_test::ReadFile(dir_ / "log.svf").find("SDR 8 TDI"), std::string::npos) << road.file;
  }
  // A run of other lines leaves no input to guard.
  EXPECT_TRUE(Run({"SDR 8 TDI (a5) ;"}));
  EXPECT_EQ(Call(ExportProgramLogCmd, {"export_program_log", "-svf", "read.svf"}), TCL_OK);
}

TEST_F(ProgramSvfTest, ReadbackPrinter) {
  cfg::Svf2Vec::Instance()->Readback().Clear();
  const std::string bits[] = {"10000000", "1111", "10000"};
  int32_t pos = 0;
  for (const auto& b : bits) {
    for (char c : b) cfg::Svf2Vec::Instance()->Readback().Set(pos++, c == '1');
    pos += 3;  // a gap between strings
  }
  EXPECT_TRUE(PrintRdbk(engine_, "rb.txt"));
  EXPECT_EQ(qn_test::ReadFile(dir_ / "rb.txt"), "01\nF\n01\n");
  EXPECT_TRUE(PrintRdbk(engine_, ""));
  EXPECT_TRUE(Reported("PRG-2507", "PrintRdbk:  TDO : \n\t01\tF\t01"));
  EXPECT_EQ(ReadbackToHex("0001"), "8");
  EXPECT_EQ(ReadbackToHex("1000"), "1");
  cfg::Svf2Vec::Instance()->Readback().Clear();
  EXPECT_TRUE(PrintRdbk(engine_, "empty.txt"));
  EXPECT_EQ(qn_test::ReadFile(dir_ / "empty.txt"), "");
  EXPECT_FALSE(PrintRdbk(engine_, "no/such/file"));
}

}  // namespace
