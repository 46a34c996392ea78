// The process, voltage and temperature sensors of a simulated NW-class,
// KV7000, KV9000 or KV9100 device whose chain-file node gives "pvt"
// (README.md in this folder):
//
//   "pvt": {"sensors": [{"temp": 512, "volt": 2048, "lvt": 1, "svt": 5, "hvt": 3}, {...}],
//           "s1": "0x0",            // the word under 0x43 (sensor-in-use bits)
//           "status": "0x80000000"} // optional: the word under 0x46 (else the register store's)
//
// - The PVT slave behind the AXIS bridge (KV7000, NW2P100, NW2P35, NW2P55,
//   KV9100): the records under 0x2A/0x2B are watched whoever else answers
//   them.  Slave base addresses: KV7000 0x40000160 (sensor 0) and 0x201
//   (sensor 1), NW2P100 and KV9100 0x200, NW2P35 0x800, NW2P55 0x480 (one
//   slave, sensor 0, where both sensors share the address).  A command
//   (C, base | reg << 12 [| 0x80000000 read], 0xCC55AA33) names register
//   reg; a write (D, 0xCC55AA33) of register 2 with C = 0xC0000000 sets the
//   access word (0: JTAG access, 1: back to the fabric), with C =
//   0xC0000001 the work mode (the die's temperature or voltage word).  A
//   read of register 1 in JTAG access gives the code of the work mode
//   (any other mode reads 0); 0x2C then captures it in 32 bits.
// - The mode register under 0x73: an 11-bit word (mode 10:8, the unlock
//   byte kPvtUnlockByte 7:0; a word without it is ignored) on NW2A400,
//   NW2A180, NW2A90, NW2A60 and KV9000, a 3-bit mode on the others; modes
//   0 temperature, 4 voltage, 1/3/2 (11-bit) or 4/6/2 (3-bit: 4 reads the
//   voltage) LVT/SVT/HVT.  A capture gives the code of the mode in bits
//   9:0; the sensor is CTRL1 bit 21 of the register store.
// Each write is a scan-log line "PVT <device> ...".
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/property_tree/ptree_fwd.hpp>

namespace probehost {

class RegisterFile;

class PvtModel {
 public:
  struct Codes {
    uint32_t temp = 0, volt = 0, lvt = 0, svt = 0, hvt = 0;
  };
  // Null for a node without "pvt"; `error` set (and null) for a bad one.
  static std::unique_ptr<PvtModel> ForDevice(const std::string& name, const boost::property_tree::ptree* node,
                                             std::string& error);
  void SetLog(FILE* log, size_t device) {
    log_ = log;
    device_ = device;
  }
  bool OwnsDr(uint32_t instr) const;
  std::vector<uint8_t> Capture(uint32_t instr, const RegisterFile& store) const;
  // Every bit that enters the device's DR path (the AXIS records).
  void ShiftIn(uint32_t instr, bool bit);
  // Update-DR of any data scan of the device.
  void DrDone(uint32_t instr, uint64_t bits_shifted);
  // Update-DR of a register of this model.
  void Update(uint32_t instr, const std::vector<uint8_t>& dr, uint64_t bits_shifted);

  // Inspection (tests).
  uint32_t access(uint32_t base) const;  // the slave's access word
  int mode() const { return mode_; }

 private:
  struct Slave {
    int sensor = 0;
    uint32_t access = 1;
    uint32_t work_mode = 0;
  };
  Slave* FindSlave(uint32_t address, uint32_t& reg);
  uint32_t ModeCode(const RegisterFile& store) const;
  void Log(const char* fmt, ...);

  bool wide_ = false;  // 11-bit mode words
  uint32_t temp_word_ = 0, volt_word_ = 0;
  std::array<Codes, 2> sensors_{};
  uint32_t s1_ = 0;
  bool has_status_ = false;
  uint32_t status_ = 0;
  std::map<uint32_t, Slave> slaves_;  // by base address
  int mode_ = 0;

  // The watched records.
  uint32_t snoop_[3] = {0, 0, 0};  // the last 96 bits in: [0] the first of them
  uint64_t snooped_ = 0;
  Slave* write_slave_ = nullptr;
  uint32_t write_command_ = 0, write_reg_ = 0;
  bool read_pending_ = false;
  uint32_t read_value_ = 0;

  FILE* log_ = nullptr;
  size_t device_ = 0;
};

}  // namespace probehost
