// The chain scan: the IDCODEs of every device on a cable's chain.
#include "commands/device/chain_scan.h"

#include <algorithm>
#include <string>
#include <vector>

#include "arch/open_constants.h"
#include "bits/bit_text.h"
#include "bits/int_hex.h"
#include "config/packet/bit_file_id.h"
#include "config/svf/cable_hold.h"
#include "config/svf/chain_scan_flags.h"
#include "config/svf/svf2vec.h"
#include "ui/command_line.h"
#include "ui/cmd_options.h"
#include "ui/interp.h"
#include "ui/line_runner.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

constexpr size_t kScanBits = 1024;

// 32 '0'/'1' characters of a value, most significant bit first.
std::string WordBits(uint32_t v) {
  std::string s(32, '0');
  for (int i = 0; i < 32; ++i)
    if ((v >> (31 - i)) & 1u) s[static_cast<size_t>(i)] = '1';
  return s;
}

uint32_t BitsValue(const std::string& bits) {
  uint32_t v = 0;
  for (char c : bits) v = (v << 1) | (c == '1' ? 1u : 0u);
  return v;
}

bool IsKd4McuTap(uint32_t id) {
  return id == arch_const::kIdcodeKd4McuTap || id == arch_const::kIdcodeArmDebugPort ||
         id == arch_const::kIdcodeKd4McuTapSecond;
}

// The instruction bits of a processor TAP known by its IDCODE (0: not one).
size_t ProcessorTapIrBits(uint32_t id) {
  if (id == arch_const::kIdcodeKd4McuTap || id == arch_const::kIdcodeArmDebugPort) return 4;
  if (id == arch_const::kIdcodeKd4McuTapSecond || id == arch_const::kIdcodeNw2pMcuTap) return 5;
  return 0;
}

void Fail(std::string& error, const char* text) {
  error = text;
  ReportMessage(MSG_PRG, 8001, "GetChainInfo:", text);
}

// Under the cable hold: resets the TAPs and reads the data registers of the
// chain back, shifting `tdi` bits in (zeros show the IDCODEs, ones also
// the BYPASS TAPs), played at `spd` (with the engine's clock at 1 MHz when
// `slow`).  False when the play failed (its messages are said); the bits
// read back in `runs`.
bool PlayResetScan(int cable, char tdi, int spd, bool slow, std::vector<std::string>& runs) {
  cfg::Svf2Vec* engine = cfg::Svf2Vec::Instance();
  engine->Reset("Get IDCODE from Chain");
  engine->Trst(false);
  engine->EndIr(TAP_IDLE);
  engine->EndDr(TAP_IDLE);
  engine->State(TAP_RESET);
  engine->State(TAP_IDLE);
  if (slow) engine->Frequency(1000000);
  engine->SdrBits(std::string(kScanBits, tdi), "", "", std::string(kScanBits, '1'), false);
  CommandLine line("program");
  line.Add("-mode", "svf").Add("-spd", spd);
  if (cable != 0) line.Add("-cable", cable);
  if (EvalWithRunHidden(line) != TCL_OK) return false;
  runs.clear();
  engine->GetReadbackData(runs);
  return true;
}

}  // namespace

bool ParseChainCapture(const std::string& captured, std::vector<cfg::ChainInfo>& devices, std::string& error) {
  // The first bit captured stands last: the device nearest TDO is read from
  // the end of the text.
  std::string bits(captured.rbegin(), captured.rend());
  auto db = cfg::ConfigChipIDCode::Instance();
  bool kd4 = false, nw2p = false;
  while (bits.size() >= 32) {
    const std::string w = bits.substr(bits.size() - 32);
    if (w == std::string(32, '0') || w == std::string(32, '1')) break;
    const uint32_t id = BitsValue(w);
    if (IsKd4McuTap(id)) {
      kd4 = true;
      bits.resize(bits.size() - 32);
      continue;
    }
    if (id == arch_const::kIdcodeNw2pMcuTap) {
      nw2p = true;
      bits.resize(bits.size() - 32);
      continue;
    }
    if (w.back() == '0') {  // a device in BYPASS: one bit
      bits.pop_back();
      continue;
    }
    cfg::ChainInfo rec;
    if (!db->GetNameByIdcode(id).empty()) {
      rec.name = db->GetNamesByIdcode(id, false);
      rec.idcode = BinStrToUpperHexStr(w);
      rec.idcode_mask = "ffffffff";
      rec.bypass = "11111111";
    } else {
      const auto& extra = db->ExtraChainDevices();
      auto match = std::find_if(extra.begin(), extra.end(), [&](const cfg::ChainInfo& e) {
        return IntToHexStr(id & HexStrToInt(e.idcode_mask), 8) == e.idcode;
      });
      if (match == extra.end()) {
        Fail(error, "please check if any third_party device information is not written in the csv file");
        return false;
      }
      rec = *match;
    }
    rec.position = static_cast<int32_t>(devices.size()) + 1;
    devices.push_back(std::move(rec));
    bits.resize(bits.size() - 32);
  }
  SetKd4McuOnChain(kd4);
  SetNw2pMcuOnChain(nw2p);
  const int32_t n = static_cast<int32_t>(devices.size());
  for (cfg::ChainInfo& d : devices) d.position = n - d.position + 1;
  std::reverse(devices.begin(), devices.end());
  return true;
}

