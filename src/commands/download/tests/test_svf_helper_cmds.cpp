// split_tdo, svfgen -merge and read_device_id as commands: the files they
// write, their refusals, and the IDCODE read on the simulated chain (also
// refused while another thread holds the cable).
#include <gtest/gtest.h>
#include <tcl.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "arch/open_constants.h"
#include "bits/tests/message_capture.h"
#include "commands/command_handlers.h"
#include "commands/tests/command_folder_test.h"
#include "config/cfgreg/config_regs.h"
#include "config/svf/cable_hold.h"
#include "log/log.h"
#include "svf_play.h"
#include "test_support.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace {

namespace fs = std::filesystem;

using SvfHelperCmds = cmd_test::CommandFolderTest;

// Without -tdo and -outsvf the names come from the input's stem: board.svf gives boardtdo.txt and
// boardout.svf. The input mixes a CRLF line end with a last line that has none, and both outputs
// must still come out with plain LF ends.
TEST_F(SvfHelperCmds, SplitTdoWritesBothFiles) {
  qn_test::WriteFile(dir_ / "board.svf", "SDR 8 TDI (00) TDO (3C) MASK (FF) ;\r\nSIR 8 TDI (06) SMASK (ff) ;");
  ASSERT_EQ(Eval("split_tdo -svf board.svf"), TCL_OK);
  EXPECT_EQ(qn_test::ReadFile(dir_ / "boardtdo.txt"), "3C\n");
  // The TDO field is gone and its MASK has become RMASK, while the SIR statement, which has no
  // TDO, passes through with its SMASK untouched.
  EXPECT_EQ(qn_test::ReadFile(dir_ / "boardout.svf"), "SDR 8 TDI (00) RMASK (FF) ; \nSIR 8 TDI (06) SMASK (ff) ;\n");
  // Named outputs; none may be the input.
  ASSERT_EQ(Eval("split_tdo -svf board.svf -tdo t.txt -outsvf o.svf"), TCL_OK);
  EXPECT_EQ(qn_test::ReadFile(dir_ / "t.txt"), "3C\n");
  qn_test::MessageCapture msg;
  EXPECT_EQ(Eval("split_tdo -svf board.svf -outsvf board.svf"), TCL_ERROR);
  // The refusal must come before the output is opened, or the input would already be cut to
  // nothing.
  EXPECT_EQ(qn_test::ReadFile(dir_ / "board.svf").substr(0, 8), "SDR 8 TD");
  // No TDO at all: 1, an empty TDO file, no output SVF.
  qn_test::WriteFile(dir_ / "plain.svf", "SIR 8 TDI (06) ;\n");
  EXPECT_EQ(Eval("split_tdo -svf plain.svf"), TCL_ERROR);
  EXPECT_EQ(qn_test::ReadFile(dir_ / "plaintdo.txt"), "");
  EXPECT_FALSE(fs::exists(dir_ / "plainout.svf"));
  EXPECT_EQ(Eval("split_tdo"), TCL_ERROR);
}

