// The SPI flash port: how a flash command reaches the SPI flash, in one
// place.  It holds the flash command table (every command a road sends is
// named here), the write-guard rule of the device's JTAG-to-SPI bridge
// (instruction 0x39), the address width, and where a command's answer
// comes back.  A bridge transaction is one data scan: the family's
// write-guard byte when its bridge wants one, the command byte, its
// operand (address bits, then data), then the bits shifted while the
// flash answers; the bridge hands TDI to the flash and the flash's answer
// to TDO one clock late.  On the device's pins driven directly the flash
// sees the bits as they are and answers at once.  A road (the bridge or
// the pins) implements `Road`; the identification, status, unique-ID,
// read-back, program and erase roads and the SPI SVF generators build
// their commands from here, so that no road can forget a family's guard
// or get an opcode or an answer's position wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class ChipType;

namespace spiport {

// The flash command table.
inline constexpr uint8_t kWriteStatus = 0x01;   // WRSR: status register 1 (and 2) follow
inline constexpr uint8_t kPageProgram = 0x02;   // PP: address, then up to a page of data
inline constexpr uint8_t kRead = 0x03;          // READ: address, then the data come
inline constexpr uint8_t kWriteDisable = 0x04;  // WRDI
inline constexpr uint8_t kReadStatus = 0x05;    // RDSR: status register 1 comes
inline constexpr uint8_t kWriteEnable = 0x06;   // WREN
inline constexpr uint8_t kFastRead = 0x0B;      // FAST_READ: address, a dummy byte, then the data
inline constexpr uint8_t kReadConfig = 0x15;    // configuration (status 3) register comes
inline constexpr uint8_t kSectorErase = 0x20;   // 4 KiB sector erase: address
inline constexpr uint8_t kReadStatus2 = 0x35;   // status register 2 comes
inline constexpr uint8_t kReadUniqueId = 0x4B;  // unique ID: four dummy bytes, then the ID
inline constexpr uint8_t kReadSfdp = 0x5A;      // SFDP: address, a dummy byte, then the table
inline constexpr uint8_t kChipErase = 0x60;     // chip erase
inline constexpr uint8_t kChipEraseAlt = 0xC7;  // chip erase, the other code
inline constexpr uint8_t kReadManufacturerId = 0x90;  // manufacturer and device ID after an address
inline constexpr uint8_t kReadJedecId = 0x9F;   // JEDEC ID: three bytes come
inline constexpr uint8_t kReleasePowerDown = 0xAB;  // release from deep power-down; the device ID comes
inline constexpr uint8_t kWriteNvConfig = 0xB1;  // non-volatile configuration register: 16 data bits follow
inline constexpr uint8_t kEnter4Byte = 0xB7;    // 32-bit addresses from here on
inline constexpr uint8_t kBlockErase = 0xD8;    // 64 KiB block erase: address
inline constexpr uint8_t kExit4Byte = 0xE9;     // back to 24-bit addresses
// Whether the flash answers `command` (shifts data out on its output after
// the command): the reads, identifications and status reads above.
bool Answers(uint8_t command);

// Status register 1: bit 0 WIP (write in progress), bit 1 WEL.
inline constexpr size_t kStatusWip = 0;
inline constexpr size_t kStatusWel = 1;
// Address bits of the commands that carry an address.
inline constexpr size_t kAddressBits = 24;

// The write-guard byte a guarded bridge wants ahead of every transaction,
// most significant bit first, and as two upper-case hex digits.
std::string GuardBits();
std::string GuardHex();
// The command byte, most significant bit first, as bit text.
std::string CommandBits(uint8_t command);
// A flash address as kAddressBits bits, most significant first.
std::string AddressBits(uint32_t address);
// The command byte as two upper-case hex digits, and with its bits
// reversed (the text of a scan given last bit first).
std::string CommandHex(uint8_t command);
std::string ReversedCommandHex(uint8_t command);

// The JEDEC manufacturer id of the flashes that keep their quad-enable
// setting in the non-volatile configuration register.
inline constexpr uint32_t kNvConfigManufacturer = 0x20;

// A register write that sets a flash's quad-enable: the command and its
// data bits, first shifted first.
struct StatusWrite {
  uint8_t command = kWriteStatus;
  std::string data;
  std::string Bits() const { return CommandBits(command) + data; }
};
// The quad-enable write of a flash, by the manufacturer id its JEDEC ID
// read gave: kNvConfigManufacturer: kWriteNvConfig with all 16 bits set;
// 0xC2: kWriteStatus with status register 1 = 0x40; any other: kWriteStatus
// with status 1 = 0x00 and status 2 = 0x02.
StatusWrite QuadEnableWrite(uint32_t manufacturer);
// The TDI hex text of a scan of `bits` (first shifted first) as the
// bridge's hex transactions spell it: ScanHex in upper case.
std::string TransactionHex(const std::string& bits);
// The quad-enable write of a flash as TransactionHex text ("0280" for
// 0xC2), with `guard` the write-guard byte's two digits after it (shifted
// ahead of the command).
std::string QuadEnableHex(uint32_t manufacturer, bool guard);

// Where a queued read's answer comes back among the captured characters:
// answer bit i (first shifted first; bit 7 - i % 8 of byte i / 8) on row
// Row(i) (a data bit every second row), and the capture is short when it
// holds fewer than rows_needed characters.
struct Answer {
  size_t first_row = 0;
  size_t bits = 0;
  size_t rows_needed = 0;
  size_t Row(size_t i) const { return first_row + 2 * i; }
  // The row of status register 1's bit `bit` (7: the first shifted).
  size_t StatusRow(size_t bit) const { return Row(7 - bit); }
  // The same answer when `clocks` clocks were queued ahead of the command.
  Answer After(size_t clocks) const { return {first_row + 2 * clocks, bits, rows_needed + 2 * clocks}; }
};

// A road to the flash: the bridge, or the device's pins driven directly.
// It queues one command with its operand (address, dummy and data bits,
// first shifted first) and, for a read, the bits clocked while the flash
// answers, and tells where the answer comes back.
class Road {
 public:
  virtual ~Road() = default;
  // The command and its operand; nothing is read.
  virtual void Send(uint8_t command, const std::string& operand = {}) = 0;
  // The command and its operand, then answer_bits clocked for the answer.
  virtual Answer Read(uint8_t command, const std::string& operand, size_t answer_bits) = 0;

