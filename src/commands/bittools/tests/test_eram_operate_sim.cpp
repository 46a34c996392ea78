// eram_operate's device jobs played into the simulated target: the status
// read (its decoded table, the all-ones refusal, a failed compare) and the
// refresh instruction as the device saw it.
#include <gtest/gtest.h>
#include <tcl.h>

#include <filesystem>
#include <string>
#include <vector>

#include "arch/open_constants.h"
#include "bits/tests/message_capture.h"
#include "config/packet/tests/bit_writer.h"
#include "commands/command_handlers.h"
#include "commands/tests/command_folder_test.h"
#include "config/cfgreg/config_regs.h"
#include "log/log.h"
#include "svf_play.h"
#include "test_support.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace {

using EramOperateSim = cmd_test::CommandFolderTest;

#define NEED_PROBEHOST() \
  if (!std::filesystem::exists(qn_test::StageBin("probehost"))) GTEST_SKIP() << "probehost not built"

TEST_F(EramOperateSim, StatusReadDecodesOrRefuses) {
  NEED_PROBEHOST();
  struct Case {
    const char* status;
    int code;
    const char* message;  // expected in the messages, or empty
  };
  const std::vector<Case> cases = {
      {"0x0400001C", TCL_OK, ""},
      {"0xFFFFFFFF", TCL_ERROR, "PRG-8000 ERROR: Got status error"},
      {"0x00000000", TCL_ERROR, ""},  // DONE and the expected bits missing: the compare fails
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    qn_test::WriteFile(dir_ / "chain.json",
                       std::string(R"({"devices":[{"device":"tr6_4","registers":{"status":")") + c.status + "\"}}]}");
    qn_test::ProbehostFront front(dir_ / "chain.json", "");
    ASSERT_TRUE(front.listening());
    qn_test::MessageCapture msg;
    EXPECT_EQ(Eval("eram_operate -check_status -chip tr6_4"), c.code) << msg.text();
    if (c.code == TCL_OK) {
      EXPECT_NE(Result().find("current value"), std::string::npos) << Result();
      EXPECT_NE(Result().find("done"), std::string::npos) << Result();
    }
    if (*c.message) EXPECT_TRUE(msg.Contains(c.message)) << msg.text();
  }
}

TEST_F(EramOperateSim, RefreshSendsItsInstructionThenBypass) {
  NEED_PROBEHOST();
  qn_test::WriteFile(dir_ / "chain.json", R"({"devices":[{"device":"tr6_4"},{"device":"tr6_4"}]})");
  qn_test::ProbehostFront front(dir_ / "chain.json", dir_ / "scan.log");
  ASSERT_TRUE(front.listening());
  ASSERT_EQ(Eval("eram_operate -refresh -total 2 -level 2"), TCL_OK);
  std::vector<std::string> ir;
  for (const auto& l : qn_test::SplitLines(qn_test::ReadFile(dir_ / "scan.log")))
    if (l.rfind("IR ", 0) == 0) ir.push_back(l.substr(0, l.find(" TDO")));
  // Two devices: 16 bits, the target's instruction in the low byte (shifted first).
  const std::vector<std::string> want = {"IR 16 TDI ffff", "IR 16 TDI ffff", "IR 16 TDI ff01", "IR 16 TDI ffff"};
  EXPECT_EQ(ir, want);
}

// A bitstream of one frame (seed words) at 0x20001, its stream words and
// the SVF that loads them through the stream instruction.
struct OneFrame {
  std::vector<uint32_t> frame;
  std::vector<uint32_t> words;
  std::string bit;
};

OneFrame MakeOneFrame(bool kv7000, int flip_bit = -1) {
  OneFrame f;
  f.frame = bitw::PatternFrame(3, kv7000 ? 91 : 81);
  std::vector<uint32_t> data = f.frame;
  if (flip_bit >= 0) data[static_cast<size_t>(flip_bit / 32)] ^= 1u << (flip_bit % 32);
  bitw::WordStream s;
  s.Fill(2).Sync().Noop().Idcode(kv7000 ? arch_const::kIdcodeNw3_106 : arch_const::kIdcodeNw2_400);
  s.Asr(0x20001).Frames({data}).Cmd(5).Noop(4);
  f.words = s.words();
  f.bit = bitw::EncodeBit({kv7000 ? "# Architecture: nw3_106" : "# Architecture: nw2_400",
                           kv7000 ? "# Package: NW3A106FG676" : "# Package: NW2A400FBG900"},
                          f.words);
  return f;
}

// SVF: IR 0x30, 0x3B with the stream (its first bit shifted first), 0x32.
std::string LoadSvf(const std::vector<uint32_t>& words) {
  std::string bits;  // shift order
  for (uint32_t w : words)
    for (int i = 31; i >= 0; --i) bits.push_back(((w >> i) & 1) ? '1' : '0');
  std::string hex;
  static const char* d = "0123456789ABCDEF";
  // The hex text reads from the last shifted bit to the first.
  for (size_t i = bits.size(); i >= 4; i -= 4)
    hex.push_back(d[(bits[i - 1] - '0') * 8 + (bits[i - 2] - '0') * 4 + (bits[i - 3] - '0') * 2 + (bits[i - 4] - '0')]);
  return "SIR 8 TDI (30) ;\nSIR 8 TDI (3B) ;\nSDR " + std::to_string(bits.size()) + " TDI (" + hex +
         ") ;\nSIR 8 TDI (32) ;\nRUNTEST 100 TCK ;\n";
}

