// The nine 4-bit SerDes TAPs of a KV7000 die (README.md in this folder).
// They sit on the chain right after the die's main TAP (towards TDO) while
// they are joined:
//
// - they join at a write of the main TAP's CTRL2 whose bits 2:0 are 010;
// - they leave at a CTRL2 write with other bits 2:0, at Test-Logic-Reset,
//   and at the release: register 0x4 of a TAP written 0 while its register
//   0x5 holds 2.
//
// TAP k (1 nearest the main TAP) serves SerDes id 7 - k, that is bank
// 7 - k of the die, whose PHY registers are the bridge's registers of the
// bank's code (the same store as the APB records reach).  TAPs 8 and 9
// serve no bank.  Instructions (4 bits, BYPASS 0xF after joining):
//   0x3  65-bit access word: write bit (64), address (63:32), data (31:0);
//        taken only while register 0x4 holds 1; a read latches the register
//   0x6  32 bits: the value the last read latched
//   0x4  1-bit register, 0x5 3-bit register
//   any other: BYPASS
// Each register write is a scan-log line "SERDES <device> ...".
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace probehost {

class RegAccessModel;
class RegisterFile;
struct RegOp;

class SerdesTaps {
 public:
  static constexpr int kTaps = 9;
  // `store`: the main TAP's bridge model holding the PHY registers (may be null).
  explicit SerdesTaps(RegAccessModel* store) : store_(store) {}
  // The TAPs of a device: only a KV7000 die has them.
  static std::unique_ptr<SerdesTaps> ForDevice(const std::string& name, RegAccessModel* store);
  void SetLog(FILE* log, size_t device) {
    log_ = log;
    device_ = device;
  }

  bool joined() const { return joined_; }
  // A write of CTRL2 of the main TAP with this value.
  void Ctrl2Written(uint32_t value);
  // Update-DR of a register-store operation of the main TAP (CTRL2 writes).
  void StoreWritten(const RegisterFile& store, const RegOp& op);
  // Test-Logic-Reset of the chain.
  void TapReset();

  // One bit through the nine TAPs' instruction or data path; gives the bit
  // that leaves the last TAP.
  bool Shift(bool ir, bool in);
  bool Out(bool ir) const;
  void Capture(bool ir);
  void Update(bool ir);

  // Inspection (tests).
  uint32_t reg4(int tap) const { return taps_[tap - 1].reg4; }
  uint32_t reg5(int tap) const { return taps_[tap - 1].reg5; }

 private:
  struct Tap {
    uint32_t instr = 0xF;
    uint32_t reg4 = 0, reg5 = 0;
    uint32_t latch = 0;
    std::vector<uint8_t> ir, dr;  // bit 0 leaves first
  };
  void Join();
  void Leave(const char* why);
  uint32_t BankCode(int tap) const;  // 0 for a TAP without bank
  void Log(const char* fmt, ...);

  RegAccessModel* store_;
  bool joined_ = false;
  std::array<Tap, kTaps> taps_;
  FILE* log_ = nullptr;
  size_t device_ = 0;
};

}  // namespace probehost
