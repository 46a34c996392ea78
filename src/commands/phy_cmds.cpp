// read_phy_data and write_phy_data: one PHY register of the device selected
// for transceiver access (phy_access.h).
#include <cctype>
#include <cstdio>
#include <string>

#include "bits/bit_text.h"
#include "commands/command_handlers.h"
#include "commands/phy_access.h"
#include "ui/cmd_options.h"
#include "ui/cmd_registry.h"
#include "ui/message.h"

namespace {

constexpr const char* kNeedAddr = "please use \"-addr\" option to specify the config address";

// "0x" and hex digits, or decimal digits; the whole text, at most 32 bits.
bool ParseWhole(const std::string& text, uint32_t& value) {
  // The prefix counts when something follows it: "0x" alone is taken as decimal and fails on the
  // x.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const size_t from = hex ? 2 : 0;
  // The length limit counts leading zeros too. It keeps the 64-bit sum from wrapping, since ten
  // decimal digits reach 9999999999 at most, so the range check after the loop is exact.
  if (text.size() == from || text.size() - from > (hex ? 8u : 10u)) return false;
  uint64_t v = 0;
  for (size_t i = from; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (hex ? !std::isxdigit(c) : !std::isdigit(c)) return false;
    // "0x1F" goes 1, then 1 * 16 + 15 = 31.
    v = v * (hex ? 16 : 10) + static_cast<uint64_t>(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
  }
  // 4294967296 has ten digits and passes the length test, but is refused here; value is left alone
  // on every refusal.
  if (v > 0xFFFFFFFFull) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

int IntOption(int objc, Tcl_Obj* const objv[], const char* name, int fallback) {
  int v = fallback;
  // A present option whose value cannot be read counts as absent; v is set again in case the
  // failed call changed it.
  if (HasOption(objc, objv, name) && !GetOptionInt(objc, objv, name, v)) v = fallback;
  return v;
}

}  // namespace

int ReadPhyDataCmd(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  std::string text;
  if (!HasOption(objc, objv, "-addr") || !GetOptionString(objc, objv, "-addr", text)) {
    ReportMessage(MSG_PRG, 9531, kNeedAddr);
    return TCL_ERROR;
  }
  const uint32_t address = HexStrToInt(text);
  uint32_t value = 0;
  // No message is added on failure, because ReadPhyConfigValue has reported it already.
  if (!ReadPhyConfigValue(address, value, IntOption(objc, objv, "-cable", 0))) return TCL_ERROR;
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
  // Both texts are checked before any access. A missing value is allowed and writes 0, while a
  // present one must parse to its last character.
  if (!ParseWhole(text, address) || (!value_text.empty() && !ParseWhole(value_text, value))) {
    ReportMessage(MSG_PRG, 8001, "WritePhyData",
                  "bad lexical cast: source type value could not be interpreted as target");
    return TCL_ERROR;
  }
  return WritePhyConfigValue(address, value, IntOption(objc, objv, "-cable", 0)) ? TCL_OK : TCL_ERROR;
}
