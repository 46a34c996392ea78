// split_tdo, read_device_id and merge_files_for_svf: the TDO split of an
// SVF file, the IDCODE of one device of a chain read on the cable, and the
// MZ5 flash image of a bitstream and an Intel HEX program.
#include <climits>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "arch/chip_idcode.h"
#include "arch/chip_type.h"
#include "bits/int_hex.h"
#include "bits/output_file.h"
#include "commands/device/chain_scan.h"
#include "commands/download/download_commands.h"
#include "commands/efusemap/tr_efuse.h"
#include "config/svf/cable_hold.h"
#include "config/svf/chain_info.h"
#include "config/svf/play_settings.h"
#include "config/svf/svf2vec.h"
#include "config/packet/bit_file_id.h"
#include "config/packet/intel_hex.h"
#include "config/svfgen/mz5_merge.h"
#include "config/svfgen/svf_tools.h"
#include "log/log.h"
#include "ui/command_line.h"
#include "ui/cmd_options.h"
#include "ui/interp.h"
#include "ui/line_runner.h"
#include "ui/message.h"
#include "ui/text_compare.h"

int SplitTdoCmd(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  std::string in, tdo, out;
  if (!GetOptionString(objc, objv, "-svf", in)) {
    ReportMessage(MSG_PRG, 8001, "split_tdo:", "please specify the input file with -svf <file>.");
    return TCL_ERROR;
  }
  if (!GetOptionString(objc, objv, "-tdo", tdo)) tdo = ReplaceSvfExtension(in, "tdo.txt");
  if (!GetOptionString(objc, objv, "-outsvf", out)) out = ReplaceSvfExtension(in, "out.svf");
  return SplitTdoFiles(in, tdo, out) ? TCL_OK : TCL_ERROR;
}

namespace {

int IntOption(int objc, Tcl_Obj* const objv[], const char* name, int fallback) {
  int v = fallback;
  if (!GetOptionInt(objc, objv, name, v)) v = fallback;
  return v;
}

// The TAPs a die may bring at the target's place of the chain: its
// configuration TAP alone, a KV9000/KV9100 die's four (configuration,
// processing-system, debug and MCU), or an NW2P35/NW2P55 die's
// configuration and processor TAPs.  The chain a try shifts through comes
// from the command's options and these alone, never from the notes an
// earlier scan of whatever board was on the cable left behind.
enum class TargetTaps { kOne, kFour, kTwo };

// The bypass entries of the chain, multi-TAP entries given as one entry of
// ones split into their TAPs (the level then names the same device), and
// the target's entry replaced by the TAPs of the try.
ChainInfo TryChain(int total, int level, const std::string& bypass, TargetTaps taps) {
  ChainInfo chain(total, level, bypass);
  if (chain.bypass_vec.empty() && total > 0) chain.bypass_vec.assign(static_cast<size_t>(total), kDefaultBypassInstr);
  SplitMultiTapEntries(chain.bypass_vec, chain.level, chain.device_count);
  if (taps == TargetTaps::kOne || chain.level < 1 || static_cast<size_t>(chain.level) > chain.bypass_vec.size())
    return chain;
  const std::vector<std::string> pieces = taps == TargetTaps::kFour
                                              ? std::vector<std::string>{"11111111", "1111", "1111", "11111"}
                                              : std::vector<std::string>{"11111111", "11111"};
  const auto at = chain.bypass_vec.erase(chain.bypass_vec.begin() + (chain.level - 1));
  chain.bypass_vec.insert(at, pieces.begin(), pieces.end());
  chain.device_count = static_cast<int>(chain.bypass_vec.size());
  return chain;
}

// A name read through a try of several TAPs stands only when it names a die
// that brings them: another part's IDCODE there was shifted through a chain
// the board does not have.
bool NameFitsTaps(const std::string& name, TargetTaps taps) {
  if (taps == TargetTaps::kOne) return true;
  const ChipType chip(name);
  return taps == TargetTaps::kFour ? FamilyRowOf(chip).ps_tap : FamilyRowOf(chip).processor_tap;
}

// The chain a read shifts through before a try edits the target's entry:
// `total` bypass entries joined by "_" (empty: one default entry each).
struct ReadChain {
  int total = 1, level = 1;
  std::string bypass;
};

// What one attempt found besides a name: an IDCODE read that names no part,
// one that is not the IDCODE the device at the place presented to the
// chain scan, and a busy cable.
struct ReadNotes {
  std::optional<uint32_t> unnamed, other;
  bool busy = false;
};

// One attempt.  `expected`: the IDCODE the chain scan saw at the place (a
// read that differs went through a chain the board does not have).
int ReadDeviceIdOnce(Tcl_Interp* interp, int cable, const ReadChain& place, TargetTaps taps,
                     std::optional<uint32_t> expected, ReadNotes& notes) {
  // The cable is this command's from the engine reset to the read-back.
  CableHold hold;
  if (!hold) {
    ReportMessage(MSG_PRG, 9520);
    notes.busy = true;
    return TCL_ERROR;
  }
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  e->Reset("read_device_id");
  e->State(TAP_RESET);
  e->State(TAP_IDLE);
  ChainInfo chain = TryChain(place.total, place.level, place.bypass, taps);
  e->SetChainPosition(chain);
  e->SirValue(8, 6);
  e->Sdr(32, "00000000", "", "", "FFFFFFFF");
  e->FlushDelay();
  CommandLine line("program");
  line.Add("-mode", "svf").Add("-spd", 4);
  if (cable != 0) line.Add("-cable", cable);
  if (EvalWithRunHidden(line) != TCL_OK) return TCL_ERROR;
  std::vector<std::string> runs;
  e->GetReadbackData(runs);
  if (runs.size() != 1 || runs[0].size() != 32) return TCL_ERROR;
  uint32_t id = 0;
  for (size_t i = 32; i-- > 0;) id = (id << 1) | (runs[0][i] == '1' ? 1u : 0u);
  if (expected && id != *expected) {
    notes.other = id;
    return TCL_ERROR;
  }
  const auto table = cfg::ConfigChipIDCode::Instance();
  std::string name;
  const std::string variant = table->GetNameForIdcodeVariant(id);
  bool variant_flag = true;
  if (!variant.empty()) {
    // The eFuse read is written for the device alone: inside a chain its
    // plays are padded for the device's place.
    DevicePlaceScope padded(place.total, place.level, place.bypass);
    variant_flag = ReadTrEfuseVariantFlag(interp, cable);
  }
  if (!variant.empty() && !variant_flag)
    name = variant;
  else
    name = table->GetNamesByIdcode(id, false);
  if (name.empty()) {
    notes.unnamed = id;
    return TCL_ERROR;
  }
  if (!NameFitsTaps(name, taps)) return TCL_ERROR;
  Tcl_SetObjResult(interp, Tcl_NewStringObj(name.c_str(), -1));
  WriteLogLine(name.c_str());
  return TCL_OK;
}

std::string JoinBypass(const std::vector<std::string>& list) {
  std::string out;
  for (const std::string& b : list) out += (out.empty() ? "" : "_") + b;
  return out;
}

}  // namespace

int ReadDeviceIdCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  // A place that does not read as a decimal count is refused: read as the
  // default it would name another device of the chain.
  int level = 1, total = 1;
  const NumberRange any = NumberRange::Between(INT_MIN, INT_MAX);
  if (!ReadNumberOption(objc, objv, "read_device_id:", "-level", any, level) ||
      !ReadNumberOption(objc, objv, "read_device_id:", "-total", any, total))
    return TCL_ERROR;
  if (level < 1 || level > total) {
    ReportMessage(MSG_PRG, 9034, "read_device_id:", total, level);
    return TCL_ERROR;
  }
  const int cable = IntOption(objc, objv, "-cable", 0);
  std::string bypass;
  GetOptionString(objc, objv, "-bypass", bypass);
  // The devices on the cable and the TAPs each brings, from a scan of the
  // reset IDCODEs: without -bypass the other devices' TAPs are known from
  // it alone (a KV9000/KV9100 or an NW2P die beside the target brings more
  // than one), and any read must give the IDCODE the place presented.
  ChainTaps scanned;
  const ChainTapScan scan = ScanChainTaps(cable, scanned);
  // The play failed with the program command's messages: every try would
  // fail and say them again.
  if (scan == ChainTapScan::kPlayFailed) return TCL_ERROR;
  const bool seen = scan == ChainTapScan::kRead;
  if (seen && scanned.devices() != static_cast<size_t>(total)) {
    char text[160];
    std::snprintf(text, sizeof text, "-total %d does not count the devices of the chain on the cable, which holds %zu.",
                  total, scanned.devices());
    ReportMessage(MSG_PRG, 8001, "read_device_id:", text);
    return TCL_ERROR;
  }
  std::optional<uint32_t> expected;
  if (seen && scanned.idcodes[static_cast<size_t>(level - 1)] != 0) expected = scanned.idcodes[level - 1];
  ReadNotes notes;
  if (seen && bypass.empty()) {
    const ChainInfo chain = scanned.Place(level);
    const ReadChain place{chain.device_count, chain.level, JoinBypass(chain.bypass_vec)};
    if (ReadDeviceIdOnce(interp, cable, place, TargetTaps::kOne, expected, notes) == TCL_OK) return TCL_OK;
  } else {
    const ReadChain place{total, level, bypass};
    if (ReadDeviceIdOnce(interp, cable, place, TargetTaps::kOne, expected, notes) == TCL_OK) return TCL_OK;
    if (ReadDeviceIdOnce(interp, cable, place, TargetTaps::kFour, expected, notes) == TCL_OK) return TCL_OK;
    // A busy cable has been said on both tries; a third would say it again.
    if (!notes.busy && ReadDeviceIdOnce(interp, cable, place, TargetTaps::kTwo, expected, notes) == TCL_OK)
      return TCL_OK;
  }
  if (notes.unnamed) {
    char text[160];
    // A device answered, but with an IDCODE no listed part carries: said,
    // not left to a bare error result.
    std::snprintf(text, sizeof text, "the IDCODE 0x%08X of device %d of %d names no part of the device table.",
                  *notes.unnamed, level, total);
    ReportMessage(MSG_PRG, 8001, "read_device_id:", text);
  } else if (notes.other) {
    char ids[96];
    std::snprintf(ids, sizeof ids, "it answered 0x%08X where the device there presents 0x%08X", *notes.other,
                  *expected);
    const std::string said = "the chain " + (bypass.empty() ? std::string("the chain scan") : "-bypass " + bypass) +
                             " gives does not reach device " + std::to_string(level) + " of " +
                             std::to_string(total) + ": " + ids + " on the cable's chain.";
    ReportMessage(MSG_PRG, 8001, "read_device_id:", said.c_str());
  }
  return TCL_ERROR;
}

