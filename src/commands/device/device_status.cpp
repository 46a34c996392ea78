// Chain position and configuration-done checks.
#include "commands/device/device_status.h"

#include <cctype>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "arch/chip_idcode.h"
#include "arch/chip_type.h"
#include "bits/bit_text.h"
#include "arch/open_constants.h"
#include "commands/device/chain_scan.h"
#include "config/cfgreg/config_regs.h"
#include "config/svf/cable_hold.h"
#include "commands/efusemap/tr_efuse.h"
#include "config/svf/chain_info.h"
#include "config/svf/play_settings.h"
#include "config/svf/svf2vec.h"
#include "ui/command_line.h"
#include "ui/interp.h"
#include "ui/line_runner.h"
#include "ui/message.h"

namespace {

// The fixed pattern of the vector done check: 21 clocks of two rows each,
// from Run-Test/Idle through a 16-bit data-register scan back to it.
constexpr const char* kDoneVecPattern =
    "001X101X000X100X000X100X000X100X000X100X000X100X000X100X000X100X010X110X000X100X010X110X000X100X000X100X"
    "000X100X000X100X000X100X000X100X000X100X001X101X001X101X000X100X";

// The vector done check's pattern with its data-scan clocks (3-18) read:
// 'r' in both rows of each, so that a player that reads only rows
// expecting something brings entry 37 back.
const std::string& DoneVecPattern() {
  static const std::string pattern = [] {
    std::string p = kDoneVecPattern;
    for (size_t clock = 3; clock <= 18; ++clock) p[8 * clock + 3] = p[8 * clock + 7] = 'r';
    return p;
  }();
  return pattern;
}

// "program -mode svf -spd 1" and the cable, RUN messages hidden.
bool PlayCheck(int cable) {
  CommandLine line("program");
  line.Add("-mode", "svf").Add("-spd", 1);
  if (cable != 0) line.Add("-cable", cable);
  return EvalWithRunHidden(line) == TCL_OK;
}

// The cable for a whole check; false with PRG-9520 (as the played program
// would report) when another thread holds it.
bool TakeCable(const CableHold& hold) {
  if (hold) return true;
  ReportMessage(MSG_PRG, 9520);
  return false;
}

}  // namespace

bool CheckChainPosition(Tcl_Interp* interp, std::string& name, uint32_t& idcode, int cable, const ChainInfo* position) {
  std::vector<cfg::ChainInfo> devices;
  std::string error;
  if (!GetChainInfo(devices, error, cable) || devices.empty()) return false;
  size_t index = 0;
  if (position) {
    const int found = static_cast<int>(devices.size());
    if (position->level > found || position->level < 1) {
      const std::string text = "Total dev: " + std::to_string(position->device_count) +
                               ", current dev: " + std::to_string(position->level) +
                               ", bigger than real: " + std::to_string(found);
      ReportMessage(MSG_PRG, 8000, text.c_str());
      return false;
    }
    index = static_cast<size_t>(position->level - 1);
  }
  idcode = HexStrToInt(devices[index].idcode);
  auto db = cfg::ConfigChipIDCode::Instance();
  if (db->GetNameByIdcode(idcode).empty()) return false;
  // The two IDCODEs that each stand for two devices are told apart by the
  // TR eFuse variant flag: set (or unreadable), the names of
  // GetNamesByIdcode; clear, the variant's name.
  std::string found_name = db->GetNamesByIdcode(idcode, false);
  if (found_name.empty()) return false;
  if (interp && (idcode == arch_const::kIdcodeTr6VariantFirst || idcode == arch_const::kIdcodeTr6VariantSecond)) {
    // The eFuse read is written for the device alone: padded for its place
    // (by the padding a flash road has set for it already, if one is set).
    bool flag;
    if (ChainPaddingActive()) {
      flag = ReadTrEfuseVariantFlag(interp, cable);
    } else {
      DevicePlaceScope place(position ? *position : ChainInfo());
      flag = ReadTrEfuseVariantFlag(interp, cable);
    }
    const std::string variant = flag ? std::string() : db->GetNameForIdcodeVariant(idcode);
    if (!variant.empty()) found_name = variant;
  }
  name = found_name;
  return true;
}

bool CheckDoneReg(Tcl_Interp*, int cable, const ChainInfo* position) {
  CableHold hold;
  if (!TakeCable(hold)) return false;
  cfg::Svf2Vec* engine = cfg::Svf2Vec::Instance();
  engine->Reset("check done reg");
  for (int i = 0; i < 8; ++i) engine->State(TAP_RESET);
  engine->State(TAP_IDLE);
  if (position) {
    ChainInfo chain = *position;
    engine->SetChainPosition(chain);
  }
  engine->SirValue(8, 0xFF);
  engine->RunTest(15);
  engine->SirValue(8, 0xFF);
  engine->RunTest(1000);
  engine->SirValue(8, 0xFF);
  engine->RunTest(15);
  engine->SirValue(8, 0x20);
  engine->Sdr(32, "00000000", "04000000", "04000000", "");
  engine->RunTest(15);
  for (int i = 0; i < 3; ++i) {
    engine->SirValue(8, 0xFF);
    engine->RunTest(15);
  }
  engine->FlushDelay();
  return PlayCheck(cable);
}

