// list_cable and get_name_from_id.
#include <cstdint>
#include <string>
#include <vector>

#include "arch/chip_idcode.h"
#include "bits/bit_text.h"
#include "commands/device/cable_list.h"
#include "commands/download/download_commands.h"
#include "config/packet/bit_file_id.h"
#include "ui/cmd_options.h"
#include "ui/message.h"

// Answers two queries by printing messages: one numbers the cables found, the other looks up
// device names and checks a bit or bin file against a device. Neither plays anything to a device
// itself.
int ListCableCmd(Tcl_Interp* interp, int, Tcl_Obj* const[]) {
  std::vector<std::string> cables;
  GetCableList(cables, interp, nullptr);
  std::string text = "Connect device:\n";
  for (size_t i = 0; i < cables.size(); ++i) text += std::to_string(i) + ":" + cables[i];
  ReportMessage(MSG_PRG, 1000, text.c_str());
  return TCL_OK;
}

// The option groups run in order -id, -dev, then file, and share the device variable, so the order
// decides which name the file is checked against. With none of them given, nothing is printed and
// the result is TCL_OK.
int GetNameFromIdCmd(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  auto db = cfg::ConfigChipIDCode::Instance();
  std::string device;
  std::string text;
  if (HasOption(objc, objv, "-id") && GetOptionString(objc, objv, "-id", text)) {
    const uint32_t id = HexStrToInt(text);
    device = db->GetNamesByIdcode(id, false);
    ReportMessage(MSG_PRG, 1001, "Device Name is: ", device.c_str());
    const std::string variant = db->GetNameForIdcodeVariant(id);
    if (!variant.empty()) ReportMessage(MSG_PRG, 1001, "Device Name is: ", variant.c_str());
  }
  // A -dev value replaces the name found through -id; -pkg is looked at only inside this branch.
  if (HasOption(objc, objv, "-dev") && GetOptionString(objc, objv, "-dev", device)) {
    std::string package;
    if (HasOption(objc, objv, "-pkg") && GetOptionString(objc, objv, "-pkg", package) && !package.empty()) {
      const std::string part = db->GetPartNumber(device, package);
      ReportMessage(MSG_PRG, 1001, "External Name is: ", part.c_str());
    }
  }
  std::string file;
  // -bin wins: -bit is read only when -bin is absent or its value could not be obtained.
  if (!(HasOption(objc, objv, "-bin") && GetOptionString(objc, objv, "-bin", file)) && HasOption(objc, objv, "-bit"))
    GetOptionString(objc, objv, "-bit", file);
  if (!file.empty()) {
    std::string arch, package;
    {
      // A file that cannot be read is said by the reader and fails the
      // command: there is no device of it to check.
      ErrorMessageKeeper kept;
      // The returned ID is dropped, so the file's IDCODE is not compared with -id; only arch and
      // package go into the check.
      GetIdPackageFromFile(file, arch, package);
      if (!kept.errors().empty()) return TCL_ERROR;
    }
    const std::string info = "Arch is: " + arch + ", Pkg is: " + package;
    ReportMessage(MSG_PRG, 1000, info.c_str());
    // A mismatch is only printed as Fail; the command still returns TCL_OK.
    const std::string check =
        std::string("Check device and pkg ") + (db->IsSameDevice(arch, package, device) ? "Success" : "Fail");
    ReportMessage(MSG_PRG, 1000, check.c_str());
  }
  return TCL_OK;
}
