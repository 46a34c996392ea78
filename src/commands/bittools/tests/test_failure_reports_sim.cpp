// Failures that must say why and leave no output behind: bitstreams without
// good configuration data, commands that stopped without a word, a failing
// command's Tcl result, and commands that write more than one file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <tcl.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "arch/open_constants.h"
#include "bit_writer.h"
#include "bits/tests/message_capture.h"
#include "commands/command_handlers.h"
#include "commands/tests/command_folder_test.h"
#include "config/cfgreg/config_regs.h"
#include "log/log.h"
#include "svf_play.h"
#include "test_support.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace {

namespace fs = std::filesystem;

// Plays Tcl commands against a temporary folder and checks that a refused one returns an error,
// names its reason and leaves no output behind. A test writes its inputs into dir_, evaluates
// scripts that use bare file names, and then looks at the captured messages, the Tcl result and
// the folder. Inputs are TR6 bitstreams from WriteTr6Variants, streams put together with
// bitw::WordStream, or short texts. Tests that talk to a device also write chain.json first and
// then start a ProbehostFront on it, and they are skipped where probehost is not built.
class FailureReports : public cmd_test::CommandFolderTest {
 protected:
  // The files of the folder, by name.
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path())) names.push_back(e.path().filename().string());
    // directory_iterator gives entries in no fixed order; sorting lets two listings, or a listing
    // and a literal, be compared with ==.
    std::sort(names.begin(), names.end());
    return names;
  }
};

// GTEST_SKIP returns from the function it stands in, so this must be used directly in a test body,
// ahead of the setup that needs probehost. From a helper it would leave only the helper.
#define NEED_PROBEHOST() \
  if (!fs::exists(qn_test::StageBin("probehost"))) GTEST_SKIP() << "probehost not built"

// 32 hex digits make 16 bytes, the key length of AES-128.
constexpr const char* kKey = "009e604a6e419cd6a010ed980eea3d8a";  // a test key, not secret

// A complete TR6 bitstream and three damaged copies: its header alone, the
// data cut short, one data bit flipped.
void WriteTr6Variants(const fs::path& dir) {
  // The ASSERT macros return from the enclosing function, which therefore has to be void. A
  // failure here ends this helper and marks the test failed, but the calling test runs on.
  auto w = qn_test::RunProgram(qn_test::StageBin("sim_bit"), {"-device", "tr6_4", "-o", (dir / "good.bit").string()});
  ASSERT_EQ(w.exit_code, 0) << w.err;
  const std::string good = qn_test::ReadFile(dir / "good.bit");
  // The header text ends at the first blank line; adding 2 steps over both newlines to the first
  // data byte.
  const size_t data = good.find("\n\n") + 2;
  // Enough data that the middle used below lies well clear of both the header and the end.
  ASSERT_GT(good.size(), data + 1000);
  qn_test::WriteFile(dir / "header.bit", good.substr(0, data));
  // Keeps the header and half of the data. With a header of 100 bytes and a file of 2100, data is
  // 100 and the copy holds 100 + 1000 = 1100 bytes.
  qn_test::WriteFile(dir / "cut.bit", good.substr(0, data + (good.size() - data) / 2));
  std::string flipped = good;
  // Toggles bit 4 of the byte in the middle of the data. The length stays the same, so this copy
  // differs from the good one in content alone.
  flipped[data + (good.size() - data) / 2] ^= 0x10;
  qn_test::WriteFile(dir / "flipped.bit", flipped);
}

