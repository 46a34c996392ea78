#include "bits/bit_text.h"

#include <string.h>

#include <climits>
#include <string>

#include "ui/message.h"

namespace {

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

std::string HexTextToBits(const std::string& hex, bool secret) {
  std::string bits;
  bits.resize(hex.size() * 4);
  char* out = bits.data();
  for (char ch : hex) {
    int v = HexDigitValue(ch);
    if (v < 0) {
      ReportMessage(MSG_PRG, 5004, "HexToBin", secret ? "******" : hex.c_str());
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

std::string HexToBin(const std::string& hex) { return HexTextToBits(hex, false); }

std::string HexKeyToBin(const std::string& hex) { return HexTextToBits(hex, true); }

uint32_t HexStrToInt(const std::string& hex) {
  size_t start = 0;
  if (hex.size() >= 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X')) start = 2;
  uint32_t value = 0;
  for (size_t i = start; i < hex.size(); ++i) {
    int v = HexDigitValue(hex[i]);
    value = (value << 4) | static_cast<uint32_t>(v < 0 ? 0 : v);
  }
  return value;
}

int32_t StrToIntChecked(const std::string& text) {
  size_t i = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    i = 1;
  }
  bool ok = i < text.size();
  int64_t value = 0;
  for (; ok && i < text.size(); ++i) {
    char ch = text[i];
    if (ch < '0' || ch > '9') {
      ok = false;
      break;
    }
    value = value * 10 + (ch - '0');
    if (value > int64_t{INT32_MAX} + 1) ok = false;
  }
  if (ok) {
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) ok = false;
  }
  if (!ok) {
    ReportMessage(MSG_PRG, 8000, "bad lexical cast: source type value could not be interpreted as target");
    return 0;
  }
  return static_cast<int32_t>(value);
}

bool BinStrToHexStr(const std::string& bits, std::string& hex) {
  static const char kDigits[] = "0123456789abcdef";
  hex.clear();
  size_t n = bits.size();
  if (n == 0) return true;
  hex.reserve((n + 3) / 4);
  size_t first = n % 4 == 0 ? 4 : n % 4;
  size_t pos = 0;
  size_t group = first;
  while (pos < n) {
    unsigned v = 0;
    for (size_t k = 0; k < group; ++k) {
      char ch = bits[pos + k];
      if (ch != '0' && ch != '1') {
        hex.clear();
        return false;
      }
      v = (v << 1) | static_cast<unsigned>(ch - '0');
    }
    hex.push_back(kDigits[v]);
    pos += group;
    group = 4;
  }
  return true;
}

std::string BinStrToHexStr(const std::string& bits) {
  std::string hex;
  BinStrToHexStr(bits, hex);
  return hex;
}
