// SPI NOR flash of a simulated device, the JTAG-to-SPI bridge in front of
// it, and the same flash wired straight to the cable pins.  The flash holds
// its bytes, two status registers, the write-enable latch and a busy time;
// the bridge turns one DR scan under its instruction into one flash
// transaction (chip select low from Capture-DR to Update-DR) and hands the
// flash's output to TDO one bit late.  README.md in this folder gives the
// commands and the timing that the tests and the program's readers rely on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/property_tree/ptree_fwd.hpp>

namespace probehost {

// Busy times in pin states received (each pin byte of the cable is one).
struct SpiNorBusy {
  uint64_t page = 1000;     // 0x02 page program
  uint64_t sector = 2000;   // 0x20 4 KB erase
  uint64_t block = 4000;    // 0xD8 64 KB erase
  uint64_t chip = 40;       // 0xC7 / 0x60 chip erase: short enough for the
                            // vector erase road, which plays its two erase
                            // patterns and then one 42-state completion
                            // check a second, with no wait of its own
  uint64_t status = 1000;   // 0x01 status register write
};

// What the chain file says about a device's flash.
struct SpiNorConfig {
  bool present = true;                         // false: MISO floats high, every bit reads 1
  uint32_t jedec_id = 0xC84016u;               // manufacturer, memory type, capacity (24 bits)
  uint64_t unique_id = 0x0123456789ABCDEFull;  // answer of 0x4B, most significant byte first
  uint8_t status1 = 0x00;                      // status register 1 (WIP added while busy)
  uint8_t status2 = 0x00;                      // status register 2
  uint16_t nvcr = 0xFFFF;                      // nonvolatile configuration register (bit 0 clear: 4-byte
                                               // addresses from power-up)
  uint32_t wip_polls = 0;                      // reads of status register 1 that show WIP before it clears
  uint32_t busy_polls = 0;                     // after each write: reads of status 1 that show WIP at least
  uint64_t size = 0;                           // bytes; 0: 2^capacity byte of jedec_id (4 MiB for 0x16)
  std::string image;                           // file whose bytes the flash holds from address 0
  SpiNorBusy busy;
  uint64_t protect_begin = 0, protect_end = 0; // [begin, end) refuses program and erase while BP bits are set
  bool mfg_plain = true;                       // an MFG open word lets plain transactions through a guarded
                                               // bridge (false: every transaction keeps its guard byte)
  bool protect_by_status = false;              // the range follows from BP0-BP2, TB (SR1) and CMP (SR2)
};

// Reads the "flash" object of a chain file; false with a reason.
bool ParseSpiNorConfig(const boost::property_tree::ptree& node, SpiNorConfig& config, std::string& error);

// The flash itself, bit by bit, without delay: the first answer bit is on
// MISO for the clock right after the last command and operand bit.
class SpiNor {
 public:
  static constexpr uint8_t kReadId = 0x9F;        // 3 bytes: jedec_id
  static constexpr uint8_t kReadUniqueId = 0x4B;  // 4 dummy bytes, then 8 bytes: unique_id
  static constexpr uint8_t kReadStatus1 = 0x05;   // status register 1, repeated while clocked
  static constexpr uint8_t kReadStatus2 = 0x35;   // status register 2, repeated while clocked
  static constexpr uint8_t kWriteEnable = 0x06;
  static constexpr uint8_t kWriteDisable = 0x04;
  static constexpr uint8_t kWriteStatus = 0x01;   // SR1, then SR2 when a second byte comes
  static constexpr uint8_t kPageProgram = 0x02;   // address, data (1 -> 0, wrapping in the 256-byte page)
  static constexpr uint8_t kRead = 0x03;          // address, then the bytes from it
  static constexpr uint8_t kSectorErase = 0x20;   // 4 KB
  static constexpr uint8_t kBlockErase = 0xD8;    // 64 KB
  static constexpr uint8_t kChipErase = 0xC7;
  static constexpr uint8_t kChipErase2 = 0x60;
  static constexpr uint8_t kEnter4Byte = 0xB7;
  static constexpr uint8_t kExit4Byte = 0xE9;
  static constexpr uint8_t kWriteNvcr = 0xB1;     // 2 bytes, low byte first (the quad enable of some makers)
  static constexpr uint8_t kReadNvcr = 0xB5;      // 2 bytes, low byte first
  static constexpr int kWipBit = 0;
  static constexpr int kWelBit = 1;
  static constexpr int kTbBit = 5;                // SR1: top/bottom, with protect_by_status
  static constexpr int kCmpBit = 6;               // SR2: complement protect, with protect_by_status
  static constexpr uint8_t kBpMask = 0x7C;        // SR1 bits 2..6: BP0-BP4 (SRP0 is bit 7)

