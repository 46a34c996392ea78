/*
 * Builds the configuration blocks that carry a golden address, in two separate forms. One takes
 * the chip's feature row from its register model, assembles 32-bit words around it and appends
 * them as '0'/'1' text rows. The other nests its steps: address to bits, bits into a framed block
 * with a CRC, block into packed bytes.
 */
#include "config/packet/dualboot_jump.h"

#include "arch/chip_type.h"
#include "bits/bit_packer.h"
#include "bits/bit_text.h"
#include "bits/int_hex.h"
#include "bits/crc_text.h"
#include "config/cfgreg/config_regs.h"
#include "config/spiport/spi_flash_port.h"
#include "ui/message.h"

namespace {

// Reads at most 32 characters and stops at the end of the text, so a 64-character feature row
// yields 0 for the slice starting at 64.
uint32_t SliceValue(const std::string& bits, size_t from) {
  uint32_t v = 0;
  for (size_t i = from; i < bits.size() && i < from + 32; ++i) v = (v << 1) | (bits[i] == '1' ? 1u : 0u);
  return v;
}

// The checksum covers the header word and its data word, both laid out most significant byte first
// whatever the host order.
uint32_t PacketCrc(uint32_t header, uint32_t data) {
  const uint8_t bytes[8] = {static_cast<uint8_t>(header >> 24), static_cast<uint8_t>(header >> 16),
                            static_cast<uint8_t>(header >> 8),  static_cast<uint8_t>(header),
                            static_cast<uint8_t>(data >> 24),   static_cast<uint8_t>(data >> 16),
                            static_cast<uint8_t>(data >> 8),    static_cast<uint8_t>(data)};
  return GetCrc32Value(bytes, sizeof bytes);
}

}  // namespace

bool GenJumpWordsFromCfgReg(std::vector<std::string>& rows, uint32_t golden_addr, const ChipType& chip) {
  cfg::ConfigReg* reg = GetConfigRegFromChipType(chip.device_name);
  if (reg == nullptr) return false;
  std::string feature;
  if (!reg->GetRegValue(cfg::REG_FEATURE_ROW, feature)) return false;
  // This check comes before the rows are touched, so a refusal leaves the caller's list as it was.
  if (feature.size() < 64 || feature.find_first_not_of("01") != std::string::npos) {
    const std::string text = "GenJumpWordsFromCfgReg: the FEATURE_ROW value of " + chip.device_name + " is invalid.";
    ReportMessage(MSG_PRG, 8000, text.c_str());
    return false;
  }
  std::vector<uint32_t> words;
  words.reserve(64);
  // Three feature words, 20 fill words and 10 words from the sync word on make 33; the fill below
  // adds 31 to reach 64, which is one row of 2048 characters.
  for (size_t from : {size_t{0}, size_t{32}, size_t{64}}) words.push_back(SliceValue(feature, from));
  words.insert(words.end(), 20, 0xFFFFFFFFu);
  words.push_back(0xCC55AA33u);
  words.push_back(0x80000000u);
  words.push_back(0x80000000u);
  words.push_back(0x91800002u);
  words.push_back(golden_addr);
  words.push_back(PacketCrc(0x91800002u, golden_addr));
  words.push_back(0x80000000u);
  words.push_back(0x90300002u);
  words.push_back(0x00000008u);
  words.push_back(PacketCrc(0x90300002u, 0x00000008u));
  while (words.size() % 64) words.push_back(0xFFFFFFFFu);
  for (size_t r = 0; r < words.size(); r += 64) {
    std::string row;
    row.reserve(64 * 32);
    for (size_t i = r; i < r + 64; ++i)
      for (int b = 31; b >= 0; --b) row.push_back((words[i] >> b) & 1u ? '1' : '0');
    rows.push_back(std::move(row));
  }
  return true;
}

std::string OlderJumpBlockBits(const std::string& payload) {
  std::string c = "11001001000000000000000000000110";
  c += spiport::CommandBits(spiport::kRead);
  c += payload;
  std::string block;
  block.reserve(64 + 32 + c.size() + 16 + 64);
  block.append(64, '1');
  block += "11001100010101011010101000110011";
  block += c;
  // The CRC is taken over c alone, so the leading ones and the sync word do not affect it, while
  // any change to the payload does.
  block += GetCrc16BitString(c);
  block.append(64, '1');
  return block;
}

std::string OlderJumpAddrBits(uint32_t golden_addr) {
  std::string digits = IntToHexStr(golden_addr, 6);
  // An odd digit count would end in half a byte: 0x1234567 has seven digits and becomes 01234567,
  // giving 32 bits.
  if (digits.size() % 2) digits.insert(digits.begin(), '0');
  return HexToBin(digits);
}

std::vector<uint8_t> OlderJumpBlockBytes(uint32_t golden_addr) {
  BitPacker p;
  p.Bits(OlderJumpBlockBits(OlderJumpAddrBits(golden_addr)));
  return p.bytes();
}
