// Small helpers of the bitstream tools that the windows and api_test share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The user code a bitstream writes (USERCODE0, the last write wins) as
// upper-case hex digits; empty when none or when the file is not readable.
// Files of the flash-configured families give the empty text in this build.
std::string GetBitFileSummary(const std::string& file, const std::string& device);
// Device text, package, file time and bit version ("0x" + the first two
// summary digits) of a bitstream; false with PRG-8000 for an empty name.
bool GetBitFileInfo(const std::string& file, std::string& device, std::string& package, std::string& file_time,
                    std::string& bit_version);
// "%Y-%m-%d %H:%M:%S" local time of the last change, empty for a missing file.
std::string GetFileModifyTime(const std::string& file);
// The clock choices of list type 0 or 1; another type: false, the message
// set and the list empty.
bool GetFrequencyList(std::vector<std::string>& list, std::string& message, int type);

// The package of a file's header (or IDCODE); false with `message` set
// ("Input file: <f> empty." or "Haven't got pacakge from file: <f>").
bool GetPackageFromFile(const std::string& file, std::string& package, std::string& message);
// The read-back mask file of a bitstream: .bit/.bin -> .bmk, .bas -> .bma
// (letter case ignored), then a "_compress." part becomes ".".
void ToMaskFileName(std::string& file);
// The manufacturer id of the SPI flash read last (0xC2 until a read stores one).
uint32_t GetSpiFlashManufacturerId();
void SetSpiFlashManufacturerId(uint32_t id);
// The quad-enable write of the flash read last (spiport::QuadEnableHex of
// its manufacturer id: 0x20 "FFFF8D", 0xC2 "0280", else "400080"); with
// `append` the write-guard byte follows as two hex digits.
std::string GetQeStatusData(bool append);
// The configuration-clock code of a frequency in MHz (exact values; 7 for
// any other).
int GetFreqCode(double mhz);
// Device classes by name; false for an empty name.
bool IsNw2ClassDevice(const std::string& device);
bool IsTr678Device(const std::string& device);
bool IsMz5Device(const std::string& device);
// A raw SPI flash image for the "program_spibin" mode: the file names no
// device and no package.
bool CheckSpiBinInputFile(const std::string& mode, const std::string& file);