  explicit SpiNor(const SpiNorConfig& config);

  // The pin-state counter that busy times are counted on (null: time never
  // holds a write busy, only polls do).
  void SetClock(std::shared_ptr<const uint64_t> clock) { clock_ = std::move(clock); }

  // Chip select low: a new transaction starts with a command byte.
  void Select();
  // Chip select high: the transaction ends; a write that came whole takes effect.
  void Deselect();
  // MISO for the coming clock.
  bool Miso() const;
  // One SCK cycle: MOSI sampled, MISO moves on.
  void Clock(bool mosi);

  // Shows WIP in the next `polls` reads of status register 1 (the other
  // commands still work; only a write in progress refuses them).
  void SetBusy(uint32_t polls);
  // Status registers as the next read gives them (without counting a poll).
  uint8_t Status1() const;
  uint8_t Status2() const { return sr2_; }
  uint16_t Nvcr() const { return nvcr_; }
  // 3 or 4: the address bytes that commands take now.
  int address_bytes() const { return addr_bytes_; }
  bool busy() const;
  bool selected() const { return selected_; }
  const SpiNorConfig& config() const { return cfg_; }
  uint64_t size() const { return size_; }
  // A byte as a read gives it (stuck bit included).
  uint8_t Byte(uint64_t address) const;
  // Writes every byte to `path` (through a temporary name); false with a reason.
  bool Dump(const std::string& path, std::string& error) const;
  // False with a reason when the image file cannot be read or is larger than the flash.
  bool image_ok(std::string& error) const {
    error = image_error_;
    return image_error_.empty();
  }

  // Faults.  Busy for ever: WIP reads 1 whatever the flash does.
  void SetBusyForever(bool on) { busy_forever_ = on; }
  void SetAbsent() { cfg_.present = false; }
  void SetStuckBit(uint64_t address, int bit, int level) {
    stuck_addr_ = address;
    stuck_bit_ = bit;
    stuck_level_ = level;
  }
  // The byte at `address` reads with every bit inverted.
  void SetFlipByte(uint64_t address) { flip_addr_ = address; }

  // The scan-log line of the last transaction ("SPI <op> ..."), then empty.
  std::string TakeLogLine();

 private:
  uint64_t Now() const { return clock_ ? *clock_ : UINT64_MAX; }
  void Decode();
  void Execute();
  void StartBusy(uint64_t pins);
  void Settle();
  bool Protected(uint64_t address) const;
  // The protected range [begin, end) as the status registers give it.
  void ProtectedRange(uint64_t& begin, uint64_t& end) const;
  uint8_t* Mem();  // allocated (erased) on the first write
  void Erase(uint64_t first, uint64_t bytes);

  SpiNorConfig cfg_;
  uint64_t size_;
  std::vector<uint8_t> mem_;  // empty: all 0xFF
  std::string image_error_;
  std::shared_ptr<const uint64_t> clock_;
  uint8_t sr1_, sr2_;
  uint16_t nvcr_;
  bool wel_ = false;
  bool busy_ = false;
  bool busy_forever_ = false;
  uint64_t busy_until_ = 0;
  uint32_t polls_left_ = 0;
  uint32_t shown_polls_ = 0;  // WIP shown without a write in progress
  int addr_bytes_ = 3;
  uint64_t stuck_addr_ = UINT64_MAX;
  int stuck_bit_ = 0, stuck_level_ = 0;
  uint64_t flip_addr_ = UINT64_MAX;

