/*
 * Builds and plays the JTAG programs that put a device into transceiver access mode and take it
 * out again. The device's serdes_path and serdes_ctrl1 choose between control register updates,
 * serdes TAP steps and APB accesses. Every program is assembled in the one shared Svf2Vec instance
 * and then played, so a program must be played, and its captures fetched, before the next one is
 * opened. SetPhyJtagSel and SetPhyCrParaSel come first and ResetApbAccess last; between them the
 * transceiver state carries the used banks and the saved download control.
 */
#include "commands/regaccess/serdes_modes.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "arch/chip_type.h"
#include "bits/bit_text.h"
#include "commands/regaccess/phy_access.h"
#include "commands/regbus/reg_access.h"
#include "commands/regaccess/serdes_banks.h"
#include "commands/regaccess/user_register_script.h"
#include "config/svf/chain_info.h"
#include "config/svf/svf2vec.h"
#include "config/svf/svf_on_cable.h"
#include "ui/message.h"

namespace {

void Error(const char* text) { ReportMessage(MSG_PRG, 8000, text); }

bool Played(int cable) { return RunCurrentSvfReported(cable); }

bool AllSame(const std::string& bits, char c) { return !bits.empty() && bits.find_first_not_of(c) == std::string::npos; }

bool ApbDie(const ChipType& d) { return FamilyRowOf(d).serdes_path == SerdesPath::kApb; }

// The KV7000 generation reaches its serdes through the serdes TAP.
bool SerdesTapDie(const ChipType& d) { return FamilyRowOf(d).serdes_path == SerdesPath::kSerdesTap; }

// Character i becomes bit i, so "0100" gives 2; characters past the 32nd are ignored.
uint32_t BitsValue(const std::string& shift_order) {
  uint32_t v = 0;
  for (size_t i = 0; i < shift_order.size() && i < 32; ++i)
    if (shift_order[i] == '1') v |= 1u << i;
  return v;
}

std::string ValueBits(uint32_t v) {
  std::string bits(32, '0');
  for (int i = 0; i < 32; ++i)
    if ((v >> i) & 1u) bits[i] = '1';
  return bits;
}

// For display only: the register texts hold bit 0 first, while messages show bit 31 first.
std::string MsbFirst(const std::string& shift_order) { return std::string(shift_order.rbegin(), shift_order.rend()); }

void ReportChange(const char* head, const std::string& old_bits, const std::string& new_bits) {
  const std::string text = head + MsbFirst(old_bits) + " to\n\t" + MsbFirst(new_bits);
  ReportMessage(MSG_PRG, 0, text.c_str());
}

// The KV7000 banks that the last design read does not use, by bank number.
std::vector<SerdesBank> UnusedKv7000Banks() {
  // Compares by bank number with the rows left by GetUsedSerdesBanks. If no design has been read
  // the list is empty and all seven banks count as unused.
  const std::vector<SerdesBank>& used = GetTransceiverState().used_banks;
  std::vector<SerdesBank> out;
  for (const SerdesBank& b : kKv7000BankCodes)
    if (std::none_of(used.begin(), used.end(), [&](const SerdesBank& u) { return u.bank == b.bank; })) out.push_back(b);
  std::sort(out.begin(), out.end(), [](const SerdesBank& a, const SerdesBank& b) { return a.bank < b.bank; });
  return out;
}

// These are banks 5 and 6. Their second preparing write goes to address 0 instead of 0xC0000001,
// and on release they get no second write.
bool KeepsAddressZero(uint32_t code) { return code == 0x182 || code == 0x103; }

// The shared body of the two register reads, up to the play.
bool ReadCtrl(int cable, std::string& value, bool check_idcode) {
  if (!Played(cable)) return false;
  std::vector<std::string> runs;
  cfg::Svf2Vec::Instance()->GetReadbackData(runs);
  // The program captures twice: the IDCODE first, then the 32-bit register. Callers index and
  // rewrite the value as 32 characters, so any other length is refused here.
  if (runs.size() != 2 || runs[1].size() != 32 ||
      (check_idcode && (AllSame(runs[0], '1') || AllSame(runs[0], '0')))) {
    ReportMessage(MSG_PRG, 9531, "fail to read the control register value.");
    return false;
  }
  value = runs[1];
  return true;
}

// A control register read in the bracket: its instruction and 32 bits captured.
void ReadCtrlBody(cfg::Svf2Vec* e, uint32_t instruction) {
  e->SirValue(8, instruction);
  e->RunTest(15);
  e->SdrReadback(32, "FFFFFFFF");
  e->RunTest(15);
}

}  // namespace

