// set_error, reformat_pkg, list_cable and the shared download helpers,
// called in-process (list_cable against the fake USB backend).
#include <gtest/gtest.h>
#include <tcl.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "arch/chip_type.h"
#include "arch/open_constants.h"
#include "bits/path_check.h"
#include "bits/tests/message_capture.h"
#include "commands/device/cable_list.h"
#include "commands/command_handlers.h"
#include "commands/device/download_helpers.h"
#include "commands/device/poll_clock.h"
#include "config/svf/cable_session.h"
#include "config/svf/error_limit.h"
#include "config/svf/cable_hold.h"
#include "config/svf/host_settings.h"
#include "config/svf/jtag_clock.h"
#include "config/svf/pin_stream.h"
#include "config/svf/stop_flag.h"
#include "config/svf/svf2vec.h"
#include "config/svf/svf_interp.h"
#include "config/svf/usb_cable.h"
#include "config/vecgen/bit2vec.h"
#include "config/vecgen/gen_state_writer.h"
#include "platform/usb_fake.h"
#include "test_support.h"

namespace {

// Calls the command handlers directly on a bare interpreter, so no command table is needed. The
// working directory, USB backend, server host and error limit belong to the whole process, so
// TearDown puts them back for the next test.
class SmallCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    interp_ = Tcl_CreateInterp();
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    ClearServerHost();
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    qn_platform::SetUsbBackend(nullptr);
    ClearServerHost();
    // The first test below expects to start from 4096, whatever limit an earlier test left behind.
    SetErrorMaxDefault(4096);
    Tcl_DeleteInterp(interp_);
  }
  // Calls a handler the way Tcl would, with the command word as objv[0]. A new Tcl object has a
  // reference count of 0, so each one is held across the call and released afterwards; the release
  // frees it unless something else still holds a reference.
  int Call(int (*handler)(Tcl_Interp*, int, Tcl_Obj* const[]), const std::vector<std::string>& words) {
    std::vector<Tcl_Obj*> objv;
    for (const std::string& w : words) {
      objv.push_back(Tcl_NewStringObj(w.c_str(), -1));
      Tcl_IncrRefCount(objv.back());
    }
    const int rc = handler(interp_, static_cast<int>(objv.size()), objv.data());
    for (Tcl_Obj* o : objv) Tcl_DecrRefCount(o);
    return rc;
  }

  qn_test::TempDir dir_;
  std::filesystem::path old_cwd_;
  // Captures for the whole life of the fixture, so tests clear it before a call whose output they
  // check.
  qn_test::MessageCapture messages_;
  Tcl_Interp* interp_ = nullptr;
};

TEST_F(SmallCommands, SetErrorChangesTheDefaultLimit) {
  EXPECT_EQ(GetErrorMaxDefault(), 4096);
  // 0 is a valid limit, and set_error without -max leaves the limit as it is.
  EXPECT_EQ(Call(SetErrorCmd, {"set_error", "-max", "0"}), TCL_OK);
  EXPECT_EQ(GetErrorMaxDefault(), 0);
  EXPECT_EQ(Call(SetErrorCmd, {"set_error"}), TCL_OK);
  EXPECT_EQ(GetErrorMaxDefault(), 0);
  EXPECT_TRUE(messages_.lines().empty()) << messages_.text();
  // A value that is no count of mismatches is refused, naming the option,
  // and changes nothing.
  struct Case {
    // 1e3 is refused although it reads as a number, because just decimal digits count. 4294967296
    // is 2 to the 32nd and would become 0 if cut to 32 bits. That is also the limit in force here,
    // so the expected message is what shows the refusal.
    std::vector<std::string> words;
    const char* message;
  } refused[] = {
      {{"set_error", "-max"}, "PRG-8001 ERROR: set_error -max: needs a value"},
      {{"set_error", "-max", "ten"}, "PRG-8001 ERROR: set_error -max ten: not a decimal number"},
      {{"set_error", "-max", "1e3"}, "PRG-8001 ERROR: set_error -max 1e3: not a decimal number"},
      {{"set_error", "-max", "-1"}, "PRG-8001 ERROR: set_error -max -1: out of range 0 to 2147483647"},
      {{"set_error", "-max", "4294967296"}, "PRG-8001 ERROR: set_error -max 4294967296: out of range"},
  };
  for (const Case& c : refused) {
    messages_.clear();
    EXPECT_EQ(Call(SetErrorCmd, c.words), TCL_ERROR) << c.message;
    EXPECT_TRUE(messages_.Contains(c.message)) << messages_.text();
    EXPECT_EQ(GetErrorMaxDefault(), 0);
  }
  // A good value is still accepted after the refusals.
  EXPECT_EQ(Call(SetErrorCmd, {"set_error", "-max", "12"}), TCL_OK);
  EXPECT_EQ(GetErrorMaxDefault(), 12);
}

