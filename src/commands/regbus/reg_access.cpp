// Register-access frame: speed index, the play of the engine's stream and
// the chain position of the transceiver accesses.
#include "commands/regbus/reg_access.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cctype>
#include <string>
#include <vector>

#include "arch/chip_idcode.h"
#include "arch/chip_type.h"
#include "bits/bit_text.h"
#include "commands/device/device_status.h"
#include "config/packet/bit_file_id.h"
#include "config/svf/cable_hold.h"
#include "config/svf/chain_info.h"
#include "config/svf/stop_flag.h"
#include "config/svf/svf2vec.h"
#include "config/svf/svf_on_cable.h"
#include "ui/command_line.h"
#include "ui/cmd_options.h"
#include "ui/interp.h"
#include "ui/line_runner.h"
#include "ui/message.h"

namespace {

// Keeps the chain, device and SerDes id of the transceiver accesses in one RegAccessState and
// plays the engine's script accordingly. The selected device's family row decides the play route,
// how a bypass list is expanded and which control word is used; QsxChain and MakeQsxChainInfo turn
// the stored chain into positions for the main TAP and the SerDes TAPs. Callers therefore select
// the device, set the chain and the SerDes id, build the script and play it, in that order.
// Refused settings are reported as messages and come back as false or null.
RegAccessState& Qsx() { return RegAccessState::Instance(); }

// Ten entries, one of eight bits and nine of four. Put in place of one device's entry, it
// lengthens the chain by nine, which is where the total + 9 in MakeQsxChainInfo comes from.
constexpr const char* kSerdesTapsEntry = "11111111_1111_1111_1111_1111_1111_1111_1111_1111_1111";

// Gives one entry more than there are separators, empty ones included: "" gives one empty entry.
// The checks that compare CountSeparators + 1 with the total rely on this.
std::vector<std::string> SplitBypass(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    const size_t pos = text.find('_', start);
    out.push_back(text.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
    if (pos == std::string::npos) break;
    start = pos + 1;
  }
  return out;
}

std::string JoinBypass(const std::vector<std::string>& list) {
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) out += (i ? "_" : "") + list[i];
  return out;
}

size_t CountSeparators(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += c == '_';
  return n;
}

void Info(const std::string& text) { ReportMessage(MSG_PRG, 1000, text.c_str()); }
void Error(const std::string& text) { ReportMessage(MSG_PRG, 8000, text.c_str()); }

// The list of a bypass text, or `total` default entries after the notice.
std::vector<std::string> BypassListOrDefault(const std::string& bypass, int total) {
  if (!bypass.empty()) return SplitBypass(bypass);
  Info("bypass parameter is empty. using default IR len = 8.");
  // A total of 3 gives three default entries; a total below 1 still gives one, so the list is not
  // empty.
  return std::vector<std::string>(static_cast<size_t>(total > 0 ? total : 1), kDefaultBypassInstr);
}

}  // namespace

int GetJtagSpeed() { return Qsx().speed.load(); }

bool SetJtagSpeed(int speed) {
  if (speed < 1 || speed > 9) return false;
  Qsx().speed.store(speed);
  return true;
}

bool IsTransceiverDevice(const ChipType& c) { return FamilyRowOf(c).transceiver; }

bool IsDirectPlayDevice(const ChipType& c) { return FamilyRowOf(c).direct_play; }

// Direct-play families send the stream straight to the cable and must hold it meanwhile; the
// others go through a nested "program" command at the stored speed. The route follows the selected
// device, so the device has to be set before the play.
bool RunCurrentSvf(int cable) {
  if (IsDirectPlayDevice(Qsx().device)) {
    CableHold hold;
    if (!hold) {
      Error("Cable is occupid by other process.");
      return false;
    }
    return RunSvfOnCable(GetJtagSpeed(), cable) == 0;
  }
  CommandLine line("program");
  line.Add("-mode", "svf").Add("-spd", GetJtagSpeed());
  if (cable != 0) line.Add("-cable", cable);
  return EvalWithRunHidden(line) == TCL_OK;
}

bool RunCurrentSvfReported(int cable) {
  // Created before the play so that it sees the errors of that play; "program failed." is added
  // only if none was reported and no cable command is ending.
  ErrorMessageKeeper said;
  if (RunCurrentSvf(cable)) return true;
  if (said.errors().empty() && !CableCommandEnding()) ReportMessage(MSG_PRG, 9531, "program failed.");
  return false;
}

