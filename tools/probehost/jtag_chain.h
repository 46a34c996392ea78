// Simulated JTAG chain behind probehost: IEEE 1149.1 TAP controllers with an
// instruction register, BYPASS, IDCODE and plain read/write data registers,
// read from a JSON chain file.
//
//   {"devices": [                       // listed from TDI to TDO
//     {"device": "nw2_100",             // part or device name of the part table
//      "ir_length": 8,                  // optional (8)
//      "idcode": "0x...",               // optional, overrides the part table
//      "idcode_instr": "0x06",          // optional
//      "registers": {"status": "0x04000000", "usercode0": "0x5A000000"},
//                                       // or [{"instr": "0x02", "length": 32, "value": "0x0"}]
//      "done": false,                   // optional, DONE raised from the start
//      "frame_bits": 1632, "frames": 765, // optional, the configuration engine's geometry
//      "crc_error": false,                // optional, status 1 bit 1
//      "efuse": ["0x08F", 207],           // optional, eFuse cells blown from the start
//      "flash": {"present": true, "jedec_id": "0xC84016",   // optional, the SPI flash
//                "unique_id": "0x0123456789ABCDEF", "status1": "0x00",
//                "wip_polls": 0, "guarded": true}}]}
//   or {"spi_direct": true, "flash": {...}}: the flash alone on the cable pins
//
// A device of an older family (or one given "frame_bits" and "frames") has
// a configuration engine (config_engine.h) that owns its instructions and
// lives as long as the chain: TAP resets leave it as it is.  A device of an
// older family (or one given "flash") has an SPI flash behind the bridge
// instruction 0x39 (spi_nor.h), kept as long as the chain too.  Every other
// unknown instruction selects BYPASS.  A scan log gets one line per IR or DR
// scan: "IR <bits> TDI <hex> TDO <hex>" (hex of the bits shifted, the first
// shifted bit being the least significant); a scan longer than
// kScanLogHexBits gives "DR <bits> TDI crc32 <8 hex> TDO crc32 <8 hex>"
// instead (README.md).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <boost/property_tree/ptree_fwd.hpp>

#include "config_engine.h"
#include "efuse_model.h"
#include "nw_config_engine.h"
#include "reg_access_model.h"
#include "pvt_model.h"
#include "reg_file.h"
#include "serdes_tap_model.h"
#include "spi_nor.h"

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

// Scans up to this length are logged as hex, longer ones by CRC-32.
constexpr uint64_t kScanLogHexBits = uint64_t(1) << 20;

// The TDI and TDO bits of one scan for the scan log: packed bytes while the
// scan is short, a running CRC-32 of those bytes once it is long.
class ScanRecord {
 public:
  void Clear();
  void Bit(bool tdi, bool tdo);
  uint64_t bits() const { return bits_; }
  // The log line's text after "IR "/"DR ".
  std::string Text() const;

 private:
  void Fold();  // moves the completed bytes into the CRCs
  uint64_t bits_ = 0;
  std::vector<uint8_t> tdi_, tdo_;  // bit i at byte i/8, bit i%8 (bytes not yet folded)
  uint32_t crc_tdi_ = 0xFFFFFFFFu, crc_tdo_ = 0xFFFFFFFFu;
};

// CRC-32 (reflected 0xEDB88320, initial and final XOR 0xFFFFFFFF) of bytes,
// continuing from `crc` (0xFFFFFFFF to start; XOR the result to finish).
uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t n);

struct SimDevice {
  std::string name;
  uint32_t ir_length = 8;
  uint32_t idcode = 1;
  uint32_t idcode_instr = 0x06;
  uint32_t instr = 0;  // current instruction
  std::vector<DataReg> regs;
  ShiftReg ir;
  ShiftReg dr;
  // index into regs, -1 bypass, -2 idcode, -3 engine register, -4 engine stream sink, -5 SPI bridge,
  // -6 a register of `regfile` (its operation in `op`), -7 the eFuse array,
  // -8 a register of the newer-family model, -9 its stream sink, -10 a register of `regaccess`
  int selected = -1;
  const RegOp* op = nullptr;
  bool sink_bit = false;  // the one-bit path through a stream sink
  uint64_t dr_bits = 0;   // bits shifted into the DR since Capture-DR
  std::unique_ptr<ConfigEngine> config;  // older-family configuration engine, or none
  std::unique_ptr<NwConfigEngine> nw;    // newer-family configuration model, or none
  std::unique_ptr<SpiBridge> bridge;     // SPI flash behind instruction 0x39, or none
  RegisterFile regfile;                  // the family's configuration registers
  std::unique_ptr<EfuseModel> efuse;     // the eFuse array (efuse_model.h), or none
  std::unique_ptr<RegAccessModel> regaccess;  // bridge and register-access DR (reg_access_model.h), or none
  std::unique_ptr<SerdesTaps> serdes;         // KV7000 SerDes TAPs after this TAP (serdes_tap_model.h), or none
  std::unique_ptr<PvtModel> pvt;              // the PVT sensors (pvt_model.h), or none; DR index -11
};

class JtagChain {
 public:
  JtagChain();
  // Replaces the chain by the one of a JSON file; false with a reason.
  bool LoadJson(const std::string& path, std::string& error);
  // The same from the chain file's text.
  bool LoadJsonText(const std::string& text, std::string& error);
  // One device of the given part/device name (IR length 8).
  void SetSingle(const std::string& name);