bool GetChainInfo(std::vector<cfg::ChainInfo>& devices, std::string& error, int cable) {
  // The engine is shared with the command that holds the cable: it is reset
  // only under the hold (taken again on the holder's own thread).
  CableHold hold;
  if (!hold) {
    ReportMessage(MSG_PRG, 9520);
    error = "Program: Device is busy now!";
    return false;
  }
  std::vector<std::string> runs;
  if (!PlayResetScan(cable, '0', 1, true, runs)) return false;
  if (runs.size() != 1 || runs[0].size() != kScanBits) {
    Fail(error, "Failed to readback idcode");
    return false;
  }
  return ParseChainCapture(runs[0], devices, error);
}

ChainInfo ChainTaps::Place(int level) const {
  ChainInfo chain;
  chain.bypass_vec = bypass;
  chain.device_count = static_cast<int>(bypass.size());
  chain.level = level >= 1 && static_cast<size_t>(level) <= first.size() ? static_cast<int>(first[level - 1]) + 1 : 0;
  return chain;
}

bool CutChainTaps(const std::string& captured, ChainTaps& taps) {
  taps = ChainTaps{};
  // From the TDO end: a 1 starts a 32-bit IDCODE, a 0 is a TAP in BYPASS;
  // the ones shifted in follow the last TAP.
  struct Tap {
    uint32_t id;
    bool has_id;
  };
  std::vector<Tap> from_tdo;
  size_t at = 0;
  for (;;) {
    if (at + 32 > captured.size()) return false;
    if (captured.compare(at, 32, std::string(32, '1')) == 0) break;
    if (captured[at] == '0') {
      from_tdo.push_back({0, false});
      ++at;
      continue;
    }
    uint32_t id = 0;
    for (size_t i = 32; i-- > 0;) id = (id << 1) | (captured[at + i] == '1' ? 1u : 0u);
    from_tdo.push_back({id, true});
    at += 32;
  }
  auto db = cfg::ConfigChipIDCode::Instance();
  for (auto tap = from_tdo.rbegin(); tap != from_tdo.rend(); ++tap) {
    const size_t processor = tap->has_id ? ProcessorTapIrBits(tap->id) : 0;
    if (processor > 0) {
      if (taps.first.empty()) return false;
      taps.bypass.push_back(std::string(processor, '1'));
      continue;
    }
    std::string bypass = kDefaultBypassInstr;
    if (tap->has_id && db->GetNameByIdcode(tap->id).empty()) {
      for (const cfg::ChainInfo& e : db->ExtraChainDevices())
        if (IntToHexStr(tap->id & HexStrToInt(e.idcode_mask), 8) == e.idcode && !e.bypass.empty()) bypass = e.bypass;
    }
    taps.first.push_back(taps.bypass.size());
    taps.idcodes.push_back(tap->has_id ? tap->id : 0);
    taps.bypass.push_back(bypass);
  }
  return !taps.first.empty();
}

ChainTapScan ScanChainTaps(int cable, ChainTaps& taps) {
  taps = ChainTaps{};
  CableHold hold;
  if (!hold) return ChainTapScan::kBusy;
  std::vector<std::string> runs;
  if (!PlayResetScan(cable, '1', 4, false, runs)) return ChainTapScan::kPlayFailed;
  return runs.size() == 1 && runs[0].size() == kScanBits && CutChainTaps(runs[0], taps) ? ChainTapScan::kRead
                                                                                         : ChainTapScan::kNotCut;
}