// The speed is changed in the shared state, because RunCurrentSvf reads it there, and put back
// whether or not the play succeeded. A speed outside 1 to 9 is refused by SetJtagSpeed, so the
// stream then plays at the saved one.
bool PlayCurrentSvfAtSpeed(int speed, int cable) {
  const int saved = GetJtagSpeed();
  SetJtagSpeed(speed);
  const bool played = RunCurrentSvf(cable);
  SetJtagSpeed(saved);
  return played;
}

bool RunCurrentSvfAtSpeed(int speed, int cable) {
  ErrorMessageKeeper said;
  const bool played = PlayCurrentSvfAtSpeed(speed, cable);
  if (!played && said.errors().empty() && !CableCommandEnding()) ReportMessage(MSG_PRG, 9531, "program failed.");
  return played;
}

const QsxChainState& GetQsxChainState() { return Qsx().chain; }
const ChipType& CurrentQsxDevice() { return Qsx().device; }
int GetCurrentSerdesId() { return Qsx().serdes_id; }
void SetCurrentSerdesId(int id) { Qsx().serdes_id = id; }

// Clears chain, device and SerDes id; the JTAG speed is kept.
void ResetQsxState() {
  Qsx().chain = QsxChainState{};
  Qsx().device = ChipType();
  Qsx().serdes_id = 0;
}

bool SetChainBypass(int total, int current, const std::string& bypass) {
  return SetChainBypassFor(Qsx().device, total, current, bypass);
}

bool SetChainBypassFor(const ChipType& dev, int total, int current, const std::string& bypass) {
  // Compared as unsigned, so a negative position is refused here too: -1 becomes 4294967295. Zero
  // passes and is caught by the next check.
  if (static_cast<unsigned>(current) > static_cast<unsigned>(total)) {
    Error("Current device location " + std::to_string(current) + " is bigger than total device " +
          std::to_string(total) + ".");
    return false;
  }
  if (current < 1) {
    Error("Current device location " + std::to_string(current) + " is not a chain position.");
    return false;
  }
  const ChainBypass kind = FamilyRowOf(dev).bypass;
  if (kind != ChainBypass::kJoined) {
    std::vector<std::string> list = BypassListOrDefault(bypass, total);
    // The list may have fewer entries than `total`, so the position is checked against the list as
    // well before a helper uses it: position 3 of 3 with two entries is refused.
    if (static_cast<size_t>(current) > list.size()) {
      Error("Current device location " + std::to_string(current) + " is past the bypass list " + bypass + ".");
      return false;
    }
    // The total is stored from n after the helper has run, so a count the helper changed goes into
    // the state together with its text.
    int n = total;
    const std::string text = kind == ChainBypass::kList ? MakeBypassList(n, current, list)
                                                        : SetChainBypassEntry(n, current, list, false);
    Qsx().chain = QsxChainState{n, current, text};
    return true;
  }
  std::string text = bypass;
  // Only this branch wants one entry per device: two entries for a total of 3 are refused. An
  // empty text is let through, as it is filled with defaults below.
  if (!bypass.empty() && CountSeparators(bypass) + 1 != static_cast<size_t>(total)) {
    Error("Total device is: " + std::to_string(total) + ", bypass is: " + bypass + ". sizes not equals.");
    return false;
  }
  if (bypass.empty()) text = JoinBypass(BypassListOrDefault(bypass, total));
  Qsx().chain = QsxChainState{total, current, text};
  Info("Total dev: " + std::to_string(total) + ", cur_dev: " + std::to_string(current));
  return true;
}

void InitQsxChainBypass(const std::string& device, int total, int current, const std::string& bypass) {
  const ChipType chip(device);
  if (!FamilyRowOf(chip).bypass_on_select) return;
  // Cleared before the new setting is tried, so if that is refused the default chain remains and
  // not the one of an earlier access.
  Qsx().chain = QsxChainState{};
  // Expanded for the named device, not for the one an earlier access selected.
  SetChainBypassFor(chip, total, current, bypass);
}

