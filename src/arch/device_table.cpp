/*
 * Turns the compiled-in part rows into a map keyed by part number and answers queries from it. The
 * constructor does all the filling; the queries are const and read the finished map, most of them
 * through Find or a scan in part-number order. A row may name a base part, which lets alias and
 * variant parts lead to the device they stand for. Speed grades are not stored in the rows but
 * worked out from the part code.
 */
#include "arch/device_table.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "arch/open_constants.h"
#include "ui/text_compare.h"

namespace {

// Plain pointers and integers allow the whole array to be a compile-time constant, which
// std::string members would not. QN_PART fills the fields by position, so both must keep the same
// order.
struct StaticRow {
  const char* part_name;
  const char* package_name;
  const char* device_name;
  const char* family_name;
  int32_t family_id;
  int32_t device_code;
  uint32_t idcode;
  const char* base_part_name;
  int32_t kind;
  uint8_t listed;
  uint8_t is_default;
};

#define QN_PART(part, pkg, dev, fam, famid, code, idc, base, kind, listed, dflt) \
  {part, pkg, dev, fam, famid, code, idc, base, kind, listed, dflt},
constexpr StaticRow deviceRecords[] = {
#include "arch/device_rows.inc"
};
#undef QN_PART

// A second filter beside the `listed` column: GetSupportedDeviceNames drops a device that is not
// named here. The literals are joined into one text, so the semicolon at the end of a line keeps
// two names from running together.
constexpr const char* kSupportedDeviceText =
    "varkel_15;varkel_s20;varkel_20;tr6_1;tr6_2;tr6_4;tr6_s4;tr7_1;tr7_4;tr7_5;tr7_7;tr7_9;tr7_10;tr7_45;"
    "tr7_5e;tr7_7e;tr7_10e;tr8_9;tr9l25;tr9l150;mz5_6;mz6_1;nw2_60;nw2_60c;nw2_90;nw2_100;nw2_180;nw2_400;"
    "nw2_35p;nw2_50p;nw2_100p;nw3_106;kd4_90";

DeviceRecord ToRecord(const StaticRow& r) {
  DeviceRecord d;
  d.part_name = r.part_name;
  d.package_name = r.package_name;
  d.device_name = r.device_name;
  d.family_name = r.family_name;
  d.family_id = r.family_id;
  d.device_code = r.device_code;
  d.idcode = r.idcode;
  d.base_part_name = r.base_part_name;
  d.kind = r.kind;
  d.listed = r.listed;
  d.is_default = r.is_default;
  return d;
}

bool InRange(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

}  // namespace

std::vector<std::string> SplitText(const std::string& text, char delimiter) {
  std::vector<std::string> items;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, delimiter)) items.push_back(item);
  return items;
}

const DeviceTable& DeviceTable::Instance() {
  static const DeviceTable table;
  return table;
}

// Bound while this file's statics are initialised. Code running in another file's static
// initialisation must call Instance() instead, as this reference may not be bound yet.
const DeviceTable& deviceTable = DeviceTable::Instance();

size_t DeviceRecordCount() { return sizeof(deviceRecords) / sizeof(deviceRecords[0]); }

std::vector<DeviceRecord> GetStaticDeviceRecords() {
  std::vector<DeviceRecord> rows;
  rows.reserve(DeviceRecordCount());
  for (const StaticRow& r : deviceRecords) rows.push_back(ToRecord(r));
  return rows;
}

DeviceTable::DeviceTable() {
  const std::string names = ToLowerText(kSupportedDeviceText);
  for (const std::string& n : SplitText(names, ';')) _supported_devices.insert(n);

  // Assignment by key means that a later row with the same part number replaces the earlier one,
  // so the map can hold fewer entries than DeviceRecordCount() tells.
  for (const StaticRow& r : deviceRecords) _parts[r.part_name] = ToRecord(r);

  for (auto& [part, rec] : _parts) {
    // The fallback is the base part's number itself, not the package name in the base part's row.
    if (rec.package_name.empty()) rec.package_name = rec.base_part_name.empty() ? rec.part_name : rec.base_part_name;
  }

  if (_supported_devices.empty()) {
    std::fprintf(stderr, "assertion failed: %s\n", "!_supported_devices.empty()");
    std::abort();
  }
}

// Exact, case-sensitive lookup. The pointer leads into the map, so it is valid as long as the
// table it came from.
const DeviceRecord* DeviceTable::Find(const std::string& part_name) const {
  auto it = _parts.find(part_name);
  return it == _parts.end() ? nullptr : &it->second;
}

