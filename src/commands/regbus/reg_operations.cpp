// Register operations on a device, by vectors and by recorded SVF.
#include "commands/regbus/reg_operations.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "bits/bit_text.h"
#include "commands/device/device_status.h"
#include "config/cfgreg/config_regs.h"
#include "config/packet/crypto/secure_wipe.h"
#include "config/packet/name_tables.h"
#include "config/svf/cable_hold.h"
#include "config/svf/chain_info.h"
#include "config/svf/svf2vec.h"
#include "config/vecgen/bit2vec.h"
#include "ui/command_line.h"
#include "ui/interp.h"
#include "ui/line_runner.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

constexpr const char* kBusy = "Cable is busy, please wait...";
// Compared exactly, case included. This name selects the 265-bit width, the masked width message,
// the secret data scan and the release of the pins after the play.
constexpr const char* kMfgKeyOperation = "write_mfg_key";

// Read-back entry of a vector-way data scan's first bit: the high row of
// the clock after the instruction scan, five idle clocks and the three
// moves into Shift-DR.
constexpr size_t kFirstDataEntry = 45;
// The same entry of a KV4030 STATUS1 read: five instruction scans with
// their idle clocks and the capture-update (TCK 0-99), five idle clocks and
// the three moves: the first data bit is shifted in TCK 103.
constexpr size_t kFirstDataEntryStatus1 = 207;

// The cable for the whole operation; false (PRG-8000) when another
// thread holds it.
bool TakeCable(CableHold& hold) {
  // A hold that converts to false means another thread has the cable. Operations here nest their
  // holds (a KV4030 STATUS1 read takes one and its three inner programs take their own), so this
  // must stay true for the thread that already holds it.
  if (hold) return true;
  ReportMessage(MSG_PRG, 8000, kBusy);
  return false;
}

Tcl_Interp* InterpOf(Tcl_Interp* interp) { return interp ? interp : GetThreadInterp(); }


// Decides the direction of an operation from its first four letters, ignoring case. A name shorter
// than four letters counts as a write.
bool StartsWithRead(const std::string& operation) {
  if (operation.size() < 4) return false;
  for (size_t i = 0; i < 4; ++i)
    if (std::tolower(static_cast<unsigned char>(operation[i])) != "read"[i]) return false;
  return true;
}

// Transfer width of an operation: the vector way and the SVF way differ
// for the MFG operations.
size_t VectorWidth(const std::string& operation) {
  // "read_mfg" and "write_mfgshift" are 32 bits here but 64 in SvfWidth, so the two tables can't
  // be merged.
  if (operation == "read_crc") return 16;
  if (operation == "write_mfg") return 64;
  return 32;
}
size_t SvfWidth(const std::string& operation) {
  if (operation == "read_crc") return 16;
  if (operation == "write_mfg" || operation == "read_mfg" || operation == "write_mfgshift") return 64;
  if (operation == kMfgKeyOperation) return 265;
  return 32;
}

// PRG-8502 with the register's bits, masked for key material.
void ReportBadWidth(const char* tag, const std::string& operation, const std::string& bits) {
  ReportMessage(MSG_PRG, 8502, tag, operation == kMfgKeyOperation ? "******" : bits.c_str());
}

// Both streams go together: read-back entries are found by their fixed distance from the start of
// the capture, so leftovers from an earlier play would shift every bit position.
void EmptyStreams() {
  vectorStream().clear();
  cfg::Svf2Vec::Instance()->tdoCaptureStream().clear();
}

// "program  -spd 1 -cable <n>" in the caller's interpreter with RUN
// messages above warnings hidden.
bool PlayVectors(Tcl_Interp* interp, int cable) {
  CommandLine line("program");
  line.Add("-spd", 1).Add("-cable", cable);
  return LineRunner(InterpOf(interp)).Hiding(MSG_RUN, 3)(line);
}

// "program -mode svf -spd 1 -cable <n>", RUN messages hidden.
bool PlaySvf(Tcl_Interp* interp, int cable) {
  return EvalWithRunHidden(ProgramSvfLine(1, cable), InterpOf(interp)) == TCL_OK;
}

