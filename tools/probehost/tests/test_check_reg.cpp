// check_reg played into the simulated device through the fake USB cable in
// this process and through probehost on loopback: the status bit it names,
// the unknown name, and the -file value kept one word.
#include <gtest/gtest.h>
#include <tcl.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/flashimage/check_reg.h"
#include "commands/command_handlers.h"
#include "jtag_chain.h"
#include "log/log.h"
#include "svf_play.h"
#include "test_support.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace {

// Compares the vector text of check_reg with a fixed literal, then runs the command on chains
// whose status word is preset. Both play tests hand Answers a factory; Answers builds a front for
// a status value, calls CheckReg in this thread's interpreter and judges the return code, the
// collected lines and the output file. SetUp has to run first, since it hooks the log into
// g_messages, registers program and enters the temporary folder. g_messages is shared, so it is
// cleared before a check that searches it.
std::vector<std::string> g_messages;
void CaptureLine(const char* text, int, const char*) { g_messages.push_back(text); }

int ProgramProc(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  return ProgramCmd(interp, objc, objv);
}

int CheckReg(const std::vector<std::string>& args) {
  std::vector<Tcl_Obj*> objv = {Tcl_NewStringObj("check_reg", -1)};
  for (const auto& a : args) objv.push_back(Tcl_NewStringObj(a.c_str(), -1));
  // New Tcl objects start with a count of zero; holding a reference keeps a retain and release
  // inside the command from freeing an argument early.
  for (auto* o : objv) Tcl_IncrRefCount(o);
  const int rc = CheckRegCmd(GetThreadInterp(), static_cast<int>(objv.size()), objv.data());
  for (auto* o : objv) Tcl_DecrRefCount(o);
  return rc;
}

bool Logged(const std::string& text) {
  return std::any_of(g_messages.begin(), g_messages.end(),
                     [&](const std::string& m) { return m.find(text) != std::string::npos; });
}

TEST(CheckRegPattern, IsTheStatusReadLiteralWithItsDataRowsRead) {
  const std::string literal =
      "000X100X001X101X001X101X000X100X000X100X000X100X000X100X000X100X000X100X000X100X010X110X000X100X001X101X"
      "001X101X000X100X000X100X000X100X000X100X000X100X000X100X001X101X000X100X000X100X000X100X000X100X000X100X"
      "000X100X000X100X000X100X000X100X000X100X000X100X000X100X000X100X000X100X000X100X000X100X000X100X000X100X"
      "000X100X000X100X000X100X000X100X000X100X000X100X000X100X000X100X000X100X000X100X000X100X000X100X000X100X"
      "000X100X000X100X001X101X001X101X000X100X000X100X000X100X000X100X000X100X000X100X";
  ASSERT_EQ(literal.size(), 496u);
  std::string pattern = CheckRegPattern();
  ASSERT_EQ(pattern.size(), 496u);
  // A clock takes eight characters, so 496 make 62 clocks. An 'r' may stand at indexes 184 to 439,
  // clocks 23 to 54, the 32 clocks of the status word; it becomes X to match the literal.
  for (size_t i = 0; i < pattern.size(); ++i) {
    const size_t clock = i / 8;
    if (pattern[i] == 'r') {
      EXPECT_TRUE(clock >= 23 && clock <= 54) << i;
      pattern[i] = 'X';
    }
  }
  EXPECT_EQ(pattern, literal);
}

class CheckRegPlay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterMessageCatalogue(); }
  void SetUp() override {
    consoleEcho = false;
    SetLogHook(CaptureLine);
    g_messages.clear();
    Tcl_CreateObjCommand(GetThreadInterp(), "program", ProgramProc, nullptr, nullptr);
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    SetLogHook(nullptr);
  }
  std::string ChainJson(const std::string& status) {
    return R"({"devices":[{"device":"tr7_4","registers":{"status":")" + status + R"("}}]})";
  }
  // The answers every front must give; `front` makes a front on a chain
  // whose status register holds the value.
  template <typename Front>
  void Answers(Front front) {
    {
      // Bit 26 alone is set. The block ends this front before the next is made; otherwise its
      // destructor would clear the host or USB backend the second had just set.
      auto f = front("0x04000000");
      g_messages.clear();
      const int rc = CheckReg({});
      // The vector player of `program` without a mode comes with the jtag mode.
      if (rc != TCL_OK && Logged("is not available in this build")) GTEST_SKIP() << "program has no jtag mode";
      EXPECT_EQ(rc, TCL_OK) << ::testing::PrintToString(g_messages);
      EXPECT_EQ(CheckReg({"-reg", "DONE_REG", "-cable", "0"}), TCL_OK);
      EXPECT_EQ(CheckReg({"-reg", "done_r"}), TCL_ERROR);  // bit 13 reads 0
      g_messages.clear();
      EXPECT_EQ(CheckReg({"-reg", "done"}), TCL_ERROR);
      EXPECT_TRUE(Logged("Wrong register name done!")) << ::testing::PrintToString(g_messages);
      std::filesystem::remove(dir_ / "a b[exit 3].out");
      // Evaluated as script text, this name would split at the space and run exit 3, ending the
      // test process.
      EXPECT_EQ(CheckReg({"-file", "a b[exit 3]"}), TCL_OK);
      EXPECT_TRUE(std::filesystem::exists(dir_ / "a b[exit 3].out"));
    }
    {
      auto f = front("0x02000000");
      g_messages.clear();
      EXPECT_EQ(CheckReg({}), TCL_ERROR);
      // A clear bit is told by the return code alone, with no logged text containing ERROR.
      EXPECT_FALSE(Logged("ERROR")) << ::testing::PrintToString(g_messages);
      EXPECT_EQ(CheckReg({"-reg", "nonjtag_cfg"}), TCL_OK);  // bit 25
    }
  }

  qn_test::TempDir dir_;
  std::filesystem::path old_cwd_;
};

TEST_F(CheckRegPlay, ThroughTheFakeUsbCableInProcess) {
  // Members are destroyed in reverse order, so the front goes while the chain it drives still
  // exists. The heap keeps the chain's address fixed when the holder is returned.
  struct Holder {
    probehost::JtagChain chain;
    std::unique_ptr<qn_test::FakeCableFront> front;
  };
  Answers([&](const std::string& status) {
    auto h = std::make_unique<Holder>();
    qn_test::WriteFile(dir_ / "chain.json", ChainJson(status));
    std::string error;
    // EXPECT, because ASSERT needs a function returning void and this lambda returns the holder.
    EXPECT_TRUE(h->chain.LoadJson((dir_ / "chain.json").string(), error)) << error;
    h->front = std::make_unique<qn_test::FakeCableFront>(h->chain);
    return h;
  });
}

TEST_F(CheckRegPlay, ThroughProbehost) {
  if (!std::filesystem::exists(qn_test::StageBin("probehost"))) GTEST_SKIP() << "probehost not built";
  Answers([&](const std::string& status) {
    const std::string name = "chain" + status + ".json";
    qn_test::WriteFile(dir_ / name, ChainJson(status));
    auto f = std::make_unique<qn_test::ProbehostFront>(dir_ / name, dir_ / "scan.log");
    EXPECT_TRUE(f->listening());
    return f;
  });
}

}  // namespace
