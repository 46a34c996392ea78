// Statement texts of the SVF generators: chain headers, instruction scans,
// dates and decimal and binary digit texts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/vecgen/bit_lines.h"

// The SVF being built: one statement or comment per element, no line ends.
using SvfLineList = std::vector<std::string>;

// "SIR <n> TDI (<hex>) ;" of the bit texts joined in list order; false on a
// character other than '0'/'1' (the line is then not made).
bool FormatSirSvf(const std::vector<std::string>& bits, std::string& line);
// "<keyword> 0 ;" for empty bits, else "<keyword> <n> TDI (<hex>) ;";
// false on a character other than '0'/'1'.
bool FormatChainHeaderSvf(const std::string& keyword, const std::string& bits, std::string& line);
// Value of the last 32 characters, first character most significant.
uint32_t BinStrToInt(const std::string& bits);
// Local time as "%4d/%2d/%2d %2d:%2d" (blank-padded fields).
std::string GetDateStr();
// The shortest binary text of a non-negative value, left-padded with '0' to
// `width` (-1: no padding); a longer text reports PRG-9011 and stays as it is.
std::string DecToBin(int32_t value, int32_t width);
// Decimal digits of a non-negative value.
std::string IntToDecStr(int64_t value);
// Lower-case hex of bytes, high nibble first.
std::string BytesToHexStr(const std::vector<uint8_t>& bytes);

// The common statement forms.
std::string SirLine(const char* code);  // "SIR 8 TDI (<code>) ;"
std::string RuntestLine(int64_t tck);   // "RUNTEST <n> TCK ;"
// A wait of `factor` microseconds at `freq_mhz`, truncated toward zero.
int64_t FreqTck(double freq_mhz, double factor);

// Hex text (lower case, ceil(n/4) digits) of the bits of `bits` read last
// first: the form a scan takes when its first bit in file order must be
// shifted first.  Appended to `out` without building the reversed bit text.
bool AppendReversedHex(const BitConcat& bits, std::string& out);  // false on a character other than 0/1
// Where long scans go as they are made: false when the text was not taken.
using TextSink = std::function<bool(const char*, size_t)>;
// The same digits handed to `sink` a block at a time (never the whole text
// at once); false on a character other than 0/1 or a refused block.
bool WriteReversedHex(const BitConcat& bits, const TextSink& sink);
// The same for one bit text.
std::string ReversedHex(const std::string& bits);
