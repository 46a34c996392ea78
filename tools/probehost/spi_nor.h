// SPI NOR flash of a simulated device and the JTAG-to-SPI bridge in front of
// it.  The flash answers the identification and status commands; the bridge
// turns one DR scan under its instruction into one flash transaction (chip
// select low from Capture-DR to Update-DR) and hands the flash's output to
// TDO one bit late.  README.md in this folder gives the timing the tests and
// the program's readers rely on.
#pragma once

#include <cstdint>

namespace probehost {

// What the chain file says about a device's flash.
struct SpiNorConfig {
  bool present = true;                         // false: MISO floats high, every bit reads 1
  uint32_t jedec_id = 0xC84016u;               // manufacturer, memory type, capacity (24 bits)
  uint64_t unique_id = 0x0123456789ABCDEFull;  // answer of 0x4B, most significant byte first
  uint8_t status1 = 0x00;                      // status register 1 (WIP added while busy)
  uint32_t wip_polls = 0;                      // reads of status register 1 that show WIP before it clears
};

// The flash itself, bit by bit, without delay: the first answer bit is on
// MISO for the clock right after the last command and operand bit.
class SpiNor {
 public:
  static constexpr uint8_t kReadId = 0x9F;        // 3 bytes: jedec_id
  static constexpr uint8_t kReadUniqueId = 0x4B;  // 4 dummy bytes, then 8 bytes: unique_id
  static constexpr uint8_t kReadStatus1 = 0x05;   // status register 1, repeated while clocked
  static constexpr int kWipBit = 0;

  explicit SpiNor(const SpiNorConfig& config);

  // Chip select low: a new transaction starts with a command byte.
  void Select();
  // Chip select high: the transaction ends.
  void Deselect();
  // MISO for the coming clock.
  bool Miso() const;
  // One SCK cycle: MOSI sampled, MISO moves on.
  void Clock(bool mosi);

  // Keeps WIP set for the next `polls` reads of status register 1.
  void SetBusy(uint32_t polls) { wip_left_ = polls; }
  // Status register 1 as the next read gives it (without counting a poll).
  uint8_t Status1() const;
  const SpiNorConfig& config() const { return cfg_; }

 private:
  void Decode();

  SpiNorConfig cfg_;
  uint32_t wip_left_;
  bool selected_ = false;
  uint64_t index_ = 0;      // bits clocked in this transaction
  uint8_t opcode_ = 0;
  uint32_t operand_bits_ = 0;
  uint8_t answer_[8] = {};  // answer bytes, the first out first
  uint32_t answer_len_ = 0;
  bool repeat_ = false;     // the answer starts again after its last byte
};

// The bridge behind instruction 0x39.  A guarded bridge takes the first 8
// bits of each scan as the write-guard byte (arch_const::BridgeMarkerByte)
// and passes the rest to the flash only when they match; an unguarded one
// passes every bit.  TDO is the flash's MISO of the previous clock.
class SpiBridge {
 public:
  static constexpr uint32_t kIrBridge = 0x39;

  SpiBridge(const SpiNorConfig& config, bool guarded) : flash_(config), guarded_(guarded) {}

  // Capture-DR under the bridge instruction.
  void Select();
  // Update-DR, or a TAP reset in the middle of a scan.
  void Deselect();
  // TDO as it stands.
  bool Out() const { return flash_.config().present ? out_ : true; }
  // One shift clock with this TDI.
  void Shift(bool tdi);

  bool guarded() const { return guarded_; }
  SpiNor& flash() { return flash_; }
  const SpiNor& flash() const { return flash_; }

 private:
  SpiNor flash_;
  bool guarded_;
  bool active_ = false;  // selected by a scan
  bool open_ = false;    // the flash is selected (guard byte seen, or none needed)
  uint32_t index_ = 0;   // bits shifted in this scan, up to the guard's 8
  uint8_t guard_ = 0;
  bool out_ = false;     // the one-bit delay on the way to TDO
};

}  // namespace probehost
