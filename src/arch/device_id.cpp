/*
 * Maps device names to numeric ids and builds DeviceID objects from them. FindDeviceID picks a
 * lookup key from the name or part number, tries the id map, and retries with the alias target
 * from the device table. On success the constructor derives the family base, part code and speed
 * grade.
 */
#include "arch/device_id.h"

#include <cstdio>
#include <cstdlib>

#include "arch/device_table.h"
#include "log/log.h"

namespace {

const char* const kLogModule = "DeviceID";

}  // namespace

const std::map<std::string, uint32_t>& DeviceIdByName() {
  // Names may share an id, as tr7_5 and tr7_5e do with 1031685, so an id does not lead back to a
  // single name.
  static const std::map<std::string, uint32_t> ids = {
      {"varkel_15", 1024},        {"varkel_20", 1026},       {"varkel_s20", 793600},    {"tr6_1", 1045},
      {"tr6_2", 1046},            {"tr6_4", 1024512},        {"tr6_s4", 1048},          {"tr7_1", 1055},
      {"tr7_2", 1056},            {"tr7_4", 1058},           {"tr7_5", 1031685},        {"tr7_5e", 1031685},
      {"tr7_7", 1031687},         {"tr7_7e", 1031687},       {"tr7_9", 1063},           {"tr7_10", 1031690},
      {"tr7_10e", 1031690},       {"tr7_45", 1025024},       {"tr8_9", 2048000},        {"tr9l25", 1228800},
      {"tr9l150", 1236480},       {"mz5_6", 1152000},        {"mz6_1", 1177600},        {"nw2_60", 1546240},
      {"nw2_60c", 1546241},       {"nw2_90", 1543680},       {"nw2_100", 1536},         {"nw2_100i", 1537},
      {"nw2_180", 1541120},       {"nw2_400", 1538560},      {"nw2_35p", 1564160},      {"nw2_50p", 1566720},
      {"nw2_100p", 1561600},      {"nw3_106", 1792128},      {"nw3_106_ec1", 1792000},  {"kd4_90", 2304000},
      {"kd4_300p", 2329600},      {"nw2_400x", 1587200},
  };
  return ids;
}


DeviceID::DeviceID(uint32_t id_value, const std::string& name_text, const std::string& package_text,
                   const std::string& speed_text) {
  // Zero is the id of a default-constructed object, meaning no device, so building one from it is
  // a programming error.
  if (id_value == 0) {
    std::fprintf(stderr, "assertion failed: %s\n", "id != 0");
    std::abort();
  }
  id = id_value;
  name = name_text;
  package = package_text;
  // Clears the variant byte: 1546241 (nw2_60c) becomes 1546240, the base it shares with nw2_60.
  // SetSpeed below needs `package` to be stored already.
  family_base = id & ~0xFFu;
  device_code = DeviceTable::Instance().GetDeviceCode(package);
  SetSpeed(speed_text);
  if (IsDebugLogEnabled())
    LogPrintf(4, kLogModule, "device: id = %d, name = %s, package = %s speed= %s", static_cast<int>(id_value),
              name_text.c_str(), package_text.c_str(), speed_text.c_str());
}

// "-3" is stored as "3" before the check. An empty grade is in no part's list, so it ends in the
// default grade, a log line and false.
bool DeviceID::SetSpeed(const std::string& speed_text) {
  speed = speed_text;
  if (!speed.empty() && speed[0] == '-') speed.erase(0, 1);
  const DeviceTable& table = DeviceTable::Instance();
  if (table.IsValidSpeedGrade(package, speed)) return true;
  LogPrintf(2, kLogModule, "set speed error %s", speed_text.c_str());
  speed = table.GetDefaultSpeedGrade(package);
  return false;
}

bool FindDeviceID(DeviceID& out, const std::string& name, const std::string& package, const std::string& speed) {
  const DeviceTable& table = DeviceTable::Instance();
  const auto& ids = DeviceIdByName();
  std::string key = name;
  std::string device = name;
  if (!package.empty()) {
    // The part's own device name is kept for the result, while the key follows the base part, so a
    // variant gets the id of the device it stands for. An unknown part yields an empty key and
    // leaves the lookup to the alias step.
    device = table.GetDeviceName(package, false);
    key = table.GetDeviceName(package, true);
  }
  auto it = ids.find(key);
  if (it == ids.end()) it = ids.find(table.ResolveAliasDeviceName(name));
  if (it == ids.end()) {
    LogPrintf(2, kLogModule, "find device_id failed");
    return false;
  }
  out = DeviceID(it->second, device, package, speed);
  return true;
}
