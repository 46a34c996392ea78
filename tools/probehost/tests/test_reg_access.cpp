// The register-access commands through the fake USB cable into the chain's
// bridge and register-access models: what each command shifts, what the
// device keeps, what comes back, and the refusals that must play nothing.
#include <gtest/gtest.h>
#include <tcl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "arch/open_constants.h"
#include "bits/tests/message_capture.h"
#include "commands/regbus/axis_apb.h"
#include "commands/command_handlers.h"
#include "commands/regaccess/phy_access.h"
#include "commands/regbus/reg_access.h"
#include "config/cfgreg/config_regs.h"
#include "config/svf/cable_hold.h"
#include "config/svf/chain_info.h"
#include "config/svf/svf2vec.h"
#include "config/svf/stop_flag.h"
#include "config/svf/svf_on_cable.h"
#include "jtag_chain.h"
#include "log/log.h"
#include "platform/process.h"
#include "probehost_start.h"
#include "svf_play.h"
#include "test_support.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace {

// A KV9 device with its processing-system TAPs (defined with its tests below).
std::string Kv9Chain(uint32_t xadc);

// Fixture that joins three parts: Load builds a simulated JTAG chain from JSON, a FakeCableFront
// made in the test body puts that chain behind the cable layer, and Eval runs a Tcl command
// against it. A test then looks at the command's result, the model's registers, and the scan log
// that TakeLog drains. Load has to come before the front and before any look at the log.
class RegAccessSim : public ::testing::Test {
 protected:
  // Runs once for the whole suite, not for each test: the message and command tables and the
  // config registers are process-wide, and without them Eval would find no commands and the PRG
  // texts could not be matched.
  static void SetUpTestSuite() {
    RegisterMessageCatalogue();
    RegisterCommandTable();
    CreateConfigRegs();
  }
  void SetUp() override {
    // consoleEcho, the message repeat state and the selected device are globals, so what an
    // earlier test left in them is put back before each test starts.
    consoleEcho = false;
    ResetMessageRepeat();
    ResetQsxState();
    log_ = std::tmpfile();
  }
  // Runs after the test body even when an ASSERT ended it early, so neither a kept cable link nor
  // a selected device carries over into the next test. The null check covers a tmpfile that could
  // not be opened.
  void TearDown() override {
    CloseKeptCableLink();
    ResetQsxState();
    if (log_) std::fclose(log_);
  }
  // Replaces whatever chain_ held, so loops may call it once per case, and points the chain at the
  // current log. The ASSERT returns from this method alone: on bad JSON the test is marked failed
  // but its body goes on.
  void Load(const std::string& json) {
    std::string error;
    ASSERT_TRUE(chain_.LoadJsonText(json, error)) << error;
    chain_.SetScanLog(log_);
  }
  // Returns the Tcl code, TCL_OK or TCL_ERROR. The result text stays in the thread's interpreter
  // until the next Eval, so Result() has to be read before another command is run.
  int Eval(const std::string& script) { return Tcl_Eval(GetThreadInterp(), script.c_str()); }
  std::string Result() { return Tcl_GetStringResult(GetThreadInterp()); }
  // The scan-log lines so far, and the log emptied.
  std::vector<std::string> TakeLog() {
    // The chain writes through this same stream, so it is flushed and rewound before reading; C
    // stdio requires such a step between writing and reading one FILE.
    std::fflush(log_);
    std::rewind(log_);
    std::vector<std::string> lines;
    // A scan line longer than 8191 characters comes back in several pieces, and each piece becomes
    // its own entry. The prefix filters then match only the first piece.
    char buf[8192];
    while (std::fgets(buf, sizeof buf, log_)) {
      std::string l = buf;
      if (!l.empty() && l.back() == '\n') l.pop_back();
      lines.push_back(l);
    }
    // Closing a tmpfile deletes it, so a new one is opened and the chain is pointed at it at once;
    // otherwise the chain would go on writing to a closed stream.
    std::fclose(log_);
    log_ = std::tmpfile();
    chain_.SetScanLog(log_);
    return lines;
  }
  // Keeps the lines that begin with the prefix, in their order. rfind with position 0 can match at
  // the start only, so it is a starts-with test that does not search the rest of the line.
  static std::vector<std::string> Starting(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  // The data scans of the access itself: the IDCODE scans of the device
  // check that come first left out.
  static std::vector<std::string> AccessScans(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    // Two shapes count as the device check: any 1024-bit scan, and a 32-bit scan that shifts in
    // zeros. A test whose own access is a 32-bit scan of zeros would lose it here.
    for (const auto& l : Starting(lines, "DR "))
      if (l.rfind("DR 1024 ", 0) != 0 && l.rfind("DR 32 TDI 00000000 ", 0) != 0) out.push_back(l);
    return out;
  }

  probehost::JtagChain chain_;
  // Owned by the fixture, while chain_ only writes to it. Each time it is replaced, SetScanLog has
  // to follow.
  FILE* log_ = nullptr;
  // GoogleTest makes a new fixture object for each test, so every test gets its own folder and
  // file names such as w.txt can be used again.
  qn_test::TempDir dir_;
};

// The word forms of JTAG_REG_ACCESS: a write lands in the device's register
// and a read gives the register back as the command result.
TEST_F(RegAccessSim, RegisterWriteAndReadInEachWordForm) {
  // The write word, from the low end, is 2 in the lowest two bits, then the address, then 32 data
  // bits. With the default 15 address bits that is 49 bits: 5<<17 | 0x10<<2 | 2 = 0xa0042. With 8
  // address bits it is 42 bits: 5<<10 | 0x42 = 0x1442. The 32-bit form has one more bit, set,
  // between address and data: 5<<35 | 1<<34 | 0x42 = 0x2c00000042, 67 bits.
  struct Case {
    const char* chain;
    const char* options;
    const char* write_scan;  // the write's DR line in the scan log
  } cases[] = {
      {R"({"devices":[{"device":"nw2_100","reg_access":{}}]})", "", "DR 49 TDI 00000000a0042"},
      {R"({"devices":[{"device":"nw2_100","reg_access":{"addr_len":8}}]})", " -addr_len 8", "DR 42 TDI 00000001442"},
      {R"({"devices":[{"device":"nw2_100","reg_access":{"addr_len":32,"instr":"0xE0"}}]})",
       " -chip X6200 -m REG", "DR 67 TDI 00000002c00000042"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Load(c.chain);
    // Drops what the previous case's read logged; the write check below expects exactly one access
    // scan.
    TakeLog();
    qn_test::FakeCableFront front(chain_);
    ASSERT_EQ(Eval(std::string("JTAG_REG_ACCESS -w -addr 0x10 -data 0x5") + c.options), TCL_OK) << Result();
    EXPECT_EQ(chain_.regaccess(0)->RegValue(0x10), 5u);
    // The log is taken before the read is played, so the single scan found is the write's. The
    // text from " TDO" on is cut off because only the shifted-in bits are compared.
    const auto writes = AccessScans(TakeLog());
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].substr(0, writes[0].find(" TDO")), c.write_scan);
    // The model is changed behind the command's back, so the read has to fetch the value from the
    // device and cannot pass by repeating the 5 just written. The address is given as decimal 16
    // here, the same register as 0x10.
    chain_.regaccess(0)->SetRegValue(0x10, 0xABCD);
    ASSERT_EQ(Eval(std::string("JTAG_REG_ACCESS -r -addr 16") + c.options), TCL_OK);
    EXPECT_EQ(Result(), "0000ABCD");
  }
}