// The register operation of the vector way on a family object.
// `status1_via_usercode`: the KV4030 way of STATUS1, whose value the device
// hands over through its USERCODE register.
bool VectorOperateReg(Tcl_Interp* interp, cfg::ConfigReg* family, const char* tag, const std::string& operation,
                      bool bracket, bool alternate_entry, int cable, bool status1_via_usercode = false) {
  // Runs one program: optional entry, instruction scan, data scan, play, then for a read the
  // captured bits go into the family object. Writes take their data from that object, so the
  // caller sets the register there first. The hold spans entry to leave, because another thread's
  // play in between would replace the shared streams.
  CableHold hold;
  if (!TakeCable(hold)) return false;
  if (bracket) ReadCfgRegVec(interp, !alternate_entry, cable);
  // Once the entry program has been played, each failure has to return through this, so that the
  // leave sequence is still played when `bracket` is set.
  const auto leave = [&] {
    if (bracket) WriteCfgRegVec(interp, cable);
    return false;
  };
  // ReadCfgRegVec leaves its own vectors and capture behind; they must go before this program is
  // built, or they would be played again and move the first data entry.
  EmptyStreams();

  cfg::RegType type = 0;
  // The null test comes first because the other tests use the family. An unsupported device
  // therefore ends in the same PRG-8501 as an operation missing from the table.
  if (!family || !family->inst_map.count(operation) || !GetOperateRegType(operation, type)) {
    ReportMessage(MSG_PRG, 8501, operation.c_str());
    return leave();
  }
  const std::string opcode = family->inst_map.at(operation);
  std::string bits;
  // Fetched for reads as well: the register's current text is what is shifted in on TDI while the
  // device's bits come out.
  if (!family->GetRegValue(type, bits)) return leave();
  const size_t width = VectorWidth(operation);
  if (bits.size() != width) {
    ReportBadWidth(tag, operation, bits);
    SecureWipe(bits);
    return leave();
  }

  // Needs both the caller's flag and the resolved type, so a caller may pass the flag for other
  // operations without changing their program.
  const bool status1 = status1_via_usercode && type == cfg::REG_STATUS1;
  if (status1) {
    if (!family->inst_map.count("write_usercode") || !family->inst_map.count("read_usercode")) {
      ReportMessage(MSG_PRG, 8501, operation.c_str());
      SecureWipe(bits);
      return leave();
    }
    // Five instruction scans in a fixed order: 0x3D, 0x30, the STATUS1 opcode followed by a
    // capture-update, then the USERCODE write and read opcodes. kFirstDataEntryStatus1 counts the
    // clocks of exactly this sequence, so a scan or wait added or removed here needs a new
    // constant.
    BIT2VEC::ShiftIR("00111101", "TDI", "", "TDO");
    BIT2VEC::RunTest(5);
    BIT2VEC::ShiftIR("00110000", "TDI", "", "TDO");
    BIT2VEC::RunTest(5);
    BIT2VEC::ShiftIR(opcode, "TDI", "", "TDO");
    BIT2VEC::RunTest(5);
    BIT2VEC::CaptureUpdateDR();
    BIT2VEC::ShiftIR(family->inst_map.at("write_usercode"), "TDI", "", "TDO");
    BIT2VEC::RunTest(5);
    BIT2VEC::ShiftIR(family->inst_map.at("read_usercode"), "TDI", "", "TDO");
  } else {
    BIT2VEC::ShiftIR(opcode, "TDI", "", "TDO");
  }
  // These five clocks belong to both branches and are counted in both first-entry constants.
  BIT2VEC::RunTest(5);
  const bool read = StartsWithRead(operation);
  // A read's data clocks carry 'r' in both rows: the server player reads
  // only rows that expect something, the USB front masks the mark.
  BIT2VEC::ShiftDR(bits, "TDI", read ? std::string(width, 'r') : std::string(), "RTDO");
  BIT2VEC::RunTest(15);
  SecureWipe(bits);
  if (!PlayVectors(interp, cable)) return leave();

  if (read) {
    const std::deque<char>& chars = cfg::Svf2Vec::Instance()->tdoCaptureStream();
    // Each clock takes two entries and the high row is the second. The plain read shifts its first
    // data bit in TCK 22 (14 for the instruction scan, 5 idle, 3 moves), giving 2 * 22 + 1 = 45;
    // the STATUS1 read does so in TCK 103, giving 207.
    const size_t first = status1 ? kFirstDataEntryStatus1 : kFirstDataEntry;
    // Keeps the indexing below inside the capture. For 32 bits and first entry 45, the last entry
    // used is 45 + 2 * 31 = 107, and anything up to 109 entries is refused as too short.
    if (chars.size() <= 2 * width + first) {
      ReportMessage(MSG_PRG, 8503, operation.c_str());
      return leave();
    }
    // Entry first + 2k holds the k-th bit shifted out, bit k of the
    // register; the register text is most significant first.
    std::string value(width, '0');
    // With width 32, k = 0 reads entry 45 into value[31], the least significant place, and k = 31
    // reads entry 107 into value[0].
    for (size_t k = 0; k < width; ++k) value[width - 1 - k] = chars[first + 2 * k];
    if (!family->SetRegValue(type, value)) return leave();
  }
  // Comes after the value has been stored, since the leave program empties the capture stream the
  // read takes its bits from.
  if (bracket) WriteCfgRegVec(interp, cable);
  return true;
}

