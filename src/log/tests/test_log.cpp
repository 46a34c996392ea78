/*
 * Checks that log lines reach their outputs and that key values are replaced before they get
 * there. Two fixtures guard process-wide state: one closes the log files and resets the echo flag,
 * the other empties the diagnostic queue and lowers its verbosity. The file tests write through
 * the public functions, then read back the files, captured standard output and a recording hook.
 * The masking tests mostly need no fixture: they run tables of input and expected text through the
 * command-line, word-list and message functions, and add generated noise. A last test joins both
 * halves by sending keys through the writers.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/log.h"
#include "test_support.h"

using qn_test::ReadFile;
using qn_test::TempDir;

namespace {

// Holds its own copies of the text and tag, so a test can compare them after the logging call has
// returned.
struct HookCall {
  std::string text;
  int level;
  std::string tag;
};
// Global because LogHook is a plain function pointer with no context argument to carry a test's
// own container. It outlives a single test, so SetUp of LogFileTest empties it.
std::vector<HookCall> g_calls;
void RecordingHook(const char* text, int level, const char* tag) { g_calls.push_back({text, level, tag}); }

// The open files, the hook and consoleEcho belong to the process, not to a test, so what one test
// leaves set would show up in the next.
class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    consoleEcho = false;
  }
  // Runs before the member dir is destroyed, so the log files are closed while their directory
  // object still exists. Closing also removes RecordingHook, and it runs even when an ASSERT has
  // ended the test early.
  void TearDown() override {
    CloseLogFile();
    consoleEcho = false;
  }
  TempDir dir;
};

TEST_F(LogFileTest, LinesGoToLogWarningLogEchoAndHook) {
  std::string name = (dir / "run.log").string();
  ASSERT_TRUE(OpenLogFile(name));
  EXPECT_TRUE(IsLogFileOpen());
  EXPECT_TRUE(IsWarningLogOpen());
  SetLogHook(RecordingHook);
  // The echo must be on and the capture started before the first write. The capture is fetched
  // before the ASSERT further down, so a failure there cannot leave standard output redirected.
  consoleEcho = true;
  testing::internal::CaptureStdout();
  WriteLogLine("PRG-8002 ERROR: Cannot open file a.bit", 1, "PRG-8002");
  WriteWarningLog("PRG-8002 ERROR: Cannot open file a.bit");
  WriteLogLine("plain line");
  std::string out = testing::internal::GetCapturedStdout();

  // Read while the log is still open: this works because a line is flushed as it is written.
  EXPECT_EQ(ReadFile(name), "PRG-8002 ERROR: Cannot open file a.bit\nplain line\n");
  EXPECT_EQ(ReadFile(name + "w"), "PRG-8002 ERROR: Cannot open file a.bit\n");
  EXPECT_EQ(out, "PRG-8002 ERROR: Cannot open file a.bit\nplain line\n");
  // Three writes but two hook calls, because WriteWarningLog does not reach the hook. It is an
  // ASSERT since the next checks index the vector.
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].text, "PRG-8002 ERROR: Cannot open file a.bit");
  EXPECT_EQ(g_calls[0].level, 1);
  EXPECT_EQ(g_calls[0].tag, "PRG-8002");
  // The plain line was written without level and tag, so the hook sees the defaults, 0 and the
  // empty text.
  EXPECT_EQ(g_calls[1].level, 0);
  EXPECT_EQ(g_calls[1].tag, "");
}

TEST_F(LogFileTest, ReopenReplacesEarlierContent) {
  std::string name = (dir / "a.log").string();
  ASSERT_TRUE(OpenLogFile(name));
  WriteLogLine("first run");
  CloseLogFile();
  ASSERT_TRUE(OpenLogFile(name));
  WriteLogLine("second run");
  CloseLogFile();
  EXPECT_EQ(ReadFile(name), "second run\n");
}

// The folder is never created, so both the main and the warning log fail to open. The hook is
// installed before the attempt and must survive it.
TEST_F(LogFileTest, FileThatCannotBeCreatedIsReportedAndWorkGoesOn) {
  std::string name = (dir / "no_such_folder" / "x.log").string();
  std::vector<std::string> failed;
  SetLogHook(RecordingHook);
  consoleEcho = true;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(OpenLogFile(name, &failed));
  std::string err = testing::internal::GetCapturedStderr();
  // The main file is tried first and the warning log second, whatever became of the first; the
  // list of failed names keeps the same order.
  EXPECT_EQ(err, "create logfile " + name + " failed\ncreate logfile " + name + "w failed\n");
  EXPECT_EQ(failed, (std::vector<std::string>{name, name + "w"}));
  EXPECT_FALSE(IsLogFileOpen());

  testing::internal::CaptureStdout();
  WriteLogLine("still echoed", 3, "PRG-5000");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "still echoed\n");
  // The only call comes from the line written afterwards, so the two failure notices went to
  // standard error without passing through the hook.
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].tag, "PRG-5000");
}

TEST_F(LogFileTest, AfterCloseOnlyTheConsoleGetsLines) {
  std::string name = (dir / "c.log").string();
  ASSERT_TRUE(OpenLogFile(name));
  SetLogHook(RecordingHook);
  WriteLogLine("before close");
  CloseLogFile();
  consoleEcho = true;
  testing::internal::CaptureStdout();
  WriteLogLine("after close");
  // Written with the echo on, yet the captured output holds a single line: the warning log has no
  // console echo, and with its file closed the text goes nowhere.
  WriteWarningLog("after close");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "after close\n");
  EXPECT_EQ(ReadFile(name), "before close\n");
  EXPECT_EQ(ReadFile(name + "w"), "");
  EXPECT_EQ(g_calls.size(), 1u);  // the hook went with the files
}

// The queue, the verbosity and the debug switch are process-wide. SetUp does not touch the switch,
// and TearDown turns it off again for the next test.
class DiagnosticLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearLogQueue();
    SetLogVerbosity(0);
  }
  void TearDown() override {
    ClearLogQueue();
    SetLogVerbosity(0);
    SetDebugLogEnabled(false);
  }
};

TEST_F(DiagnosticLogTest, StartsSilentAndQueuesNothing) {
  EXPECT_FALSE(IsDebugLogEnabled());
  EXPECT_EQ(GetLogVerbosity(), 0);
  // Level 2 is above verbosity 0, so even an error is dropped here.
  LogPrintf(2, "Commands", "can not open system.db");
  LogMemoryUsage("after command");
  EXPECT_EQ(LogQueueSize(), 0u);
}

// Covers two separate rules: how a level becomes a letter, and which levels LogPrintf lets
// through.
TEST_F(DiagnosticLogTest, VerbosityGatesLevelsAndLettersFollowLevels) {
  SetLogVerbosity(7);
  const struct {
    int level;
    char letter;
  } cases[] = {{0, ' '}, {1, 'F'}, {2, 'E'}, {3, 'W'}, {4, 'I'}, {5, 'D'}, {6, 'V'}, {7, '-'}, {9, '-'}};
  // Level 9 is above the verbosity of 7 and is still expected in the queue: EnqueueLogRecord does
  // not filter, LogPrintf does. Levels beyond 7 share the letter '-'. The snapshot is oldest
  // first, so record i belongs to case i.
  for (const auto& c : cases) EnqueueLogRecord(c.level, "System", "x");
  auto records = SnapshotLogQueue();
  ASSERT_EQ(records.size(), std::size(cases));
  for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].level, cases[i].letter) << i;

  ClearLogQueue();
  SetLogVerbosity(3);
  // With verbosity 3 this level 4 line is dropped, while the level 3 line below is kept, because a
  // level equal to the verbosity passes.
  LogPrintf(4, "Commands", "start  command: %s", "download");
  LogPrintf(3, "Commands", "thread[%zu] create tcl_interlp", static_cast<size_t>(7));
  records = SnapshotLogQueue();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].text, "thread[7] create tcl_interlp");
  EXPECT_EQ(records[0].module, "Commands");
  // The bound is about 1.7e15. A time stored in seconds (about 1.7e9) or milliseconds (about
  // 1.7e12) would fail it. The LL suffix keeps the product out of 32-bit arithmetic, where it
  // would overflow.
  EXPECT_GT(records[0].time, 1700000000LL * 1000000);  // microseconds since 1970
}

// Sends 5000 characters down both paths, the formatted one and the direct one; both must keep
// exactly the first 4095. The second record also shows that a null module is copied out as the
// empty text.
TEST_F(DiagnosticLogTest, LongTextIsCutAt4095) {
  SetLogVerbosity(6);
  std::string big(5000, 'a');
  LogPrintf(4, "Main", "%s", big.c_str());
  EnqueueLogRecord(4, nullptr, big.c_str());
  auto records = SnapshotLogQueue();
  ASSERT_EQ(records.size(), 2u);
  for (const auto& r : records) EXPECT_EQ(r.text, std::string(4095, 'a'));
  EXPECT_EQ(records[1].module, "");
}

// The gate and the record's level differ: verbosity 4 is enough, although the record is queued at
// level 5, letter 'D', which LogPrintf would still drop at that verbosity.
TEST_F(DiagnosticLogTest, MemoryUsageLineNeedsVerbosityFour) {
  SetLogVerbosity(3);
  LogMemoryUsage("cmd");
  EXPECT_EQ(LogQueueSize(), 0u);
  SetLogVerbosity(4);
  LogMemoryUsage("cmd");
  auto records = SnapshotLogQueue();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, 'D');
  EXPECT_EQ(records[0].module, "Memory");
  EXPECT_THAT(records[0].text,
              testing::MatchesRegex("cmd reserved_mem= *[0-9]+ MB used_mem= *[0-9]+ MB peak_mem= *[0-9]+ MB"));
}

// A braced value at the top level is replaced braces and all, so "-aes_key {0011 2233}" becomes
// "-aes_key ******". Inside another word just the content goes, so "t {encrypt -key {a b}}" keeps
// its inner braces, which belong to the outer text. For key file options the value decides: 16
// hexadecimal digits are masked, while "abc123" is too short and "/tmp/0011..." has other
// characters, so both stay. A key option at the end of the line has no value, and nothing changes.
TEST(SecretMask, KeyValuesAreMaskedEverythingElseKept) {
  const struct {
    const char* line;
    const char* masked;
  } cases[] = {
      {"encrypt -mode aes128 -key 00112233445566778899AABBCCDDEEFF -plain_bit a.bit",
       "encrypt -mode aes128 -key ****** -plain_bit a.bit"},
      {"encrypt -aes_key {0011 2233} -hmac_key \"ab cd\" -o x.bit", "encrypt -aes_key ****** -hmac_key ****** -o x.bit"},
      {"aes_encrypt -KEY 0a0b -key_file k.txt -key_exp e.txt", "aes_encrypt -KEY ****** -key_file k.txt -key_exp e.txt"},
      {"ps_efuse_operate -w -l {aes_key:0123ABCD user:12} -cable 0",
       "ps_efuse_operate -w -l {aes_key:****** user:12} -cable 0"},
      {"ps_efuse_operate -w -l {key 0123 hmac_key=ffff lock:1}", "ps_efuse_operate -w -l {key ****** hmac_key=****** lock:1}"},
      {"ps_efuse_operate -l {{aes_key 99} {user 1}}", "ps_efuse_operate -l {{aes_key ******} {user 1}}"},
      {"ps_efuse_operate -w -l {enc_key0:00ff ENC_KEY1 1 enc_key0__crc:1 enc_key0_invld:1}",
       "ps_efuse_operate -w -l {enc_key0:****** ENC_KEY1 ****** enc_key0__crc:1 enc_key0_invld:1}"},
      {"program_efuse DECRYPT_KEY 0xFFEE -chip X -spd 1", "program_efuse DECRYPT_KEY ****** -chip X -spd 1"},
      {"program_efuse -chip X DNA 0x12", "program_efuse -chip X DNA 0x12"},
      {"encrypt -comment -key 12; encrypt -key 34\nencrypt -key {56}", "encrypt -comment -key ******; encrypt -key ******\nencrypt -key ******"},
      {"download -bit a.bit -mode jtag -spd 6", "download -bit a.bit -mode jtag -spd 6"},
      {"encrypt -key", "encrypt -key"},
      {"encrypt -key {unterminated 12", "encrypt -key ******"},
      {"encrypt -comment {b -key 99 -o x", "encrypt -comment {b -key ****** -o x"},
      {"t {encrypt -key {a b}}", "t {encrypt -key {******}}"},
      // The nested line of aes_encrypt as Tcl quotes it in an error trace.
      {"while executing\n\"encrypt -mode aes128 -key 00112233 -key_file {k [exit 3].txt} -plain_bin p.bin\"",
       "while executing\n\"encrypt -mode aes128 -key ****** -key_file {k [exit 3].txt} -plain_bin p.bin\""},
      {"encrypt -mode aes128 -key \\{0011 -plain_bin {a b.bin}", "encrypt -mode aes128 -key ****** -plain_bin {a b.bin}"},
      {"aes_encrypt -key_file {k [exit 3].txt} -key 0011", "aes_encrypt -key_file {k [exit 3].txt} -key ******"},
      // Abbreviated key options: refused by the parser, the key still follows.
      {"encrypt -ke 00112233 -mode aes128", "encrypt -ke ****** -mode aes128"},
      {"encrypt -k 00112233 -mode aes128", "encrypt -k ****** -mode aes128"},
      {"encrypt -KE=00112233 -mode aes128", "encrypt -KE=****** -mode aes128"},
      {"catch {encrypt -mode aes128 -ke 0011}", "catch {encrypt -mode aes128 -ke ******}"},
      {"encrypt -aes_ke 0011 -hmac_k 2233", "encrypt -aes_ke ****** -hmac_k ******"},
      {"invalid option -ke.\n    while executing\n\"encrypt -ke 0011 -mode aes128\"",
       "invalid option -ke.\n    while executing\n\"encrypt -ke ****** -mode aes128\""},
      // Options that only share letters with a key option stay.
      {"encrypt -key_file k.txt -key_exp e.txt -kvlink 1 -bake 2", "encrypt -key_file k.txt -key_exp e.txt -kvlink 1 -bake 2"},
      // Key text given where a key file was meant is masked; file names stay,
      // also a short hex one.
      {"encrypt -mode aes128 -key_file 000102030405060708090a0b0c0d0e0f -plain_bit t.bit",
       "encrypt -mode aes128 -key_file ****** -plain_bit t.bit"},
      {"hmac_bit -input a.bit -hkey_file 0x00112233445566778899AABBCCDDEEFF -output b.bit",
       "hmac_bit -input a.bit -hkey_file ****** -output b.bit"},
      {"encrypt -hmac_key_file {00112233445566778899aabbccddeeff} -key_exp 0011223344556677",
       "encrypt -hmac_key_file ****** -key_exp ******"},
      {"start command \"encrypt -key_file 00112233445566778899aabbccddeeff\"", "start command \"encrypt -key_file ******\""},
      {"encrypt -key_file 0011.txt -key_file abc123 -key_file /tmp/00112233445566778899",
       "encrypt -key_file 0011.txt -key_file abc123 -key_file /tmp/00112233445566778899"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MaskSecretOptions(c.line), c.masked) << c.line;
    EXPECT_EQ(MaskSecretOptions(std::string(c.line)), c.masked) << c.line;
    // The yes/no answer has to agree with the masking: true exactly when the masked line differs
    // from the input. Both overloads are checked because callers may hold either kind of string.
    EXPECT_EQ(HasSecretOptions(c.line), std::string(c.line) != c.masked) << c.line;
    EXPECT_EQ(HasSecretOptions(std::string(c.line)), std::string(c.line) != c.masked) << c.line;
  }
}

}  // namespace

namespace {

// Masking before joining matters for "-key" with the single word "00 11 22": once joined, just
// "00" would look like the value. It also stops the unbalanced "{unbalanced" from swallowing the
// "-hmac_key" after it. In "{aes_key :5EC2}" the colon is glued to the value, not standing alone,
// so it is masked along with it.
TEST(SecretMask, CommandWordsAreMaskedWordByWord) {
  // Words as the dispatcher receives them: a -l value is one word holding a
  // list, whose braces are gone once the words are joined.
  const struct {
    std::vector<std::string> words;
    const char* masked;
  } cases[] = {
      {{"ps_efuse_operate", "-w", "-l", "csu_jtag_dis:1 aes_key:00112233", "-chip", "X"},
       "ps_efuse_operate -w -l csu_jtag_dis:1 aes_key:****** -chip X"},
      {{"ps_efuse_operate", "-l", "aes_key 1234 user:1"}, "ps_efuse_operate -l aes_key ****** user:1"},
      {{"ps_efuse_operate", "-l", "a:1 b:2 hmac_key=FFEE"}, "ps_efuse_operate -l a:1 b:2 hmac_key=******"},
      {{"ps_efuse_operate", "-l", "aes_key: 5EC2 lock:1"}, "ps_efuse_operate -l aes_key: ****** lock:1"},
      {{"ps_efuse_operate", "-l", "aes_key : 5EC2 lock:1"}, "ps_efuse_operate -l aes_key : ****** lock:1"},
      {{"ps_efuse_operate", "-l", "{aes_key :5EC2} lock:1"}, "ps_efuse_operate -l {aes_key ******} lock:1"},
      {{"encrypt", "-key", "00 11 22", "-o", "x.bit"}, "encrypt -key ****** -o x.bit"},
      {{"encrypt", "-aes_key", "{unbalanced", "-hmac_key", "\"q"}, "encrypt -aes_key ****** -hmac_key ******"},
      {{"program_efuse", "DECRYPT_KEY", "0xFFEE", "-chip", "X"}, "program_efuse DECRYPT_KEY ****** -chip X"},
      {{"download", "-bit", "a b.bit", "-l", "x:1"}, "download -bit a b.bit -l x:1"},
      {{"encrypt", "-key_file", "000102030405060708090a0b0c0d0e0f", "-mode", "aes128"},
       "encrypt -key_file ****** -mode aes128"},
      {{"encrypt", "-key"}, "encrypt -key"},
      {{"-key"}, "-key"},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskSecretWords(c.words), c.masked) << c.masked;
  // The words that hold a key, by the same rule (1: holds one).
  const struct {
    std::vector<std::string> words;
    const char* flags;
  } found[] = {
      {{"encrypt", "-mode", "aes128", "-key", "0011", "-plain_bin", "p.bin"}, "0000100"},
      {{"encrypt", "-ke", "0011", "-mode", "aes128"}, "00100"},
      {{"program_efuse", "DECRYPT_KEY", "0xFFEE", "-chip", "X"}, "00100"},
      {{"program_efuse", "-chip", "X", "DECRYPT_KEY", "0xFFEE"}, "00001"},
      {{"program_efuse", "DNA", "0x12"}, "000"},
      {{"ps_efuse_operate", "-w", "-l", "user:1 aes_key:0011"}, "0001"},
      {{"ps_register_operate", "-w", "-name", "EFUSE_CSUM0", "-data", "c5d1"}, "000001"},
      {{"eval", "encrypt -key 0011"}, "01"},
      {{"download", "-bit", "a.bit", "-key_file", "k.txt"}, "00000"},
      {{"encrypt", "-key_file", "000102030405060708090a0b0c0d0e0f"}, "001"},
      {{}, ""},
  };
  for (const auto& c : found) {
    // Turning the flags into text also checks their number, and the failure message prints the
    // masked words.
    std::string flags;
    for (bool b : FindSecretWords(c.words)) flags += b ? '1' : '0';
    EXPECT_EQ(flags, c.flags) << MaskSecretWords(c.words);
  }
  // Source lines: a name and its value split by a blank separator.
  EXPECT_EQ(MaskSecretOptions("ps_efuse_operate -l {aes_key : 5EC2 lock:1}"),
            "ps_efuse_operate -l {aes_key : ****** lock:1}");
  // The colon ends the item "aes_key:", so nothing is left in it to mask and the next item is
  // taken as the value.
  EXPECT_EQ(MaskSecretOptions("ps_efuse_operate -l {aes_key: 5EC2}"), "ps_efuse_operate -l {aes_key: ******}");
}

// The noise alphabet has no 'k', digit or capital letter. So the noise cannot form a key option of
// its own, and the searched text can come from nowhere but the key value.
TEST(SecretMask, ArbitraryTextNeverBreaksAndKeyValuesNeverSurvive) {
  // Generated lines from Tcl-significant characters around one key option.
  const char alphabet[] = "ab -{}\"\\;\n:=l";
  // A fixed seed gives the same 3000 lines on every run, so a failing line can be reproduced.
  uint32_t seed = 12345;
  // The comma operator advances the seed and then returns bits 16 to 30, a number from 0 to 32767.
  // Unsigned arithmetic wraps by definition, and the low bits of such a generator repeat too
  // quickly to be useful.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  for (int n = 0; n < 3000; ++n) {
    std::string noise;
    // Up to 23 characters, possibly none; the subtraction leaves out the array's terminating zero.
    for (int len = next() % 24; len > 0; --len) noise.push_back(alphabet[next() % (sizeof alphabet - 1)]);
    // The leading noise may open a brace or quote that hides the second command from the Tcl
    // reading. The blanks around "-key" and its value keep both as whole tokens for the flat
    // reading, which finds them regardless.
    std::string line = "encrypt " + noise + " ; encrypt -key 5EC12E7 " + noise;
    std::string masked = MaskSecretOptions(line);
    EXPECT_EQ(masked.find("5EC12E7"), std::string::npos) << line;
    EXPECT_TRUE(HasSecretOptions(line));
    MaskSecretOptions(noise);  // must simply return
  }
}

}  // namespace

namespace {

// 14 hexadecimal digits, too short to count as key text by itself, so in these tests the option or
// field name must trigger the mask. It contains digits, which the message reading accepts as a
// possible value.
constexpr const char* kHex = "5EC12E75EC12E7";

// In "[program_efuse DECRYPT_KEY 0x...]" the closing bracket is glued to the value and must
// survive. With "-data" ahead of "-name", the value can be judged only after the whole command has
// been seen, so -data is handled in a second pass.
TEST(SecretMask, KeysNestedJoinedOrNamedElsewhereAreMasked) {
  // Each line holds kHex as a key value; nothing of it may stay, the rest
  // of the line stays as written.
  const struct {
    const char* line;
    const char* masked;
  } cases[] = {
      {"catch {program_efuse DECRYPT_KEY 0x5EC12E75EC12E7}", "catch {program_efuse DECRYPT_KEY ******}"},
      {"eval program_efuse DECRYPT_KEY 5EC12E75EC12E7 -chip X", "eval program_efuse DECRYPT_KEY ****** -chip X"},
      {"puts \"[catch {program_efuse DECRYPT_KEY 0x5EC12E75EC12E7}]\"",
       "puts \"[catch {program_efuse DECRYPT_KEY ******}]\""},
      {"set r [program_efuse DECRYPT_KEY 0x5EC12E75EC12E7]", "set r [program_efuse DECRYPT_KEY ******]"},
      {"if {1} {catch {encrypt -key 5EC12E75EC12E7 -o x}}", "if {1} {catch {encrypt -key ****** -o x}}"},
      {"encrypt -key=5EC12E75EC12E7 -o x", "encrypt -key=****** -o x"},
      {"encrypt -aes_key:5EC12E75EC12E7", "encrypt -aes_key:******"},
      {"ps_efuse_operate -w -name enc_key0 -data 5EC12E75EC12E7", "ps_efuse_operate -w -name enc_key0 -data ******"},
      {"ps_efuse_operate -w -data 5EC12E75EC12E7 -name ENC_KEY1", "ps_efuse_operate -w -data ****** -name ENC_KEY1"},
      {"ps_register_operate -w -name EFUSE_CSUM3 -data 5EC12E75EC12E7",
       "ps_register_operate -w -name EFUSE_CSUM3 -data ******"},
      {"ps_register_operate -w -l {EFUSE_CSUM1:5EC12E75EC12E7 JTAG_CTRL:0}",
       "ps_register_operate -w -l {EFUSE_CSUM1:****** JTAG_CTRL:0}"},
      {"catch {ps_efuse_operate -w -l {enc_key0=5EC12E75EC12E7}}", "catch {ps_efuse_operate -w -l {enc_key0=******}}"},
      {"ps_efuse_operate -w -l {enc_key0: 5EC12E75EC12E7}", "ps_efuse_operate -w -l {enc_key0: ******}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MaskSecretOptions(c.line), c.masked) << c.line;
    EXPECT_TRUE(HasSecretOptions(c.line)) << c.line;
    // The message reading must hide the key in these lines too; here just its absence is checked,
    // not the exact result.
    EXPECT_EQ(MaskSecretText(c.line).find(kHex), std::string::npos) << c.line;
  }
  // Names alone, and -data of a field that holds no key, are kept.
  for (const char* kept : {"ps_efuse_operate -r -l {enc_key0 enc_key1}", "read_efuse DECRYPT_KEY -chip X",
                           "ps_register_operate -w -name JTAG_CTRL -data 0x12"}) {
    // In "enc_key0 enc_key1" the word after the name is itself a key name, so it is no value;
    // after "DECRYPT_KEY" comes an option, which is no value either.
    EXPECT_EQ(MaskSecretOptions(kept), kept);
    EXPECT_FALSE(HasSecretOptions(kept)) << kept;
  }
}

// In messages a value needs a digit or at least 8 characters, all hexadecimal. "deadbeefdeadbeef"
// has no digit but is long enough, whereas "or" and "haven't" stay. The full stop after the first
// key is part of the same word and disappears with it. "enc_key0," ends in a comma, so it does not
// count as a field name.
TEST(SecretMask, MessagesThatRepeatInputAreMaskedHelpTextIsNot) {
  const struct {
    const char* text;
    const char* masked;
  } cases[] = {
      {"USR-8011 ERROR: encrypt: invalid option -key=5EC12E75EC12E7.", "USR-8011 ERROR: encrypt: invalid option -key=******"},
      {"PRG-8001 ERROR: enc_key0=5EC12E75EC12E7  not in PS side Efsue area.",
       "PRG-8001 ERROR: enc_key0=******  not in PS side Efsue area."},
      {"invoked from within \"program_efuse DECRYPT_KEY deadbeefdeadbeef\"",
       "invoked from within \"program_efuse DECRYPT_KEY ******\""},
      // Help and plain messages: placeholders and words are no values.
      {"options: -mode <string> -key <string> -key_file <string>", "options: -mode <string> -key <string> -key_file <string>"},
      {"Encrypts a bitstream with AES using -key or -key_file and writes", 
       "Encrypts a bitstream with AES using -key or -key_file and writes"},
      {"PRG-8000 ERROR: encrypt key has been locked", "PRG-8000 ERROR: encrypt key has been locked"},
      {"PRG-8000 ERROR: Input reg type mfg_key haven't found", "PRG-8000 ERROR: Input reg type mfg_key haven't found"},
      {"PRG-1000 : item enc_key0, data        0", "PRG-1000 : item enc_key0, data        0"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskSecretText(c.text), c.masked) << c.text;
}

TEST_F(LogFileTest, EveryWriterMasksKeyValues) {
  // Hides the fixture's dir and is destroyed at the end of the test body, before TearDown, which
  // is why the log is closed explicitly below.
  TempDir dir;
  const std::string name = (dir / "k.log").string();
  ASSERT_TRUE(OpenLogFile(name));
  SetLogHook(RecordingHook);
  consoleEcho = true;
  testing::internal::CaptureStdout();
  WriteLogLine("USR-8011 ERROR: encrypt: invalid option -key=5EC12E75EC12E7.", 3, "USR-8011");
  WriteWarningLog("catch {program_efuse DECRYPT_KEY 0x5EC12E75EC12E7}");
  SetLogVerbosity(5);
  // The key arrives as an argument, not in the format string, so masking has to work on the
  // formatted text. Level 4 passes the verbosity of 5 set above.
  LogPrintf(4, "Cmd", "start  command: %s", "encrypt -aes_key 5EC12E75EC12E7");
  const std::string echoed = testing::internal::GetCapturedStdout();
  CloseLogFile();
  // The five places a line can end up: log file, warning log, console, hook and diagnostic queue.
  for (const std::string& text : {ReadFile(name), ReadFile(name + "w"), echoed, g_calls.at(0).text,
                                  SnapshotLogQueue().back().text}) {
    EXPECT_EQ(text.find(kHex), std::string::npos) << text;
    // Proves that the line was really written: an empty output would pass the check above.
    EXPECT_NE(text.find("******"), std::string::npos) << text;
  }
  // LogFileTest does not reset the diagnostic log, so the test has to do it itself.
  ClearLogQueue();
  SetLogVerbosity(0);
}

}  // namespace
