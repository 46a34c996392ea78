// Services of the register-access commands used across the program.
#pragma once

#include <cstdint>
#include <string>

// Current resident set, virtual size and peak resident set of this process,
// each in MB (bytes >> 20).  All three are 0 when procfs cannot be read.
void GetProcessMemoryUsage(int64_t& used, int64_t& reserved, int64_t& peak);

// "Less than" of the value-and-unit order ("1.5V" < "10V" < "10mV"): when
// both texts are a number followed by a non-digit unit, numbers compare
// first and units byte-wise after; otherwise the whole texts compare.
bool SplitValueUnit(const std::string& a, const std::string& b);

// Comparator type for std::map keys in value-and-unit order.
struct ValueUnitLess {
  bool operator()(const std::string& a, const std::string& b) const { return SplitValueUnit(a, b); }
};

// Every byte of `text` replaced by the C library's lower-case (upper-case)
// form of it.
void ToLowerInPlace(std::string& text);
void ToUpperInPlace(std::string& text);
