/*
 * Reads and writes transceiver registers over JTAG, along one of three paths picked from the
 * device family. A register access resets the shared engine, records its shifts and waits, flushes
 * and plays; a read then turns the captured bits into a number. Field access is built on
 * whole-register access: read, mask, write back. The SRAM functions open and close their program
 * through the user-register helpers instead. The last two functions append to a program that the
 * caller starts and plays.
 */
#include "commands/regaccess/phy_access.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "arch/open_constants.h"
#include "bits/bit_text.h"
#include "bits/int_hex.h"
#include "commands/regbus/reg_access.h"
#include "commands/regaccess/user_register_script.h"
#include "config/svf/chain_info.h"
#include "config/svf/svf2vec.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace {

enum class Path { kSerdesTap, kApb, kPort };

Path CurrentPath() {
  switch (FamilyRowOf(CurrentQsxDevice()).serdes_path) {
    case SerdesPath::kSerdesTap: return Path::kSerdesTap;
    case SerdesPath::kApb: return Path::kApb;
    case SerdesPath::kPort: break;
  }
  return Path::kPort;
}

// Leading zeros matter, because callers join these words into shifts of a fixed 64 or 96 bits:
// 0x2A must give 0000002a. The buffer holds eight digits and the terminator.
std::string Word(uint32_t v) {
  char buf[9];
  snprintf(buf, sizeof buf, "%08x", v);
  return buf;
}

bool PortValueFits(uint32_t v, const char* what) {
  if (v <= 0xFFFF) return true;
  const std::string msg = std::string("the PHY port takes 16 bits, ") + what + " 0x" + Word(v) + " is too wide.";
  ReportMessage(MSG_PRG, 9531, msg.c_str());
  return false;
}

bool Played(int cable) { return RunCurrentSvfReported(cable); }

bool FieldFits(uint32_t width, uint32_t start) {
  // The second test catches a sum that wraps: width 0xFFFFFFFF at start 2 adds up to 1, which
  // passes the first test but is below start.
  if (static_cast<uint32_t>(start + width) <= 32 && start + width >= start) return true;
  char msg[128];
  snprintf(msg, sizeof msg, "Start bit index is: %d, width is: %d, setting overflow", static_cast<int>(start),
           static_cast<int>(width));
  ReportMessage(MSG_PRG, 8000, msg);
  return false;
}

// Width 8 at start 4 gives 0xFF << 4 = 0xFF0. Callers check the pair with FieldFits first.
uint32_t FieldMask(uint32_t width, uint32_t start) {
  if (width == 0) return 0;
  const uint64_t ones = (width >= 32) ? 0xFFFFFFFFull : ((uint64_t(1) << width) - 1);
  return static_cast<uint32_t>(ones << start);
}

}  // namespace

PhyAccessCounters& GetPhyAccessCounters() { return RegAccessState::Instance().phy_counts; }

bool ReadPhyConfigValue(uint32_t address, uint32_t& value, int cable) {
  const Path path = CurrentPath();
  // Checked before Reset, so a refused address leaves the engine's current program as it was.
  if (path == Path::kPort && !PortValueFits(address, "address")) return false;
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  e->Reset("ReadPhyConfigValue");
  switch (path) {
    case Path::kSerdesTap:
      OnSerdesChain(e);
      e->State(TAP_IDLE);
      e->RunTest(15);
      e->SirValue(4, 0x3);
      // The last argument is the direction: 0 asks for a read, with 0 as data, and
      // WritePhyConfigValue passes 1.
      e->Sdr(65, MakeSerdesAccessWord(address, 0, 0), "", "", "");
      e->RunTest(1000);
      e->SirValue(4, 0x6);
      e->SdrReadback(32, "FFFFFFFF");
      e->RunTest(15);
      break;
    case Path::kApb:
      OnQsxChain(e);
      e->State(TAP_IDLE);
      e->SirValue(8, 0x2A);
      e->RunTest(15);
      // Three words of 32 bits fill the 96-bit record: address, control word with the read flag,
      // sync word.
      e->Sdr(96, Word(address) + Word(QsxControlWord(GetCurrentSerdesId(), true)) + Word(arch_const::kAxisRecordSync),
             "", "", "");
      e->RunTest(15);
      e->SirValue(8, 0x2C);
      e->RunTest(50);
      e->SdrBits(std::string(32, '0'), "", "", std::string(32, '1'));
      e->RunTest(15);
      break;
    case Path::kPort:
      OnQsxChain(e);
      e->State(TAP_RESET);
      e->State(TAP_IDLE);
      e->RunTest(15);
      e->SirValue(8, 0x31);
      e->RunTest(15);
      // Puts command 3 above the address: 0x12 goes out as 0x30012. Adding works like an OR
      // because PortValueFits has kept the address within 16 bits.
      e->SdrValue(18, address + 0x30000);
      e->RunTest(200);
      e->SdrReadback(18, "0FFFF");
      e->RunTest(100);
      break;
  }
  e->FlushDelay();
  ++GetPhyAccessCounters().reads;
  if (!Played(cable)) return false;
  std::vector<std::string> runs;
  e->GetReadbackData(runs);
  // The program holds one capturing shift, so any other number of runs means that the result
  // cannot be matched to this read.
  if (runs.size() != 1 || runs[0].empty()) {
    char msg[96];
    snprintf(msg, sizeof msg, "fail to read the phy addr 0x%x register value.", address);
    ReportMessage(MSG_PRG, 9531, msg);
    return false;
  }
  // Captured bits come lowest first, while stoul wants the highest first: a run of 1100 becomes
  // 0011, which is 3.
  std::string r(runs[0].rbegin(), runs[0].rend());
  if (path == Path::kPort) r = r.substr(0, 16);
  // The highest bit is in front now, so cutting from the left keeps the low 32 bits.
  if (r.size() > 32) r = r.substr(r.size() - 32);
  value = static_cast<uint32_t>(std::stoul(r, nullptr, 2));
  return true;
}

