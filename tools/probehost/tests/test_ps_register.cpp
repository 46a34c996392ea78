// ps_register_operate into the simulated processing-system TAP, the RISC-V
// reset of download on an MZ5 device, and the one AXIS register store of a
// newer-family device: what reaches the device, what comes back, and the
// refusals that build and play nothing.
#include <gtest/gtest.h>
#include <tcl.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "arch/open_constants.h"
#include "bits/tests/message_capture.h"
#include "commands/command_handlers.h"
#include "commands/regaccess/ps_register.h"
#include "commands/regbus/reg_access.h"
#include "config/cfgreg/config_regs.h"
#include "config/svf/svf2vec.h"
#include "config/svf/svf_on_cable.h"
#include "jtag_chain.h"
#include "log/log.h"
#include "svf_play.h"
#include "test_support.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace {

class PsRegisterSim : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterMessageCatalogue();
    RegisterCommandTable();
    CreateConfigRegs();
  }
  void SetUp() override {
    consoleEcho = false;
    ResetMessageRepeat();
    ResetQsxState();
    log_ = std::tmpfile();
  }
  void TearDown() override {
    CloseKeptCableLink();
    if (log_) std::fclose(log_);
  }
  void Load(const std::string& json) {
    std::string error;
    ASSERT_TRUE(chain_.LoadJsonText(json, error)) << error;
    chain_.SetScanLog(log_);
  }
  int Eval(const std::string& script) { return Tcl_Eval(GetThreadInterp(), script.c_str()); }
  std::vector<std::string> TakeLog() {
    std::fflush(log_);
    std::rewind(log_);
    std::vector<std::string> lines;
    char buf[8192];
    while (std::fgets(buf, sizeof buf, log_)) {
      std::string l = buf;
      if (!l.empty() && l.back() == '\n') l.pop_back();
      lines.push_back(l);
    }
    std::fclose(log_);
    log_ = std::tmpfile();
    chain_.SetScanLog(log_);
    return lines;
  }

  probehost::JtagChain chain_;
  FILE* log_ = nullptr;
  qn_test::TempDir dir_;
};

// A KD4 chain: main TAP, processing-system TAP (answering `ps_idcode`
// under 0xE), debug port and MCU TAP.
std::string Kd4Chain(uint32_t ps_idcode) {
  char ps[16];
  snprintf(ps, sizeof ps, "0x%08X", ps_idcode);
  return std::string(R"({"devices":[{"device":"kd4_90"},)") + R"({"device":"kd4_ps","ir_length":4,"idcode":")" + ps +
         R"(","idcode_instr":"0xE","ps_tap":{"registers":{"0xF8806188":"0xA","0xF8806334":"0x77"}}},)" +
         R"({"device":"kd4_dp","ir_length":4,"idcode":"0x5BA00477"},)" +
         R"({"device":"kd4_mcu","ir_length":5,"idcode":"0x1C900A6D"}]})";
}

TEST(PsRegisterMap, HoldsEveryRegisterAtItsOffset) {
  std::map<std::string, uint32_t> map{{"stale", 1}};
  BuildPsRegisterTable(map);
  EXPECT_EQ(map.size(), 113u);
  EXPECT_EQ(map.count("stale"), 0u);
  const std::pair<const char*, uint32_t> rows[] = {
      {"ERR_HW_EN0_SET", 0x000}, {"INT_CLR1", 0x034},      {"PMU_NMI_EN", 0x050},
      {"JTAG_CTRL", 0x0A8},      {"GROUPID_HBUS", 0x130},  {"MULTI_BOOT", 0x188},
      {"EFUSE_SRST", 0x1F0},     {"EFUSE_GLB23", 0x25C},   {"RO_RESERVED_E", 0x2BC},
      {"cfg_ctrl_rpu_reset_vector_l", 0x324}, {"XPU_SRST", 0x334}, {"EFUSE_CSUM18", 0x448},
  };
  for (const auto& [name, offset] : rows) {
    ASSERT_EQ(map.count(name), 1u) << name;
    EXPECT_EQ(map.at(name), offset) << name;
  }
  EXPECT_EQ(map.count("jtag_ctrl"), 0u);  // names keep their case
}

