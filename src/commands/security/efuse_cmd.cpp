// The eFuse commands: program_efuse, read_efuse, program_encrypt_key and
// program_key_lock.  Each finds the device on the chain, checks it against
// -chip and hands the work to the TR/QV operations (tr_efuse.h) or the NW
// map and its operations (nw_efuse_ops.h).
#include <tcl.h>

#include <algorithm>
#include <memory>
#include <cstdio>
#include <string>

#include "arch/chip_idcode.h"
#include "arch/chip_type.h"
#include "bits/bit_text.h"
#include "commands/security/security_commands.h"
#include "commands/device/chain_scan.h"
#include "commands/device/device_status.h"
#include "commands/efusemap/efuse_commands.h"
#include "commands/efusemap/efuse_privacy.h"
#include "commands/security/nw_efuse_ops.h"
#include "commands/efusemap/tr_efuse.h"
#include "config/packet/crypto/secure_wipe.h"
#include "config/svf/chain_info.h"
#include "config/svf/play_settings.h"
#include "log/log.h"
#include "platform/key_material.h"
#include "ui/cmd_options.h"
#include "ui/cmd_registry.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

std::string Row(const std::string& a, const std::string& b) {
  char buf[512];
  // The widths are minimums: a longer value pushes the row wider, and snprintf cuts the whole row
  // at 511 characters.
  std::snprintf(buf, sizeof buf, "  %-20s%-65s\n", a.c_str(), b.c_str());
  return buf;
}

// The place of the first device among the devices the chain scan finds
// (one device when the scan fails: the operations' own plays then fail).
ChainInfo FirstDevicePlace(int cable) {
  // cfg::ChainInfo describes one scanned device, while the ChainInfo returned here is a position
  // on the chain; they are separate types.
  std::vector<cfg::ChainInfo> devices;
  std::string error;
  if (!GetChainInfo(devices, error, cable) || devices.size() < 2) return ChainInfo();
  std::string bypass;
  // Joins the bypass texts in chain order with "_" between them, so devices with "11111111" and
  // "111111" give "11111111_111111", with a total of 2 and position 1.
  for (const cfg::ChainInfo& d : devices) bypass += (bypass.empty() ? "" : "_") + d.bypass;
  return ChainInfo(static_cast<int>(devices.size()), 1, bypass);
}

// Finds the device (the first of the chain), checks -chip against it and
// gives the target's name.  The family operations write their programs for
// a device alone: `place` pads their plays for the devices after it while
// it lives.
struct FirstDeviceScope {
  // Both members take the same place because the vector plays and the NW map programs get their
  // padding separately. The object must outlive the plays, which is why the commands keep it in a
  // local until they return.
  explicit FirstDeviceScope(const ChainInfo& place) : vectors(place), maps(place) {}
  DevicePlaceScope vectors;  // the TR and QV operations' vector plays
  NwEfusePlaceScope maps;    // the chain position of the NW maps' programs
};

// On success `target` holds the name the caller builds its family choice on, and `place` the scope
// for its plays. `place` is set before the -chip check, so it may be filled even when the result
// is false.
bool FindDevice(Tcl_Interp* interp, int cable, const std::string& chip, const char* mismatch, std::string& target,
                std::unique_ptr<FirstDeviceScope>& place) {
  std::string online;
  uint32_t idcode = 0;
  if (!CheckChainPosition(interp, online, idcode, cable, nullptr)) return false;
  place = std::make_unique<FirstDeviceScope>(FirstDevicePlace(cable));
  ReportMessage(MSG_PRG, 1001, "Online device is: ", online.c_str());
  if (!chip.empty()) {
    if (!cfg::ConfigChipIDCode::Instance()->IsSameDevice("", chip, online)) {
      std::string text = mismatch;
      // Each replace fills the first "{}" still left, the requested chip first and the online
      // device second. `mismatch` must therefore contain two of them, since replacing at a
      // position that was not found throws.
      text.replace(text.find("{}"), 2, chip);
      text.replace(text.find("{}"), 2, online);
      ReportMessage(MSG_PRG, 8000, text.c_str());
      return false;
    }
    // The name given with -chip wins over the scanned one once both are accepted as the same
    // device.
    target = chip;
  } else {
    target = online;
  }
  return true;
}