bool PhyAddressFits(uint32_t address) { return CurrentPath() != Path::kPort || PortValueFits(address, "address"); }
bool PhyWriteFits(uint32_t address, uint32_t value) {
  return CurrentPath() != Path::kPort || (PortValueFits(address, "address") && PortValueFits(value, "value"));
}

bool CheckPhyDevice(int cable) {
  const QsxChainState& s = GetQsxChainState();
  // Uses the total and current position of the QSX state, so the check looks at the selected
  // device.
  const ChainInfo position(s.total, s.current);
  return CheckRegisterDevice(GetThreadInterp(), cable, &position);
}

bool WritePhyConfigValue(uint32_t address, uint32_t value, int cable) {
  const Path path = CurrentPath();
  if (path == Path::kPort && (!PortValueFits(address, "address") || !PortValueFits(value, "value"))) return false;
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  e->Reset("WritePhyConfigValue");
  switch (path) {
    case Path::kSerdesTap:
      e->State(TAP_IDLE);
      OnSerdesChain(e);
      e->SirValue(4, 0x3);
      e->Sdr(65, MakeSerdesAccessWord(address, value, 1), "", "", "");
      e->RunTest(15);
      break;
    case Path::kApb:
      OnQsxChain(e);
      e->State(TAP_IDLE);
      e->SirValue(8, 0x2A);
      e->RunTest(15);
      e->Sdr(96, Word(address) + Word(QsxControlWord(GetCurrentSerdesId(), false)) + Word(arch_const::kAxisRecordSync),
             "", "", "");
      e->RunTest(15);
      e->SirValue(8, 0x2B);
      e->RunTest(15);
      // The value travels in a record of its own under 0x2B, after the 0x2A record has named the
      // address and direction.
      e->Sdr(64, Word(value) + Word(arch_const::kAxisRecordSync), "", "", "");
      e->RunTest(1000);
      break;
    case Path::kPort:
      OnQsxChain(e);
      e->State(TAP_RESET);
      e->State(TAP_IDLE);
      e->RunTest(15);
      e->SirValue(8, 0x31);
      e->RunTest(15);
      // Command 0 leaves the address as it is. The data follows with command 1, so the value 5
      // goes out as 0x10005.
      e->SdrValue(18, address);
      e->RunTest(15);
      e->SdrValue(18, value + 0x10000);
      e->RunTest(100);
      break;
  }
  e->FlushDelay();
  ++GetPhyAccessCounters().writes;
  return Played(cable);
}

bool ReadPhyConfigBits(uint32_t address, uint32_t& field, uint32_t width, uint32_t start, int cable) {
  if (!FieldFits(width, start)) return false;
  uint32_t v = 0;
  if (!ReadPhyConfigValue(address, v, cable)) return false;
  // With v = 0xABCD, width 8 and start 4, the mask 0xFF0 leaves 0xBC0 and the shift gives 0xBC.
  // Width 0 is split off because start may then be 32, and shifting a 32-bit value by 32 is
  // undefined.
  field = width == 0 ? 0 : (v & FieldMask(width, start)) >> start;
  return true;
}

bool WritePhyConfigBits(uint32_t address, uint32_t field, uint32_t width, uint32_t start, int cable) {
  if (!FieldFits(width, start)) return false;
  uint32_t v = 0;
  // A failed read ends the call before anything is written, as the bits around the field would be
  // unknown.
  if (!ReadPhyConfigValue(address, v, cable)) return false;
  const uint32_t mask = FieldMask(width, start);
  // FieldFits lets start 32 through when width is 0, and that shift would be undefined.
  const uint32_t shifted = start >= 32 ? 0 : (field << start);
  // Writing 0x12 to width 8 at start 4 of 0xABCD joins 0x120 and 0xA00D into 0xA12D. Field bits
  // beyond the width are masked off. Read and write are two separate plays, so a change the device
  // makes in between is overwritten.
  return WritePhyConfigValue(address, (mask & shifted) | (~mask & v), cable);
}