// Runs four command lines over each of the three damaged copies, twelve refusals in all. Each one
// must give the message that belongs to the kind of damage.
TEST_F(FailureReports, OlderFamilyBitstreamsWithBadDataAreRefusedByEveryConverter) {
  WriteTr6Variants(dir_.path());
  // Ends in a space after -plain_bit so that a file name and the remaining options can be
  // appended.
  const std::string encrypt = std::string("encrypt -mode aes128 -key ") + kKey + " -plain_bit ";
  {
    // The undamaged file goes through encrypt and merge first, which ties their later refusals to
    // the damage and not to the options. These outputs are called e.bit and m.bin, so they cannot
    // be taken for the x.* files looked for below.
    qn_test::MessageCapture msg;
    ASSERT_EQ(Eval(encrypt + "good.bit -encrypt_bit e.bit"), TCL_OK) << msg.text();
    ASSERT_EQ(Eval("merge_dualboot_bit -bit1 good.bit -bit2 good.bit -bin m.bin"), TCL_OK) << msg.text();
  }
  // A header with no data behind it has its own message; the shortened and the altered data are
  // both caught by the CRC check.
  const struct {
    const char* file;
    const char* message;
  } inputs[] = {
      {"header.bit", "PRG-8001 ERROR: CheckBitContent: the bitstream holds no configuration data."},
      {"cut.bit", "PRG-5009 CRITICAL-WARNING: CheckBitFile: CRC check failed, invalid bit file!"},
      {"flipped.bit", "PRG-5009 CRITICAL-WARNING: CheckBitFile: CRC check failed, invalid bit file!"},
  };
  for (const auto& in : inputs) {
    const std::string f = in.file;
    // The merge appears twice so that the bad file stands once in each input slot, with good.bit
    // in the other. All outputs are called x, whatever the command.
    for (const std::string& cmd : {encrypt + f + " -encrypt_bit x.bit -encrypt_bin x.bin",
                                   "merge_dualboot_bit -bit1 " + f + " -bit2 good.bit -bin x.bin",
                                   "merge_dualboot_bit -bit1 good.bit -bit2 " + f + " -bin x.bin",
                                   "bit_to_vec -m jtag -bit " + f + " -vec x.vec"}) {
      SCOPED_TRACE(cmd);
      qn_test::MessageCapture msg;
      EXPECT_EQ(Eval(cmd), TCL_ERROR);
      EXPECT_TRUE(msg.Contains(in.message)) << msg.text();
      // Nothing is removed between commands, so a file left by one of them also fails the checks
      // of those after it; the first trace in the log is the one to follow.
      EXPECT_FALSE(fs::exists(dir_ / "x.bit"));
      EXPECT_FALSE(fs::exists(dir_ / "x.bin"));
      EXPECT_FALSE(fs::exists(dir_ / "x.vec"));
    }
  }
}

// Three inputs without configuration data go through six command lines, covering the vector modes
// and the SVF scan modes. The refusal has to come from the bitstream, so the chip and flash
// options are given in full.
TEST_F(FailureReports, NwStreamsWithoutConfigurationDataGiveNoVectorsAndNoSvf) {
  const std::vector<std::string> header = {"# Architecture: nw2_400", "# Package: NW2A400FBG900"};
  // A stream that synchronises and then holds only no-operation words. With the empty file and the
  // bare header it makes three steps: no bytes at all, a header without words, and words that
  // configure nothing.
  bitw::WordStream noops;
  noops.Fill(2).Sync().Noop(8);
  qn_test::WriteFile(dir_ / "empty.bit", "");
  qn_test::WriteFile(dir_ / "header.bit", bitw::EncodeBit(header, {}));
  qn_test::WriteFile(dir_ / "noops.bit", bitw::EncodeBit(header, noops.words()));
  for (const char* f : {"empty.bit", "header.bit", "noops.bit"}) {
    const std::string file = f;
    for (const std::string& cmd :
         {"bit_to_vec -chip NW2A400 -m jtag -bit " + file + " -vec x.vec",
          "bit_to_vec -chip NW2A400 -m jtag_burst -bit " + file + " -vec x.vec",
          "bit_to_vec -chip NW2A400 -m pcmx8 -bit " + file + " -vec x.vec",
          "svfgen -scan_mode prog_sram -chip NW2A400FBG900 -bit " + file + " -svf x.svf",
          "svfgen -scan_mode prog_spi -chip NW2A400FBG900 -flash W25Q128JV -bit " + file + " -svf x.svf",
          "svfgen -scan_mode verify_spi -chip NW2A400FBG900 -flash W25Q128JV -bit " + file + " -svf x.svf"}) {
      SCOPED_TRACE(cmd);
      qn_test::MessageCapture msg;
      EXPECT_EQ(Eval(cmd), TCL_ERROR);
      EXPECT_TRUE(msg.Contains("holds no configuration data")) << msg.text();
      EXPECT_FALSE(fs::exists(dir_ / "x.vec"));
      EXPECT_FALSE(fs::exists(dir_ / "x.svf"));
    }
  }
}