bool CheckDoneRegKv9100(Tcl_Interp*, int cable, const ChainInfo* position, const ChipType& chip) {
  CableHold hold;
  if (!TakeCable(hold)) return false;
  cfg::Svf2Vec* engine = cfg::Svf2Vec::Instance();
  engine->Reset("check done reg");
  for (int i = 0; i < 8; ++i) engine->State(TAP_RESET);
  engine->State(TAP_IDLE);
  if (std::optional<ChainInfo> chain = GetScanChainForDevice(chip, position)) engine->SetChainPosition(*chain);
  engine->SirValue(8, 0xFF);
  engine->RunTest(1000);
  engine->SirValue(8, 0xFF);
  engine->RunTest(15);
  engine->SirValue(8, 0x46);
  engine->Sdr(32, "00000000", "80000000", "80000000", "");
  engine->RunTest(15);
  engine->SirValue(8, 0xFF);
  engine->RunTest(15);
  engine->FlushDelay();
  return PlayCheck(cable);
}

bool CheckDoneRegVec(Tcl_Interp* interp, int cable) { return CheckDoneRegVec(LineRunner(interp), cable); }

bool CheckDoneRegVec(const LineRunner& run, int cable) {
  CableHold hold;
  if (!TakeCable(hold)) return false;
  CommandLine line("program");
  line.Add("-spd", 4).Add("-cable", cable);
  cfg::Svf2Vec* engine = cfg::Svf2Vec::Instance();
  engine->Vectors().clear();
  engine->tdoCaptureStream().clear();
  engine->Vectors().AppendRaw(DoneVecPattern());
  // A failed play has not shown DONE.
  if (!run(line)) return false;
  const std::deque<char>& captured = engine->tdoCaptureStream();
  return captured.size() > 38 && captured[37] == '0';
}

bool ReadUsercodeBits(Tcl_Interp* interp, std::string& bits, int cable, const ChainInfo* position) {
  CableHold hold;
  if (!TakeCable(hold)) return false;
  std::string name;
  uint32_t idcode = 0;
  if (!CheckChainPosition(interp, name, idcode, cable, position)) return false;
  const ChipType chip(name);
  if (FamilyRowOf(chip).done_reg_check && !CheckDoneRegKv9100(interp, cable, position, chip)) return false;
  cfg::ConfigReg* family = GetConfigRegFromChipType(name);
  if (!family) return false;
  std::string opcode;
  for (const char* op : {"read_usercode0", "read_usercode"}) {
    const auto it = family->inst_map.find(op);
    if (it != family->inst_map.end()) {
      opcode = it->second;
      break;
    }
  }
  if (opcode.empty()) {
    const std::string text = "Get usercode command failed from " + name + ".";
    ReportMessage(MSG_PRG, 8000, text.c_str());
    return false;
  }
  cfg::Svf2Vec* engine = cfg::Svf2Vec::Instance();
  engine->Reset("check ucode");
  engine->State(TAP_RESET);
  engine->State(TAP_IDLE);
  if (std::optional<ChainInfo> chain = GetScanChainForDevice(chip, position)) engine->SetChainPosition(*chain);
  engine->SirValue(8, 0x31);
  engine->RunTest(1000);
  engine->Sir(8, BinStrToHexStr(opcode), "", "", "");
  engine->RunTest(15);
  engine->SdrReadback(32, "FFFFFFFF");
  engine->SirValue(8, 0x32);
  engine->RunTest(1000);
  engine->SirValue(8, 0x3D);
  engine->RunTest(1000);
  engine->SirValue(8, 0x1F);
  engine->RunTest(15);
  engine->FlushDelay();
  if (!PlayCheck(cable)) return false;
  std::vector<std::string> runs;
  engine->GetReadbackData(runs);
  if (runs.size() != 1 || runs[0].size() != 32) return false;
  bits.assign(runs[0].rbegin(), runs[0].rend());
  return true;
}

bool ReadUsercode(Tcl_Interp* interp, std::string& version, int cable) {
  CableHold hold;
  if (!hold) {
    version = BinStrToHexStr("00000000");
    return false;
  }
  std::string bits;
  if (!ReadUsercodeBits(interp, bits, cable, nullptr)) return false;
  version = BinStrToHexStr(bits.substr(0, 8));
  for (char& c : version) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return true;
}
