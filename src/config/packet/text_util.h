// Small text helpers of the bitstream readers (trimming and letter case
// are in ui/text_compare.h).
#pragma once

#include <cstdint>
#include <string>

namespace cfg {

// Appends the 8 bits of a byte as '0'/'1', most significant first.
void AppendByteBits(std::string& out, unsigned char b);

}  // namespace cfg
