/*
 * Answers flash size and start-address questions by turning a device name, or the name read from a
 * file's header, into a ChipType and looking up its FamilyRow, so most family differences are
 * table flags and few are decided here. Address lists start in GetMergeDualBootStartAddr; the
 * mode, dual-boot and default-address functions call it and reshape its result. The text checks
 * share small parsers that convert sizes and addresses to 64-bit values before comparing. Nothing
 * is kept between calls. The meaning of true differs: CheckBinFitsFlash and GetInputFileSize
 * return it for a file that is too large, CheckFlashAddrOverflow for an address that fits.
 */
#include "config/flash/flash_queries.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "arch/chip_type.h"
#include "arch/flash_family.h"
#include "arch/open_constants.h"
#include "bits/int_hex.h"
#include "config/flash/dualboot.h"
#include "config/packet/bit_file_id.h"
#include "ui/message.h"

namespace {

// One Mbit is 2^20 bits, hence 2^17 bytes: "16Mbits" becomes 16 * 0x20000 = 0x200000.
constexpr uint64_t kMbitBytes = 0x20000;

// Size of a file opened as a binary stream: the position of its end; -1
// when it cannot be opened.
int64_t StreamSize(const std::string& file) {
  // Opening with ate puts the position at the end, so tellg gives the size without reading any
  // data.
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return -1;
  const std::streamoff end = in.tellg();
  return end < 0 ? -1 : static_cast<int64_t>(end);
}

// Hex text with an optional "0x"/"0X" prefix and blanks around it; false
// for an empty text, any other character or a value beyond 32 bits.
bool ParseHex32(const std::string& text, uint32_t& value) {
  size_t b = text.find_first_not_of(" \t");
  size_t e = text.find_last_not_of(" \t");
  if (b == std::string::npos) return false;
  std::string t = text.substr(b, e - b + 1);
  // A bare "0x" keeps its prefix because of the length test, and is then refused at the 'x'.
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
  if (t.empty()) return false;
  uint64_t v = 0;
  for (char c : t) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    v = v * 16 + static_cast<uint64_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::toupper(static_cast<unsigned char>(c)) - 'A' + 10));
    // Tested after every digit, so v is at most 32 bits wide before the next multiplication and
    // the 64-bit sum cannot wrap, however long the text. "100000000" is refused at its ninth
    // digit; leading zeros do no harm. `value` is written only on success.
    if (v > 0xFFFFFFFFull) return false;
  }
  value = static_cast<uint32_t>(v);
  return true;
}

// Unsigned decimal text with blanks around it; false otherwise or beyond 32 bits.
bool ParseDec32(const std::string& text, uint32_t& value) {
  size_t b = text.find_first_not_of(" \t");
  size_t e = text.find_last_not_of(" \t");
  if (b == std::string::npos) return false;
  uint64_t v = 0;
  for (size_t i = b; i <= e; ++i) {
    // Blanks are skipped only at the ends; one between digits, or a sign, makes the text invalid.
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    v = v * 10 + static_cast<uint64_t>(text[i] - '0');
    if (v > 0xFFFFFFFFull) return false;
  }
  value = static_cast<uint32_t>(v);
  return true;
}

// Leading decimal digits of a flash-size text once its first 'M' is gone
// ("128Mbits" -> 128); 0 when there are none.
uint64_t FlashSizeMbit(const std::string& text) {
  std::string t = text;
  const size_t m = t.find('M');
  if (m != std::string::npos) t.erase(m, 1);
  uint64_t v = 0;
  for (char c : t) {
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    // Stopping here keeps the result small enough that the callers' multiplication by kMbitBytes
    // stays within 64 bits.
    if (v > 0xFFFFFFFFull) break;
  }
  return v;
}

// Doubles from 2, so a top of 16 gives 2, 4, 8 and 16 Mbits; a top below 2 gives an empty list.
std::vector<std::string> SizesUpTo(int top_mbit) {
  std::vector<std::string> out;
  for (int m = 2; m <= top_mbit; m *= 2) out.push_back(std::to_string(m) + "Mbits");
  return out;
}

}  // namespace