TEST_F(EramOperateSim, FrameRewritesVerifyAndStatusOnTheNewerFamilies) {
  NEED_PROBEHOST();
  struct Case {
    bool kv7000;
    const char* device;
    uint32_t bit;
    const char* rewrite;  // the command that plants bit `bit` of frame 0x20001
  };
  const std::vector<Case> cases = {
      {false, "NW2A400FBG900", 95, "eram_operate -bit x.bit -frame 131073 -shift 95"},
      {false, "NW2A400FBG900", 2591, "insert_err -bit x.bit -g {20001:50:1F}"},
      {true, "NW3A106FG676", 100, "insert_err -bit x.bit -g {20001:3:4}"},
      {true, "NW3A106FG676", 2911, "eram_operate -bit x.bit -frame 131073 -shift 2911"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rewrite);
    const OneFrame good = MakeOneFrame(c.kv7000);
    const OneFrame flipped = MakeOneFrame(c.kv7000, static_cast<int>(c.bit));
    qn_test::WriteFile(dir_ / "x.bit", good.bit);
    qn_test::WriteFile(dir_ / "y.bit", flipped.bit);
    qn_test::WriteFile(dir_ / "load.svf", LoadSvf(good.words));
    qn_test::WriteFile(dir_ / "chain.json", std::string(R"({"devices":[{"device":")") + c.device +
                                                R"(","registers":{"status0":"0x0000001C"}}]})");
    qn_test::ProbehostFront front(dir_ / "chain.json", "");
    ASSERT_TRUE(front.listening());
    qn_test::MessageCapture msg;
    ASSERT_EQ(Eval("program_svf -svf load.svf"), TCL_OK) << msg.text();
    const std::string status = std::string("eram_operate -check_status -chip ") + c.device;
    ASSERT_EQ(Eval(status), TCL_OK) << msg.text();
    EXPECT_NE(Result().find("current value"), std::string::npos) << Result();
    EXPECT_EQ(Eval("eram_operate -bit x.bit -verify -frame 131073"), TCL_OK) << msg.text();
    EXPECT_NE(Eval("eram_operate -bit y.bit -verify -frame 131073"), TCL_OK);
    ASSERT_EQ(Eval(c.rewrite), TCL_OK) << msg.text();
    // The device's frame now differs from the bitstream's in that bit only,
    // and it still reports DONE.
    EXPECT_NE(Eval("eram_operate -bit x.bit -verify -frame 131073"), TCL_OK);
    EXPECT_EQ(Eval("eram_operate -bit y.bit -verify -frame 131073"), TCL_OK) << msg.text();
    EXPECT_EQ(Eval(status), TCL_OK) << msg.text();
  }
}

TEST_F(EramOperateSim, NewerFamilyStatusOfAllOnesIsRefused) {
  NEED_PROBEHOST();
  qn_test::WriteFile(dir_ / "chain.json",
                     R"({"devices":[{"device":"NW2A400FBG900","registers":{"status0":"0xFFFFFFFF"}}]})");
  qn_test::ProbehostFront front(dir_ / "chain.json", "");
  ASSERT_TRUE(front.listening());
  qn_test::MessageCapture msg;
  EXPECT_EQ(Eval("eram_operate -check_status -chip NW2A400FBG900"), TCL_ERROR);
  EXPECT_TRUE(msg.Contains("PRG-8000 ERROR: Got status error")) << msg.text();
  // A chip without frame verify is refused before anything is played.
  qn_test::WriteFile(dir_ / "a.bit", "# Architecture: nw2_180\n\n");
  EXPECT_EQ(Eval("eram_operate -bit a.bit -verify -frame 1"), TCL_ERROR);
  EXPECT_TRUE(msg.Contains("PRG-8000 ERROR: Frame verify only support NW2A400 and KV7000 device.")) << msg.text();
}

// ERAM contents of a bitstream programmed into the simulated device, read
// back and reported: every entry matches.
TEST_F(EramOperateSim, EramProgramAndReadBackReport) {
  NEED_PROBEHOST();
  std::vector<uint32_t> block(1024);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint32_t>(i * 2654435761u);
  bitw::WordStream s;
  s.Fill(2).Sync().Noop().Idcode(arch_const::kIdcodeNw2_400);
  s.AxisEram((1028u << 12) | 768u, 0x40, block).Cmd(5).Noop(4);
  qn_test::WriteFile(dir_ / "x.bit",
                     bitw::EncodeBit({"# Architecture: nw2_400", "# Package: NW2A400FBG900"}, s.words()));
  qn_test::WriteFile(dir_ / "load.svf", LoadSvf(s.words()));
  qn_test::WriteFile(dir_ / "chain.json", R"({"devices":[{"device":"NW2A400FBG900"}]})");
  qn_test::ProbehostFront front(dir_ / "chain.json", "");
  ASSERT_TRUE(front.listening());
  qn_test::MessageCapture msg;
  ASSERT_EQ(Eval("program_svf -svf load.svf"), TCL_OK) << msg.text();
  ASSERT_EQ(Eval("eram_operate -bit x.bit -svf p.svf"), TCL_OK) << msg.text();
  ASSERT_EQ(Eval("eram_operate -bit x.bit -read r.json"), TCL_OK) << msg.text();
  const std::string report = qn_test::ReadFile(dir_ / "r.json");
  EXPECT_NE(report.find("\"Version\": \"1.0\""), std::string::npos) << report.substr(0, 400);
  EXPECT_NE(report.find("\"WID\": \"00000040\""), std::string::npos) << report.substr(0, 400);
  EXPECT_NE(report.find("\"Match\": \"TRUE\""), std::string::npos) << report.substr(0, 400) << msg.text();
  EXPECT_EQ(report.find("\"Match\": \"FALSE\""), std::string::npos);
  EXPECT_FALSE(qn_test::ReadFile(dir_ / "p.svf").empty());
}

}  // namespace