// The family object of an NW-series device, or null.
cfg::ConfigReg* NwSeriesFamily(const ChipType& chip) {
  // Null tells NwSeriesOperateReg that the device has no recorded-SVF way. The vector families are
  // listed by name instead of under a default label, so a compiler can warn when a new RegSet
  // value is not handled.
  switch (FamilyRowOf(chip).reg_set) {
    case RegSet::kKv7000: return configRegKV7000();
    case RegSet::kKv9000: return configRegKV9000();
    case RegSet::kKv9100: return configRegKV9100();
    case RegSet::kNw2p100: return configRegNW2A100P();
    case RegSet::kNw2p35: return configRegNW2P35();
    case RegSet::kNw2p55: return configRegNW2P55();
    case RegSet::kNw2: return configRegNW2();
    case RegSet::kNw5: return configRegNW5();
    case RegSet::kMz6: return configRegMZ6();
    case RegSet::kJtag:
    case RegSet::kTr8:
    case RegSet::kKv4030: break;
  }
  return nullptr;
}

}  // namespace

bool ReadCfgRegVec(Tcl_Interp* interp, bool select, int cable) {
  CableHold hold;
  if (!TakeCable(hold)) return false;
  EmptyStreams();
  // The TAP state left by an earlier play is not known here, so the program begins by stepping to
  // reset and only then goes to idle for the 1000-clock wait.
  for (int i = 0; i < 10; ++i) BIT2VEC::TapStep(TAP_RESET);
  BIT2VEC::TapStep(TAP_IDLE);
  BIT2VEC::RunTest(1000);
  BIT2VEC::TapStep(TAP_IDLE);
  // VectorOperateReg passes the inverse of `alternate_entry`, so the usual entry is 0x31 and the
  // alternate one 0x30.
  BIT2VEC::ShiftIR(select ? "00110001" : "00110000", "TDI", "", "TDO");
  BIT2VEC::RunTest(5);
  return PlayVectors(interp, cable);
}

// Only appends, so a caller can put the sequence at the end of a program it has already built.
// Emptying and playing the stream are left to the caller.
void AppendLeaveSequence() {
  BIT2VEC::ShiftIR("00110010", "TDI", "", "TDO");
  BIT2VEC::RunTest(15);
  BIT2VEC::ShiftIR("00111101", "TDI", "", "TDO");
  BIT2VEC::RunTest(15);
  BIT2VEC::ShiftIR("00011111", "TDI", "", "TDO");
  BIT2VEC::RunTest(50);
}

bool WriteCfgRegVec(Tcl_Interp* interp, int cable) {
  CableHold hold;
  if (!TakeCable(hold)) return false;
  // Any read-back not yet collected is lost here, so callers take their bits out before leaving.
  EmptyStreams();
  AppendLeaveSequence();
  return PlayVectors(interp, cable);
}

bool QvOperateReg(Tcl_Interp* interp, const std::string& operation, bool bracket, bool alternate_entry, int cable) {
  return VectorOperateReg(interp, configRegQV(), "QvOperateReg: ", operation, bracket, alternate_entry, cable);
}

bool OperateReg(Tcl_Interp* interp, const std::string& operation, const std::string& device, bool bracket,
                bool alternate_entry, int cable) {
  // The family is looked up from the device name; a null result is not handled here but is turned
  // into PRG-8501 by VectorOperateReg.
  return VectorOperateReg(interp, GetConfigRegFromChipType(device), "OperateReg: ", operation, bracket,
                          alternate_entry, cable);
}

bool Tr6OperateReg(Tcl_Interp* interp, const std::string& operation, bool bracket, bool alternate_entry, int cable) {
  return VectorOperateReg(interp, configRegTR6(), "Tr6OperateReg: ", operation, bracket, alternate_entry, cable);
}