namespace {

bool AllSame(const std::string& bits, char c) { return !bits.empty() && bits.find_first_not_of(c) == std::string::npos; }

// The SRAM's command word: register 0x80001, the control value of the
// target and the sync word, as hex text.
std::string SramCommand(bool read, const std::string& target) {
  // With target "180" a read gives 00080001 80002180 CC55AA33, and a write has 00002180 in the
  // middle. The target must be three hex digits to keep the record at 24 digits, or 96 bits.
  return std::string(read ? "0008000180002" : "0008000100002") + target + "CC55AA33";
}

}  // namespace

bool ReadPhySram(int cable, std::string& value_bits, const std::string& target) {
  ChainInfo chain = QsxChain();
  cfg::Svf2Vec* e = OpenUserRegister(chain, {"Read Phy Sram value", true, 2, true});
  e->SirValue(8, 0x2A);
  e->RunTest(15);
  const std::string command = SramCommand(true, target);
  e->Sdr(static_cast<int>(4 * command.size()), command, "", "", "");
  e->RunTest(15);
  e->SirValue(8, 0x2C);
  e->RunTest(15);
  e->SdrReadback(32, "FFFFFFFF");
  e->RunTest(15);
  CloseUserRegister(e);
  if (!Played(cable)) return false;
  std::vector<std::string> runs;
  e->GetReadbackData(runs);
  // Two runs are expected, the IDCODE and then the data word. The count is tested first because it
  // guards the indexing after it.
  if (runs.size() != 2 || AllSame(runs[0], '1') || AllSame(runs[0], '0') || runs[1].size() != 32) {
    ReportMessage(MSG_PRG, 9531, "fail to read phy sram value.");
    return false;
  }
  // Left in shift order, the order WritePhySram takes, so a value read can be written back
  // unchanged.
  value_bits = runs[1];
  return true;
}

bool WritePhySram(int cable, const std::string& value_bits, const std::string& target) {
  ChainInfo chain = QsxChain();
  cfg::Svf2Vec* e = OpenUserRegister(chain, {"Write Phy Sram value"});
  e->SirValue(8, 0x2A);
  e->RunTest(15);
  const std::string command = SramCommand(false, target);
  e->Sdr(static_cast<int>(4 * command.size()), command, "", "", "");
  e->RunTest(15);
  e->SirValue(8, 0x2B);
  e->RunTest(15);
  // Reversed because the hex text starts with the highest bit: a 1 followed by 31 zeros becomes
  // 00000001. With 32 value bits the sync word makes it 64 bits.
  const std::string data = BinStrToHexStr(std::string(value_bits.rbegin(), value_bits.rend())) + "CC55AA33";
  e->Sdr(static_cast<int>(4 * data.size()), data, "", "", "");
  e->RunTest(15);
  CloseUserRegister(e);
  return Played(cable);
}

void PhyApbAccess(uint32_t reg, uint32_t data, bool read) {
  // Neither the chain position nor the TAP state is set here, so the caller must have recorded
  // both.
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  e->SirValue(8, 0x2A);
  e->RunTest(15);
  // Register 0x10 is addressed as 0xC0000010.
  e->Sdr(96, Word(0xC0000000u | reg) + Word(QsxControlWord(GetCurrentSerdesId(), read)) +
                 Word(arch_const::kAxisRecordSync),
         "", "", "");
  if (read) {
    e->SirValue(8, 0x2C);
    e->RunTest(50);
    e->SdrBits(std::string(32, '0'), "", "", std::string(32, '1'));
    e->RunTest(15);
  } else {
    e->SirValue(8, 0x2B);
    e->RunTest(15);
    e->Sdr(64, Word(data) + Word(arch_const::kAxisRecordSync), "", "", "");
    e->RunTest(1000);
  }
}

void WriteBankApbRegister(uint32_t address, uint32_t bank_code, uint32_t data) {
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  e->SirValue(8, 0x2A);
  e->RunTest(15);
  // The control word is built here without QsxControlWord, so the current SerDes plays no part.
  // Bank code 0x180 gives 0x40002180.
  e->Sdr(96, Word(address) + Word(0x40002000u | bank_code) + Word(arch_const::kAxisRecordSync), "", "", "");
  e->SirValue(8, 0x2B);
  e->RunTest(15);
  // No wait follows the data, unlike the write in PhyApbAccess; a caller that needs one must
  // append it.
  e->Sdr(64, Word(data) + Word(arch_const::kAxisRecordSync), "", "", "");
}