// Option texts that are not numbers or do not fit their register field,
// or word forms left out, are refused before anything reaches the cable.
TEST_F(RegAccessSim, RefusedRegisterAccessesPlayNothing) {
  Load(R"({"devices":[{"device":"nw2_100","reg_access":{}}]})");
  qn_test::FakeCableFront front(chain_);
  // The limits follow the field widths: 15 address bits by default give 0x7FFF, so 0x8000 is the
  // first address refused, and -addr_len 4 lowers the limit to 0xF, so 0x10 no longer fits.
  // Negative numbers count as out of range, while a leading plus, a bare 0x or trailing letters
  // count as not a number. Most messages are given only in part, since Contains looks for a piece
  // of the text.
  struct Case {
    const char* line;
    const char* message;
  } cases[] = {
      {"JTAG_REG_ACCESS -w -addr 1G", "PRG-8001 ERROR: JTAGREGAccess -addr 1G: not a number (decimal or 0x hex)"},
      {"JTAG_REG_ACCESS -r -data 0x1 -addr 12x", "PRG-8001 ERROR: JTAGREGAccess -addr 12x: not a number"},
      {"JTAG_REG_ACCESS -w -addr 0x1FFFFFFFF", "PRG-8001 ERROR: JTAGREGAccess -addr 0x1FFFFFFFF: out of range 0 to 0x7FFF"},
      {"JTAG_REG_ACCESS -w -addr 0x8000", "PRG-8001 ERROR: JTAGREGAccess -addr 0x8000: out of range 0 to 0x7FFF"},
      {"JTAG_REG_ACCESS -w -data 0x1FFFFFFFF", "PRG-8001 ERROR: JTAGREGAccess -data 0x1FFFFFFFF: out of range 0 to 0xFFFFFFFF"},
      {"JTAG_REG_ACCESS -w -addr -16", "PRG-8001 ERROR: JTAGREGAccess -addr -16: out of range 0 to 0x7FFF"},
      {"JTAG_REG_ACCESS -w -addr 0x", "PRG-8001 ERROR: JTAGREGAccess -addr 0x: not a number"},
      {"JTAG_REG_ACCESS -r -addr 0x10 -addr_len 4", "PRG-8001 ERROR: JTAGREGAccess -addr 0x10: out of range 0 to 0xF"},
      {"JTAG_REG_ACCESS -w -data +5", "PRG-8001 ERROR: JTAGREGAccess -data +5: not a number"},
      {"JTAG_REG_ACCESS -w -data -1", "PRG-8001 ERROR: JTAGREGAccess -data -1: out of range 0 to 0xFFFFFFFF"},
      {"JTAG_REG_ACCESS -addr 0x10", "PRG-9531 ERROR: PHY Configuration: -w/-r is necessary argument"},
      {"JTAG_REG_ACCESS -w -r -addr 0x10", "-w and -r can not be given together"},
      {"JTAG_REG_ACCESS -w -addr_len 33", "PRG-8001 ERROR: JTAGREGAccess -addr_len 33: out of range 1 to 32"},
      {"JTAG_REG_ACCESS_VEC -w -addr 0x100000000", "PRG-8001 ERROR: JTAGREGAccess -addr 0x100000000: out of range"},
      {"JTAG_REG_ACCESS_VEC -r -vec out.vec -exp 0x1FFFFFFFF", "PRG-8001 ERROR: JTAGREGAccess -exp 0x1FFFFFFFF"},
      {"JTAG_REG_ACCESS_VEC -r -vec out.txt", "PRG-8003 ERROR: JTAGREGAccess: the vec file(out.txt) is invalid"},
      {"jtag_adc_access -w -addr 0x1FF", "PRG-8001 ERROR: JTAGREGAccess -addr 0x1FF: out of range 0 to 0xFF"},
      {"jtag_adc_access -w -addr 1 -data 0x10000", "PRG-8001 ERROR: JTAGREGAccess -data 0x10000: out of range 0 to 0xFFFF"},
      {"jtag_adc_access -w -addr 0xFFFFFFFF", "PRG-8001 ERROR: JTAGREGAccess -addr 0xFFFFFFFF: out of range"},
      {"ps_tap_register_operate -w -data -1", "PRG-8001 ERROR: ps_tap_register_operate -data -1: out of range"},
      {"ps_tap_register_operate -w -addr 0x100000000", "PRG-8001 ERROR: ps_tap_register_operate -addr 0x100000000"},
      {"JTAG_AXIS_APB_ACCESS -w -addr -16 -loc phy_top_0", "PRG-8001 ERROR: JTAGAXISAPBAccess -addr -16: out of range"},
      {"JTAG_AXIS_APB_ACCESS -w -addr 1 -loc phy_top_0 -total_dev 2147483647",
       "PRG-8001 ERROR: JTAGAXISAPBAccess -total_dev 2147483647: out of range 1 to 1024"},
      {"gen_jtag_axis_vec -vec x.vec -total_dev 100000", "PRG-8001 ERROR: Generate Jtag Axis apb access vector -total_dev"},
      {"ps_tap_register_operate -r -cur_dev 1x", "PRG-8001 ERROR: ps_tap_register_operate -cur_dev 1x: not a decimal number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The clock count is compared before and after: any scan would need TCK, so an equal count
    // shows that not even the device check was played.
    const uint64_t before = chain_.tck_count();
    qn_test::MessageCapture msg;
    EXPECT_EQ(Eval(c.line), TCL_ERROR);
    EXPECT_TRUE(msg.Contains(c.message)) << msg.text();
    EXPECT_EQ(chain_.tck_count(), before);
  }
}

// On a chain where no device answers (TDO stuck at either level) every
// register command fails with the chain message, and no access is played:
// a write reaches no register, a read gives no value.
TEST_F(RegAccessSim, RegisterAccessNeedsADeviceThatAnswers) {
  // Stuck at 1 makes every scan read back all ones, stuck at 0 all zeros. Both have to be taken as
  // no device, so the whole command list runs at each level on a newly loaded chain.
  for (const int level : {1, 0}) {
    SCOPED_TRACE(level);
    Load(Kv9Chain(0));
    qn_test::FakeCableFront front(chain_);
    chain_.SetTdoStuck(level);
    const char* lines[] = {
        "JTAG_REG_ACCESS -w -addr 0x10 -data 5", "JTAG_REG_ACCESS -r -addr 0x10",
        "JTAG_REG_ACCESS_VEC -w -addr 0x10 -data 5", "ps_tap_register_operate -w -addr 0x100 -data 7",
        "ps_tap_register_operate -r -addr 0x100", "jtag_adc_access -w -addr 0x10 -data 0x5A5A",
        "JTAG_AXIS_APB_ACCESS -w -addr 0x8 -data 7 -loc pcie_top", "read_phy_data -addr 0x10",
        "write_phy_data -addr 0x10 0x22",
    };
    for (const char* line : lines) {
      SCOPED_TRACE(line);
      // Emptied before each command so that the check below sees this command's scans alone. The
      // device check itself may scan; only an access scan beyond it would fail the test.
      TakeLog();
      qn_test::MessageCapture msg;
      EXPECT_EQ(Eval(line), TCL_ERROR);
      EXPECT_TRUE(msg.Contains("PRG-9525 ERROR: Chip validation failed!")) << msg.text();
      EXPECT_TRUE(AccessScans(TakeLog()).empty());
      // The result is the refusal's text, no value read.
      EXPECT_EQ(Result(), "Chip validation failed! Please check the connection or type of chip!");
    }
    // The chain text presets ADC address 0xFF and PS address 0xF840B000 only, so the addresses
    // written above read 0 unless one of the refused writes got through.
    EXPECT_EQ(chain_.regaccess(0)->AdcValue(0x10), 0u);
    EXPECT_EQ(chain_.regaccess(1)->PsValue(0x100), 0u);
    EXPECT_EQ(chain_.regaccess(0)->PhyPortValue(0x10), 0u);
  }
}

// The 64-bit form keeps the low 30 address bits; its vector file, played,
// compares the register with the expected value under the mask.
TEST_F(RegAccessSim, VectorFormWordAndItsFile) {
  Load(R"({"devices":[{"device":"nw2_100","reg_access":{"addr_len":30}}]})");
  qn_test::FakeCableFront front(chain_);
  // 0xC0000004 has its top two bits set; cut to 30 bits it is 4, which is the register checked
  // next. The 64-bit word has the data in its upper half and 4<<2 | 2 = 0x12 in its lower half.
  ASSERT_EQ(Eval("JTAG_REG_ACCESS_VEC -w -addr 0xC0000004 -data 1"), TCL_OK);
  EXPECT_EQ(chain_.regaccess(0)->RegValue(4), 1u);
  const auto scans = AccessScans(TakeLog());
  ASSERT_EQ(scans.size(), 1u);
  EXPECT_EQ(scans[0].substr(0, scans[0].find(" TDO")), "DR 64 TDI 0000000100000012");
  const std::string good = (dir_ / "good.vec").string(), bad = (dir_ / "bad.vec").string();
  // With -vec the command writes a file and compares nothing yet, so both calls succeed. The
  // comparison happens when program plays the file: register 4 holds 1, which equals the expected
  // 1 under mask 0xFF but differs from 3 in bit 1.
  ASSERT_EQ(Eval("JTAG_REG_ACCESS_VEC -r -addr 4 -vec " + good + " -exp 0x1 -mask 0xFF"), TCL_OK);
  ASSERT_EQ(Eval("JTAG_REG_ACCESS_VEC -r -addr 4 -vec " + bad + " -exp 0x3 -mask 0xFF"), TCL_OK);
  EXPECT_EQ(Eval("program -mode jtag -input " + good), TCL_OK);
  EXPECT_NE(Eval("program -mode jtag -input " + bad), TCL_OK);
}

TEST(RegisterListFiles, PairAndTripleLines) {
  struct Case {
    const char* text;
    bool ok;
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    const char* message;
  } cases[] = {
      {"# regs\n\n0x00001000 = 0x0000ABCD\n00002000 , 00000001\n", true, {{0x1000, 0xABCD}, {0x2000, 1}}, ""},
      {"  0X10,0X20  \r\n", true, {{0x10, 0x20}}, ""},
      {"# only\n\n", true, {}, ""},
      {"0x1 = 0x2\n\n0x10 = zz\n0x3 = 0x4\n", false, {{1, 2}},
       "PRG-8000 ERROR: the string \"0x10 = zz\" in line 3 in invalid"},
  };
  // This test does not use the fixture, so it registers the message texts itself before matching
  // any of them.
  RegisterMessageCatalogue();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::istringstream in(c.text);
    std::vector<RegisterPair> list;
    qn_test::MessageCapture msg;
    EXPECT_EQ(ReadRegisterPairFile(in, list), c.ok);
    // An ASSERT rather than an EXPECT, because the loop below indexes c.pairs by the size of list
    // and would run past its end if the sizes differed.
    ASSERT_EQ(list.size(), c.pairs.size());
    for (size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(list[i].address, c.pairs[i].first);
      EXPECT_EQ(list[i].value, c.pairs[i].second);
    }
    if (*c.message) EXPECT_TRUE(msg.Contains(c.message)) << msg.text();
  }
  // The first two lines are complete triples, one with equals signs and one with commas and bare
  // hex. The third has two fields only, so the call fails, but the two triples read before it stay
  // in the list.
  std::istringstream triples("0x10 = 0x5 = 0xff\n00000020 , 00000006 , 0000000F\n0x1 = 0x2\n");
  std::vector<RegisterTriple> t;
  EXPECT_FALSE(ReadRegisterTripleFile(triples, t));
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[1].address, 0x20u);
  EXPECT_EQ(t[1].expected, 6u);
  EXPECT_EQ(t[1].mask, 0xFu);
  // A line longer than the message buffer is cut, not overrun.
  std::istringstream longline(std::string(5000, 'z') + "\n");
  std::vector<RegisterPair> none;
  qn_test::MessageCapture msg;
  EXPECT_FALSE(ReadRegisterPairFile(longline, none));
  EXPECT_TRUE(msg.Contains("the string \"zzzz")) << msg.text().substr(0, 100);
}

