/*
 * Loads a key-expansion file into memory and gives back either its first line or its whole text
 * without line breaks, wiping the read buffers and the working copy on the way out.
 */
#include <cstdio>
#include <string>

#include "commands/efuse_commands.h"
#include "config/packet/crypto/secure_wipe.h"

namespace {

// Reads the whole file through a buffer of our own that is wiped afterwards.
bool ReadAll(const std::string& path, std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char io[512];
  // The stream reads through io until fclose, so io has to outlive the stream and is wiped only
  // after closing.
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
  // Without an LF the whole text is the line; an empty file gives an empty line and true.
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
