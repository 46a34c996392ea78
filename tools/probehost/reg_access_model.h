// Registers behind a simulated device's main TAP that the register-access
// commands reach (README.md in this folder):
//
// - the AXIS/APB bridge of the NW-class, KV7000 and KV9 devices: opened and
//   closed by 64-bit words under 0x80 (kAxisBridgeEnableWord /
//   kAxisBridgeReleaseWord); 0x2A takes a 96-bit command (A, B, sync), 0x2B
//   a 64-bit write (D, sync), 0x2C gives the 32-bit result of the last read
//   command.  B & 0xFFF names the target block, B bit 31 asks for a read;
//   A with both top bits set names control register A & 0x3FFFFFFF of the
//   target.  Records without the sync word 0xCC55AA33 are ignored (and
//   logged); while the bridge is closed the records are not this model's
//   (the configuration model's AXIS/ERAM slaves, or BYPASS, take them).
// - the register-access data register of a device that the chain file
//   gives "reg_access": data (32 bits), an optional mode bit, an address of
//   "addr_len" bits, a 2-bit operation ("10" write, "01" read), most
//   significant first.  A read fills the data field of the next capture.
//   Selected while no instruction was shifted since Test-Logic-Reset
//   (default), under the instruction "instr", or, with "behind_bypass",
//   after the one-bit BYPASS register while the store's CTRL2 holds 0x7C01.
//
// - the 18-bit PHY port under 0x31 of a device that the chain file gives
//   "phy_port" (register values by address): bits 17:16 command (0 address,
//   1 data written at the address, 3 read), bits 15:0 address or data; a
//   read fills bits 15:0 of the next capture.
// - the processing-system TAP of the KV9 devices (a chain-file device given
//   "ps_tap", 4-bit IR, listed after its main TAP): under 0xA a 67-bit APB
//   word (data 66:35, 0, address 33:2, "01" read / "10" write); a read fills
//   the data field of the next capture.  Register values from the node's
//   "ps_tap": {"registers": {...}, "efuse": [cells]}; its eFuse array and
//   controller are ps_efuse_model.h.
// - the ADC port of the KV9 main TAPs ("adc": register values): 0x76 takes
//   a 16-bit address word (address 15:8, access byte 7:0), 0x77 a 24-bit
//   data word (data 23:8, access byte), 0x78 gives the addressed register
//   in 16 bits.  Words without kAdcAccessByte are ignored; the port is deaf
//   (ignores words, reads 0) while bit 31 of the PS register 0xF840B000 of
//   the device's PS TAP is set.
//
// Every register write, and every ignored record, is a scan-log line
// ("AXIS ..." / "REGACCESS ..." / "PHYPORT ...").
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/property_tree/ptree_fwd.hpp>

#include "eye_scan_model.h"
#include "ps_efuse_model.h"

namespace probehost {

class RegisterFile;

class RegAccessModel {
 public:
  // The model of a device (its chain-file node may be null): null when the
  // device has neither a bridge nor a "reg_access" register; `error` set
  // (and null) for a bad node.
  static std::unique_ptr<RegAccessModel> ForDevice(const std::string& name, const boost::property_tree::ptree* node,
                                                   std::string& error);

  void SetLog(FILE* log, size_t device) {
    log_ = log;
    device_ = device;
    if (ps_efuse_) ps_efuse_->SetLog(log, device);
  }
  void TapReset() { since_reset_ = true; }
  void Instruction(uint32_t instr) {
    since_reset_ = false;
    (void)instr;
  }
  // The data register behind `instr` is one of this model's.
  bool OwnsDr(uint32_t instr, const RegisterFile& store) const;
  // Capture-DR: the register's bits, LSB first.
  std::vector<uint8_t> Capture(uint32_t instr, const RegisterFile& store);
  // Every bit that enters the device's DR path (the 0x80 words).
  void ShiftIn(uint32_t instr, bool bit);
  // Update-DR of any data scan of the device.
  void DrDone(uint32_t instr, uint64_t bits_shifted);
  // Update-DR of a register of this model.
  void Update(uint32_t instr, const std::vector<uint8_t>& dr, const RegisterFile& store);