// JTAG_AXIS_APB_ACCESS writes the pair file through the bridge after the
// PHY set-up and reads the values back in file order.
TEST_F(RegAccessSim, AxisApbWriteThenReadOfAPhyBlock) {
  Load(R"({"devices":[{"device":"nw2_100p"}]})");
  qn_test::FakeCableFront front(chain_);
  // Mixes both line forms with a comment and a blank line, so the one command covers the parser
  // and the bridge together. The two values come back joined by a newline, with none after the
  // last.
  qn_test::WriteFile(dir_ / "f.txt", "# phy\n\n0x00001000 = 0x0000ABCD\n00002000 , 00000001\n");
  ASSERT_EQ(Eval("JTAG_AXIS_APB_ACCESS -w -r -mc " + (dir_ / "f.txt").string() + " -loc phy_top_0"), TCL_OK)
      << Result();
  EXPECT_EQ(Result(), "0000ABCD\n00000001");
  probehost::RegAccessModel* m = chain_.regaccess(0);
  EXPECT_EQ(m->AxisValue(0x400, 0x1000), 0xABCDu);
  EXPECT_EQ(m->AxisValue(0x400, 0x2000), 1u);
  EXPECT_FALSE(m->bridge_open());
  const auto axis = Starting(TakeLog(), "AXIS ");
  // The list is compared whole, so the order counts: control 0 becomes 1 before the set-up and 0
  // after the writes, control 2 goes from 3 to 2 before the first data write, and the bridge is
  // opened first and closed last. The command also reads both values back, yet no read line is
  // expected, as the reads add none with this prefix.
  const std::vector<std::string> expected = {
      "AXIS 0 bridge open",
      "AXIS 0 ctrl 400 0 = 00000001",
      "AXIS 0 ctrl 400 1 = 00000003",
      "AXIS 0 ctrl 400 2 = 00000003",
      "AXIS 0 ctrl 400 3 = 00000000",
      "AXIS 0 ctrl 400 4 = 00000000",
      "AXIS 0 ctrl 400 2 = 00000002",
      "AXIS 0 write 400 00001000 = 0000abcd",
      "AXIS 0 write 400 00002000 = 00000001",
      "AXIS 0 ctrl 400 0 = 00000000",
      "AXIS 0 bridge closed",
  };
  EXPECT_EQ(axis, expected);
  // A block of another kind gets no PHY set-up; a KV7000 PHY takes 1.
  ASSERT_EQ(Eval("JTAG_AXIS_APB_ACCESS -w -addr 0x8 -data 7 -loc pcie_top"), TCL_OK);
  // A PHY block logs seven control writes in the list above; pcie_top logs two. Its data lands
  // under block code 0x483, where phy_top_0 used 0x400.
  EXPECT_EQ(Starting(TakeLog(), "AXIS 0 ctrl").size(), 2u);
  EXPECT_EQ(m->AxisValue(0x483, 8), 7u);
}

