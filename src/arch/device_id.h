// Numeric device ids: family number * 256 + variant.  The family tests of
// DeviceID are the one place where ids are compared.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class DeviceID {
 public:
  DeviceID() = default;
  DeviceID(uint32_t id, const std::string& name, const std::string& package, const std::string& speed);

  // Stores a speed grade for `package` (a leading '-' is dropped); true when
  // it is one of the part's grades, else the part's default grade is kept.
  bool SetSpeed(const std::string& speed);

  bool IsVarkel15() const { return id == 1024; }
  bool IsVarkel20() const { return id == 1026 || id == 793600; }
  bool IsTr6() const { return id == 1045 || id == 1046 || id == 1048 || id == 1024512; }
  bool IsTr7_1() const { return id == 1055; }
  bool IsTr7_2() const { return id == 1056; }
  bool IsTr7_45() const { return id == 1025024; }
  bool IsTr7_4() const { return id == 1058; }
  bool IsTr7_9() const { return id == 1063; }
  bool IsNw2a60c() const { return id == 1546241; }
  bool IsNw2a100() const { return family_base == 1536; }
  bool IsKv4030() const { return family_base == 1031680; }
  bool IsMz5() const { return family_base == 1152000; }
  bool IsMz6() const { return family_base == 1177600; }
  bool IsTr9l25() const { return family_base == 1228800; }
  bool IsTr9lf0() const { return family_base == 1236480; }
  bool IsNw2a400() const { return family_base == 1538560; }
  bool IsNw2a180() const { return family_base == 1541120; }
  bool IsNw2a90() const { return family_base == 1543680; }
  bool IsNw2a60() const { return family_base == 1546240; }
  bool IsNw2p100() const { return family_base == 1561600; }
  bool IsNw2p35() const { return family_base == 1564160; }
  bool IsNw2p55() const { return family_base == 1566720; }
  bool IsKv7000() const { return family_base == 1792000; }
  bool IsTr8() const { return family_base == 2048000; }
  bool IsKv9000() const { return family_base == 2304000; }
  bool IsKv9100() const { return family_base == 2329600; }

  uint32_t id = 0;           // never 0 once constructed from an id
  uint32_t family_base = 0;  // id with the low 8 bits cleared
  std::string name;          // device name the id was found for
  std::string package;       // part number given to FindDeviceID (may be empty)
  std::string speed;         // speed grade
  int32_t device_code = 0;   // part code of `package` (0 when unknown)
};

// The device-name -> id map (38 entries), complete before main runs.
const std::map<std::string, uint32_t>& DeviceIdByName();

// Resolves a device name (or, when `package` is given, that part's device)
// to an id; false, with `out` untouched, when nothing resolves.
bool FindDeviceID(DeviceID& out, const std::string& name, const std::string& package, const std::string& speed);