namespace {

void MergeError(const char* text) { ReportMessage(MSG_PRG, 8001, "MergeFilesforSVF:", text); }

// The name with `from` (its last occurrence, letter case ignored) replaced.
std::string ReplaceLastNoCase(const std::string& name, const std::string& from, const std::string& to) {
  for (size_t i = name.size() >= from.size() ? name.size() - from.size() + 1 : 0; i-- > 0;)
    if (IsEqualNoCase(name.substr(i, from.size()), from)) return name.substr(0, i) + to + name.substr(i + from.size());
  return name;
}

}  // namespace

int MergeFilesForSvfCmd(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  std::string bit, hex, output;
  if (!GetOptionString(objc, objv, "-bit", bit) || (!EndsWithNoCase(bit, ".bit") && !EndsWithNoCase(bit, ".bin"))) {
    MergeError("Please specify a valid default .bit/.bin file");
    return TCL_ERROR;
  }
  std::string arch, package;
  GetIdPackageFromFile(bit, arch, package);
  if (!StartsWithNoCase(arch, "mz5")) {
    ReportMessage(MSG_PRG, 8000, "this command applies to MZ5");
    return TCL_ERROR;
  }
  if (!GetOptionString(objc, objv, "-hex", hex) || !EndsWithNoCase(hex, ".hex")) {
    MergeError("Please specify a valid default hex file");
    return TCL_ERROR;
  }
  const std::string bin = ReplaceLastNoCase(hex, ".hex", ".bin");
  // The derived binary and the output are new files: neither may be an input.
  if (OutputNamesInput(bin, {bit})) {
    MergeError("the binary file of the hex file names the bitstream");
    return TCL_ERROR;
  }
  if (GetOptionString(objc, objv, "-output", output)) {
    if (!EndsWithNoCase(output, ".bin")) {
      MergeError("Please specify a valid output binary(*.bin) file");
      return TCL_ERROR;
    }
  } else {
    const size_t dot = bin.find_last_of('.');
    output = bin.substr(0, dot) + "_merge" + bin.substr(dot);
  }
  if (OutputNamesInput(output, {bit, hex, bin})) {
    MergeError("the output file names an input");
    return TCL_ERROR;
  }
  cfg::FileFmtConversion settings;
  if (!ReadIntelHex(settings, hex, bin)) {
    MergeError("HexFile2BinFile error!");
    return TCL_ERROR;
  }
  if (!GenFilesforMZ5(bit, bin, output, IntToHexStr(settings.start_address, 6))) {
    MergeError("GenFilesforMZ5 failed");
    // The binary of the HEX file was a step of the image: a failed image leaves neither.
    if (!OutputNamesInput(bin, {hex, bit})) std::remove(bin.c_str());
    return TCL_ERROR;
  }
  return TCL_OK;
}
