// Simulated JTAG chain behind probehost: IEEE 1149.1 TAP controllers with an
// instruction register, BYPASS, IDCODE and plain read/write data registers,
// read from a JSON chain file.
//
//   {"devices": [                       // listed from TDI to TDO
//     {"device": "nw2_100",             // part or device name of the part table
//      "ir_length": 8,                  // optional (8)
//      "idcode": "0x...",               // optional, overrides the part table
//      "idcode_instr": "0x06",          // optional
//      "registers": [{"instr": "0x02", "length": 32, "value": "0x0"}]}]}
//
// Every unknown instruction selects BYPASS.  A scan log gets one line per IR
// or DR scan: "IR <bits> TDI <hex> TDO <hex>" (hex of the bits shifted, the
// first shifted bit being the least significant).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace probehost {

// One shift register held as a ring so that a shift costs O(1).
struct ShiftReg {
  std::vector<uint8_t> bits;  // ring; logical bit i is bits[(head + i) % size]
  size_t head = 0;
  void Load(const std::vector<uint8_t>& value);  // value[i] = bit i (LSB first)
  std::vector<uint8_t> Value() const;
  bool Out() const { return bits.empty() ? false : bits[head] != 0; }
  void Shift(bool in);
};

struct DataReg {
  uint32_t instr = 0;
  std::vector<uint8_t> value;  // LSB first; updated by Update-DR
};

struct SimDevice {
  std::string name;
  uint32_t ir_length = 8;
  uint32_t idcode = 1;
  uint32_t idcode_instr = 0x06;
  uint32_t instr = 0;  // current instruction
  std::vector<DataReg> regs;
  ShiftReg ir;
  ShiftReg dr;
  int selected = -1;  // index into regs, -1 bypass, -2 idcode
};

class JtagChain {
 public:
  JtagChain();
  // Replaces the chain by the one of a JSON file; false with a reason.
  bool LoadJson(const std::string& path, std::string& error);
  // One device of the given part/device name (IR length 8).
  void SetSingle(const std::string& name);

  // Applies one pin state; a rising TCK edge clocks the TAPs.
  void SetPins(bool tck, bool tms, bool tdi);
  // TDO as it stands (before the next rising edge).
  bool Tdo() const;
  // Test-Logic-Reset, as TRST does.
  void Reset();

  void SetScanLog(FILE* f) { log_ = f; }
  void SetTdoStuck(int level) { tdo_stuck_ = level; }  // -1: not stuck

  int state() const { return state_; }
  const std::vector<SimDevice>& devices() const { return devices_; }
  uint64_t tck_count() const { return tcks_; }

 private:
  void Clock(bool tms, bool tdi);
  void Capture(bool ir);
  void Update(bool ir);
  void LogScan(bool ir);

  std::vector<SimDevice> devices_;
  int state_ = 1;  // TapState numbering: 1 RESET ... 16 IRUPDATE
  bool tck_ = false;
  int tdo_stuck_ = -1;
  uint64_t tcks_ = 0;
  FILE* log_ = nullptr;
  std::vector<uint8_t> scan_tdi_, scan_tdo_;
};

// Bits (LSB first) as hex text, most significant digit first, lower case.
std::string BitsToHex(const std::vector<uint8_t>& bits);
// Next TAP state (TapState numbering 1..16).
int NextTapState(int state, bool tms);

}  // namespace probehost
