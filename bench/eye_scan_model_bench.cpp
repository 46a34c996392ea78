// The eye-scan model of probehost under the margin-analysis read's
// procedures over loopback:
//
//   eye_scan_model_bench [reads] [bin folder]   (default 10000, the folder of this program's stage)
//
// Cases: NW2P100 PHY reads of a plain register without and with "eye" (the
// model's cost per access), a whole counter scan (98,304 words, about
// 400,000 accesses) checked against the model's words, a KV7000 capture
// acquisition of depth 400 through the SerDes TAPs checked against its
// stream, and the same scan with the model alone in memory.  Aim: the scan
// at 90 % or more of the plain read rate; probehost's peak RSS.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "../tools/probehost/tests/eye_procedures.h"
#include "commands/command_handlers.h"
#include "commands/regaccess/phy_access.h"
#include "commands/regbus/reg_access.h"
#include "commands/regaccess/serdes_modes.h"
#include "config/cfgreg/config_regs.h"
#include "config/svf/host_settings.h"
#include "config/svf/svf_on_cable.h"
#include "eye_scan_model.h"
#include "log/log.h"
#include "platform/process.h"
#include "ui/message.h"

namespace {

namespace fs = std::filesystem;
using probehost::EyeParams;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Derived from the process id, so concurrent runs usually differ: id 45678 gives 26678. Every call
// in one process returns the same number, which is why the callers add 0 to 4 to give each server
// its own port.
int FreePort() { return 21000 + static_cast<int>(getpid() % 20000); }

// Ties a probehost process and the client's server setting to one scope: leaving the block ends
// both, also after a failed Start, so the next case begins with a fresh server.
struct Server {
  qn_platform::ChildProcess child;
  bool Start(const fs::path& bin, const fs::path& chain, int port) {
    // The port given to the child must be the one passed to SetServerHost below.
    if (!child.Start({(bin / "probehost").string(), "-r", "-f", "1", "-s", std::to_string(port), "--chain",
                      chain.string(), "--max-seconds", "900"}))
      return false;
    // Gives the child time to open its port before the client is pointed at it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return SetServerHost("127.0.0.1:" + std::to_string(port));
  }
  // Reads the kernel's high-water mark of resident memory, given in kB: 204800 gives 200. It has
  // to be called while the child still runs; without that entry the result is 0.
  double PeakMb() const {
    std::ifstream in("/proc/" + std::to_string(child.pid()) + "/status");
    std::string key;
    while (in >> key) {
      if (key == "VmHWM:") {
        double kb = 0;
        in >> kb;
        return kb / 1024;
      }
    }
    return 0;
  }
  ~Server() {
    // The client lets go of its link and host setting first, while the server is still there; then
    // the child is killed and waited for.
    CloseKeptCableLink();
    ClearServerHost();
    child.Kill(9);
    child.Wait(5000);
  }
};

// Puts the cable's register calls behind the interface that the scan procedures use. The lambdas
// capture nothing, so they stay valid in the returned copy.
qn_test::EyePhy Phy(uint32_t base) {
  qn_test::EyePhy phy;
  phy.base = base;
  phy.read = [](uint32_t a, uint32_t& v) { return ReadPhyConfigValue(a, v, 0); };
  phy.write = [](uint32_t a, uint32_t v) { return WritePhyConfigValue(a, v, 0); };
  return phy;
}

// With a null p the device has no "eye" entry: {"devices":[{"device":"nw2_100p"}]}.
std::string Chain(const std::string& device, const EyeParams* p) {
  return R"({"devices":[{"device":")" + device + "\"" + (p ? ",\"eye\":" + probehost::EyeParamsJson(*p) : "") +
         "}]}";
}

// Starts its own server and returns reads per second, or 0 if that fails, which callers test
// before dividing. Failed reads count in the rate too, so the printed ok count has to be looked at
// with it.
double PlainReads(const fs::path& bin, const fs::path& chain, int port, int reads, uint32_t address) {
  Server s;
  if (!s.Start(bin, chain, port)) return 0;
  SelectQsxDevice("nw2_100p");
  SetJtagSpeed(9);
  const auto t = std::chrono::steady_clock::now();
  int ok = 0;
  for (int i = 0; i < reads; ++i) {
    uint32_t v = 0;
    ok += ReadPhyConfigValue(address, v, 0);
  }
  const double rate = reads / Seconds(t);
  std::printf("  %d reads of 0x%x (%d ok): %.0f reads/s\n", reads, address, ok, rate);
  ResetQsxState();
  return rate;
}

}  // namespace

