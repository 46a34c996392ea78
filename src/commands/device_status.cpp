// Chain position and configuration-done checks.
#include "commands/device_status.h"

#include <string>
#include <vector>

#include "arch/chip_idcode.h"
#include "bits/bit_text.h"
#include "commands/chain_scan.h"
#include "config/svf/chain_info.h"
#include "config/svf/svf2vec.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace {

// The fixed pattern of the vector done check: 21 clocks of two rows each,
// from Run-Test/Idle through a 16-bit data-register scan back to it.
constexpr const char* kDoneVecPattern =
    "001X101X000X100X000X100X000X100X000X100X000X100X000X100X000X100X010X110X000X100X010X110X000X100X000X100X"
    "000X100X000X100X000X100X000X100X000X100X001X101X001X101X000X100X";

// "program -mode svf -spd 1" and the cable, RUN messages hidden.
bool PlayCheck(int cable) {
  std::string line = "program -mode svf -spd 1";
  if (cable != 0) line += " -cable " + std::to_string(cable);
  MessageFilterGuard quiet(MSG_RUN, 0);
  return EvalTclScript(line) == TCL_OK;
}

}  // namespace

bool CheckChainPosition(Tcl_Interp*, std::string& name, uint32_t& idcode, int cable, const ChainInfo* position) {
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
  // The two IDCODEs that each stand for two devices are told apart by a
  // TR eFuse flag; this build cannot read it, which counts as the flag set
  // (the names of GetNamesByIdcode).
  const std::string found_name = db->GetNamesByIdcode(idcode, false);
  if (found_name.empty()) return false;
  name = found_name;
  return true;
}

bool CheckDoneReg(Tcl_Interp*, int cable, const ChainInfo* position) {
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

bool CheckDoneRegVec(Tcl_Interp* interp, int cable) {
  const std::string line = "program  -spd 4 -cable " + std::to_string(cable);
  cfg::Svf2Vec* engine = cfg::Svf2Vec::Instance();
  engine->Vectors().clear();
  engine->tdoCaptureStream().clear();
  engine->Vectors().AppendRaw(kDoneVecPattern);
  Tcl_Interp* ip = interp ? interp : GetThreadInterp();
  if (Tcl_Eval(ip, line.c_str()) != TCL_OK) return true;
  const std::deque<char>& captured = engine->tdoCaptureStream();
  return captured.size() > 38 && captured[37] == '0';
}
