// The chip identification table: JTAG IDCODEs against the names under which
// users, bitstream headers and windows speak of a chip.  Built once, on first
// use, from the part table; read-only afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "arch/device_table.h"

namespace cfg {

// One device on a scanned JTAG chain.
struct ChainInfo {
  std::string name;         // name shown for the chain position
  std::string idcode;       // 8 upper-case hex digits
  std::string idcode_mask;  // 8 upper-case hex digits, ANDed with a read IDCODE
  int32_t position = 0;     // position in the chain, from 1 (0: not placed)
  std::string bypass;       // bypass instruction bits
};

class ConfigChipIDCode {
 public:
  // The process-wide table, created on the first call (thread-safe).
  static std::shared_ptr<ConfigChipIDCode> Instance();

  ConfigChipIDCode();

  std::string GetNameByIdcode(uint32_t idcode) const;
  std::string GetNamesByIdcode(uint32_t idcode, bool include_m_parts) const;
  std::string GetNameForIdcodeVariant(uint32_t idcode) const;
  uint32_t GetIdcode(const std::string& device_name, const std::string& package) const;
  bool GetIdcodeList(const std::string& name, std::vector<uint32_t>& list) const;
  // The IDCODE of the part a user names: a part number (any letter case),
  // a device name ("tr6_4") or the start of a part number ("TR6L45"); 0 when
  // the name matches no part.
  uint32_t GetIdcodeOfName(const std::string& name) const;
  bool IsSameDevice(const std::string& device_name, const std::string& package, const std::string& test_name) const;
  static std::string StripPackage(const std::string& part_name);
  std::string GetDeviceName(const std::string& name) const;
  std::string GetPackageName(const std::string& name) const;
  std::string GetPartNumber(const std::string& device_name, const std::string& package_name) const;
  std::string GetInternalFamilyName(const std::string& family_name) const;
  void GetDeviceList(std::vector<std::string>& list) const;

  // Writes "device_id_list.txt" into the working folder and a part listing
  // on standard output; false when the file could not be written.
  bool WriteDeviceIdList() const;

  // Chain devices of other naming schemes (non-standard rows without "TEST").
  const std::vector<ChainInfo>& ExtraChainDevices() const { return _extra_chain_devices; }
  const std::map<std::string, DeviceRecord>& StandardParts() const { return _standard_parts; }

 private:
  std::map<std::string, DeviceRecord> _standard_parts;
  std::vector<ChainInfo> _extra_chain_devices;
};

}  // namespace cfg