int main(int argc, char** argv) {
  const int reads = argc > 1 ? std::atoi(argv[1]) : 10000;
  const fs::path bin = argc > 2 ? fs::path(argv[2]) : fs::path(argv[0]).parent_path().parent_path() / "stage" / "bin";
  const fs::path dir = fs::temp_directory_path() / ("eye_scan_model_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  consoleEcho = false;
  RegisterMessageCatalogue();
  RegisterCommandTable();
  CreateConfigRegs();
  // The same parameters go into the chain files and into the expected results, so the two sides
  // can be compared exactly.
  const EyeParams p;
  // Each temporary stream closes at the end of its statement, so the files are complete before a
  // probehost reads them.
  std::ofstream(dir / "plain.json") << Chain("nw2_100p", nullptr);
  std::ofstream(dir / "eye.json") << Chain("nw2_100p", &p);
  std::ofstream(dir / "kv.json") << Chain("nw3_106", &p);

  std::printf("NW2P100 without eye\n");
  const double plain = PlainReads(bin, dir / "plain.json", FreePort(), reads, 0x10);
  std::printf("NW2P100 with eye\n");
  const double through = PlainReads(bin, dir / "eye.json", FreePort() + 1, reads, 0x10);
  // Another register, for the printout only; its rate enters no ratio.
  PlainReads(bin, dir / "eye.json", FreePort() + 2, reads, 0x118C);

  std::printf("NW2P100 whole counter scan (lane 1)\n");
  {
    Server s;
    if (s.Start(bin, dir / "eye.json", FreePort() + 3)) {
      SelectQsxDevice("nw2_100p");
      SetJtagSpeed(9);
      SetPhyJtagSel(0, 0, "nw2_100p");
      SetPhyCrParaSel(0, 0, 0, "nw2_100p");
      qn_test::EyePhy phy = Phy(0x1000);
      std::vector<uint32_t> words;
      const auto t = std::chrono::steady_clock::now();
      const bool ok = phy.Dfe(17, words);
      const double sec = Seconds(t);
      // Compares length and order as well as values, so a scan cut short shows as DIFFER.
      const bool same = words == probehost::ExpectedCounterWords(p);
      // Counts every access the procedure made, not just the words it returned. With 10000 plain
      // reads/s, 9200 accesses/s print as 92 %.
      const double rate = phy.accesses / sec;
      std::printf("  %s, words %s: %llu accesses in %.1f s: %.0f accesses/s, %.0f %% of the plain reads (aim 90)\n",
                  ok ? "done" : "FAILED", same ? "as expected" : "DIFFER",
                  static_cast<unsigned long long>(phy.accesses), sec, rate, plain > 0 ? 100 * rate / plain : 0.0);
      // Taken inside the block, before the destructor kills the server.
      std::printf("  probehost peak %.1f MB\n", s.PeakMb());
      ResetApbAccess(0, "nw2_100p");
      ResetQsxState();
    }
  }
  std::printf("KV7000 ADC acquisition, depth 400 (lane 0)\n");
  {
    Server s;
    if (s.Start(bin, dir / "kv.json", FreePort() + 4)) {
      SelectQsxDevice("nw3_106");
      SetJtagSpeed(9);
      // If the first selection fails the second is skipped, and the acquisition below does not run
      // either; the case then prints FAILED.
      const bool sel = SetPhyJtagSel(0, 0, "nw3_106") && SetPhyCrParaSel(0, 0, 0, "nw3_106");
      qn_test::EyePhy phy = Phy(0x2000000);
      std::vector<std::vector<double>> rows;
      const auto t = std::chrono::steady_clock::now();
      const bool ok = sel && phy.Capture(true, 200, rows);
      const double sec = Seconds(t);
      const bool same = rows == probehost::ExpectedCaptureRows(p, 400);
      std::printf("  %s, rows %s: %llu accesses in %.1f s: %.0f accesses/s\n", ok ? "done" : "FAILED",
                  same ? "as expected" : "DIFFER", static_cast<unsigned long long>(phy.accesses), sec,
                  phy.accesses / sec);
      ResetApbAccess(0, "nw3_106");
      ResetQsxState();
    }
  }
  std::printf("The model alone, whole counter scan in memory\n");
  {
    // No process or loopback here: the procedure calls the model directly, which separates the
    // model's own cost from the transport. The address given to the constructor is the one both
    // lambdas pass on.
    probehost::EyeScanModel model(p, false, {0x400});
    probehost::EyeScanModel::Store store;
    qn_test::EyePhy phy;
    // The lambdas hold references to model and store, so both must outlive phy; being declared
    // earlier, they do.
    phy.read = [&](uint32_t a, uint32_t& v) {
      v = model.Read(store, 0x400, a);
      return true;
    };
    phy.write = [&](uint32_t a, uint32_t v) {
      model.Write(store, 0x400, a, v);
      return true;
    };
    std::vector<uint32_t> words;
    const auto t = std::chrono::steady_clock::now();
    phy.Dfe(17, words);
    const double sec = Seconds(t);
    std::printf("  %llu accesses in %.3f s: %.1f M accesses/s\n", static_cast<unsigned long long>(phy.accesses), sec,
                phy.accesses / sec / 1e6);
  }
  // Compares the same register read with and without the eye model, so a value near 100 means the
  // model adds little to a plain access.
  std::printf("plain read rate with eye: %.0f %% of without\n", plain > 0 ? 100 * through / plain : 0.0);
  fs::remove_all(dir);
  return 0;
}