  // Applies one pin state; a rising TCK edge clocks the TAPs.  Inline: the
  // server calls it for every pin byte of the wire.
  void SetPins(bool tck, bool tms, bool tdi) {
    ++*pins_;
    if (direct_) return SetDirectPins(tck, tms, tdi);
    if (tck && !tck_) Clock(tms, tdi);
    tck_ = tck;
  }
  // The leading pin bytes ('0'..'7' wire form) with TMS low while the TAP
  // stands where TMS low keeps it (Run-Test/Idle, a pause state): their
  // edges only count, as SetPins would count them.  Returns how many it took
  // (none, at once, in any other state).
  size_t SetPinsHeld(const uint8_t* pins, size_t n) {
    if (direct_ || !((kTmsLowHolds >> state_) & 1u)) return 0;
    return CountHeldPins(pins, n);
  }
  // TDO as it stands (before the next rising edge).
  bool Tdo() const;
  // Test-Logic-Reset, as TRST does.
  void Reset();

  void SetScanLog(FILE* f);
  // A cell that never blows, in every device's eFuse array (kept across loads).
  void SetEfuseStuck(uint32_t cell);
  // The blown eFuse cells of every device: "<device> <name> <cell hex>" lines.
  std::string EfuseDump() const;
  // The eFuse array of device i, or nullptr.
  EfuseModel* efuse(size_t i) { return i < devices_.size() ? devices_[i].efuse.get() : nullptr; }
  void SetTdoStuck(int level) { tdo_stuck_ = level; }  // -1: not stuck

  int state() const { return state_; }
  const std::vector<SimDevice>& devices() const { return devices_; }
  // The configuration engine of device i (from the TDI end), or nullptr.
  ConfigEngine* config(size_t i) { return i < devices_.size() ? devices_[i].config.get() : nullptr; }
  // The newer-family configuration model of device i, or nullptr.
  NwConfigEngine* nw(size_t i) { return i < devices_.size() ? devices_[i].nw.get() : nullptr; }
  // A frame bit that reads back inverted in every newer-family model (kept across loads).
  void AddFrameFlip(uint32_t addr, uint32_t word, uint32_t bit);
  // An ERAM bit that reads back inverted in every newer-family model (kept across loads).
  void AddEramFlip(uint32_t wid, uint32_t word, uint32_t bit);
  // The SPI bridge (and its flash) of device i, or nullptr.
  SpiBridge* bridge(size_t i) { return i < devices_.size() ? devices_[i].bridge.get() : nullptr; }
  // The configuration registers of device i, or nullptr.
  RegisterFile* registers(size_t i) { return i < devices_.size() ? &devices_[i].regfile : nullptr; }
  // The bridge and register-access model of device i, or nullptr.
  RegAccessModel* regaccess(size_t i) { return i < devices_.size() ? devices_[i].regaccess.get() : nullptr; }
  // The SerDes TAPs of device i, or nullptr.
  SerdesTaps* serdes(size_t i) { return i < devices_.size() ? devices_[i].serdes.get() : nullptr; }
  // The PVT sensors of device i, or nullptr.
  PvtModel* pvt(size_t i) { return i < devices_.size() ? devices_[i].pvt.get() : nullptr; }
  // DONE of device i: its configuration engine's, else its register store's.
  bool done(size_t i) const;
  uint64_t tck_count() const { return tcks_; }
  // The flash on the cable pins (chain file "spi_direct"), else that of the
  // first device with one; nullptr when there is none.
  SpiNor* flash();
  // Every flash of the chain (for faults).
  std::vector<SpiNor*> flashes();
  // Writes the bytes of flash() to `path`; true when there is none.
  bool DumpFlash(const std::string& path, std::string& error);
  // Each device from the TDI end as JSON: {"devices": [{"name", "idcode"
  // ("0x" + 8 hex digits), "done" (bool), "status" and "status1" (the
  // configuration model's status words, "0x" + 8 hex digits; absent for a
  // device without one)}]}.
  std::string StateDump() const;

 private:
  // The states TMS low keeps the TAP in, as bits of their numbers:
  // Run-Test/Idle (2), Pause-DR (7), Pause-IR (14).
  static constexpr uint32_t kTmsLowHolds = (1u << 2) | (1u << 7) | (1u << 14);

  bool LoadTree(const boost::property_tree::ptree& root, std::string& error);
  void SetDirectPins(bool tck, bool tms, bool tdi);
  size_t CountHeldPins(const uint8_t* pins, size_t n);
  void Clock(bool tms, bool tdi);
  void Capture(bool ir);
  void SelectBridges();
  void Update(bool ir);
  void LogScan(bool ir);

  std::vector<SimDevice> devices_;
  int state_ = 1;  // TapState numbering: 1 RESET ... 16 IRUPDATE
  bool tck_ = false;
  int tdo_stuck_ = -1;
  uint64_t tcks_ = 0;
  FILE* log_ = nullptr;
  ScanRecord scan_;
  std::vector<uint32_t> efuse_stuck_;
  void AttachEfuse(SimDevice& d, size_t index);
  void AttachNw(SimDevice& d);
  std::vector<std::array<uint32_t, 3>> frame_flips_, eram_flips_;
  std::shared_ptr<uint64_t> pins_ = std::make_shared<uint64_t>(0);  // pin states received: the flashes' clock
  std::unique_ptr<SpiDirect> direct_;  // "spi_direct": no TAP, the flash on the pins
  void LogLine(const std::string& line);
};

// Bits (LSB first) as hex text, most significant digit first, lower case.
std::string BitsToHex(const std::vector<uint8_t>& bits);
// Next TAP state (TapState numbering 1..16).
int NextTapState(int state, bool tms);

}  // namespace probehost
