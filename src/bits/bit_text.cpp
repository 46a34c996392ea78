/*
 * Converts between bit text, hex text and numbers. Hex becomes bits in one shared loop whose
 * callers differ only in how a bad digit is reported. Bits become hex by first taking the odd
 * leading characters, then eight at a time through a 64-bit load, a multiplication and a table of
 * digit pairs, and last a group of four if one remains. The string functions wrap these buffer
 * functions and turn a failure into an empty text.
 */
#include "bits/bit_text.h"

#include <string.h>

#include <climits>
#include <string>

#include "ui/message.h"

namespace {

// Gives -1 for anything that is not a hex digit, so the result must be tested before it serves as
// a table index.
int HexDigitValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

const char* const kNibbleBits[16] = {"0000", "0001", "0010", "0011", "0100", "0101", "0110", "0111",
                                     "1000", "1001", "1010", "1011", "1100", "1101", "1110", "1111"};

}  // namespace

std::string HexStrToBiStr(char digit) {
  int v = HexDigitValue(digit);
  if (v < 0) {
    std::string text = "HexStrToBiStr: wrong format value ";
    text.push_back(digit);
    ReportMessage(MSG_PRG, 8000, text.c_str());
    return {};
  }
  return kNibbleBits[v];
}

namespace {

// What happens at a character that is not a hex digit: the whole text is reported, a masked text
// is reported, or nothing is.
enum class HexRefusal { kReport, kReportMasked, kQuiet };

// The result is sized up front and filled through a pointer, four characters per digit: "1f" gives
// "00011111". A refusal returns an empty text, which is also the result for empty input, so a
// caller that must tell them apart has to look at the input.
std::string HexTextToBits(const std::string& hex, HexRefusal refusal) {
  std::string bits;
  bits.resize(hex.size() * 4);
  char* out = bits.data();
  for (char ch : hex) {
    int v = HexDigitValue(ch);
    if (v < 0) {
      // The masked case also wipes the buffer, with explicit_bzero because a plain memset just
      // before the string is destroyed may be optimised away.
      const bool secret = refusal == HexRefusal::kReportMasked;
      if (refusal != HexRefusal::kQuiet) ReportMessage(MSG_PRG, 5004, "HexToBin", secret ? "******" : hex.c_str());
      // The digits turned so far are key bits too.
      if (secret) explicit_bzero(bits.data(), bits.size());
      return {};
    }
    const char* nib = kNibbleBits[v];
    out[0] = nib[0];
    out[1] = nib[1];
    out[2] = nib[2];
    out[3] = nib[3];
    out += 4;
  }
  return bits;
}

}  // namespace

std::string HexToBin(const std::string& hex) { return HexTextToBits(hex, HexRefusal::kReport); }

std::string HexKeyToBin(const std::string& hex) { return HexTextToBits(hex, HexRefusal::kReportMasked); }

std::string HexToBinQuiet(const std::string& hex) { return HexTextToBits(hex, HexRefusal::kQuiet); }

std::string HexToBinFixedWidth(const std::string& hex, size_t width) {
  const std::string bits = HexToBin(hex);
  // "ff" at width 6 gives "111111", at width 10 "0011111111". The comparison keeps both
  // subtractions from wrapping, and a refused text arrives here empty and is padded to all zeros.
  if (bits.size() >= width) return bits.substr(bits.size() - width);
  return std::string(width - bits.size(), '0') + bits;
}

std::string ReverseBits(const std::string& bits) { return std::string(bits.rbegin(), bits.rend()); }

uint32_t HexStrToInt(const std::string& hex) {
  size_t start = 0;
  if (hex.size() >= 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X')) start = 2;
  uint32_t value = 0;
  for (size_t i = start; i < hex.size(); ++i) {
    int v = HexDigitValue(hex[i]);
    // A bad digit still shifts the value: "0x1g" gives 0x10. Bits pushed past the top are lost.
    value = (value << 4) | static_cast<uint32_t>(v < 0 ? 0 : v);
  }
  return value;
}

// Collects the magnitude in 64 bits, applies the sign afterwards and assigns `value` only when all
// checks have passed.
bool StrToIntChecked(const std::string& name, const std::string& text, int32_t& value) {
  size_t i = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    i = 1;
  }
  // An empty text or a lone sign has no digits and is refused as not a decimal number.
  bool digits = i < text.size();
  bool in_range = true;
  int64_t v = 0;
  for (; digits && i < text.size(); ++i) {
    const char ch = text[i];
    if (ch < '0' || ch > '9') {
      digits = false;
      break;
    }
    // Adding stops once the range is left, so v cannot overflow, but the scan goes on:
    // "99999999999x" is still reported as not a decimal number.
    if (in_range) v = v * 10 + (ch - '0');
    // 2147483648 passes here because it is the magnitude of the smallest value; without a minus
    // sign the check after the loop refuses it.
    if (v > int64_t{INT32_MAX} + 1) in_range = false;
  }
  if (digits && in_range) {
    if (negative) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) in_range = false;
  }
  if (!digits || !in_range) {
    const std::string detail =
        text + (digits ? ": out of range -2147483648 to 2147483647" : ": not a decimal number");
    ReportMessage(MSG_PRG, 8001, name.c_str(), detail.c_str());
    return false;
  }
  value = static_cast<int32_t>(v);
  return true;
}

