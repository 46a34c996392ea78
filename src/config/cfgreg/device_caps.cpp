/*
 * Answers capability questions from a device's family row and finds the 128-bit feature code of a
 * bitstream. The predicates only read the row, while the default feature rows come from the shared
 * register objects, so CreateConfigRegs must have run before them. GetFeatureCode searches the
 * lines and falls back to that default when it does not end up with exactly 128 characters.
 */
#include "config/cfgreg/device_caps.h"

#include "arch/chip_type.h"
#include "config/cfgreg/config_regs.h"
#include "bits/bit_text.h"
#include "bits/crc_text.h"
#include "ui/message.h"
#include "ui/text_compare.h"

bool IsNonBurstShownDevice(const std::string& name) { return FamilyRowOf(ChipType(name)).non_burst_shown; }

bool IsStateHoldIoDevice(const std::string& name) { return FamilyRowOf(ChipType(name)).state_hold_io; }

bool IsEncryptSupportedDevice(const std::string& name) { return FamilyRowOf(ChipType(name)).encrypt; }

bool IsEncryptExtraShown(const std::string& name) { return FamilyRowOf(ChipType(name)).encrypt_extra; }

int32_t GetWaitTckCount(const ChipType& chip) { return FamilyRowOf(chip).wait_tck; }

bool IsDefaultFeatureCode(const std::string& text) {
  const std::string pattern(kFeatureCodePrefix);
  if (text.size() <= 128) return text.compare(0, pattern.size(), pattern) == 0 && text.size() >= pattern.size();
  // The cut means the whole 40-character pattern must fit, so it may start at index 88 at the
  // latest.
  return text.substr(0, 128).find(pattern) != std::string::npos;
}

bool IsSkippedReadbackFrame(const ChipType& chip, int line, int bit) {
  const ReadbackSkip skip = FamilyRowOf(chip).readback_skip;
  if (skip == ReadbackSkip::kTr6) return line == 1 && bit == 17;
  if (skip == ReadbackSkip::kQv3) {
    if (line == 0) return bit == 3757 || bit == 3768;
    if (line == 1) return bit == 3745 || bit == 3747 || bit == 3752 || bit == 3764 || bit == 3771;
  }
  return false;
}

std::string GetDefaultFeatureRow(const ChipType& chip) {
  // The shared object of the chip's map (the KV4030 line's EC parts have a
  // row of their own).
  cfg::ConfigReg* reg = GetSharedConfigReg(chip);
  std::string bits;
  // Without a shared object the result is empty text.
  if (reg) reg->GetRegValue(cfg::REG_FEATURE_ROW, bits);
  return bits;
}

std::string GetDefaultFeatureRowByName(const std::string& name) {
  if (!name.empty()) return GetDefaultFeatureRow(ChipType(name));
  // No name stands for the TR6L15 part, that is the TR6 model: this build's
  // part table has no row of that name, so the model is taken directly.
  std::string bits;
  if (configRegTR6()) configRegTR6()->GetRegValue(cfg::REG_FEATURE_ROW, bits);
  return bits;
}

std::string GetFeatureCode(const std::vector<std::string>& lines, const ChipType& chip) {
  std::string result;
  const std::string prefix(kFeatureCodePrefix);
  for (const std::string& line : lines) {
    if (ContainsNoCase(line, "Feature code")) {
      std::string value;
      const size_t colon = line.find(':');
      // The value is taken only when the line has exactly one colon; otherwise it stays empty.
      if (colon != std::string::npos && line.find(':', colon + 1) == std::string::npos) {
        value = TrimText(std::string_view(line).substr(colon + 1));
      }
      const std::string bits = HexToBin(value);
      // The last 16 bits are the CRC and the rest is the code, so a full value has 144 bits: 128
      // of code and 16 of CRC.
      result = bits.size() >= 16 ? bits.substr(0, bits.size() - 16) : std::string();
      const std::string crc = bits.size() >= 16 ? bits.substr(bits.size() - 16) : std::string();
      if (GetCrc16BitString(result) != crc) {
        ReportMessage(MSG_PRG, 5008);
        // The header line ends the search even when its CRC is wrong; the cleared result then
        // leads to PRG-5002 and the family default.
        result.clear();
      }
      break;
    }
    if (line.compare(0, prefix.size(), prefix) == 0) {
      result = line.substr(0, 128);
      break;
    }
    // Only lines over 128 characters can match here, since shorter ones would need the prefix at
    // their start and were taken above. The first 16 characters are dropped, so a line needs at
    // least 144 to pass the length test below. The search goes on, and a later line can replace
    // this result.
    if (IsDefaultFeatureCode(line)) result = line.size() > 16 ? line.substr(16, 128) : std::string();
  }
  if (result.size() != 128) {
    ReportMessage(MSG_PRG, 5002, static_cast<int>(result.size()));
    return GetDefaultFeatureRow(chip);
  }
  return result;
}

bool IsTr6Tr7Device(const std::string& device_name) {
  const RegMap map = FamilyRowOf(ChipType(device_name)).reg_map;
  return map == RegMap::kTr6 || map == RegMap::kTr7;
}
