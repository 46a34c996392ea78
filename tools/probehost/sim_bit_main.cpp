// sim_bit: writes an older-family .bit file whose burst load the simulated
// device of probehost accepts (see sim_bit.h for the stream).
//
//   sim_bit -device NAME -o FILE [-seed N] [-idcode HEX] [-ctrl HEX] [-size BYTES]
//
// NAME is a device name ("tr6_4", "varkel_20") or a part number; -idcode
// writes another IDCODE into the stream (a load the device must refuse);
// -size (a count of bytes, or of KiB or MiB with a K or M after it) makes
// the stream at least that long with padding rows after its end (the
// same load, more bits to shift).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "arch/device_table.h"
#include "jtag_chain.h"
#include "sim_bit.h"

namespace {

bool ParseHex(const std::string& s, uint32_t& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long x = strtoull(s.c_str(), &end, 16);
  if (errno != 0 || !end || *end != '\0' || x > 0xFFFFFFFFull) return false;
  v = static_cast<uint32_t>(x);
  return true;
}

// A byte count: digits, then nothing, K (KiB) or M (MiB); at most 1 GiB.
bool ParseSize(const std::string& s, uint64_t& v) {
  if (s.empty() || s[0] < '0' || s[0] > '9') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long x = strtoull(s.c_str(), &end, 10);
  if (errno != 0 || !end) return false;
  const std::string unit = end;
  unsigned long long scale = 0;
  if (unit.empty()) scale = 1;
  else if (unit == "K" || unit == "k") scale = 1024;
  else if (unit == "M" || unit == "m") scale = 1048576;
  if (scale == 0 || x > (1ull << 30) / scale) return false;
  v = x * scale;
  return true;
}

int Usage() {
  fputs("usage: sim_bit -device NAME -o FILE [-seed N] [-idcode HEX] [-ctrl HEX] [-size BYTES[K|M]]\n", stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string device, out;
  simbit::BurstSpec spec;
  bool own_idcode = false;
  uint32_t idcode = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return Usage();
    const std::string v = argv[++i];
    if (a == "-device") device = v;
    else if (a == "-o") out = v;
    else if (a == "-seed") {
      char* end = nullptr;
      errno = 0;
      const unsigned long x = strtoul(v.c_str(), &end, 10);
      if (errno || !end || *end || x > 0xFFFFFFFFul) return Usage();
      spec.seed = static_cast<uint32_t>(x);
    } else if (a == "-idcode") {
      if (!ParseHex(v.rfind("0x", 0) == 0 || v.rfind("0X", 0) == 0 ? v.substr(2) : v, idcode)) return Usage();
      own_idcode = true;
    } else if (a == "-ctrl") {
      if (!ParseHex(v, spec.ctrl)) return Usage();
    } else if (a == "-size") {
      if (!ParseSize(v, spec.min_bytes)) return Usage();
    } else {
      return Usage();
    }
  }
  if (device.empty() || out.empty()) return Usage();
  probehost::JtagChain chain;
  chain.SetSingle(device);
  const probehost::ConfigEngine* engine = chain.config(0);
  if (!engine) {
    fprintf(stderr, "sim_bit: %s is not a device of the older families\n", device.c_str());
    return 1;
  }
  const DeviceTable& table = DeviceTable::Instance();
  if (const DeviceRecord* r = table.Find(device)) {
    spec.device = r->device_name;
    spec.part = r->part_name;
  } else {
    spec.device = device;
    spec.part = table.GetDefaultPartName(device);
  }
  spec.idcode = own_idcode ? idcode : engine->idcode();
  spec.frame_bits = engine->geometry().frame_bits;
  spec.frames = engine->geometry().frames;
  std::string error;
  if (!simbit::WriteFileAtomic(out, simbit::BurstBit(spec), error)) {
    fprintf(stderr, "sim_bit: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
