// The table of orderable parts: one DeviceRecord per part number, built once
// from the compiled-in rows (device_rows.inc) and never changed afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// One row of the part table.
struct DeviceRecord {
  std::string part_name;       // full part number; key of the table
  std::string package_name;    // package name; filled from the base or own part when empty
  std::string device_name;     // lower-case device name ("nw2_400")
  std::string family_name;     // lower-case family text ("nw2")
  int32_t family_id = 0;       // family number
  int32_t device_code = 0;     // part code
  uint32_t idcode = 0;         // JTAG IDCODE
  std::string base_part_name;  // part this row stands for (alias and variant rows)
  int32_t kind = 0;            // 0 standard part, other values alias/variant/test rows
  uint8_t listed = 0;          // offered in device lists
  uint8_t is_default = 0;      // representative part of its device name
};

// Splits at each delimiter like reading lines from a stream: consecutive
// delimiters give an empty item, a trailing delimiter gives no empty item,
// an empty text gives an empty list.
std::vector<std::string> SplitText(const std::string& text, char delimiter);

class DeviceTable {
 public:
  // The process-wide table (safe to call during static initialisation).
  static const DeviceTable& Instance();

  DeviceTable();

  int32_t GetDeviceCode(const std::string& part_name) const;
  uint32_t GetIdCode(const std::string& part_name) const;
  std::string GetBasePartName(const std::string& part_name) const;
  std::string GetDeviceName(const std::string& part_name, bool follow_base) const;
  std::string GetDefaultPartName(const std::string& device_name) const;
  std::string ResolveAliasDeviceName(const std::string& device_name) const;
  std::string GetFamilyName(const std::string& name) const;
  std::set<std::string> GetSupportedDeviceNames(const std::string& family_name) const;
  std::map<std::string, DeviceRecord> GetParts() const;
  std::vector<std::string> GetSpeedGrades(const std::string& part_name) const;
  bool IsValidSpeedGrade(const std::string& part_name, const std::string& speed) const;
  std::string GetDefaultSpeedGrade(const std::string& part_name) const;

  // Read-only view of the part map (no copy), for lookups inside this layer.
  const std::map<std::string, DeviceRecord>& Parts() const { return _parts; }
  // The record of a part number, or nullptr.
  const DeviceRecord* Find(const std::string& part_name) const;
  const std::set<std::string>& SupportedDevices() const { return _supported_devices; }

 private:
  std::map<std::string, DeviceRecord> _parts;
  std::set<std::string> _supported_devices;
};

// The process-wide table; a reference to DeviceTable::Instance().
extern const DeviceTable& deviceTable;

// Number of compiled-in rows.
size_t DeviceRecordCount();
// The compiled-in rows as records, in their source order (before the table
// fills empty package names).
std::vector<DeviceRecord> GetStaticDeviceRecords();
