/*
 * Parses register list text into address and value pairs. Each line is trimmed and lower-cased,
 * its shape decides the separator and whether "0x" is required, and then ReadHex, ReadSep and
 * ReadHex advance one shared position through it. The first line that does not fit ends the
 * reading.
 */
#include "config/svfgen/register_pairs.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "ui/message.h"

namespace {

// scanf-like reading of "<prefix>hex<sep>[0x]hex": blanks match any white
// space; each number takes one to eight hex digits.
bool ReadHex(const std::string& s, size_t& at, bool prefix, uint32_t& v) {
  while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at]))) ++at;
  // `at` never passes the end of the text, so compare cannot throw; at the end it simply finds no
  // prefix.
  if (prefix) {
    if (s.compare(at, 2, "0x") != 0) return false;
    at += 2;
  }
  while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at]))) ++at;
  size_t n = 0;
  v = 0;
  // Eight digits fill 32 bits, so v cannot overflow. A ninth digit in an address is left standing
  // and makes ReadSep fail.
  while (at < s.size() && n < 8 && std::isxdigit(static_cast<unsigned char>(s[at]))) {
    const char c = s[at++];
    // Right only for lower-case digits, which the caller's tolower pass provides.
    v = v * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    ++n;
  }
  return n > 0;
}

bool ReadSep(const std::string& s, size_t& at, char sep) {
  while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at]))) ++at;
  if (at >= s.size() || s[at] != sep) return false;
  ++at;
  return true;
}

}  // namespace

bool ReadRegisterPairFile(std::istream& in, RegisterPairList& list) {
  list.clear();
  unsigned line_no = 0;
  for (std::string raw; std::getline(in, raw);) {
    ++line_no;
    size_t b = 0, e = raw.size();
    while (b < e && std::isspace(static_cast<unsigned char>(raw[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(raw[e - 1]))) --e;
    std::string line = raw.substr(b, e - b);
    for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (line.empty() || line[0] == '#') continue;
    const bool eq = line.find('=') != std::string::npos;
    // One choice for both numbers: "0x10 = 0x2F" and "10 , 2f" both give the pair (16, 47).
    const bool prefix = eq || line.compare(0, 2, "0x") == 0;
    size_t at = 0;
    uint32_t a = 0, v = 0;
    if (ReadHex(line, at, prefix, a) && ReadSep(line, at, eq ? '=' : ',') && ReadHex(line, at, prefix, v)) {
      list.emplace_back(a, v);
      continue;
    }
    char text[2000];
    std::snprintf(text, sizeof text, "the string \"%s\" in line %u in invalid", line.c_str(), line_no);
    ReportMessage(MSG_PRG, 8000, text);
    return false;
  }
  return true;
}