const char* const kEfuseMismatch = "Input package is: {}, online device is {}, doesn't match";
const char* const kKeyMismatch = "Bit package is: {}, online device is {}, doesn't match";

// Significant bits of a bit text (position of its highest 1, plus one).
size_t SignificantBits(const std::string& bits) {
  // "00101" has its first 1 at index 2 of 5, so 3 bits are significant. An empty or all-zero text
  // gives 0 and fits a field of any width.
  const size_t first = bits.find('1');
  return first == std::string::npos ? 0 : bits.size() - first;
}

// True means refused and already reported, so callers just return. A size equal to the width is
// accepted.
bool RefuseWidth(const std::string& name, size_t width, size_t size) {
  if (size <= width) return false;
  const std::string text = name + " width is: " + std::to_string(width) + " input value size is: " +
                           std::to_string(size) + ". exceed.";
  ReportMessage(MSG_PRG, 8000, text.c_str());
  return true;
}

void ReadFailed(const std::string& text) {
  ReportMessage(MSG_PRG, 8000, text.c_str());
}

// A row whose value is key material goes to the console only.
void ShowRow(const std::string& name, const std::string& value) {
  // The name is compared without regard to case, so the key row is kept out of ReportMessage
  // however the user typed it. The formatted row is a further copy of the key and is wiped as
  // well.
  std::string row = Row(name, value);
  if (IsEqualNoCase(name, "DECRYPT_KEY")) {
    ConsoleOnlyLine("PRG-1000 : " + row);
    SecureWipe(row);
    return;
  }
  ReportMessage(MSG_PRG, 1000, row.c_str());
}

// Puts the text in the Tcl result, where a script can catch it, and in the log, then gives the
// error code for the command to return.
int Fail(Tcl_Interp* interp, const std::string& message) {
  Tcl_SetObjResult(interp, Tcl_NewStringObj(message.c_str(), static_cast<int>(message.size())));
  WriteLogLine(message.c_str(), 0, "");
  return TCL_ERROR;
}

}  // namespace