int32_t DeviceTable::GetDeviceCode(const std::string& part_name) const {
  const DeviceRecord* r = Find(part_name);
  return r ? r->device_code : 0;
}

uint32_t DeviceTable::GetIdCode(const std::string& part_name) const {
  const DeviceRecord* r = Find(part_name);
  return r ? r->idcode : 0;
}

std::string DeviceTable::GetBasePartName(const std::string& part_name) const {
  const DeviceRecord* r = Find(part_name);
  if (r && !r->base_part_name.empty()) return r->base_part_name;
  return part_name;
}

// Follows at most one base link. When the base part is not in the table the row's own device name
// is used, and an unknown part gives an empty string.
std::string DeviceTable::GetDeviceName(const std::string& part_name, bool follow_base) const {
  const DeviceRecord* r = Find(part_name);
  if (!r) return {};
  if (follow_base && !r->base_part_name.empty()) {
    if (const DeviceRecord* b = Find(r->base_part_name)) return b->device_name;
  }
  return r->device_name;
}

// The first standard part marked as default wins, in part-number order. Without one, the first
// standard part of that device is taken, and without that the result is empty.
std::string DeviceTable::GetDefaultPartName(const std::string& device_name) const {
  const std::string* first = nullptr;
  for (const auto& [part, rec] : _parts) {
    if (rec.kind != 0 || rec.device_name != device_name) continue;
    if (rec.is_default) return part;
    if (!first) first = &part;
  }
  return first ? *first : std::string();
}

// Only the first row that has this device name and a base part decides, even if that base is
// unknown. A name without such a row comes back unchanged, so the result can be used directly as a
// key.
std::string DeviceTable::ResolveAliasDeviceName(const std::string& device_name) const {
  for (const auto& [part, rec] : _parts) {
    if (rec.device_name != device_name || rec.base_part_name.empty()) continue;
    if (const DeviceRecord* b = Find(rec.base_part_name)) return b->device_name;
    return device_name;
  }
  return device_name;
}

// Tries the name as a part number first, then as a package name. The scan does not stop at a
// match, so the last part in key order decides when several share the package.
std::string DeviceTable::GetFamilyName(const std::string& name) const {
  if (const DeviceRecord* r = Find(name)) return r->family_name;
  std::string family;
  for (const auto& [part, rec] : _parts) {
    if (rec.package_name == name) family = rec.family_name;
  }
  return family;
}

std::set<std::string> DeviceTable::GetSupportedDeviceNames(const std::string& family_name) const {
  std::set<std::string> names;
  for (const auto& [part, rec] : _parts) {
    if (rec.kind == 0 && rec.listed && rec.family_name == family_name && _supported_devices.count(rec.device_name))
      names.insert(rec.device_name);
  }
  return names;
}

std::map<std::string, DeviceRecord> DeviceTable::GetParts() const { return _parts; }

// The first grade in each list is the part's default, so the order inside the braces matters: code
// 7001 gives "2", "3", "1" and defaults to "2". An unknown part has code 0 and ends at "NA". The
// list is never empty, which GetDefaultSpeedGrade relies on when it takes the front.
std::vector<std::string> DeviceTable::GetSpeedGrades(const std::string& part_name) const {
  const int32_t c = GetDeviceCode(part_name);
  if (InRange(c, 6000, 6003) || InRange(c, 6006, 6013) || c == 6015 || c == 6016 || InRange(c, 6018, 6020) ||
      c == 6022 || c == 6023 || InRange(c, 9000, 9006) || InRange(c, 9008, 9011))
    return {"2", "3"};
  if (c == 6004 || c == 6005 || c == 6014 || InRange(c, 6100, 6107) || InRange(c, 6109, 6111) || c == 6113 ||
      c == 9007 || c == 9100 || c == 9101)
    return {"3"};
  if (c == 6108 || c == 6112) return {"A"};
  if (InRange(c, 7000, 7003)) return {"2", "3", "1"};
  return {"NA"};
}

// Compares the text exactly, so a leading '-' must already be removed, as DeviceID::SetSpeed does.
bool DeviceTable::IsValidSpeedGrade(const std::string& part_name, const std::string& speed) const {
  for (const std::string& g : GetSpeedGrades(part_name))
    if (g == speed) return true;
  return false;
}

std::string DeviceTable::GetDefaultSpeedGrade(const std::string& part_name) const {
  return GetSpeedGrades(part_name).front();
}
