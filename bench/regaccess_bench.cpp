// Register access into probehost over loopback, one child process per case
// so that each peak memory is its own.
//
//   regaccess_bench [reads] [bin folder]   (default 10000, the folder of this program's stage)
//
// Cases: ReadPhyConfigValue on a KV7000 (its SerDes TAPs brought in by the
// access mode, direct play) and on an NW2P100 (direct play, one kept
// connection), and on an NW2A100 (PHY port, each read a "program" line);
// gen_jtag_axis_vec of 10 000 pairs; ps_efuse_operate -w of a 256-bit key
// with -vec; the same program played with -dl (TCK/s).  Aims: 2 000 direct
// reads/s or more; the two writers under 2 s and 100 MB; -dl 8 M TCK/s.
#include <sys/resource.h>
#include <sys/wait.h>
#include <tcl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_handlers.h"
#include "commands/regaccess/phy_access.h"
#include "commands/regbus/reg_access.h"
#include "commands/regaccess/serdes_modes.h"
#include "config/cfgreg/config_regs.h"
#include "config/svf/host_settings.h"
#include "config/svf/svf2vec.h"
#include "config/svf/svf_on_cable.h"
#include "log/log.h"
#include "platform/process.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace {

namespace fs = std::filesystem;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Derived from the process id, between 20000 and 39999: pid 41234 gives 21234. It is called inside
// the forked child, so the id is the child's. The cases add at most 3, which keeps the port well
// below 65536.
int FreePort() { return 20000 + static_cast<int>(getpid() % 20000); }

// probehost with `chain` on a loopback port, the server host set to it.
struct Server {
  qn_platform::ChildProcess child;
  // False when the process cannot be started or the host setting is refused. The callers then
  // leave their case at once, and the destructor still runs.
  bool Start(const fs::path& bin, const fs::path& chain, int port) {
    if (!child.Start({(bin / "probehost").string(), "-r", "-f", "1", "-s", std::to_string(port), "--chain",
                      chain.string(), "--max-seconds", "600"}))
      return false;
    // A fixed pause for probehost to begin listening; no connection is tried here.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return SetServerHost("127.0.0.1:" + std::to_string(port));
  }
  ~Server() {
    // The kept link is closed while probehost is still running, and the host setting is cleared
    // before the process is killed.
    CloseKeptCableLink();
    ClearServerHost();
    child.Kill(9);
    child.Wait(5000);
  }
};

void Case(const char* name, const std::function<void()>& body) {
  // The child inherits a copy of the stdio buffer; text still waiting in it would be printed
  // twice.
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    std::fflush(stdout);
    // _exit skips exit handlers and static destructors and does not flush stdio, hence the flush
    // before it. Every normal return of `body` gets here, so the failed mark means the child ended
    // some other way, such as by a signal.
    _exit(0);
  }
  int status = 0;
  rusage use{};
  // wait4 reports the usage of this one child, where RUSAGE_CHILDREN would give the largest of all
  // so far. Linux counts ru_maxrss in KiB, so dividing by 1024 gives MiB.
  wait4(pid, &status, 0, &use);
  std::printf("%-34s peak %6.1f MB%s\n", name, use.ru_maxrss / 1024.0, status == 0 ? "" : "  (failed)");
}

// Runs once in the parent, before the first fork, so every case inherits the registered tables
// without paying for them in its own time.
void Setup() {
  consoleEcho = false;
  RegisterMessageCatalogue();
  RegisterCommandTable();
  CreateConfigRegs();
}

}  // namespace