bool SelectQsxDevice(const std::string& device) {
  if (device.empty()) return false;
  Info("current device is: " + device);
  const ChipType chip(device);
  // A device without transceivers is refused before the state is touched, so the earlier selection
  // stays.
  if (!IsTransceiverDevice(chip)) return false;
  Qsx().device.Init(device);
  // Must follow the Init above, since SetChainBypass expands for the device in the state. A chain
  // of several devices that was set earlier is kept.
  if (FamilyRowOf(chip).bypass_alone && Qsx().chain.total == 1) SetChainBypass(1, 1, kDefaultBypassInstr);
  return true;
}

bool ReadChainOption(int objc, Tcl_Obj* const objv[], const char* tag, const char* option, int& value) {
  value = 1;
  // The full int range is accepted here so that small numbers reach the clamp below: 0 or -5
  // becomes 1, while a number above kMaxChainDevices is an error.
  if (!ReadNumberOption(objc, objv, tag, option, NumberRange::Between(INT_MIN, INT_MAX), value)) return false;
  if (value > kMaxChainDevices) {
    const std::string text = std::string(option) + " " + std::to_string(value) + ": out of range 1 to " +
                             std::to_string(kMaxChainDevices);
    ReportMessage(MSG_PRG, 8001, tag, text.c_str());
    return false;
  }
  value = std::max(1, value);
  return true;
}

bool CheckRegisterDevice(Tcl_Interp* interp, int cable, const ChainInfo* position, std::string* name) {
  // Held until the function returns, so the cable stays taken for the whole check.
  CableHold hold;
  if (!hold) {
    Error("Cable is occupid by other process.");
    return false;
  }
  std::string found;
  uint32_t idcode = 0;
  if (!CheckChainPosition(interp, found, idcode, cable, position)) {
    // A stalled server has said so; the device did not refuse.
    if (!CableCommandEnding()) ReportMessage(MSG_PRG, 9525);
    return false;
  }
  // Written only on success; callers that don't need the name pass null.
  if (name) *name = found;
  return true;
}

bool CheckRegisterAccessDevice(int cable) {
  CableHold hold;
  if (!hold) {
    Error("Cable is occupid by other process.");
    return false;
  }
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  e->Reset("Check device idcode");
  e->State(TAP_RESET);
  e->State(TAP_IDLE);
  e->SirValue(8, 0x06);
  e->SdrBits(std::string(32, '0'), "", "", std::string(32, '1'));
  e->RunTest(15);
  e->FlushDelay();
  std::vector<std::string> runs;
  uint32_t idcode = 0;
  ErrorMessageKeeper said;
  const bool played = RunCurrentSvf(cable);
  // The order counts: the readback is fetched only after a play that succeeded, and the length
  // test keeps the 32-bit loop inside the run.
  bool known = played && e->GetReadbackData(runs) && !runs.empty() && runs[0].size() >= 32;
  if (known) {
    for (size_t i = 0; i < 32; ++i) idcode |= (runs[0][i] == '1' ? 1u : 0u) << i;  // first captured: bit 0
    // Having 32 bits is not enough: the idcode must also have a name in the table, so a reading
    // that belongs to no listed chip counts as no device.
    known = !cfg::ConfigChipIDCode::Instance()->GetNameByIdcode(idcode).empty();
  }
  // A play that failed has said why (a stalled server, a closed link); the
  // device's answer is what this message is about.
  if (!known && (played || said.errors().empty())) ReportMessage(MSG_PRG, 9525);
  return known;
}

bool CheckDeviceAlive(const std::string& device, int cable) {
  if (device.empty()) {
    Error("Input device name is empty in check device alive function");
    return false;
  }
  const ChipType chip(device);
  if (!IsTransceiverDevice(chip)) {
    Error("current device is: " + device + ", not support eye pattern");
    return false;
  }
  // Selected before the script is played because RunCurrentSvf picks its route by this device. The
  // selection stays even if the play fails.
  Qsx().device.Init(device);
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  e->Reset("Check device alive.");
  e->State(TAP_RESET);
  e->State(TAP_IDLE);
  OnQsxChain(e);
  e->SirValue(8, 0xFF);
  e->SirValue(8, 0xFF);
  e->SirValue(8, 0x46);
  // Expected value and mask are both 80000000, so just the top bit is compared and nothing is
  // captured; the result of the play is the answer.
  e->Sdr(32, "00000000", "80000000", "80000000", "");
  e->SirValue(8, 0xFF);
  e->RunTest(15);
  e->FlushDelay();
  return RunCurrentSvf(cable);
}