bool CheckBinFitsFlash(const ChipType& chip, const std::string& file, uint32_t start_addr) {
  if (file.empty()) return false;
  if (!FamilyRowOf(chip).flash_group) return false;
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(file, ec);
  // A file whose size cannot be read counts as empty, so only the start address can then exceed
  // the capacity.
  const uint64_t bytes = ec ? 0 : static_cast<uint64_t>(size);
  const int own = FlashFamilyOf(chip).flash_mbit;
  // Shifting by 17 turns Mbit into bytes: 8 gives 0x100000. A family with no size of its own gets
  // 0x80000. An image ending exactly at the capacity still fits.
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
  const FamilyRow& row = FamilyRowOf(chip);
  const bool nw_class = row.dualboot_addr_nw;
  if (!row.merge_dualboot) return {};
  DualbootFactory();
  std::string bits, text;
  uint32_t golden = 0, header = 0;
  const bool known = GetDualbootStartAddr(chip.die_name, bits, text, golden, header);
  // The report does not end the function: the two dies below get their fixed pair whether or not a
  // rule was found.
  if (!known) ReportMessage(MSG_PRG, 5001, "SvfFileGen::GetMergeDualBootStartAddr:", "dualboot not support current device!");
  if (chip.die_name == "TR7_DIE" || chip.die_name == "TR8_DIE") return {"0x061000", "0x080000"};
  const size_t drop = nw_class ? 3 : 2;
  // The length test must precede substr, which throws when the offset lies beyond the end of the
  // text.
  if (!known || text.size() < drop) return {};
  std::string digits = text.substr(drop);
  // Only the digits are upper-cased; the "0x" is added afterwards and stays lower case.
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
  const FamilyRow& row = FamilyRowOf(chip);
  if (!row.start_addr_modes) return true;
  // Fetched before the mode is examined, so a PRG-5001 from the lookup can appear even for a mode
  // that then replaces or clears the list.
  list = GetMergeDualBootStartAddr(device);
  if (mode == "DUAL_BOOT") {
    kind = row.dualboot_addr_form != DualbootAddrForm::kList ? 1 : 0;
  } else if (mode == "PROGRAM_SPIBIN" || mode == "MULTI_BOOT" || mode == "FLASH_READ" ||
             mode == "DIRECT_FLASH_READ" || mode == "DIRECT_FLASH_WRITE") {
    list = {"0x00000000"};
    kind = 2;
  } else {
    list.clear();
    kind = 3;
  }
  return true;
}

void GetFlashSizeList(const std::string& device, std::vector<std::string>& list, std::string& default_size) {
  if (device.empty()) {
    list = SizesUpTo(128);
    default_size = "128Mbits";
    return;
  }
  const FamilyRow& row = FamilyRowOf(ChipType(device));
  const auto mbits = [](int m) { return std::to_string(m) + "Mbits"; };
  // A fixed family offers its default and, if different, its maximum, with no sizes between: 8 and
  // 16 give just "8Mbits" and "16Mbits".
  if (row.flash_size_fixed) {
    list = {mbits(row.flash_size_default)};
    if (row.flash_size_max != row.flash_size_default) list.push_back(mbits(row.flash_size_max));
  } else {
    list = SizesUpTo(row.flash_size_max);
  }
  default_size = mbits(row.flash_size_default);
}

bool GetDualBootAddrList(const std::string& device, bool& list_form, std::vector<std::string>& list) {
  static const char* const kFail = "Get dual boot address fail since device is empty.";
  if (device.empty()) {
    ReportMessage(MSG_PRG, 8000, kFail);
    return false;
  }
  list = GetMergeDualBootStartAddr(device);
  if (list.empty()) {
    ReportMessage(MSG_PRG, 8000, kFail);
    return false;
  }
  const DualbootAddrForm form = FamilyRowOf(ChipType(device)).dualboot_addr_form;
  if (form != DualbootAddrForm::kList) {
    const bool qv3 = form == DualbootAddrForm::kQv3Digits;
    const size_t drop = qv3 ? 3 : 4;
    std::string& first = list.front();
    // Cuts the low digits that the editor keeps at zero: with three dropped, "0x100000" becomes
    // "0x100". This must come before the inserts below, which shift the list and invalidate
    // `first`.
    if (first.size() > drop) first.erase(first.size() - drop);
    list.insert(list.begin(), qv3 ? "6" : "7");
    // Goes in second place, giving for QV3 {"6", "3", "0x100", ...}; callers depend on this order.
    list.insert(list.begin() + 1, qv3 ? "3" : "4");
    list_form = false;
  } else {
    list_form = true;
  }
  return true;
}

bool GetDefaultStartAddrText(const std::string& device, bool& editable, std::vector<std::string>& list) {
  const FamilyRow& row = FamilyRowOf(ChipType(device));
  list = GetMergeDualBootStartAddr(device);
  // The zero address is added even when the device has no golden address, so the list is never
  // empty.
  list.insert(list.begin(), "0x" + std::string(static_cast<size_t>(row.start_addr_digits), '0'));
  editable = row.start_addr_editable;
  return true;
}

bool CheckGoldenAddrForFile(const std::string& device, uint32_t golden_addr, const std::string& file) {
  const ChipType chip(device);
  int64_t size = 0;
  if (!file.empty()) {
    size = StreamSize(file);
    if (size < 0) {
      ReportMessage(MSG_PRG, 8002, file.c_str());
      return false;
    }
  }
  const FamilyRow& row = FamilyRowOf(chip);
  if (size > 0) {
    // With a non-empty file the address matters only for this refusal; otherwise the size decides.
    // It must be strictly below the maximum, and a family whose maximum is 0 accepts no file.
    if (row.golden_61000_refused && golden_addr == 0x61000) return false;
    return row.golden_image_max != 0 && size < static_cast<int64_t>(row.golden_image_max);
  }
  if (golden_addr == 0) return row.golden_lock;
  return !(row.golden_61000_refused && golden_addr == 0x61000);
}

