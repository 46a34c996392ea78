// svfgen end to end: the command's refusals leave no file; the SVF it
// writes is played by program_svf and by openocd (remote bit-bang) into
// probehost's configuration engine, which must then show DONE, pass the
// verify, and fail it when one frame bit reads back inverted.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "arch/open_constants.h"
#include "bit_writer.h"
#include "decoder.h"
#include "loopback_wait.h"
#include "platform/process.h"
#include "probehost_start.h"
#include "sim_bit.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// Runs one prompt process with `script` on its standard input and `dir` as working directory, so
// relative file names in a script land in the test's own directory. HOME and the log point there
// as well, while ZR_ROOT points at the staged installation. The exit code is not looked at here:
// callers make the script print `rc=[catch {...}]` and search `r.out` for it.
qn_test::RunResult RunShell(const fs::path& dir, const std::string& script) {
  qn_test::RunOptions opts;
  opts.cwd = dir;
  opts.env["ZR_ROOT"] = qn_test::StageDir().string();
  opts.env["HOME"] = dir.string();
  opts.timeout_ms = 120000;
  opts.stdin_text = script;
  return qn_test::RunProgram(qn_test::StageBin("qn_commands_prompt"), {"-log", (dir / "run.log").string()}, opts);
}

// Writes a simulated bitstream for `device` with a fixed seed, so two calls with the same device
// and options describe the same content; the padded-stream test relies on this to compare two
// files. It returns void because ASSERT_EQ needs that. A failed assertion leaves this helper
// alone, and the calling test goes on without the file.
void SimBit(const fs::path& dir, const std::string& device, const std::string& file,
            const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args = {"-device", device, "-o", (dir / file).string(), "-seed", "7"};
  // The extra options go after the fixed ones, for example `-size 256K` for a padded stream.
  args.insert(args.end(), extra.begin(), extra.end());
  auto r = qn_test::RunProgram(qn_test::StageBin("sim_bit"), args);
  ASSERT_EQ(r.exit_code, 0) << r.err;
}

TEST(SvfgenCommand, RefusalsLeaveNoFile) {
  qn_test::TempDir dir;
  SimBit(dir.path(), "tr6_4", "t.bit");
  // A header with its closing blank line but no Package item: the file opens, yet there is nothing
  // in it from which a device can be found.
  qn_test::WriteFile(dir / "nopkg.bit", "# Configuration bitstream\n\n");
  struct Case {
    // Spliced between Tcl braces below, so any braces within a line must balance.
    std::string line;
    // Searched as a substring of the output, so a case may give just the start or a distinctive
    // part of the message.
    std::string message;
  };
  // The cases cover missing or malformed options, numbers outside their range, files that cannot
  // be used, and modes the device does not support. Numbers are tried just outside their limits:
  // 4294967296 for a TCK count, 0x1FFFFFFFF for an address whose limit is 0xFFFFFFFF, and level 3
  // of 2 as well as level 0 of 2. A new refusal needs a row here with a command that fails for
  // that one reason, otherwise another message may come first.
  const std::vector<Case> cases = {
      {"svfgen -scan_mode id -bit t.bit", "PRG-8001 ERROR: SvfGen: Please specify the svf file name"},
      {"svfgen -scan_mode id -bit t.bit -svf o.txt", "PRG-8003 ERROR: SvfGen:: the svf file(o.txt) is invalid"},
      {"svfgen -scan_mode PROG_SPI -bit t.bit -svf o.svf",
       "PRG-8001 ERROR: SvfGen: Please specify the option: -scan_mode <id/prog_sram/prog_spi/sector_erase_4k/"
       "refresh/erase_sram/check_status_done/io_refresh/prog_usrbin/prog_riscv/check_status_lock/prog_eram/"
       "verify_spi/prog_axis/prog_feature/prog_register>."},
      {"svfgen -scan_mode id -bit t.bit -svf o.svf -level 3 -total 2",
       "PRG-9034 ERROR: SvfGen: the total number(2) of cascade chips cannot be less than current id(3) of the "
       "current operating chip."},
      {"svfgen -scan_mode id -bit t.bit -svf o.svf -level 0 -total 2", "PRG-9034 ERROR: SvfGen: the total number(2)"},
      {"svfgen -scan_mode id -bit nopkg.bit -svf o.svf",
       "PRG-8001 ERROR: SvfGen: Can`t get id from bit file, please check bit file package item."},
      {"svfgen -scan_mode id -bit t.bit -svf o.svf -freq xMHz", "PRG-8001 ERROR: SvfGen:"},
      {"svfgen -scan_mode id -bit t.bit -svf o.svf -freq 0MHz", "PRG-8001 ERROR: SvfGen:"},
      {"svfgen -scan_mode id -bit t.bit -svf o.svf -freq -1", "PRG-8001 ERROR: SvfGen: -freq -1: a frequency needs its unit"},
      {"svfgen -scan_mode id -bit t.bit -svf o.svf -freq 4294967295",
       "PRG-8001 ERROR: SvfGen: -freq 4294967295: a frequency needs its unit (KHz, MHz or M)"},
      {"svfgen -scan_mode id -bit t.bit -svf o.svf -total 2147483647",
       "PRG-8001 ERROR: SvfGen: -total 2147483647: out of range 1 to 1024"},
      {"svfgen -scan_mode prog_sram -bit t.bit -svf o.svf -prog_spi_tck -1",
       "PRG-8001 ERROR: SvfGen: -prog_spi_tck -1: out of range 0 to 2147483647"},
      {"svfgen -scan_mode prog_spi -bit t.bit -svf o.svf -flash GD25Q80C -prog_spi_tck 4294967296",
       "PRG-8001 ERROR: SvfGen: -prog_spi_tck 4294967296: out of range"},
      {"svfgen -scan_mode prog_usrbin -bit t.bit -usrdata t.bit -svf o.svf -flash GD25Q80C -usrdata_addr -1",
       "PRG-8001 ERROR: ProgramUserDataSVF -usrdata_addr -1: out of range 0 to 0xFFFFFFFF"},
      {"svfgen -scan_mode verify_spi -bit t.bit -svf o.svf -start_addr 0x1FFFFFFFF",
       "PRG-8001 ERROR: VerifySpiDaisyChain -start_addr 0x1FFFFFFFF: out of range 0 to 0xFFFFFFFF"},
      {"svfgen -scan_mode prog_spi -bit t.bit -svf o.svf", "PRG-8000 ERROR: flash parameter is necessary."},
      {"svfgen -scan_mode sector_erase_4k -bit t.bit -svf o.svf -flash GD25Q80C -erase_area bogus",
       "PRG-8000 ERROR: Erase type is one of <all/primary/golden>, please using correct option."},
      {"svfgen -scan_mode verify_spi -bit t.bit -svf o.svf -start_addr 12ab",
       "PRG-8001 ERROR: VerifySpiDaisyChain -start_addr 12ab: not a number (decimal or 0x hex)"},
      {"svfgen -scan_mode prog_usrbin -bit t.bit -svf o.svf -flash W25Q64JV",
       "PRG-9031 ERROR: SvfGen: Cannot find bit(bin) file for generating user data svf file"},
      {"svfgen -scan_mode prog_riscv -bit t.bit -svf o.svf -bin2 app.bin", "PRG-8002 ERROR: Cannot open file app.bin"},
      {"svfgen -scan_mode check_status_lock -bit t.bit -svf o.svf -chip kd4_90",
       "PRG-8001 ERROR: SvfGen: Device : kd4_90, doesn`t support current mode: check_status_lock"},
      {"svfgen -scan_mode prog_sram -bit t.bit -svf o.svf -chip nw2_400 -bg_prog_sram",
       "PRG-8000 ERROR: sram bg mode only support cpld device for internal temporary debug."},
      {"svfgen -scan_mode prog_sram -bit t.bit -svf o.svf -mode asr_mode_1",
       "doesn`t support -mode asr_mode_1."},
      {"svfgen -scan_mode io_refresh -svf o.svf -boundary_reg ABC -num 0 -chip tr6_4",
       "PRG-9032 ERROR: GenRefreshIO: the boundary reg chain is invalid"},
      {"svfgen -scan_mode io_refresh -svf o.svf -boundary_reg ABC -num 12",
       "PRG-8001 ERROR: SvfGen: the option [-chip] is needed for IO Refresh"},
      {"svfgen -scan_mode refresh -bit t.bit -svf o.svf -programn_pin_low -chip tr7_4",
       "PRG-8001 ERROR: GenRefreshSvf the option \"Programn pin to low\" do not support current Series"},
      {"svfgen -scan_mode prog_feature -bit t.bit -svf o.svf", "program feature not support current device."},
      {"svfgen -scan_mode prog_eram -bit t.bit -svf o.svf -total 2", "not support operate eram in cascade mode."},
      // Data files of other modes are refused, not dropped.
      {"svfgen -scan_mode prog_spi -bit t.bit -svf o.svf -flash GD25Q80C -usrdata t.bit",
       "PRG-8001 ERROR: SvfGen: scan mode prog_spi does not use -usrdata: it writes the -bit/-bas/-bin/-hex file "
       "alone; the file of -usrdata is written by -scan_mode prog_usrbin."},
      {"svfgen -scan_mode prog_spi -bit t.bit -svf o.svf -flash GD25Q80C -hex2 app.hex",
       "PRG-8001 ERROR: SvfGen: scan mode prog_spi does not use -hex2: it writes the -bit/-bas/-bin/-hex file "
       "alone; the file of -hex2 is written by -scan_mode prog_riscv."},
      {"svfgen -scan_mode verify_spi -bit t.bit -svf o.svf -bin2 app.bin",
       "PRG-8001 ERROR: SvfGen: scan mode verify_spi does not use -bin2:"},
      {"svfgen -scan_mode sector_erase_4k -bit t.bit -svf o.svf -flash GD25Q80C -usrdata t.bit",
       "PRG-8001 ERROR: SvfGen: scan mode sector_erase_4k does not use -usrdata:"},
  };
  for (const Case& c : cases) {
    // Tcl's `catch` turns the command's error into the value 1 and lets the script go on to print
    // it. Finding `rc=1` therefore proves that the command itself failed, not just that it printed
    // a message.
    auto r = RunShell(dir.path(), "puts rc=[catch {" + c.line + "}]\n");
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.line << "\n" << r.out;
    EXPECT_NE(r.out.find("rc=1"), std::string::npos) << c.line;
    EXPECT_FALSE(fs::exists(dir / "o.svf")) << c.line;
    EXPECT_FALSE(fs::exists(dir / "o.txt")) << c.line;
    // If a case wrongly leaves an SVF, it is removed here so that the following cases are not
    // blamed for it.
    fs::remove(dir / "o.svf");
  }
}

