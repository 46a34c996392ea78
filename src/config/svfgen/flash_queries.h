// Flash questions that windows and commands share, keyed by device family.
#pragma once

#include <cstdint>
#include <string>

class ChipType;

// True when the file, placed at `start_addr`, does not fit the internal
// flash of a flash-configured device (not QV3): 0x80000 bytes for TR6 and
// TR9L25, 0x100000 for KV4030, MZ5 and TR7 (TR8 included), 0x200000 for
// TR9LF0, else 0x80000; then PRG-8000 "Input bin file size exceeds flash
// capacity.".  False for other devices and an empty file name.  The sum is
// taken without wrapping, so a huge address never passes.
bool CheckBinFitsFlash(const ChipType& chip, const std::string& file, uint32_t start_addr);