// Reads report each register under its own name; writes land in the
// processing system's registers.
TEST_F(PsRegisterSim, ReadsAndWritesTheProcessingSystemRegisters) {
  Load(Kd4Chain(arch_const::kIdcodePsTap));
  qn_test::FakeCableFront front(chain_);
  probehost::RegAccessModel* ps = chain_.regaccess(1);
  ASSERT_TRUE(ps && ps->is_ps_tap());
  {
    qn_test::MessageCapture msg;
    ASSERT_EQ(Eval("ps_register_operate -r -dl -l {MULTI_BOOT:0} -chip KD4A90BG484"), TCL_OK) << msg.text();
    EXPECT_TRUE(msg.Contains("PRG-1000 : item MULTI_BOOT, data a\n")) << msg.text();
  }
  {
    qn_test::MessageCapture msg;
    ASSERT_EQ(Eval("ps_register_operate -r -dl -l {XPU_SRST MULTI_BOOT} -chip KD4A90BG484"), TCL_OK) << msg.text();
    EXPECT_TRUE(msg.Contains("item XPU_SRST, data 77\nPRG-1000 : item MULTI_BOOT, data a\n")) << msg.text();
  }
  TakeLog();
  ASSERT_EQ(Eval("ps_register_operate -w -dl -l {JTAG_CTRL:1 {GLOBAL_SRST_N : 0xC0FFEE}} -chip KD4A90BG484"), TCL_OK);
  EXPECT_EQ(ps->PsValue(0xF88060A8), 1u);
  EXPECT_EQ(ps->PsValue(0xF8806330), 0xC0FFEEu);
  std::vector<std::string> writes;
  for (const auto& l : TakeLog())
    if (l.rfind("PSTAP 1 write", 0) == 0) writes.push_back(l);
  EXPECT_EQ(writes, (std::vector<std::string>{"PSTAP 1 write f88060a8 = 00000001", "PSTAP 1 write f8806330 = 00c0ffee"}));
  // One register by -name/-data, 8 digits without the prefix.
  ASSERT_EQ(Eval("ps_register_operate -w -dl -name XPU_SRST -data 23456789 -chip KD4B300FBG676"), TCL_OK);
  EXPECT_EQ(ps->PsValue(0xF8806334), 0x23456789u);
}

// The same read over the wire, into a probehost process.
TEST_F(PsRegisterSim, ReadThroughTheHardwareServer) {
  if (!std::filesystem::exists(qn_test::StageBin("probehost"))) GTEST_SKIP() << "probehost not built";
  qn_test::WriteFile(dir_ / "chain.json", Kd4Chain(arch_const::kIdcodePsTap));
  qn_test::ProbehostFront front(dir_ / "chain.json", "");
  ASSERT_TRUE(front.listening());
  qn_test::MessageCapture msg;
  ASSERT_EQ(Eval("ps_register_operate -r -dl -l {MULTI_BOOT:0} -chip KD4A90BG484 -spd 3"), TCL_OK) << msg.text();
  EXPECT_TRUE(msg.Contains("PRG-1000 : item MULTI_BOOT, data a\n")) << msg.text();
  EXPECT_EQ(GetJtagSpeed(), 1);  // the speed of the play only
}

// The play compares the processing-system TAP's identification first; the
// failed compare is the one message.
TEST_F(PsRegisterSim, AWrongIdentificationFailsThePlay) {
  Load(Kd4Chain(arch_const::kIdcodePsTap ^ 0x10000000u));
  qn_test::FakeCableFront front(chain_);
  qn_test::MessageCapture msg;
  EXPECT_EQ(Eval("ps_register_operate -r -dl -l {MULTI_BOOT} -chip KD4A90BG484"), TCL_ERROR);
  EXPECT_TRUE(msg.Contains("PRG-9507 ERROR: line 139 read = 0x01   ref = 0x00")) << msg.text();
  EXPECT_FALSE(msg.Contains("program failed.")) << msg.text();
  EXPECT_FALSE(msg.Contains("item MULTI_BOOT")) << msg.text();
}

