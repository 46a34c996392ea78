// serdes_access: one whole transceiver access sequence on a chosen device
// (chain position, device, used banks, access mode, reads and writes,
// release).  A read or write of the list that fails leaves the sequence
// going, and the command then ends with TCL_ERROR after the release.
#include <cctype>
#include "ui/text_compare.h"
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "arch/chip_type.h"
#include "bits/bit_text.h"
#include "commands/regaccess/regaccess_commands.h"
#include "commands/regaccess/phy_access.h"
#include "commands/regbus/reg_access.h"
#include "commands/regaccess/serdes_banks.h"
#include "commands/regaccess/serdes_modes.h"
#include "ui/cmd_options.h"
#include "ui/message.h"

namespace {

void Error(const std::string& text) { ReportMessage(MSG_PRG, 8000, text.c_str()); }
void Info(const std::string& text) { ReportMessage(MSG_PRG, 1000, text.c_str()); }

int IntOption(int objc, Tcl_Obj* const objv[], const char* name, int fallback) {
  int v = fallback;
  if (HasOption(objc, objv, name) && !GetOptionInt(objc, objv, name, v)) v = fallback;
  return v;
}

// "address:data" items, both hex; other items are skipped.
std::vector<std::pair<uint32_t, uint32_t>> Pairs(const std::vector<std::string>& items) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (const std::string& item : items) {
    const size_t colon = item.find(':');
    if (colon == std::string::npos || item.find(':', colon + 1) != std::string::npos) continue;
    out.emplace_back(HexStrToInt(TrimText(item.substr(0, colon))), HexStrToInt(TrimText(item.substr(colon + 1))));
  }
  return out;
}

std::string Format(const char* fmt, uint32_t a, uint32_t b = 0) {
  char buf[96];
  snprintf(buf, sizeof buf, fmt, a, b);
  return buf;
}

// One read of the list; false when it failed (reported).
bool ReadOne(uint32_t address, int cable) {
  uint32_t v = 0;
  if (!ReadPhyConfigValue(address, v, cable)) {
    Error(Format("Read Address %8x failed.", address));
    return false;
  }
  Info(Format("Read Address %8x data is %8x.", address, v));
  return true;
}

}  // namespace

int SerdesAccessCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  const int serdes_id = IntOption(objc, objv, "-serdes_id", 0);
  const int cable = IntOption(objc, objv, "-cable", 0);
  if (HasOption(objc, objv, "-spd")) {
    int speed = 0;
    if (GetOptionInt(objc, objv, "-spd", speed)) SetJtagSpeed(speed);  // 1..9, else ignored
  }
  int total = IntOption(objc, objv, "-total_dev", 1);
  int current = IntOption(objc, objv, "-cur_dev", 1);
  if (total < 0) total = 1;
  if (current < 0) current = 1;
  std::string bypass;
  if (HasOption(objc, objv, "-bypass")) GetOptionString(objc, objv, "-bypass", bypass);
  // The chain is computed for the -chip device (a KV9 or NW2P part brings
  // its own TAPs into it), not for the device an earlier access selected.
  std::string named;
  if (HasOption(objc, objv, "-chip")) GetOptionString(objc, objv, "-chip", named);
  if (!(named.empty() ? SetChainBypass(total, current, bypass)
                      : SetChainBypassFor(ChipType(named), total, current, bypass)))
    return TCL_ERROR;

  const bool read = HasOption(objc, objv, "-r"), write = HasOption(objc, objv, "-w");
  if (!read && !write) {
    Error("Operation must contain parameter -w/r");
    return TCL_ERROR;
  }
  std::vector<std::string> items;
  if (HasOption(objc, objv, "-g")) GetOptionList(interp, objc, objv, "-g", items);
  const std::vector<std::pair<uint32_t, uint32_t>> pairs = Pairs(items);
  if (pairs.empty()) {
    Error("Haven`t got valid data, please check -g parameter.");
    return TCL_ERROR;
  }
  std::string chip;
  if (!HasOption(objc, objv, "-chip") || !GetOptionString(objc, objv, "-chip", chip)) {
    Error("Operation must contain parameter -chip");
    return TCL_ERROR;
  }
  if (!SelectQsxDevice(chip)) {
    Error(chip + " not support serdes access.");
    return TCL_ERROR;
  }
  const ChipType d(chip);
  // The families reached through the PHY port have no transceiver access
  // sequence: refused with the reason, not with a bare error.
  if (FamilyRowOf(d).serdes_path == SerdesPath::kPort) {
    Error(chip + " not support serdes access.");
    return TCL_ERROR;
  }
  std::string bit_file;
  if (!HasOption(objc, objv, "-bit") || !GetOptionString(objc, objv, "-bit", bit_file)) {
    Error("-bit is a necessary parameter.");
    return TCL_ERROR;
  }
  std::string message;
  const std::vector<uint32_t> banks = GetUsedSerdesBanks(bit_file, message);
  if (banks.empty()) return TCL_ERROR;
  std::string using_text = banks.size() == 1 ? "Using id is: " : "Using id are: ";
  for (uint32_t b : banks) using_text += std::to_string(b) + " ";
  Info(using_text);

  if (!SetPhyJtagSel(static_cast<uint32_t>(serdes_id), cable, chip)) return TCL_ERROR;
  const int cr = IntOption(objc, objv, "-cr", 0);
  if (!SetPhyCrParaSel(static_cast<uint32_t>(cr), serdes_id, cable, chip)) return TCL_ERROR;

  bool all_done = true;
  if (read)
    for (const auto& [address, data] : pairs) all_done = ReadOne(address, cable) && all_done;
  if (write) {
    for (const auto& [address, data] : pairs) {
      if (!WritePhyConfigValue(address, data, cable)) {
        Error(Format("Write Address %8x failed.", address));
        all_done = false;
      }
      Info(Format("Write Address %8x data is %8x.", address, data));
      if (read) all_done = ReadOne(address, cable) && all_done;
    }
  }
  if (!ResetApbAccess(cable, chip)) return TCL_ERROR;
  return all_done ? TCL_OK : TCL_ERROR;
}
