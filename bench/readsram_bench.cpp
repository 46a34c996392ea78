// read_sram into probehost on loopback: TCK/s of the frame read-back.
//
// A chain of one TR6 device (a fresh probehost on a free port of
// 127.0.0.1); read_sram reads every frame of the die, or the first N, into
// a file.  The TCK count is the read's own: N frames of (frame bits + 20)
// clocks (the data scan, its Run-Test/Idle wait and the state moves).
//
//   build/bench/readsram_bench [frames (default: all)] [bin folder]
//
// The bin folder holds probehost (default: the stage/bin folder beside this
// program's bench/ folder).
#include <tcl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "arch/chip_type.h"
#include "commands/command_handlers.h"
#include "config/cfgreg/config_regs.h"
#include "config/frame/frame_geometry.h"
#include "config/svf/host_settings.h"
#include "config/svf/server_client.h"
#include "config/svfgen/svfgen_commands.h"
#include "log/log.h"
#include "platform/process.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace fs = std::filesystem;

int SvfPlayBenchFreePort();

namespace {

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

int Run(const std::vector<std::string>& words) {
  std::vector<Tcl_Obj*> objv;
  for (const auto& w : words) {
    objv.push_back(Tcl_NewStringObj(w.c_str(), -1));
    Tcl_IncrRefCount(objv.back());
  }
  const int rc = ReadSramCmd(GetThreadInterp(), static_cast<int>(objv.size()), objv.data());
  for (auto* o : objv) Tcl_DecrRefCount(o);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  RegisterMessageCatalogue();
  consoleEcho = std::getenv("QN_BENCH_ECHO") != nullptr;  // the command's messages, when asked
  CreateConfigRegs();
  RegisterCommandTable();  // read_sram plays through the program command
  const fs::path self = fs::canonical("/proc/self/exe").parent_path();
  const fs::path bin = argc > 2 ? fs::path(argv[2]) : self.parent_path() / "stage" / "bin";
  const fs::path dir = fs::temp_directory_path() / ("readsram_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path chain = dir / "chain.json";
  std::ofstream(chain) << "{\"devices\":[{\"device\":\"tr6_4\"}]}\n";

  uint32_t frames = 0, bits = 0;
  if (!GetFrameGeometry(ChipType("tr6_4"), frames, bits, "readsram_bench")) return 1;
  const int rows = argc > 1 ? std::atoi(argv[1]) : 0;
  const uint64_t n = rows > 0 ? static_cast<uint64_t>(rows) : frames;

  qn_platform::ChildProcess server;
  const int port = SvfPlayBenchFreePort();
  if (!server.Start({(bin / "probehost").string(), "-r", "-f", "0", "-s", std::to_string(port), "--chain",
                     chain.string(), "--max-seconds", "600"})) {
    std::fprintf(stderr, "cannot start probehost: %s\n", server.error().c_str());
    return 1;
  }
  bool listening = false;
  for (int i = 0; i < 300 && !listening; ++i) {
    ServerStartup();
    listening = ServerConnect("127.0.0.1", static_cast<uint16_t>(port), 10);
    ServerCloseSocket();
    ServerShutdown();
    if (!listening) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  int rc = 1;
  if (listening) {
    SetServerHost("127.0.0.1:" + std::to_string(port));
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = CpuSeconds();
    rc = Run({"read_sram", "-level", "1", "-total", "1", "-row_num", std::to_string(n), "-output",
              (dir / "f.txt").string()});
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = CpuSeconds() - c0;
    ClearServerHost();
    const double tck = static_cast<double>(n * (bits + 20));
    std::printf("read_sram TR6, %llu frames of %u bits  %7.3f s  %6.2f MTCK/s  CPU %.3f s  %s\n",
                static_cast<unsigned long long>(n), bits, s, s > 0 ? tck / s / 1e6 : 0.0, cpu,
                rc == TCL_OK ? "ok" : "FAILED");
  } else {
    std::fprintf(stderr, "probehost does not listen on %d\n", port);
  }
  server.Kill(9);
  server.Wait(5000);
  fs::remove_all(dir);
  return rc == TCL_OK ? 0 : 1;
}
