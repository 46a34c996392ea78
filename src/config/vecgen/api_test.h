// The four CRC-32 forms that api_test -mode crc32 prints, each as 32
// characters '0'/'1', most significant bit first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// CRC-32/JAMCRC (reflected 0x04C11DB7, preset 0xFFFFFFFF, no final XOR).
std::string GetCrc1String(const std::vector<uint8_t>& bytes);
// The JAMCRC value with its 32 bits in reverse order.
std::string GetCrc2String(const std::vector<uint8_t>& bytes);
// CRC-32/MPEG-2 with its 32 bits in reverse order.
std::string GetCrc3String(const std::vector<uint8_t>& bytes);
// CRC-32/MPEG-2 (0x04C11DB7 most significant bit first, preset 0xFFFFFFFF,
// no final XOR).
std::string GetCrc4String(const std::vector<uint8_t>& bytes);