bool ReadDeviceCtrlReg(int cable, std::string& value, const ChipType& device, ChainInfo& chain, bool reset_first) {
  const bool ctrl1 = FamilyRowOf(device).serdes_ctrl1;
  cfg::Svf2Vec* e = OpenUserRegister(
      chain, {ctrl1 ? "Read Control1 Register value" : "Read Control2 Register value", reset_first, 4, true, 15});
  // Reads use instruction 0x44 for CTRL1 and 0x45 for CTRL2; the matching writes in CtrlWriteTail
  // use 0x41 and 0x42.
  ReadCtrlBody(e, ctrl1 ? 0x44 : 0x45);
  CloseUserRegister(e);
  return ReadCtrl(cable, value, !SerdesTapDie(device));
}

bool ReadCtrl1Reg(int cable, std::string& value) {
  ChainInfo chain = QsxChain();
  cfg::Svf2Vec* e = OpenUserRegister(chain, {"Read Control1 Register value", true, 2, true});
  ReadCtrlBody(e, 0x44);
  CloseUserRegister(e);
  return ReadCtrl(cable, value, true);
}

namespace {

void CtrlWriteTail(cfg::Svf2Vec* e, bool ctrl1, uint32_t value) {
  e->SirValue(8, ctrl1 ? 0x41 : 0x42);
  e->RunTest(15);
  e->SdrValue(32, value);
  e->RunTest(15);
  CloseUserRegister(e);
}

}  // namespace

bool WriteDeviceCtrlReg(const std::string& value, int cable, const ChipType& device, ChainInfo& chain, bool prepare) {
  const bool ctrl1 = FamilyRowOf(device).serdes_ctrl1;
  cfg::Svf2Vec* e = OpenUserRegister(chain, {ctrl1 ? "Write Control1 Register value: " : "Write Control2 Register value: ",
                                              false, 2, false, 0, ctrl1 ? 0x30u : 0x31u});
  if (SerdesTapDie(device) && prepare) {
    const std::vector<SerdesBank> unused = UnusedKv7000Banks();
    // All unused banks get the first write before any gets the second. Both passes go into the
    // program ahead of the control register write, so they take effect before the mode changes.
    for (const SerdesBank& b : unused) WriteBankApbRegister(0xC0000000u, b.code, 1);
    for (const SerdesBank& b : unused) WriteBankApbRegister(KeepsAddressZero(b.code) ? 0 : 0xC0000001u, b.code, 1);
  }
  CtrlWriteTail(e, ctrl1, BitsValue(value));
  return Played(cable);
}

bool WriteCtrl1Reg(const std::string& value, int cable) {
  ChainInfo chain = QsxChain();
  cfg::Svf2Vec* e = OpenUserRegister(chain, {"Write Control1 Register value: ", true, 2, false, 0, 0x30});
  CtrlWriteTail(e, true, BitsValue(value));
  return Played(cable);
}

