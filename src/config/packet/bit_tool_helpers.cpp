/*
 * Answers questions about bitstream files and devices by joining lookups made elsewhere: the
 * header or IDCODE scan, the generation parsers and the family table. The file queries start from
 * GetIdPackageFromFile, and GetBitFileInfo passes the package it finds on to GetBitFileSummary as
 * the device name. The other functions work on names and fixed tables, except for the flash
 * manufacturer id, which is state shared by the whole process and selects the quad-enable data.
 */
#include "config/packet/bit_tool_helpers.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>

#include "arch/chip_type.h"
#include "bits/bit_text.h"
#include "config/packet/bit_file_id.h"
#include "config/packet/generation_parsers.h"
#include "config/spiport/spi_flash_port.h"
#include "ui/message.h"
#include "ui/text_compare.h"

std::string GetBitFileSummary(const std::string& file, const std::string& device) {
  if (!EndsWithNoCase(file, ".bit") && !EndsWithNoCase(file, ".bas") && !EndsWithNoCase(file, ".hex") &&
      !EndsWithNoCase(file, ".bin"))
    return {};
  const ChipType chip(device);
  const FamilyRow& row = FamilyRowOf(chip);
  // Flash-based families leave here without a message; a device that merely has no parser gets
  // PRG-8000 below.
  if (row.flash_based) return {};
  std::unique_ptr<cfg::ParseBit> parser;
  if (row.nw_series) {
    switch (row.bit_parser) {
      case BitParser::kNw2: parser = std::make_unique<cfg::NW2ParseBit>(file); break;
      case BitParser::kNw2a400: parser = std::make_unique<cfg::NW2A400ParseBit>(file); break;
      case BitParser::kNw3: parser = std::make_unique<cfg::NW3ParseBit>(file); break;
    }
  }
  if (!parser) {
    const std::string text = "Current device: " + device + " haven't support.";
    ReportMessage(MSG_PRG, 8000, text.c_str());
    return {};
  }
  std::vector<cfg::RegPacket> packets;
  if (!parser->GetRegPackets(packets)) return {};
  std::string result;
  for (const cfg::RegPacket& p : packets) {
    // Register 15 is PKT_USERCODE0. The loop runs on after a match, so a later write replaces an
    // earlier one, and a packet without data is passed over before data[0] is read.
    if (p.reg != 15 || p.data.empty()) continue;
    std::string bits(32, '0');
    // Bit b lands at text position 31 - b, which puts the highest bit first: 0x1A000003 ends up as
    // "1A000003".
    for (int b = 0; b < 32; ++b) bits[static_cast<size_t>(31 - b)] = (p.data[0] >> b) & 1 ? '1' : '0';
    result = BinStrToUpperHexStr(bits);
  }
  return result;
}

std::string GetFileModifyTime(const std::string& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return {};
  std::tm tm{};
  if (!localtime_r(&st.st_mtime, &tm)) return {};
  char buf[80];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

bool GetBitFileInfo(const std::string& file, std::string& device, std::string& package, std::string& file_time,
                    std::string& bit_version) {
  if (file.empty()) {
    ReportMessage(MSG_PRG, 8000, "Input file name is empty.");
    return false;
  }
  GetIdPackageFromFile(file, device, package);
  if (!package.empty()) bit_version = GetBitFileSummary(file, package);
  // Keeps the top byte of the user code: "1A000003" becomes "0x1A".
  if (!bit_version.empty()) bit_version = "0x" + bit_version.substr(0, 2);
  file_time = GetFileModifyTime(file);
  return true;
}

bool GetFrequencyList(std::vector<std::string>& list, std::string& message, int type) {
  // Cleared first so that an unknown type leaves no choices from an earlier call.
  list.clear();
  if (type == 0) {
    list = {"100kHz", "200kHz", "300kHz", "500kHz", "800kHz", "1MHz", "2MHz", "4MHz", "8MHz", "10MHz"};
    return true;
  }
  if (type == 1) {
    list = {"2MHz", "4MHz", "5MHz", "6MHz", "8MHz", "9MHz", "10MHz", "15MHz", "20MHz", "25MHz"};
    return true;
  }
  message = "Input frequency type unkown when get freqency list.";
  return false;
}

bool GetPackageFromFile(const std::string& file, std::string& package, std::string& message) {
  if (file.empty()) {
    message = "Input file: " + file + " empty.";
    return false;
  }
  std::string device;
  GetIdPackageFromFile(file, device, package);
  if (package.empty()) {
    message = "Haven't got pacakge from file: " + file;
    return false;
  }
  return true;
}

namespace {

// The position found in the lower-case copy is used on the original text, so both must have the
// same length.
bool ReplaceLastNoCase(std::string& text, const std::string& from, const std::string& to) {
  const std::string lower = ToLowerText(text);
  const size_t at = lower.rfind(ToLowerText(from));
  if (at == std::string::npos) return false;
  text.replace(at, from.size(), to);
  return true;
}

}  // namespace

void ToMaskFileName(std::string& file) {
  if (file.empty()) return;
  if (EndsWithNoCase(file, ".bit")) ReplaceLastNoCase(file, ".bit", ".bmk");
  else if (EndsWithNoCase(file, ".bas")) ReplaceLastNoCase(file, ".bas", ".bma");
  else if (EndsWithNoCase(file, ".bin")) ReplaceLastNoCase(file, ".bin", ".bmk");
  // Runs after the extension change and keeps the dot before the new extension: top_compress.bit
  // becomes top_compress.bmk, then top.bmk.
  if (ContainsNoCase(file, "_compress.")) ReplaceLastNoCase(file, "_compress.", ".");
}

namespace {
// Atomic so that one thread can store the id while another reads it without a lock.
std::atomic<uint32_t> spi_flash_manufacturer{0xC2};
}  // namespace

uint32_t GetSpiFlashManufacturerId() { return spi_flash_manufacturer.load(); }
void SetSpiFlashManufacturerId(uint32_t id) { spi_flash_manufacturer.store(id); }

std::string GetQeStatusData(bool append) {
  return spiport::QuadEnableHex(GetSpiFlashManufacturerId(), append);
}

int GetFreqCode(double mhz) {
  static const struct {
    double mhz;
    int code;
  } kCodes[] = {{12, 9}, {6, 8}, {4, 7}, {2, 6}, {1.2, 5}, {0.8, 4}, {0.4, 3}, {0.2, 2}, {0.18, 1}};
  // The comparison is exact: 0.2 gives 2 and 0.18 gives 1. Both 4 and an unlisted 5 give 7, so a 7
  // does not prove that the frequency is in the table.
  for (const auto& c : kCodes)
    if (c.mhz == mhz) return c.code;
  return 7;
}

bool IsNw2ClassDevice(const std::string& device) {
  if (device.empty()) return false;
  return FamilyRowOf(ChipType(device)).nw_series;
}

bool IsTr678Device(const std::string& device) {
  if (device.empty()) return false;
  const ChipType chip(device);
  return chip.is_tr6 || chip.is_tr7 || chip.is_tr8;
}

bool IsMz5Device(const std::string& device) {
  if (device.empty()) return false;
  return ChipType(device).is_mz5;
}

bool CheckSpiBinInputFile(const std::string& mode, const std::string& file) {
  // Tested first, so in other modes the file is not looked at and the lookup cannot report a
  // message.
  if (!IsEqualNoCase(mode, "program_spibin")) return false;
  std::string device, package;
  GetIdPackageFromFile(file, device, package);
  return device.empty() && package.empty();
}
