// Conversions between bit text ('0'/'1' characters, most significant bit
// first), hex text and decimal text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One hex digit (either case) to its 4-bit text, most significant bit
// first ('a' gives "1010").  Any other character reports PRG-8000
// "HexStrToBiStr: wrong format value <ch>" and gives an empty text.
std::string HexStrToBiStr(char digit);

// Hex text (either case) to bit text, four characters per digit.  At the
// first character that is not a hex digit PRG-5004 is reported with
// "HexToBin" and the whole text, and the result is empty.  An empty input
// gives an empty text without a message.
std::string HexToBin(const std::string& hex);
// The same for a text that may be key material: the PRG-5004 message shows
// "******" in place of the text.
std::string HexKeyToBin(const std::string& hex);
// The same without a message: empty at a character that is not a hex digit
// (for text a caller checks itself, as the SVF window's report does).
std::string HexToBinQuiet(const std::string& hex);

// Exactly `width` bits of a hex text, through HexToBin: a longer text keeps
// its last `width` bits (the low ones), a shorter one is padded with '0' in
// front.  Text that HexToBin refuses (an "0x" prefix too) gives `width`
// zeros after its warning.
std::string HexToBinFixedWidth(const std::string& hex, size_t width);

// The characters of a bit text in reverse order (SVF shifts the last
// character first; the bridge sends each byte most significant bit first).
std::string ReverseBits(const std::string& bits);

// Hex text to a value: an optional "0x"/"0X" prefix is dropped; any
// character other than a hex digit counts as 0 but keeps its place; the
// value is kept modulo 2^32 (the last eight digits count).  Never fails.
uint32_t HexStrToInt(const std::string& hex);

// Decimal text (optional sign, digits, nothing else) to a signed 32-bit
// value.  Anything else, or a value out of range: false, `value` left as
// it was, after PRG-8001 "<name> <text>: not a decimal number" (or "...:
// out of range -2147483648 to 2147483647"); `name` says where the text
// comes from (a file and its field).
bool StrToIntChecked(const std::string& name, const std::string& text, int32_t& value);

// Bit text to lower-case hex text of ceil(n/4) digits; the first digit
// takes the first n mod 4 characters (four when n is a multiple of 4).
// A character other than '0'/'1' fails: false and `hex` emptied.
bool BinStrToHexStr(const std::string& bits, std::string& hex);
// The same, giving an empty text on failure.
std::string BinStrToHexStr(const std::string& bits);
// The same in upper-case hex digits (empty on failure).
std::string BinStrToUpperHexStr(const std::string& bits);

// The hex of the n characters of bit text at `bits`, as BinStrToHexStr
// gives it, written to out[0 .. ceil(n/4)).  False at a character other
// than '0'/'1' (out then holds an undefined part).
bool BitTextToHex(const char* bits, size_t n, char* out);
// The same for the text read backwards (bits[n-1] first): ceil(n/4)
// digits, the first taking bits[n-1] .. bits[n - n mod 4].
bool ReversedBitTextToHex(const char* bits, size_t n, char* out);

// The two lower-case hex digits of a byte value.
const char* HexPairOf(uint8_t value);
