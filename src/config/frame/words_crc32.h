// CRC-32/MPEG-2 over configuration words, each taken most significant
// byte first (polynomial 0x04C11DB7, preset 0xFFFFFFFF, no reflection, no
// final XOR).  {} gives 0xFFFFFFFF, {0} gives 0xC704DD7B.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

uint32_t CalcWordsCrc32(const std::vector<uint32_t>& words);
uint32_t CalcWordsCrc32(const uint32_t* words, size_t count);
