// download end to end into the simulated target: probehost on a loopback
// port and the fake USB cable in this process.  The nested lines are read
// from the diagnostic log, the device's side from probehost's scan log.
#include <gtest/gtest.h>
#include <tcl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "arch/chip_type.h"
#include "commands/device/cable_list.h"
#include "commands/command_handlers.h"
#include "commands/device/device_status.h"
#include "commands/download/download_cmd.h"
#include "commands/device/download_helpers.h"
#include "config/cfgreg/config_regs.h"
#include "config/svf/cable_hold.h"
#include "config/svf/cable_session.h"
#include "config/svf/chain_info.h"
#include "config/svf/chain_scan_flags.h"
#include "config/svf/host_settings.h"
#include "config/svf/svf2vec.h"
#include "config/vecgen/bit2vec.h"
#include "jtag_chain.h"
#include "log/log.h"
#include "platform/usb_fake.h"
#include "probehost_start.h"
#include "sim_bit.h"
#include "svf_play.h"
#include "test_support.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace {

// Guards g_lines. The hook can run on more than one thread: in the two-thread test below, both
// downloads log while the other is alive.
std::mutex g_mutex;
std::vector<std::string> g_lines;
// Installed with SetLogHook, it keeps one entry for each call, not for each printed line. An entry
// may hold a line break inside, which is why list_cable's heading and its first cable can be
// matched as one text.
void CaptureLine(const char* text, int, const char*) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lines.emplace_back(text);
}
std::atomic<int> g_sleeps{0};
// Stands in for the wait between download's attempts, so a test with retries takes no real waiting
// time and can read the number of retries from g_sleeps.
void CountSleep(int) { ++g_sleeps; }

// Joins the entries with line breaks, so a search may run across neighbouring entries, as the
// flash identification tests do with their three lines. It takes g_mutex itself, and that mutex is
// not recursive, so do not call it with the lock held.
std::string Lines() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::string s;
  for (const auto& l : g_lines) s += l + "\n";
  return s;
}
// Counts the entries that contain `part` anywhere; an entry with two matches counts once. The
// count runs from the last clearing of g_lines, so in a test with several commands it adds up over
// all of them.
int CountLines(const std::string& part) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return static_cast<int>(std::count_if(g_lines.begin(), g_lines.end(),
                                        [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

// The fixture gives a test a directory of its own, makes it the working directory and sets the
// log, sleep and server state anew. A test then writes chain.json, starts a front end on it,
// writes a bitstream and evaluates the command.
class DownloadSim : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterMessageCatalogue();
    RegisterCommandTable();
    CreateConfigRegs();
  }
  void SetUp() override {
    consoleEcho = false;
    SetLogHook(CaptureLine);
    {
      // The lock ends with its block, before the calls that follow. CaptureLine takes the same
      // mutex, so a line logged by one of them under the lock would hang the test.
      std::lock_guard<std::mutex> lock(g_mutex);
      g_lines.clear();
    }
    ResetMessageRepeat();
    g_sleeps = 0;
    SetDownloadSleep(CountSleep);
    SetLogVerbosity(4);
    ClearLogQueue();
    old_cwd_ = std::filesystem::current_path();
    // Tests name their files without a path, such as x.bit, and those names must lead into the
    // test's own directory. The former directory has to be saved before this step.
    std::filesystem::current_path(dir_.path());
  }
  // Undoes process-wide settings, which would otherwise reach the next test. The working directory
  // goes back first, while dir_ still exists, because the fixture's members are destroyed only
  // after this method returns. The USB backend is not among the things restored here.
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    SetDownloadSleep(nullptr);
    SetDownloadPhaseHook(nullptr);
    SetLogVerbosity(0);
    ClearLogQueue();
    SetLogHook(nullptr);
    ClearServerHost();
  }

  // A .bit that the simulated device takes (another IDCODE in its stream
  // when `stream_idcode` is not 0; the header still names the device).
  simbit::BurstSpec WriteBit(const std::string& name, const std::string& device, uint32_t stream_idcode = 0) {
    // A throwaway chain serves as the device table: the IDCODE and the frame geometry come from
    // the same model that later takes the stream, so the two cannot drift apart. A failed write is
    // reported with EXPECT, since ASSERT cannot be used in a function that returns a value. The
    // returned spec lets a test build a variant of the same stream.
    probehost::JtagChain chain;
    chain.SetSingle(device);
    simbit::BurstSpec spec;
    spec.device = device;
    spec.idcode = stream_idcode ? stream_idcode : chain.config(0)->idcode();
    spec.frame_bits = chain.config(0)->geometry().frame_bits;
    spec.frames = chain.config(0)->geometry().frames;
    std::string error;
    EXPECT_TRUE(simbit::WriteFileAtomic((dir_ / name).string(), simbit::BurstBit(spec), error)) << error;
    return spec;
  }
  // Takes the inside of the JSON array, so several devices are passed as one text with commas
  // between them. Call it before creating the front end that is given this file.
  void WriteChain(const std::string& devices) {
    qn_test::WriteFile(dir_ / "chain.json", "{\"devices\":[" + devices + "]}");
  }
  int Eval(const std::string& script) { return Tcl_Eval(GetThreadInterp(), script.c_str()); }
  // Words evaluated as a Tcl list: each element one word of the command.
  int EvalWords(const std::vector<std::string>& words) { return EvalTclWords(words); }
  // The nested lines that download evaluated, in order.
  std::vector<std::string> Nested() {
    // Keeps the records of module Download that start with "evaluate: " and cuts off those ten
    // characters. What it returns reaches back to the last ClearLogQueue, so a test clears the
    // queue before the command whose lines it wants alone.
    std::vector<std::string> out;
    for (const auto& r : SnapshotLogQueue())
      if (r.module == "Download" && r.text.rfind("evaluate: ", 0) == 0) out.push_back(r.text.substr(10));
    return out;
  }
  // Reads the file anew at each call, from its beginning. A test that wants only the scans of a
  // later command notes the size first and skips that many lines.
  std::vector<std::string> ScanLog() { return qn_test::SplitLines(qn_test::ReadFile(dir_ / "scan.log")); }
  int CountScans(const std::string& prefix) {
    int n = 0;
    for (const auto& l : ScanLog())
      if (l.rfind(prefix, 0) == 0) ++n;
    return n;
  }
  // The status read of the done check saw DONE (bit 26).
  bool DoneSeen() {
    // The prefix is 23 characters long, so substr(23) starts at the hexadecimal TDO value. Bit 26
    // is 0x04000000: a value of 04000000 counts as done, 00000000 does not. One matching scan
    // anywhere in the log is enough, so an earlier successful load in the same test would also
    // satisfy it.
    for (const auto& l : ScanLog())
      if (l.rfind("DR 32 TDI 00000000 TDO ", 0) == 0 && (std::stoul(l.substr(23), nullptr, 16) & (1u << 26))) return true;
    return false;
  }

  qn_test::TempDir dir_;
  std::filesystem::path old_cwd_;
};

