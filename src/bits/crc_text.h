// CRC-32/MPEG-2 and CRC-16/ARC over bytes and bit text, giving the
// checksum as text: one character per register bit, bit 0 first; the same
// CRC-32 over configuration words, as a value; and the reflected CRC-32.
// Every CRC-32 of the program is computed here, from one table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// CRC-32/MPEG-2 of the bytes (polynomial 0x04C11DB7, preset 0xFFFFFFFF, no
// reflection, no final XOR), as 32 characters, bit 0 first.
std::string GetCrc32BitString(const std::vector<uint8_t>& bytes);
uint32_t GetCrc32Value(const uint8_t* data, size_t length);
// The same CRC fed in pieces: start from 0xFFFFFFFF and pass each result
// on; after the last piece it equals GetCrc32Value of all the bytes.
uint32_t UpdateCrc32Value(uint32_t crc, const uint8_t* data, size_t length);
// The reflected form of the same polynomial (0xEDB88320, bit 0 first, preset
// 0xFFFFFFFF, no final XOR): "123456789" gives 0x340BC6D9.
uint32_t GetCrc32ReflectedValue(const uint8_t* data, size_t length);
// A CRC register as text: `width` characters, bit 0 first.
std::string CrcRegisterText(uint32_t reg, int width);

// The same CRC over a bit text: left-padded with '0' to a multiple of 8,
// each group of eight a byte, first character the most significant bit.
// A character other than '0'/'1' throws std::invalid_argument
// ("invalid bitset char").
std::string GetCrc32BitStringFromBits(const std::string& bits);
inline std::string GetCrc32OfBitText(const std::string& bits) { return GetCrc32BitStringFromBits(bits); }

// The same CRC-32/MPEG-2 over configuration words, each taken most
// significant byte first.  {} gives 0xFFFFFFFF, {0} gives 0xC704DD7B.
uint32_t CalcWordsCrc32(const std::vector<uint32_t>& words);
uint32_t CalcWordsCrc32(const uint32_t* words, size_t count);

// CRC-16/ARC (reflected polynomial 0xA001, preset 0, no final XOR) over a
// bit text left-padded with '0' to a multiple of 8, each group of eight a
// byte whose FIRST character is bit 0; only '1' sets a bit.  Result: 16
// characters, bit 0 first.
std::string GetCrc16BitString(const std::string& bits);
// CRC-16/ARC over bytes fed in pieces, starting from 0: "123456789" gives
// 0xBB3D.
uint16_t UpdateCrc16Value(uint16_t crc, const uint8_t* data, size_t length);
