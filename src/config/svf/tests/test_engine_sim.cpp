// program_svf through the hardware-server front into probehost's simulated
// chain: the scan log shows the scans of the file with the chain's answers,
// the same ones that an outside SVF player leaves for this file.
#include <gtest/gtest.h>
#include <tcl.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_handlers.h"
#include "config/svf/host_settings.h"
#include "config/svf/server_client.h"
#include "config/svf/svf2vec.h"
#include "config/svf/svf_commands.h"
#include "log/log.h"
#include "platform/process.h"
#include "probehost_start.h"
#include "test_support.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace {

// Each captured message is kept as "tag|text"; the list is printed only when the return code check
// fails, to show what the command said.
std::vector<std::string> g_messages;
void Capture(const char* text, int, const char* tag) { g_messages.push_back(std::string(tag) + "|" + text); }

// Tcl passes four arguments to a command procedure and ProgramCmd takes three, so this drops the
// client data and hands on the rest.
int ProgramProc(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  return ProgramCmd(interp, objc, objv);
}

// Runs a command handler directly on the thread's interpreter. The words become argument objects
// as they stand, so Tcl does no substitution or splitting on them.
int Call(int (*handler)(Tcl_Interp*, int, Tcl_Obj* const[]), const std::vector<std::string>& words) {
  std::vector<Tcl_Obj*> objv;
  for (const auto& w : words) {
    objv.push_back(Tcl_NewStringObj(w.c_str(), -1));
    // A new Tcl object starts with a count of zero. Holding one reference keeps it alive through
    // the handler, even if the handler takes and drops its own; the loop after the call gives it
    // back.
    Tcl_IncrRefCount(objv.back());
  }
  int rc = handler(GetThreadInterp(), static_cast<int>(objv.size()), objv.data());
  for (auto* o : objv) Tcl_DecrRefCount(o);
  return rc;
}

TEST(ProgramSvfSim, ScansReachTheSimulatedChain) {
  const auto probehost = qn_test::StageBin("probehost");
  if (!std::filesystem::exists(probehost)) GTEST_SKIP() << "probehost not built";
  RegisterMessageCatalogue();
  consoleEcho = false;
  SetLogHook(Capture);
  qn_test::TempDir dir;
  qn_test::WriteFile(dir / "chain.json",
                     R"({"devices":[{"device":"a","idcode":"0x1234567f","registers":[{"instr":"0x02","length":16}]},)"
                     R"({"device":"b","idcode":"0x0badc0df"}]})");
  // With the 8-bit HIR of ff and the SIR of 02, the instruction scan is 16 bits, 02ff, the header
  // in the low bits that shift first. The one HDR bit makes each 16-bit data scan 17 bits long.
  // The final scan follows a reset with both headers removed, so it is exactly 64 bits.
  qn_test::WriteFile(dir / "t.svf",
                     "TRST OFF;\nENDIR IDLE;\nENDDR IDLE;\nSTATE RESET;\nSTATE IDLE;\n"
                     "HIR 8 TDI (ff);\nHDR 1 TDI (0);\n"
                     "SIR 8 TDI (02);\nSDR 16 TDI (beef);\nRUNTEST 20 TCK;\n"
                     "SDR 16 TDI (0000) TDO (beef) MASK (ffff);\n"
                     "HIR 0;\nHDR 0;\nSTATE RESET;\nSTATE IDLE;\n"
                     "SDR 64 TDI (0000000000000000) RMASK (ffffffffffffffff);\n");
  int port = 0;
  qn_platform::ChildProcess ph;
  // The argument list is built while port is still 0, so it says "-s 0". The port used from here
  // on is the one StartProbehost returns, and a zero fails the test.
  ASSERT_TRUE((port = qn_test::StartProbehost(ph, {probehost.string(), "-r", "-f", "1", "-s", std::to_string(port),
                                                   "--chain", (dir / "chain.json").string(), "--scan-log",
                                                   (dir / "scan.log").string(), "--max-seconds", "60"})) != 0);
  for (int i = 0; i < 200; ++i) {  // until it listens
    ServerStartup();
    bool ok = ServerConnect("127.0.0.1", static_cast<uint16_t>(port), 10);
    // Each trial connection is closed again, whether it succeeded or not, so the command under
    // test makes its own.
    ServerCloseSocket();
    if (ok) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(SetServerHost("127.0.0.1:" + std::to_string(port)));
  Tcl_CreateObjCommand(GetThreadInterp(), "program", ProgramProc, nullptr, nullptr);
  const auto old_cwd = std::filesystem::current_path();
  // The SVF and read-back names given to the command are relative, so they resolve in the
  // temporary directory. The working directory belongs to the whole process and is put back before
  // any check can leave the test.
  std::filesystem::current_path(dir.path());
  const int rc = Call(ProgramSvfCmd, {"program_svf", "-svf", "t.svf", "-rdbk", "rb.txt"});
  std::filesystem::current_path(old_cwd);
  ClearServerHost();
  ph.Kill(9);
  // The scan log is read only after the simulator has been killed and waited for.
  ph.Wait(5000);
  SetLogHook(nullptr);
  EXPECT_EQ(rc, TCL_OK) << ::testing::PrintToString(g_messages);

  const auto lines = qn_test::SplitLines(qn_test::ReadFile(dir / "scan.log"));
  // Must be an ASSERT, because the checks below index four lines: one SIR and three SDRs.
  ASSERT_EQ(lines.size(), 4u) << qn_test::ReadFile(dir / "scan.log");
  EXPECT_EQ(lines[0], "IR 16 TDI 02ff TDO 0101");
  // beef shifted up by the one header bit is 17dde. The next scan reads the same value back from
  // the register.
  EXPECT_EQ(lines[1], "DR 17 TDI 17dde TDO 00000");
  EXPECT_EQ(lines[2], "DR 17 TDI 00000 TDO 17dde");
  EXPECT_EQ(lines[3], "DR 64 TDI 0000000000000000 TDO 1234567f0badc0df");
  // The IDCODEs read back, most significant bit first.
  EXPECT_EQ(qn_test::ReadFile(dir / "rb.txt"), "1234567F0BADC0DF\n");
}

}  // namespace
