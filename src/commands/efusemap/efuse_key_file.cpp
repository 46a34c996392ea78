/*
 * Reads key-expansion files and turns a hexadecimal key value into the bit text to be burnt. Both
 * readers load the file through ReadAll and wipe their working copy; KeyValueBits touches no file
 * and checks a value passed as text.
 */
#include <cctype>
#include <cstdio>
#include <string>

#include "commands/efusemap/efuse_commands.h"
#include "bits/bit_text.h"
#include "config/packet/crypto/secure_wipe.h"
#include "ui/message.h"

namespace {

// Reads the whole file through a buffer of our own that is wiped afterwards.
bool ReadAll(const std::string& path, std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char io[512];
  // Has to come before the first read; io then belongs to the stream until fclose.
  std::setvbuf(f, io, _IOFBF, sizeof io);
  char chunk[256];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
  std::fclose(f);
  SecureWipe(chunk, sizeof chunk);
  SecureWipe(io, sizeof io);
  return true;
}

}  // namespace

bool ReadKeyExpFirstLine(const std::string& path, std::string& line) {
  std::string text;
  if (!ReadAll(path, text)) return false;
  const size_t end = text.find('\n');
  line.assign(text, 0, end == std::string::npos ? text.size() : end);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  SecureWipe(text);
  return true;
}

bool ReadKeyExpAllLines(const std::string& path, std::string& joined) {
  std::string text;
  if (!ReadAll(path, text)) return false;
  joined.clear();
  for (char c : text)
    if (c != '\n' && c != '\r') joined.push_back(c);
  SecureWipe(text);
  return true;
}

bool KeyValueBits(const std::string& name, const std::string& hex, size_t bits, std::string& out) {
  out.clear();
  // A text under two characters has no prefix, so start never exceeds hex.size() and the
  // subtraction below cannot wrap. For 128 bits, "0x" and 32 digits give 34 - 2 = 32.
  size_t start = hex.size() >= 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X') ? 2 : 0;
  const size_t digits = bits / 4;
  bool ok = hex.size() - start == digits;
  for (size_t i = start; ok && i < hex.size(); ++i) ok = std::isxdigit(static_cast<unsigned char>(hex[i])) != 0;
  if (ok) {
    std::string text = hex.substr(start);
    out = HexKeyToBin(text);
    SecureWipe(text);
  }
  // The length test also refuses a width that is no multiple of 4: 130 bits ask for 32 digits,
  // which make only 128 bits.
  if (!ok || out.size() != bits) {
    SecureWipe(out);
    out.clear();
    const std::string text = "value must be exactly " + std::to_string(digits) +
                             " hexadecimal digits, nothing is programmed.";
    ReportMessage(MSG_PRG, 8001, name.c_str(), text.c_str());
    return false;
  }
  return true;
}
