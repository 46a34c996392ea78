// The simulated device's configuration engine taking a whole burst load pin
// by pin, as probehost and the fake USB cable feed it: a QV3 stream (1259
// frames of 3904 bits) written by the shared .bit writer, with and without
// the scan log.  Prints bits per second and the time of the frame read-back.
//
//   config_load_bench [device] [rounds]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "jtag_chain.h"
#include "sim_bit.h"

namespace {

// Drives the chain one TCK cycle at a time. Ir and Dr both expect the TAP in Run-Test/Idle and
// leave it there, so scans can follow each other in any order.
struct Pins {
  probehost::JtagChain& chain;
  // TDO is read while TCK is still low, before the rising edge on which the TAP samples TMS and
  // TDI and moves on.
  bool Clock(bool tms, bool tdi) {
    chain.SetPins(false, tms, tdi);
    const bool tdo = chain.Tdo();
    chain.SetPins(true, tms, tdi);
    return tdo;
  }
  void Ir(uint32_t code) {
    // TMS 1, 1, 0, 0 walks Select-DR, Select-IR, Capture-IR, Shift-IR.
    for (bool tms : {true, true, false, false}) Clock(tms, false);
    // Least significant bit first; TMS goes high with the eighth bit, since that bit is shifted on
    // the same edge that leaves Shift-IR.
    for (int i = 0; i < 8; ++i) Clock(i == 7, (code >> i) & 1u);
    Clock(true, false);
    Clock(false, false);
  }
  template <typename F>
  uint64_t Dr(uint64_t n, F tdi) {
    uint64_t ones = 0;
    for (bool tms : {true, false, false}) Clock(tms, false);
    for (uint64_t i = 0; i < n; ++i) ones += Clock(i + 1 == n, tdi(i));
    Clock(true, false);
    Clock(false, false);
    return ones;
  }
};

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string device = argc > 1 ? argv[1] : "varkel_20";
  // Text that is not a number gives 0, which skips the loads and read-backs.
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  probehost::JtagChain chain;
  chain.SetSingle(device);
  probehost::ConfigEngine* engine = chain.config(0);
  if (!engine) {
    fprintf(stderr, "%s has no configuration engine\n", device.c_str());
    return 1;
  }
  simbit::BurstSpec spec;
  spec.idcode = engine->idcode();
  spec.frame_bits = engine->geometry().frame_bits;
  spec.frames = engine->geometry().frames;
  const std::string data = simbit::BurstData(spec);
  const uint64_t bits = data.size() * 8;
  printf("%s: %u frames of %u bits, load of %llu bits\n", device.c_str(), spec.frames, spec.frame_bits,
         static_cast<unsigned long long>(bits));
  FILE* devnull = fopen("/dev/null", "w");
  Pins pins{chain};
  pins.Clock(false, false);  // Test-Logic-Reset to Run-Test/Idle
  for (int r = 0; r < rounds; ++r) {
    for (const bool logged : {false, true}) {
      chain.SetScanLog(logged ? devnull : nullptr);
      const auto t0 = std::chrono::steady_clock::now();
      pins.Ir(probehost::ConfigEngine::kIrEnable);
      pins.Ir(probehost::ConfigEngine::kIrBurst);
      // Bytes go most significant bit first: i = 9 takes bit 6 of data[1].
      pins.Dr(bits, [&](uint64_t i) { return (static_cast<uint8_t>(data[i / 8]) >> (7 - i % 8)) & 1u; });
      pins.Ir(probehost::ConfigEngine::kIrDone);
      const double s = Seconds(t0);
      // The rate counts the stream's bits only, though the time also covers 47 more clocks: 14 for
      // each of three Ir calls and 5 around the Dr shift.
      printf("load%s: %.3f s, %.1f Mbit/s, DONE %d\n", logged ? " (scan log)" : "", s, bits / s / 1e6,
             engine->done() ? 1 : 0);
    }
    // Detached so that the read-back time carries no logging cost.
    chain.SetScanLog(nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    pins.Ir(probehost::ConfigEngine::kIrReadEnable);
    pins.Ir(probehost::ConfigEngine::kIrResetAddr);
    pins.Ir(probehost::ConfigEngine::kIrReadFrame);
    uint64_t ones = 0;
    // One DR scan per frame, so the TAP passes Update-DR and Capture-DR between frames.
    for (uint32_t f = 0; f < spec.frames; ++f) ones += pins.Dr(spec.frame_bits, [](uint64_t) { return false; });
    printf("read-back: %.3f s (%llu ones)\n", Seconds(t0), static_cast<unsigned long long>(ones));
  }
  fclose(devnull);
  return 0;
}