TEST_F(FailureReports, FailingCommandGivesItsErrorTextAsResult) {
  NEED_PROBEHOST();
  qn_test::WriteFile(dir_ / "chain.json", R"({"devices":[{"device":"tr6_4"}]})");
  qn_test::ProbehostFront front(dir_ / "chain.json", "");
  ASSERT_TRUE(front.listening());
  qn_test::MessageCapture msg;
  // catch turns the failure into a normal return and stores the error text in m, and "set m" makes
  // that text the result. TCL_OK therefore says only that the script ran; the comparison of
  // Result() is what tests the refusal.
  ASSERT_EQ(Eval("catch {download -bit missing.bit} m; set m"), TCL_OK);
  // The Tcl result is the bare text, without the "PRG-... ERROR:" prefix that the captured
  // messages carry.
  EXPECT_EQ(Result(), "Cannot open file missing.bit");
  // The unreadable file is the reason, not an IDCODE mismatch.
  EXPECT_FALSE(msg.Contains("Device idcode check failed")) << msg.text();
  ASSERT_EQ(Eval("catch {program_spi -rdbk p.bin} m; set m"), TCL_OK);
  EXPECT_EQ(Result(), "ProgramSpi: -rdbk needs the option -data_length <bytes>.");
}

// split_tdo writes its two files completely or not at all: under a file
// size limit that the SVF passes, neither file is left and both targets
// keep what they held.
TEST_F(FailureReports, SplitTdoUnderAFileSizeLimitReplacesNeitherFile) {
  std::string svf;
  // Each line is 79 characters, so the input is 158000 bytes. Its TDO values take 16 digits and a
  // newline each, 2000 * 17 = 34000 bytes, which stays under the limit of 65536 set below.
  for (int i = 0; i < 2000; ++i) svf += "SDR 64 TDI (0000000000000000) TDO (00000000000000FF) MASK (FFFFFFFFFFFFFFFF) ;\n";
  qn_test::WriteFile(dir_ / "big.svf", svf);
  // Both targets exist beforehand with known text, so a replaced or truncated file shows up as
  // well as a newly made one.
  qn_test::WriteFile(dir_ / "t.txt", "old tdo\n");
  qn_test::WriteFile(dir_ / "o.svf", "old svf\n");
  qn_test::MessageCapture msg;
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // The default action of SIGXFSZ ends the process. With the signal ignored, a write past the
  // limit fails with EFBIG instead, whose text is the "File too large" expected below.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  // Starts from the old values so that only the soft limit changes. Lowering the hard limit too
  // would keep an unprivileged process from raising it again.
  struct rlimit limit = old_limit;
  limit.rlim_cur = 64 * 1024;  // the TDO values fit, the SVF does not
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  // The result is kept in rc and checked only after the limit is lifted. The limit and the signal
  // action hold for the whole process, so an ASSERT returning in between would leave them in force
  // for later tests.
  const int rc = Eval("split_tdo -svf big.svf -tdo t.txt -outsvf o.svf");
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(rc, TCL_ERROR);
  EXPECT_TRUE(msg.Contains("PRG-9017 ERROR: Unable to write to output file o.svf: File too large")) << msg.text();
  EXPECT_FALSE(msg.Contains("Cannot open file")) << msg.text();
  EXPECT_EQ(qn_test::ReadFile(dir_ / "t.txt"), "old tdo\n");
  EXPECT_EQ(qn_test::ReadFile(dir_ / "o.svf"), "old svf\n");
  // The full listing also catches a temporary file left under any other name.
  EXPECT_EQ(Files(), (std::vector<std::string>{"big.svf", "o.svf", "t.txt"}));
  // Without the limit both are written.
  ASSERT_EQ(Eval("split_tdo -svf big.svf -tdo t.txt -outsvf o.svf"), TCL_OK);
  // 16 hex digits and a newline for each of the 2000 scans.
  EXPECT_EQ(qn_test::ReadFile(dir_ / "t.txt").size(), 2000u * 17);
}

