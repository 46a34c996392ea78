// get_flash_manufacturer and get_flash_unique_id.
#include <algorithm>
#include <cstdint>
#include <string>

#include "arch/chip_type.h"
#include "bits/bit_text.h"
#include "commands/flashsession/flash_id.h"
#include "commands/regbus/reg_access.h"
#include "commands/spiflash/spiflash_commands.h"
#include "config/spiport/spi_flash_port.h"
#include "log/log.h"
#include "ui/cmd_options.h"
#include "ui/message.h"

namespace {

// Reads identification data from the SPI flash of a device on the cable and prints it as hex text.
// One command takes the finished ID from ReadFlashIdOnline and splits it into labelled lines. The
// other builds a transaction from hex that the user gives, plays it as a bridge scan and cuts the
// reply out of the captured bits. Options are checked before the device is looked up, and each
// failure ends in TCL_ERROR.
constexpr uint32_t kWaitUniqueId = 80000;

// An absent option and one that does not parse both give def; whatever a failed parse left in v is
// dropped.
int IntOption(int objc, Tcl_Obj* const objv[], const char* name, int def) {
  int v = def;
  if (HasOption(objc, objv, name) && !GetOptionInt(objc, objv, name, v)) v = def;
  return v;
}

// Strips one leading 0x or 0X, so "0x4B" becomes "4B" and a bare "0x" becomes empty. The prefix
// must go before lengths are taken, because the digits of -data are counted to size the reply.
std::string WithoutHexPrefix(const std::string& text) {
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return text.substr(2);
  return text;
}

}  // namespace

int GetFlashManufacturerCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  const int cable = IntOption(objc, objv, "-cable", 0);
  const int speed = IntOption(objc, objv, "-spd", 1);
  const std::string id = ReadFlashIdOnline(interp, cable, speed);
  // A failed read prints no ID lines (its messages stand).
  if (id.size() < 6) return TCL_ERROR;
  // Each field is two hex digits: C84016 gives C8, 40 and 16. The length test above keeps these
  // substr calls inside the string.
  const std::string text = "Manufacturer ID     : " + id.substr(0, 2) + "\nInterface type      : " + id.substr(2, 2) +
                           "\nDensity and Feature : " + id.substr(4, 2) + "\n";
  WriteLogLine(text.c_str(), 0, "");
  return TCL_OK;
}

int GetFlashUniqueIdCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  static const char* const kTag = "GetFlashUniqueID: ";
  std::string command, operand, data;
  if (!HasOption(objc, objv, "-command") || !GetOptionString(objc, objv, "-command", command)) {
    ReportMessage(MSG_PRG, 8001, kTag, "-command is required");
    return TCL_ERROR;
  }
  command = WithoutHexPrefix(command);
  if (HasOption(objc, objv, "-operand") && GetOptionString(objc, objv, "-operand", operand))
    operand = WithoutHexPrefix(operand);
  if (!HasOption(objc, objv, "-data") || !GetOptionString(objc, objv, "-data", data)) {
    ReportMessage(MSG_PRG, 8001, kTag, "-data is required");
    return TCL_ERROR;
  }
  data = WithoutHexPrefix(data);
  const int cable = IntOption(objc, objv, "-cable", 0);
  const int speed = IntOption(objc, objv, "-spd", 1);
  // Command and operand are joined as text before conversion, so 4B with 00000000 makes 40 bits.
  // Empty text skips HexToBin, which lets the test below tell "nothing to send" from "not hex".
  const std::string out = (command + operand).empty() ? std::string() : HexToBin(command + operand);
  const std::string during = HexToBin(data);
  if ((out.empty() && !(command + operand).empty()) || during.empty())
    return TCL_ERROR;  // not hex (HexToBin reported it)
  // The flash of the first device, through its bridge as its family wants
  // it (the guard byte ahead of the command on a guarded bridge).
  std::string name;
  if (!CheckRegisterDevice(interp, cable, nullptr, &name)) return TCL_ERROR;
  const spiport::Transaction t = spiport::Bridge::Of(ChipType(name)).Command(out, during);
  std::string captured;
  if (!BridgeScan(kTag, spiport::ScanHex(t.bits), speed, kWaitUniqueId, cable, captured)) return TCL_ERROR;
  // Each digit of -data asks for four reply bits, so 16 digits read 64 bits. t.answer_at says
  // where the reply begins in the capture; the bits before it are not part of the ID.
  std::string id = FlashAnswerHex(captured, t.answer_at, data.size() * 4);
  if (id.empty()) {
    ReportMessage(MSG_PRG, 8001, kTag, "no data was read back");
    return TCL_ERROR;
  }
  // Holds the result to at most as many digits as -data had.
  id = id.substr(0, data.size());
  Tcl_SetObjResult(interp, Tcl_NewStringObj(id.c_str(), -1));
  WriteLogLine(id.c_str(), 0, "");
  return TCL_OK;
}