// Turns the value into bits, finds the device, then programs one named field by the TR/QV or the
// NW way. Key text takes a slower path: it stays as text until the field width is known, and each
// holder of it is wiped once it is no longer needed.
int ProgramEfuseCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  const qn_platform::KeyMaterialHold key_hold;  // no core file while a key is in memory
  static const char* kTag = "ProgramEfuse: ";
  const std::string name = GetPositionalArg(objc, objv, "name");
  std::string value = GetPositionalArg(objc, objv, "value");
  if (name.empty() || value.empty()) {
    ReportMessage(MSG_PRG, 8000, "Please specify the efuse name and value");
    return TCL_ERROR;
  }
  // The length test lets the second character be read. The prefix is removed here because both
  // conversions below start from bare digits.
  if (value.size() > 1 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) value.erase(0, 2);
  const bool key_field = IsEqualNoCase(name, "DECRYPT_KEY");
  // A key is checked against its width once the device is known; until
  // then only its text is held.
  std::string bits = key_field ? std::string() : HexToBin(value);
  // Other values already live on in `bits`; a key's text is still needed by key_bits.
  if (!key_field) SecureWipe(value);
  // Wipes the text on each return path, including a failed key conversion. It is declared after
  // `value`, so it is destroyed first and the string it refers to still exists.
  struct Wipe {
    std::string& text;
    ~Wipe() { SecureWipe(text); }
  } wipe_value{value};
  // Fills `bits` from the key text for a field of the given width. On success the text is wiped at
  // once; on failure the guard above does it when the command returns.
  auto key_bits = [&](size_t width) {
    if (!KeyValueBits(name, value, width, bits)) return false;
    SecureWipe(value);
    return true;
  };
  // The last character is bit 0, so "101" gives the set {0, 2}. It reads `bits` by reference and
  // must be called after key_bits has filled it.
  auto bit_set = [&bits] {
    EfuseBitSet set;
    for (size_t n = 0; n < bits.size(); ++n)
      if (bits[bits.size() - 1 - n] == '1') set.insert(static_cast<int>(n));
    return set;
  };
  std::string chip;
  int cable = 0, speed = 1, attempts = 3;
  GetOptionString(objc, objv, "-chip", chip);
  GetOptionInt(objc, objv, "-cable", cable);
  GetOptionInt(objc, objv, "-spd", speed);
  GetOptionInt(objc, objv, "-time", attempts);
  std::string target;
  std::unique_ptr<FirstDeviceScope> place;
  if (!FindDevice(interp, cable, chip, kEfuseMismatch, target, place)) {
    SecureWipe(bits);
    return TCL_ERROR;
  }
  const ChipType type(target);
  bool ok = false;
  if (IsTrEfuseGroup(type) || FamilyRowOf(type).efuse_road == EfuseRoad::kQv3) {
    const bool tr = FamilyRowOf(type).efuse_road != EfuseRoad::kQv3;
    if (tr && key_field && !key_bits(kEfuseTrKeyBits)) return TCL_ERROR;
    // The set and the size are both taken now because `bits` is wiped before the width is checked.
    const EfuseBitSet set = bit_set();
    const size_t size = SignificantBits(bits);
    EfuseBitSet dna, trim, trim_extra, key;
    size_t width = 0;
    // At most one of the four sets is filled, and the width is set along with it; the others go to
    // the operation empty.
    if (IsEqualNoCase(name, "DNA")) dna = set, width = kEfuseDnaBits;
    else if (IsEqualNoCase(name, "TRIM")) trim = set, width = kEfuseTrimBits;
    else if (IsEqualNoCase(name, "TRIM_EXTRA")) trim_extra = set, width = kEfuseTrimExtraBits;
    else if (tr && key_field) key = set, width = kEfuseTrKeyBits;
    // Reached by an unknown name and also by DECRYPT_KEY on a QV device, which has no key field on
    // this path.
    if (width == 0) {
      const std::string text = std::string(kTag) + " unknown register name " + name;
      ReportMessage(MSG_PRG, 5001, text.c_str(), "");
      SecureWipe(bits);
      return TCL_ERROR;
    }
    SecureWipe(bits);
    if (RefuseWidth(name, width, size)) return TCL_ERROR;
    ok = tr ? TrProgramEfuse(interp, dna, trim, trim_extra, key, cable, speed, attempts)
            : QvProgramEfuse(interp, dna, trim, trim_extra, cable, speed, attempts);
  } else {
    NwEfuseInfo map(target);
    const EfuseField* field = map.Find(name);
    if (!field) {
      const std::string text = std::string(kTag) + " unknown register name " + name + ", in device " + target;
      ReportMessage(MSG_PRG, 5001, text.c_str(), "");
      SecureWipe(bits);
      return TCL_ERROR;
    }
    // On the NW way the key's width comes from the device's own map, so it can be checked only
    // after the field is found.
    if (key_field && !key_bits(field->Width())) return TCL_ERROR;
    if (RefuseWidth(name, field->Width(), SignificantBits(bits))) {
      SecureWipe(bits);
      return TCL_ERROR;
    }
    map.SetFieldValue(name, bits);
    SecureWipe(bits);
    ok = ProgramNwEfuse(interp, map, cable, speed);
    // The map took a copy of the value, so its fields are wiped whether or not the programming
    // worked.
    for (EfuseField& f : map.fields) SecureWipe(f.value);
  }
  return ok ? TCL_OK : TCL_ERROR;
}

