// Small text helpers of the bitstream readers.
#pragma once

#include <cstdint>
#include <string>

namespace cfg {

// Removes white space (space, tab, CR, LF, VT, FF) from both ends.
std::string TrimText(const std::string& s);
// Equal after lower-casing, same length.
bool EqualNoCase(const std::string& a, const std::string& b);
// Appends the 8 bits of a byte as '0'/'1', most significant first.
void AppendByteBits(std::string& out, unsigned char b);
// Hex text as '0'/'1' text, four characters per digit; a character that is
// not a hex digit reports PRG-5004 and gives the empty text.
std::string HexTextToBits(const std::string& hex);
// Hex text to a number: optional "0x", other characters count as 0.
uint32_t HexTextToInt(const std::string& hex);
std::string ToUpperText(std::string s);

}  // namespace cfg
