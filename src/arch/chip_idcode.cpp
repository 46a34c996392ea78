/*
 * Translates between JTAG IDCODEs and the part, device and package names of a chip. The
 * constructor splits the rows of DeviceTable: kind 0 goes into a map keyed by part number, other
 * kinds become chain entries. The lookups are linear scans over these rows, and several try an
 * exact name before a looser match such as a prefix, so the order of their loops decides the
 * answer. A failed search gives 0, false, an empty string or the caller's own name back, depending
 * on the method. Two TR6 IDCODEs have branches of their own for parts named with M.
 */
#include "arch/chip_idcode.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <regex>
#include <set>

#include "arch/open_constants.h"
#include "bits/int_hex.h"
#include "ui/text_compare.h"

namespace cfg {

std::shared_ptr<ConfigChipIDCode> ConfigChipIDCode::Instance() {
  // A function-local static is initialised exactly once, even when several
  // threads make the first call together.
  static const std::shared_ptr<ConfigChipIDCode> instance = std::make_shared<ConfigChipIDCode>();
  return instance;
}

ConfigChipIDCode::ConfigChipIDCode() {
  for (const auto& [part, rec] : DeviceTable::Instance().Parts()) {
    if (rec.kind == 0) {
      _standard_parts.emplace(part, rec);
      continue;
    }
    if (ContainsNoCase(rec.part_name, "test")) continue;
    ChainInfo info;
    // The first two characters are dropped, so a name "XY123" is stored as "123"; a name of two
    // characters or fewer is kept whole.
    info.name = rec.part_name.size() <= 2 ? rec.part_name : rec.part_name.substr(2);
    info.idcode = IntToHexStr(rec.idcode, 8);
    // With all 32 bits set, the mask leaves a read IDCODE unchanged, so every bit counts in a
    // comparison.
    info.idcode_mask = IntToHexStr(0xFFFFFFFFu, 8);
    info.position = 0;
    info.bypass = "11111111";
    _extra_chain_devices.push_back(std::move(info));
  }
}

// Cuts a part number after its second group of digits: "TR6L45BG256B" splits into TR, 6, L, 45 and
// the rest, giving "TR6L45". A name of another shape comes back unchanged.
std::string ConfigChipIDCode::StripPackage(const std::string& part_name) {
  // Letters, digits, letters, digits, then at least one more character.
  static const std::regex pattern(R"(^([a-zA-Z]+)(\d+)([a-zA-Z]+)(\d+).+$)");
  std::smatch m;
  if (!std::regex_match(part_name, m, pattern)) return part_name;
  return m.str(1) + m.str(2) + m.str(3) + m.str(4);
}

// One listed part gives its full part number; several sharing the IDCODE give the first one's name
// without its package. No listed part gives an empty string.
std::string ConfigChipIDCode::GetNamesByIdcode(uint32_t idcode, bool include_m_parts) const {
  std::vector<const std::string*> parts;
  for (const auto& [part, rec] : _standard_parts)
    if (rec.idcode == idcode && rec.listed) parts.push_back(&part);
  if (parts.empty()) return {};
  // Without M parts, the first name free of a capital M is preferred. If every name has one, the
  // general rule below still applies.
  if (idcode == arch_const::kIdcodeTr6VariantSecond && !include_m_parts) {
    for (const std::string* p : parts)
      if (p->empty() || p->find('M') == std::string::npos) return StripPackage(*p);
  }
  if (parts.size() == 1) return *parts.front();
  return StripPackage(*parts.front());
}

std::string ConfigChipIDCode::GetNameByIdcode(uint32_t idcode) const {
  const std::string* best = nullptr;
  for (const auto& [part, rec] : _standard_parts) {
    if (rec.idcode != idcode || !rec.listed) continue;
    // Keeps the alphabetically smallest device name, so the result does not depend on which part
    // comes first. The pointer stays valid because the map is not changed here.
    if (!best || rec.device_name < *best) best = &rec.device_name;
  }
  return best ? *best : std::string();
}

std::string ConfigChipIDCode::GetNameForIdcodeVariant(uint32_t idcode) const {
  if (idcode == arch_const::kIdcodeTr6VariantFirst) {
    for (const auto& [part, rec] : _standard_parts) {
      if (rec.idcode != idcode || !rec.listed) continue;
      std::string name = StripPackage(part);
      // The M name is derived from the L part: "TR6L45" becomes "TR6M45".
      for (char& c : name)
        if (c == 'L' || c == 'l') c = 'M';
      return name;
    }
    return {};
  }
  if (idcode == arch_const::kIdcodeTr6VariantSecond) return GetNamesByIdcode(idcode, true);
  return {};
}

// The package is tried first by itself, then among the rows of the named device, and last as the
// start of any standard part number. 0 means that nothing matched.
uint32_t ConfigChipIDCode::GetIdcode(const std::string& device_name, const std::string& package) const {
  if (const uint32_t id = DeviceTable::Instance().GetIdCode(package)) return id;
  std::vector<const DeviceRecord*> same_device;
  for (const auto& [part, rec] : _standard_parts)
    if (IsEqualNoCase(rec.device_name, device_name)) same_device.push_back(&rec);
  for (const DeviceRecord* r : same_device)
    if (StartsWithNoCase(r->part_name, package)) return r->idcode;
  for (const DeviceRecord* r : same_device)
    if (StartsWithNoCase(r->package_name, package)) return r->idcode;
  for (const auto& [part, rec] : _standard_parts)
    if (StartsWithNoCase(part, package)) return rec.idcode;
  return 0;
}

uint32_t ConfigChipIDCode::GetIdcodeOfName(const std::string& name) const {
  if (name.empty()) return 0;
  const DeviceTable& table = DeviceTable::Instance();
  if (const DeviceRecord* r = table.Find(name)) return r->idcode;
  // This scan covers rows of all kinds, while the searches after it see standard parts alone.
  for (const auto& [part, rec] : table.Parts())
    if (IsEqualNoCase(part, name)) return rec.idcode;
  // The default part of a device wins wherever it stands in the map; the first row met is only the
  // fallback when none is marked default.
  const DeviceRecord* first_of_device = nullptr;
  for (const auto& [part, rec] : _standard_parts) {
    if (!IsEqualNoCase(rec.device_name, name)) continue;
    if (rec.is_default) return rec.idcode;
    if (!first_of_device) first_of_device = &rec;
  }
  if (first_of_device) return first_of_device->idcode;
  for (const auto& [part, rec] : _standard_parts)
    if (StartsWithNoCase(part, name)) return rec.idcode;
  return 0;
}

bool ConfigChipIDCode::GetIdcodeList(const std::string& name, std::vector<uint32_t>& list) const {
  list.clear();
  if (const DeviceRecord* r = DeviceTable::Instance().Find(name)) {
    list.push_back(r->idcode);
    return true;
  }
  // One entry is added per matching part, so an IDCODE shared by several parts appears repeatedly.
  for (const auto& [part, rec] : _standard_parts)
    if (IsEqualNoCase(StripPackage(part), name)) list.push_back(rec.idcode);
  return !list.empty();
}

bool ConfigChipIDCode::IsSameDevice(const std::string& device_name, const std::string& package,
                                    const std::string& test_name) const {
  if (!package.empty() && !test_name.empty() && package == test_name) return true;
  const uint32_t id = GetIdcode(device_name, package);
  if (id == 0) return false;
  std::string test = test_name;
  // The derived M name is turned back to its L form, "TR6M45" to "TR6L45", because the list lookup
  // compares against names in the table.
  if (IsEqualNoCase(test_name, GetNameForIdcodeVariant(arch_const::kIdcodeTr6VariantFirst))) {
    for (char& c : test)
      if (c == 'M' || c == 'm') c = 'L';
  }
  std::vector<uint32_t> ids;
  if (!GetIdcodeList(test, ids)) return false;
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

std::string ConfigChipIDCode::GetDeviceName(const std::string& name) const {
  // Works on the part table itself (all kinds); nothing is copied.
  const auto& parts = DeviceTable::Instance().Parts();
  // A row's package name can itself be a key of the table; this follows that link and gives null
  // when there is no such row.
  auto device_of = [&parts](const std::string& part) -> const std::string* {
    auto it = parts.find(part);
    return it == parts.end() ? nullptr : &it->second.device_name;
  };
  for (const auto& [part, rec] : parts) {
    if (!IsEqualNoCase(part, name)) continue;
    if (const std::string* dev = device_of(rec.package_name)) return *dev;
  }
  for (const auto& [part, rec] : parts) {
    if (rec.kind != 0 || !StartsWithNoCase(part, name)) continue;
    if (const std::string* dev = device_of(rec.package_name)) return *dev;
    if (device_of(part)) return rec.device_name;
  }
  for (const auto& [part, rec] : parts)
    if (IsEqualNoCase(rec.package_name, name)) return rec.device_name;
  // The second device behind the first shared TR6 IDCODE has no rows of
  // its own: it is the device of the parts that carry that IDCODE.
  if (!name.empty() && IsEqualNoCase(name, GetNameForIdcodeVariant(arch_const::kIdcodeTr6VariantFirst)))
    return GetNameByIdcode(arch_const::kIdcodeTr6VariantFirst);
  // An unknown name is returned as it came, so callers cannot tell it from a match by the result
  // alone.
  return name;
}

std::string ConfigChipIDCode::GetPackageName(const std::string& name) const {
  for (const auto& [part, rec] : _standard_parts)
    if (IsEqualNoCase(part, name)) return rec.package_name;
  for (const auto& [part, rec] : _standard_parts)
    if (StartsWithNoCase(part, name)) return rec.package_name;
  return name;
}

// The comparison is case-sensitive, and the first part in key order stands for all that share the
// package.
std::string ConfigChipIDCode::GetPartNumber(const std::string& /*device_name*/, const std::string& package_name) const {
  for (const auto& [part, rec] : _standard_parts)
    if (rec.package_name == package_name) return part;
  return package_name;
}

std::string ConfigChipIDCode::GetInternalFamilyName(const std::string& family_name) const {
  const DeviceTable& table = DeviceTable::Instance();
  const std::set<std::string> names = table.GetSupportedDeviceNames(family_name);
  // This guard must stay ahead of the dereference of begin() below.
  if (names.empty()) return family_name;
  const std::string part = table.GetDefaultPartName(*names.begin());
  return table.GetFamilyName(table.GetBasePartName(part));
}

void ConfigChipIDCode::GetDeviceList(std::vector<std::string>& list) const {
  // The set removes repeated IDCODEs and puts them in ascending order, which becomes the order of
  // the names.
  std::set<uint32_t> ids;
  for (const auto& [part, rec] : _standard_parts) ids.insert(rec.idcode);
  for (uint32_t id : ids) list.push_back(GetNamesByIdcode(id, false));
  // The list is appended to, not cleared, and its last entry is this fixed text, not a device.
  list.push_back("USB CABLE IS CONNECTED");
}

}  // namespace cfg
