// Shared parts of the bitstream-tool console tests: a fixture that runs the
// console program on a script in a fresh folder, and test-side readers of
// the files the tools write (independent of the program's own readers).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"

namespace bt {

class BitToolsConsole : public ::testing::Test {
 protected:
  void Run(const std::string& input, const std::vector<std::string>& args = {}) {
    qn_test::RunOptions o;
    o.cwd = dir.path();
    o.stdin_text = input;
    o.timeout_ms = 120000;
    o.unset_env = {"ZR_ROOT"};
    std::vector<std::string> a = {"-log", "run.log"};
    a.insert(a.end(), args.begin(), args.end());
    result = qn_test::RunProgram(qn_test::StageBin("qn_commands_prompt"), a, o);
    log = qn_test::ReadFile(dir / "run.log");
    lines = qn_test::SplitLines(log);
  }
  bool LogHas(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
  int Count(const std::string& line) const {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
  }
  std::string Read(const std::string& name) const { return qn_test::ReadFile(dir / name); }

  qn_test::TempDir dir;
  qn_test::RunResult result;
  std::string log;
  std::vector<std::string> lines;
};

// Big-endian words of bytes (a trailing partial word is dropped).
inline std::vector<uint32_t> BinWords(const std::string& bytes) {
  std::vector<uint32_t> w;
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
    w.push_back((uint32_t(uint8_t(bytes[i])) << 24) | (uint32_t(uint8_t(bytes[i + 1])) << 16) |
                (uint32_t(uint8_t(bytes[i + 2])) << 8) | uint32_t(uint8_t(bytes[i + 3])));
  return w;
}

// A .bit file: header lines up to and including the empty line, then words.
inline std::vector<uint32_t> BitWords(const std::string& file, std::vector<std::string>* header) {
  size_t pos = 0;
  for (;;) {
    const size_t nl = file.find('\n', pos);
    if (nl == std::string::npos) return {};
    const std::string line = file.substr(pos, nl - pos);
    if (header) header->push_back(line);
    pos = nl + 1;
    if (line.empty()) break;
  }
  return BinWords(file.substr(pos));
}

inline std::string WordBytes(const std::vector<uint32_t>& words) {
  std::string b;
  for (uint32_t w : words)
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<char>(w >> s));
  return b;
}

// A '0'/'1' text packed into bytes, first character the most significant
// bit (the last byte padded with '0').
inline std::string PackBits(const std::string& bits) {
  std::string b((bits.size() + 7) / 8, '\0');
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') b[i / 8] = static_cast<char>(b[i / 8] | (0x80 >> (i % 8)));
  return b;
}

// CRC-32/MPEG-2 of bytes, bitwise, as 32 characters bit 0 first.
inline std::string Crc32BitText(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (char c : bytes) {
    crc ^= uint32_t(uint8_t(c)) << 24;
    for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  std::string t;
  for (int i = 0; i < 32; ++i) t.push_back(((crc >> i) & 1) ? '1' : '0');
  return t;
}

}  // namespace bt