// An empty name means that all fields are shown. The device is read in full either way, and the
// name only selects which rows are printed.
int ReadEfuseCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  const qn_platform::KeyMaterialHold key_hold;  // no core file while a key is in memory
  const std::string name = GetPositionalArg(objc, objv, "name");
  std::string chip;
  int cable = 0, speed = 6;
  GetOptionString(objc, objv, "-chip", chip);
  GetOptionInt(objc, objv, "-cable", cable);
  GetOptionInt(objc, objv, "-spd", speed);
  std::string target;
  std::unique_ptr<FirstDeviceScope> place;
  if (!FindDevice(interp, cable, chip, kEfuseMismatch, target, place)) return TCL_ERROR;
  const ChipType type(target);
  if (IsTrEfuseGroup(type) || FamilyRowOf(type).efuse_road == EfuseRoad::kQv3) {
    const bool tr = FamilyRowOf(type).efuse_road != EfuseRoad::kQv3;
    const char* names[] = {"DNA", "TRIM", "TRIM_EXTRA", "DECRYPT_KEY"};
    // QV devices stop at three names, so asking one for DECRYPT_KEY is reported as an unknown
    // register.
    const size_t count = tr ? 4 : 3;
    bool known = name.empty();
    for (size_t i = 0; i < count; ++i) known = known || IsEqualNoCase(name, names[i]);
    if (!known) {
      const std::string text = "ReadEfuse:  unknown register name " + name;
      ReportMessage(MSG_PRG, 5001, text.c_str(), "");
      return TCL_ERROR;
    }
    // Index for index the same order as `names`. On a QV device the fourth word is never filled.
    std::string words[4];
    const bool read = tr ? TrReadEfuse(interp, words[0], words[1], words[2], words[3], cable, speed)
                         : QvReadEfuse(interp, words[0], words[1], words[2], cable, speed);
    if (!read) return TCL_ERROR;
    int rc = TCL_OK;
    // An empty word marks a field that could not be read; it sets the error code, which ends the
    // loop before later rows are shown.
    for (size_t i = 0; i < count && rc == TCL_OK; ++i) {
      if (!name.empty() && !IsEqualNoCase(name, names[i])) continue;
      if (words[i].empty()) {
        ReadFailed(Row(names[i], "Read failed."));
        rc = TCL_ERROR;
        continue;
      }
      std::string hex = BinStrToUpperHexStr(words[i]);
      ShowRow(names[i], hex);
      SecureWipe(hex);
    }
    // The key is read even when another field was asked for, so it is wiped here regardless of the
    // name.
    SecureWipe(words[3]);
    return rc;
  }
  NwEfuseInfo map(target);
  const bool read = ReadNwEfuse(interp, map, cable, speed);
  int rc = TCL_OK;
  // Failures below set `rc` instead of returning, so that control always reaches the wipe of the
  // map's values at the end.
  if (!read) {
    rc = TCL_ERROR;
  } else if (!name.empty()) {
    const EfuseField* f = map.Find(name);
    if (!f || f->value.empty()) {
      ReadFailed(Row(name, " not found."));
      rc = TCL_ERROR;
    } else {
      std::string hex = BinStrToUpperHexStr(f->value);
      // For the key the map's own name is passed on, so ShowRow recognises it whatever spelling
      // Find accepted.
      ShowRow(IsEqualNoCase(f->name, "DECRYPT_KEY") ? f->name : name, hex);
      SecureWipe(hex);
    }
  } else {
    for (const EfuseField& f : map.fields) {
      std::string hex = BinStrToUpperHexStr(f.value);
      ShowRow(f.name, hex);
      SecureWipe(hex);
    }
  }
  for (EfuseField& f : map.fields) SecureWipe(f.value);
  return rc;
}

