/*
 * Turns a bitstream's bit count into whole 64 KiB sectors and steps through the flash for as long
 * as they fit; the device named in the file decides how it is read.
 */
#include "config/svfgen/flash_sector_addr.h"

#include "arch/chip_type.h"
#include "bits/int_hex.h"
#include "config/packet/bit_file_id.h"
#include "config/svfgen/bit_content.h"

namespace {

constexpr uint64_t kMbitBytes = 0x20000;  // bytes of one Mbit

}  // namespace

std::vector<std::string> GetFlashSectorAddrList(const std::string& file, uint32_t flash_mbit) {
  std::vector<std::string> out;
  if (file.empty()) return out;
  std::string architecture, package;
  GetIdPackageFromFile(file, architecture, package);
  const ChipType chip(architecture);
  BitContent content;
  if (!ReadBitContentByExt(file, chip, content)) return out;
  const uint64_t bits = content.bits.size();
  if (bits == 0) return out;  // nothing to place
  // 0x80000 bits fill one sector and a remainder takes another: 0x80001 bits need 2 sectors, so a
  // 4 Mbit flash offers seven starts, 0 to 0x60000.
  const uint64_t sectors = bits / 0x80000 + (bits % 0x80000 ? 1 : 0);
  const uint64_t flash = uint64_t{flash_mbit} * kMbitBytes;
  const uint64_t need = sectors * 0x10000;
  // Must come before the subtraction below, which is unsigned and would wrap.
  if (need > flash) return out;
  const uint64_t last = flash - need;
  out.reserve(static_cast<size_t>(last / 0x10000 + 1));
  for (uint64_t a = 0; a <= last && a <= 0xFFFFFFFFull; a += 0x10000) {
    out.push_back("0x" + IntToHexStr(static_cast<uint32_t>(a), 6));
  }
  return out;
}