bool GetInputFileSize(const std::string& file) {
  std::string architecture, package;
  GetIdPackageFromFile(file, architecture, package);
  const ChipType chip(architecture);
  const int64_t size = StreamSize(file);
  const uint32_t max = FamilyRowOf(chip).golden_image_max;
  // The limit is the golden maximum plus 0x1000, and a file of exactly that size still passes. An
  // unopenable file has size -1 and so is never too large.
  return max != 0 && size > static_cast<int64_t>(max) + 0x1000;
}

bool CheckFlashAddrOverflow(const std::string& flash_size, const std::string& start_addr, std::string& message) {
  const std::string text = "Flash size is: " + flash_size + ", selected start address is: " + start_addr;
  if (flash_size.empty() || start_addr.empty()) {
    message = text;
    ReportMessage(MSG_PRG, 8000, message.c_str());
    return false;
  }
  const uint64_t flash = FlashSizeMbit(flash_size) * kMbitBytes;
  uint32_t addr = 0;
  // A size text without leading digits gives 0 bytes, so every address overflows. For "16Mbits"
  // 0x1FFFFF is the last address accepted.
  if (!ParseHex32(start_addr, addr) || addr >= flash) {
    message = text + ", overflow";
    return false;
  }
  return true;
}

std::string CheckFlashParameters(const FlashParamFields& f, FlashParamFocus& focus) {
  focus = FlashParamFocus::kNone;
  auto fail = [&focus](FlashParamFocus where, const char* text) {
    focus = where;
    return std::string(text);
  };
  const bool start_blank = f.start_addr.find_first_not_of(" \t") == std::string::npos;
  if (start_blank) return fail(FlashParamFocus::kStartAddr, "The start address cannot be empty");
  const uint64_t size = FlashSizeMbit(f.flash_size) * kMbitBytes;
  uint32_t start = 0;
  if (!ParseHex32(f.start_addr, start)) {
    // An unreadable text in a disabled field counts as 0 instead of stopping the run; the data
    // length below is treated alike.
    start = 0;
    if (f.start_enabled) return fail(FlashParamFocus::kStartAddr, "The start address is invalid");
  }
  uint32_t length = 0;
  if (!ParseDec32(f.data_length, length)) {
    length = 0;
    if (f.length_enabled) return fail(FlashParamFocus::kDataLength, "Data length is out range of flash size");
  }
  if (f.update_shown && f.update_index == 1) {
    if (start >= size) return fail(FlashParamFocus::kStartAddr, "The start address is out range of flash size");
    // A range may end exactly at the flash end: in "4Mbits" (0x80000 bytes) start 0x7F000 with
    // length 4096 passes, and 4097 fails.
    if (uint64_t{start} + length > size) return fail(FlashParamFocus::kDataLength, "Data length is out range of flash size");
    const uint32_t align = f.sector_index == 0 ? 65536 : (f.sector_index == 1 ? 4096 : 1);
    if (f.start_shown && start % align != 0) {
      return fail(FlashParamFocus::kStartAddr, "The start address is not multiple(s) of 4KBytes");
    }
    return {};
  }
  if (f.length_shown && length >= size) return fail(FlashParamFocus::kStartAddr, "Data length is out range of flash size");
  return {};
}

bool IsTrMzKvFamilyFile(const std::string& file, ChipType* chip) {
  if (file.empty()) return false;
  std::string arch, package;
  GetIdPackageFromFile(file, arch, package);
  ChipType local;
  // Classifies into the caller's object when there is one, else into a local that is dropped on
  // return.
  ChipType& c = chip ? *chip : local;
  c.Init(package);
  return FamilyRowOf(c).flash_group;
}

bool IsQvIdcodeMatched(const std::string& file) {
  if (file.empty()) return true;
  std::string arch, package;
  const std::string idcode = GetIdPackageFromFile(file, arch, package);
  ChipType chip;
  // The package name is preferred; the architecture stands in when the header gives none.
  chip.Init(package.empty() ? arch : package);
  if (!chip.is_qv3) return true;
  if (idcode.size() == 8 && idcode != "00000000") {
    // Eight hex digits and the terminator. "%08X" pads with zeros and prints upper case, which is
    // why the file's IDCODE is upper-cased before comparing.
    char wanted[9];
    std::snprintf(wanted, sizeof wanted, "%08X", static_cast<unsigned>(arch_const::kIdcodeVarkel20));
    std::string upper = idcode;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return upper == wanted;
  }
  ReportMessage(MSG_PRG, 5000, "Got id from input file failed.");
  return true;
}
