// Helpers of the sim tests that play SVF files with program_svf into the
// simulated device: SVF hex of a bit pattern, the program_svf call, and the
// two fronts (probehost on loopback, the fake USB cable in this process).
#pragma once

#include <tcl.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_handlers.h"
#include "config/svf/host_settings.h"
#include "config/svf/server_client.h"
#include "config/svf/svf_commands.h"
#include "config/svf/usb_cable.h"
#include "fake_cable_target.h"
#include "jtag_chain.h"
#include "platform/process.h"
#include "platform/usb_fake.h"
#include "probehost_start.h"
#include "test_support.h"
#include "ui/interp.h"

namespace qn_test {

// SVF hex of n bits, bit i (the i-th shifted) the i-th least significant.
inline std::string SvfHex(size_t n, const std::function<bool(size_t)>& bit) {
  static const char kDigits[] = "0123456789abcdef";
  const size_t digits = (n + 3) / 4;
  std::string out(digits, '0');
  for (size_t d = 0; d < digits; ++d) {
    int v = 0;
    for (int k = 0; k < 4; ++k)
      if (d * 4 + k < n && bit(d * 4 + k)) v |= 1 << k;
    out[digits - 1 - d] = kDigits[v];
  }
  return out;
}

inline std::string Hex2(uint32_t v) {
  char b[8];
  snprintf(b, sizeof b, "%02x", v);
  return b;
}

inline const char* const kSvfPreamble = "TRST OFF;\nENDIR IDLE;\nENDDR IDLE;\nSTATE RESET;\nSTATE IDLE;\n";

// program_svf -svf <file> -spd <speed> in this thread's interpreter.
inline int PlaySvf(const std::string& file, const std::string& speed) {
  std::vector<std::string> words = {"program_svf", "-svf", file, "-spd", speed};
  std::vector<Tcl_Obj*> objv;
  for (const auto& w : words) {
    objv.push_back(Tcl_NewStringObj(w.c_str(), -1));
    Tcl_IncrRefCount(objv.back());
  }
  const int rc = ProgramSvfCmd(GetThreadInterp(), static_cast<int>(objv.size()), objv.data());
  for (auto* o : objv) Tcl_DecrRefCount(o);
  return rc;
}

// probehost with a chain file, as the server host of this process until it ends.
class ProbehostFront {
 public:
  // `extra`: further probehost options (fault injection, upsets), one word
  // each.  An empty `chain`: probehost's default chain.
  ProbehostFront(const std::filesystem::path& chain, const std::filesystem::path& scan_log,
                 const std::vector<std::string>& extra = {}) {
    const auto program = StageBin("probehost");
    int port = 0;
    std::vector<std::string> argv = {program.string(), "-r", "-f", "1", "-s", std::to_string(port),
                                     "--max-seconds", "120"};
    if (!chain.empty()) {
      argv.push_back("--chain");
      argv.push_back(chain.string());
    }
    if (!scan_log.empty()) {
      argv.push_back("--scan-log");
      argv.push_back(scan_log.string());
    }
    argv.insert(argv.end(), extra.begin(), extra.end());
    // Up to 20 s: a loaded machine can be slow to start it.
    port = StartProbehost(child_, argv, 20000);
    if (port == 0) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!listening_ && std::chrono::steady_clock::now() < until) {
      ServerStartup();
      listening_ = ServerConnect("127.0.0.1", static_cast<uint16_t>(port), 10);
      ServerCloseSocket();
      if (!listening_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (listening_) listening_ = SetServerHost("127.0.0.1:" + std::to_string(port));
  }
  ~ProbehostFront() {
    ClearServerHost();
    child_.Kill(9);
    child_.Wait(5000);
  }
  bool listening() const { return listening_; }
  pid_t pid() const { return child_.pid(); }

 private:
  qn_platform::ChildProcess child_;
  bool listening_ = false;
};

// The fake USB cable in this process, its pins on `chain`, until it ends.
class FakeCableFront {
 public:
  explicit FakeCableFront(probehost::JtagChain& chain) {
    qn_platform::FakeCableConfig cable;
    cable.vendor_id = 0x0547;
    cable.product_id = 0x1002;
    cable.product = "USB-JTAG-Cable";
    auto backend = std::make_unique<qn_platform::FakeUsbBackend>(std::vector<qn_platform::FakeCableConfig>{cable},
                                                                 probehost::FakeCableTarget(chain));
    log_ = backend->log();
    qn_platform::SetUsbBackend(std::move(backend));
    UsbResetMode();
    ClearServerHost();
  }
  ~FakeCableFront() {
    UsbCloseCable();
    qn_platform::SetUsbBackend(nullptr);
    UsbResetMode();
  }
  // Whether long plays went as packets of the newer protocol.
  bool used_packets() const {
    for (const auto& m : log_->mode_packets)
      if (m.first == 5) return true;
    return false;
  }

 private:
  std::shared_ptr<qn_platform::FakeCableLog> log_;
};

}  // namespace qn_test
