#include "config/svfgen/flash_queries.h"

#include <filesystem>
#include <system_error>

#include "arch/chip_type.h"
#include "ui/message.h"

bool CheckBinFitsFlash(const ChipType& chip, const std::string& file, uint32_t start_addr) {
  if (file.empty()) return false;
  if (!chip.is_qv3_tr_group || chip.is_qv3) return false;
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(file, ec);
  const uint64_t bytes = ec ? 0 : static_cast<uint64_t>(size);
  uint64_t capacity = 0x80000;
  if (chip.is_tr6 || chip.is_tr9l25) capacity = 0x80000;
  else if (chip.is_kv4030 || chip.is_mz5 || chip.is_tr7) capacity = 0x100000;
  else if (chip.is_tr9lf0) capacity = 0x200000;
  if (uint64_t{start_addr} + bytes > capacity) {
    ReportMessage(MSG_PRG, 8000, "Input bin file size exceeds flash capacity.");
    return true;
  }
  return false;
}
