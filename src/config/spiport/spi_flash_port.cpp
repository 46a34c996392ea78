/*
 * Flash commands are built here as '0'/'1' text in shift order. Bridge::Command assembles each
 * transaction and notes where its answer starts; Read and JedecId only supply the operands, and
 * OnChain then adjusts the finished transaction for the device's place in a chain. ScanHex and
 * TransactionHex reverse such text into hex.
 */
#include "config/spiport/spi_flash_port.h"

#include <cctype>

#include "arch/chip_type.h"
#include "arch/open_constants.h"
#include "bits/bit_text.h"

namespace spiport {

namespace {

std::string Bits(uint32_t value, size_t n) {
  std::string s(n, '0');
  for (size_t b = 0; b < n; ++b)
    if ((value >> b) & 1u) s[n - 1 - b] = '1';
  return s;
}

}  // namespace

std::string GuardBits() { return Bits(arch_const::BridgeMarkerByte, 8); }
std::string GuardHex() { return CommandHex(arch_const::BridgeMarkerByte); }
std::string CommandBits(uint8_t command) { return Bits(command, 8); }
std::string AddressBits(uint32_t address) { return Bits(address & 0xFFFFFFu, kAddressBits); }
std::string CommandHex(uint8_t command) {
  static const char kDigits[] = "0123456789ABCDEF";
  return {kDigits[command >> 4], kDigits[command & 0xF]};
}
std::string ReversedCommandHex(uint8_t command) {
  uint8_t reversed = 0;
  for (int b = 0; b < 8; ++b)
    if ((command >> b) & 1u) reversed = static_cast<uint8_t>(reversed | (0x80u >> b));
  return CommandHex(reversed);
}

bool Answers(uint8_t command) {
  switch (command) {
    case kRead: case kFastRead: case kReadStatus: case kReadStatus2: case kReadConfig: case kReadJedecId:
    case kReadUniqueId: case kReadSfdp: case kReadManufacturerId: case kReleasePowerDown:
      return true;
    default:
      return false;
  }
}

Bridge Bridge::Of(const ChipType& chip) { return Bridge(!(chip.is_qv3 || chip.is_tr6)); }

Transaction Bridge::Command(const std::string& out, const std::string& during) const {
  Transaction t;
  if (guarded_) t.bits = GuardBits();
  t.bits += out;
  // Taken before `during` is appended, so it counts only guard, command and operand: a guarded
  // JEDEC read gives 8 + 8 + 1 = 17.
  t.answer_at = t.bits.size() + 1;  // the bridge's one clock of delay
  t.bits += during;
  t.bits += '0';
  return t;
}

Transaction Bridge::Read(uint32_t address, size_t bytes) const {
  return Command(CommandBits(kRead) + AddressBits(address), std::string(8 * bytes, '0'));
}

Transaction Bridge::JedecId() const { return Command(CommandBits(kReadJedecId), std::string(24, '0')); }

bool Bridge::OnChain(Transaction& t, int level, int total) const {
  if (level < 1 || total < level) return false;
  const size_t before = static_cast<size_t>(level - 1), after = static_cast<size_t>(total - level);
  if (guarded_) {
    t.answer_at += before + after;
    return true;
  }
  // Tested before anything changes, so a refused transaction keeps its bits and answer_at. READ
  // (00000011) starts with six zeros, which allows level 7 but not level 8.
  if (t.bits.size() < before || t.bits.compare(0, before, std::string(before, '0')) != 0) return false;
  t.bits = t.bits.substr(before) + std::string(before, '0');
  // Dropping the leading bits makes up for the delay of the devices nearer TDI, so only `after` is
  // added: a READ at level 2 of 3 moves from 33 to 34.
  t.answer_at += after;
  return true;
}

std::string ScanHex(const std::string& bits) { return BinStrToHexStr(ReverseBits(bits)); }

StatusWrite QuadEnableWrite(uint32_t manufacturer) {
  if (manufacturer == kNvConfigManufacturer) return {kWriteNvConfig, std::string(16, '1')};
  if (manufacturer == 0xC2) return {kWriteStatus, Bits(0x40, 8)};
  return {kWriteStatus, Bits(0x00, 8) + Bits(0x02, 8)};
}

std::string TransactionHex(const std::string& bits) {
  std::string hex = ScanHex(bits);
  for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return hex;
}

std::string QuadEnableHex(uint32_t manufacturer, bool guard) {
  std::string hex = TransactionHex(QuadEnableWrite(manufacturer).Bits());
  // The last hex digits are shifted first, so appending puts the guard ahead of the command:
  // "0280" becomes "0280A5". The guard needs no reversal because 10100101 reads the same both
  // ways.
  if (guard) hex += GuardHex();
  return hex;
}

}  // namespace spiport