  // Inspection (tests, tools).
  bool has_bridge() const { return bridge_; }
  bool bridge_open() const { return open_; }
  void SetBridgeOpen(bool open) { open_ = open; }
  uint32_t AxisValue(uint32_t target, uint32_t address) const;
  uint32_t Control(uint32_t target, uint32_t offset) const;
  uint32_t RegValue(uint32_t address) const;
  void SetAxisValue(uint32_t target, uint32_t address, uint32_t value) { (*store_)[Key(target, address)] = value; }
  // A PHY register access of the device (the bridge's records, the SerDes
  // TAPs): through the eye-scan model when the chain file gives "eye".
  uint32_t PhyRead(uint32_t target, uint32_t address);
  void PhyWrite(uint32_t target, uint32_t address, uint32_t value);
  EyeScanModel* eye() { return eye_.get(); }
  // The bridge's registers become those of `store` (the configuration
  // model's AXIS slaves, keyed target << 32 | register): one store for the
  // bridge and the configuration model.  The chain file's values move there.
  void ShareAxisStore(std::map<uint64_t, uint32_t>* store);
  void SetRegValue(uint32_t address, uint32_t value) { regs_[address] = value; }
  uint32_t PhyPortValue(uint32_t address) const;
  bool is_ps_tap() const { return ps_tap_; }
  // The PS TAP of this main TAP (the ADC listens to its 0xF840B000).
  void SetPsTap(RegAccessModel* ps) { ps_peer_ = ps; }
  uint32_t PsValue(uint32_t address) const;
  void SetPsValue(uint32_t address, uint32_t value) { ps_regs_[address] = value; }
  uint32_t AdcValue(uint32_t address) const;
  // The processing system's eFuse array (PS TAPs), or null.
  PsEfuseArray* ps_efuse() { return ps_efuse_.get(); }
  const PsEfuseArray* ps_efuse() const { return ps_efuse_.get(); }
  void SetPhyPortValue(uint32_t address, uint32_t value) { port_regs_[address & 0xFFFF] = value & 0xFFFF; }
  uint32_t reg_width() const { return 34 + addr_len_ + (mode_bit_ ? 1 : 0); }

 private:
  static uint64_t Key(uint32_t target, uint32_t address) { return (uint64_t(target) << 32) | address; }
  bool RegSelected(uint32_t instr, const RegisterFile& store) const;
  void Log(const char* fmt, ...);

  bool bridge_ = false;
  bool open_ = false;
  uint64_t snoop_ = 0;
  // The last command record.
  bool have_command_ = false;
  uint32_t cmd_a_ = 0, cmd_b_ = 0;
  uint32_t read_latch_ = 0;
  std::map<uint64_t, uint32_t> axis_;     // (target, address) -> value, unless shared
  std::map<uint64_t, uint32_t>* store_ = &axis_;
  std::map<uint64_t, uint32_t> control_;  // (target, offset) -> value
  std::unique_ptr<EyeScanModel> eye_;     // the eye scan in front of the PHY registers, or none

  bool reg_ = false;
  bool by_instr_ = false;
  bool behind_bypass_ = false;
  uint32_t reg_instr_ = 0;
  uint32_t addr_len_ = 15;
  bool mode_bit_ = false;
  bool since_reset_ = true;
  bool pending_read_ = false;
  uint32_t pending_value_ = 0;
  std::map<uint32_t, uint32_t> regs_;

  bool ps_tap_ = false;
  bool ps_pending_ = false;
  uint32_t ps_value_ = 0;
  std::map<uint32_t, uint32_t> ps_regs_;
  std::unique_ptr<PsEfuseArray> ps_efuse_;
  bool adc_ = false;
  uint32_t adc_addr_ = 0;
  std::map<uint32_t, uint32_t> adc_regs_;
  RegAccessModel* ps_peer_ = nullptr;
  bool AdcDeaf() const;

  bool port_ = false;
  uint32_t port_addr_ = 0;
  bool port_pending_ = false;
  uint32_t port_value_ = 0;
  std::map<uint32_t, uint32_t> port_regs_;

  FILE* log_ = nullptr;
  size_t device_ = 0;
};

}  // namespace probehost