bool Tr7OperateReg(Tcl_Interp* interp, const std::string& operation, bool bracket, bool alternate_entry, int cable,
                   const std::string& device) {
  // TR8 dies share this entry point with TR7 but have their own family object and message tag.
  // Callers that later read the register must pick the object by the same test.
  if (FamilyRowOf(ChipType(device)).reg_set == RegSet::kTr8)
    return VectorOperateReg(interp, configRegTR8(), "Tr8OperateReg: ", operation, bracket, alternate_entry, cable);
  return VectorOperateReg(interp, configRegTR7(), "Tr7OperateReg: ", operation, bracket, alternate_entry, cable);
}

namespace {

// FEATURE_ROW "boot_mode" by the STATUS boot fields.
struct BootModeRow {
  // The three status fields are compared as bit text, so they must have the same number of
  // characters as GetFieldValue gives.
  const char* msel;
  const char* dual;
  const char* quad;
  const char* boot_mode;
};
// A row applies only when all three fields match. With msel "010", the dual flag gives "010010",
// the quad flag "100010" and neither "000010"; both flags together have no row and end in
// PRG-8507.
constexpr BootModeRow kBootModeRows[] = {
    {"111", "0", "0", "110000"}, {"110", "0", "0", "110110"}, {"011", "0", "0", "110101"},
    {"010", "0", "0", "000010"}, {"010", "1", "0", "010010"}, {"010", "0", "1", "100010"},
};

// Derives FEATURE_ROW from STATUS in the family object only; nothing is written to the device.
// `read_status` must fill the STATUS register of the same object that is passed as `family`. The
// cable is taken before that read and kept until the fields are set.
bool FeatureRowFromStatus(cfg::ConfigReg* family, const char* tag, const std::function<bool()>& read_status) {
  CableHold hold;
  if (!TakeCable(hold)) return false;
  if (!family || !read_status()) return false;
  const std::pair<cfg::RegType, const char*> fields[] = {
      {cfg::REG_STATUS, "msel[2:0]"},     {cfg::REG_STATUS, "spi_dual_boot"},      {cfg::REG_STATUS, "spi_quad_boot"},
      {cfg::REG_STATUS, "hswapen"},       {cfg::REG_FEATURE_ROW, "hswapen"},       {cfg::REG_FEATURE_ROW, "boot_mode"}};
  // The fields are all checked before the first one is set, so a family object lacking one of them
  // keeps its FEATURE_ROW unchanged.
  for (const auto& [type, name] : fields)
    if (!family->HasField(type, name)) {
      ReportMessage(MSG_PRG, 8506, tag);
      return false;
    }
  std::string msel, dual, quad, hswapen;
  family->GetFieldValue(cfg::REG_STATUS, "msel[2:0]", msel, true);
  family->GetFieldValue(cfg::REG_STATUS, "spi_dual_boot", dual, true);
  family->GetFieldValue(cfg::REG_STATUS, "spi_quad_boot", quad, true);
  family->GetFieldValue(cfg::REG_STATUS, "hswapen", hswapen, true);
  // The two registers use opposite senses: STATUS "0" becomes FEATURE_ROW "1", and anything else
  // becomes "0".
  family->SetFieldValue(cfg::REG_FEATURE_ROW, "hswapen", hswapen == "0" ? "1" : "0", true);
  for (const BootModeRow& r : kBootModeRows)
    if (msel == r.msel && dual == r.dual && quad == r.quad) {
      family->SetFieldValue(cfg::REG_FEATURE_ROW, "boot_mode", r.boot_mode, true);
      return true;
    }
  ReportMessage(MSG_PRG, 8507, tag);
  return false;
}

}  // namespace

bool TR6ReadFeatureRow(Tcl_Interp* interp, int cable) {
  // The status read is played without the enter and leave sequences, so a caller that needs them
  // plays them around this call.
  return FeatureRowFromStatus(configRegTR6(), "TR6ReadFeatureRow:",
                              [&] { return Tr6OperateReg(interp, "read_status", false, false, cable); });
}

bool TR7ReadFeatureRow(Tcl_Interp* interp, int cable, const std::string& device) {
  const bool tr8 = FamilyRowOf(ChipType(device)).reg_set == RegSet::kTr8;
  // The cast gives both branches of the conditional one base pointer type. The device test here
  // matches the one in Tr7OperateReg, so the object that is read is also the one that is decoded.
  return FeatureRowFromStatus(tr8 ? static_cast<cfg::ConfigReg*>(configRegTR8()) : configRegTR7(),
                              tr8 ? "TR8ReadFeatureRow:" : "TR7ReadFeatureRow:",
                              [&] { return Tr7OperateReg(interp, "read_status", false, false, cable, device); });
}

