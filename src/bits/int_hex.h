// Hexadecimal text of integers.
#pragma once

#include <cstdint>
#include <string>

// Upper-case hex digits without prefix, padded on the left with '0' to at
// least `width` characters; a wider value keeps all its digits.
std::string IntToHexStr(uint32_t value, uint32_t width);