bool SetPhyJtagSel(uint32_t value, int cable, const std::string& device) {
  if (device.empty()) {
    Error("Write ctrl reg fail since device name is empty.");
    return false;
  }
  const ChipType d(device);
  // Nothing is played for an APB device: the id is only stored, and the mode switch itself happens
  // later in SetPhyCrParaSel.
  if (ApbDie(d)) {
    SetCurrentSerdesId(static_cast<int>(value));
    return true;
  }
  ChainInfo chain = QsxChain();
  std::string old_bits;
  // The register is read first so that only the selection field changes; the other bits are
  // written back as they were.
  if (!ReadDeviceCtrlReg(cable, old_bits, d, chain, true)) return false;
  const bool tap = SerdesTapDie(d), ctrl1 = FamilyRowOf(d).serdes_ctrl1;
  // A serdes TAP device always gets 2 here, whatever the caller passed; other devices take the low
  // four bits of the value.
  const uint32_t g = tap ? 2 : (value & 0xFu);
  uint32_t v = BitsValue(old_bits);
  if (ctrl1) {
    // Only two bits fit in the field: value 1 sets bit 27 and clears bit 28.
    v = (v & ~(3u << 27)) | ((g & 3u) << 27);
  } else {
    const uint32_t k = tap ? 3 : 8;
    const uint32_t mask = (1u << k) - 1;
    // With the 3-bit mask an old low byte of 0x7D becomes 0x7A. With the 8-bit mask and value 3 it
    // becomes 0x03, since bits 7 to 4 are cleared as well.
    v = (v & ~mask) | (g & mask);
  }
  const std::string new_bits = ValueBits(v);
  if (!WriteDeviceCtrlReg(new_bits, cable, d, chain, true)) return false;
  ReportChange(ctrl1 ? "write ctrl1[31:0] for phy_jtag_sel(ctrl1[28:27]): value has been changed from\n\t"
                            : "write ctrl2[31:0] for phy_jtag_sel(ctrl2[7:0]): value has been changed from\n\t",
               old_bits, new_bits);
  return true;
}

bool SetPhyCrParaSel(uint32_t value, int serdes_id, int cable, const std::string& device) {
  if (device.empty()) {
    Error("Write ctrl reg fail since device name is empty.");
    return false;
  }
  const ChipType d(device);
  // Only the CTRL1 path uses the value; the other paths work from serdes_id. The TAP and APB paths
  // store the id before they play anything.
  if (FamilyRowOf(d).serdes_ctrl1) return SetCtrl1CrParaSel(value, cable);
  if (SerdesTapDie(d)) {
    SetCurrentSerdesId(serdes_id);
    return SetPcsPmaJtagReg(cable);
  }
  if (ApbDie(d)) {
    SetCurrentSerdesId(serdes_id);
    return PhyCoreDownloadCtrl(true, cable);
  }
  return ClearPhyRegCrParaSel(static_cast<uint32_t>(serdes_id), cable);
}

bool SetCtrl1CrParaSel(uint32_t value, int cable) {
  std::string old_bits;
  if (!ReadCtrl1Reg(cable, old_bits)) return false;
  // Replaces bits 19 to 16 only: value 5 turns 0x000F0000 into 0x00050000.
  const uint32_t v = (BitsValue(old_bits) & ~(0xFu << 16)) | ((value & 0xFu) << 16);
  const std::string new_bits = ValueBits(v);
  if (!WriteCtrl1Reg(new_bits, cable)) return false;
  ReportChange("write ctrl1[31:0] for phy_cr_para_sel(ctrl1[19:16]): value has been changed from\n\t", old_bits,
               new_bits);
  return true;
}

bool ClearPhyRegCrParaSel(uint32_t serdes_id, int cable) {
  const std::string target = SerdesIdText(serdes_id);
  if (serdes_id & 0x8u) {
    Error("serdes_id input error");
    return false;
  }
  std::string old_bits;
  if (!ReadPhySram(cable, old_bits, target)) return false;
  std::string new_bits = old_bits;
  // The text is in shift order, so character 10 is register bit 10; the rest is written back
  // unchanged.
  if (new_bits.size() > 10) new_bits[10] = '0';
  if (!WritePhySram(cable, new_bits, target)) return false;
  ReportChange("phy 80001 register[31:0] for phy_cr_para_sel(register[10]): value has been changed from\n\t",
               old_bits, new_bits);
  return true;
}