// The bad pair file starts with a valid line, 0x1 = 0x2, and still no AXIS line may appear: the
// list has to be read to its end before the bridge is opened. The other cases are a file that does
// not exist, an address that is no number and a missing -loc.
TEST_F(RegAccessSim, AxisApbRefusals) {
  Load(R"({"devices":[{"device":"nw2_100p"}]})");
  qn_test::FakeCableFront front(chain_);
  qn_test::WriteFile(dir_ / "bad.txt", "0x1 = 0x2\n\n0x10 = zz\n");
  struct Case {
    std::string line;
    const char* message;
  } cases[] = {
      {"JTAG_AXIS_APB_ACCESS -w -mc " + (dir_ / "bad.txt").string() + " -loc phy_top_0",
       "the string \"0x10 = zz\" in line 3 in invalid"},
      {"JTAG_AXIS_APB_ACCESS -w -mc " + (dir_ / "none.txt").string() + " -loc phy_top_0", "PRG-8002 ERROR"},
      {"JTAG_AXIS_APB_ACCESS -w -addr zz -loc phy_top_0", "PRG-8001 ERROR: JTAGAXISAPBAccess -addr zz: not a number"},
      {"JTAG_AXIS_APB_ACCESS -w -addr 1", "PRG-8000 ERROR"},  // no block name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    qn_test::MessageCapture msg;
    EXPECT_EQ(Eval(c.line), TCL_ERROR);
    EXPECT_TRUE(msg.Contains(c.message)) << msg.text();
    EXPECT_TRUE(Starting(TakeLog(), "AXIS").empty());
  }
}

// gen_jtag_axis_vec's file, played on the cable, writes the bridge's
// registers and passes its compares; one wrong expectation fails it.
TEST_F(RegAccessSim, AxisVectorFileWritesAndCompares) {
  Load(R"({"devices":[{"device":"nw2_100"}]})");
  qn_test::FakeCableFront front(chain_);
  qn_test::WriteFile(dir_ / "w.txt", "0x00000010 = 0x12345678\n0x00000014 = 0x0000beef\n");
  // The masks decide the outcome for address 0x14, which holds 0xBEEF after the write. Under
  // 0xFF00 that is 0xBE00, as expected here; under 0xFFF0 it is 0xBEE0, while rbad.txt expects
  // 0xBEF0 and has to fail.
  qn_test::WriteFile(dir_ / "r.txt", "0x10 = 0x12345678 = 0xffffffff\n0x14 = 0x0000be00 = 0x0000ff00\n");
  qn_test::WriteFile(dir_ / "rbad.txt", "0x14 = 0x0000bef0 = 0x0000fff0\n");
  const std::string w = (dir_ / "w.txt").string(), r = (dir_ / "r.txt").string();
  const std::string good = (dir_ / "a.vec").string(), bad = (dir_ / "b.vec").string();
  // The braces make Tcl take each path as one word without substitution. This call only generates
  // the file; the bridge's registers change when program plays it below.
  ASSERT_EQ(Eval("gen_jtag_axis_vec -w {" + w + "} -r {" + r + "} -vec " + good), TCL_OK);
  ASSERT_EQ(Eval("gen_jtag_axis_vec -r {" + (dir_ / "rbad.txt").string() + "} -vec " + bad), TCL_OK);
  // The good file has to be played first: it writes 0xBEEF to 0x14, and the bad file holds only a
  // read that compares against that value.
  EXPECT_EQ(Eval("program -mode jtag -input " + good), TCL_OK);
  EXPECT_EQ(chain_.regaccess(0)->AxisValue(0x302, 0x10), 0x12345678u);
  EXPECT_EQ(chain_.regaccess(0)->AxisValue(0x302, 0x14), 0xBEEFu);
  EXPECT_NE(Eval("program -mode jtag -input " + bad), TCL_OK);
  // One capture spans both refusals below: a vector file name ending in .svf, and a pair file that
  // does not exist.
  qn_test::MessageCapture msg;
  EXPECT_EQ(Eval("gen_jtag_axis_vec -w {" + w + "} -vec " + (dir_ / "x.svf").string()), TCL_ERROR);
  EXPECT_TRUE(msg.Contains("PRG-8003 ERROR: Generate Jtag Axis apb access vector: the vec file(")) << msg.text();
  EXPECT_EQ(Eval("gen_jtag_axis_vec -w {" + (dir_ / "missing.txt").string() + "} -vec " + good), TCL_ERROR);
  EXPECT_TRUE(msg.Contains("Generate Jtag Axis apb access vector cannot open the qsx file")) << msg.text();
}

// A long register list goes into the vector file while the program is
// built: the engine never holds it whole, and the file has the bytes of
// the whole program rendered at once.
TEST_F(RegAccessSim, AxisVectorFileIsWrittenAsItIsBuilt) {
  std::string text;
  std::vector<RegisterPair> pairs;
  // The value is meant to wrap in 32 bits: up to i = 255 it repeats one byte four times, and i =
  // 256 gives 0x01010100. The text file and the pairs vector are filled together, so both ways of
  // building the program start from the same list.
  for (uint32_t i = 0; i < 6000; ++i) {
    pairs.push_back(RegisterPair{0x1000 + 4 * i, i * 0x01010101u});
    char line[64];
    snprintf(line, sizeof line, "0x%08x = 0x%08x\n", pairs.back().address, pairs.back().value);
    text += line;
  }
  qn_test::WriteFile(dir_ / "w.txt", text);
  qn_test::WriteFile(dir_ / "r.txt", "0x10 = 0x12345678 = 0xffffffff\n");
  const std::string streamed = (dir_ / "s.vec").string(), whole = (dir_ / "w.vec").string();
  ASSERT_EQ(Eval("gen_jtag_axis_vec -w {" + (dir_ / "w.txt").string() + "} -r {" + (dir_ / "r.txt").string() +
                 "} -vec " + streamed),
            TCL_OK);
  // The same engine object that the command used now builds the program again from the pairs in
  // memory. This time the pins stay in it, so they can be measured and then written out in one go.
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  ChainInfo chain(1, 1, "");
  ASSERT_TRUE(BuildAxisVectorProgram(chain, pairs, {RegisterTriple{0x10, 0x12345678, 0xFFFFFFFF}}));
  EXPECT_GT(e->Pins().size(), size_t{4} << 20);  // several parts were written
  ASSERT_TRUE(e->WriteVecFile(whole, false));
  // The sizes are compared first because a difference there prints two short numbers. The contents
  // are compared inside EXPECT_TRUE, so a mismatch does not print files of many megabytes into the
  // test output.
  EXPECT_EQ(std::filesystem::file_size(streamed), std::filesystem::file_size(whole));
  EXPECT_TRUE(qn_test::ReadFile(streamed) == qn_test::ReadFile(whole));

  // The program's own peak memory stays that of a short list: 20 000 pairs
  // are about 25 MB of pins, which are never held at once.
  if (!std::filesystem::exists(qn_test::StageBin("qn_commands_prompt"))) GTEST_SKIP() << "program not built";
  text.clear();
  for (uint32_t i = 0; i < 20000; ++i) {
    char line[64];
    snprintf(line, sizeof line, "0x%08x = 0x%08x\n", 0x1000 + 4 * i, i);
    text += line;
  }
  qn_test::WriteFile(dir_ / "long.txt", text);
  // The prompt runs as a separate process, so the peak it reports does not include the memory this
  // test has already used. Its working directory is the test folder, which is why the script on
  // stdin can use bare file names.
  qn_test::RunOptions opts;
  opts.cwd = dir_.path();
  opts.env["ZR_ROOT"] = qn_test::StageDir().string();
  opts.env["HOME"] = dir_.path().string();
  opts.stdin_text = "gen_jtag_axis_vec -w {long.txt} -vec long.vec\n";
  const auto r = qn_test::RunProgram(qn_test::StageBin("qn_commands_prompt"), {}, opts);
  // The searched text is 15 characters long, so at + 15 is where the number starts, and stoi stops
  // at the first character after its digits.
  const size_t at = r.out.find("peak memory is ");
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_LT(std::stoi(r.out.substr(at + 15)), 32) << r.out.substr(at);
  // Shows that the low peak does not come from a short output: the file has to be larger than 200
  // << 20 = 209715200 bytes.
  EXPECT_GT(std::filesystem::file_size(dir_ / "long.vec"), 200u << 20);
}

