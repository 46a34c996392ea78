// libFuzzer target: probehost's chain-file reader on JSON text in memory.
//
// What must hold for a chain that the reader accepts: it has devices, each
// with an IR length of 2 to 64; after a TAP reset a data scan through the
// whole chain reads every device's IDCODE, the device at the TDO end first
// (when no register, engine or bridge claims the IDCODE instruction); and
// an instruction scan reads the capture pattern 01 of every device.
#include <cstdint>
#include <string>
#include <vector>

#include "config_engine.h"
#include "fuzz_support.h"
#include "jtag_chain.h"

namespace {

void Clock(probehost::JtagChain& c, bool tms, bool tdi = false) {
  c.SetPins(false, tms, tdi);
  c.SetPins(true, tms, tdi);
}

// Shifts n bits from the Shift state and leaves through Exit1 to Idle.
std::vector<bool> Shift(probehost::JtagChain& c, size_t n) {
  std::vector<bool> out;
  for (size_t i = 0; i < n; ++i) {
    out.push_back(c.Tdo());
    Clock(c, i + 1 == n);
  }
  Clock(c, true);   // Update
  Clock(c, false);  // Idle
  return out;
}

bool ClaimsIdcode(const probehost::SimDevice& d) {
  if (d.bridge && d.idcode_instr == probehost::SpiBridge::kIrBridge) return true;
  if (d.config && d.config->DrOf(d.idcode_instr) != probehost::ConfigEngine::Dr::kNone) return true;
  if (d.nw && d.nw->DrOf(d.idcode_instr) != probehost::NwConfigEngine::Dr::kNone) return true;
  for (const auto& r : d.regs)
    if (r.instr == d.idcode_instr) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  probehost::JtagChain chain;
  std::string error;
  if (!chain.LoadJsonText(std::string(reinterpret_cast<const char*>(data), size), error)) {
    FUZZ_CHECK(!error.empty(), "refused without a reason");
    return 0;
  }
  const auto& devs = chain.devices();
  FUZZ_CHECK(!devs.empty(), "a chain without devices");
  size_t ir_bits = 0;
  bool plain = true;
  for (const auto& d : devs) {
    FUZZ_CHECK(d.ir_length >= 2 && d.ir_length <= 64, "IR length out of range");
    ir_bits += d.ir_length;
    plain = plain && !ClaimsIdcode(d);
  }
  FUZZ_CHECK(chain.state() == 1, "not in Test-Logic-Reset after loading");
  Clock(chain, false);  // Idle
  if (plain) {
    Clock(chain, true);   // Select-DR
    Clock(chain, false);  // Capture-DR
    Clock(chain, false);  // Shift-DR
    const std::vector<bool> bits = Shift(chain, 32 * devs.size());
    for (size_t k = 0; k < devs.size(); ++k) {
      uint32_t id = 0;
      for (int i = 0; i < 32; ++i) id |= uint32_t(bits[32 * k + i]) << i;
      FUZZ_CHECK(id == devs[devs.size() - 1 - k].idcode, "IDCODE scan after reset");
    }
  }
  Clock(chain, true);   // Select-DR
  Clock(chain, true);   // Select-IR
  Clock(chain, false);  // Capture-IR
  Clock(chain, false);  // Shift-IR
  const std::vector<bool> ir = Shift(chain, ir_bits);
  size_t at = 0;
  for (size_t k = devs.size(); k-- > 0;) {
    FUZZ_CHECK(ir[at] && !ir[at + 1], "IR capture pattern");
    at += devs[k].ir_length;
  }
  chain.Reset();
  return 0;
}
