// Family facts that generators, commands and windows share: capability
// predicates of a device name, the RUNTEST clock count of a family, the
// feature-code pattern, read-back bits that stay set, and the feature code
// of a bitstream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ChipType;

// TR6, TR7, QV3, NW2P35, NW2P55 or KV4030 die.
bool IsNonBurstShownDevice(const std::string& device_name);
// TR6, TR7 or QV3 die, and not KV4030.
bool IsStateHoldIoDevice(const std::string& device_name);
// The family can load encrypted bitstreams: the TR6, TR7, MZ5, TR8, KV4030
// and TR9 dies, the NW2 dies and MZ6, and KV7000 (not QV3).
bool IsEncryptSupportedDevice(const std::string& device_name);
// The encryption settings show the further key controls (the HKey file):
// the NW2 dies other than MZ6, and KV7000.
bool IsEncryptExtraShown(const std::string& device_name);
// 5000 for TR9LF0, 3000 for TR9L25, else 1000.
int32_t GetWaitTckCount(const ChipType& chip);
// The 40-bit feature-code pattern at the start of a text of at most 128
// characters, or anywhere in the first 128 characters of a longer one.
bool IsDefaultFeatureCode(const std::string& text);
inline constexpr char kFeatureCodePrefix[] = "1111111111011101011001101011101100100010";
// Read-back mask bits that are kept set (line, bit).
bool IsSkippedReadbackFrame(const ChipType& chip, int line, int bit);
// A TR6 or TR7 device that is neither KV4030 nor TR8.
bool IsTr6Tr7Device(const std::string& device_name);

// The FEATURE_ROW bit text of the chip's family model.
std::string GetDefaultFeatureRow(const ChipType& chip);
// The same by device name; an empty name stands for the TR6L15 part (the
// TR6 model).
std::string GetDefaultFeatureRowByName(const std::string& device_name);
// The 128-bit feature code of a bitstream's lines: a "Feature code" header
// value (CRC-checked), a line that begins with the prefix, or a line that
// carries the pattern; else the family default (PRG-5002).
std::string GetFeatureCode(const std::vector<std::string>& lines, const ChipType& chip);
