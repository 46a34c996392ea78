// Drives a simulated chain's pins in this process as a cable does, for the
// device-model tests: TAP moves, instruction scans and data scans for one
// target device with the others in BYPASS.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "jtag_chain.h"

namespace qn_test {

// Drives the chain's pins as a cable does: the low row, then TDO is sampled,
// then the high row (the bit sampled is the one this clock shifts out).
struct Tap {
  probehost::JtagChain& chain;
  size_t target = 0;

  bool Clock(bool tms, bool tdi) {
    chain.SetPins(false, tms, tdi);
    const bool tdo = chain.Tdo();
    chain.SetPins(true, tms, tdi);
    return tdo;
  }
  void Reset() {
    for (int i = 0; i < 5; ++i) Clock(true, false);
    Clock(false, false);
  }
  // Instruction `code` for the target, BYPASS (all ones) for the others.
  void Ir(uint32_t code) {
    std::vector<bool> bits;  // first shifted first: the device nearest TDO first
    const auto& devs = chain.devices();
    for (size_t k = devs.size(); k-- > 0;)
      for (uint32_t i = 0; i < devs[k].ir_length; ++i) bits.push_back(k == target ? (code >> i) & 1u : true);
    Clock(true, false);
    Clock(true, false);
    Clock(false, false);
    Clock(false, false);
    for (size_t i = 0; i < bits.size(); ++i) Clock(i + 1 == bits.size(), bits[i]);
    Clock(true, false);
    Clock(false, false);
  }
  // A DR scan of n bits for the target; the other devices are in BYPASS and
  // get one bit each (the first bits shifted go to the devices nearer TDO).
  // Returns the n bits the target shifted out.
  std::vector<uint8_t> Dr(size_t n, const std::function<bool(size_t)>& tdi) {
    const size_t after = chain.devices().size() - 1 - target;  // devices nearer TDO
    const size_t total = after + n + target;
    std::vector<uint8_t> out(n, 0);
    Clock(true, false);
    Clock(false, false);
    Clock(false, false);
    for (size_t i = 0; i < total; ++i) {
      const bool in = i >= after && i < after + n && tdi(i - after);
      const bool tdo = Clock(i + 1 == total, in);
      if (i >= after && i < after + n) out[i - after] = tdo;
    }
    Clock(true, false);
    Clock(false, false);
    return out;
  }
  // A DR scan whose first n bits are the target's own (no padding ahead of
  // them: the target must be the device nearest TDI), then one bit for each
  // device nearer TDO; the n bits the target shifted out, which reach TDO
  // that many clocks late.
  std::vector<uint8_t> DrFirst(size_t n, const std::function<bool(size_t)>& tdi) {
    const size_t after = chain.devices().size() - 1 - target;
    std::vector<uint8_t> out(n, 0);
    Clock(true, false);
    Clock(false, false);
    Clock(false, false);
    for (size_t i = 0; i < n + after; ++i) {
      const bool tdo = Clock(i + 1 == n + after, i < n && tdi(i));
      if (i >= after) out[i - after] = tdo;
    }
    Clock(true, false);
    Clock(false, false);
    return out;
  }
  std::vector<uint8_t> DrZeros(size_t n) {
    return Dr(n, [](size_t) { return false; });
  }
  // The burst load of a stream (file order) under IR 0x30, 0x3B, then 0x3D.
  void Load(const std::string& data, bool open = true) {
    if (open) Ir(probehost::ConfigEngine::kIrEnable);
    Ir(probehost::ConfigEngine::kIrBurst);
    Dr(data.size() * 8, [&](size_t i) { return (static_cast<uint8_t>(data[i / 8]) >> (7 - i % 8)) & 1u; });
    Ir(probehost::ConfigEngine::kIrDone);
  }
  uint32_t Word(uint32_t instr) {
    Ir(instr);
    const auto bits = DrZeros(32);
    uint32_t v = 0;
    for (int i = 0; i < 32; ++i) v |= uint32_t(bits[i]) << i;
    return v;
  }
  uint32_t Status() { return Word(probehost::ConfigEngine::kIrStatus); }
};

}  // namespace qn_test