// program without -error_max stops after the first full block with a
// mismatch once set_error -max 0 was given.
TEST_F(SmallCommands, SetErrorLimitsTheNextProgramPlay) {
  qn_platform::FakeCableConfig cable;
  cable.vendor_id = arch_const::kUsbVendorOldCable;
  cable.product_id = 0x1002;
  // Plays the same vector under the given default limit and returns whether the message for a
  // limit of 0 appeared. Each call closes the cable and installs a new backend, so the second play
  // starts afresh. The command fails both times because of the mismatches.
  auto play = [&](int limit) {
    UsbCloseCable();
    qn_platform::SetUsbBackend(
        std::make_unique<qn_platform::FakeUsbBackend>(std::vector<qn_platform::FakeCableConfig>{cable}));
    UsbResetMode();
    std::vector<std::string> lines = {"STATE IDLE ;"};
    // The mask leaves one bit to compare per scan, so 600 scans give at most 600 mismatches: more
    // than a limit of 0 allows, but well below 4096.
    for (int i = 0; i < 600; ++i) lines.push_back("SDR 32 TDI (00000000) TDO (00000001) MASK (00000001) ;");
    EXPECT_TRUE(GenVector(cfg::Svf2Vec::Instance(), lines, false));
    SetErrorMaxDefault(limit);
    messages_.clear();
    EXPECT_EQ(Call(ProgramCmd, {"program", "-mode", "svf"}), TCL_ERROR);
    // The converter is a shared instance, so its vector is emptied before the next play adds its
    // own 600 scans.
    cfg::Svf2Vec::Instance()->Pins().clear();
    UsbCloseCable();
    return messages_.Contains("PRG-9530 ERROR: the number of error messages exceeds the 0.");
  };
  EXPECT_TRUE(play(0)) << messages_.text();
  EXPECT_FALSE(play(4096)) << messages_.text();
}

