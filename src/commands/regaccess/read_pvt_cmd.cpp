// read_pvt: one reading of an on-die sensor of the device at a chain
// position (pvt_sensor.h).  The numbers are printed in the C locale.  A
// failed temperature, voltage or process read ends with "process error"
// and TCL_ERROR; "process.dat" is then left as it was.
#include <tcl.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <locale>
#include <optional>
#include <sstream>
#include <string>

#include "arch/chip_type.h"
#include "bits/output_file.h"
#include "commands/regaccess/regaccess_commands.h"
#include "commands/device/device_status.h"
#include "commands/regaccess/pvt_sensor.h"
#include "config/svf/cable_hold.h"
#include "config/svf/chain_info.h"
#include "log/log.h"
#include "ui/cmd_options.h"
#include "ui/message.h"

namespace {

constexpr const char* kTag = "read_pvt: ";

void Fail(const std::string& text) { ReportMessage(MSG_PRG, 8001, kTag, text.c_str()); }

// Falls back both when the option is absent and when its value can't be read; v is assigned again
// in case the failed read changed it.
int IntOption(int objc, Tcl_Obj* const objv[], const char* name, int fallback) {
  int v = fallback;
  if (HasOption(objc, objv, name) && !GetOptionInt(objc, objv, name, v)) v = fallback;
  return v;
}

// The word after -type, trimmed, whatever it begins with; "Temp" without one.
std::string TypeWord(int objc, Tcl_Obj* const objv[]) {
  for (int i = 1; i + 1 < objc; ++i) {
    if (std::string(Tcl_GetString(objv[i])) != "-type") continue;
    std::string w = Tcl_GetString(objv[i + 1]);
    size_t b = 0, e = w.size();
    while (b < e && std::isspace(static_cast<unsigned char>(w[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(w[e - 1]))) --e;
    return w.substr(b, e - b);
  }
  return "Temp";
}

// Only the text is folded to upper case, so the prefix must be given in capitals. Text shorter
// than the prefix doesn't match, and anything after the prefix is ignored.
bool StartsNoCase(const std::string& text, const char* prefix) {
  for (size_t i = 0; prefix[i]; ++i)
    if (i >= text.size() || std::toupper(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// "%3.3f" in the C locale, whatever LC_NUMERIC says.
std::string Fixed3(double v) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out.setf(std::ios::fixed);
  out.precision(3);
  out << v;
  std::string s = out.str();
  while (s.size() < 3) s.insert(s.begin(), ' ');
  return s;
}

// Pads to at least three digits: 87 becomes "087", while a 10-bit code such as 1023 keeps its
// four.
std::string Code3(int code) {
  char buf[16];
  snprintf(buf, sizeof buf, "%03d", code);
  return buf;
}

bool Busy() {
  if (!CableHold::HeldElsewhere()) return false;
  ReportMessage(MSG_PRG, 8000, "Cable is busy, please wait...");
  return true;
}

}  // namespace

// Settles the options, chain place and device before touching the sensor, then runs Select, one
// reading and Restore. The Tcl result is set last, so a failure on the way leaves no reading
// behind as the result.
int ReadPvtCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  // A place that is not a decimal count is refused: read as the default it
  // would read the sensor of another device of the chain.
  int total = 1, current = 1;
  const NumberRange any = NumberRange::Between(INT_MIN, INT_MAX);
  if (!ReadNumberOption(objc, objv, "read_pvt:", "-total_dev", any, total) ||
      !ReadNumberOption(objc, objv, "read_pvt:", "-cur_dev", any, current))
    return TCL_ERROR;
  // Negative numbers count as 1.
  if (total < 0) total = 1;
  if (current < 0) current = 1;
  ChainInfo position(total, current);
  const int cable = IntOption(objc, objv, "-cable", 0);
  // Asked before the chain check uses the cable, and again before Select, because another holder
  // may have taken it in between.
  if (Busy()) return TCL_ERROR;
  std::string name;
  uint32_t idcode = 0;
  if (!CheckChainPosition(interp, name, idcode, cable, &position)) return TCL_ERROR;
  // The device name found on the chain, not an option, decides the family and everything that
  // follows from it.
  const ChipType chip(name);
  if (!FamilyRowOf(chip).pvt_sensor) {
    Fail("do not support current device.");
    return TCL_ERROR;
  }
  const int sensor = IntOption(objc, objv, "-sensor", 0);
  if (sensor != 0 && sensor != 1) {
    Fail("Invalid sensor id, only support 0/1.");
    return TCL_ERROR;
  }
  const std::string type = TypeWord(objc, objv);
  std::optional<ChainInfo> scan = GetScanChainForDevice(chip, &position);
  // PvtSensor keeps references to chip and chain, so both are locals that outlive it. Without a
  // scanned chain the position from the options is used.
  ChainInfo chain = scan ? *scan : position;
  PvtSensor pvt(chip, chain);
  if (Busy()) return TCL_ERROR;
  if (!pvt.Select(sensor, cable)) return TCL_ERROR;

  std::string text, file_line;
  bool ok = false;
  // Applies to voltage and both; temperature and the process corners don't look at it.
  const bool sensor1_refused = sensor == 1 && PvtSensor::WideWordDie(chip);
  // The first letter is enough for temperature, voltage and both, while a corner needs its three
  // letters.
  if (StartsNoCase(type, "T")) {
    const double t = pvt.ReadTemperature(cable, ok);
    text = "Temp: " + Fixed3(t);
  } else if (StartsNoCase(type, "V") || StartsNoCase(type, "B")) {
    const bool both = StartsNoCase(type, "B");
    if (sensor1_refused) {
      Fail(name + " sensor1 only support type Temp");
    } else if (both) {
      const double t = pvt.ReadTemperature(cable, ok);
      double v = 0;
      // The voltage is read only after a good temperature, so ok ends up true only when both
      // succeeded.
      if (ok) v = pvt.ReadVoltage(cable, ok);
      text = "Temp: " + Fixed3(t) + " Volt: " + Fixed3(v);
    } else {
      const double v = pvt.ReadVoltage(cable, ok);
      text = "Volt: " + Fixed3(v);
    }
  } else if (StartsNoCase(type, "LVT") || StartsNoCase(type, "SVT") || StartsNoCase(type, "HVT")) {
    // The numbers match the corner argument of ReadProcess and index kCorner.
    const int corner = StartsNoCase(type, "LVT") ? 0 : StartsNoCase(type, "SVT") ? 1 : 2;
    static const char* const kCorner[] = {"LVT", "SVT", "HVT"};
    const int code = pvt.ReadProcess(cable, corner, ok);
    text = std::string("Device Type: ") + kCorner[corner] + " DATA_OUT: " + Code3(code);
    file_line = std::string(kCorner[corner]) + " " + Code3(code);
  } else {
    Fail("Type parameter is invalid. <Temp|Volt|Both|LVT|SVT|HVT>");
  }
  // Select has already changed the device, so this runs even for an invalid type or a refused
  // voltage. Those leave ok false and end in the error below.
  pvt.Restore(cable);
  if (!ok) {
    Fail("process error");
    return TCL_ERROR;
  }
  // Only a process corner fills file_line, giving a line such as "LVT 087". The reading is
  // reported only once the file is committed.
  if (!file_line.empty()) {
    OutputFile out;
    if (!out.Open("process.dat") || std::fprintf(out.Stream(), "%s\n", file_line.c_str()) < 0 || !out.Commit()) {
      ReportMessage(MSG_PRG, 8002, "process.dat");
      return TCL_ERROR;
    }
  }
  Tcl_SetObjResult(interp, Tcl_NewStringObj(text.c_str(), -1));
  WriteLogLine(text.c_str());
  return TCL_OK;
}
