// The SPI flash port: how a flash command reaches the SPI flash behind a
// device's JTAG-to-SPI bridge (instruction 0x39), in one place.  A bridge
// transaction is one data scan: the family's write-guard byte when its
// bridge wants one, the command byte, its operand (address bits), then the
// bits shifted while the flash answers; the bridge hands TDI to the flash
// and the flash's answer to TDO one clock late.  The guard rule, the
// address width and that one-clock delay live here; the identification,
// unique-ID and read-back roads build their scans from it and take the
// answer from where it says, so that no road can forget a family's guard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class ChipType;

namespace spiport {

// Flash commands sent through the port.
inline constexpr uint8_t kReadJedecId = 0x9F;
inline constexpr uint8_t kRead = 0x03;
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
