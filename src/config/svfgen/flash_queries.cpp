/*
 * Answers two questions about a device's flash: whether a file overruns it from a given start, and
 * which start addresses a programming mode offers. GetStartAddrByMode builds on
 * GetMergeDualBootStartAddr, keeping its list for dual boot and replacing or clearing it for the
 * other modes.
 */
#include "config/svfgen/flash_queries.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#include "arch/chip_type.h"
#include "arch/flash_family.h"
#include "config/flash/dualboot.h"
#include "ui/message.h"

bool CheckBinFitsFlash(const ChipType& chip, const std::string& file, uint32_t start_addr) {
  if (file.empty()) return false;
  if (!chip.is_qv3_tr_group || chip.is_qv3) return false;
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(file, ec);
  // A size that cannot be read counts as 0 bytes, so then only the start address is measured
  // against the capacity.
  const uint64_t bytes = ec ? 0 : static_cast<uint64_t>(size);
  const int own = FlashFamilyOf(chip).flash_mbit;
  // One Mbit is 1 << 17 bytes, so 8 Mbit gives 0x100000. A file ending exactly at the capacity
  // still fits.
  const uint64_t capacity = own ? static_cast<uint64_t>(own) << 17 : 0x80000;
  if (uint64_t{start_addr} + bytes > capacity) {
    ReportMessage(MSG_PRG, 8000, "Input bin file size exceeds flash capacity.");
    return true;
  }
  return false;
}

std::vector<std::string> GetMergeDualBootStartAddr(const std::string& device) {
  if (device.empty()) return {};
  const ChipType chip(device);
  const bool nw_class = chip.is_nw2_group || chip.is_kv7000;
  if (!(chip.is_tr6 || chip.is_tr7 || chip.is_tr8 || chip.is_tr9 || chip.is_mz5 || chip.is_qv3 || nw_class)) return {};
  DualbootFactory();
  std::string bits, text;
  uint32_t golden = 0, header = 0;
  const bool known = GetDualbootStartAddr(chip.die_name, bits, text, golden, header);
  if (!known) ReportMessage(MSG_PRG, 5001, "SvfFileGen::GetMergeDualBootStartAddr:", "dualboot not support current device!");
  // These two dies have a fixed pair of addresses, returned even when the lookup above failed and
  // was reported.
  if (chip.die_name == "TR7_DIE" || chip.die_name == "TR8_DIE") return {"0x061000", "0x080000"};
  const size_t drop = nw_class ? 3 : 2;
  // The length test keeps substr from throwing on a text shorter than the prefix it drops.
  if (!known || text.size() < drop) return {};
  std::string digits = text.substr(drop);
  for (char& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return {"0x" + digits};
}

bool GetStartAddrByMode(const std::string& mode, const std::string& device, int& kind,
                        std::vector<std::string>& list) {
  if (device.empty() || mode.empty()) {
    const std::string text = "Device: " + device + ", mode: " + mode + ", get start address failed.";
    ReportMessage(MSG_PRG, 8000, text.c_str());
    return false;
  }
  const ChipType chip(device);
  // This group succeeds with kind and list left as the caller set them, so both need values
  // beforehand.
  if (chip.is_kv9000_group) return true;
  list = GetMergeDualBootStartAddr(device);
  if (mode == "DUAL_BOOT") {
    kind = (chip.is_qv3 || (chip.is_nw2_group && !chip.is_mz6) || chip.is_kv7000) ? 1 : 0;
  } else if (mode == "PROGRAM_SPIBIN" || mode == "MULTI_BOOT" || mode == "FLASH_READ" ||
             mode == "DIRECT_FLASH_READ" || mode == "DIRECT_FLASH_WRITE") {
    list = {"0x00000000"};
    kind = 2;
  } else {
    // An unlisted mode is no failure: the result is true, with kind 3 and an empty list.
    list.clear();
    kind = 3;
  }
  return true;
}
