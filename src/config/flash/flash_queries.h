// Flash questions that windows and commands share, keyed by device family.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ChipType;

// True when the file, placed at `start_addr`, does not fit the internal
// flash of a flash-configured device (not QV3): 0x80000 bytes for TR6 and
// TR9L25, 0x100000 for KV4030, MZ5 and TR7 (TR8 included), 0x200000 for
// TR9LF0, else 0x80000; then PRG-8000 "Input bin file size exceeds flash
// capacity.".  False for other devices and an empty file name.  The sum is
// taken without wrapping, so a huge address never passes.
bool CheckBinFitsFlash(const ChipType& chip, const std::string& file, uint32_t start_addr);

// Golden-image start addresses a merged dual-boot file offers for a device:
// "0x061000" and "0x080000" for the TR7 and TR8 dies; for the other older
// flash families, the NW2 class and KV7000 the one default address of the
// die's dual-boot rule ("0x" + six, NW2 class and KV7000 seven, upper-case
// digits; PRG-5001 when the die has no rule); empty for every other chip.
std::vector<std::string> GetMergeDualBootStartAddr(const std::string& device);

// The start-address editor of a download mode: kind 0 a choice from
// `list`, 1 an editable address, 2 the fixed "0x00000000", 3 none (list
// emptied).  Mode texts are compared exactly.  KV9000/KV9100 devices: true,
// kind and list untouched.  An empty device or mode: PRG-8000 "Device: <d>,
// mode: <m>, get start address failed." and false.
bool GetStartAddrByMode(const std::string& mode, const std::string& device, int& kind,
                        std::vector<std::string>& list);

// Flash sizes a device offers and the one selected first (`list` replaced):
// an empty device all seven "2Mbits".."128Mbits" (default "128Mbits");
// TR6/MZ5/TR9L25 "4Mbits"; KV4030/TR8 "8Mbits"; TR9LF0 "16Mbits"; TR7
// "8Mbits" "16Mbits" (default "8Mbits"); QV3 the seven to "128Mbits";
// KV7000 "2Mbits".."256Mbits" then "512Mbits" (default "512Mbits"); any
// other chip "2Mbits".."256Mbits" (default "128Mbits").  First match wins.
void GetFlashSizeList(const std::string& device, std::vector<std::string>& list, std::string& default_size);

// GetFlashSectorAddrList (the start addresses a file may take) reads the
// file as the generators do: config/svfgen/flash_sector_addr.h.

// Golden start addresses for the dual-boot editor.  QV3, NW2 (not MZ6) and
// KV7000 get the range form (`list_form` false): {digits shown, low digits
// kept zero, lowest high digits, other addresses...}; every other device
// the plain list (`list_form` true).  An empty device or no address:
// PRG-8000 "Get dual boot address fail since device is empty." and false.
bool GetDualBootAddrList(const std::string& device, bool& list_form, std::vector<std::string>& list);

// The golden start addresses with "0x0000000" (NW2 group) or "0x000000"
// (others) in front; `editable` for NW2 without MZ6, or QV3.  Always true.
bool GetDefaultStartAddrText(const std::string& device, bool& editable, std::vector<std::string>& list);

// True when `golden_addr` is an acceptable golden start for `file` on the
// device (TR7 never at 0x61000; a file must fit TR6 < 0x40000, KV4030 <
// 0x80000, TR7 < 0x60000; without a file (empty name or empty file) 0 only
// for TR6/TR7).  An unopenable file: PRG-8002 "Cannot open file <f>", false.
bool CheckGoldenAddrForFile(const std::string& device, uint32_t golden_addr, const std::string& file);

// True when the file, identified by its own header, is too large for the
// area before the golden image: TR6 > 0x41000, KV4030 > 0x81000, TR7 (not
// KV4030) > 0x61000 bytes.  An unreadable file is never too large.
bool GetInputFileSize(const std::string& file);

// True when the start address lies inside a flash of the size text
// ("16Mbits").  Past its end: `message` "Flash size is: <s>, selected start
// address is: <a>, overflow", nothing reported, false.  Either text empty:
// `message` "Flash size is: <s>, selected start address is: <a>", PRG-8000
// with it, false.  An unreadable size or address text counts as overflow.
bool CheckFlashAddrOverflow(const std::string& flash_size, const std::string& start_addr, std::string& message);

// The start-address and data-length fields of a flash download as a window
// shows them, for `CheckFlashParameters`.
struct FlashParamFields {
  std::string start_addr;         // hexadecimal text ("0x1000" or "1000")
  bool start_shown = true;
  bool start_enabled = true;
  std::string data_length;        // decimal text
  bool length_shown = true;
  bool length_enabled = true;
  std::string flash_size;         // the flash-size choice ("16Mbits")
  bool update_shown = false;      // the update selector is shown ...
  int update_index = 0;           // ... and its choice (1: update a range)
  int sector_index = 0;           // erase sector: 0 "64k", 1 "4k", else none
};
enum class FlashParamFocus { kNone, kStartAddr, kDataLength };

// Checks the fields before a flash download: the warning text to show
// ("The start address cannot be empty", "The start address is invalid",
// "Data length is out range of flash size", "The start address is out
// range of flash size", "The start address is not multiple(s) of
// 4KBytes") and the field to focus; an empty text when the run may go on.
// Sums are taken without wrapping.
std::string CheckFlashParameters(const FlashParamFields& fields, FlashParamFocus& focus);

// True when the device read from the file's header (its package line) is of
// TR6, TR7, TR8, TR9, MZ5 or KV4030; false for an empty path.  `chip`, when
// given, is classified from that package.
bool IsTrMzKvFamilyFile(const std::string& file, ChipType* chip = nullptr);

// True for an empty path and for every file of another device than QV3.
// For a QV3 file with an 8-digit IDCODE other than "00000000": true exactly
// when it is varkel_20's IDCODE (letter case ignored); a QV3 file without
// such an IDCODE: PRG-5000 "Got id from input file failed." and true.
bool IsQvIdcodeMatched(const std::string& file);