bool MZ5OperateReg(Tcl_Interp* interp, const std::string& operation, bool bracket, bool alternate_entry, int cable) {
  return VectorOperateReg(interp, configRegMZ5(), "MZ5OperateReg: ", operation, bracket, alternate_entry, cable);
}

bool Kv4030OperateReg(Tcl_Interp* interp, const std::string& operation, const std::string& device, bool bracket,
                      bool alternate_entry, int cable) {
  cfg::ConfigReg* family = GetKv4030ConfigReg(ChipType(device));
  static constexpr const char* kTag = "Kv4030OperateReg: ";
  // The STATUS1 flag can be passed as true for the other operations, because VectorOperateReg acts
  // on it only when the operation resolves to REG_STATUS1. The USERCODE calls below re-enter this
  // function and end in this branch, so the recursion is one level deep.
  if (!IsEqualNoCase(operation, "read_status1"))
    return VectorOperateReg(interp, family, kTag, operation, bracket, alternate_entry, cable, true);
  // STATUS1 arrives through the USERCODE register: the USERCODE is read
  // into the register object first and written back afterwards; the cable
  // stays this operation's for all three programs.
  CableHold hold;
  if (!TakeCable(hold)) return false;
  // Must come first: the STATUS1 program overwrites the device's USERCODE, and the family object
  // is where the old value is kept meanwhile. Both USERCODE programs use the alternate entry,
  // 0x30.
  if (!Kv4030OperateReg(interp, "read_usercode", device, bracket, true, cable)) return false;
  if (!VectorOperateReg(interp, family, kTag, operation, bracket, alternate_entry, cable, true)) return false;
  // The STATUS1 read stores its result under its own register type, so the object still holds the
  // USERCODE read in the first step, and that value is written back.
  return Kv4030OperateReg(interp, "write_usercode", device, bracket, true, cable);
}

// The class picks the instruction sent ahead of the opcode: 1 leads to 0x30 and 2 to 0x31, while 0
// and 3 send none. 4 makes NwSeriesOperateReg refuse the operation.
uint32_t NwAccessClass(const std::map<std::string, std::string>& family_table, const std::string& operation) {
  uint32_t access = 4;
  try {
    access = cfg::GetJtagInstrClassIn(family_table, operation);
  } catch (const std::invalid_argument&) {
    return 4;
  }
  // The TRIM3 fallback applies only to an operation the family itself lists, so it never gives a
  // class to an instruction the device lacks.
  if (access != 4 || !family_table.count(operation)) return access;
  // The TRIM3 instructions have no class in the instruction code table.
  static const std::map<std::string, uint32_t> kTrim3 = {{"read_trim3", 2}, {"write_trim3", 1}};
  const auto it = kTrim3.find(operation);
  return it == kTrim3.end() ? 4 : it->second;
}

