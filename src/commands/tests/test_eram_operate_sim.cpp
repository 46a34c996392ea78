// eram_operate's device jobs played into the simulated target: the status
// read (its decoded table, the all-ones refusal, a failed compare) and the
// refresh instruction as the device saw it.
#include <gtest/gtest.h>
#include <tcl.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bits/tests/message_capture.h"
#include "commands/command_handlers.h"
#include "config/cfgreg/config_regs.h"
#include "log/log.h"
#include "svf_play.h"
#include "test_support.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace {

// Runs eram_operate on the thread's interpreter against a probehost process that plays the device.
// Registration happens once for the suite, while each test gets its own temporary working
// directory for the chain description and scan log.
class EramOperateSim : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterMessageCatalogue();
    RegisterCommandTable();
    CreateConfigRegs();
  }
  void SetUp() override {
    consoleEcho = false;
    ResetMessageRepeat();
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  // Leaves the temporary directory before dir_ is destroyed, which happens after TearDown.
  void TearDown() override { std::filesystem::current_path(old_cwd_); }
  int Eval(const std::string& script) { return Tcl_Eval(GetThreadInterp(), script.c_str()); }
  // Reads the interpreter that Eval uses, so it has to be called before the next Eval replaces the
  // result.
  std::string Result() { return Tcl_GetStringResult(GetThreadInterp()); }

  qn_test::TempDir dir_;
  std::filesystem::path old_cwd_;
};

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave the helper and the test would carry on.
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
    // The chain description is written before the front starts, and both are made anew for each
    // status value.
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
    // The all-zero case has an empty message, so its return code is the one thing checked.
    if (*c.message) EXPECT_TRUE(msg.Contains(c.message)) << msg.text();
  }
}

TEST_F(EramOperateSim, RefreshSendsItsInstructionThenBypass) {
  NEED_PROBEHOST();
  // Two devices, to match -total 2 in the command.
  qn_test::WriteFile(dir_ / "chain.json", R"({"devices":[{"device":"tr6_4"},{"device":"tr6_4"}]})");
  qn_test::ProbehostFront front(dir_ / "chain.json", dir_ / "scan.log");
  ASSERT_TRUE(front.listening());
  ASSERT_EQ(Eval("eram_operate -refresh -total 2 -level 2"), TCL_OK);
  std::vector<std::string> ir;
  // Keeps the instruction scans and cuts each one at " TDO", so the comparison covers what was
  // sent and not what came back.
  for (const auto& l : qn_test::SplitLines(qn_test::ReadFile(dir_ / "scan.log")))
    if (l.rfind("IR ", 0) == 0) ir.push_back(l.substr(0, l.find(" TDO")));
  // Two devices: 16 bits, the target's instruction in the low byte (shifted first).
  const std::vector<std::string> want = {"IR 16 TDI ffff", "IR 16 TDI ffff", "IR 16 TDI ff01", "IR 16 TDI ffff"};
  // The order counts as well: two scans of all ones, then ff01 with 01 for the target and ff for
  // the other device, then all ones again.
  EXPECT_EQ(ir, want);
}

}  // namespace
