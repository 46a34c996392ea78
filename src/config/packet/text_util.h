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
std::string ToUpperText(std::string s);

}  // namespace cfg