// GTEST_SKIP returns from the function it stands in, so this must be used directly in the test
// body; in a helper it would leave only the helper. The caller supplies the closing semicolon.
#define NEED_PROBEHOST() \
  if (!std::filesystem::exists(qn_test::StageBin("probehost"))) GTEST_SKIP() << "probehost not built"

TEST_F(DownloadSim, JtagDownloadEvaluatesTheExactLinesAndChecksDone) {
  NEED_PROBEHOST();
  WriteChain(R"({"device":"tr6_4"})");
  qn_test::ProbehostFront front(dir_ / "chain.json", dir_ / "scan.log");
  ASSERT_TRUE(front.listening());
  WriteBit("x.bit", "tr6_4");
  ASSERT_EQ(Eval("download -bit x.bit"), TCL_OK) << Lines();
  // The match is exact, double blanks included. No -spd is given, so the player line shows the
  // default of 8. The generator must come first, because the player plays what it produced.
  const std::vector<std::string> expected = {
      "bit_to_vec  -chip TR6L45 -m jtag_burst -freq 3.000000 -bit \"x.bit\"",
      "program -cable 0  -mode svf -spd 8 -p",
  };
  EXPECT_EQ(Nested(), expected);
  EXPECT_EQ(CountLines("PRG-2014 : Chip validation success: TR6L45"), 1) << Lines();
  EXPECT_TRUE(DoneSeen());
  // The chain was found at the first attempt, so no retry wait was asked for.
  EXPECT_EQ(g_sleeps, 0);
}

TEST_F(DownloadSim, FileNamesAndValuesStayOneWord) {
  NEED_PROBEHOST();
  WriteChain(R"({"device":"tr6_4"})");
  qn_test::ProbehostFront front(dir_ / "chain.json", dir_ / "scan.log");
  ASSERT_TRUE(front.listening());
  // These make a second round of Tcl substitution visible. If a file name were parsed again, $x
  // would turn into SUBSTITUTED, [boom] would raise an error and [exit 3] would end the test
  // process.
  Eval("set x SUBSTITUTED; proc boom args { return -code error boom }");
  struct Case {
    std::string file;
    std::string word;  // the -bit word of the generator line
  };
  // The expected word shows the quoting chosen: a name with only a blank gets double quotes, while
  // one with brackets, a dollar sign or a quote gets braces, inside which Tcl substitutes nothing.
  const Case cases[] = {
      {"t[exit 3]$x.bit", "{t[exit 3]$x.bit}"},
      {"a b.bit", "\"a b.bit\""},
      {"q\"[boom].bit", "{q\"[boom].bit}"},
  };
  for (const Case& c : cases) {
    ClearLogQueue();
    WriteBit(c.file, "tr6_4");
    // The words go in as a list, so the file name reaches download unchanged and the only quoting
    // under test is the one download applies to its nested line. The speed of 6 must show up in
    // the player line, while the generator's frequency stays at 3.000000.
    ASSERT_EQ(EvalWords({"download", "-bit", c.file, "-spd", "6"}), TCL_OK) << c.file << "\n" << Lines();
    const auto nested = Nested();
    ASSERT_EQ(nested.size(), 2u);
    EXPECT_EQ(nested[0], "bit_to_vec  -chip TR6L45 -m jtag_burst -freq 3.000000 -bit " + c.word) << c.file;
    EXPECT_EQ(nested[1], "program -cable 0  -mode svf -spd 6 -p");
  }
  EXPECT_EQ(std::filesystem::exists(dir_ / "SUBSTITUTED.bit"), false);
  // A mode that begins with "jtag" reaches the generator as one word too.
  ClearLogQueue();
  EXPECT_EQ(EvalWords({"download", "-bit", "a b.bit", "-mode", "jtag [boom]"}), TCL_ERROR);
  const auto nested = Nested();
  // The command as a whole fails, but the generator line was logged before that, so the quoting of
  // the mode can still be checked.
  ASSERT_FALSE(nested.empty());
  EXPECT_NE(nested[0].find(" -m {jtag [boom]} "), std::string::npos) << nested[0];
}