  void WriteEnable() { Send(kWriteEnable); }
  void WriteDisable() { Send(kWriteDisable); }
  Answer ReadStatus() { return Read(kReadStatus, {}, 8); }
  Answer ReadStatus2() { return Read(kReadStatus2, {}, 8); }
  Answer ReadJedecId() { return Read(kReadJedecId, {}, 24); }
};

// One bridge transaction as scan bits, first shifted first.
struct Transaction {
  std::string bits;     // the data scan's TDI bits in shift order
  size_t answer_at = 0;  // scan bit on which the bridge shifts out answer bit 0
};

class Bridge {
 public:
  explicit Bridge(bool guarded) : guarded_(guarded) {}
  // The bridge of a family: guarded on every family but QV3 and TR6.
  static Bridge Of(const ChipType& chip);

  bool guarded() const { return guarded_; }
  // Bits ahead of the command: the write-guard byte (8) or none.
  size_t lead() const { return guarded_ ? 8 : 0; }

  // `out` (command and operand bits) then `during` (bits shifted while the
  // answer comes, usually zeros), then one more clock for the answer's
  // last bit: answer bit i comes out on scan bit answer_at + i.
  Transaction Command(const std::string& out, const std::string& during) const;
  // The flash READ of `bytes` bytes from `address` (24 address bits).
  Transaction Read(uint32_t address, size_t bytes) const;
  // The JEDEC identification (three answer bytes).
  Transaction JedecId() const;

  // The scan of a transaction for the device at `level` (1: nearest TDI)
  // of `total` devices, the others in BYPASS (one bit each, capturing 0).
  // A guarded bridge finds its guard behind the bits of the devices nearer
  // TDI, so the bits stand as they are and the answer comes level - 1
  // clocks later; a bridge that passes every bit sees those devices' bits
  // first, so the transaction's first level - 1 bits are dropped (they
  // must be zeros: false otherwise) and as many zeros appended.  On
  // return, `answer_at` is the scan bit on which answer bit 0 reaches the
  // chain's TDO (total - level more clocks through the devices nearer TDO).
  bool OnChain(Transaction& t, int level, int total) const;

 private:
  bool guarded_;
};

// The TDI hex text of an SVF scan of `bits` (first shifted first): the
// bits reversed, ceil(n / 4) lower-case digits, the first shifted bit the
// lowest.
std::string ScanHex(const std::string& bits);

}  // namespace spiport
