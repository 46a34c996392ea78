// sim_bit: writes an older-family .bit file whose burst load the simulated
// device of probehost accepts (see sim_bit.h for the stream).
//
//   sim_bit -device NAME -o FILE [-seed N] [-idcode HEX] [-ctrl HEX] [-size BYTES]
//
// NAME is a device name ("tr6_4", "varkel_20"), a part number or the start
// of one ("QV3A20"); a name of no older-family die lists the names taken; -idcode
// writes another IDCODE into the stream (a load the device must refuse);
// -size (a count of bytes, or of KiB or MiB with a K or M after it) makes
// the stream at least that long with padding rows after its end (the
// same load, more bits to shift).
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "arch/device_table.h"
#include "config_engine.h"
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

bool StartsWithNoCase(const std::string& text, const std::string& start) {
  if (start.size() > text.size()) return false;
  for (size_t i = 0; i < start.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(start[i])))
      return false;
  return true;
}

// The name as the simulated chain takes it: a device name or a part number
// as it stands, else the first part number that begins with it ("QV3A20"),
// when that part is of an older family; empty when none is.
std::string OlderFamilyName(const std::string& name) {
  if (probehost::OlderFamilyGeometry(name).known()) return name;
  const DeviceTable& table = DeviceTable::Instance();
  if (const DeviceRecord* r = table.Find(name)) return probehost::OlderFamilyGeometry(r->device_name).known() ? name : "";
  if (name.empty()) return "";
  for (const auto& [part, rec] : table.Parts())
    if (StartsWithNoCase(part, name) && probehost::OlderFamilyGeometry(rec.device_name).known()) return part;
  return "";
}

// The refusal of a name no older-family die answers to, with the names taken.
void ReportUnknownDevice(const std::string& name) {
  std::string names;
  for (const std::string& d : probehost::OlderFamilyDeviceNames()) names += (names.empty() ? "" : ", ") + d;
  const DeviceTable& table = DeviceTable::Instance();
  std::string example;
  for (const auto& [part, rec] : table.Parts())
    if (rec.device_name == "varkel_20") {
      example = part;
      break;
    }
  fprintf(stderr, "sim_bit: %s is not a device of the older families\n", name.c_str());
  fprintf(stderr, "sim_bit: -device takes one of the device names %s, a part number of one of them%s%s%s, "
          "or the start of a part number\n",
          names.c_str(), example.empty() ? "" : " (such as ", example.c_str(), example.empty() ? "" : ")");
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
  const std::string given = device;
  device = OlderFamilyName(device);
  probehost::JtagChain chain;
  if (!device.empty()) chain.SetSingle(device);
  const probehost::ConfigEngine* engine = device.empty() ? nullptr : chain.config(0);
  if (!engine) {
    ReportUnknownDevice(given);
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
