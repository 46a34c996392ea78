// read_phy_data and write_phy_data: one PHY register of the device selected
// for transceiver access (phy_access.h).
#include <cstdio>
#include <string>

#include "bits/bit_text.h"
#include "commands/regaccess/regaccess_commands.h"
#include "commands/regaccess/phy_access.h"
#include "ui/cmd_options.h"
#include "ui/cmd_registry.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

constexpr const char* kNeedAddr = "please use \"-addr\" option to specify the config address";

int IntOption(int objc, Tcl_Obj* const objv[], const char* name, int fallback) {
  int v = fallback;
  if (HasOption(objc, objv, name) && !GetOptionInt(objc, objv, name, v)) v = fallback;
  return v;
}

}  // namespace

int ReadPhyDataCmd(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  std::string text, why;
  if (!HasOption(objc, objv, "-addr") || !GetOptionString(objc, objv, "-addr", text)) {
    ReportMessage(MSG_PRG, 9531, kNeedAddr);
    return TCL_ERROR;
  }
  // Hex digits, with or without "0x"; a text that is not, or is wider than
  // 32 bits, is refused rather than read in part.
  long long number = 0;
  const std::string hex = StartsWithNoCase(text, "0x") ? text : "0x" + text;
  if (!ParseNumberText(hex, NumberRange::Bits(32), number, why)) {
    const std::string detail = "-addr " + text + ": " + (why.rfind("out of", 0) == 0 ? why : "not a hex number");
    ReportMessage(MSG_PRG, 8001, "ReadPhyData", detail.c_str());
    return TCL_ERROR;
  }
  const uint32_t address = static_cast<uint32_t>(number);
  uint32_t value = 0;
  const int cable = IntOption(objc, objv, "-cable", 0);
  // A chain where no device answers would read as a value of all ones or
  // all zeros: the device is checked first, as every register read is.
  if (!PhyAddressFits(address) || !CheckPhyDevice(cable)) return TCL_ERROR;
  if (!ReadPhyConfigValue(address, value, cable)) return TCL_ERROR;
  char msg[96];
  snprintf(msg, sizeof msg, "read phy config, addr: 0x%X, value: 0x%08X", address, value);
  ReportMessage(MSG_PRG, 1000, msg);
  return TCL_OK;
}

int WritePhyDataCmd(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  std::string text;
  if (!HasOption(objc, objv, "-addr") || !GetOptionString(objc, objv, "-addr", text)) {
    ReportMessage(MSG_PRG, 9531, kNeedAddr);
    return TCL_ERROR;
  }
  uint32_t address = 0, value = 0;
  const std::string value_text = GetPositionalArg(objc, objv, "value");
  long long v = 0;
  if (!ReadNumberOption(objc, objv, "WritePhyData", "-addr", NumberRange::Bits(32), address)) return TCL_ERROR;
  if (!value_text.empty()) {
    if (!ReadNumberText("WritePhyData", "value", value_text, NumberRange::Bits(32), v)) return TCL_ERROR;
    value = static_cast<uint32_t>(v);
  }
  const int cable = IntOption(objc, objv, "-cable", 0);
  // A write to a chain where no device answers reaches nothing.
  if (!PhyWriteFits(address, value) || !CheckPhyDevice(cable)) return TCL_ERROR;
  return WritePhyConfigValue(address, value, cable) ? TCL_OK : TCL_ERROR;
}