TEST_F(DownloadSim, AStreamForAnotherPartFailsTheDoneCheck) {
  NEED_PROBEHOST();
  WriteChain(R"({"device":"tr6_4"})");
  qn_test::ProbehostFront front(dir_ / "chain.json", dir_ / "scan.log");
  ASSERT_TRUE(front.listening());
  // The header names tr6_4 and so agrees with the chain, while the stream carries the IDCODE of
  // tr6_2. The mismatch is therefore not stopped by the check of the file against the device and
  // only shows when DONE stays low after the load.
  probehost::JtagChain other;
  other.SetSingle("tr6_2");
  WriteBit("x.bit", "tr6_4", other.config(0)->idcode());
  EXPECT_EQ(Eval("download -bit x.bit"), TCL_ERROR);
  EXPECT_EQ(CountLines("PRG-9524 ERROR: Program done check failed!"), 1) << Lines();
  EXPECT_FALSE(DoneSeen());
}

TEST_F(DownloadSim, RefusalsBeforeTheChain) {
  NEED_PROBEHOST();
  WriteChain(R"({"device":"tr6_4"})");
  qn_test::ProbehostFront front(dir_ / "chain.json", dir_ / "scan.log");
  ASSERT_TRUE(front.listening());
  WriteBit("x.bit", "tr6_4");
  struct Case {
    const char* line;
    const char* message;
  };
  const Case cases[] = {
      {"download -svf a.txt", "PRG-8003 ERROR: Download: the svf file(a.txt) is invalid"},
      {"download -bit x.bit -mode nosuch", "PRG-9026 ERROR: Invalid mode type: nosuch"},
      {"download -mode erase_internal_spi", "PRG-9026 ERROR: Invalid mode type: erase_internal_spi"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Eval(c.line), TCL_ERROR) << c.line;
    EXPECT_EQ(CountLines(c.message), 1) << c.line << "\n" << Lines();
  }
  // Checked once after all the cases: a single scan or nested line from any of them would show
  // here. The front end is up the whole time, so an empty scan log means that the refusal came
  // first, not that there was nothing to reach.
  EXPECT_TRUE(ScanLog().empty());
  EXPECT_TRUE(Nested().empty());
}

// With nothing to scan a chain on, download tries once and says in one line
// what it tried and why that failed, instead of ten seconds of retries.
TEST_F(DownloadSim, NoCableOrServerIsNamedAfterOneAttempt) {
  WriteBit("x.bit", "tr6_4");
  const qn_test::RefusingPort nobody;  // nothing listens there
  const int port = nobody.port();
  ASSERT_NE(port, 0);
  struct Case {
    const char* what;
    std::vector<qn_platform::FakeCableConfig> usb;
    std::string host;  // a hardware server set with connect_cable
    const char* line;
    std::string says;
  };
  // The first pair of ids is recognised as a download cable, the second is not. That separates "no
  // cable connected" from "a device at this index that is no cable": with only `cable` present,
  // -cable 1 reports one download cable among one USB device.
  qn_platform::FakeCableConfig cable;
  cable.vendor_id = 0x0547;
  cable.product_id = 0x1002;
  qn_platform::FakeCableConfig foreign;
  foreign.vendor_id = 0x1234;
  foreign.product_id = 0x5678;
  const Case cases[] = {
      {"no USB device", {}, "", "download -bit x.bit",
       "No device was reached: tried the USB download cable 0, no USB download cable is connected; connect the "
       "cable, or reach a hardware server (such as probehost) with connect_cable -host_name HOST:PORT."},
      {"only a foreign USB device", {foreign}, "", "download -bit x.bit",
       "tried the USB download cable 0, no USB download cable is connected"},
      {"a cable, but another index asked for", {cable}, "", "download -bit x.bit -cable 1",
       "tried the USB download cable 1, USB device 1 is not a download cable (1 download cable(s) among 1 USB "
       "devices; -cable chooses)"},
      {"a server address where nothing listens", {}, "127.0.0.1:" + std::to_string(port), "download -bit x.bit",
       "No device was reached: the hardware server at 127.0.0.1:" + std::to_string(port) +
           " did not take the connection (Connection refused); start the server there, or give connect_cable "
           "-host_name the HOST:PORT of one that runs."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // The expected counts are one for each case, so the lines of the case before must go first.
      std::lock_guard<std::mutex> lock(g_mutex);
      g_lines.clear();
    }
    ResetMessageRepeat();
    g_sleeps = 0;
    qn_platform::SetUsbBackend(std::make_unique<qn_platform::FakeUsbBackend>(c.usb));
    if (c.host.empty()) ClearServerHost();
    else ASSERT_TRUE(SetServerHost(c.host));
    EXPECT_EQ(Eval(c.line), TCL_ERROR);
    // The explanation must reach the caller as the command's result as well as the log, where it
    // may appear in one entry only.
    const std::string result = Tcl_GetStringResult(GetThreadInterp());
    EXPECT_NE(result.find(c.says), std::string::npos) << result << "\n" << Lines();
    EXPECT_EQ(g_sleeps, 0) << "no retries";
    EXPECT_EQ(CountLines("PRG-9525 ERROR"), 1) << Lines();
    EXPECT_EQ(CountLines("No device was reached"), 1) << Lines();
    EXPECT_TRUE(Nested().empty());
  }
  // TearDown leaves the USB backend alone, so the test takes its fake one away itself; otherwise
  // later tests would still see the last case's empty bus.
  qn_platform::SetUsbBackend(nullptr);
  ClearServerHost();
}