namespace {

// Two hex digits of each byte value.
struct HexPairs {
  char d[256][2];
  HexPairs() {
    for (int v = 0; v < 256; ++v) {
      d[v][0] = "0123456789abcdef"[v >> 4];
      d[v][1] = "0123456789abcdef"[v & 15];
    }
  }
};
const HexPairs kHexPairs;

// The lowest bit of each byte, the only one in which '0' (0x30) and '1' (0x31) differ.
constexpr uint64_t kOnes = 0x0101010101010101ull;

// Eight characters of bit text as one 64-bit load; false unless each is
// '0' or '1'.
inline bool LoadBitText8(const char* p, uint64_t& low_bits) {
  uint64_t x;
  // memcpy allows a load from any address, aligned or not.
  memcpy(&x, p, 8);
  // With the lowest bits masked out, eight valid characters leave exactly this pattern, so one
  // comparison checks them all.
  if ((x & ~kOnes) != 0x3030303030303030ull) return false;
  low_bits = x & kOnes;
  return true;
}

// The byte of eight characters, the first one the most significant bit.
inline uint8_t GatherForward(uint64_t low_bits) {
  // With the first character in the lowest byte, as a little-endian load puts it, character k sits
  // at bit 8k and the product moves it to bit 63 - k. No two partial products meet in one bit, so
  // no carry disturbs the top byte. "11000000" gives 0xc0.
  return static_cast<uint8_t>((low_bits * 0x8040201008040201ull) >> 56);
}
// The same with the last character as the most significant bit.
inline uint8_t GatherBackward(uint64_t low_bits) {
  // Here character k ends at bit 56 + k, so "11000000" gives 0x03.
  return static_cast<uint8_t>((low_bits * 0x0102040810204080ull) >> 56);
}

inline int BitOf(char c) { return c == '0' ? 0 : c == '1' ? 1 : -1; }

}  // namespace

// The pair has no terminating null; exactly two characters may be read.
const char* HexPairOf(uint8_t value) { return kHexPairs.d[value]; }

// "101101" has a head of two characters, "10", giving '2', and then "1101" giving 'd'. No
// terminating null is written.
bool BitTextToHex(const char* bits, size_t n, char* out) {
  size_t i = 0;
  // The first digit takes n mod 4 characters.
  if (const size_t head = n % 4) {
    unsigned v = 0;
    for (; i < head; ++i) {
      const int b = BitOf(bits[i]);
      if (b < 0) return false;
      v = (v << 1) | static_cast<unsigned>(b);
    }
    *out++ = "0123456789abcdef"[v];
  }
  for (; n - i >= 8; i += 8) {
    uint64_t low;
    if (!LoadBitText8(bits + i, low)) return false;
    const char* d = kHexPairs.d[GatherForward(low)];
    out[0] = d[0];
    out[1] = d[1];
    out += 2;
  }
  // After the head the rest is a multiple of 4, so exactly 4 characters are left here.
  if (i < n) {
    unsigned v = 0;
    for (; i < n; ++i) {
      const int b = BitOf(bits[i]);
      if (b < 0) return false;
      v = (v << 1) | static_cast<unsigned>(b);
    }
    *out = "0123456789abcdef"[v];
  }
  return true;
}

// "110100" is read as "001011": the head "00" gives '0' and "1011" gives 'b'.
bool ReversedBitTextToHex(const char* bits, size_t n, char* out) {
  // `end` walks down from the text's end; the first digit takes n mod 4
  // characters, every further one 4.
  size_t end = n;
  if (const size_t head = n % 4) {
    unsigned v = 0;
    for (size_t k = 0; k < head; ++k) {
      const int b = BitOf(bits[--end]);
      if (b < 0) return false;
      v = (v << 1) | static_cast<unsigned>(b);
    }
    *out++ = "0123456789abcdef"[v];
  }
  for (; end >= 8; end -= 8) {
    uint64_t low;
    // The block just below `end` is loaded in forward order; GatherBackward then makes its last
    // character the top bit.
    if (!LoadBitText8(bits + end - 8, low)) return false;
    const char* d = kHexPairs.d[GatherBackward(low)];
    out[0] = d[0];
    out[1] = d[1];
    out += 2;
  }
  if (end > 0) {
    unsigned v = 0;
    while (end > 0) {
      const int b = BitOf(bits[--end]);
      if (b < 0) return false;
      v = (v << 1) | static_cast<unsigned>(b);
    }
    *out = "0123456789abcdef"[v];
  }
  return true;
}

// `hex` must not be the same string as `bits`, because it is resized before the bits are read.
bool BinStrToHexStr(const std::string& bits, std::string& hex) {
  hex.resize((bits.size() + 3) / 4);
  if (BitTextToHex(bits.data(), bits.size(), hex.data())) return true;
  hex.clear();
  return false;
}

std::string BinStrToHexStr(const std::string& bits) {
  std::string hex;
  // The returned flag can be ignored, as a failure has already emptied `hex`.
  BinStrToHexStr(bits, hex);
  return hex;
}

std::string BinStrToUpperHexStr(const std::string& bits) {
  std::string hex;
  BinStrToHexStr(bits, hex);
  for (char& c : hex)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return hex;
}
