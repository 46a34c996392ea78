// Shared pieces of the eFuse commands: the device groups and the reading
// of key-expansion files.
#pragma once

#include <string>

class ChipType;

// TR6, TR7, TR8, MZ5, KV4030 and TR9 devices.
bool IsTrEfuseGroup(const ChipType& chip);
// The NW2 and NW2P dies, MZ6, KV7000, KV9000 and KV9100.
bool IsNwEfuseGroup(const ChipType& chip);

// The first line of a key-expansion file (a CR before its LF dropped);
// false when the file cannot be opened.
bool ReadKeyExpFirstLine(const std::string& path, std::string& line);
// Every line of the file joined without separators (CRs dropped).
bool ReadKeyExpAllLines(const std::string& path, std::string& text);

// The bit text of a key value about to be burnt into eFuses, which burn
// once: `hex` (an optional "0x" or "0X" first) must be exactly `bits` / 4
// hexadecimal digits, nothing more or less.  Otherwise PRG-8001 "<name>
// value must be exactly <n> hexadecimal digits, nothing is programmed." is
// reported (the value itself never shown) and false given, `out` empty.
bool KeyValueBits(const std::string& name, const std::string& hex, size_t bits, std::string& out);
