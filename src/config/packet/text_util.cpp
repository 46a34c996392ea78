#include "config/packet/text_util.h"

#include "ui/message.h"

namespace cfg {

namespace {
inline bool IsWs(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string TrimText(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsWs(s[b])) ++b;
  while (e > b && IsWs(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

void AppendByteBits(std::string& out, unsigned char b) {
  char t[8];
  for (int i = 0; i < 8; ++i) t[i] = (b & (0x80u >> i)) ? '1' : '0';
  out.append(t, 8);
}

std::string HexTextToBits(const std::string& hex) {
  std::string out;
  out.reserve(hex.size() * 4);
  for (char c : hex) {
    int v = HexValue(c);
    if (v < 0) {
      ReportMessage(MSG_PRG, 5004, "HexToBin", hex.c_str());
      return std::string();
    }
    for (int i = 3; i >= 0; --i) out.push_back((v >> i) & 1 ? '1' : '0');
  }
  return out;
}

uint32_t HexTextToInt(const std::string& hex) {
  size_t i = 0;
  if (hex.size() >= 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X')) i = 2;
  uint32_t v = 0;
  for (; i < hex.size(); ++i) {
    int d = HexValue(hex[i]);
    v = v * 16u + static_cast<uint32_t>(d < 0 ? 0 : d);
  }
  return v;
}

std::string ToUpperText(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace cfg