// A flash list that cannot be read (damaged, without its SupportList,
// missing) fails every svfgen that names a flash, where it once went on with
// the fallback flash; the other settings files are the build's.
TEST(SvfgenCommand, UnreadableFlashListFailsTheCommand) {
  // Each case builds its own installation root in which flash.json alone differs from the staged
  // one, so a failure can be traced to the flash list.
  qn_test::TempDir dir;
  SimBit(dir.path(), "tr6_4", "t.bit");
  const fs::path stage_config = qn_test::StageDir() / "doc" / "config";
  const std::string list = qn_test::ReadFile(stage_config / "flash.json");
  struct Case {
    const char* what;
    std::string text;  // empty: no flash.json at all
  } cases[] = {
      {"cut in half", list.substr(0, list.size() / 2)},
      {"no SupportList", R"({"Version": "1.0"})"},
      {"missing", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // `c` is a reference into the array, so the address difference is its index and the roots
    // become root_0, root_1 and root_2.
    const fs::path root = dir / (std::string("root_") + std::to_string(&c - cases));
    fs::create_directories(root / "doc" / "config");
    // The large trees are linked, not copied. doc/config has to be a real directory because one
    // file in it is replaced, and writing through a link would change the stage that other tests
    // use.
    fs::create_directory_symlink(qn_test::StageDir() / "arch", root / "arch");
    fs::create_directory_symlink(qn_test::StageDir() / "lib", root / "lib");
    // Copies every entry but flash.json; the next step writes the damaged text, or nothing at all
    // for the missing case.
    for (const auto& e : fs::directory_iterator(stage_config))
      if (e.path().filename() != "flash.json") fs::copy_file(e.path(), root / "doc" / "config" / e.path().filename());
    if (!c.text.empty()) qn_test::WriteFile(root / "doc" / "config" / "flash.json", c.text);
    qn_test::RunOptions opts;
    opts.cwd = dir.path();
    opts.env["ZR_ROOT"] = root.string();
    opts.env["HOME"] = dir.path().string();
    opts.timeout_ms = 60000;
    // The same command is given twice to one process. A list that failed to load must also fail
    // the second command, so nothing kept from the first attempt may let it through.
    opts.stdin_text =
        "puts rc=[catch {svfgen -scan_mode prog_spi -bit t.bit -svf o.svf -flash GD25Q80C}]\n"
        "puts rc=[catch {svfgen -scan_mode prog_spi -bit t.bit -svf o.svf -flash GD25Q80C}]\n";
    const auto r = qn_test::RunProgram(qn_test::StageBin("qn_commands_prompt"), {}, opts);
    // The message must name the path under this case's root, which also shows that ZR_ROOT was
    // followed and the staged list was not read.
    EXPECT_NE(r.out.find("PRG-8000 ERROR: The flash list " + (root / "doc" / "config" / "flash.json").string() +
                         " could not be read; the flash GD25Q80C is not known."),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("using default instead"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("rc=0"), std::string::npos) << r.out;
    // Finds the first `rc=1`, then looks for another one after it, so both commands must have
    // failed. If the first is missing, `first` is npos and `first + 1` wraps to 0; the check on
    // `first` has failed by then.
    const size_t first = r.out.find("rc=1");
    EXPECT_NE(first, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("rc=1", first + 1), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "o.svf"));
  }
}

TEST(SvfgenCommand, IdModeAndComments) {
  qn_test::TempDir dir;
  SimBit(dir.path(), "tr6_4", "t.bit");
  // Three runs over one bitstream: the defaults, then comments off with another frequency, then a
  // place in a chain given by bypass bits. 500KHz has to come out as 5.00e+05 HZ, where the
  // default is 1.00e+06 HZ.
  auto r = RunShell(dir.path(),
                    "svfgen -scan_mode id -bit t.bit -svf a.svf\n"
                    "svfgen -scan_mode id -bit t.bit -svf b.svf -opt no_comment -freq 500KHz\n"
                    "svfgen -scan_mode id -bit t.bit -svf c.svf -bypass 11111111_11111111 -level 2\n");
  const auto a = qn_test::SplitLines(qn_test::ReadFile(dir / "a.svf"));
  // The whole file is compared line by line, so the order of the scans and the waits counts as
  // much as their content. The IDCODE is checked in all 32 bits, as its mask is FFFFFFFF. The
  // 64-bit control scan appears twice, before and after the IDCODE read, with different data.
  const std::vector<std::string> expected = {
      "TRST OFF;", "ENDIR IDLE;", "ENDDR IDLE;", "STATE RESET;", "STATE IDLE;", "FREQUENCY 1.00e+06 HZ;",
      "TDR 0 ;", "TIR 0 ;", "HDR 0 ;", "HIR 0 ;", "//Disable Dual boot loop. ", "SIR 8 TDI (80) ;",
      "SDR 64 TDI (00000000000000A5) ;", "RUNTEST 200 TCK ;", "//Loading device with 'bypass' instruction. ",
      "SIR 8 TDI (FF) ;", "SIR 8 TDI (FF) ;", "//Loading device with 'idcode' instruction.", "SIR 8 TDI (06) ;",
      "RUNTEST 15 TCK ;", "SDR 32 TDI (00000000) TDO (0214556B) MASK (FFFFFFFF) ;",
      "//Loading device with 'bypass' instruction.", "SIR 8 TDI (FF) ;", "RUNTEST 20 TCK ;", "SIR 8 TDI (80) ;",
      "SDR 64 TDI (00000000000004A5) ;", "RUNTEST 200 TCK ;"};
  EXPECT_EQ(a, expected) << r.out;
  const std::string b = qn_test::ReadFile(dir / "b.svf");
  EXPECT_EQ(b.find("//"), std::string::npos);
  EXPECT_NE(b.find("FREQUENCY 5.00e+05 HZ;"), std::string::npos);
  const std::string c = qn_test::ReadFile(dir / "c.svf");
  // Sixteen bypass bits are two instruction registers of eight. With the operating chip at level 2
  // one other device remains: it costs 8 bits in an instruction scan (TIR 8) and 1 bit in a data
  // scan (TDR 1). Both stand in the trailer, so the header lengths stay 0.
  EXPECT_NE(c.find("TDR 1 TDI (0) ;\nTIR 8 TDI (ff) ;\nHDR 0 ;\nHIR 0 ;"), std::string::npos) << c;

  // The line counts of the id mode by family: no dual-boot control words
  // on KV9000.
  SimBit(dir.path(), "tr7_4", "t7.bit");
  // The kd4_90 runs take the device from -chip and need no bitstream.
  RunShell(dir.path(),
           "svfgen -scan_mode id -bit t7.bit -svf d.svf\n"
           "svfgen -scan_mode id -chip kd4_90 -svf e.svf\n"
           "svfgen -scan_mode id -chip kd4_90 -svf f.svf -opt no_comment\n");
  // 27 is also the length of the list expected for a.svf above. Without the dual-boot part seven
  // lines go: a comment, SIR, SDR and RUNTEST at the start, and SIR, SDR and RUNTEST at the end,
  // which gives 20. Dropping the three remaining comments as well gives 17.
  EXPECT_EQ(qn_test::SplitLines(qn_test::ReadFile(dir / "d.svf")).size(), 27u);
  EXPECT_EQ(qn_test::SplitLines(qn_test::ReadFile(dir / "e.svf")).size(), 20u);
  EXPECT_EQ(qn_test::SplitLines(qn_test::ReadFile(dir / "f.svf")).size(), 17u);
}

// Several modes are generated in one shell run and then looked at for a few telling lines each.
// The merge comes last in the script because it reads n.svf and x.svf, which the earlier commands
// write.
TEST(SvfgenCommand, NewerFamiliesEramAxisStateholdAndMerge) {
  qn_test::TempDir dir;
  std::vector<uint32_t> frame(81);
  // Word i repeats the byte i four times: word 1 is 0x01010101 and word 80 is 0x50505050. The
  // largest index keeps the product within 32 bits.
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint32_t>(i * 0x01010101u);
  bitw::WordStream s;
  s.Fill(2).Sync().Reg(11, {0}).Asr(0).Frames({frame, frame}, 2).Cmd(5);
  bitw::WriteBytes(dir / "n.bit", bitw::EncodeBit({"#Package: NW2A400FBG900"}, s.words()));
  // This stream holds a single ERAM block of 1024 words and no frames, so prog_eram has exactly
  // one block to read back.
  bitw::WordStream e;
  e.Sync().AxisEram((1028u << 12) | 768u, 0x0400, std::vector<uint32_t>(1024, 0x5A5A0001u));
  bitw::WriteBytes(dir / "k.bit", bitw::EncodeBit({"#Package: KD4A90BG484"}, e.words()));
  qn_test::WriteFile(dir / "r.txt", "0x00000010 = 0x00000001\n");
  SimBit(dir.path(), "tr6_4", "t6.bit");
  auto r = RunShell(dir.path(),
                    "svfgen -scan_mode prog_sram -bit n.bit -svf n.svf -mode asr_mode_1 -opt no_comment\n"
                    "svfgen -scan_mode prog_eram -bit k.bit -svf k.svf -flow verify\n"
                    "svfgen -scan_mode prog_axis -chip nw3_106 -mc r.txt -loc HPIO -svf x.svf\n"
                    "svfgen -scan_mode prog_sram -bit t6.bit -svf top.svf -stateholdio\n"
                    "svfgen -merge {n.svf x.svf} -svf m.svf\n");
  const auto n = qn_test::SplitLines(qn_test::ReadFile(dir / "n.svf"));
  // A fatal check, because the lines below index from the end with `n.size() - 4`, which would
  // wrap on a short file.
  ASSERT_GT(n.size(), 30u) << r.out;
  EXPECT_NE(std::find(n.begin(), n.end(), "SDR 32 TDI (00004000) ;"), n.end());
  EXPECT_NE(std::find(n.begin(), n.end(), "SIR 8 TDI (71) ;"), n.end());
  EXPECT_EQ(n[n.size() - 4], "RUNTEST 50 TCK ;");
  EXPECT_EQ(n[n.size() - 3], "SIR 8 TDI (80) ;");
  const std::string k = qn_test::ReadFile(dir / "k.svf");
  // The block's 1024 words of 32 bits are 32768 bits, and the scan is 10 bits longer, 32778. That
  // is 8194.5 hex digits, rounded up to the 8195 zeros expected as TDI.
  EXPECT_NE(k.find("\nSDR 32778 TDI (" + std::string(8195, '0') + ") TDO ("), std::string::npos) << r.out;
  const std::string x = qn_test::ReadFile(dir / "x.svf");
  EXPECT_NE(x.find("SDR 64 TDI (00000001CC55AA33) ;\n"), std::string::npos) << r.out;

  const auto top = qn_test::SplitLines(qn_test::ReadFile(dir / "top.svf"));
  // Makes `top.size() - 2` and `top.back()` valid when the file is missing or nearly empty.
  ASSERT_GT(top.size(), 4u) << r.out;
  EXPECT_EQ(top[top.size() - 2], "SIR 8 TDI (0A) ;");
  EXPECT_EQ(top.back(), "RUNTEST 15 TCK ;");
  const auto rsdr = std::find_if(top.begin(), top.end(), [](const std::string& l) { return l.rfind("RSDR ", 0) == 0; });
  ASSERT_NE(rsdr, top.end());
  // 426 bits are 106 full hex digits and 2 bits, so the leading digit can be at most 3 and 106
  // digits of f follow. `rfind(prefix, 0)` can match at position 0 alone, which makes it a test
  // for a prefix.
  EXPECT_EQ(rsdr->rfind("RSDR 426 TDI (3" + std::string(106, 'f') + ") TDO (3", 0), 0u) << *rsdr;
  // With -stateholdio a second file is written, named after the first: top.svf gives
  // top_bypass.svf.
  const std::string bypass = qn_test::ReadFile(dir / "top_bypass.svf");
  EXPECT_EQ(bypass.find("STATE"), std::string::npos) << bypass;
  // FREQUENCY follows ENDDR directly. The STATE RESET and STATE IDLE lines seen in the id mode's
  // file must be absent here, since STATE RESET would take the TAP through its reset state.
  EXPECT_EQ(bypass.rfind("TRST OFF;\nENDIR IDLE;\nENDDR IDLE;\nFREQUENCY", 0), 0u) << bypass;
  EXPECT_NE(bypass.find("SIR 8 TDI (31) ;\nRUNTEST 1000 TCK ;\nSIR 8 TDI (3d) ;"), std::string::npos) << bypass;

  const std::string m = qn_test::ReadFile(dir / "m.svf");
  // Merging keeps the order of the list and puts two newlines after each file, the last one
  // included.
  EXPECT_EQ(m, qn_test::ReadFile(dir / "n.svf") + "\n\n" + x + "\n\n");

  // A bypass file that cannot be written: the run fails and leaves no SVF.
  fs::create_directories(dir / "held_bypass.svf");
  // A directory stands at the bypass file's name, so opening that name for writing fails even for
  // root, whom permission bits would not stop. The main SVF must not be left behind on its own.
  auto h = RunShell(dir.path(), "puts rc=[catch {svfgen -scan_mode prog_sram -bit t6.bit -svf held.svf -stateholdio}]\n");
  EXPECT_NE(h.out.find("PRG-8002 ERROR: Cannot open file held_bypass.svf"), std::string::npos) << h.out;
  EXPECT_NE(h.out.find("rc=1"), std::string::npos) << h.out;
  EXPECT_FALSE(fs::exists(dir / "held.svf"));
}

// ---- plays into the simulated device ----

struct Device {
  std::string name;
  uint32_t idcode;
};

// Builds the chain description that probehost loads. `flip_device` is an index from 0, while
// -level counts from 1: level 2 of a chain is index 1 here. A value of -1 flips nothing. Two
// devices with index 1 flipped give
// `{"devices":[{"device":"a"},{"device":"b","flip_frame_bit":{...}}]}`.
std::string ChainJson(const std::vector<std::string>& devices, int flip_device) {
  std::string s = "{\"devices\":[";
  for (size_t i = 0; i < devices.size(); ++i) {
    // A comma goes before each entry but the first, as JSON allows none after the last.
    s += i ? "," : "";
    s += "{\"device\":\"" + devices[i] + "\"";
    // The index is cast to int so that -1 is compared as a signed value. All flips use frame 3,
    // bit 100, so a bitstream played against one needs at least four frames.
    if (static_cast<int>(i) == flip_device) s += ",\"flip_frame_bit\":{\"frame\":3,\"bit\":100}";
    s += "}";
  }
  return s + "]}";
}

// Owns one probehost process for the lifetime of the object. Tests open a block around each Target
// so that the next play meets a freshly started device, with no configuration left from the one
// before. Files played while one Target lives do share its state, which is how a DONE check can
// follow a load.
class Target {
 public:
  // `tag` names the chain file, so Targets in the same directory need different tags to keep their
  // descriptions apart. Failures are reported with EXPECT because the fatal ASSERT macros return
  // from the function and cannot be used in a constructor.
  Target(const fs::path& dir, const std::string& chain, const std::string& tag,
         const std::vector<std::string>& extra = {})
      : dir_(dir) {
    qn_test::WriteFile(dir / (tag + ".json"), chain);
    // Port 0 is what goes onto the command line; the number that clients must use is the one
    // StartProbehost returns below.
    port_ = 0;
    std::vector<std::string> args = {qn_test::StageBin("probehost").string(), "-r", "-f", "1", "-s",
                                     std::to_string(port_), "--chain", (dir / (tag + ".json")).string(),
                                     "--max-seconds", "240"};
    args.insert(args.end(), extra.begin(), extra.end());
    // The assignment sits inside the check so that `port_` is set either way; 0 stands for a
    // failed start.
    EXPECT_TRUE((port_ = qn_test::StartProbehost(ph_, args)) != 0);
    // Waits until the port accepts connections, because clients are started straight after the
    // constructor.
    EXPECT_TRUE(qn_test::WaitListening(port_));
  }
  ~Target() {
    // The process is killed and then waited for, so that it is reaped and does not outlive the
    // test, also when an assertion leaves the block early.
    ph_.Kill(9);
    ph_.Wait(5000);
  }
  // Valid after construction; it is 0 if probehost did not start.
  int port() const { return port_; }

 private:
  fs::path dir_;
  int port_ = 0;
  qn_platform::ChildProcess ph_;
};

// Plays the files in order; one result per file (true: passed).
std::vector<bool> PlayProgram(const fs::path& dir, int port, const std::vector<std::string>& files) {
  // One shell and one cable connection serve all the files, so the device keeps its state from one
  // file to the next.
  std::string script = "connect_cable -host_name 127.0.0.1:" + std::to_string(port) + "\n";
  // `catch` keeps the script going after a file that fails, so the later files still get their own
  // result.
  for (const std::string& f : files) script += "puts \"rc=[catch {program_svf -svf " + f + "}]\"\n";
  auto r = RunShell(dir, script);
  std::vector<bool> out;
  // Steps from one `rc=` to the next and reads the character after it: '0' is a pass, anything
  // else a failure. If the shell stops early the vector is shorter than the list of files, and the
  // caller's comparison fails on the length.
  for (size_t at = 0; (at = r.out.find("rc=", at)) != std::string::npos; at += 3) out.push_back(r.out[at + 3] == '0');
  return out;
}

// openocd (remote bit-bang) plays the files in turn into one fresh target
// with the chain `chain` and the probehost options `extra`; the results
// (true: passed) must be `want`. Its driver gives up on a write that the
// socket cannot take at once, and a burst SDR of several Mbit runs megabytes
// of pin bytes ahead of probehost's decoding, so the target takes a receive
// buffer that holds a whole play. A play that fails must fail by a TDO
// check: any other failure (a refused write among them) says nothing of the
// SVF. Only root can force a buffer over the system's limit: for another
// user a refused write leaves the play untold (noted, not failed).
void ExpectOpenocd(const fs::path& dir, const std::string& chain, const std::string& tag,
                   std::vector<std::string> extra, const std::vector<uint32_t>& ids_tdi_first,
                   const std::vector<std::string>& files, const std::vector<bool>& want) {
  // 33554432 bytes are 32 MiB.
  extra.insert(extra.end(), {"--recv-buffer", "33554432"});
  // One Target serves the whole list, although openocd is started anew for each file. The
  // configuration loaded by load.svf is therefore still there when done.svf is played.
  Target t(dir, chain, tag, extra);
  // The three server ports are switched off because nothing connects to them and their fixed
  // default numbers could clash with another openocd on the same machine.
  std::string setup =
      "gdb_port disabled; telnet_port disabled; tcl_port disabled; adapter driver remote_bitbang; "
      "remote_bitbang host 127.0.0.1; remote_bitbang port " +
      std::to_string(t.port()) + "; adapter speed 1000; transport select jtag; ";
  // openocd's first tap is the one nearest TDO.
  for (size_t i = ids_tdi_first.size(); i-- > 0;) {
    // Room for "0x", eight hex digits and the terminator, 11 characters in all.
    char id[16];
    std::snprintf(id, sizeof id, "0x%08x", ids_tdi_first[i]);
    // The loop counts down, so for three devices the taps are declared as d2, d1, d0. The
    // instruction length of 8 matches the SIR 8 scans of the generated files, and the expected id
    // makes openocd check the chain during `init`.
    setup += "jtag newtap d" + std::to_string(i) + " tap -irlen 8 -expected-id " + id + "; ";
  }
  std::vector<bool> got;
  std::string errors;
  for (const std::string& f : files) {
    qn_test::RunOptions opts;
    opts.cwd = dir;
    opts.timeout_ms = 200000;
    // The commands run in the order given: the taps must be declared before `init`, and the file
    // can be played only after it.
    auto r = qn_test::RunProgram("/usr/bin/openocd", {"-c", setup, "-c", "init", "-c", "svf -quiet " + f, "-c", "shutdown"},
                                 opts);
    // Both signs are required: a clean exit and openocd's own summary with no errors.
    const bool ok = r.exit_code == 0 && r.err.find("0 errors") != std::string::npos;
    if (!ok) {
      const bool tdo_check = r.err.find("tdo check error") != std::string::npos;
      const bool socket_error = r.err.find("Error on socket") != std::string::npos;
      // Returns before the final comparison, so for a user other than root a refused write leaves
      // this file and the following ones unchecked. For root the same error falls through to the
      // check below and fails the test.
      if (socket_error && geteuid() != 0) {
        std::fprintf(stderr, "%s: openocd's write on %s was refused (receive buffer capped for this user): "
                     "its play is not checked\n", tag.c_str(), f.c_str());
        return;
      }
      // An expected failure must have the right cause. Without this check a crash, a bad command
      // or a lost connection would look like the upset bit being found.
      EXPECT_TRUE(tdo_check && !socket_error)
          << tag << ": openocd on " << f << " failed otherwise than by a TDO check:\n" << r.err.substr(0, 4000);
      // Kept for the final message, cut to 4000 characters because the output of a failed play can
      // be long.
      errors += "openocd on " + f + " (exit " + std::to_string(r.exit_code) + "):\n" + r.err.substr(0, 4000) + "\n";
    }
    got.push_back(ok);
  }
  EXPECT_EQ(got, want) << tag << "\n" << errors;
}

// One row of the play tests: how to make the bitstream, which SVF options to use and what chain to
// play it into.
struct PlayCase {
  const char* name;
  std::string device;
  // Used for openocd's expected tap ids alone; svfgen and program_svf are not given it.
  uint32_t idcode;
  int devices;  // all of this device, the target at level 2 when 3
  // Appended to the prog_sram command after -verify.
  std::string options;
  bool openocd;  // openocd refuses the dialect's extensions
  std::vector<std::string> sim_bit = {};  // more options of the bitstream's writer
};

// Generates a load with verify and a DONE check, then plays them twice: into a good device, where
// both must pass, and into one whose read-back has a flipped bit, where the load must fail. The
// second play proves that the verify really compares data; a verify that checked nothing would
// pass the first one too. openocd then repeats both when it is available.
void RunPlayCase(const PlayCase& c) {
  SCOPED_TRACE(c.name);
  qn_test::TempDir dir;
  SimBit(dir.path(), c.device, "t.bit", c.sim_bit);
  // Three devices are the only chain length that gets level options; with one device the defaults
  // apply.
  const std::string chain_opts = c.devices == 3 ? " -level 2 -total 3" : "";
  auto gen = RunShell(dir.path(), "puts rc=[catch {svfgen -scan_mode prog_sram -bit t.bit -svf load.svf -verify " +
                                      c.options + chain_opts + "}]\n" +
                                      "puts rc=[catch {svfgen -scan_mode check_status_done -bit t.bit -svf done.svf" +
                                      chain_opts + "}]\n");
  // Both commands must have succeeded. The existence check after it also catches a shell that
  // ended early and printed no `rc=` at all.
  ASSERT_EQ(gen.out.find("rc=1"), std::string::npos) << gen.out;
  ASSERT_TRUE(fs::exists(dir / "load.svf"));
  std::vector<std::string> devices(static_cast<size_t>(c.devices), c.device);
  std::vector<uint32_t> ids(static_cast<size_t>(c.devices), c.idcode);
  // Index 1 is the device at level 2, the one svfgen addressed. Flipping a bit in a neighbour
  // would not be seen by this verify.
  const int target = c.devices == 3 ? 1 : 0;
  const std::vector<std::string> files = {"load.svf", "done.svf"};
  {
    // The block ends this probehost before the faulty one starts.
    Target t(dir.path(), ChainJson(devices, -1), "good");
    EXPECT_EQ(PlayProgram(dir.path(), t.port(), files), (std::vector<bool>{true, true}));
  }
  {
    Target t(dir.path(), ChainJson(devices, target), "flip");
    // The load itself goes through; its verify sees the upset.
    EXPECT_EQ(PlayProgram(dir.path(), t.port(), {"load.svf"}), (std::vector<bool>{false}));
  }
  // openocd is optional on the machine: without it the test still passes on the strength of
  // program_svf.
  if (!c.openocd || !fs::exists("/usr/bin/openocd")) return;
  ExpectOpenocd(dir.path(), ChainJson(devices, -1), "ocd_good", {}, ids, files, {true, true});
  ExpectOpenocd(dir.path(), ChainJson(devices, target), "ocd_flip", {}, ids, {"load.svf"}, {false});
}

// IDCODEs of this build's parts (src/arch/open_constants.h).
constexpr uint32_t kTr6_4 = arch_const::kIdcodeTr6_4;
constexpr uint32_t kTr7_4 = arch_const::kIdcodeTr7_4;
constexpr uint32_t kVarkel20 = arch_const::kIdcodeVarkel20;

// These rows differ in family, load method and chain length. Burst is the default, so its rows
// leave the options empty.
TEST(SvfgenPlay, Tr6Burst) { RunPlayCase({"tr6 burst", "tr6_4", kTr6_4, 1, "", true}); }
TEST(SvfgenPlay, Tr6NonBurst) { RunPlayCase({"tr6 non-burst", "tr6_4", kTr6_4, 1, "-non_burst", true}); }
TEST(SvfgenPlay, Tr7NonBurst) { RunPlayCase({"tr7 non-burst", "tr7_4", kTr7_4, 1, "-non_burst", true}); }
TEST(SvfgenPlay, Qv3Burst) { RunPlayCase({"qv3 burst", "varkel_20", kVarkel20, 1, "", true}); }
TEST(SvfgenPlay, ThreeDeviceChain) { RunPlayCase({"chain of three", "tr6_4", kTr6_4, 3, "", true}); }
// A stream padded to 256 KiB (padding rows after its end): the burst load
// shifts them all and still configures the device, the frame-by-frame load
// and the verify skip them.
TEST(SvfgenPlay, Tr6BurstPadded) {
  RunPlayCase({"tr6 burst, padded", "tr6_4", kTr6_4, 1, "", true, {"-size", "256K"}});
}
TEST(SvfgenPlay, Tr6NonBurstPadded) {
  RunPlayCase({"tr6 non-burst, padded", "tr6_4", kTr6_4, 1, "-non_burst", true, {"-size", "256K"}});
}

// The padding is no content: the SVF of a padded stream's non-burst load
// and verify is that of the bare stream, its burst scan the longer stream.
TEST(SvfgenCommand, PaddedStreamsGiveTheBareStreamsFramesAndRegisters) {
  // Both files come from the same seed, so whatever differs between their SVFs comes from the
  // padding.
  qn_test::TempDir dir;
  SimBit(dir.path(), "tr6_4", "bare.bit");
  SimBit(dir.path(), "tr6_4", "pad.bit", {"-size", "300000"});
  auto gen = RunShell(dir.path(),
                      "puts rc=[catch {svfgen -scan_mode prog_sram -bit bare.bit -svf bare.svf -non_burst -verify}]\n"
                      "puts rc=[catch {svfgen -scan_mode prog_sram -bit pad.bit -svf pad.svf -non_burst -verify}]\n"
                      "puts rc=[catch {svfgen -scan_mode prog_sram -bit bare.bit -svf bare_burst.svf}]\n"
                      "puts rc=[catch {svfgen -scan_mode prog_sram -bit pad.bit -svf burst.svf}]\n");
  ASSERT_EQ(gen.out.find("rc=1"), std::string::npos) << gen.out;
  const std::string bare = qn_test::ReadFile(dir / "bare.svf");
  // Two empty files would be equal as well, so the size is checked first.
  EXPECT_GT(bare.size(), 100000u);
  EXPECT_EQ(qn_test::ReadFile(dir / "pad.svf"), bare);
  // The burst scan: the bare stream and whole padding rows, at least
  // 300000 bytes, less than one row more; reversed, it begins with them
  // (0x77 digits).
  auto load = [&](const std::string& file, unsigned long& bits, std::string& head) {
    const std::string text = qn_test::ReadFile(dir / file);
    const size_t at = text.find("SDR ", text.find("TDI (3b)"));
    ASSERT_NE(at, std::string::npos) << file;
    bits = std::stoul(text.substr(at + 4));
    head = text.substr(text.find('(', at) + 1, 64);
  };
  unsigned long bare_bits = 0, bits = 0;
  std::string bare_head, head;
  load("bare_burst.svf", bare_bits, bare_head);
  load("burst.svf", bits, head);
  // 300000 bytes are 2400000 bits and a row is 128 bits, or 16 bytes, so the scan must be from
  // 2400000 up to 2400127 bits long. Fewer would mean lost padding, more a row too many.
  EXPECT_GE(bits, 300000u * 8);
  EXPECT_LT(bits - 128, 300000u * 8);
  // The difference must be whole rows; a remainder would mean that the content itself had changed
  // in length.
  EXPECT_EQ((bits - bare_bits) % 128, 0u);
  // SVF writes the last bit shifted as the leftmost digit, so the end of the stream, where the
  // padding is, appears at the head of the text. The bare stream must begin differently, or this
  // check would say nothing about padding.
  EXPECT_EQ(head, std::string(64, '7'));
  EXPECT_NE(bare_head, head);
}

TEST(SvfgenPlay, ThreeDeviceChainFolded) {
  RunPlayCase({"chain of three, folded", "tr6_4", kTr6_4, 3, "-dis_hir_hdr_tir_tdr", true});
}

// The newer families: an NW2A400 stream of frames in two cells and one ERAM
// block, loaded by the asr bodies or written by prog_eram, played by both
// players into the newer-family model; a frame or ERAM bit that reads back
// inverted fails the verify.
struct NwPlayCase {
  const char* name;
  std::string svfgen;               // the options after "svfgen -bit n.bit"
  std::vector<std::string> fault;   // probehost options of the upset
  bool checks_a_load = false;       // the case's file only reads back what load.svf loaded
};

// Works like RunPlayCase for the newer families, but builds its stream word by word so that the
// addresses of the frames and of the ERAM block are known to the fault options. Three files are
// made from it: the case's own, a plain load and the DONE check.
void RunNwPlayCase(const NwPlayCase& c) {
  SCOPED_TRACE(c.name);
  qn_test::TempDir dir;
  bitw::WordStream s;
  s.Fill(2).Sync().Idcode(arch_const::kIdcodeNw2_400).Reg(11, {0});
  // Three frames start at address 0 and two more at 1u << 17, which is 0x20000. The cases flip
  // bits at 0x1 and 0x20001, one in each group, so a verify that stopped after the first group
  // would be caught.
  s.Asr(0).Frames({bitw::PatternFrame(1), bitw::PatternFrame(2), bitw::PatternFrame(3)}, 2);
  s.Asr(1u << 17).Frames({bitw::PatternFrame(4), bitw::PatternFrame(5)}, 2);
  std::vector<uint32_t> block(1024);
  // The product wraps modulo 2^32 and the odd factor makes every word different: the first is
  // 0x9E3779B9, the second 0x3C6EF372. A read-back shifted by a word therefore cannot match by
  // chance.
  for (size_t i = 0; i < block.size(); ++i) block[i] = 0x9E3779B9u * static_cast<uint32_t>(i + 1);
  // The address 0x0C05 is repeated in the --eram-flip option of the prog_eram case; the two have
  // to be changed together.
  s.AxisEram((1028u << 12) | 768u, 0x0C05, block);
  s.Cmd(5);
  bitw::WriteBytes(dir / "n.bit", bitw::EncodeBit({"#Package: NW2A400FBG900"}, s.words()));
  auto gen = RunShell(dir.path(), "puts rc=[catch {svfgen -bit n.bit -svf play.svf " + c.svfgen +
                                      "}]\nputs rc=[catch {svfgen -scan_mode prog_sram -bit n.bit -svf load.svf "
                                      "-mode asr_mode_1}]\nputs rc=[catch {svfgen -scan_mode check_status_done "
                                      "-bit n.bit -svf done.svf}]\n");
  ASSERT_EQ(gen.out.find("rc=1"), std::string::npos) << gen.out;
  const std::string chain = ChainJson({"nw2_400"}, -1);
  // The case's file after a plain load (so that prog_eram finds a
  // configured device), then the DONE check.
  const std::vector<std::string> files = {"load.svf", "play.svf", "done.svf"};
  {
    Target t(dir.path(), chain, "good");
    EXPECT_EQ(PlayProgram(dir.path(), t.port(), files), (std::vector<bool>{true, true, true}));
  }
  // A case that only reads back needs the plain load first, and that load passes even with the
  // fault because it has no verify. The other cases load or write for themselves, so their file is
  // played alone and must fail.
  const std::vector<std::string> upset = c.checks_a_load ? std::vector<std::string>{"load.svf", "play.svf"}
                                                         : std::vector<std::string>{"play.svf"};
  const std::vector<bool> upset_result =
      c.checks_a_load ? std::vector<bool>{true, false} : std::vector<bool>{false};
  {
    Target t(dir.path(), chain, "flip", c.fault);
    // The DONE check is left out here, since this play is about the verify alone.
    EXPECT_EQ(PlayProgram(dir.path(), t.port(), upset), upset_result);
  }
  if (!fs::exists("/usr/bin/openocd")) return;
  ExpectOpenocd(dir.path(), chain, "ocd_good", {}, {arch_const::kIdcodeNw2_400}, files, {true, true, true});
  ExpectOpenocd(dir.path(), chain, "ocd_flip", c.fault, {arch_const::kIdcodeNw2_400}, upset, upset_result);
}

// The older dies' ERAM: a TR7 stream with one embedded-RAM block (WID 5),
// loaded, then its block written and read back through the EMB
// instructions; an upset ERAM bit fails the read-back.
TEST(SvfgenPlay, Tr7ProgEramProgramAndVerify) {
  // The record stream is made by the simulator's own builder and then given one more record, the
  // ERAM block, before it is written out as a bit file.
  qn_test::TempDir dir;
  simbit::BurstSpec spec;
  spec.device = "tr7_4";
  spec.part = "TR7L40BG256B";
  spec.idcode = arch_const::kIdcodeTr7_4;
  spec.frame_bits = 2288;
  spec.frames = 1046;
  std::vector<std::string> records = simbit::BurstRecords(spec);
  // The header is 8 + 13 + 11 = 32 bits, and its last eleven, 00000000101, are the block number 5.
  // With 9216 data bits and 48 closing zeros the record has 9296 bits, exactly 1162 bytes, so the
  // packing below loses nothing.
  std::string bits = "11101101" + std::string(13, '0') + "00000000101";
  // Since 7919 leaves 2 when divided by 13, the test is whether 2i modulo 13 is below 5. The data
  // begins 1 1 1 0 0 0 0 1 1 0 and repeats every 13 bits, out of step with byte and word
  // boundaries. The largest product, 9215 * 7919, fits an int.
  for (int i = 0; i < 9216; ++i) bits += ((i * 7919) % 13) < 5 ? '1' : '0';
  bits += std::string(48, '0');
  std::string eram(bits.size() / 8, '\0');
  // Packs the text most significant bit first: bit 0 becomes 0x80 of byte 0, bit 8 becomes 0x80 of
  // byte 1.
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') eram[i / 8] = static_cast<char>(eram[i / 8] | (0x80 >> (i % 8)));
  // The block goes before the last two records, so the stream still ends with the records the
  // builder placed there.
  records.insert(records.end() - 2, eram);
  qn_test::WriteFile(dir / "e.bit", simbit::EncodeRecordBit({"# Configuration bitstream", "#Architecture: tr7_4",
                                                             "#Package: TR7L40BG256B"},
                                                            records));
  auto gen = RunShell(dir.path(),
                      "puts rc=[catch {svfgen -scan_mode prog_sram -bit e.bit -svf load.svf}]\n"
                      "puts rc=[catch {svfgen -scan_mode prog_eram -bit e.bit -svf play.svf -flow both}]\n"
                      "puts rc=[catch {svfgen -scan_mode check_status_done -bit e.bit -svf done.svf}]\n");
  ASSERT_EQ(gen.out.find("rc=1"), std::string::npos) << gen.out;
  const std::vector<std::string> files = {"load.svf", "play.svf", "done.svf"};
  const std::string chain = ChainJson({"tr7_4"}, -1);
  // The block number 5 must match the one in the record's header.
  const std::vector<std::string> fault = {"--eram-flip", "5:100:7"};
  {
    Target t(dir.path(), chain, "good");
    EXPECT_EQ(PlayProgram(dir.path(), t.port(), files), (std::vector<bool>{true, true, true}));
  }
  {
    Target t(dir.path(), chain, "flip", fault);
    // The plain load does not look at the ERAM and passes, the read-back finds the flipped bit,
    // and the DONE check still passes because the upset does not undo the configuration.
    EXPECT_EQ(PlayProgram(dir.path(), t.port(), files), (std::vector<bool>{true, false, true}));
  }
  if (!fs::exists("/usr/bin/openocd")) return;
  ExpectOpenocd(dir.path(), chain, "ocd_good", {}, {arch_const::kIdcodeTr7_4}, files, {true, true, true});
  ExpectOpenocd(dir.path(), chain, "ocd_flip", fault, {arch_const::kIdcodeTr7_4}, files, {true, false, true});
}

// The upset is in the first group of frames, at address 0x1.
TEST(SvfgenPlay, Nw2a400AsrMode1Verify) {
  RunNwPlayCase({"nw2a400 asr_mode_1 -verify", "-scan_mode prog_sram -mode asr_mode_1 -verify",
                 {"--frame-flip", "0x1:5:3"}});
}
// The other mode gets its upset in the second group, at 0x20001, so both groups are covered
// between the two cases.
TEST(SvfgenPlay, Nw2a400AsrMode0Verify) {
  RunNwPlayCase({"nw2a400 asr_mode_0 -verify", "-scan_mode prog_sram -mode asr_mode_0 -verify",
                 {"--frame-flip", "0x20001:80:31"}});
}
// -verify_sram_only checks what a plain load left: the frames and the ERAM
// block read back as loaded, and one upset frame bit fails it.
TEST(SvfgenPlay, Nw2a400VerifySramOnly) {
  // The final `true` makes the upset run play load.svf first; without it there would be nothing
  // loaded to read back.
  RunNwPlayCase({"nw2a400 -verify_sram_only", "-scan_mode prog_sram -verify_sram_only",
                 {"--frame-flip", "0x20001:80:31"}, true});
}
TEST(SvfgenPlay, Nw2a400ProgEramProgramAndVerify) {
  RunNwPlayCase({"nw2a400 prog_eram", "-scan_mode prog_eram -flow both", {"--eram-flip", "0x0C05:0:0"}});
}

}  // namespace