  // the transaction
  bool selected_ = false;
  bool ignored_ = false;    // busy when the command came
  uint64_t index_ = 0;      // bits clocked in this transaction
  uint8_t opcode_ = 0;
  uint32_t operand_bits_ = 0;
  uint64_t addr_ = 0;
  uint8_t answer_[8] = {};  // answer bytes of the register commands, the first out first
  uint32_t answer_len_ = 0;
  bool repeat_ = false;     // the answer starts again after its last byte
  bool memory_answer_ = false;  // 0x03: the answer is the memory from addr_
  uint8_t page_[256];
  bool page_set_[256];
  uint8_t data_[2] = {};    // the status or configuration write's bytes
  uint64_t data_bytes_ = 0;
  std::string log_line_;
};

// The bridge behind instruction 0x39.  A guarded bridge looks for the
// write-guard byte (arch_const::BridgeMarkerByte) among the first bits of
// each scan and passes the bits after it to the flash; before the device's
// own bits come those the other devices of a chain put ahead of them (their
// BYPASS captures, the padding meant for them), so the guard may start
// anywhere in the first `ahead` + 1 positions given at Select.  Without it
// the flash sees nothing.  An unguarded bridge passes every bit.  An MFG control word with a nonzero command byte and the
// guard byte (instruction 0x80) opens a guarded bridge to plain
// transactions until an MFG word with command byte 0x00.  TDO is the
// flash's MISO of the previous clock.
class SpiBridge {
 public:
  static constexpr uint32_t kIrBridge = 0x39;
  static constexpr uint32_t kIrMfg = 0x80;

  SpiBridge(const SpiNorConfig& config, bool guarded) : flash_(config), guarded_(guarded) {}

  // Capture-DR under the bridge instruction; `ahead`: the most bits that
  // the rest of the chain can shift through this device before its own.
  void Select(uint32_t ahead = 0);
  // Update-DR, or a TAP reset in the middle of a scan.
  void Deselect();
  // TDO as it stands.
  bool Out() const { return flash_.config().present ? out_ : true; }
  // One shift clock with this TDI.
  void Shift(bool tdi);
  // An MFG control word (bit i of the word = bits[i]); returns its command byte.
  int Mfg(const std::vector<uint8_t>& bits);

  bool guarded() const { return guarded_; }
  bool mfg_open() const { return mfg_open_; }
  SpiNor& flash() { return flash_; }
  const SpiNor& flash() const { return flash_; }

 private:
  SpiNor flash_;
  bool guarded_;
  bool mfg_open_ = false;
  bool active_ = false;  // selected by a scan
  bool open_ = false;    // the flash is selected (guard byte seen, or none needed)
  bool watching_ = false;  // MFG-opened: a guard byte among the first bits restarts the transaction
  uint32_t index_ = 0;   // bits shifted in this scan while the guard is looked for
  uint32_t ahead_ = 0;   // the guard may start at bit 0 .. ahead_ of the scan
  uint8_t guard_ = 0;    // the last 8 bits shifted in
  bool out_ = false;     // the one-bit delay on the way to TDO
};

// The flash on the cable pins: SCK = TCK, chip select = TMS (low active),
// MOSI = TDI, TDO = the flash's MISO with no delay; TDO reads 1 while chip
// select is high.
class SpiDirect {
 public:
  explicit SpiDirect(const SpiNorConfig& config) : flash_(config) {}
  // One pin state; returns true when a transaction ended (chip select rose).
  bool SetPins(bool tck, bool tms, bool tdi);
  bool Tdo() const;
  SpiNor& flash() { return flash_; }

 private:
  SpiNor flash_;
  bool tck_ = false;
};

}  // namespace probehost