TEST_F(DownloadSim, NoChainGivesElevenScansThenValidationFailed) {
  NEED_PROBEHOST();
  WriteChain(R"({"device":"tr6_4"})");
  // --tdo-stuck 1: every scan reads ones, so no device is found.
  qn_platform::ChildProcess child;
  int port = 0;
  // The port is still 0 when the arguments are built, because the assignment happens after the
  // call. So probehost is started with -s 0, and the port to use comes back as the return value; 0
  // means that the start failed.
  ASSERT_TRUE((port = qn_test::StartProbehost(
                   child, {qn_test::StageBin("probehost").string(), "-r", "-f", "1", "-s", std::to_string(port),
                           "--chain", (dir_ / "chain.json").string(), "--scan-log", (dir_ / "scan.log").string(),
                           "--tdo-stuck", "1", "--max-seconds", "60"})) != 0);
  bool up = false;
  // Tries to connect up to 300 times with a pause of 10 ms after each failure, so the pauses add
  // up to about three seconds at most. Each trial connection is closed again before the download
  // opens its own.
  for (int i = 0; i < 300 && !up; ++i) {
    ServerStartup();
    up = ServerConnect("127.0.0.1", static_cast<uint16_t>(port), 10);
    ServerCloseSocket();
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(up);
  ASSERT_TRUE(SetServerHost("127.0.0.1:" + std::to_string(port)));
  WriteBit("x.bit", "tr6_4");
  EXPECT_EQ(Eval("download -bit x.bit"), TCL_ERROR);
  // The child is ended before its scan log is counted, so no further line can be added during the
  // checks.
  child.Kill(9);
  child.Wait(5000);
  EXPECT_EQ(CountLines("PRG-9525 ERROR: Chip validation failed! Please check the connection or type of chip!"), 1)
      << Lines();
  // One first attempt and ten retries make eleven chain scans with ten waits between them. Ten
  // waits with a different number of scans would mean that an attempt was skipped or doubled.
  EXPECT_EQ(g_sleeps, 10);
  EXPECT_EQ(CountScans("DR 1024 "), 11);
  EXPECT_TRUE(Nested().empty());
}

TEST_F(DownloadSim, ADebugPortOnTheChainIsSteppedOver) {
  NEED_PROBEHOST();
  WriteChain(R"({"device":"tr6_4"},{"device":"arm_dp","idcode":"0x5BA00477","ir_length":4},{"device":"tr6_4"})");
  qn_test::ProbehostFront front(dir_ / "chain.json", dir_ / "scan.log");
  ASSERT_TRUE(front.listening());
  WriteBit("other.bit", "varkel_20");
  // Set to false beforehand, so that the true value expected after the download can only come from
  // the chain scan of this download.
  SetKd4McuOnChain(false);
  // The chain check passes; the file of another part then stops the road.
  EXPECT_EQ(Eval("download -bit other.bit -total_dev 2 -cur_dev 2"), TCL_ERROR);
  EXPECT_EQ(CountLines("PRG-2014 : Chip validation success: TR6L45"), 1) << Lines();
  EXPECT_EQ(CountLines("PRG-8000 ERROR: Device idcode check failed"), 1) << Lines();
  EXPECT_TRUE(Kd4McuOnChain());
  // A position past the devices found fails every check.
  EXPECT_EQ(Eval("download -bit other.bit -total_dev 3 -cur_dev 3"), TCL_ERROR);
  // The debug port is not counted, so three entries on the chain give two real devices, and
  // position 3 is out of range. The message comes once for each of the eleven attempts, while the
  // final PRG-9525 comes once, after the last of them.
  EXPECT_EQ(CountLines("PRG-8000 ERROR: Total dev: 3, current dev: 3, bigger than real: 2"), 11) << Lines();
  EXPECT_EQ(CountLines("PRG-9525 ERROR"), 1);
}

TEST_F(DownloadSim, AFileForAnotherPartNamesTheFilesDeviceAndTheDeviceFound) {
  NEED_PROBEHOST();
  WriteChain(R"({"device":"tr6_4"})");
  qn_test::ProbehostFront front(dir_ / "chain.json", dir_ / "scan.log");
  ASSERT_TRUE(front.listening());
  const simbit::BurstSpec spec = WriteBit("other.bit", "varkel_20");
  // The expected ids are taken from the device models instead of being written out, so the test
  // follows them if they change. Each text has ten characters and a terminating zero, which fits
  // the 16 bytes.
  probehost::JtagChain found;
  found.SetSingle("tr6_4");
  char ids[2][16];
  std::snprintf(ids[0], sizeof ids[0], "0x%08X", spec.idcode);
  std::snprintf(ids[1], sizeof ids[1], "0x%08X", found.config(0)->idcode());
  EXPECT_EQ(Eval("download -bit other.bit"), TCL_ERROR);
  // The check's own line stays; the next one says what the user holds.
  EXPECT_EQ(CountLines("PRG-8000 ERROR: Device idcode check failed"), 1) << Lines();
  const std::string result = Tcl_GetStringResult(GetThreadInterp());
  for (const std::string& part : {std::string("other.bit was built for "), std::string(ids[0]),
                                  std::string("the device found is TR6L45"), std::string(ids[1])})
    EXPECT_NE(result.find(part), std::string::npos) << part << " in: " << result;
  // The command's result must also stand in the log as it is, inside exactly one entry.
  EXPECT_EQ(CountLines(result), 1) << Lines();
  EXPECT_TRUE(Nested().empty());
}

TEST_F(DownloadSim, AnEncryptedBitstreamNeedsAFlashMode) {
  NEED_PROBEHOST();
  WriteChain(R"({"device":"tr6_4"})");
  qn_test::ProbehostFront front(dir_ / "chain.json", dir_ / "scan.log");
  ASSERT_TRUE(front.listening());
  const std::string sync = std::string("\xCC\x88\x88\x33", 4);
  // The header names the device on the chain, so the refusal is about the encrypted stream and the
  // default mode, not about a wrong part.
  const std::string bit = simbit::EncodeRecordBit({"#Architecture: tr6_4", "#Package: TR6L45BG256B"},
                                                  {std::string(16, '\xFF'), sync, std::string(64, '\x5A')});
  qn_test::WriteFile(dir_ / "enc.bit", bit);
  EXPECT_EQ(Eval("download -bit enc.bit"), TCL_ERROR);
  EXPECT_EQ(CountLines("PRG-9526 ERROR: The program mode must be program_spi for encrypted bit file!"), 1) << Lines();
  EXPECT_TRUE(Nested().empty());
}

TEST_F(DownloadSim, ReadBackPassesAfterItsLoadAndRecoversAfterAnother) {
  NEED_PROBEHOST();
  WriteChain(R"({"device":"tr6_4"})");
  qn_test::ProbehostFront front(dir_ / "chain.json", dir_ / "scan.log");
  ASSERT_TRUE(front.listening());
  const simbit::BurstSpec spec = WriteBit("x.bit", "tr6_4");
  // y.bit: the same stream with one bit of frame 300 flipped.
  std::vector<std::string> records = simbit::BurstRecords(spec);
  size_t at = 0;
  while (records[at] != simbit::FrameBytes(spec, 300) + std::string(6, '\0')) ++at;
  // Flips a single bit in byte 10 of the record of frame 300. All other records stay the same, so
  // a later comparison with x.bit must report exactly one error line.
  records[at][10] ^= 0x10;
  std::string error;
  ASSERT_TRUE(simbit::WriteFileAtomic(
      (dir_ / "y.bit").string(),
      simbit::EncodeRecordBit({"# Configuration bitstream", "#Architecture: tr6_4"}, records), error))
      << error;
  ASSERT_EQ(Eval("download -bit x.bit"), TCL_OK) << Lines();
  ClearLogQueue();
  ASSERT_EQ(Eval("download -bit x.bit -mode x_rdbk"), TCL_OK) << Lines();
  EXPECT_EQ(CountLines("PRG-3001 : BIT2VEC::ReadBack: completed, 0 bits have been masked."), 1) << Lines();
  EXPECT_EQ(CountLines("PRG-9512"), 0) << Lines();
  // Read-back uses its own player line: no -mode word, and a speed of 1 instead of the default 8
  // of a plain download.
  const std::vector<std::string> passed = {
      "bit_to_vec  -chip TR6L45 -m x_rdbk -freq 3.000000 -bit \"x.bit\"",
      "program -cable 0  -spd 1 -p",
  };
  EXPECT_EQ(Nested(), passed);

  // Another load; the read-back of the first file now differs.
  ASSERT_EQ(Eval("download -bit y.bit"), TCL_OK) << Lines();
  // The scans up to here belong to the earlier commands. Only those from this index on are
  // examined, so instructions of the two loads and the good read-back cannot be mistaken for the
  // recovery.
  const size_t mark = ScanLog().size();
  ClearLogQueue();
  EXPECT_EQ(Eval("download -bit x.bit -mode x_rdbk"), TCL_ERROR);
  EXPECT_EQ(CountLines("PRG-9512 ERROR: Total error line : 1 "), 1) << Lines();
  // The player once for the read-back, once more for the recovery.
  auto failed = passed;
  failed.push_back(passed[1]);
  EXPECT_EQ(Nested(), failed);
  const auto log = ScanLog();
  std::vector<std::string> irs;
  // Keeps only the instruction scans and drops their TDO part, since the check is about what was
  // sent, not about what the device answered.
  for (size_t i = mark; i < log.size(); ++i)
    if (log[i].rfind("IR ", 0) == 0) irs.push_back(log[i].substr(0, log[i].find(" TDO")));
  ASSERT_GE(irs.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(irs.end() - 2, irs.end()),
            (std::vector<std::string>{"IR 8 TDI 84", "IR 8 TDI ff"}))
      << ::testing::PrintToString(irs);
  // Exactly one such instruction since the mark means that the read-back itself does not send it
  // and that the recovery ran once. The ff after it is all ones, which is BYPASS in JTAG.
  EXPECT_EQ(std::count(irs.begin(), irs.end(), "IR 8 TDI 84"), 1) << ::testing::PrintToString(irs);
}

// A read-back that differs everywhere stops at the error limit in the middle
// of a data scan; the recovery resets the TAP first, so its instructions
// still reach the device.
TEST_F(DownloadSim, RecoveryAfterTheErrorLimitStillReachesTheDevice) {
  NEED_PROBEHOST();
  WriteChain(R"({"device":"tr6_4"})");
  qn_test::ProbehostFront front(dir_ / "chain.json", dir_ / "scan.log");
  ASSERT_TRUE(front.listening());
  simbit::BurstSpec spec = WriteBit("x.bit", "tr6_4");
  // Another seed gives the same device other frame contents. z.bit therefore loads normally, yet
  // differs from x.bit in far more than one place, enough to reach the error limit.
  spec.seed = 7;
  std::string error;
  ASSERT_TRUE(simbit::WriteFileAtomic((dir_ / "z.bit").string(), simbit::BurstBit(spec), error)) << error;
  ASSERT_EQ(Eval("download -bit z.bit"), TCL_OK) << Lines();
  const size_t mark = ScanLog().size();
  ClearLogQueue();
  EXPECT_EQ(Eval("download -bit x.bit -mode x_rdbk"), TCL_ERROR);
  EXPECT_GE(CountLines("PRG-9530"), 1) << Lines();
  const auto log = ScanLog();
  std::vector<std::string> irs;
  for (size_t i = mark; i < log.size(); ++i)
    if (log[i].rfind("IR ", 0) == 0) irs.push_back(log[i].substr(0, log[i].find(" TDO")));
  ASSERT_GE(irs.size(), 2u);
  // The scan log is written on the device's side. If the TAP were still in the middle of the data
  // scan, these two would not arrive as instruction scans and could not be the last ones here.
  EXPECT_EQ(std::vector<std::string>(irs.end() - 2, irs.end()),
            (std::vector<std::string>{"IR 8 TDI 84", "IR 8 TDI ff"}))
      << ::testing::PrintToString(irs);
}

TEST_F(DownloadSim, RefreshPlaysItsOwnSequenceWithoutTheGenerator) {
  NEED_PROBEHOST();
  WriteChain(R"({"device":"tr6_4"})");
  qn_test::ProbehostFront front(dir_ / "chain.json", dir_ / "scan.log");
  ASSERT_TRUE(front.listening());
  WriteBit("x.bit", "tr6_4");
  const size_t mark = ScanLog().size();
  ASSERT_EQ(Eval("download -bit x.bit -mode refresh"), TCL_OK) << Lines();
  // One nested line only: no bit_to_vec before it, and no -p on the player, unlike the lines of a
  // normal load.
  EXPECT_EQ(Nested(), std::vector<std::string>{"program -cable 0  -spd 1"});
  const auto log = ScanLog();
  std::vector<std::string> scans;
  for (size_t i = mark; i < log.size(); ++i) scans.push_back(log[i].substr(0, log[i].find(" TDO")));
  // After the chain scan and identification: the two instructions, nothing else.
  ASSERT_GE(scans.size(), 2u) << ::testing::PrintToString(scans);
  EXPECT_EQ(std::vector<std::string>(scans.end() - 2, scans.end()),
            (std::vector<std::string>{"IR 8 TDI 01", "IR 8 TDI 1f"}))
      << ::testing::PrintToString(scans);
}

TEST_F(DownloadSim, TheVectorDoneCheckPlaysOneSixteenBitScan) {
  NEED_PROBEHOST();
  WriteChain(R"({"device":"tr6_4"})");
  {
    // The front end lives only in this block, so its target is gone for the second half of the
    // test.
    qn_test::ProbehostFront front(dir_ / "chain.json", dir_ / "scan.log");
    ASSERT_TRUE(front.listening());
    WriteBit("x.bit", "tr6_4");
    ASSERT_EQ(Eval("download -bit x.bit"), TCL_OK) << Lines();
    const size_t mark = ScanLog().size();
    ClearLogQueue();
    // The device sits in bypass after the done check: the last bit shifted
    // out is the first one shifted in, a zero.
    EXPECT_TRUE(CheckDoneRegVec(GetThreadInterp(), 0)) << Lines();
    const auto log = ScanLog();
    // Exactly one new scan: the check does not scan the chain again or load an instruction first.
    ASSERT_EQ(log.size(), mark + 1) << qn_test::ReadFile(dir_ / "scan.log");
    EXPECT_EQ(log.back().substr(0, log.back().find(" TDO")), "DR 16 TDI 00a0");
    EXPECT_GT(cfg::Svf2Vec::Instance()->tdoCaptureStream().size(), 38u);
  }
  // No cable to play on: the failed play has not shown DONE.
  ClearServerHost();
  // The earlier steps may have logged errors already, so the test compares with the count taken
  // here. A false result must come with at least one new error line.
  const int errors = CountLines("ERROR");
  EXPECT_FALSE(CheckDoneRegVec(GetThreadInterp(), 0));
  EXPECT_GT(CountLines("ERROR"), errors) << Lines();
}

// Holds the first download at the start of its play until the second
// thread's download has been refused.
std::mutex g_gate_mutex;
std::condition_variable g_gate;
// Both flags are read and written under g_gate_mutex while the two threads run. They also keep the
// state of the handshake, so a notification sent before the other side waits is not lost.
bool g_in_play = false, g_second_done = false;
// The hook is called with the name of a phase and returns at once for names other than "play".
// Waiting releases the mutex, which lets the other thread see g_in_play and later set
// g_second_done. Once that flag is set, the wait ends and the download goes on.
void WaitAtPlay(const char* phase) {
  if (std::string(phase) != "play") return;
  std::unique_lock<std::mutex> lock(g_gate_mutex);
  g_in_play = true;
  g_gate.notify_all();
  g_gate.wait(lock, [] { return g_second_done; });
}

TEST_F(DownloadSim, ASecondThreadIsRefusedWhileTheFirstRunsToDone) {
  NEED_PROBEHOST();
  WriteChain(R"({"device":"varkel_20"})");
  qn_test::ProbehostFront front(dir_ / "chain.json", dir_ / "scan.log");
  ASSERT_TRUE(front.listening());
  WriteBit("demo.bit", "varkel_20");
  // Cleared before the hook is installed and the thread is started, so no other thread can be
  // using them and no lock is needed.
  g_in_play = g_second_done = false;
  SetDownloadPhaseHook(WaitAtPlay);
  int second = -1;
  std::thread other([&] {
    {
      // The lock must end with this block. The same thread takes the mutex again below to set
      // g_second_done, which would hang if it were still held.
      std::unique_lock<std::mutex> lock(g_gate_mutex);
      g_gate.wait(lock, [] { return g_in_play; });
    }
    EXPECT_TRUE(CableHold::HeldElsewhere());
    second = Tcl_Eval(GetThreadInterp(), "download -bit demo.bit");
    // The interpreter belongs to this thread, so it is released here, before the thread ends.
    ReleaseThreadInterp();
    std::lock_guard<std::mutex> lock(g_gate_mutex);
    g_second_done = true;
    g_gate.notify_all();
  });
  const int first = Eval("download -bit demo.bit");
  // `second` is written by the other thread without a lock; joining first is what makes it correct
  // to read it afterwards.
  other.join();
  EXPECT_EQ(second, TCL_ERROR);
  EXPECT_EQ(first, TCL_OK) << Lines();
  EXPECT_EQ(CountLines("PRG-9520 ERROR: Program: Device is busy now!"), 1) << Lines();
  EXPECT_TRUE(DoneSeen());
  // The refused download must not have disturbed the hold of the first, and the first must have
  // given it up when it finished.
  EXPECT_FALSE(CableHold::Busy());
}

TEST_F(DownloadSim, FlashIdentification) {
  NEED_PROBEHOST();
  WriteChain(R"({"device":"tr6_4","flash":{"jedec_id":"0xC84017"}})");
  qn_test::ProbehostFront front(dir_ / "chain.json", dir_ / "scan.log");
  ASSERT_TRUE(front.listening());
  ASSERT_EQ(Eval("get_flash_unique_id -command 0X4b -operand 00000000 -data 0000000000000000"), TCL_OK) << Lines();
  EXPECT_STREQ(Tcl_GetStringResult(GetThreadInterp()), "0123456789ABCDEF");
  // One command byte, four operand bytes and eight data bytes are 13 bytes or 104 bits; the scan
  // is one bit longer, 105. The id is read in a single scan, not byte by byte.
  EXPECT_EQ(CountScans("DR 105 "), 1);
  EXPECT_EQ(Eval("get_flash_unique_id -command 4B -operand 00000000"), TCL_ERROR);
  EXPECT_EQ(CountLines("PRG-8001 ERROR: GetFlashUniqueID:  -data is required"), 1) << Lines();
  EXPECT_EQ(Eval("get_flash_unique_id -data 00"), TCL_ERROR);
  EXPECT_EQ(CountLines("PRG-8001 ERROR: GetFlashUniqueID:  -command is required"), 1) << Lines();
  ASSERT_EQ(Eval("get_flash_manufacturer"), TCL_OK) << Lines();
  // The simulated id 0xC84017 comes out as its three bytes C8, 40 and 17, on one line each.
  EXPECT_NE(Lines().find("Manufacturer ID     : C8\nInterface type      : 40\nDensity and Feature : 17\n"),
            std::string::npos)
      << Lines();
  EXPECT_EQ(CountLines("PRG-1001 : Online device is:  TR6L45"), 1) << Lines();
}

TEST_F(DownloadSim, AGuardedFamilyAndAMissingFlash) {
  NEED_PROBEHOST();
  WriteChain(R"({"device":"tr7_4","flash":{"jedec_id":"0xEF4018"}})");
  {
    qn_test::ProbehostFront front(dir_ / "chain.json", dir_ / "scan.log");
    ASSERT_TRUE(front.listening());
    ASSERT_EQ(Eval("get_flash_manufacturer -spd 2"), TCL_OK) << Lines();
    EXPECT_NE(Lines().find("Manufacturer ID     : EF\nInterface type      : 40\nDensity and Feature : 18\n"),
              std::string::npos)
        << Lines();
    EXPECT_EQ(CountScans("DR 41 "), 1);
  }
  WriteChain(R"({"device":"tr6_4","flash":{"present":false}})");
  // A second log file keeps the scans of this front end apart from those of the first.
  qn_test::ProbehostFront front(dir_ / "chain.json", dir_ / "scan2.log");
  ASSERT_TRUE(front.listening());
  ASSERT_EQ(Eval("get_flash_manufacturer"), TCL_OK) << Lines();
  // With no flash on the board the id reads as FF, and the command still returns TCL_OK. A caller
  // has to look at the id itself to notice a missing flash.
  EXPECT_NE(Lines().find("Manufacturer ID     : FF\n"), std::string::npos) << Lines();
}

TEST_F(DownloadSim, TheSameDownloadThroughTheFakeUsbCable) {
  WriteBit("x.bit", "tr6_4");
  for (const char* speed : {"4", "8"}) {  // the older protocol, then the newer cable's packets
    // A new chain for each speed, so that DONE from the first load cannot satisfy the check of the
    // second. It is declared before the front end that uses it and so outlives it. No probehost is
    // needed, and DONE is read straight from the model.
    probehost::JtagChain chain;
    chain.SetSingle("tr6_4");
    qn_test::FakeCableFront front(chain);
    ClearLogQueue();
    EXPECT_EQ(EvalWords({"download", "-bit", "x.bit", "-spd", speed}), TCL_OK) << speed << "\n" << Lines();
    EXPECT_TRUE(chain.config(0)->done()) << speed;
    EXPECT_EQ(front.used_packets(), std::string(speed) == "8") << speed;
  }
}

TEST_F(DownloadSim, ListCableNamesTheDeviceOnEachCable) {
  NEED_PROBEHOST();
  WriteChain(R"({"device":"varkel_20"})");
  {
    qn_test::ProbehostFront front(dir_ / "chain.json", dir_ / "scan.log");
    ASSERT_TRUE(front.listening());
    ASSERT_EQ(Eval("list_cable"), TCL_OK);
    EXPECT_EQ(CountLines("PRG-1000 : Connect device:\n0:QV3A20"), 1) << Lines();
  }
  probehost::JtagChain chain;
  chain.SetSingle("tr6_4");
  qn_test::FakeCableFront front(chain);
  std::vector<std::string> cables;
  // The block above has ended the server's front end, so this call finds the fake USB cable and
  // lists its device under the part's name, not the chain's name tr6_4.
  GetCableList(cables, GetThreadInterp(), nullptr);
  EXPECT_EQ(cables, std::vector<std::string>{"TR6L45"});
}

TEST_F(DownloadSim, TheFlashBusyPollEndsAfterTheFourthReadOfThreeBusyOnes) {
  WriteChain(R"({"device":"tr6_4","flash":{"wip_polls":3}})");
  probehost::JtagChain chain;
  std::string error;
  ASSERT_TRUE(chain.LoadJson((dir_ / "chain.json").string(), error)) << error;
  FILE* log = std::fopen((dir_ / "scan.log").string().c_str(), "w");
  ASSERT_NE(log, nullptr);
  chain.SetScanLog(log);
  {
    qn_test::FakeCableFront front(chain);
    CableSession session("jtag", nullptr, nullptr, 0, 0, 8);
    ASSERT_EQ(session.Open(), 0);
    // Out of Test-Logic-Reset, the bridge instruction loaded, then the poll.
    vectorStream().clear();
    BIT2VEC::TapStep(2);
    BIT2VEC::ShiftIR("00111001", "TDI", "", "TDO");
    BIT2VEC::RunTest(10);
    ASSERT_EQ(session.Run(false), 0);
    EXPECT_EQ(WaitSpiFlashIdle(session, "Idle", 5, false), 0) << Lines();
  }
  // The chain must let go of the log before it is closed, and closing writes out buffered lines.
  // Only then does the count see all scans: three busy reads and the fourth that finds the flash
  // idle.
  chain.SetScanLog(nullptr);
  std::fclose(log);
  EXPECT_EQ(CountScans("DR 17 "), 4);
}

TEST_F(DownloadSim, TheCrcErrorFlagIsReadFromStatusWordOne) {
  NEED_PROBEHOST();
  WriteChain(R"({"device":"tr6_4","crc_error":true},{"device":"tr6_4"},{"device":"tr6_4","crc_error":false})");
  qn_test::ProbehostFront front(dir_ / "chain.json", dir_ / "scan.log");
  ASSERT_TRUE(front.listening());
  const ChipType chip;  // a single-TAP die: the chain as given
  struct Case {
    int level;
    bool log;
    bool flag;
  };
  // The first device has the flag set, the second leaves it out of the JSON and the third clears
  // it, so levels 1, 2 and 3 give true, false and false. Level 1 is read again with logging on.
  const Case cases[] = {{1, false, true}, {2, false, false}, {3, true, false}, {1, true, true}};
  for (const Case& c : cases) {
    ResetMessageRepeat();
    LoggingOption = c.log;
    const ChainInfo position(3, c.level);
    // Starts as the opposite of the expected value, so a call that returned 0 without writing the
    // flag would fail the check.
    bool flag = !c.flag;
    EXPECT_EQ(CheckCrcError(chip, &position, flag, 6, 0), 0) << c.level << "\n" << Lines();
    LoggingOption = false;
    EXPECT_EQ(flag, c.flag) << c.level;
  }
  // Only the logged read of a set flag says so; the nested play is quiet.
  EXPECT_EQ(CountLines("PRG-1000 : Detect crc error."), 1) << Lines();
  EXPECT_EQ(CountLines("RUN-"), 0) << Lines();
  // The position reaches the chain: 0x47 in the named device's slot.
  EXPECT_EQ(CountScans("IR 24 TDI 47ffff "), 2);
  // The 24 bits are three 8-bit instructions, with ff, BYPASS, for the devices not addressed. The
  // leftmost byte belongs to level 1, which two of the cases read; levels 2 and 3 are read once
  // each.
  EXPECT_EQ(CountScans("IR 24 TDI ff47ff "), 1);
  EXPECT_EQ(CountScans("IR 24 TDI ffff47 "), 1);
}

TEST_F(DownloadSim, TheCrcErrorFlagOfALoneDevice) {
  NEED_PROBEHOST();
  for (const bool set : {true, false}) {
    WriteChain(std::string(R"({"device":"tr6_4","crc_error":)") + (set ? "true" : "false") + "}");
    qn_test::ProbehostFront front(dir_ / "chain.json", dir_ / "scan.log");
    ASSERT_TRUE(front.listening());
    bool flag = !set;
    // A null position is how a chain of one device is read, without a total or a level.
    EXPECT_EQ(CheckCrcError(ChipType(), nullptr, flag, 1, 0), 0) << Lines();
    EXPECT_EQ(flag, set);
  }
}

TEST_F(DownloadSim, AFailedCrcErrorReadGivesOne) {
  // No target: the nested play fails and the flag stays as it was.
  ClearServerHost();
  // Both starting values are needed: with only one, a failed read that forced the flag to that
  // value would look the same as one that left it alone.
  for (const bool before : {true, false}) {
    bool flag = before;
    EXPECT_EQ(CheckCrcError(ChipType(), nullptr, flag, 1, 0), 1) << Lines();
    EXPECT_EQ(flag, before);
  }
}

}  // namespace
