// gen_aes_key_svf: a key-loading SVF file for a TR or NW device, from an
// offline eFuse image (-bin) or from a key-expansion file (-key_exp), whose
// image is built in memory and never written to disk.
#include <tcl.h>

#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "bits/bit_text.h"
#include "bits/path_check.h"
#include "commands/security/security_commands.h"
#include "commands/efusemap/efuse_commands.h"
#include "commands/security/efuse_image.h"
#include "config/packet/crypto/secure_wipe.h"
#include "log/log.h"
#include "platform/key_material.h"
#include "ui/cmd_options.h"
#include "ui/message.h"

namespace {

const char* const kTag = "GenAesKeySvf";

enum class Group { kTr, kNw, kNone };

Group GroupOf(const std::string& chip) {
  if (chip.empty()) return Group::kTr;
  // TR8 and KV4030 carry the TR7 flag as well: both take the TR file, as
  // program_encrypt_key burns their keys in the TR cell layout.
  switch (FamilyRowOf(ChipType(chip)).key_svf) {
    case EfuseRoad::kTr: return Group::kTr;
    case EfuseRoad::kNw: return Group::kNw;
    case EfuseRoad::kQv3:
    case EfuseRoad::kNone: break;
  }
  return Group::kNone;
}

int NotSupported(const std::string& chip) {
  const std::string text = std::string(kTag) + " the chip type (" + chip + ") is not supported";
  ReportMessage(MSG_PRG, 8000, text.c_str());
  return TCL_ERROR;
}

}  // namespace

int GenAesKeySvfCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  const qn_platform::KeyMaterialHold key_hold;  // no core file while a key is in memory
  std::string bin, key_exp, chip, svf;
  const bool has_bin = GetOptionString(objc, objv, "-bin", bin);
  const bool has_key = GetOptionString(objc, objv, "-key_exp", key_exp);
  if (!has_bin && !has_key) {
    ReportMessage(MSG_PRG, 8000, "Please use -bin <string> or -key_exp to specify the input file");
    return TCL_ERROR;
  }
  GetOptionString(objc, objv, "-chip", chip);
  // The output never replaces what the command reads: the key expansion
  // or the image would be lost.
  if (GetOptionString(objc, objv, "-svf", svf) && OutputNamesInput(svf, {key_exp, bin})) {
    ReportMessage(MSG_PRG, 8003, kTag, "svf", svf.c_str());
    return TCL_ERROR;
  }
  svf.clear();
  const Group group = GroupOf(chip);
  std::vector<uint8_t> image;
  std::string image_name = bin;
  if (has_key) {
    std::string text;
    if (!ReadKeyExpAllLines(key_exp, text)) {
      ReportMessage(MSG_PRG, 8002, key_exp.c_str());
      return TCL_ERROR;
    }
    std::string bits = HexKeyToBin(text);
    SecureWipe(text);
    const size_t dot = key_exp.rfind('.');
    image_name = (dot == std::string::npos ? key_exp : key_exp.substr(0, dot)) + "_position.bin";
    bool built = false;
    if (group == Group::kNone) {
      SecureWipe(bits);
      return NotSupported(chip);
    }
    built = group == Group::kTr ? BuildTrEfuseImage(bits, image) : BuildNwEfuseImage(bits, chip, image);
    SecureWipe(bits);
    if (!built) {
      ReportMessage(MSG_PRG, 8000, "Please check key_exp file");
      return TCL_ERROR;
    }
  }
  if (!GetOptionString(objc, objv, "-svf", svf)) {
    SecureWipe(image.data(), image.size());
    ReportMessage(MSG_PRG, 8000, "Please use -svf <string> to specify the output file");
    return TCL_ERROR;
  }
  const bool lock = HasOption(objc, objv, "-lock");
  if (group == Group::kNone) return NotSupported(chip);
  std::string message;
  bool ok;
  if (has_key) {
    ok = group == Group::kTr ? GenTrAesKeySvfBytes(image, image_name, svf, lock, message)
                             : GenNWAesKeySvfBytes(image, image_name, svf, lock, message, chip);
    SecureWipe(image.data(), image.size());
  } else {
    ok = group == Group::kTr ? GenTrAesKeySvfFile(bin, svf, lock, message)
                             : GenNWAesKeySvfFile(bin, svf, lock, message, chip);
  }
  if (ok) return TCL_OK;
  Tcl_SetObjResult(interp, Tcl_NewStringObj(message.c_str(), static_cast<int>(message.size())));
  if (!message.empty()) WriteLogLine(message.c_str(), 0, "");
  return TCL_ERROR;
}