// The device is found and matched before the key file is opened, so a wrong or absent device never
// brings the key into memory. The key is then held as a bit text, passed to the family's operation
// and wiped before the result is reported.
int ProgramEncryptKeyCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  const qn_platform::KeyMaterialHold key_hold;  // no core file while a key is in memory
  static const char* kTag = "ProgramEncryptKey";
  std::string chip, key_exp;
  int cable = 0, speed = 6;
  GetOptionString(objc, objv, "-chip", chip);
  GetOptionInt(objc, objv, "-cable", cable);
  GetOptionInt(objc, objv, "-spd", speed);
  GetOptionString(objc, objv, "-key_exp", key_exp);
  std::string target;
  std::unique_ptr<FirstDeviceScope> place;
  if (!FindDevice(interp, cable, chip, kKeyMismatch, target, place)) return TCL_ERROR;
  std::string line;
  if (!ReadKeyExpFirstLine(key_exp, line)) {
    ReportMessage(MSG_PRG, 8002, key_exp.c_str());
    return TCL_ERROR;
  }
  std::string bits = HexKeyToBin(line);
  SecureWipe(line);
  // An empty conversion result stands for an invalid key line. The message leaves its brackets
  // empty so that the line itself is not shown.
  if (bits.empty()) {
    const std::string text = std::string(kTag) + ": the key_exp is invalid ()";
    ReportMessage(MSG_PRG, 8000, text.c_str());
    return TCL_ERROR;
  }
  const ChipType type(target);
  std::string message;
  bool ok;
  if (IsTrEfuseGroup(type)) {
    ok = TrProgramEncryptKey(interp, bits, message, cable);
  } else if (IsNwEfuseGroup(type)) {
    ok = NWProgramEncryptKey(interp, bits, message, type, cable);
  } else {
    SecureWipe(bits);
    const std::string text = std::string(kTag) + " the chip type (" + target + ") is not supported";
    ReportMessage(MSG_PRG, 8000, text.c_str());
    return TCL_ERROR;
  }
  SecureWipe(bits);
  // `message` is filled by the family operation and becomes the Tcl result only on failure.
  return ok ? TCL_OK : Fail(interp, message);
}

// Sets the lock of the decrypt key and handles no key itself. TR devices do the whole job in one
// call, while NW devices first have their lock state read.
int ProgramKeyLockCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  static const char* kTag = "ProgramKeyLock";
  std::string chip;
  int cable = 0, speed = 1;
  GetOptionString(objc, objv, "-chip", chip);
  GetOptionInt(objc, objv, "-cable", cable);
  GetOptionInt(objc, objv, "-spd", speed);
  std::string target;
  std::unique_ptr<FirstDeviceScope> place;
  if (!FindDevice(interp, cable, chip, kKeyMismatch, target, place)) return TCL_ERROR;
  const ChipType type(target);
  std::string message;
  if (IsTrEfuseGroup(type)) {
    if (TrProgramKeyLock(interp, message, cable)) return TCL_OK;
    return Fail(interp, message);
  }
  if (!IsNwEfuseGroup(type)) {
    const std::string text = std::string(kTag) + " the chip type (" + target + ") is not supported";
    ReportMessage(MSG_PRG, 8000, text.c_str());
    return TCL_ERROR;
  }
  NwEfuseInfo map(target);
  bool locked = false;
  // A failed check and a lock already set are separate errors, and in both cases nothing is
  // programmed.
  if (!CheckNwEfuseLock(interp, kDecryptKeyLock, locked, map, cable)) return Fail(interp, "Failed to program encrypt key lock!");
  if (locked) return Fail(interp, "encrypt key has been locked");
  // Works on the same map that the check above was given, so the two calls belong in this order.
  if (!NwSetEfuseKeyLock(interp, kDecryptKeyLock, map, cable)) {
    ReportMessage(MSG_PRG, 8510, "NWProgramKeyLock:");
    return Fail(interp, "program efuse error!");
  }
  return TCL_OK;
}
