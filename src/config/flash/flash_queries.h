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