TEST_F(SvfHelperCmds, SvfgenMergeJoinsFiles) {
  qn_test::WriteFile(dir_ / "a.svf", "A1\nA2\nA3\n");
  qn_test::WriteFile(dir_ / "b.svf", "B1\r\nB2");
  qn_test::WriteFile(dir_ / "b.txt", "B1\n");
  ASSERT_EQ(Eval("svfgen -merge {a.svf b.svf} -svf m.svf"), TCL_OK);
  // Two empty lines follow each input, the last one included, and B2, which ends its file without
  // a newline, still gets a line of its own.
  EXPECT_EQ(qn_test::SplitLines(qn_test::ReadFile(dir_ / "m.svf")),
            (std::vector<std::string>{"A1", "A2", "A3", "", "", "B1", "B2", "", ""}));
  qn_test::MessageCapture msg;
  // b.txt exists on disk, so it is the name that gets it refused. The valid a.svf stands before
  // it, yet no partly merged n.svf may remain.
  EXPECT_EQ(Eval("svfgen -merge {a.svf b.txt} -svf n.svf"), TCL_ERROR);
  EXPECT_TRUE(msg.Contains("PRG-8003 ERROR: MergeSvf: the svf file(b.txt) is invalid")) << msg.text();
  EXPECT_FALSE(fs::exists(dir_ / "n.svf"));
  EXPECT_EQ(Eval("svfgen -merge {a.svf b.svf} -svf a.svf"), TCL_ERROR);
  EXPECT_EQ(qn_test::ReadFile(dir_ / "a.svf"), "A1\nA2\nA3\n");
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in; inside a
// helper it would leave only the helper and the test body would run on.
#define NEED_PROBEHOST() \
  if (!fs::exists(qn_test::StageBin("probehost"))) GTEST_SKIP() << "probehost not built"

TEST_F(SvfHelperCmds, ReadDeviceIdNamesTheDevice) {
  NEED_PROBEHOST();
  qn_test::WriteFile(dir_ / "chain.json",
                     R"({"devices":[{"device":"tr6_4"},{"device":"mz5_6"}]})");
  qn_test::ProbehostFront front(dir_ / "chain.json", "");
  ASSERT_TRUE(front.listening());
  ASSERT_EQ(Eval("read_device_id -total 2 -level 2"), TCL_OK);
  // Copied before the next Eval, which sets a new result.
  const std::string second = Result();
  ASSERT_EQ(Eval("read_device_id -total 2 -level 1"), TCL_OK);
  const std::string first = Result();
  EXPECT_FALSE(second.empty());
  EXPECT_NE(first, second);
  // Levels count from 1 in the order of chain.json, so level 2 is the mz5_6 entry.
  EXPECT_NE(second.find("MZ5"), std::string::npos) << second;
  qn_test::MessageCapture msg;
  // Both sides of the valid range 1 to 2 are refused: 3 here and 0 below.
  EXPECT_EQ(Eval("read_device_id -total 2 -level 3"), TCL_ERROR);
  EXPECT_TRUE(msg.Contains("PRG-9034 ERROR: read_device_id: the total number(2)")) << msg.text();
  EXPECT_EQ(Eval("read_device_id -total 2 -level 0"), TCL_ERROR);
}

TEST_F(SvfHelperCmds, ReadDeviceIdFailsOnUnknownAndBusy) {
  NEED_PROBEHOST();
  qn_test::WriteFile(dir_ / "chain.json", R"({"devices":[{"device":"x","idcode":"0x0badc0df"}]})");
  qn_test::ProbehostFront front(dir_ / "chain.json", "");
  ASSERT_TRUE(front.listening());
  {
    qn_test::MessageCapture msg;
    // With neither -total nor -level the command takes the chain as one device and reads that one,
    // hence "device 1 of 1" in the message.
    EXPECT_EQ(Eval("read_device_id"), TCL_ERROR);
    EXPECT_TRUE(msg.Contains("PRG-8001 ERROR: read_device_id: the IDCODE 0x0BADC0DF of device 1 of 1 names no part of "
                             "the device table."))
        << msg.text();
  }

  // The two flags order the threads: held lets the test go on only once the cable is taken, and
  // release keeps the hold alive until the command has been refused.
  std::atomic<bool> held{false}, release{false};
  std::thread other([&] {
    CableHold hold;
    held = static_cast<bool>(hold);
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  qn_test::MessageCapture msg;
  // EXPECT and not ASSERT while the thread runs: an early return would destroy a joinable
  // std::thread, which ends the whole process.
  EXPECT_EQ(Eval("read_device_id"), TCL_ERROR);
  // Must precede join, since the other thread loops until it sees the flag.
  release = true;
  other.join();
  size_t n = 0;
  // The comparison adds 1 for each matching line; a single refused command is expected to log the
  // busy message twice.
  for (const std::string& l : msg.lines()) n += l.find("PRG-9520 ERROR: Program: Device is busy now!") != std::string::npos;
  EXPECT_EQ(n, 2u) << msg.text();
}

// merge_files_for_svf: the HEX file's binary as srec_cat makes it, the
// merged image with the bitstream first and the program at its address,
// and its HEX copy equal to it by srec_cmp.
TEST_F(SvfHelperCmds, MergeFilesForSvfBuildsTheMz5Image) {
  if (!fs::exists("/usr/bin/srec_cat")) GTEST_SKIP() << "srecord not installed";
  auto w = qn_test::RunProgram(qn_test::StageBin("sim_bit"), {"-device", "mz5_6", "-o", (dir_ / "t.bit").string()});
  ASSERT_EQ(w.exit_code, 0) << w.err;
  std::string program(3000, '\0');
  // The bytes run 7, 138, 13 and so on; as 131 is odd, all 256 values occur before the pattern
  // repeats, so a copy shifted by a few bytes cannot compare equal.
  for (size_t i = 0; i < program.size(); ++i) program[i] = static_cast<char>((i * 131 + 7) & 0xFF);
  qn_test::WriteFile(dir_ / "src.bin", program);
  qn_test::RunOptions opts;
  opts.cwd = dir_.path();
  auto h = qn_test::RunProgram("/usr/bin/srec_cat", {"src.bin", "-Binary", "-offset", "0x40000", "-o", "app.hex", "-Intel"},
                               opts);
  ASSERT_EQ(h.exit_code, 0) << h.err;
  ASSERT_EQ(Eval("merge_files_for_svf -bit t.bit -hex app.hex"), TCL_OK);
  // The negative offset moves the program back to address 0, so ref.bin holds just its 3000 bytes
  // with no filler for the 0x40000 below it.
  auto r = qn_test::RunProgram("/usr/bin/srec_cat",
                               {"app.hex", "-Intel", "-offset", "-0x40000", "-o", "ref.bin", "-Binary"}, opts);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(qn_test::ReadFile(dir_ / "app.bin"), qn_test::ReadFile(dir_ / "ref.bin"));
  const std::string merged = qn_test::ReadFile(dir_ / "app_merge.bin");
  // 262144 + 3000 = 265144 bytes: the image ends with the program's last byte, with no padding
  // after it.
  ASSERT_EQ(merged.size(), 0x40000u + program.size());
  EXPECT_EQ(merged.substr(0x40000), program);
  auto c = qn_test::RunProgram("/usr/bin/srec_cmp", {"app_merge.hex", "-Intel", "app_merge.bin", "-Binary"}, opts);
  EXPECT_EQ(c.exit_code, 0) << c.out << c.err;

  struct Case {
    std::string line, message;
  };
  qn_test::WriteFile(dir_ / "t6.bit", "");
  // A well-formed bitstream of another family, so that its case below is refused for the device
  // and not for a broken file.
  auto w6 = qn_test::RunProgram(qn_test::StageBin("sim_bit"), {"-device", "tr6_4", "-o", (dir_ / "t6.bit").string()});
  ASSERT_EQ(w6.exit_code, 0) << w6.err;
  // app.bin counts as an input although no option names it, because the command itself makes it
  // from app.hex. low.hex is written after this list but before the loop that uses it.
  const std::vector<Case> cases = {
      {"merge_files_for_svf -bit t.txt -hex app.hex", "Please specify a valid default .bit/.bin file"},
      {"merge_files_for_svf -bit t6.bit -hex app.hex", "PRG-8000 ERROR: this command applies to MZ5"},
      {"merge_files_for_svf -bit t.bit -hex app.txt", "Please specify a valid default hex file"},
      {"merge_files_for_svf -bit t.bit -hex app.hex -output image.hex",
       "MergeFilesforSVF: Please specify a valid output binary(*.bin) file"},
      {"merge_files_for_svf -bit t.bit -hex app.hex -output app.bin", "the output file names an input"},
      {"merge_files_for_svf -bit t.bit -hex low.hex", "runs past the program's start address 0x010000"},
  };
  // The same program at 0x10000 leaves 65536 bytes in front of it, too few for the bitstream that
  // fitted below 0x40000.
  auto l = qn_test::RunProgram("/usr/bin/srec_cat", {"src.bin", "-Binary", "-offset", "0x10000", "-o", "low.hex", "-Intel"},
                               opts);
  ASSERT_EQ(l.exit_code, 0) << l.err;
  for (const Case& k : cases) {
    // A new capture for each case, so a message from an earlier one cannot satisfy the check.
    qn_test::MessageCapture msg;
    EXPECT_EQ(Eval(k.line), TCL_ERROR) << k.line;
    EXPECT_TRUE(msg.Contains(k.message)) << k.line << "\n" << msg.text();
  }
  // The refused image leaves no binary of its HEX file either.
  EXPECT_FALSE(fs::exists(dir_ / "low.bin"));
}

}  // namespace