// A transceiver device that plays directly keeps the cable link between
// plays and is refused while another thread holds the cable.
TEST_F(RegAccessSim, DirectPlayKeepsTheLinkAndRespectsTheHold) {
  Load(R"({"devices":[{"device":"nw2_100p","reg_access":{}}]})");
  qn_test::FakeCableFront front(chain_);
  ASSERT_TRUE(SelectQsxDevice("nw2_100p"));
  // Set directly in the model, so the three reads below have a known value and no write command
  // has used the link before them.
  chain_.regaccess(0)->SetRegValue(3, 0x77);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Eval("JTAG_REG_ACCESS -r -addr 3"), TCL_OK);
    EXPECT_EQ(Result(), "00000077");
    EXPECT_TRUE(HasKeptCableLink());
  }
  // The hold is taken in a second thread, which signals held once it has the cable and keeps it
  // until release is set. The main thread waits for held before it runs the command, so the
  // refusal does not depend on timing.
  std::atomic<bool> held{false}, release{false};
  std::thread other([&] {
    CableHold hold;
    held = static_cast<bool>(hold);
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  qn_test::MessageCapture msg;
  const uint64_t before = chain_.tck_count();
  EXPECT_EQ(Eval("JTAG_REG_ACCESS -r -addr 3"), TCL_ERROR);
  // The checks between starting the thread and joining it are EXPECTs, because an ASSERT would
  // leave the test with the thread still joinable, and destroying such a std::thread ends the
  // process.
  release = true;
  other.join();
  EXPECT_TRUE(msg.Contains("PRG-8000 ERROR: Cable is occupid by other process.")) << msg.text();
  EXPECT_EQ(chain_.tck_count(), before);
  // A play of another command closes the kept link first.
  EXPECT_EQ(Eval("JTAG_REG_ACCESS -w -addr 3 -data 1"), TCL_OK);
  // Takes back the device selection, and the next read then leaves no kept link. It still returns
  // the 1 written just before, so the value went to the device and did not depend on the link.
  ResetQsxState();
  ASSERT_EQ(Eval("JTAG_REG_ACCESS -r -addr 3"), TCL_OK);
  EXPECT_FALSE(HasKeptCableLink());
  EXPECT_EQ(Result(), "00000001");
}

}  // namespace

namespace {

// read_phy_data and write_phy_data on the PHY port (no device selected) and
// on the APB path of a selected NW2P100.
TEST_F(RegAccessSim, PhyRegistersOnThePortAndOnTheApbPath) {
  // One device with both ways in: phy_port holds the registers of the PHY port, and axis holds
  // those of the APB path under bank 0x482. The two hold different values, so a read that takes
  // the wrong path shows in its result.
  Load(R"({"devices":[{"device":"nw2_100p","phy_port":{"0x1f":"0xabcd"},
            "axis":{"0x482":{"0x10":"0x12345678"}}}]})");
  TakeLog();
  qn_test::FakeCableFront front(chain_);
  {
    qn_test::MessageCapture msg;
    // read_phy_data takes a bare 1F as hex, while write_phy_data refuses the same text in the
    // table below. The 18-bit scan has its two top bits set and the 16-bit address below them:
    // 3<<16 | 0x1f = 0x3001f.
    ASSERT_EQ(Eval("read_phy_data -addr 1F"), TCL_OK);
    EXPECT_TRUE(msg.Contains("PRG-1000 : read phy config, addr: 0x1F, value: 0x0000ABCD")) << msg.text();
    const auto scans = Starting(TakeLog(), "DR 18");
    ASSERT_EQ(scans.size(), 2u);
    EXPECT_EQ(scans[0].substr(0, scans[0].find(" TDO")), "DR 18 TDI 3001f");
  }
  ASSERT_EQ(Eval("write_phy_data -addr 0x10 0x22"), TCL_OK);
  EXPECT_EQ(chain_.regaccess(0)->PhyPortValue(0x10), 0x22u);
  struct Refusal {
    const char* line;
    const char* message;
  } refusals[] = {
      {"write_phy_data -addr 1F 1", "PRG-8001 ERROR: WritePhyData -addr 1F: not a number (decimal or 0x hex)"},
      {"write_phy_data -addr 16 F1", "PRG-8001 ERROR: WritePhyData value F1: not a number (decimal or 0x hex)"},
      {"write_phy_data -addr 0x100000000 1", "PRG-8001 ERROR: WritePhyData -addr 0x100000000: out of range"},
      {"write_phy_data -addr 0x10 0x10000", "PRG-9531 ERROR: PHY Configuration: the PHY port takes 16 bits"},
      {"read_phy_data -addr 0x12345", "PRG-9531 ERROR: PHY Configuration: the PHY port takes 16 bits"},
      {"read_phy_data -addr zz", "PRG-8001 ERROR: ReadPhyData -addr zz: not a hex number"},
      {"read_phy_data -addr 0x1FFFFFFFF", "PRG-8001 ERROR: ReadPhyData -addr 0x1FFFFFFFF: out of range 0 to 0xFFFFFFFF"},
      {"read_phy_data", "PRG-9531 ERROR: PHY Configuration: please use \"-addr\" option to specify the config address"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.line);
    qn_test::MessageCapture msg;
    const uint64_t before = chain_.tck_count();
    EXPECT_EQ(Eval(r.line), TCL_ERROR);
    EXPECT_TRUE(msg.Contains(r.message)) << msg.text();
    EXPECT_EQ(chain_.tck_count(), before);
  }
  // The APB path of the selected device, SerDes id 1: bank code 0x482 (the
  // bridge left open as the access mode leaves it).
  chain_.regaccess(0)->SetBridgeOpen(true);
  ASSERT_TRUE(SelectQsxDevice("nw2_100p"));
  // The SerDes id is set after the device is selected, and the log is emptied next, since the port
  // accesses above left their own scans in it.
  SetCurrentSerdesId(1);
  TakeLog();
  qn_test::MessageCapture msg;
  ASSERT_EQ(Eval("read_phy_data -addr 0x10"), TCL_OK);
  EXPECT_TRUE(msg.Contains("value: 0x12345678")) << msg.text();
  const auto commands = Starting(TakeLog(), "DR 96");
  ASSERT_EQ(commands.size(), 1u);
  // The 96-bit command carries the address 0x10 in its top 32 bits, and the middle word ends in
  // the bank code 0x482.
  EXPECT_EQ(commands[0].substr(0, commands[0].find(" TDO")), "DR 96 TDI 0000001080001482cc55aa33");
}

}  // namespace

