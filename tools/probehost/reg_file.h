// Configuration registers of a simulated device: one store per device whose
// read and write instructions come from the device family's instruction
// table (the "read_<name>" and "write_<name>" operations), each operation
// with its transfer width.  Chain files give the values by register name;
// README.md in this folder lists the behaviour.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace probehost {

struct SimRegister {
  std::string name;            // lower-case register name ("ctrl0", "usercode0")
  std::vector<uint8_t> value;  // bit i = bit i of the register (LSB first)
  bool readable = false;
  bool writable = false;
};

// One instruction of the store: the register it reads or writes and the
// length of its data register.
struct RegOp {
  size_t reg = 0;
  uint32_t width = 32;
  bool write = false;
};

class RegisterFile {
 public:
  static constexpr uint32_t kIrStatus = 0x20;  // every device: 32-bit status, DONE bit 26
  static constexpr int kDoneBit = 26;
  static constexpr int kDoneBitKv9100 = 31;    // KV9100: status0 (0x46) bit 31

  // The store of a device name (part or device name); empty for names
  // without a register family.  `status` is always present at 0x20 unless
  // the family table puts another register there.
  void Build(const std::string& device_name);

  // A register's value from hex text ("0x" optional); false with a reason
  // for an unknown name, bad digits or a value wider than the register.
  bool SetValue(const std::string& name, const std::string& hex, std::string& error);
  const SimRegister* Find(const std::string& name) const;
  SimRegister* Find(const std::string& name);

  // The operation behind an instruction, or null.
  const RegOp* Op(uint32_t instr) const;
  // Capture-DR of an operation: a read loads the register (DONE applied),
  // a write loads zeros of its width.
  std::vector<uint8_t> Capture(const RegOp& op) const;
  // Update-DR of an operation: a write stores what the DR holds.
  void Update(const RegOp& op, const std::vector<uint8_t>& dr);

  bool done() const { return done_; }
  void SetDone(bool on) { done_ = on; }
  bool empty() const { return regs_.empty(); }
  const std::vector<SimRegister>& registers() const { return regs_; }

 private:
  size_t RegIndex(const std::string& name);
  std::vector<SimRegister> regs_;
  std::map<uint32_t, RegOp> ops_;
  bool done_ = false;
  bool kv9100_ = false;
  bool kv4030_ = false;
};

// Transfer width of an operation name: "read_crc" 16, "write_mfg" 64 and,
// on the families read through recorded SVF, "read_mfg" and
// "write_mfgshift" 64 and "write_mfg_key" 265; every other 32.
uint32_t RegOpWidth(const std::string& op, bool svf_family);

}  // namespace probehost