// Names and values are checked before anything is built or played; the
// logging option stays as the user set it.
TEST_F(PsRegisterSim, RefusalsBuildAndPlayNothing) {
  Load(Kd4Chain(arch_const::kIdcodePsTap));
  qn_test::FakeCableFront front(chain_);
  struct Case {
    const char* line;
    const char* message;
  } cases[] = {
      {"ps_register_operate -w -dl -l {JTAG_CTRL:1 NO_SUCH:2 XPU_SRST:3}",
       "PRG-8000 ERROR: PSRegisterOperate: NO_SUCH is not a PS register name."},
      {"ps_register_operate -w -dl -l {jtag_ctrl:1}", "PRG-8000 ERROR: PSRegisterOperate: jtag_ctrl is not a PS"},
      {"ps_register_operate -w -dl -data 0x123456789", "PRG-1000 : -data input illegal, please using hex data(32bit)"},
      {"ps_register_operate -w -dl -data 123456789", "PRG-1000 : -data input illegal, please using hex data(32bit)"},
      {"ps_register_operate -w -dl -data 12G4", "PRG-1000 : -data input illegal, please using hex data(32bit)"},
      {"ps_register_operate -w -dl -l {XPU_SRST:0x1z}", "PRG-1000 : -data input illegal, please using hex data(32bit)"},
      {"ps_register_operate -w -dl", "PRG-1000 : -data is an necessary parameter if -l <list> is not using."},
      {"ps_register_operate -dl -name JTAG_CTRL", "PRG-8000 ERROR: -w/r is a necessary parameter."},
      {"ps_register_operate -r -dl -chip tr6_4", "PRG-8000 ERROR: Only support KD4M device"},
      // The default name: the part table of this build has no part of that name.
      {"ps_register_operate -r -dl -chip KD4M", "PRG-8000 ERROR: Only support KD4M device"},
      {"ps_register_operate -r -svf {DIR}/a.svf -vec {DIR}/a.vec",
       "PRG-8000 ERROR: Generate vector not support comment options"},
  };
  LoggingOption = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const uint64_t before = chain_.tck_count();
    qn_test::MessageCapture msg;
    std::string line = c.line;
    for (size_t at; (at = line.find("{DIR}")) != std::string::npos;) line.replace(at, 5, dir_.path().string());
    EXPECT_EQ(Eval(line.find(" -chip ") == std::string::npos ? line + " -chip KD4A90BG484" : line), TCL_ERROR);
    EXPECT_TRUE(msg.Contains(c.message)) << msg.text();
    EXPECT_TRUE(LoggingOption);
    EXPECT_EQ(chain_.tck_count(), before);
  }
  LoggingOption = false;
  EXPECT_EQ(chain_.regaccess(1)->PsValue(0xF88060A8), 0u);
}

// The recorded program: identification, the APB writes and reads, and the
// compare of a read without -dl.
TEST_F(PsRegisterSim, SvfTextOfWritesAndReads) {
  const std::string svf = (dir_ / "o.svf").string();
  LoggingOption = false;
  ASSERT_EQ(Eval("ps_register_operate -w -r -name JTAG_CTRL -data 0x0 -chip KD4A90BG484 -svf " + svf), TCL_OK);
  EXPECT_FALSE(LoggingOption);
  const std::string text = qn_test::ReadFile(svf);
  char id[80];
  snprintf(id, sizeof id, "SDR 32 TDI (00000000) TDO (%08x) MASK (FFFFFFFF) ;", arch_const::kIdcodePsTap);
  for (const std::string part : {std::string("HIR 9 TDI (1FF) ;"), std::string("SIR 4 TDI (e) ;"), std::string(id),
                                 std::string("SIR 4 TDI (5) ;"), std::string("SDR 67 TDI (000000003E20182A2) ;"),
                                 std::string("Write operation, Register name: JTAG_CTRL, addr is:  a8, data is: 0"),
                                 std::string("SDR 67 TDI (000000003E20182A1) TDO (00000000000000000) MASK "
                                             "(00000000000000000) ;")})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  EXPECT_LT(text.find("SIR 4 TDI (e) ;"), text.find("SIR 4 TDI (5) ;"));
}