// Saving enters the mode and restoring leaves it, so the two calls must be paired: the restore
// writes back whatever the last save stored in the transceiver state.
bool PhyCoreDownloadCtrl(bool save, int cable) {
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  e->Reset("");
  OnQsxChain(e);
  if (save) e->State(TAP_RESET);
  e->State(TAP_IDLE);
  TransceiverState& state = GetTransceiverState();
  if (save) {
    e->SirValue(8, 0xFF);
    e->SirValue(8, 0xFF);
    e->SirValue(8, 0x31);
    e->RunTest(3000);
    // The read is queued ahead of the write of 8, so the capture holds the value from before this
    // change.
    PhyApbAccess(0x17, 0, true);
    PhyApbAccess(0x17, 8, false);
  } else {
    // The old value goes back before instruction 0x32 is shifted, the reverse of the save, where
    // 0x31 comes ahead of the register accesses.
    PhyApbAccess(0x17, state.saved_download_ctrl, false);
    e->SirValue(8, 0xFF);
    e->RunTest(15);
    e->SirValue(8, 0x32);
    e->RunTest(3000);
    e->SirValue(8, 0xFF);
    e->RunTest(15);
  }
  e->FlushDelay();
  if (!Played(cable)) return false;
  if (save) {
    std::vector<std::string> runs;
    e->GetReadbackData(runs);
    if (runs.empty()) {
      // With no capture to keep, 3 is stored, and the later restore writes that.
      state.saved_download_ctrl = 3;
    } else {
      const std::string msb = MsbFirst(runs[0]);
      if (LoggingOption) {
        const std::string text = "phy_core_download_ctrl_ad read back value is: " + BinStrToHexStr(msb);
        ReportMessage(MSG_PRG, 1000, text.c_str());
      }
      state.saved_download_ctrl = BitsValue(runs[0]);
    }
  }
  return true;
}

bool SetPcsPmaJtagReg(int cable) {
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  e->Reset("SetPcsPmaJtagReg");
  e->State(TAP_IDLE);
  OnSerdesChain(e);
  struct Step {
    uint32_t instr, bits, value;
  } steps[] = {{0x4, 1, 0}, {0x4, 1, 1}, {0x5, 3, 1}, {0x5, 3, 5}, {0x5, 3, 7}};
  for (const Step& s : steps) {
    e->SirValue(4, s.instr);
    e->SdrValue(s.bits, s.value);
    e->RunTest(100);
  }
  e->FlushDelay();
  return Played(cable);
}

bool ResetApbAccess(int cable, const std::string& device) {
  if (device.empty()) return false;
  const ChipType d(device);
  if (SerdesTapDie(d)) {
    cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
    e->Reset("Reset apb access");
    e->State(TAP_IDLE);
    OnSerdesChain(e);
    // Undoes SetPcsPmaJtagReg in the opposite order: the 3-bit register goes to 2 first, then the
    // single bit returns to 0.
    e->SirValue(4, 0x5);
    e->SdrValue(3, 2);
    e->RunTest(100);
    e->SirValue(4, 0x4);
    e->SdrValue(1, 0);
    e->RunTest(100);
    e->FlushDelay();
    if (!Played(cable)) return false;
    ChainInfo chain = QsxChain();
    std::string bits;
    if (!ReadDeviceCtrlReg(cable, bits, d, chain, false)) return false;
    // SetPhyJtagSel left 010 in the low three bits, so clearing bits 0 and 1 brings the field to
    // 000. ReadDeviceCtrlReg succeeds only with 32 characters, which makes the indexing valid.
    bits[0] = bits[1] = '0';
    // Passing false for prepare leaves out the bank writes of 1; the program that follows writes 0
    // to those banks instead.
    if (!WriteDeviceCtrlReg(bits, cable, d, chain, false)) return false;
    // Placed on the chain too, as every other program of the sequence is.
    ChainInfo qsx = QsxChain();
    OpenUserRegister(qsx, {"Reset serdes value", false});
    const std::vector<SerdesBank> unused = UnusedKv7000Banks();
    for (const SerdesBank& b : unused) WriteBankApbRegister(0xC0000000u, b.code, 0);
    for (const SerdesBank& b : unused)
      if (!KeepsAddressZero(b.code)) WriteBankApbRegister(0xC0000001u, b.code, 0);
    CloseUserRegister(e);
    if (!Played(cable)) return false;
    // Reached only when every play succeeded; an earlier failure returns with the link still kept
    // and the counters not cleared.
    CloseKeptCableLink();
  } else if (ApbDie(d)) {
    if (!PhyCoreDownloadCtrl(false, cable)) return false;
    CloseKeptCableLink();
  }
  PhyAccessCounters& counts = GetPhyAccessCounters();
  if (LoggingOption) {
    const std::string text = "Total read times: " + std::to_string(counts.reads) +
                             ", total write times: " + std::to_string(counts.writes);
    ReportMessage(MSG_PRG, 1000, text.c_str());
  }
  // Zeroed for every device family, including those with nothing to release, so the next sequence
  // counts from zero.
  counts = PhyAccessCounters{};
  return true;
}