// Checks come first and recording second: family, opcode, access class, register type, width and,
// where the family needs it, the chain position are settled before the engine is reset. A refusal
// therefore leaves the engine's previous program as it was.
bool NwSeriesOperateReg(Tcl_Interp* interp, const std::string& operation, const std::string& device, int cable,
                        const ChainInfo* position) {
  static constexpr const char* kTag = "NwSeriesOperateReg: ";
  CableHold hold;
  if (!TakeCable(hold)) return false;
  const ChipType chip(device);
  cfg::ConfigReg* family = NwSeriesFamily(chip);
  if (!family) {
    // The device name is cut to 200 characters to bound the length of the message.
    const std::string text = "Current device: " + device.substr(0, 200) + " not support operate register.";
    ReportMessage(MSG_PRG, 8000, text.c_str());
    return false;
  }
  const auto inst = family->inst_map.find(operation);
  if (inst == family->inst_map.end()) {
    ReportMessage(MSG_PRG, 8501, operation.c_str());
    return false;
  }
  const uint32_t access = NwAccessClass(family->inst_map, operation);
  if (access == 4) {
    const std::string text = kTag + operation + " (instruction " + inst->second + ") of " + device.substr(0, 200) +
                             " has no access class: nothing is sent.";
    ReportMessage(MSG_PRG, 8000, text.c_str());
    return false;
  }
  cfg::RegType type = 0;
  if (!GetOperateRegType(operation, type)) {
    ReportMessage(MSG_PRG, 8501, operation.c_str());
    return false;
  }
  std::string bits;
  // For a read only the length of this text matters, as a check that the register object fits the
  // operation; the scan itself shifts in ones.
  if (!family->GetRegValue(type, bits)) return false;
  const size_t width = SvfWidth(operation);
  const bool secret = operation == kMfgKeyOperation;
  if (bits.size() != width) {
    ReportBadWidth(kTag, operation, bits);
    SecureWipe(bits);
    return false;
  }
  // Wiping on this path matters because `bits` may already hold the manufacturing key.
  if (FamilyRowOf(chip).ChainPositioned()) {
    std::string name;
    uint32_t idcode = 0;
    if (!CheckChainPosition(interp, name, idcode, cable, position)) {
      SecureWipe(bits);
      return false;
    }
  }

  cfg::Svf2Vec* engine = cfg::Svf2Vec::Instance();
  engine->Reset("NW2 Operate Register");
  engine->State(TAP_RESET);
  engine->State(TAP_IDLE);
  // Set before the first instruction scan, so the scans of this program are recorded for the
  // device's place on the chain. Without a result the engine's position is left alone.
  if (std::optional<ChainInfo> chain = GetScanChainForDevice(chip, position)) engine->SetChainPosition(*chain);
  if (access == 2) engine->SirValue(8, 0x31);
  if (access == 1) engine->SirValue(8, 0x30);
  engine->RunTest(5);
  // The table holds opcodes as binary text while the engine takes hex, so "00110001" is sent as
  // "31".
  engine->Sir(8, BinStrToHexStr(inst->second), "", "", "");
  engine->RunTest(5);
  const bool read = StartsWithRead(operation);
  const uint32_t n = static_cast<uint32_t>(width);
  if (read) {
    // One hex digit per four bits, rounded up: 16 bits give 4 digits, 32 give 8 and 64 give 16.
    engine->SdrReadback(n, std::string((width + 3) / 4, 'F'));
  } else {
    std::string hex = BinStrToHexStr(bits);
    if (secret)
      engine->SdrSecret(n, hex);
    else
      engine->Sdr(n, hex, "", "", "");
    SecureWipe(hex);
  }
  SecureWipe(bits);
  engine->RunTest(15);
  // Mirrors the entry above: only classes 1 and 2 sent an enable instruction, so only they send
  // 0x32 and then the all-ones instruction, which JTAG reserves for BYPASS.
  if (access == 1 || access == 2) {
    engine->SirValue(8, 0x32);
    engine->RunTest(15);
    engine->SirValue(8, 0xFF);
    engine->RunTest(50);
  }
  const bool played = PlaySvf(interp, cable);
  // The pins of a key write are not kept past the play.
  if (secret) engine->ReleasePins();
  // Tested after the pins are released, so a failed key write does not keep them either.
  if (!played) return false;
  if (!read) return true;

  std::vector<std::string> runs;
  engine->GetReadbackData(runs);
  // One read-back scan was recorded, so exactly one run of the full width is expected; anything
  // else can't be matched to the register.
  if (runs.size() != 1 || runs[0].size() != width) {
    ReportMessage(MSG_PRG, 8503, operation.c_str());
    return false;
  }
  // The run starts with the first bit shifted out, the least significant, while register text
  // starts with the most significant. A run of "1000" becomes "0001".
  std::string value(runs[0].rbegin(), runs[0].rend());
  return family->SetRegValue(type, value);
}

bool OperateRegByDevice(const OperateRegTable& table, Tcl_Interp* interp, const std::string& operation,
                        const ChainInfo* position) {
  // Chooses the way by family: NW registers go by recorded SVF, KV4030 by its own vector routine
  // and the rest by the general one. Both vector ways are bracketed, and a nonzero entry variant
  // selects the 0x30 entry.
  const ChipType chip(table.device());
  const FamilyRow& row = FamilyRowOf(chip);
  if (row.NwRegisters()) return NwSeriesOperateReg(interp, operation, table.device(), table.cable(), position);
  if (row.reg_set == RegSet::kKv4030)
    return Kv4030OperateReg(interp, operation, table.device(), true, table.entry_variant() != 0, table.cable());
  return OperateReg(interp, operation, table.device(), true, table.entry_variant() != 0, table.cable());
}