// A register that mirrors key words: its value is never a log line nor an
// expected value in the file, and the file is the owner's.
TEST_F(PsRegisterSim, KeyWordsLeaveNoTrace) {
  Load(Kd4Chain(arch_const::kIdcodePsTap));
  qn_test::FakeCableFront front(chain_);
  chain_.regaccess(1)->SetPsValue(0xF8806404, 0x1234ABCD);
  {
    qn_test::MessageCapture msg;
    ASSERT_EQ(Eval("ps_register_operate -r -dl -l {EFUSE_CSUM1} -chip KD4A90BG484"), TCL_OK) << msg.text();
    EXPECT_FALSE(msg.Contains("1234abcd")) << msg.text();
    EXPECT_FALSE(msg.Contains("item EFUSE_CSUM1")) << msg.text();
  }
  const std::string svf = (dir_ / "k.svf").string();
  ASSERT_EQ(Eval("ps_register_operate -r -l {EFUSE_CSUM1:1234ABCD} -chip KD4A90BG484 -svf " + svf), TCL_OK);
  const std::string text = qn_test::ReadFile(svf);
  EXPECT_EQ(text.find("1234ABCD"), std::string::npos) << text;
  EXPECT_NE(text.find("data is: ******"), std::string::npos) << text;
  EXPECT_EQ(std::filesystem::status(svf).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_TRUE(cfg::Svf2Vec::Instance()->Recorder().lines.empty());
}

// download -mode t_riscv_por_reset_n: CTRL read, character 18 written as
// '0' and then as '1' (with -v only the '0'), inside download's own hold.
TEST_F(PsRegisterSim, RiscvResetPulsesCtrlCharacter18) {
  const std::string write_op = configRegMZ5()->inst_map.at("write_ctrl");
  char write_ir[32];
  snprintf(write_ir, sizeof write_ir, "IR 8 TDI %02x", static_cast<unsigned>(std::stoul(write_op, nullptr, 2)));
  for (const bool hold : {false, true}) {
    SCOPED_TRACE(hold ? "-v" : "pulse");
    Load(R"({"devices":[{"device":"mz5_6","registers":{"ctrl":"0x0000A001"}}]})");
    qn_test::FakeCableFront front(chain_);
    TakeLog();
    qn_test::MessageCapture msg;
    ASSERT_EQ(Eval(std::string("download -mode t_riscv_por_reset_n") + (hold ? " -v" : "")), TCL_OK) << msg.text();
    // The DR scans that follow each write_ctrl instruction.
    std::vector<std::string> written;
    const auto lines = TakeLog();
    for (size_t i = 0; i + 1 < lines.size(); ++i)
      if (lines[i].rfind(write_ir, 0) == 0 && lines[i + 1].rfind("DR 32 TDI ", 0) == 0)
        written.push_back(lines[i + 1].substr(10, 8));
    // Character 18 of the text (bit 13): 0x0000A001 has it set.
    const std::vector<std::string> expected =
        hold ? std::vector<std::string>{"00008001"} : std::vector<std::string>{"00008001", "0000a001"};
    EXPECT_EQ(written, expected) << ::testing::PrintToString(lines);
    const probehost::SimRegister* ctrl = chain_.registers(0)->Find("ctrl");
    ASSERT_NE(ctrl, nullptr);
    EXPECT_EQ(ctrl->value[13], hold ? 0 : 1);
  }
}

// The bridge and the configuration model keep one AXIS register store: a
// register written through the bridge is the configuration model's slave
// register, one the model holds reads back through the bridge, and the
// chain file's values land there too.
TEST_F(PsRegisterSim, BridgeAndConfigurationModelShareOneAxisStore) {
  Load(R"({"devices":[{"device":"nw2_100p","axis":{"0x400":{"0x30":"0x5"}}}]})");
  qn_test::FakeCableFront front(chain_);
  probehost::NwConfigEngine* nw = chain_.nw(0);
  ASSERT_NE(nw, nullptr);
  EXPECT_EQ(nw->AxisRegister(0x400, 0x30), 5u);
  ASSERT_EQ(Eval("JTAG_AXIS_APB_ACCESS -w -addr 0x10 -data 0x1234 -loc phy_top_0"), TCL_OK);
  EXPECT_EQ(nw->AxisRegister(0x400, 0x10), 0x1234u);
  nw->axis_store()[(uint64_t{0x400} << 32) | 0x20] = 0xBEEF;
  ASSERT_EQ(Eval("JTAG_AXIS_APB_ACCESS -r -mc " + [&] {
              qn_test::WriteFile(dir_ / "r.txt", "0x20 = 0x0\n0x30 = 0x0\n0x10 = 0x0\n");
              return (dir_ / "r.txt").string();
            }() + " -loc phy_top_0"),
            TCL_OK);
  EXPECT_EQ(std::string(Tcl_GetStringResult(GetThreadInterp())), "0000BEEF\n00000005\n00001234");
  EXPECT_EQ(chain_.regaccess(0)->AxisValue(0x400, 0x20), 0xBEEFu);
}

}  // namespace