namespace {

// Builds a chain of four TAPs: index 0 is the main device with ADC address 0xFF preset to 0x1234,
// index 1 the PS TAP, then the dp and mcu TAPs. Tests rely on these positions in regaccess(0) and
// regaccess(1). The argument becomes the starting value of PS register 0xF840B000, whose top bit
// is the access bit that jtag_adc_access handles.
std::string Kv9Chain(uint32_t xadc) {
  char ps[32], xadc_text[32];
  snprintf(ps, sizeof ps, "0x%08X", arch_const::kIdcodeKd4McuTap);
  snprintf(xadc_text, sizeof xadc_text, "0x%08X", xadc);
  return std::string(R"({"devices":[{"device":"kd4_90","adc":{"0xff":"0x1234"}},)") +
         R"({"device":"kd4_ps","ir_length":4,"idcode":")" + ps +
         R"(","idcode_instr":"0xE","ps_tap":{"registers":{"0xF840B000":")" + xadc_text + R"("}}},)" +
         R"({"device":"kd4_dp","ir_length":4,"idcode":"0x5BA00477"},)" +
         R"({"device":"kd4_mcu","ir_length":5,"idcode":"0x1C900A6D"}]})";
}

// A server that stalls during a PHY access: the access fails with the one
// message that says so (PRG-9590), whether the stall cuts the device check
// of the command or the register write or read itself, with no second
// error ("program failed.", "Chip validation failed!") beside it.
TEST_F(RegAccessSim, AServerStallDuringAPhyAccessIsSaidOnce) {
  if (!std::filesystem::exists(qn_test::StageBin("probehost"))) GTEST_SKIP() << "probehost not built";
  qn_test::WriteFile(dir_ / "chain.json", R"({"devices":[{"device":"nw2_100p","phy_port":{"0x10":"0x5"}}]})");
  // The first two cases go through Tcl commands, which run the device check before the access. The
  // other three call the PHY functions directly, so there the stall meets the access itself.
  // std::function holds both kinds, as only the Tcl ones need to capture the fixture.
  const struct {
    const char* what;
    std::function<bool()> access;
  } cases[] = {
      {"write_phy_data, stalled in the device check",
       [this] { return Eval("write_phy_data -addr 0x10 0x22") == TCL_OK; }},
      {"read_phy_data, stalled in the device check", [this] { return Eval("read_phy_data -addr 0x10") == TCL_OK; }},
      {"a register write", [] { return WritePhyConfigValue(0x10, 0x22, 0); }},
      {"a register read",
       [] {
         uint32_t value = 0;
         return ReadPhyConfigValue(0x10, value, 0);
       }},
      {"a field write", [] { return WritePhyConfigBits(0x10, 1, 1, 3, 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own probehost process, because a server that has stalled would be of no
    // use to the next one. It goes away with front at the end of the loop body.
    qn_test::ProbehostFront front(dir_ / "chain.json", "", {"--stall-after", "200"});
    ASSERT_TRUE(front.listening());
    qn_test::MessageCapture msg;
    EXPECT_FALSE(c.access());
    std::vector<std::string> errors;
    // Only lines marked as errors are counted, so other messages may be printed, but a second
    // error beside the stall message fails the case.
    for (const std::string& line : msg.lines())
      if (line.find(" ERROR: ") != std::string::npos) errors.push_back(line);
    EXPECT_EQ(errors.size(), 1u) << msg.text();
    // EXPECT does not stop the test, so errors may be empty here; an empty string is used then, to
    // keep errors[0] from reading past the end.
    const std::string first = errors.empty() ? std::string() : errors[0];
    EXPECT_NE(first.find("PRG-9590 ERROR: hardware server did not answer within"), std::string::npos) << first;
    EndCableCommand();
  }
}

// The ADC port answers only while the processing system's access bit is
// clear: jtag_adc_access clears it, reads, and sets it again.
TEST_F(RegAccessSim, AdcReadAroundThePsAccessBit) {
  // Bit 31 is the access bit, and bit 0 is set as well to show that the rest of the register is
  // kept: the command writes 0x00000001 to open the ADC port and 0x80000001 to restore it.
  Load(Kv9Chain(0x80000001));
  qn_test::FakeCableFront front(chain_);
  probehost::RegAccessModel* ps = chain_.regaccess(1);
  ASSERT_TRUE(ps && ps->is_ps_tap());
  {
    qn_test::MessageCapture msg;
    ASSERT_EQ(Eval("jtag_adc_access -r -addr 0xFF"), TCL_OK) << msg.text();
    EXPECT_EQ(Result(), "1234");
    EXPECT_TRUE(msg.Contains("PRG-1000 : Ps access is enabled, will disable is automaticlly.")) << msg.text();
    EXPECT_EQ(ps->PsValue(0xF840B000), 0x80000001u);
    const auto writes = Starting(TakeLog(), "PSTAP 1 write f840b000");
    EXPECT_EQ(writes, (std::vector<std::string>{"PSTAP 1 write f840b000 = 00000001",
                                                "PSTAP 1 write f840b000 = 80000001"}));
  }
  ASSERT_EQ(Eval("jtag_adc_access -w -addr 0x10 -data 0x5A5A"), TCL_OK);
  EXPECT_EQ(chain_.regaccess(0)->AdcValue(0x10), 0x5A5Au);
  EXPECT_EQ(ps->PsValue(0xF840B000) & 0x80000000u, 0x80000000u);
  // ps_tap_register_operate: a read, then a write of the value read.
  ps->SetPsValue(0x100, 0xCAFE0001);
  // With -r and -w together the value read is what gets written, so the log shows cafe0001 and the
  // 7 from -data does not reach the register.
  ASSERT_EQ(Eval("ps_tap_register_operate -r -w -addr 0x100 -data 7"), TCL_OK);
  EXPECT_EQ(Result(), "CAFE0001");
  EXPECT_EQ(Starting(TakeLog(), "PSTAP 1 write 00000100"),
            std::vector<std::string>{"PSTAP 1 write 00000100 = cafe0001"});
  qn_test::MessageCapture msg;
  // 4294967296 is 2 to the power 32, one more than the largest address, given in decimal so that
  // the limit is checked for that form too.
  EXPECT_EQ(Eval("ps_tap_register_operate -r -addr 4294967296"), TCL_ERROR);
  EXPECT_TRUE(msg.Contains("PRG-8001 ERROR: ps_tap_register_operate -addr 4294967296: out of range 0 to 0xFFFFFFFF"))
      << msg.text();
}

// The refusal depends on the device found on the chain: address 1 is within range, so the argument
// check does not stop the command first.
TEST_F(RegAccessSim, AdcAccessIsRefusedOnOtherDevices) {
  Load(R"({"devices":[{"device":"nw2_100"}]})");
  qn_test::FakeCableFront front(chain_);
  qn_test::MessageCapture msg;
  EXPECT_EQ(Eval("jtag_adc_access -r -addr 1"), TCL_ERROR);
  EXPECT_TRUE(msg.Contains(", not support jtag_adc_access")) << msg.text();
}

}  // namespace

namespace {

// ps_efuse_operate: the recorded SVF of a field write, the refusals that
// build nothing, and the blows and reads on the simulated array.
TEST_F(RegAccessSim, PsEfuseSvfTextAndRefusals) {
  const std::string svf = (dir_ / "o.svf").string();
  // LoggingOption is a global that has to come out of the command as it went in. It is checked
  // with false here and with true in the refusal cases below, so a command that always cleared or
  // always set it would fail one of them.
  LoggingOption = false;
  ASSERT_EQ(Eval("ps_efuse_operate -w -l {csu_jtag_dis:1} -chip KD4A90BG484 -svf " + svf), TCL_OK);
  EXPECT_FALSE(LoggingOption);  // put back as it was
  // The header and trailer put the other TAPs in bypass with all-ones instructions: HIR 9 covers
  // the mcu and dp TAPs with 5 and 4 instruction bits, TIR 8 covers the main device. In the 67-bit
  // words the data starts at bit 35, so 264BE2005042 carries 0x4C9, cell 1225, and 10264BE2005042
  // carries 0x204C9, the same cell with bit 17 set.
  const std::string text = qn_test::ReadFile(svf);
  for (const char* part : {"HIR 9 TDI (1FF) ;", "TIR 8 TDI (FF) ;", "SDR 67 TDI (000000003E20182A2)",
                           "SDR 67 TDI (00000264BE2005042)", "SDR 67 TDI (00010264BE2005042)", "RUNTEST 30000 TCK ;"})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text.substr(0, 3000);
  // The plain cell number has to be written before the word with bit 17 set. The two lines after
  // this look for cells 1226 and 1227, since the one-bit field is stored in three cells.
  EXPECT_LT(text.find("00000264BE2005042"), text.find("00010264BE2005042"));
  EXPECT_NE(text.find("000002653E2005042"), std::string::npos);  // 1226
  EXPECT_NE(text.find("00000265BE2005042"), std::string::npos);  // 1227
  struct Case {
    // Field values are hex and measured in bits: 0x4 needs 3 bits where cpu_type_sel has 2, and
    // 1FF needs 9 where the crc field has 8. The last two cases ask for an SVF and a vector file
    // at once, which both the eFuse and the register command refuse.
    const char* line;
    const char* message;
  } cases[] = {
      {"ps_efuse_operate -w -l {cpu_type_sel:0x4} -chip KD4A90BG484",
       "PRG-8000 ERROR: cpu_type_sel width is: 2 input value size is: 3. exceed."},
      {"ps_efuse_operate -w -l {enc_key0__crc:1FF} -chip KD4A90BG484", "enc_key0__crc width is: 8 input value size is: 9"},
      {"ps_efuse_operate -w -l {foo:1} -chip KD4A90BG484", "PRG-8001 ERROR: foo  not in PS side Efsue area."},
      {"ps_efuse_operate -w -l {csu_jtag_dis:1} -chip kd4_300p", "PRG-8000 ERROR: Only support KD4M device"},
      {"ps_efuse_operate -l {csu_jtag_dis:1} -chip KD4A90BG484", "PRG-8000 ERROR: -w/r is a necessary parameter."},
      {"ps_efuse_operate -w -chip KD4A90BG484 -svf a.svf -vec a.vec",
       "PRG-8000 ERROR: Generate vector not support comment options"},
      {"ps_register_operate -w -l {MULTI_BOOT:0} -chip KD4A90BG484 -svf r.svf -vec r.vec",
       "PRG-8000 ERROR: Generate vector not support comment options"},
  };
  // Relative output names land in the test's own folder.
  const std::filesystem::path old_cwd = std::filesystem::current_path();
  // The working directory belongs to the whole process, so it is put back after the loop. The loop
  // uses EXPECTs only, so a failing case cannot skip that step.
  std::filesystem::current_path(dir_.path());
  LoggingOption = true;  // a user's debug_mode ON stays on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    qn_test::MessageCapture msg;
    EXPECT_EQ(Eval(c.line), TCL_ERROR);
    EXPECT_TRUE(msg.Contains(c.message)) << msg.text();
    EXPECT_TRUE(LoggingOption);
  }
  LoggingOption = false;
  std::filesystem::current_path(old_cwd);
  // A refused command leaves no output behind.
  for (const char* name : {"a.svf", "a.vec", "r.svf", "r.vec"})
    EXPECT_FALSE(std::filesystem::exists(dir_ / name)) << name;
}

// Two fields with one set bit each blow six cells, three for each bit: 1225 to 1227 for
// csu_jtag_dis and the other three for enc_type_sel. The later steps build on this state, as blown
// cells stay blown in the array, so their order matters.
TEST_F(RegAccessSim, PsEfuseBlowsAndReadsOnTheArray) {
  Load(Kv9Chain(0));
  qn_test::FakeCableFront front(chain_);
  probehost::PsEfuseArray* array = chain_.regaccess(1)->ps_efuse();
  ASSERT_NE(array, nullptr);
  ASSERT_EQ(Eval("ps_efuse_operate -w -dl -l {csu_jtag_dis:1 enc_type_sel:2} -chip KD4A90BG484"), TCL_OK);
  EXPECT_EQ(array->BlownCells(), (std::vector<uint32_t>{1167, 1168, 1169, 1225, 1226, 1227}));
  {
    qn_test::MessageCapture msg;
    // The names are given without values, so the fields are only reported. Narrow fields print as
    // a short number, while sw_ext prints as eight hex digits and is still 0, as nothing was
    // written to it.
    ASSERT_EQ(Eval("ps_efuse_operate -r -dl -l {csu_jtag_dis enc_type_sel sw_ext} -chip KD4A90BG484"), TCL_OK)
        << msg.text();
    EXPECT_TRUE(msg.Contains("PRG-1000 : item csu_jtag_dis, data        1")) << msg.text();
    EXPECT_TRUE(msg.Contains("PRG-1000 : item enc_type_sel, data        2")) << msg.text();
    EXPECT_TRUE(msg.Contains("PRG-1000 : item sw_ext, read out data 00000000")) << msg.text();
  }
  // A wide field that reads back other than given fails the command after
  // every field was reported.
  qn_test::MessageCapture msg;
  EXPECT_EQ(Eval("ps_efuse_operate -r -dl -l {sw_ext:0x5 csu_jtag_dis} -chip KD4A90BG484"), TCL_ERROR);
  EXPECT_TRUE(msg.Contains("PRG-8000 ERROR: item sw_ext, expected data 00000005")) << msg.text();
  EXPECT_TRUE(msg.Contains("item csu_jtag_dis, data        1")) << msg.text();
  // A set write lock refuses later blows into its field.
  ASSERT_EQ(Eval("ps_efuse_operate -w -dl -l {cpu_type_sel__wr_lk:1} -chip KD4A90BG484"), TCL_OK);
  // The command returns TCL_OK although the lock keeps the cell from being blown, so its return
  // code says nothing about the lock. The array has to be asked, here for cell 1152.
  ASSERT_EQ(Eval("ps_efuse_operate -w -dl -l {cpu_type_sel:1} -chip KD4A90BG484"), TCL_OK);
  EXPECT_FALSE(array->Blown(1152));
}

// Key values stay out of the program log and the files are the owner's.
TEST_F(RegAccessSim, PsEfuseKeyValuesLeaveNoTrace) {
  const std::string svf = (dir_ / "k.svf").string();
  const std::string key = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
  // The digits must not appear as text in the SVF; its comment shows ****** in their place. The
  // file may be read and written by its owner only, with no other permission bit set.
  ASSERT_EQ(Eval("ps_efuse_operate -w -l {enc_key0:" + key + "} -chip KD4A90BG484 -svf " + svf), TCL_OK);
  const std::string text = qn_test::ReadFile(svf);
  EXPECT_EQ(text.find(key), std::string::npos);
  EXPECT_NE(text.find("data is: ******"), std::string::npos);
  EXPECT_EQ(std::filesystem::status(svf).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // The recorder belongs to the shared engine and outlives the command, so its lines have to be
  // cleared once the file is written, or the key's cell writes would stay in memory.
  EXPECT_TRUE(cfg::Svf2Vec::Instance()->Recorder().lines.empty());
}

// eFuses burn once: a key field takes exactly its 64 digits or the command
// is refused before anything is built or written; -name and -data, which
// name no field here, are refused rather than dropped.
TEST_F(RegAccessSim, PsEfuseKeyValueIsExactlyItsDigits) {
  const std::string svf = (dir_ / "k.svf").string();
  // 60 digits, so each case picks its length by what it adds: ZZZZ makes 64 characters that are
  // not all hex, nothing leaves it 4 short, and CDEF0 after the 0x makes 65 digits. The message
  // repeats the field name as it was typed, hence ENC_KEY1 in capitals.
  const std::string d60 = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789AB";
  const std::string exact = "must be exactly 64 hexadecimal digits, nothing is programmed.";
  const struct {
    std::string args;
    std::string message;
  } cases[] = {
      {"-w -l {enc_key0:" + d60 + "ZZZZ}", "PRG-8001 ERROR: enc_key0 value " + exact},
      {"-w -l {enc_key0:" + d60 + "}", "PRG-8001 ERROR: enc_key0 value " + exact},
      {"-w -l {ENC_KEY1:0x" + d60 + "CDEF0}", "PRG-8001 ERROR: ENC_KEY1 value " + exact},
      {"-w -l {csu_jtag_dis:1 enc_key1}", "PRG-8001 ERROR: enc_key1 value " + exact},
      {"-r -l {enc_key0:}", "PRG-8001 ERROR: enc_key0 value " + exact},
      {"-w -name enc_key0 -data " + d60 + "CDEF",
       "PRG-8001 ERROR: -name is not taken by this command, give the fields with -l name:value."},
      {"-r -data 12", "PRG-8001 ERROR: -data is not taken by this command"},
      // The word after a bare key name is not repeated in the refusal.
      {"-r -l {enc_key0 " + d60 + "CDEF}", "PRG-8001 ERROR: ******  not in PS side Efsue area."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    qn_test::MessageCapture msg;
    EXPECT_EQ(Eval("ps_efuse_operate " + c.args + " -chip KD4A90BG484 -svf " + svf), TCL_ERROR);
    EXPECT_TRUE(msg.Contains(c.message)) << msg.text();
    // A refusal must not repeat the key either, not even when the digits stand where a field name
    // belongs; that case prints ****** in place of the name.
    EXPECT_EQ(msg.text().find(d60), std::string::npos) << msg.text();
    EXPECT_FALSE(std::filesystem::exists(svf));
  }
  // The 0x prefix is allowed and does not count towards the 64 digits.
  ASSERT_EQ(Eval("ps_efuse_operate -w -l {enc_key0:0x" + d60 + "CDEF} -chip KD4A90BG484 -svf " + svf), TCL_OK);
  const std::string text = qn_test::ReadFile(svf);
  // Every 1 bit of the key is one location write and one trigger.
  size_t ones = 0;
  // Each run of the digits 0 to F has 32 set bits, and the key is four such runs, so 128 triggers
  // are expected. Unlike csu_jtag_dis, a key bit takes one cell, not three.
  for (char c : d60 + "CDEF") ones += __builtin_popcount(std::stoi(std::string(1, c), nullptr, 16));
  size_t triggers = 0;
  for (size_t at = text.find("RUNTEST 30000 TCK ;"); at != std::string::npos; at = text.find("RUNTEST 30000 TCK ;", at + 1))
    ++triggers;
  EXPECT_EQ(triggers, ones);
}

// openocd plays the recorded SVF into a fresh probehost: the same cells are
// blown as by the tool's own play.
TEST_F(RegAccessSim, PsEfuseSvfPlayedByOpenocdBlowsTheSameCells) {
  if (!std::filesystem::exists("/usr/bin/openocd")) GTEST_SKIP() << "openocd is not installed";
  if (!std::filesystem::exists(qn_test::StageBin("probehost"))) GTEST_SKIP() << "probehost not built";
  const std::string chain = Kv9Chain(0);
  qn_test::WriteFile(dir_ / "chain.json", chain);
  const std::string svf = (dir_ / "o.svf").string();
  ASSERT_EQ(Eval("ps_efuse_operate -w -l {csu_jtag_dis:1 ppk_hash_type:3 test_field0:0x81} -chip KD4A90BG484 -svf " +
                 svf),
            TCL_OK);
  // The chain is loaded only now: recording the SVF above needed no cable. The same fields are
  // then blown on this chain by the tool itself, to compare with what openocd does to the separate
  // probehost process.
  Load(chain);
  {
    qn_test::FakeCableFront front(chain_);
    ASSERT_EQ(Eval("ps_efuse_operate -w -dl -l {csu_jtag_dis:1 ppk_hash_type:3 test_field0:0x81} -chip KD4A90BG484"),
              TCL_OK);
  }
  // The argument list below is built while port is still 0, so that is what follows -s. The port
  // openocd connects to is the one StartProbehost returns, and a 0 from it fails the test.
  int port = 0;
  const auto dump = dir_ / "dump.txt";
  qn_platform::ChildProcess ph;
  ASSERT_TRUE((port = qn_test::StartProbehost(
                   ph, {qn_test::StageBin("probehost").string(), "-r", "-f", "1", "-s", std::to_string(port), "--chain",
                        (dir_ / "chain.json").string(), "--efuse-dump", dump.string(), "--max-seconds", "60"})) != 0);
  // probehost writes the dump once it is up, and again as each client leaves.
  for (int i = 0; i < 200 && !std::filesystem::exists(dump); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // openocd wants the TAPs named from the TDO end, so the order is the reverse of the chain's
  // JSON: mcu, dp, ps, and main last. The expected ids make openocd check that it sees this chain.
  char ids[220];
  snprintf(ids, sizeof ids,
           "jtag newtap mcu tap -irlen 5 -expected-id 0x1C900A6D; jtag newtap dp tap -irlen 4 -expected-id 0x5BA00477; "
           "jtag newtap ps tap -irlen 4 -expected-id 0x%08X; ",
           arch_const::kIdcodeKd4McuTap);
  char main_id[80];
  snprintf(main_id, sizeof main_id, "jtag newtap main tap -irlen 8 -expected-id 0x%08X", arch_const::kIdcodeKd4_90);
  const std::string setup =
      "gdb_port disabled; telnet_port disabled; tcl_port disabled; adapter driver remote_bitbang; "
      "remote_bitbang host 127.0.0.1; remote_bitbang port " +
      std::to_string(port) + "; adapter speed 1000; transport select jtag; " + ids + main_id;
  qn_test::RunOptions opts;
  // openocd runs in the test folder because the svf command names o.svf without a path. The setup
  // text has to come before init, as the adapter and the TAPs cannot be declared after it.
  opts.cwd = dir_.path();
  opts.timeout_ms = 60000;
  const auto r = qn_test::RunProgram("/usr/bin/openocd", {"-c", setup, "-c", "init", "-c", "svf -quiet o.svf", "-c",
                                                          "shutdown"},
                                     opts);
  EXPECT_NE(r.err.find("0 errors"), std::string::npos) << r.err;
  // probehost writes the dump again when openocd disconnects, so the file may be empty for a
  // moment after openocd has ended. The wait is bounded at 100 tries of 50 ms, 5 seconds in all.
  for (int i = 0; i < 100 && qn_test::ReadFile(dump).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ph.Kill(9);
  ph.Wait(5000);
  const std::string ours = chain_.EfuseDump();
  // 4C9 is 1225, the first cell of csu_jtag_dis. Without this check two dumps with no blown cells
  // would compare equal and the test would pass for nothing.
  EXPECT_NE(ours.find(" 4C9\n"), std::string::npos) << ours;
  EXPECT_EQ(qn_test::ReadFile(dump), ours);
}

}  // namespace
