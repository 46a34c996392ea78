/*
 * Drives message reporting from the outside and compares exact output. The main fixture gives each
 * test its own log file and a recording hook; a report then shows up in up to three places: the
 * log, the warning log beside it, and the list of hook calls. Catalogue, filters, repeat run and
 * hook outlive a test, so SetUp and TearDown bring the filters and the run back to a known state.
 * The catalogue tests only look rows up, and the last test reports from inside a hook.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "log/log.h"
#include "test_support.h"
#include "ui/message.h"

using qn_test::ReadFile;
using qn_test::SplitLines;
using qn_test::TempDir;

namespace {

// Holds copies of the hook's arguments, so a test can compare them after the reporting call has
// returned and its buffers are gone.
struct HookCall {
  std::string text;
  int level;
  std::string tag;
};
// Has no lock. Two threads reporting at once would race on it, so the concurrent test takes the
// hook out; a thread that is joined before the next report does no harm.
std::vector<HookCall> g_calls;
void RecordingHook(const char* text, int level, const char* tag) { g_calls.push_back({text, level, tag}); }

// A test starts with the catalogue loaded, no filters, a fresh repeat run, an empty log and the
// recording hook in place.
class MessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loaded only when PRG has no rows: registering a key a second time is refused with an
    // MSG-8002 line, and a full reload would produce one for each row.
    if (MessageCount(MSG_PRG) == 0) RegisterMessageCatalogue();
    // Module numbers run from 0 to 15; 16 and -1 already count as unknown, as
    // UnknownKeysPrintTheNotRegisteredLine shows.
    for (MsgModule m = 0; m < 16; ++m) ClearMessageFilter(m);
    ResetMessageRepeat();
    g_calls.clear();
    log_ = (dir_ / "t.log").string();
    ASSERT_TRUE(OpenLogFile(log_));
    SetLogHook(RecordingHook);
  }
  void TearDown() override {
    CloseLogFile();
    // Filters last longer than the fixture, and the MessageHook test at the end reports without
    // this SetUp. A filter left on PRG or GUI would hide the lines it waits for.
    for (MsgModule m = 0; m < 16; ++m) ClearMessageFilter(m);
    ResetMessageRepeat();
  }
  // Reads the file while it is still open for writing, so the checks also need a report to have
  // reached the file by the time ReportMessage returns.
  std::vector<std::string> LogLines() const { return SplitLines(ReadFile(log_)); }
  // The warning log has the path of the log with "w" added, here "t.logw". OpenLogFile makes both.
  std::vector<std::string> WarnLines() const { return SplitLines(ReadFile(log_ + "w")); }

  TempDir dir_;
  std::string log_;
};

TEST_F(MessageTest, ReportedErrorGoesToLogWarningLogAndHook) {
  ReportMessage(MSG_PRG, 8002, "a.bit");
  EXPECT_EQ(LogLines(), std::vector<std::string>{"PRG-8002 ERROR: Cannot open file a.bit"});
  EXPECT_EQ(WarnLines(), std::vector<std::string>{"PRG-8002 ERROR: Cannot open file a.bit"});
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].level, Message::MSG_LEVEL_ERROR);
  // The tag is prefix and number alone, without the severity word that follows them in the text.
  EXPECT_EQ(g_calls[0].tag, "PRG-8002");
}

TEST_F(MessageTest, LinesHavePrefixNumberSeverityWordAndText) {
  // These two rows show the width of the number: 123456 prints in full, while 7 is filled up to
  // 0007. They also put rows in MSG_KIT, which is why RowCountsPerModule makes no claim about that
  // module.
  RegisterMessage(MSG_KIT, 123456, Message::MSG_LEVEL_WARNING, "wide %d");
  RegisterMessage(MSG_KIT, 7, Message::MSG_LEVEL_INFO, "short");
  const struct {
    std::function<void()> report;
    std::string line;
    bool in_warning_log;
  } cases[] = {
      {[] { ReportMessage(MSG_PRG, 8000, "abc"); }, "PRG-8000 ERROR: abc", true},
      {[] { ReportMessage(MSG_PRG, 1000, "info text"); }, "PRG-1000 : info text", false},
      {[] { ReportMessage(MSG_PRG, 5009); }, "PRG-5009 CRITICAL-WARNING: CheckBitFile: CRC check failed, invalid bit file!", true},
      {[] { ReportMessage(MSG_PRG, 5200, "Dev", "11111111"); }, "PRG-5200 WARNING: Dev no bypass value has been set, use default \"11111111\" instead", true},
      {[] { ReportMessage(MSG_RUN, 1002, "download -bit a.bit"); }, "RUN-1002 : start command \"download -bit a.bit\"", false},
      {[] { ReportMessage(MSG_RUN, 1004, 12, 34, 56); }, "RUN-1004 : used memory is 12 MB, reserved memory is 34 MB, peak memory is 56 MB", false},
      {[] { ReportMessage(MSG_PRG, 1501, 10, 5, 50.0); }, "PRG-1501 : Bit compressed, frame number changed from 10 to 5, ratio 50.00%", false},
      {[] { ReportMessage(MSG_UTL, 8001, "u"); }, "UTL-8001 ERROR: u", true},
      {[] { ReportMessage(MSG_GUI, 2001, "gui"); }, "GUI-2001 ERROR: gui", true},
      {[] { ReportMessage(MSG_PRG, 8511, "encrypt", "", 32); }, "PRG-8511 ERROR: encrypt: key() should be made up of 32 hex numbers.", true},
      {[] { ReportMessage(MSG_KIT, 123456, 9); }, "KIT-123456 WARNING: wide 9", true},
      {[] { ReportMessage(MSG_KIT, 7); }, "KIT-0007 : short", false},
  };
  for (const auto& c : cases) {
    // Opening the log again starts it empty. Without this the second case would find the first
    // case's line as well and the one-line comparison would fail.
    CloseLogFile();
    ASSERT_TRUE(OpenLogFile(log_));
    c.report();
    EXPECT_EQ(LogLines(), std::vector<std::string>{c.line});
    // Warnings, critical warnings and errors go to both logs. An info line must leave the warning
    // log empty, not merely without that line.
    EXPECT_EQ(WarnLines(), c.in_warning_log ? std::vector<std::string>{c.line} : std::vector<std::string>{});
  }
}

TEST_F(MessageTest, LineBreakAtEndOfFormatGivesEmptyLogLine) {
  // This row's format ends in a line break and the log adds its own, which gives the empty second
  // line. The four numbers print as two hex digits each, so 0xAB and 0xCD stand together as
  // 0xABCD.
  ReportMessage(MSG_PRG, 9506, 3, 0xAB, 0xCD, 0x12, 0x34);
  ReportMessage(MSG_PRG, 1000, "next");
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"PRG-9506 ERROR: line 3 read = 0xABCD   ref = 0x1234", "",
                                                  "PRG-1000 : next"}));
}

TEST_F(MessageTest, FiltersHideBySeverityPerModule) {
  // Verbose rows print nothing by default; PRG at 0 hides even errors (also
  // from the warning log); RUN at 3 keeps warnings and drops info.
  ReportMessage(MSG_PRG, 0, "verbose");
  ReportMessage(MSG_RUN, 1, "verbose");
  // The filter value is the highest severity level that still prints: 0 lets nothing through, 3
  // lets a warning pass and stops an info, and 5 lets even verbose rows print.
  SetMessageFilter(MSG_PRG, 0);
  ReportMessage(MSG_PRG, 8002, "hidden.bit");
  SetMessageFilter(MSG_RUN, 3);
  ReportMessage(MSG_RUN, 1001, "run info");
  ReportMessage(MSG_RUN, 6001, "run warning");
  // UTL has no filter here, so its info line prints although RUN has just dropped one of the same
  // severity.
  ReportMessage(MSG_UTL, 1001, "other module unaffected");
  // Clearing brings back the default for later reports only. The hidden.bit error reported under
  // the filter is not printed afterwards.
  ClearMessageFilter(MSG_PRG);
  ReportMessage(MSG_PRG, 8002, "shown.bit");
  // At 5 the verbose row appears with its own severity word, "GUI-0001 VERBOSE:", which the
  // default filter never lets a reader see.
  SetMessageFilter(MSG_GUI, 5);
  ReportMessage(MSG_GUI, 1, "gui verbose");
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"RUN-6001 WARNING: run warning", "UTL-1001 : other module unaffected",
                                                  "PRG-8002 ERROR: Cannot open file shown.bit",
                                                  "GUI-0001 VERBOSE: gui verbose"}));
  EXPECT_EQ(WarnLines(),
            (std::vector<std::string>{"RUN-6001 WARNING: run warning", "PRG-8002 ERROR: Cannot open file shown.bit"}));
}

TEST_F(MessageTest, FilterGuardClearsOnScopeExit) {
  {
    // The guard's filter ends at the closing brace. Both reports use the same error row, so only
    // the guard can explain why "inner" is missing from the log.
    MessageFilterGuard quiet(MSG_RUN, 0);
    ReportMessage(MSG_RUN, 8001, "inner");
  }
  ReportMessage(MSG_RUN, 8001, "outer");
  EXPECT_EQ(LogLines(), std::vector<std::string>{"RUN-8001 ERROR: outer"});
}

// Keepers see this thread's errors, filtered or printed, but no other
// severity and nothing after they are gone; filtered errors still print
// nothing and leave the repeat count alone.
TEST_F(MessageTest, ErrorKeeperHoldsThisThreadsErrorsFilteredOrNot) {
  // Two keepers are alive at once further down, and an error is added to both; the inner one does
  // not take it away from the outer.
  ErrorMessageKeeper outer;
  {
    ErrorMessageKeeper inner;
    {
      MessageFilterGuard quiet(MSG_PRG, 0);
      ReportMessage(MSG_PRG, 8002, "hidden.bit");
      // Hidden by the filter and also not kept, since it is a warning. This shows that the keeper
      // goes by severity and not by what was filtered.
      ReportMessage(MSG_PRG, 5000, "hidden warning");
    }
    ReportMessage(MSG_PRG, 8002, "shown.bit");
    // The other thread's error prints in the log as usual but reaches neither keeper. The join
    // comes before the next report, so the order of the log lines is fixed.
    std::thread other([] { ReportMessage(MSG_PRG, 8002, "other.bit"); });
    other.join();
    EXPECT_EQ(inner.errors(), (std::vector<std::string>{"PRG-8002 ERROR: Cannot open file hidden.bit",
                                                        "PRG-8002 ERROR: Cannot open file shown.bit"}));
  }
  ReportMessage(MSG_PRG, 8002, "after.bit");
  // Three errors of this thread: hidden.bit and shown.bit from the inner block, then after.bit.
  EXPECT_EQ(outer.errors().size(), 3u);
  EXPECT_EQ(outer.errors().back(), "PRG-8002 ERROR: Cannot open file after.bit");
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"PRG-8002 ERROR: Cannot open file shown.bit",
                                                  "PRG-8002 ERROR: Cannot open file other.bit",
                                                  "PRG-8002 ERROR: Cannot open file after.bit"}));
  // With the three above, 43 errors have been reported. The keeper stops growing at kKeptMax, so
  // this check reaches the cap only while kKeptMax is no more than 43.
  for (int i = 0; i < 40; ++i) ReportMessage(MSG_PRG, 8002, "many.bit");
  EXPECT_EQ(outer.errors().size(), ErrorMessageKeeper::kKeptMax);
}

TEST_F(MessageTest, RepeatedWarningIsSuppressedAfterTenButWarningLogKeepsAll) {
  // Reports 1 to 10 print in full, the eleventh prints the notice in place of its text, and the
  // twelfth prints nothing. That makes 11 log lines against 12 in the warning log, which is not
  // shortened.
  for (int i = 0; i < 12; ++i) ReportMessage(MSG_PRG, 5000, "again");
  std::vector<std::string> expected(10, "PRG-5000 WARNING: again");
  expected.push_back("PRG-5000 Similar messages will be suppressed.");
  EXPECT_EQ(LogLines(), expected);
  EXPECT_EQ(WarnLines(), std::vector<std::string>(12, "PRG-5000 WARNING: again"));
  ASSERT_EQ(g_calls.size(), 11u);
  // The notice reaches the hook as well, as call number 11, but with level 0 and an empty tag, so
  // a hook cannot treat it as one more warning.
  EXPECT_EQ(g_calls[10].level, 0);
  EXPECT_EQ(g_calls[10].tag, "");

  // A new command starts the count again.
  ResetMessageRepeat();
  ReportMessage(MSG_PRG, 5000, "again");
  // The 11 lines from before and one new line in full. Without the reset the thirteenth report
  // would have stayed silent.
  EXPECT_EQ(LogLines().size(), 12u);
  EXPECT_EQ(LogLines().back(), "PRG-5000 WARNING: again");
}

TEST_F(MessageTest, RepeatCountingRules) {
  const struct {
    const char* name;
    std::function<void()> run;
    size_t log_lines;
  } cases[] = {
      {"eleven infos all shown", [] { for (int i = 0; i < 11; ++i) ReportMessage(MSG_PRG, 1000, "i"); }, 11},
      {"alternating keys never repeat",
       [] {
         // The two warnings take turns, so the run is never longer than one and all 12 lines
         // print. The count belongs to an unbroken run of one key, not to a total per key.
         for (int i = 0; i < 12; ++i) ReportMessage(MSG_PRG, i % 2 ? 5000 : 5001, "a", "b");
       },
       12},
      {"another message in between restarts the run",
       [] {
         // 9 + 1 + 9 = 19 lines. Had the info line not restarted the run, the second group would
         // pass ten and the notice would replace the rest.
         for (int i = 0; i < 9; ++i) ReportMessage(MSG_PRG, 8000, "e");
         ReportMessage(MSG_PRG, 1000, "break");
         for (int i = 0; i < 9; ++i) ReportMessage(MSG_PRG, 8000, "e");
       },
       19},
      {"filtered messages leave the run alone",
       [] {
         for (int i = 0; i < 10; ++i) ReportMessage(MSG_PRG, 8000, "e");
         ReportMessage(MSG_PRG, 0, "verbose, filtered");
         ReportMessage(MSG_PRG, 8000, "e");  // eleventh of the run: the notice
       },
       11},
  };
  for (const auto& c : cases) {
    CloseLogFile();
    ASSERT_TRUE(OpenLogFile(log_));
    // Opening the log again does not touch the repeat run, so it is reset separately. Otherwise
    // errors from one case would count towards the limit of the next.
    ResetMessageRepeat();
    c.run();
    EXPECT_EQ(LogLines().size(), c.log_lines) << c.name;
  }
  // Tells apart what the line count cannot: if the filtered message had restarted the run, the
  // last case would also give 11 lines, but the last one would be the full error.
  EXPECT_EQ(LogLines().back(), "PRG-8000 Similar messages will be suppressed.");
}

// Covers three ways for a key to be unknown: a module number out of range prints as UNKNOW,
// MSG_NONE prints a blank where prefix and dash would be, and a valid module without such a row
// prints its own prefix.
TEST_F(MessageTest, UnknownKeysPrintTheNotRegisteredLine) {
  const struct {
    MsgModule module;
    int32_t id;
    const char* line;
  } cases[] = {
      {16, 5, "MSG-8003 ERROR: The message id UNKNOW-5 have not been registered."},
      {-1, 7, "MSG-8003 ERROR: The message id UNKNOW-7 have not been registered."},
      {MSG_NONE, 12, "MSG-8003 ERROR: The message id  12 have not been registered."},
      {MSG_PRG, 4242, "MSG-8003 ERROR: The message id PRG-4242 have not been registered."},
      {MSG_HDL, 1, "MSG-8003 ERROR: The message id HDL-1 have not been registered."},
  };
  for (const auto& c : cases) {
    g_calls.clear();
    ReportMessage(c.module, c.id, "unused");
    // Exactly one hook call: the not-registered line takes the place of the message, and the
    // argument "unused" appears nowhere.
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].text, c.line);
    EXPECT_EQ(g_calls[0].level, 1);
    EXPECT_EQ(g_calls[0].tag, "MSG-8003");
  }
  EXPECT_EQ(LogLines().size(), std::size(cases));
  // These lines carry the word ERROR and level 1, yet they are written to the log only and not to
  // the warning log.
  EXPECT_TRUE(WarnLines().empty());
}

TEST_F(MessageTest, SecondRegistrationIsRefusedAndFirstKept) {
  RegisterMessage(MSG_GUI, 8701, Message::MSG_LEVEL_INFO, "replaced %s");
  // A module number out of range is dropped without a line, so the log holds only the refusal of
  // GUI-8701.
  RegisterMessage(99, 1, Message::MSG_LEVEL_ERROR, "ignored module");
  EXPECT_EQ(LogLines(), std::vector<std::string>{"MSG-8002 ERROR: The message GUI-8701 had been registered."});
  EXPECT_EQ(g_calls.at(0).tag, "MSG-8002");
  EXPECT_TRUE(WarnLines().empty());
  MsgInfo info;
  ASSERT_TRUE(LookupMessage(MSG_GUI, 8701, &info));
  // The refused call asked for an info row with another format. Severity, format, cause and advice
  // must all still be those of the first registration.
  EXPECT_EQ(info.severity, Message::MSG_LEVEL_ERROR);
  EXPECT_EQ(info.format, "Bits downloading failed");
  EXPECT_EQ(info.cause, "because the tracelens was acquiring data from device");
  EXPECT_EQ(info.advice, "Try to stop tracelens");
}

TEST_F(MessageTest, LongTextIsCutAtTheLimit) {
  // Any length above kMessageTextMax would do here. The limit counts the whole line, so the 11
  // characters of "PRG-1000 : " leave that much less room for the text.
  std::string big(400000, 'x');
  ReportMessage(MSG_PRG, 1000, big.c_str());
  auto lines = LogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), kMessageTextMax);
  EXPECT_EQ(lines[0].substr(0, 11), "PRG-1000 : ");
}

TEST_F(MessageTest, ReleasedCatalogueAnswersNotRegistered) {
  ReleaseMessages();
  EXPECT_EQ(MessageCount(MSG_PRG), 0u);
  ReportMessage(MSG_PRG, 8002, "a.bit");
  // Registering again works because the release has forgotten the keys; otherwise each row would
  // be refused as a duplicate. The log shows the same report before and after.
  RegisterMessageCatalogue();
  ReportMessage(MSG_PRG, 8002, "a.bit");
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"MSG-8003 ERROR: The message id PRG-8002 have not been registered.",
                                                  "PRG-8002 ERROR: Cannot open file a.bit"}));
}

TEST_F(MessageTest, ConcurrentReportsAndFiltersKeepLinesWhole) {
  SetLogHook(nullptr);  // the recording hook is for one thread
  constexpr int kThreads = 4, kReports = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kReports; ++i) {
        ReportMessage(MSG_PRG, 1000, "worker line");
        if (t == 0) {
          // Switches a filter of another module on and off while all the threads report to PRG. No
          // PRG line may be lost through it, which the total of 4 * 500 = 2000 lines checks.
          SetMessageFilter(MSG_GUI, 0);
          ClearMessageFilter(MSG_GUI);
        }
        ResetMessageRepeat();
      }
    });
  }
  for (auto& th : threads) th.join();
  auto lines = LogLines();
  EXPECT_EQ(lines.size(), static_cast<size_t>(kThreads * kReports));
  // The count above finds lost or extra lines; this finds lines of two threads mixed into each
  // other.
  for (const auto& l : lines) ASSERT_EQ(l, "PRG-1000 : worker line");
}

TEST_F(MessageTest, OpeningAnUncreatableLogIsReportedAsUsr8003) {
  CloseLogFile();
  SetLogHook(RecordingHook);
  // The directory "missing" does not exist, so neither the log nor its warning log can be created
  // below it.
  std::string bad = (dir_ / "missing" / "q.log").string();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(OpenLogFileReported(bad));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("create logfile " + bad + " failed"), std::string::npos);
  // One call, two reports: first for the log, then for the warning log with "w" at the end of the
  // path.
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].text, "USR-8003 ERROR: Cannot write file " + bad + ".");
  EXPECT_EQ(g_calls[1].text, "USR-8003 ERROR: Cannot write file " + bad + "w.");
}

// ---- the catalogue ----------------------------------------------------------

class CatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (MessageCount(MSG_PRG) == 0) RegisterMessageCatalogue();
  }
  // EXPECT_TRUE and not ASSERT_TRUE, because a fatal assertion cannot be used in a function that
  // returns a value. A missing key therefore fails the test but still returns the severity of an
  // unfilled MsgInfo.
  static Message::Msg_Level Severity(MsgModule m, int32_t id) {
    MsgInfo info;
    EXPECT_TRUE(LookupMessage(m, id, &info)) << GetModulePrefix(m) << id;
    return info.severity;
  }
};

TEST_F(CatalogueTest, RowCountsPerModule) {
  const struct {
    MsgModule module;
    size_t rows;
  } cases[] = {{MSG_USR, 348}, {MSG_UTL, 33}, {MSG_PRG, 167}, {MSG_GUI, 90}, {MSG_RUN, 79}};
  size_t total = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(MessageCount(c.module), c.rows) << GetModulePrefix(c.module);
    total += MessageCount(c.module);
  }
  // 348 + 33 + 167 + 90 + 79 = 717. A row added to the catalogue changes its module's count above
  // and this sum.
  EXPECT_EQ(total, 717u);  // 716 rows and the pin-mode warning PRG-5107
  for (MsgModule m : {MSG_NONE, MSG_HDL, MSG_SYN, MSG_PHY, MSG_OPT, MSG_TMR, MSG_BIT, MSG_PWR, MSG_ARC, MSG_PRJ}) {
    EXPECT_EQ(MessageCount(m), 0u) << m;
  }
}

TEST_F(CatalogueTest, VerbatimRowsAndSeverities) {
  const struct {
    MsgModule module;
    int32_t id;
    Message::Msg_Level severity;
    const char* format;
  } cases[] = {
      {MSG_PRG, 0, Message::MSG_LEVEL_VERBOSE, "%s"},
      {MSG_PRG, 1, Message::MSG_LEVEL_VERBOSE, "%s %s"},
      {MSG_PRG, 3005, Message::MSG_LEVEL_INFO, "\nList all device settings:\n\ttosk_mspi_prog = %d\n\ttosk_sda_gpio = %d"},
      {MSG_PRG, 5011, Message::MSG_LEVEL_WARNING, "%s The start address for golden bit is fixed, no need to spectify"},
      {MSG_PRG, 8519, Message::MSG_LEVEL_ERROR,
       "the option \"%s\" value %s is invalid in bitgen property, using default value %s."},
      {MSG_PRG, 9531, Message::MSG_LEVEL_ERROR, "PHY Configuration: %s"},
      {MSG_GUI, 8212, Message::MSG_LEVEL_INFO, "Bram data is saved to: %s."},
      {MSG_GUI, 8351, Message::MSG_LEVEL_INFO, "Failed to export the tcl script for %s"},
      {MSG_GUI, 9002, Message::MSG_LEVEL_WARNING,
       "Failed to identify the Language Template files, or the configuration file decryption failure."},
      {MSG_RUN, 1003, Message::MSG_LEVEL_INFO, "finish command \"%s\" in %s"},
      {MSG_RUN, 7001, Message::MSG_LEVEL_CRITICAL_WARNING, "%s"},
      {MSG_USR, 8011, Message::MSG_LEVEL_ERROR, "%s: invalid option %s."},
      {MSG_UTL, 9988, Message::MSG_LEVEL_ERROR, "%s"},
  };
  for (const auto& c : cases) {
    MsgInfo info;
    ASSERT_TRUE(LookupMessage(c.module, c.id, &info)) << GetModulePrefix(c.module) << c.id;
    EXPECT_EQ(info.severity, c.severity) << GetModulePrefix(c.module) << c.id;
    // Formats are compared character for character, line breaks and tabs included, so an edit to
    // one of these catalogue texts has to be made here too.
    EXPECT_EQ(info.format, c.format) << GetModulePrefix(c.module) << c.id;
  }
}

TEST_F(CatalogueTest, SeverityBandsOfListedKeys) {
  // PRG 5000-5200: warnings except the two CRC checks.
  for (int32_t id : {5000, 5001, 5002, 5007, 5010, 5013, 5101, 5106, 5107, 5200}) {
    EXPECT_EQ(Severity(MSG_PRG, id), Message::MSG_LEVEL_WARNING) << id;
  }
  EXPECT_EQ(Severity(MSG_PRG, 5008), Message::MSG_LEVEL_CRITICAL_WARNING);
  EXPECT_EQ(Severity(MSG_PRG, 5009), Message::MSG_LEVEL_CRITICAL_WARNING);
  // Keys given only with their severity: range ends of the lists.
  const struct {
    MsgModule module;
    int32_t id;
    Message::Msg_Level severity;
  } cases[] = {
      {MSG_RUN, 8025, Message::MSG_LEVEL_ERROR},   {MSG_RUN, 9991, Message::MSG_LEVEL_ERROR},
      {MSG_RUN, 6019, Message::MSG_LEVEL_WARNING}, {MSG_RUN, 1108, Message::MSG_LEVEL_INFO},
      {MSG_RUN, 13, Message::MSG_LEVEL_VERBOSE},   {MSG_USR, 8700, Message::MSG_LEVEL_ERROR},
      {MSG_USR, 8466, Message::MSG_LEVEL_CRITICAL_WARNING}, {MSG_USR, 6002, Message::MSG_LEVEL_CRITICAL_WARNING},
      {MSG_USR, 8452, Message::MSG_LEVEL_WARNING}, {MSG_USR, 1600, Message::MSG_LEVEL_INFO},
      {MSG_UTL, 9950, Message::MSG_LEVEL_ERROR},   {MSG_UTL, 9999, Message::MSG_LEVEL_ERROR},
  };
  // Severity comes from the row and cannot be worked out from the number: USR-8452 is a warning,
  // USR-8466 a critical warning and USR-8700 an error.
  for (const auto& c : cases) EXPECT_EQ(Severity(c.module, c.id), c.severity) << GetModulePrefix(c.module) << c.id;
}

TEST_F(CatalogueTest, CauseAndAdviceOnlyWhereGiven) {
  size_t with_texts = 0;
  for (MsgModule m : {MSG_USR, MSG_UTL, MSG_PRG, MSG_GUI, MSG_RUN}) {
    for (int32_t id = 0; id < 10000; ++id) {
      // Declared inside the loop so that each lookup starts with empty texts; a cause left from an
      // earlier row could otherwise be counted again.
      MsgInfo info;
      if (LookupMessage(m, id, &info) && (!info.cause.empty() || !info.advice.empty())) ++with_texts;
    }
  }
  EXPECT_EQ(with_texts, 12u);
  MsgInfo info;
  ASSERT_TRUE(LookupMessage(MSG_USR, 6002, &info));
  // Cause and advice are independent: this row has advice without a cause, and the scan above
  // counts a row that has either.
  EXPECT_EQ(info.cause, "");
  EXPECT_EQ(info.advice, "Please verify input netlist before proceeding.");
}

TEST_F(CatalogueTest, KeyTextsCarryNoKeyDigitsAndPinModeRowTakesTwoTexts) {
  MsgInfo info;
  ASSERT_TRUE(LookupMessage(MSG_PRG, 1500, &info));
  EXPECT_EQ(info.severity, Message::MSG_LEVEL_INFO);
  // The first "%s" stands at position 0, so the second search starts at 1 to step past it. With a
  // single text placeholder there is no place in the row for a key.
  EXPECT_EQ(info.format.find("%s"), 0u);                  // the operation
  EXPECT_EQ(info.format.find("%s", 1), std::string::npos);  // nothing else
  ASSERT_TRUE(LookupMessage(MSG_PRG, 5107, &info));
  EXPECT_EQ(info.format, "Pin setting %s: unknown mode %s, the setting is unchanged.");
}

}  // namespace

namespace {

// A hook may itself report (a window that turns a line into another
// message): no lock is held while lines are written.
bool g_in_hook = false;
std::vector<std::string> g_reentrant_lines;
void ReportingHook(const char* text, int, const char*) {
  // Recorded before the check below, so the nested report's line is kept too.
  g_reentrant_lines.push_back(text);
  // Ends the recursion: the report made below calls this hook again, and without the flag each
  // call would report once more without end.
  if (g_in_hook) return;
  g_in_hook = true;
  ReportMessage(MSG_GUI, 1001, "from the hook");
  g_in_hook = false;
}

TEST(MessageHook, HookMayReportWithoutDeadlock) {
  if (MessageCount(MSG_PRG) == 0) RegisterMessageCatalogue();
  ResetMessageRepeat();
  SetLogHook(ReportingHook);
  ReportMessage(MSG_PRG, 8000, "outer");
  SetLogHook(nullptr);
  // The outer line comes first because the hook stores its text before it reports. If reporting
  // held a lock while it called the hook, the nested report would hang instead of failing.
  EXPECT_EQ(g_reentrant_lines, (std::vector<std::string>{"PRG-8000 ERROR: outer", "GUI-1001 : from the hook"}));
}

}  // namespace
