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