// svfgen under a file-size limit: the file opened, its writing failed, and
// the message says that and why; no SVF and no temporary file are left.
TEST_F(FailureReports, SvfgenUnderAFileSizeLimitSaysTheWriteFailed) {
  WriteTr6Variants(dir_.path());
  // Taken after the inputs are written, so comparing with it later finds any leftover, whatever
  // its name.
  const std::vector<std::string> before = Files();
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old_limit;
  // Only svfgen runs under this limit; good.bit was written before it was set.
  limit.rlim_cur = 64 * 1024;  // below the SVF of a TR6 load
  qn_test::MessageCapture msg;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const int rc = Eval("svfgen -scan_mode prog_sram -bit good.bit -svf s.svf");
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(rc, TCL_ERROR);
  EXPECT_TRUE(msg.Contains("PRG-9017 ERROR: Unable to write to output file s.svf: File too large")) << msg.text();
  EXPECT_FALSE(msg.Contains("Cannot open file")) << msg.text();
  EXPECT_EQ(Files(), before);
  // Without the limit it is written.
  ASSERT_EQ(Eval("svfgen -scan_mode prog_sram -bit good.bit -svf s.svf"), TCL_OK);
  // Shows that the complete SVF really is larger than the limit, without which the failure above
  // would prove nothing.
  EXPECT_GT(fs::file_size(dir_ / "s.svf"), 64u * 1024);
}