namespace {

// The frames of an older-family .bit file as text, in file order.
std::vector<std::string> BitFrames(const fs::path& file, size_t frame_bits) {
  // Parses the file on its own, without svfgen's reader, so the read-back tests compare against a
  // second opinion. The text header ends at the first blank line, which the file must have; binary
  // records follow.
  const std::string d = qn_test::ReadFile(file);
  size_t i = d.find("\n\n") + 2;
  std::vector<std::string> recs;
  while (i + 2 <= d.size()) {
    // Each record starts with its length in bits, two bytes, high byte first. The bytes 0x00 0x20
    // mean 32 bits, so four bytes of content follow.
    const size_t n = (static_cast<uint8_t>(d[i]) << 8 | static_cast<uint8_t>(d[i + 1])) / 8;
    i += 2;
    std::string bits;
    // Spells each byte out as eight characters, most significant bit first. The bound on `i + k`
    // cuts the last record short if the file ends within it.
    for (size_t k = 0; k < n && i + k < d.size(); ++k)
      for (int b = 7; b >= 0; --b) bits += (static_cast<uint8_t>(d[i + k]) >> b) & 1 ? '1' : '0';
    recs.push_back(bits);
    i += n;
  }
  std::vector<std::string> frames;
  // Set once the 32-bit record beginning 11101100 has been seen; the records after it are the
  // frames.
  bool in = false;
  for (const std::string& r : recs) {
    if (!in && r.size() == 32 && r.substr(0, 8) == "11101100") {
      in = true;
      continue;
    }
    // A frame's record is longer than the frame itself, and the bits after `frame_bits` are cut
    // off. The first record that is not longer ends the run of frames, so later records are never
    // mistaken for them. The result is empty if no frame header was found.
    if (in && r.size() > frame_bits) frames.push_back(r.substr(0, frame_bits));
    if (in && r.size() <= frame_bits) break;
  }
  return frames;
}

// Loads the middle device of three and reads it back, so an error in the bypass bits on either
// side of it would shift the rows that are compared with the bit file.
TEST(ReadBack, SramFramesOfTheSecondOfThree) {
  qn_test::TempDir dir;
  SimBit(dir.path(), "tr6_4", "t.bit");
  auto gen = RunShell(dir.path(), "svfgen -scan_mode prog_sram -bit t.bit -svf load.svf -level 2 -total 3\n");
  Target t(dir.path(), ChainJson({"tr6_4", "tr6_4", "tr6_4"}, -1), "chain");
  auto r = RunShell(dir.path(), "connect_cable -host_name 127.0.0.1:" + std::to_string(t.port()) +
                                    "\nputs rc=[catch {program_svf -svf load.svf}]\n"
                                    "puts rc=[catch {read_sram -level 2 -total 3 -row_num 10 -output f.txt}]\n"
                                    "puts rc=[catch {read_sram -level 2 -total 3 -row_num 2147483647 -output g.txt}]\n"
                                    "puts rc=[catch {read_sram -level 2 -total 3 -row_num -1 -output h.txt}]\n");
  // More rows than the device has frames, or fewer than none: refused at
  // once, nothing read.
  EXPECT_NE(r.out.find("PRG-8001 ERROR: Read Back Sram -row_num 2147483647: out of range 0 to 765"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("PRG-8001 ERROR: read_sram: -row_num -1: out of range 0 to 2147483647"), std::string::npos)
      << r.out;
  EXPECT_FALSE(fs::exists(dir / "g.txt"));
  EXPECT_FALSE(fs::exists(dir / "h.txt"));
  // Removes exactly the two expected failures; any `rc=1` still left belongs to the load or to the
  // good read.
  for (int i = 0; i < 2; ++i) {
    ASSERT_NE(r.out.find("rc=1"), std::string::npos) << r.out;
    r.out.erase(r.out.find("rc=1"), 4);
  }
  EXPECT_EQ(r.out.find("rc=1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("PRG-1002 : Read Back Sram: Generate file f.txt."), std::string::npos) << r.out;
  const auto got = qn_test::SplitLines(qn_test::ReadFile(dir / "f.txt"));
  auto frames = BitFrames(dir / "t.bit", 1632);
  // Fatal, because `resize` on a shorter list would fill it with empty strings and hide a parsing
  // problem.
  ASSERT_GE(frames.size(), 10u);
  frames.resize(10);
  EXPECT_EQ(got, frames);
}

// The first download leaves out -rdbk and must be refused; the second writes the file. There is no
// row count, so the file must hold every frame of the bitstream, in file order.
TEST(ReadBack, DownloadSaveSramHoldsTheModelsFrames) {
  qn_test::TempDir dir;
  SimBit(dir.path(), "tr6_4", "t.bit");
  auto gen = RunShell(dir.path(), "svfgen -scan_mode prog_sram -bit t.bit -svf load.svf\n");
  Target t(dir.path(), ChainJson({"tr6_4"}, -1), "one");
  auto r = RunShell(dir.path(), "connect_cable -host_name 127.0.0.1:" + std::to_string(t.port()) +
                                    "\nputs rc=[catch {program_svf -svf load.svf}]\n"
                                    "puts rc=[catch {download -bit t.bit -mode save_sram}]\n"
                                    "puts rc=[catch {download -bit t.bit -mode save_sram -rdbk s.txt}]\n");
  EXPECT_NE(r.out.find("PRG-8000 ERROR: Read back file is an necessary parameter"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("PRG-1002 : Read Back Sram: Generate file s.txt."), std::string::npos) << r.out;
  EXPECT_EQ(qn_test::SplitLines(qn_test::ReadFile(dir / "s.txt")), BitFrames(dir / "t.bit", 1632));
}

// No command here can succeed, as the chain's only device is unknown. Commands with valid options
// get as far as the scan and report the chip type; the others must report their option error
// instead.
TEST(ReadBack, RefusalsAndUnknownDevices) {
  qn_test::TempDir dir;
  // A device whose IDCODE no part of the table has.
  Target t(dir.path(), R"({"devices":[{"device":"x","idcode":"0x0badc0df"}]})", "unknown");
  const std::string connect = "connect_cable -host_name 127.0.0.1:" + std::to_string(t.port()) + "\n";
  struct Case {
    std::string line;
    std::string message;
  };
  // The limits are tried at their edges: 16777216 is 0x1000000, the first start address refused.
  // From 0xFFFF00 there are 0x1000000 - 0xFFFF00 = 256 bytes left, so a length of 257 is one too
  // many. Without -total the chain length is 1, which the message for level 0 shows.
  const std::vector<Case> cases = {
      {"read_sram", "PRG-8001 ERROR: read_sram: please name the output file with -output <file>."},
      {"read_sram -output f.txt", "PRG-9000 ERROR: GenScanChainDeviceIdSvf:: cannot get chip type of device."},
      {"read_flash -length 4 -output f.bin", "PRG-9000 ERROR: GenScanChainDeviceIdSvf:: cannot get chip type of device."},
      {"read_sram -level 0 -output f.txt", "PRG-9034 ERROR: read_sram: the total number(1)"},
      {"read_sram -level 3 -total 2 -output f.txt", "PRG-9034 ERROR: read_sram: the total number(2)"},
      {"read_flash -level 0 -output f.bin", "PRG-9034 ERROR: read_flash: the total number(1)"},
      {"read_flash -start_addr abc -output f.bin", "PRG-8000 ERROR: read_flash: the start address abc"},
      {"read_flash -start_addr 0x1G -output f.bin", "PRG-8000 ERROR: read_flash: the start address 0x1G"},
      {"read_flash -start_addr 0x1000000 -output f.bin", "PRG-8000 ERROR: read_flash: the start address 0x1000000"},
      {"read_flash -length -4 -output f.bin", "PRG-8001 ERROR: read_flash: -length -4: out of range 0 to 16777216"},
      {"read_flash -length 4294967295 -output f.bin", "PRG-8001 ERROR: read_flash: -length 4294967295: out of range"},
      {"read_flash -start_addr 0xFFFF00 -length 257 -output f.bin",
       "PRG-8001 ERROR: read_flash: -length 257: out of range 0 to 256"},
      {"read_flash -length 4x -output f.bin", "PRG-8001 ERROR: read_flash: -length 4x: not a decimal number"},
      {"read_sram -total 2147483647 -output f.txt", "PRG-8001 ERROR: read_sram: -total 2147483647: out of range 1 to 1024"},
      {"read_flash -total 100000 -output f.bin", "PRG-8001 ERROR: read_flash: -total 100000: out of range 1 to 1024"},
  };
  for (const Case& c : cases) {
    auto r = RunShell(dir.path(), connect + "puts rc=[catch {" + c.line + "}]\n");
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.line << "\n" << r.out;
    EXPECT_NE(r.out.find("rc=1"), std::string::npos) << c.line;
    EXPECT_FALSE(fs::exists(dir / "f.txt"));
    EXPECT_FALSE(fs::exists(dir / "f.bin"));
  }
}

TEST(ReadBack, FlashReadGivesTheFlashBytes) {
  qn_test::TempDir dir;
  // The image has no zero byte, because the string is built from a C literal and would end at the
  // first one.
  qn_test::WriteFile(dir / "img.bin", std::string("\xde\xad\xbe\xef\x01\x02\x03\x04"));
  const std::string flash = "\"flash\":{\"image\":\"" + (dir / "img.bin").string() + "\"}";
  struct Case {
    std::string chain;
    std::string options;
  };
  // Three device types stand alone, and the last row puts the flash at the middle device of three,
  // which the level options have to reach.
  const std::vector<Case> cases = {
      {"{\"devices\":[{\"device\":\"tr6_4\"," + flash + "}]}", ""},
      {"{\"devices\":[{\"device\":\"tr7_4\"," + flash + "}]}", ""},
      {"{\"devices\":[{\"device\":\"mz5_6\"," + flash + "}]}", ""},
      {"{\"devices\":[{\"device\":\"tr6_4\"},{\"device\":\"tr6_4\"," + flash + "},{\"device\":\"tr6_4\"}]}",
       " -level 2 -total 3"},
  };
  int i = 0;
  for (const Case& c : cases) {
    Target t(dir.path(), c.chain, "flash" + std::to_string(i++));
    // Output of the previous case is removed, so a read that wrote nothing cannot pass on old
    // bytes.
    fs::remove(dir / "f.bin");
    fs::remove(dir / "g.bin");
    // The first read starts at the default address 0, the second at 4, and together they cover the
    // eight bytes of the image. A length of 0 is a valid request that gives an empty file.
    auto r = RunShell(dir.path(), "connect_cable -host_name 127.0.0.1:" + std::to_string(t.port()) +
                                      "\nputs rc=[catch {read_flash -length 4 -output f.bin" + c.options + "}]\n"
                                      "puts rc=[catch {read_flash -length 4 -start_addr 4 -output g.bin" + c.options +
                                      "}]\nputs rc=[catch {read_flash -length 0 -start_addr 0x4 -output h.bin" +
                                      c.options + "}]\n");
    EXPECT_EQ(r.out.find("rc=1"), std::string::npos) << c.chain << r.out;
    EXPECT_NE(r.out.find("PRG-1002 : Readback Flash: Generate file f.bin."), std::string::npos) << r.out;
    EXPECT_EQ(qn_test::ReadFile(dir / "f.bin"), std::string("\xde\xad\xbe\xef")) << c.chain;
    EXPECT_EQ(qn_test::ReadFile(dir / "g.bin"), std::string("\x01\x02\x03\x04")) << c.chain;
    EXPECT_EQ(fs::file_size(dir / "h.bin"), 0u);
  }
}

// Covers both sides of -zep: with the converter installed beside the program, and with a copy of
// the program that has none.
TEST(SvfgenCommand, ZepRunsTheConverterBesideTheProgram) {
  qn_test::TempDir dir;
  SimBit(dir.path(), "tr6_4", "t.bit");
  // The extension is in capitals on purpose: a.SVF must still be accepted and give a.zep.
  auto r = RunShell(dir.path(), "puts rc=[catch {svfgen -scan_mode check_status_done -bit t.bit -svf a.SVF -zep}]\n");
  EXPECT_NE(r.out.find("rc=0"), std::string::npos) << r.out;
  ASSERT_TRUE(fs::exists(dir / "a.zep"));
  // Converted back, the scans are those of the SVF file.
  ASSERT_EQ(zep::zep_to_svf((dir / "a.zep").string(), (dir / "b.svf").string(), zep::ConvertOptions{}), 0);
  // Looks for one piece of data from the status check, as a sign that the scans survived the way
  // there and back.
  const std::string again = qn_test::ReadFile(dir / "b.svf");
  EXPECT_NE(again.find("04000000"), std::string::npos) << again;

  // Without the converter beside the program: the message, an error, the
  // SVF file kept.
  const fs::path copy = dir / "bin";
  fs::create_directories(copy);
  // The copy stands alone in its directory while ZR_ROOT still names the stage. The expected
  // message has the copy's path, which shows that the converter is looked for beside the running
  // program and not under ZR_ROOT.
  fs::copy_file(qn_test::StageBin("qn_commands_prompt"), copy / "qn_commands_prompt");
  qn_test::RunOptions opts;
  opts.cwd = dir.path();
  opts.env["ZR_ROOT"] = qn_test::StageDir().string();
  opts.env["HOME"] = dir.path().string();
  opts.stdin_text = "puts rc=[catch {svfgen -scan_mode check_status_done -bit t.bit -svf c.svf -zep}]\n";
  auto m = qn_test::RunProgram(copy / "qn_commands_prompt", {}, opts);
  EXPECT_NE(m.out.find("zepgen haven't found in path: " + (copy / "svf2zep").string()), std::string::npos) << m.out;
  EXPECT_NE(m.out.find("rc=1"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir / "c.svf"));
  EXPECT_FALSE(fs::exists(dir / "c.zep"));
}

}  // namespace

namespace {

// The golden-lock check read against the simulated flash's status register:
// it passes when the protection bits are those the golden lock writes.
TEST(SvfgenPlay, GoldenLockCheckReadsTheFlashStatus) {
  // Generates the check for each family and plays it against flashes with chosen status values,
  // both matching and not.
  qn_test::TempDir dir;
  SimBit(dir.path(), "tr6_4", "t6.bit");
  SimBit(dir.path(), "tr7_4", "t7.bit");
  auto gen = RunShell(dir.path(),
                      "svfgen -scan_mode check_status_lock -bit t6.bit -svf l6.svf\n"
                      "svfgen -scan_mode check_status_lock -bit t6.bit -svf l62.svf -level 2 -total 2\n"
                      "svfgen -scan_mode check_status_lock -bit t7.bit -svf l7.svf\n");
  struct Case {
    const char* chain;
    const char* svf;
    bool pass;
  };
  // The expected bits depend on the family: 0x2C passes for tr6_4 and fails for tr7_4, which wants
  // 0x30. The two-device row puts the flash at the second device, so the check must shift past the
  // first one.
  const std::vector<Case> cases = {
      {R"({"devices":[{"device":"tr6_4","flash":{"status1":"0x2C"}}]})", "l6.svf", true},
      {R"({"devices":[{"device":"tr6_4","flash":{"status1":"0x00"}}]})", "l6.svf", false},
      {R"({"devices":[{"device":"tr6_4"},{"device":"tr6_4","flash":{"status1":"0x2C"}}]})", "l62.svf", true},
      {R"({"devices":[{"device":"tr7_4","flash":{"status1":"0x30"}}]})", "l7.svf", true},
      {R"({"devices":[{"device":"tr7_4","flash":{"status1":"0x2C"}}]})", "l7.svf", false},
  };
  int i = 0;
  for (const Case& c : cases) {
    Target t(dir.path(), c.chain, "lock" + std::to_string(i++));
    EXPECT_EQ(PlayProgram(dir.path(), t.port(), {c.svf}), std::vector<bool>{c.pass}) << c.chain;
  }
}

}  // namespace

namespace {

TEST(SvfgenCommand, ProgRegisterWritesTheControlRegister) {
  qn_test::TempDir dir;
  // Calls the tool directly because this test needs its exact -ctrl value, which is searched for
  // in the SVF below.
  auto w = qn_test::RunProgram(qn_test::StageBin("sim_bit"),
                               {"-device", "tr6_4", "-o", (dir / "t.bit").string(), "-ctrl", "12345678"});
  ASSERT_EQ(w.exit_code, 0) << w.err;
  // Comments are switched off so that the end of the file can be compared line by line. The second
  // item in the -g list is malformed, and the command is still expected to succeed.
  auto r = RunShell(dir.path(),
                    "puts rc=[catch {svfgen -scan_mode prog_register -bit t.bit -svf r.svf -opt no_comment "
                    "-g {ucode:1 bad}}]\n");
  EXPECT_NE(r.out.find("rc=0"), std::string::npos) << r.out;
  const auto lines = qn_test::SplitLines(qn_test::ReadFile(dir / "r.svf"));
  // The 32-bit scan has to carry the value given to -ctrl, 12345678, and the exact order of
  // instructions and waits around it is part of the check.
  const std::vector<std::string> tail = {"RUNTEST 100000 TCK ;", "SIR 8 TDI (31) ;",     "RUNTEST 15 TCK ;",
                                         "SIR 8 TDI (11) ;",     "RUNTEST 5 TCK ;",      "SDR 32 TDI (12345678) ;",
                                         "RUNTEST 15 TCK ;",     "SIR 8 TDI (3d) ;",     "RUNTEST 15 TCK ;",
                                         "SIR 8 TDI (ff) ;",     "RUNTEST 15 TCK ;"};
  // Guards the iterator arithmetic below, which would step before the beginning of a shorter file.
  ASSERT_GE(lines.size(), tail.size());
  EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(tail.size()), lines.end()), tail);
  // No dual-boot control words around a register write.
  EXPECT_EQ(qn_test::ReadFile(dir / "r.svf").find("SIR 8 TDI (80)"), std::string::npos);
}

}  // namespace

namespace {

// The internal flash that the installed CPLD map names for a die is known
// to the installed flash list: svfgen takes its size from it (no fallback
// to the default part), so an image that the die's flash cannot hold is
// refused, and one that only the die's flash holds is taken.  TR7's own
// flash is an 8 Mbit flash of the default part's commands and times, so
// its SVF equals the default part's.
TEST(SvfgenCommand, MappedInternalFlashesCarryTheirDiesSize) {
  // Tries image sizes around each flash's capacity, then compares the SVF of TR7's own flash with
  // that of the default part.
  qn_test::TempDir dir;
  struct Case {
    const char* chip;
    const char* flash;
    size_t bytes;
    // Whether svfgen must accept an image of this size; a refused one must leave no SVF.
    bool taken;
  };
  // Sizes are in bytes and flashes in megabits: 4 Mbit are 0x80000 bytes and 8 Mbit are 0x100000,
  // so 0x80100 and 0x100100 are 256 bytes too long. The 0x180000 image is 12 Mbit: it fits the 16
  // Mbit TR9LF0_16M and not the 8 Mbit GD25VQ80C. The pairs with GD25VQ80C show that the limit
  // follows the flash named and not the chip.
  const Case cases[] = {
      {"tr6_4", "TR6_4M", 0x80000, true},         {"tr6_4", "TR6_4M", 0x80100, false},
      {"tr6_4", "GD25VQ80C", 0x80100, true},      {"tr9l150", "TR9LF0_16M", 0x180000, true},
      {"tr9l150", "GD25VQ80C", 0x180000, false},  {"tr9l25", "TR9L25_4M", 0x80100, false},
      {"tr7_4", "TR7_8M", 0x100000, true},        {"tr7_4", "TR7_8M", 0x100100, false},
      {"mz5_6", "MZ5_8M", 0x100000, true},        {"tr8_9", "TR8_8M", 0x100100, false},
  };
  int i = 0;
  for (const Case& c : cases) {
    // Each case has its own output name, so the existence check cannot see the file of an earlier
    // case.
    const std::string svf = "s" + std::to_string(i++) + ".svf";
    SCOPED_TRACE(std::string(c.chip) + " " + c.flash + " " + std::to_string(c.bytes) + " -> " + svf);
    qn_test::WriteFile(dir / "img.bin", std::string(c.bytes, '\x5A'));
    auto r = RunShell(dir.path(), std::string("puts rc=[catch {svfgen -scan_mode prog_spi -chip ") + c.chip +
                                      " -bin img.bin -flash " + c.flash + " -freq 1MHz -svf " + svf + "}]\n");
    // This text would mean that the flash was not found in the list, in which case the size check
    // would prove nothing about the die's own flash.
    EXPECT_EQ(r.out.find("parameter error"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.taken ? "rc=0" : "rc=1"), std::string::npos) << r.out;
    EXPECT_EQ(fs::exists(dir / svf), c.taken);
    if (!c.taken) {
      EXPECT_NE(r.out.find("Selected SPI flash space can`t contain all bit content"), std::string::npos);
    }
  }
  // A small image that fits either flash, so the two SVFs can differ only through the flash's
  // commands and times.
  qn_test::WriteFile(dir / "img.bin", std::string(5000, '\x5A'));
  auto r = RunShell(dir.path(),
                    "svfgen -scan_mode prog_spi -chip tr7_4 -bin img.bin -flash TR7_8M -freq 1MHz -svf a.svf\n"
                    "svfgen -scan_mode prog_spi -chip tr7_4 -bin img.bin -flash GD25VQ80C -freq 1MHz -svf b.svf\n"
                    "puts rc=[catch {svfgen -scan_mode prog_spi -chip tr7_4 -bin img.bin -flash NO_SUCH_8M -freq 1MHz "
                    "-svf c.svf}]\n");
  EXPECT_EQ(r.out.find("Get flash TR7_8M parameter error"), std::string::npos) << r.out;
  // A flash the list does not hold fails the command: no SVF of another
  // flash's figures.
  EXPECT_NE(r.out.find("PRG-8000 ERROR: Unknown flash NO_SUCH_8M: the flash list holds no flash of that name."),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("using default instead"), std::string::npos) << r.out;
  // The first two commands are not wrapped in `catch`, so this `rc=1` can come from the unknown
  // flash alone.
  EXPECT_NE(r.out.find("rc=1"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(dir / "c.svf"));
  // Checked before the comparison, so that two missing files cannot count as equal.
  ASSERT_TRUE(fs::exists(dir / "a.svf"));
  EXPECT_EQ(qn_test::ReadFile(dir / "a.svf"), qn_test::ReadFile(dir / "b.svf"));
}

}  // namespace