TEST_F(SmallCommands, ReformatPkgWritesAnAlignedTable) {
  const std::string longest(40, 'L');
  // The comment lines, the blank line and the line with just a carriage return must disappear,
  // which leaves two rows. Those rows also cover a doubled tab, leading and trailing spaces and a
  // CR line ending.
  qn_test::WriteFile(dir_ / "parts.PKG", "# comment\n   \n\r\nA1\tname\t\tx\r\n  " + longest + "\tb  \n#x\ty\n");
  EXPECT_EQ(Call(ReformatPkgCmd, {"reformat_pkg", "-pkg", "parts.PKG"}), TCL_OK) << messages_.text();
  const std::vector<std::string> lines = qn_test::SplitLines(qn_test::ReadFile(dir_ / "parts_format.pkg"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find(longest), std::string::npos) << lines[1];  // nothing cut
  EXPECT_EQ(lines[1].find("..."), std::string::npos);
  // The column is the longest entry plus 4, here 40 + 4 = 44. A1 is centred in it with (44 - 2) /
  // 2 = 21 spaces on each side, and the longest entry gets 2 on each side.
  EXPECT_EQ(lines[0].substr(0, 44), std::string(21, ' ') + "A1" + std::string(21, ' '));
  EXPECT_EQ(lines[1].substr(0, 44), "  " + longest + "  ");

  // Output names: the last ".pkg" in any case, or "_format.pkg" added.
  struct Case {
    const char* input;
    const char* output;
  };
  // In a.pkg.pkg the second .pkg is replaced, giving a.pkg plus _format.pkg. In x.Pkg.old the
  // match is in the middle and .old stays behind it. list.txt has no match, so the ending is added
  // to the full name.
  for (const Case& c : {Case{"a.pkg.pkg", "a.pkg_format.pkg"}, Case{"list.txt", "list.txt_format.pkg"},
                        Case{"x.Pkg.old", "x_format.pkg.old"}}) {
    qn_test::WriteFile(dir_ / c.input, "k\tv\n");
    EXPECT_EQ(Call(ReformatPkgCmd, {"reformat_pkg", "-pkg", c.input}), TCL_OK) << c.input;
    EXPECT_TRUE(std::filesystem::exists(dir_ / c.output)) << c.input;
    // The input file must stay as it was written.
    EXPECT_EQ(qn_test::ReadFile(dir_ / c.input), "k\tv\n");
  }
}

TEST_F(SmallCommands, ReformatPkgRefusals) {
  std::filesystem::create_directory(dir_ / "folder.pkg");
  // A directory stands where the output of b.pkg would go. The file inside keeps it from being
  // empty, so a plain remove could not clear it out of the way.
  std::filesystem::create_directory(dir_ / "b_format.pkg");
  qn_test::WriteFile(dir_ / "b_format.pkg" / "keep", "x");
  qn_test::WriteFile(dir_ / "b.pkg", "k\tv\n");
  struct Case {
    std::vector<std::string> words;
    std::string text;
  };
  const Case cases[] = {
      {{"reformat_pkg"}, "PRG-8000 ERROR: -pkg argument is necessary."},
      {{"reformat_pkg", "-pkg", "missing.pkg"}, "PRG-8002 ERROR: Cannot open file missing.pkg"},
      {{"reformat_pkg", "-pkg", "folder.pkg"}, "PRG-8002 ERROR: Cannot open file folder.pkg"},
      {{"reformat_pkg", "-pkg", "b.pkg"}, "PRG-8002 ERROR: Cannot open file b_format.pkg"},
  };
  for (const Case& c : cases) {
    messages_.clear();
    EXPECT_EQ(Call(ReformatPkgCmd, c.words), TCL_ERROR) << c.text;
    EXPECT_TRUE(messages_.Contains(c.text)) << messages_.text();
  }
  // A refused input must not leave an output file behind.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing_format.pkg"));
}

TEST_F(SmallCommands, ListCable) {
  struct Case {
    std::vector<qn_platform::FakeCableConfig> cables;
    bool server;
    std::string text;
  };
  qn_platform::FakeCableConfig accepted, other;
  accepted.vendor_id = arch_const::kUsbVendorOldCable;
  accepted.product_id = 0x1002;
  other.vendor_id = 0x1234;
  other.product_id = 0x0001;
  // Entries follow each other without a separator, so the 1 of the second cable stands right after
  // "connected". In the last case a server host is set, and the local cable with unknown ids is
  // not reported as Unknown cable.
  const Case cases[] = {
      {{}, false, "Connect device:\n"},
      {{accepted, other}, false, "Connect device:\n0:USB cable is connected1:Unknown cable"},
      {{other}, true, "Connect device:\n0:USB cable is connected"},
  };
  for (const Case& c : cases) {
    qn_platform::SetUsbBackend(std::make_unique<qn_platform::FakeUsbBackend>(c.cables));
    if (c.server) {
      ASSERT_TRUE(SetServerHost("127.0.0.1"));
    }
    messages_.clear();
    EXPECT_EQ(Call(ListCableCmd, {"list_cable"}), TCL_OK);
    ASSERT_EQ(messages_.lines().size(), 1u) << messages_.text();
    EXPECT_EQ(messages_.lines()[0], "PRG-1000 : " + c.text);
    // Without this, a later case would still see the server host.
    ClearServerHost();
  }
  // A held cable lists nothing.
  {
    // The hold lasts for this block, and while it is in place the scan has to refuse, even though
    // the request comes from the same thread.
    CableHold hold;
    ASSERT_TRUE(static_cast<bool>(hold));
    messages_.clear();
    EXPECT_TRUE(ScanUsbCables().empty());
    EXPECT_TRUE(messages_.Contains("PRG-9520 ERROR: Program: Device is busy now!")) << messages_.text();
  }
}

// One accepted cable whose TDO line reads `tdo` at every sample.
void UseCable(bool tdo, std::shared_ptr<qn_platform::FakeCableLog>* log = nullptr) {
  // Closes the cable first, because one left open would belong to the backend that is about to be
  // replaced.
  UsbCloseCable();
  qn_platform::FakeCableConfig cable;
  cable.vendor_id = arch_const::kUsbVendorOldCable;
  cable.product_id = 0x1002;
  qn_platform::FakeJtagTarget target;
  target.set_pins = [](bool, bool, bool) {};
  // Captures the value by copy, since the fake target goes on calling this after the function has
  // returned.
  target.tdo = [tdo] { return tdo; };
  auto backend =
      std::make_unique<qn_platform::FakeUsbBackend>(std::vector<qn_platform::FakeCableConfig>{cable}, target);
  // The log has to be fetched here, because backend is null once it has been moved into
  // SetUsbBackend.
  if (log) *log = backend->log();
  qn_platform::SetUsbBackend(std::move(backend));
  UsbResetMode();
}

TEST_F(SmallCommands, VerifySpiPlaysEveryPreparedPage) {
  std::shared_ptr<qn_platform::FakeCableLog> log;
  UseCable(false, &log);
  // The page list is shared by the whole process, so pages left by other code would be played too.
  cfg::Gen().pageStreamList.clear();
  // No page: the cable is opened and given back, nothing is played.
  EXPECT_EQ(Call(VerifySpiCmd, {"verify_spi"}), TCL_OK) << messages_.text();
  // No writes at all shows that nothing was played, and the hold must be free again after the
  // command.
  EXPECT_TRUE(log->writes.empty());
  EXPECT_FALSE(CableHold::Busy());

  // Two pages of status reads, each played after the stream was emptied.
  vectorStream().clear();
  BIT2VEC::SpiReadStatus();
  // Taken while the stream holds just the status read, so the slice from 0 is exactly the first
  // page.
  cfg::Gen().pageStreamList.push_back(vectorStream().Slice(0));
  // Both the length of the first page and the start of the second. The second page's length is
  // then the total size less this value, and the messages below must report these two numbers.
  const size_t first = vectorStream().size();
  BIT2VEC::SpiWriteEnable();
  cfg::Gen().pageStreamList.push_back(vectorStream().Slice(first));
  const size_t second = vectorStream().size() - first;
  messages_.clear();
  EXPECT_EQ(Call(VerifySpiCmd, {"verify_spi", "-output", "v", "-spd", "4"}), TCL_OK) << messages_.text();
  EXPECT_TRUE(messages_.Contains("PRG-2020 : VerifySpi spi_content[0] length = " + std::to_string(first) + "."))
      << messages_.text();
  EXPECT_TRUE(messages_.Contains("PRG-2020 : VerifySpi spi_content[1] length = " + std::to_string(second) + "."));
  EXPECT_FALSE(log->writes.empty());
  EXPECT_TRUE(std::filesystem::exists(dir_ / "v.out"));
  EXPECT_EQ(cfg::Gen().pageStreamList.size(), 2u);  // the pages stay prepared
  EXPECT_FALSE(CableHold::Busy());

  // Refusals: the capture file, the cable, another holder.
  std::filesystem::create_directory(dir_ / "d.out");
  // A directory that is not empty takes the name of the capture file, so the command cannot open
  // d.out.
  qn_test::WriteFile(dir_ / "d.out" / "keep", "x");
  messages_.clear();
  EXPECT_EQ(Call(VerifySpiCmd, {"verify_spi", "-output", "d"}), TCL_ERROR);
  EXPECT_TRUE(messages_.Contains("PRG-8002 ERROR: Cannot open file d.out")) << messages_.text();
  {
    // Another thread's command holds the cable.
    std::promise<void> taken, done;
    // Two promises fix the order: taken tells the test that the hold is in place, and done keeps
    // it there until the refusal has been checked. The thread uses both by reference, so it is
    // joined before they go out of scope.
    std::thread holder([&] {
      CableHold hold;
      taken.set_value();
      done.get_future().wait();
    });
    taken.get_future().wait();
    messages_.clear();
    EXPECT_EQ(Call(VerifySpiCmd, {"verify_spi"}), TCL_ERROR);
    EXPECT_TRUE(messages_.Contains("PRG-9520")) << messages_.text();
    done.set_value();
    holder.join();
  }
  // A backend without cables makes the open fail. The hold must be given back on that path as
  // well, which the Busy check below confirms.
  qn_platform::SetUsbBackend(
      std::make_unique<qn_platform::FakeUsbBackend>(std::vector<qn_platform::FakeCableConfig>{}));
  messages_.clear();
  EXPECT_EQ(Call(VerifySpiCmd, {"verify_spi", "-output", "n"}), TCL_ERROR);
  EXPECT_TRUE(messages_.Contains("PRG-9505")) << messages_.text();
  EXPECT_FALSE(CableHold::Busy());
  cfg::Gen().pageStreamList.clear();
  vectorStream().clear();
}

TEST_F(SmallCommands, WaitSpiFlashIdle) {
  for (bool guarded : {false, true}) {
    // With TDO low in every sample the status reads as idle, so the wait ends with 0 in both the
    // guarded and the unguarded form.
    UseCable(false);
    CableSession session("jtag", nullptr, nullptr, 0, 0, 8);
    ASSERT_EQ(session.Open(), 0);
    messages_.clear();
    EXPECT_EQ(WaitSpiFlashIdle(session, "Idle", 5, guarded), 0) << messages_.text();
    // A finished wait leaves neither its own vectors nor captured bits in the shared streams,
    // where a later play would pick them up.
    EXPECT_TRUE(vectorStream().empty());
    EXPECT_TRUE(cfg::Svf2Vec::Instance()->tdoCaptureStream().empty());
  }
  // A flash that stays busy times out on the wall clock.
  UseCable(true);
  CableSession session("jtag", nullptr, nullptr, 0, 0, 8);
  ASSERT_EQ(session.Open(), 0);
  messages_.clear();
  // TDO is high in every sample, so the flash never looks idle, and a limit of 0 makes the wait
  // give up without a long test. It returns 1 and leaves the cable closed.
  EXPECT_EQ(WaitSpiFlashIdle(session, "Busy", 0, false), 1);
  EXPECT_TRUE(messages_.Contains("PRG-9513 ERROR: Busy: time Out!")) << messages_.text();
  EXPECT_FALSE(UsbCableIsOpen());
  vectorStream().clear();
}

TEST(DownloadHelpers, PathChecks) {
  qn_test::MessageCapture messages;
  // 255 bytes is the longest path accepted; 256 is refused.
  EXPECT_TRUE(CheckPathLength(std::string(255, 'a')));
  EXPECT_FALSE(CheckPathLength(std::string(256, 'a')));
  EXPECT_TRUE(messages.Contains("PRG-8000 ERROR: path: " + std::string(256, 'a') +
                                ", size is: 256, bigger than max length 255"));
  messages.clear();
  EXPECT_FALSE(CheckPathLength("/tmp/caf\xC3\xA9/a.bit"));
  EXPECT_TRUE(messages.Contains("File path: /tmp/caf\xC3\xA9/a.bit invalid, please modify to correct English path"));
  messages.clear();
  // A lone E9 byte followed by x is not valid UTF-8 and passes, while C3 A9 in the path above is a
  // valid two-byte character and is refused.
  EXPECT_TRUE(CheckPathLength("/tmp/caf\xE9x/a.bit"));
  EXPECT_FALSE(IsNonEnglishPath("plain/path"));
  EXPECT_TRUE(messages.lines().empty());
}

TEST(DownloadHelpers, WaitCountsFromTheConfigFile) {
  qn_test::TempDir dir;
  qn_test::MessageCapture messages;
  const std::string missing = (dir / "none.txt").string();
  // With no file to read, the built-in counts apply.
  EXPECT_EQ(getIpNoopCnt("qe", missing), 80000);
  EXPECT_EQ(getIpNoopCnt("pp", missing), 4);
  // Covers the forms of a line: a comment, spaces around name and value, a line without a colon, a
  // value that is no number, and extra:-7:x, where -7 is taken and the third field ignored.
  qn_test::WriteFile(dir / "config.txt", "# waits\n prog_spi : 200000 \nno colon\nqe: many\nextra:-7:x\n");
  messages.clear();
  EXPECT_EQ(getIpNoopCnt("prog_spi", (dir / "config.txt").string()), 200000);
  EXPECT_TRUE(messages.Contains("PRG-8001 ERROR: " + (dir / "config.txt").string() + " qe many: not a decimal number"))
      << messages.text();
  EXPECT_FALSE(messages.Contains("lexical")) << messages.text();
  EXPECT_EQ(getIpNoopCnt("qe", missing), 80000);      // the bad line changed nothing
  // The path names a file that does not exist, so -7 can come just from the earlier read: counts
  // stay loaded between calls.
  EXPECT_EQ(getIpNoopCnt("extra", missing), -7);      // entries read stay
  messages.clear();
  // An unknown name gets 50 along with an error and the list of known names, which by now includes
  // extra from the file.
  EXPECT_EQ(getIpNoopCnt("nothing", missing), 50);
  EXPECT_TRUE(messages.Contains("PRG-8000 ERROR: Input config nothing not support"));
  EXPECT_TRUE(messages.Contains("PRG-1000 : supprot ip name are: extra pp prog_spi qe ")) << messages.text();
}

TEST(DownloadHelpers, SmallConversions) {
  struct Speed {
    int index;
    double mhz;
    const char* text;
  };
  // Indexes 0, 7 and 12 all give 5 MHz, and 1 and 2 share 200 KHz, so an index cannot be recovered
  // from its speed. Both functions must agree on each index.
  for (const Speed& s : {Speed{0, 5, "5MHz"}, Speed{1, 0.2, "200KHz"}, Speed{2, 0.2, "200KHz"},
                         Speed{3, 0.5, "500KHz"}, Speed{4, 1, "1MHz"}, Speed{7, 5, "5MHz"},
                         Speed{8, 8, "8MHz"}, Speed{9, 16, "16MHz"}, Speed{12, 5, "5MHz"}}) {
    EXPECT_DOUBLE_EQ(SpeedToMhz(s.index), s.mhz) << s.index;
    EXPECT_EQ(SpeedToFreqText(s.index), s.text) << s.index;
  }
  // Empty pieces are kept, so a text with n underscores gives n + 1 pieces: "_" becomes two empty
  // strings.
  EXPECT_EQ(SplitByUnderscore("a__b"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(SplitByUnderscore("ab"), (std::vector<std::string>{"ab"}));
  EXPECT_EQ(SplitByUnderscore("_"), (std::vector<std::string>{"", ""}));

  for (const char* name : {"QV3A15BG256", "TR8L90FG676B", "TR9L25CG256"}) EXPECT_EQ(ChipType(name).GetSpiWaitMicros(), 50000) << name;
  // A name that is not recognised gets 20000, the same wait as TR6L10BG256B.
  for (const char* name : {"TR6L10BG256B", "unknown"}) EXPECT_EQ(ChipType(name).GetSpiWaitMicros(), 20000) << name;
}

// The pause between flash polls ends at a stop request, and the request
// lasts until the command that holds the cable ends.
TEST(PollPause, AStopEndsThePauseForTheRestOfTheCommand) {
  {
    CableHold command;
    std::thread stopper([] {
      // The delay lets the main thread get into its pause first, so the request has to interrupt a
      // wait already under way.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      RequestStop();
    });
    const auto t0 = std::chrono::steady_clock::now();
    PollSleepMs(5000);
    stopper.join();
    // Less than 1 second, against the 5 asked for, shows the pause was cut short while leaving
    // room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    const auto t1 = std::chrono::steady_clock::now();
    // No new request is made here; the one already given must end this pause almost at once.
    PollSleepMs(5000);  // a later pause of the same command
    EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::milliseconds(100));
  }
  // The hold ended with the block above, which clears the request. The 50 ms pause that follows
  // must then run its full length.
  EXPECT_FALSE(StopRequested());
  const auto t2 = std::chrono::steady_clock::now();
  PollSleepMs(50);
  EXPECT_GE(std::chrono::steady_clock::now() - t2, std::chrono::milliseconds(50));
}

}  // namespace