int main(int argc, char** argv) {
  const int reads = argc > 1 ? std::atoi(argv[1]) : 10000;
  const fs::path bin = argc > 2 ? fs::path(argv[2]) : fs::path(argv[0]).parent_path().parent_path() / "stage" / "bin";
  const fs::path dir = fs::temp_directory_path() / ("regaccess_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  Setup();
  std::ofstream(dir / "p100.json") << R"({"devices":[{"device":"nw2_100p"}]})";
  std::ofstream(dir / "kv7000.json") << R"({"devices":[{"device":"nw3_106","axis":{"0x181":{"0x10":"0xabcd"}}}]})";

  Case("ReadPhyConfigValue KV7000 SerDes TAP", [&] {
    Server s;
    if (!s.Start(bin, dir / "kv7000.json", FreePort() + 3)) return;
    SelectQsxDevice("nw3_106");
    SetJtagSpeed(9);
    // The access mode has to be in place before the first read. It is set outside the timed
    // stretch, as is the reset after the loop.
    if (!SetPhyJtagSel(0, 0, "nw3_106") || !SetPhyCrParaSel(0, 0, 0, "nw3_106")) {
      std::printf("  the access mode failed\n");
      return;
    }
    const auto t = std::chrono::steady_clock::now();
    int ok = 0;
    for (int i = 0; i < reads; ++i) {
      uint32_t v = 0;
      // Counts a read only if the call succeeds and returns the value that kv7000.json places at
      // 0x10. The && makes sure v is looked at after the read.
      ok += ReadPhyConfigValue(0x10, v, 0) && v == 0xABCD;
    }
    const double sec = Seconds(t);
    ResetApbAccess(0, "nw3_106");
    std::printf("  %d reads (%d ok) in %.2f s: %.0f reads/s (aim 2000)\n", reads, ok, sec, reads / sec);
  });
  std::ofstream(dir / "a100.json") << R"({"devices":[{"device":"nw2_100","phy_port":{"0x1f":"0xabcd"}}]})";

  Case("ReadPhyConfigValue NW2P100 direct", [&] {
    Server s;
    if (!s.Start(bin, dir / "p100.json", FreePort())) return;
    SelectQsxDevice("nw2_100p");
    SetJtagSpeed(9);
    const auto t = std::chrono::steady_clock::now();
    int ok = 0;
    for (int i = 0; i < reads; ++i) {
      uint32_t v = 0;
      // p100.json states no register value, so success of the call is all that is counted here.
      ok += ReadPhyConfigValue(0x10, v, 0);
    }
    const double sec = Seconds(t);
    std::printf("  %d reads (%d ok) in %.2f s: %.0f reads/s (aim 2000)\n", reads, ok, sec, reads / sec);
  });
  Case("ReadPhyConfigValue NW2A100 command", [&] {
    Server s;
    if (!s.Start(bin, dir / "a100.json", FreePort() + 1)) return;
    SetJtagSpeed(9);
    // A tenth of the reads, but at least one: 10000 gives 1000, and 5 gives 1 instead of 0.
    const int n = std::max(1, reads / 10);
    const auto t = std::chrono::steady_clock::now();
    int ok = 0;
    for (int i = 0; i < n; ++i) {
      uint32_t v = 0;
      ok += ReadPhyConfigValue(0x1F, v, 0);
    }
    const double sec = Seconds(t);
    std::printf("  %d reads (%d ok) in %.2f s: %.0f reads/s\n", n, ok, sec, n / sec);
  });
  Case("gen_jtag_axis_vec 10000 pairs", [&] {
    {
      // The block closes the file before the command reads it. std::hex stays in force on the
      // stream, so both numbers are hexadecimal; the last line is 0x9c3c = 0x11169.
      std::ofstream w(dir / "pairs.txt");
      for (int i = 0; i < 10000; ++i) w << "0x" << std::hex << (i * 4) << " = 0x" << (i * 7) << "\n";
    }
    const auto t = std::chrono::steady_clock::now();
    const int rc = Tcl_Eval(GetThreadInterp(), ("gen_jtag_axis_vec -w {" + (dir / "pairs.txt").string() + "} -vec " +
                                                (dir / "axis.vec").string())
                                                   .c_str());
    std::printf("  %s in %.2f s (aim 2 s), %.1f MB file\n", rc == TCL_OK ? "written" : "FAILED", Seconds(t),
                rc == TCL_OK ? fs::file_size(dir / "axis.vec") / 1e6 : 0.0);
  });
  // 64 hex digits make the 256-bit key. The writing case and the playing case share this text, so
  // both run the same program.
  const std::string key_line = "ps_efuse_operate -w -l {enc_key0:" + std::string(64, 'F') + "} -chip KD4A90BG484";
  Case("ps_efuse_operate -w key -vec", [&] {
    const auto t = std::chrono::steady_clock::now();
    const int rc = Tcl_Eval(GetThreadInterp(), (key_line + " -vec " + (dir / "key.vec").string()).c_str());
    std::printf("  %s in %.2f s (aim 2 s), %zu TCK\n", rc == TCL_OK ? "written" : "FAILED", Seconds(t),
                cfg::Svf2Vec::Instance()->PinTckCount());
  });
  {
    // Holds the first three devices and ends in a comma; the fourth device, added when the file is
    // written, closes the array. The text must stay under 200 characters, or snprintf cuts it.
    char ps[200];
    std::snprintf(ps, sizeof ps,
                  R"({"devices":[{"device":"kd4_90"},{"device":"kd4_ps","ir_length":4,"idcode":"0x0710156B",)"
                  R"("ps_tap":{}},{"device":"kd4_dp","ir_length":4,"idcode":"0x5BA00477"},)");
    std::ofstream(dir / "kd4.json") << ps << R"({"device":"kd4_mcu","ir_length":5,"idcode":"0x1C900A6D"}]})";
  }
  Case("ps_efuse_operate -w key -dl", [&] {
    Server s;
    if (!s.Start(bin, dir / "kd4.json", FreePort() + 2)) return;
    const auto t = std::chrono::steady_clock::now();
    const int rc = Tcl_Eval(GetThreadInterp(), (key_line + " -dl -spd 9").c_str());
    const double sec = Seconds(t);
    // A fixed clock count, not one measured in this run, so the printed rate is approximate. At
    // the aim of 8 M TCK/s the play takes about 0.96 s.
    const double tck = 7.7e6;
    std::printf("  %s in %.2f s: about %.1f M TCK/s (aim 8)\n", rc == TCL_OK ? "played" : "FAILED", sec,
                tck / sec / 1e6);
  });
  // Case returns only after its child has ended, so no case is still using the folder.
  fs::remove_all(dir);
  return 0;
}
