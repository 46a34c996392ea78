// jtag_adc_access and ps_tap_register_operate: the ADC port of the KV9
// devices and one register of the processing system behind its TAP.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "arch/open_constants.h"
#include "bits/bit_text.h"
#include "bits/int_hex.h"
#include "commands/regbus/axis_apb.h"
#include "commands/regaccess/regaccess_commands.h"
#include "commands/device/device_status.h"
#include "commands/regbus/reg_access.h"
#include "config/svf/chain_info.h"
#include "config/svf/svf2vec.h"
#include "log/log.h"
#include "ui/cmd_options.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace {

// Implements two commands that reach a device through its JTAG chain: one works on the ADC port,
// the other on a register behind the processing-system TAP. Both check their options and the
// device family before accessing a register. JtagAdcAccessCmd first reads the XADC register from
// the processing-system side and clears bit 31 if it is set, then plays its own scans, and
// PsAccessRestore puts the register back. Read values go out through SetResult after the last
// access, because a play can leave a result of its own.
constexpr uint32_t kPsXadcRegister = 0xF840B000u;
constexpr uint32_t kPsAccessBit = 0x80000000u;

int IntOption(int objc, Tcl_Obj* const objv[], const char* name, int fallback) {
  int v = fallback;
  // A value that does not parse gives the fallback instead of an error; v is assigned again in
  // case the failed call changed it.
  if (HasOption(objc, objv, name) && !GetOptionInt(objc, objv, name, v)) v = fallback;
  return v;
}

void SetResult(Tcl_Interp* interp, const std::string& text) {
  Tcl_SetObjResult(interp, Tcl_NewStringObj(text.c_str(), static_cast<int>(text.size())));
  WriteLogLine(text.c_str());
}

std::string Hex(uint32_t v, int digits) {
  char buf[16];
  // Pads with zeros up to the given number of digits: 0x1F with 8 gives 0000001F.
  snprintf(buf, sizeof buf, "%0*X", digits, v);
  return buf;
}

// Sets bit 31 of the XADC register again when the command cleared it, on
// every way out of the command.
class PsAccessRestore {
 public:
  PsAccessRestore(const ChainInfo& chain, int speed, int cable) : chain_(chain), speed_(speed), cable_(cable) {}
  // Until this is called Restore does nothing, so a command that found the bit already clear
  // leaves the register alone.
  void Arm(uint32_t value) {
    value_ = value;
    armed_ = true;
  }
  // False after PRG-8000 "Enable ps access failed.".
  bool Restore() {
    if (!armed_) return true;
    // Disarmed before the attempt, so the destructor does not write again after an explicit
    // Restore, whether that one worked or not.
    armed_ = false;
    uint32_t address = kPsXadcRegister, data = value_;
    if (AccessPsSideRegister(&chain_, address, data, speed_, static_cast<uint32_t>(cable_), false) == 0) return true;
    ReportMessage(MSG_PRG, 8000, "Enable ps access failed.");
    return false;
  }
  // Covers the early returns. The outcome is dropped here, so the normal path calls Restore itself
  // and checks it.
  ~PsAccessRestore() { Restore(); }

 private:
  ChainInfo chain_;
  int speed_, cable_;
  uint32_t value_ = 0;
  bool armed_ = false;
};

}  // namespace

int JtagAdcAccessCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  const int cable = IntOption(objc, objv, "-cable", 0);
  const int speed = IntOption(objc, objv, "-spd", 0);
  int total = 1, current = 1;
  if (!ReadChainOption(objc, objv, "JTAGREGAccess", "-total_dev", total) ||
      !ReadChainOption(objc, objv, "JTAGREGAccess", "-cur_dev", current))
    return TCL_ERROR;
  // The ADC port takes an 8-bit address and 16-bit data: a wider value is
  // refused rather than cut.
  uint32_t address = 0, data = 0;
  if (!ReadNumberOption(objc, objv, "JTAGREGAccess", "-addr", NumberRange::Bits(8), address) ||
      !ReadNumberOption(objc, objv, "JTAGREGAccess", "-data", NumberRange::Bits(16), data))
    return TCL_ERROR;
  const bool read = HasOption(objc, objv, "-r");
  const bool write = HasOption(objc, objv, "-w");
  ChainInfo position(total, current);
  std::string name;
  if (!CheckRegisterDevice(interp, cable, &position, &name)) return TCL_ERROR;
  const ChipType chip(name);
  if (!FamilyRowOf(chip).ps_tap) {
    const std::string msg = "Current device is: " + name + ", not support jtag_adc_access";
    ReportMessage(MSG_PRG, 8000, msg.c_str());
    return TCL_ERROR;
  }
  uint32_t xadc_address = kPsXadcRegister, xadc = 0;
  if (AccessPsSideRegister(&position, xadc_address, xadc, speed, static_cast<uint32_t>(cable), true) != 0) {
    ReportMessage(MSG_PRG, 8000, "Read ps xadc register failed.");
    return TCL_ERROR;
  }
  PsAccessRestore restore(position, speed, cable);
  if (xadc & kPsAccessBit) {
    ReportMessage(MSG_PRG, 1000, "Ps access is enabled, will disable is automaticlly.");
    uint32_t cleared = xadc & ~kPsAccessBit;
    // Set again because the read was handed this same variable and may have changed it.
    xadc_address = kPsXadcRegister;
    if (AccessPsSideRegister(&position, xadc_address, cleared, speed, static_cast<uint32_t>(cable), false) != 0) {
      ReportMessage(MSG_PRG, 8000, "Disable ps access failed.");
      return TCL_ERROR;
    }
    // Armed once the clear has succeeded, and with the value as first read, so the other bits go
    // back along with bit 31.
    restore.Arm(xadc);
  }
  // The access byte fills the low 8 bits, so the words are 16 and 24 bits long, matching the scans
  // below: address 0x41 gives 0x4100 and data 0x1234 gives 0x123400, plus that byte.
  const uint32_t address_word = (address << 8) | arch_const::kAdcAccessByte;
  const uint32_t data_word = (data << 8) | arch_const::kAdcAccessByte;
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  e->Reset("JTAGADCAccess");
  e->State(TAP_RESET);
  e->State(TAP_IDLE);
  ChainInfo taps = MakeDualTapChain(&position);
  e->SetChainPosition(taps);
  if (write) {
    e->SirValue(8, 0x76);
    e->SdrValue(16, address_word);
    e->RunTest(15);
    e->SirValue(8, 0x77);
    e->SdrValue(24, data_word);
    e->RunTest(15);
  }
  // Placed after the write, so with both options the read sees the port as the write left it. The
  // address is sent again for it.
  if (read) {
    e->SirValue(8, 0x76);
    e->SdrValue(16, address_word);
    e->RunTest(15);
    e->SirValue(8, 0x78);
    e->RunTest(1000);
    // The zeros shifted in push out the 16 result bits, which the last argument marks for capture.
    e->Sdr(16, "0000", "", "", "FFFF");
    e->RunTest(15);
  }
  // All ones is the BYPASS instruction, so the ADC instructions are no longer selected when the
  // program ends.
  e->SirValue(8, 0xFF);
  e->RunTest(15);
  e->FlushDelay();
  if (!RunCurrentSvfAtSpeed(speed, cable)) return TCL_ERROR;  // the restore sets bit 31 again
  std::string value;
  if (read) {
    std::vector<std::string> runs;
    e->GetReadbackData(runs);
    if (runs.empty() || runs[0].size() < 16) {
      ReportMessage(MSG_PRG, 8000, "Get adc register value failed.");
      return TCL_ERROR;
    }
    // The first captured bit is the least significant, so the run is reversed before conversion;
    // the length test above guarantees the 16 bits taken here.
    const std::string r(runs[0].rbegin(), runs[0].rend());
    value = BinStrToHexStr(r.substr(0, 16));
    for (char& c : value) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // Comes before the result is set, so a failed restore fails the command without handing out a
  // value.
  if (!restore.Restore()) return TCL_ERROR;
  if (read) SetResult(interp, value);
  return TCL_OK;
}

int PsTapRegisterOperateCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  const int cable = IntOption(objc, objv, "-cable", 0);
  const int speed = IntOption(objc, objv, "-spd", 1);
  uint32_t address = 0, data = 0;
  if (!ReadNumberOption(objc, objv, "ps_tap_register_operate", "-addr", NumberRange::Bits(32), address) ||
      !ReadNumberOption(objc, objv, "ps_tap_register_operate", "-data", NumberRange::Bits(32), data))
    return TCL_ERROR;
  int total = 1, current = 1;
  if (!ReadChainOption(objc, objv, "ps_tap_register_operate", "-total_dev", total) ||
      !ReadChainOption(objc, objv, "ps_tap_register_operate", "-cur_dev", current))
    return TCL_ERROR;
  const ChainInfo position(total, current);
  const bool read = HasOption(objc, objv, "-r");
  // With neither option the device is not checked and no register is accessed, and the command
  // still succeeds.
  if (read || HasOption(objc, objv, "-w")) {
    std::string name;
    if (!CheckRegisterDevice(interp, cable, &position, &name)) return TCL_ERROR;
    // Only a device with a processing system has its TAP beside the main one.
    if (!FamilyRowOf(ChipType(name)).ps_tap) {
      const std::string msg = "Current device is: " + name + ", not support ps_tap_register_operate";
      ReportMessage(MSG_PRG, 8000, msg.c_str());
      return TCL_ERROR;
    }
  }
  if (read && AccessPsSideRegister(&position, address, data, speed, static_cast<uint32_t>(cable), true) != 0)
    return TCL_ERROR;
  if (HasOption(objc, objv, "-w") &&
      AccessPsSideRegister(&position, address, data, speed, static_cast<uint32_t>(cable), false) != 0)
    return TCL_ERROR;
  if (read) SetResult(interp, Hex(data, 8));  // after the write's play, which has a result of its own
  return TCL_OK;
}
