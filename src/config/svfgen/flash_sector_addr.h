// The flash start addresses a bitstream file may take, from the file's data
// as the SVF generators read it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Start addresses a file may take in a flash of `flash_mbit` Mbit: every
// multiple of 0x10000 from 0 to the last one where the file's 64 KiB
// sectors still fit, as "0x" + six upper-case digits, ascending.  Empty for
// an empty name, an unreadable file or a file larger than the flash.
std::vector<std::string> GetFlashSectorAddrList(const std::string& file, uint32_t flash_mbit);