bool IsBitFileForDevice(const std::string& device, const std::string& bit_file) {
  if (device.empty() || bit_file.empty()) return false;
  std::string arch, package;
  GetIdPackageFromFile(bit_file, arch, package);
  return cfg::ConfigChipIDCode::Instance()->IsSameDevice(arch, package, device);
}

ChainInfo QsxChain() {
  const QsxChainState& s = Qsx().chain;
  return ChainInfo(s.total, s.current, s.bypass);
}

void OnQsxChain(cfg::Svf2Vec* e) {
  ChainInfo chain = QsxChain();
  e->SetChainPosition(chain);
}

void OnSerdesChain(cfg::Svf2Vec* e) {
  if (std::unique_ptr<ChainInfo> chain = MakeQsxChainInfo()) e->SetChainPosition(*chain);
}

std::unique_ptr<ChainInfo> MakeQsxChainInfo() {
  const QsxChainState& s = Qsx().chain;
  // With a single device this entry is the whole chain text, and the stored bypass is not used.
  std::string text = kSerdesTapsEntry;
  if (s.total > 1) {
    if (s.bypass.find('_') == std::string::npos) {
      Error("Current in chain mode, total device is " + std::to_string(s.total) + ", bypass is " + s.bypass +
            ", need sperate using _");
      return nullptr;
    }
    if (CountSeparators(s.bypass) + 1 != static_cast<size_t>(s.total)) {
      Error("Current in chain mode, total device is " + std::to_string(s.total) + ", bypass is " + s.bypass +
            ", not equal");
      return nullptr;
    }
    std::vector<std::string> list = SplitBypass(s.bypass);
    if (s.current < 1 || static_cast<size_t>(s.current) > list.size()) {
      Error("Current device location " + std::to_string(s.current) + " is not in the chain.");
      return nullptr;
    }
    // For total 3 and current 2 the middle entry becomes ten, giving 12 entries, which equals the
    // 3 + 9 passed on below.
    list[static_cast<size_t>(s.current - 1)] = kSerdesTapsEntry;
    text = JoinBypass(list);
  }
  // A higher SerDes id means a lower position: for current 1, id 0 gives 8 and id 7 gives 1, while
  // id 8 gives 0 and is refused.
  const int current = s.current - Qsx().serdes_id + 7;
  if (current < 1) {
    Error("SerDes id " + std::to_string(Qsx().serdes_id) + " gives chain position " + std::to_string(current) +
          ", below 1.");
    return nullptr;
  }
  return std::make_unique<ChainInfo>(s.total + 9, current, text);
}

// The 65 bits are the write flag, the address and the data, each most significant bit first. They
// fill 17 digits, of which the first is just the flag, 0 or 1; a nonzero `write` of whatever size
// counts as 1.
std::string MakeSerdesAccessWord(uint32_t address, uint32_t data, int write) {
  std::string bits(1, static_cast<char>('0' + (write ? 1 : 0)));
  bits.reserve(65);
  for (int i = 31; i >= 0; --i) bits += ((address >> i) & 1u) ? '1' : '0';
  for (int i = 31; i >= 0; --i) bits += ((data >> i) & 1u) ? '1' : '0';
  std::string hex = BinStrToHexStr(bits);
  for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return hex;
}

// The family of the selected device decides how the id enters the word. On kKv9100, id 3 without
// enable gives 0x2000 | (0x400 + 3) = 0x2403; kNw2p100 tests only whether the id is zero, and
// kNw2p55 and kPlain ignore it.
uint32_t QsxControlWord(int id, bool enable) {
  const uint32_t base = enable ? 0x80001000u : 0x00002000u;
  switch (FamilyRowOf(Qsx().device).serdes_control) {
    case SerdesControl::kNw2p100: return base | (id != 0 ? 0x482u : 0x400u);
    case SerdesControl::kNw2p55: return base | 0x882u;
    case SerdesControl::kKv9100: return base | (0x400u + (static_cast<uint32_t>(id) & 0xFu));
    case SerdesControl::kPlain: break;
  }
  return base;
}

std::string SerdesIdText(unsigned id) {
  // Only the low four bits count, so 0x13 is treated as 3 and gives "183"; 8 to 15 give an empty
  // text.
  const unsigned k = id & 0xFu;
  if (k > 7) return "";
  return std::string("18") + static_cast<char>('0' + k);
}
