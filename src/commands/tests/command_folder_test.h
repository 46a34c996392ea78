// The fixture of command tests that run commands in a folder of their own:
// the message catalogue, the command table and the family register objects
// made once per suite; for each test console echo off, message repeats
// counted afresh and a new temporary folder as the current one (the one
// before is current again after the test).
#pragma once

#include <gtest/gtest.h>
#include <tcl.h>

#include <filesystem>
#include <string>

#include "commands/command_handlers.h"
#include "config/cfgreg/config_regs.h"
#include "test_support.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace cmd_test {

class CommandFolderTest : public ::testing::Test {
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
  void TearDown() override { std::filesystem::current_path(old_cwd_); }
  // Evaluates a script in this thread's interpreter; its result.
  int Eval(const std::string& script) { return Tcl_Eval(GetThreadInterp(), script.c_str()); }
  std::string Result() { return Tcl_GetStringResult(GetThreadInterp()); }

  qn_test::TempDir dir_;
  std::filesystem::path old_cwd_;
};

}  // namespace cmd_test