// An input that is missing or misnamed is said once, by the message that
// names what is wrong, before any lookup of its header or read of its data.
TEST_F(FailureReports, AMissingOrMisnamedInputIsSaidOnce) {
  WriteTr6Variants(dir_.path());
  // A valid bitstream under the wrong extension: its refusal can only be about the name.
  fs::copy_file(dir_ / "good.bit", dir_ / "good.txt");
  // Whole message lines, because they are compared for equality below. nosuch.txt is both missing
  // and misnamed, and the row expects the complaint about the name.
  const struct {
    const char* script;
    const char* message;
  } cases[] = {
      {"bit_to_vec -bit nosuch.bit -vec v.vec", "PRG-8002 ERROR: Cannot open file nosuch.bit"},
      {"bit_to_vec -m jtag_burst -bit nosuch.bit -vec v.vec", "PRG-8002 ERROR: Cannot open file nosuch.bit"},
      {"bit_to_vec -bit good.txt -vec v.vec", "PRG-8003 ERROR: BitToVec: the bit file(good.txt) is invalid"},
      {"bit_to_vec -bit nosuch.txt -vec v.vec", "PRG-8003 ERROR: BitToVec: the bit file(nosuch.txt) is invalid"},
      {"bit_to_vec -bas good.bit -vec v.vec", "PRG-8003 ERROR: BitToVec: the bas file(good.bit) is invalid"},
      {"bit_to_vec -bin nosuch.bin -vec v.vec", "PRG-8002 ERROR: Cannot open file nosuch.bin"},
      {"svfgen -scan_mode prog_sram -bit nosuch.bit -svf s.svf", "PRG-8002 ERROR: Cannot open file nosuch.bit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    qn_test::MessageCapture msg;
    EXPECT_EQ(Eval(c.script), TCL_ERROR);
    std::vector<std::string> errors;
    for (const std::string& line : msg.lines())
      if (line.find(" ERROR: ") != std::string::npos) errors.push_back(line);
    // Comparing the whole list rejects a second ERROR line as well as a wrong one. Warnings and
    // other levels are not collected.
    EXPECT_EQ(errors, std::vector<std::string>{c.message}) << msg.text();
    EXPECT_FALSE(fs::exists(dir_ / "v.vec"));
    EXPECT_FALSE(fs::exists(dir_ / "s.svf"));
  }
}

TEST_F(FailureReports, SilentRefusalsNameTheirReason) {
  qn_test::WriteFile(dir_ / "a.svf", "A\n");
  // One instruction scan with no TDO, so split_tdo has nothing to take out.
  qn_test::WriteFile(dir_ / "plain.svf", "SIR 8 TDI (06) ;\n");
  // Raw bytes without a header, hence no part name for -erase_area to go by.
  qn_test::WriteFile(dir_ / "image.bin", std::string(4096, '\x5A'));
  // The flash list that svfgen's -flash is looked up in (the process reads
  // it below its working folder, where no installation tree is named).
  fs::create_directories(dir_ / "doc" / "config");
  fs::copy_file(qn_test::StageDir() / "doc" / "config" / "flash.json", dir_ / "doc" / "config" / "flash.json");
  const struct {
    const char* script;
    const char* message;
  } cases[] = {
      {"split_tdo", "PRG-8001 ERROR: split_tdo: please specify the input file with -svf <file>."},
      {"split_tdo -svf plain.svf", "PRG-8000 ERROR: split_tdo: plain.svf holds no TDO value to split."},
      {"svfgen -merge {a.svf} -svf a.svf", "PRG-8000 ERROR: MergeSvf: the output file a.svf is one of the input files."},
      {"svfgen -scan_mode sector_erase_4k -erase_area golden -chip TR6L45LG144 -flash W25Q128JV -bin image.bin "
       "-svf e.svf",
       "-erase_area needs a bitstream whose header names a TR6, TR7, TR8, TR9, MZ5 or KV4030 part; image.bin names "
       "none."},
      {"program_spi -rdbk p.bin", "PRG-8001 ERROR: ProgramSpi: -rdbk needs the option -data_length <bytes>."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    qn_test::MessageCapture msg;
    EXPECT_EQ(Eval(c.script), TCL_ERROR);
    EXPECT_TRUE(msg.Contains(c.message)) << msg.text();
  }
  EXPECT_FALSE(fs::exists(dir_ / "e.svf"));
  // The merge row names a.svf as input and output at once; the refusal must come before the file
  // is opened for writing.
  EXPECT_EQ(qn_test::ReadFile(dir_ / "a.svf"), "A\n");
}

// eram_operate's intermediate files go with a failed run.
TEST_F(FailureReports, EramOperateLeavesNoIntermediateFilesOnFailure) {
  const std::vector<std::string> header = {"# Architecture: nw2_400", "# Package: NW2A400FBG900"};
  bitw::WordStream s;
  // The stream stops straight after the sync and one no-operation word.
  s.Fill(1).Sync().Noop(1);
  qn_test::WriteFile(dir_ / "in.bit", bitw::EncodeBit(header, s.words()));
  WriteTr6Variants(dir_.path());
  qn_test::WriteFile(dir_ / "empty.log", "");
  qn_test::WriteFile(dir_ / "garbage.log", "PRG-9507 nothing of the kind\nxx\n");
  // The names checked below are built on the stems of these inputs: in.bit, good.bit and
  // empty.log. They are looked for after every command, not just the one that would make them.
  for (const std::string& cmd : {std::string("eram_operate -crc -bit in.bit"),
                                 std::string("eram_operate -zr_log empty.log -bit good.bit"),
                                 std::string("eram_operate -zr_log garbage.log -bit good.bit")}) {
    SCOPED_TRACE(cmd);
    qn_test::MessageCapture msg;
    EXPECT_EQ(Eval(cmd), TCL_ERROR);
    EXPECT_FALSE(fs::exists(dir_ / "in_convert.bin")) << msg.text();
    EXPECT_FALSE(fs::exists(dir_ / "in_convert_add_crc.bin"));
    EXPECT_FALSE(fs::exists(dir_ / "good_wlbl.txt")) << msg.text();
    EXPECT_FALSE(fs::exists(dir_ / "empty_final.log"));
  }
}

// Commands on a live chain whose refusal used to say nothing or mislead.
TEST_F(FailureReports, RefusalsOnAChainSayWhy) {
  NEED_PROBEHOST();
  qn_test::WriteFile(dir_ / "chain.json", R"({"devices":[{"device":"NW2A100BG256"}]})");
  {
    // The inner block ends this front before chain.json is rewritten and a second one is started
    // for another device.
    qn_test::ProbehostFront front(dir_ / "chain.json", "");
    ASSERT_TRUE(front.listening());
    // The first two rows name different locations and expect the same text, since the reason is
    // the device and not the name.
    const struct {
      const char* script;
      const char* message;
    } cases[] = {
        {"JTAG_AXIS_APB_ACCESS -w -addr 0x10 -data 0x1 -loc pcie_top",
         "GetPhyLocation: the device has no hard blocks on the AXIS/APB bus in this table"},
        {"JTAG_AXIS_APB_ACCESS -r -addr 0x10 -loc no_such_block",
         "GetPhyLocation: the device has no hard blocks on the AXIS/APB bus in this table"},
        {"read_sram -output f.txt",
         "PRG-8001 ERROR: Read Back Sram: the NW2A100 family is not supported by the SRAM read-back"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.script);
      qn_test::MessageCapture msg;
      EXPECT_EQ(Eval(std::string("catch {") + c.script + "} m"), TCL_OK);
      // The result of catch is its return code, and 1 is TCL_ERROR. The error text itself is in m,
      // read below to see that it is not empty.
      EXPECT_EQ(Result(), "1");
      EXPECT_TRUE(msg.Contains(c.message)) << msg.text();
      ASSERT_EQ(Eval("set m"), TCL_OK);
      EXPECT_FALSE(Result().empty());
    }
    EXPECT_FALSE(fs::exists(dir_ / "f.txt"));
  }
  qn_test::WriteFile(dir_ / "chain.json", R"({"devices":[{"device":"tr6_4"}]})");
  qn_test::ProbehostFront front(dir_ / "chain.json", "");
  ASSERT_TRUE(front.listening());
  for (const char* script : {"read_efuse key -chip TR6L45", "program_efuse usercode 0x12345678 -chip TR6L45"}) {
    SCOPED_TRACE(script);
    ASSERT_EQ(Eval(std::string("catch {") + script + "} m"), TCL_OK);
    EXPECT_EQ(Result(), "1");
    ASSERT_EQ(Eval("set m"), TCL_OK);
    EXPECT_NE(Result().find("unknown register name"), std::string::npos) << Result();
  }
}

// A command that reports an ERROR-level message fails: a table of bad
// inputs, each of which once said ERROR and still returned TCL_OK.  The
// rows marked kept are the successes that their commands are made to keep:
// the message names work skipped while the rest is done.
TEST_F(FailureReports, AnErrorMessageFailsTheCommand) {
  WriteTr6Variants(dir_.path());
  // A short stream with an IDCODE and one register write but no frame data, for the rows that edit
  // registers.
  bitw::WordStream nw;
  nw.Fill(2).Sync().Noop().Idcode(arch_const::kIdcodeNw2_100).Reg(11, {0x80000000u}).Noop(3).Cmd(5).Noop();
  qn_test::WriteFile(dir_ / "nw.bit", bitw::EncodeBit({"# Architecture: nw2_100"}, nw.words()));
  // A text bitstream with a line too short for a command code.
  qn_test::WriteFile(dir_ / "short.bas", "# Architecture: tr6_4\n# Package: TR6L45LG144\n0101\n" + std::string(32, '1') +
                                             "\n");
  // With the list in place, NO_SUCH_FLASH is refused because the name is not in it, and not
  // because the list could not be read.
  fs::create_directories(dir_ / "doc" / "config");
  fs::copy_file(qn_test::StageDir() / "doc" / "config" / "flash.json", dir_ / "doc" / "config" / "flash.json");
  const struct {
    const char* script;
    const char* message;
    bool kept;
  } cases[] = {
      {"gcap -type pmb_x0y300 -expected HHHHLLLLXXXXHLHL -vec g.vec -mode pcmx32 -comment",
       "PRG-8000 ERROR: location pmb_x0y300 is outside the device: x runs 0 to 147, y 0 to 299", false},
      {"gcap -type pfb_x148y10 -expected HHHHLLLLXXXXHLHL -vec g.vec -mode jtag",
       "PRG-8000 ERROR: location pfb_x148y10 is outside the device", false},
      {"modify_register -bit nw.bit -g {jtag_mode:x9} -output m.bit", "Invalid value x9 for field jtag_mode", false},
      {"svfgen -scan_mode prog_spi -bit good.bit -svf s.svf -flash NO_SUCH_FLASH",
       "PRG-8000 ERROR: Unknown flash NO_SUCH_FLASH: the flash list holds no flash of that name.", false},
      {"svfgen -scan_mode prog_spi -bit good.bit -svf s.svf -flash GD25Q80C -usrdata good.bit",
       "does not use -usrdata", false},
      {"bit_to_vec -m jtag -bit good.bit -vec v.vec -chip nosuch",
       "PRG-8000 ERROR: BIT2VEC::JtagBitstream:: Unkown chip type nosuch", false},
      {"bit_to_vec -m x_rdbk -bit good.bit -vec v.vec -chip nosuch",
       "PRG-8000 ERROR: BIT2VEC::ReadBack:: Unkown chip type nosuch", false},
      {"read_sram -row_num -1 -output r.txt", "PRG-8001 ERROR: read_sram: -row_num -1: out of range", false},
      {"bit_to_vec -m jtag -bas short.bas -vec v.vec",
       "PRG-8000 ERROR: BIT2VEC::JtagBitstream: line 3 holds 4 bits, fewer than the 8 of a command code; the line is "
       "skipped.",
       false},
      {"bit_to_vec -m x_rdbk -bas short.bas -vec v.vec",
       "PRG-8000 ERROR: BIT2VEC::ReadBack: line 3 holds 4 bits, fewer than the 8 of a command code;", false},
      {"modify_register -bit nw.bit -g {nosuch:1} -output k.bit", "PRG-8000 ERROR: Haven't found name: nosuch", true},
      {"error_injection -bit nw.bit -g {bogus idcode} -output k2.bit",
       "PRG-8000 ERROR: Current error type: bogus not support.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    qn_test::MessageCapture msg;
    const int rc = Eval(c.script);
    EXPECT_TRUE(msg.Contains(c.message)) << msg.text();
    // Some rows hold only a part of the message without its level, so finding the text does not
    // show that it was an ERROR. This looks for such a line separately, for the kept rows too.
    bool error = false;
    for (const std::string& line : msg.lines()) error = error || line.find(" ERROR: ") != std::string::npos;
    EXPECT_TRUE(error);
    EXPECT_EQ(rc, c.kept ? TCL_OK : TCL_ERROR) << msg.text();
    if (!c.kept) {
      // The outputs of all failing rows, checked after each of them. The kept rows write to k.bit
      // and k2.bit, which are left out because those commands succeed.
      for (const char* out : {"g.vec", "m.bit", "s.svf", "v.vec", "r.txt"}) EXPECT_FALSE(fs::exists(dir_ / out)) << out;
    }
  }
}

}  // namespace
