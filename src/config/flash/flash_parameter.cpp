/*
 * Holds the table of known flash chips with their commands and timings, and the map from CPLD
 * parts to their internal flash. The constructor loads the main list first, then merges the user's
 * file into it, then reads the CPLD map; the merge compares against names collected from the main
 * list. ReadDevice turns JSON into records and DeviceTree turns records back into JSON, so their
 * keys and formats must stay in step. After construction, lookups share a lock and return copies,
 * while AddUserFlash takes the lock alone and updates the file before the memory. The free
 * functions at the end work on one instance per process.
 */
#include "config/flash/flash_parameter.h"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "arch/chip_idcode.h"
#include "arch/chip_type.h"
#include "bits/bit_text.h"
#include "bits/int_hex.h"
#include "bits/output_file.h"
#include "config/flash/settings_text.h"
#include "ui/message.h"
#include "ui/product.h"
#include "ui/text_compare.h"

namespace {

void ReportError(const std::string& text) { ReportMessage(MSG_PRG, 8000, text.c_str()); }
void ReportInfo(const std::string& text) { ReportMessage(MSG_PRG, 1000, text.c_str()); }

bool FileExists(const std::string& path) {
  // The error_code overload is used so that a path that cannot be examined counts as no file
  // instead of throwing.
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// Removes every occurrence of `part`, letters compared without case.
std::string EraseNoCase(std::string text, const std::string& part) {
  // The position does not move after an erase, because the text that closes the gap must be tested
  // too. `part` must not be empty, or the loop would never advance.
  for (size_t i = 0; i + part.size() <= text.size();) {
    if (IsEqualNoCase(std::string_view(text).substr(i, part.size()), part)) text.erase(i, part.size());
    else ++i;
  }
  return text;
}

std::string HexField(int32_t value) { return "0x" + IntToHexStr(static_cast<uint32_t>(value), 2); }

}  // namespace

// A position in this table is the key used under "Mapping" in cpld_flash.json: key "26" means
// TR7L10. Entries must therefore keep their places, and kCpldPartCount has to follow the table's
// length.
const std::vector<std::string>& CpldPartTable() {
  // Full part numbers first, then the device parts (what StripPackage
  // leaves of a part number); 32 and 34 hold the same name.
  static const std::vector<std::string> table = {
      "TR7L10BG256B", "TR7L40BG256B", "TR7L45BG324B", "TR7L50CG256B", "TR7L70CG324B",   // 0-4
      "TR7L90BG400B", "TR7LA0CG484B", "TR7L90FG484B", "TR7LA0FG676B", "TR6L10BG256B",   // 5-9
      "TR6L10EG144B", "TR6L10LG100B", "TR6L10XG42B",  "TR6L25BG256B", "TR6L25XG42B",    // 10-14
      "TR6L45BG256B", "TR6L45BG324B", "TR6L45EG176B", "TR6L45FG484B", "TR6L45LG144B",   // 15-19
      "TR6M45VG81C",  "TR6S45VG81C",  "MZ5L60CG256",  "MZ5L60EG144",  "MZ5L60XG81",     // 20-24
      "MZ5L60LG100",  "TR7L10",       "TR7L40",       "TR7L90",       "TR7LA0",         // 25-29
      "TR6L10",       "TR6L45",       "TR6M45",       "TR6S45",       "TR6M45",         // 30-34
      "TR6L25",       "TR7L45",       "TR7L50",       "TR7L70",       "TR8L90FG676B",   // 35-39
      "TR8L90",       "TR9L25CG256",  "TR9LF0FG484",  "TR9LF0FG676",  "TR9L25",         // 40-44
      "TR9LF0",       "MZ5L60",       "MZ6L10CG256",  "MZ6L10",       "TR7L50CG256BE",  // 45-49
  };
  return table;
}

bool IsFlashDeviceFamily(const std::string& device) {
  if (device.empty()) return false;
  const ChipType chip(device);
  return FamilyRowOf(chip).cpld_flash;
}

// Takes the number after the last underscore, so of a pair such as "0.6_2.4ms" only 2.4 is kept.
// Empty or unreadable text is reported and gives 0.
float ParseFlashTime(const std::string& text, const std::string& device, const std::string& key) {
  if (text.empty()) {
    ReportError("Get flash " + device + " " + key + " parameter error.");
    return 0.0f;
  }
  std::string rest = text;
  const size_t cut = rest.rfind('_');
  if (cut != std::string::npos) rest = rest.substr(cut + 1);
  // "ms" has to go before "m"; the other way round "2.4ms" would become "2.4s", which is no
  // number.
  rest = EraseNoCase(EraseNoCase(rest, "ms"), "m");
  float value = 0.0f;
  std::string error;
  if (!cfg::ParseFloatText(rest, value, error)) {
    cfg::ReportSettingsNumber("flash.json", device + " " + key, error);
    return 0.0f;
  }
  return value;
}

int32_t ParseMemorySize(const std::string& text, const std::string& device) {
  if (text.empty()) return 0;
  int32_t value = 0;
  std::string error;
  // The last character is dropped as the unit without a look at it: "8M" gives 8, but "16" would
  // give 1, so the text must end in a one-letter unit. The empty test above keeps size() - 1 from
  // wrapping.
  if (!cfg::ParseIntText(text.substr(0, text.size() - 1), value, error)) {
    cfg::ReportSettingsNumber("flash.json", device.empty() ? "MemorySize" : device + " MemorySize", error);
    return 0;
  }
  return value;
}

// Keeps the part before the first underscore, which undoes FormatGoldenLockValue as far as the
// value goes: "0x14_0x00000000-0x00100000" gives "0x14".
std::string ParseGoldenLockValue(const std::string& text) {
  const size_t cut = text.find('_');
  return cut == std::string::npos ? text : text.substr(0, cut);
}

// Writes value, underscore and address range, adding "0x" if the value lacks it: "14" with 0 and
// 0x100000 gives "0x14_0x00000000-0x00100000".
std::string FormatGoldenLockValue(const GoldenLockValue& value) {
  std::string text = value.text;
  if (!(text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))) text = "0x" + text;
  return text + "_0x" + IntToHexStr(value.first, 8) + "-0x" + IntToHexStr(value.second, 8);
}

std::string FloatToFixed2(float x) {
  // Even the largest float needs only 39 digits before the point, so 64 characters are enough.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(x));
  return buf;
}

namespace cfg {
namespace {

bool IsTrue(const std::string& text) { return IsEqualNoCase(text, "true"); }

// Reads one device object; stops at the first missing required key (the
// record keeps what was read so far).
void ReadDevice(const JsonTree& node, FlashInfo& info) {
  // Each value is read into `t` first and stored only on success, so a missing key leaves its
  // field and the later ones at their defaults. ParseFlashJson still enters such a partial record
  // into the database.
  std::string t;
  if (!ReadJsonText(node, "Flash_Type", t)) return;
  info.flash_type = t;
  if (!ReadJsonText(node, "DeviceID", t)) return;
  info.device_id = static_cast<int32_t>(HexStrToInt(t));
  if (!ReadJsonText(node, "MemorySize", t)) return;
  info.memory_size = ParseMemorySize(t, info.device);
  if (!ReadJsonText(node, "ManufactureID", t)) return;
  info.manufacture_id = static_cast<int32_t>(HexStrToInt(t));
  const std::string& dev = info.device;
  // A section that is absent is skipped and reading goes on, but a section that is present must be
  // complete: a missing key in it ends the whole device. The HasJsonNode test is also what makes
  // it valid to dereference FindMember.
  if (HasJsonNode("EnableQE", node)) {
    const JsonTree& s = *FindMember(node, "EnableQE");
    if (!ReadJsonText(s, "Cmd", t)) return;
    info.qe_cmd = static_cast<int32_t>(HexStrToInt(t));
    if (!ReadJsonText(s, "Data", t)) return;
    info.qe_data = t;
    if (!ReadJsonText(s, "Delay", t)) return;
    info.qe_delay = ParseFlashTime(t, dev, "Delay");
    if (!ReadJsonText(s, "Support", t)) return;
    info.qe_support = IsTrue(t);
  }
  if (HasJsonNode("CheckBusy", node)) {
    const JsonTree& s = *FindMember(node, "CheckBusy");
    if (!ReadJsonText(s, "Cmd", t)) return;
    info.busy_cmd = static_cast<int32_t>(HexStrToInt(t));
    if (!ReadJsonText(s, "Data", t)) return;
    info.busy_data = t;
  }
  if (HasJsonNode("REMS", node)) {
    const JsonTree& s = *FindMember(node, "REMS");
    if (!ReadJsonText(s, "Cmd", t)) return;
    info.rems_cmd = static_cast<int32_t>(HexStrToInt(t));
    if (!ReadJsonText(s, "Addr", t)) return;
    info.rems_addr = t;
    if (!ReadJsonText(s, "Data", t)) return;
    info.rems_data = t;
    if (!ReadJsonText(s, "MIDMask", t)) return;
    info.rems_mid_mask = t;
    if (!ReadJsonText(s, "DIDMask", t)) return;
    info.rems_did_mask = t;
  }
  if (HasJsonNode("PEDelay", node)) {
    const JsonTree& s = *FindMember(node, "PEDelay");
    // The two arrays run in parallel, key i filling field i, so a new time must be added at the
    // same position in both.
    float* fields[] = {&info.t_pp, &info.t_se4k, &info.t_se32k, &info.t_se64k, &info.t_ce};
    const char* keys[] = {"Tpp", "Tse4k", "Tse32k", "Tse64k", "Tce"};
    for (int i = 0; i < 5; ++i) {
      if (!ReadJsonText(s, keys[i], t)) return;
      *fields[i] = ParseFlashTime(t, dev, keys[i]);
    }
  }
  if (HasJsonNode("GoldenLock", node)) {
    const JsonTree& s = *FindMember(node, "GoldenLock");
    if (!ReadJsonText(s, "Cmd", t)) return;
    info.gl_cmd = static_cast<int32_t>(HexStrToInt(t));
    GoldenLockValue* values[] = {&info.gl_upper2, &info.gl_upper4, &info.gl_upper8};
    const char* keys[] = {"Upper2", "Upper4", "Upper8"};
    for (int i = 0; i < 3; ++i) {
      if (!ReadJsonText(s, keys[i], t)) return;
      values[i]->text = ParseGoldenLockValue(t);
    }
    // Support is read last, so a section that lacks one of the three values leaves gl_support at
    // its default.
    if (!ReadJsonText(s, "Support", t)) return;
    info.gl_support = IsTrue(t);
  }
}

// Writes every key that ReadDevice asks for, since one left out would cut the device short on the
// next load. The order of the keys may differ because they are looked up by name.
JsonTree DeviceTree(const FlashInfo& f) {
  JsonTree d;
  PutText(d, "Flash_Type", f.flash_type);
  PutText(d, "ManufactureID", HexField(f.manufacture_id));
  PutText(d, "DeviceID", HexField(f.device_id));
  // The "M" is required: ParseMemorySize always drops the last character, so 8 has to be written
  // as "8M" to come back as 8.
  PutText(d, "MemorySize", std::to_string(f.memory_size) + "M");
  JsonTree qe;
  PutText(qe, "Cmd", HexField(f.qe_cmd));
  PutText(qe, "Data", f.qe_data);
  // This delay ends in "m" and the times under PEDelay in "ms"; ParseFlashTime accepts both. Two
  // decimals are kept, so 0.004 is stored as 0.00.
  PutText(qe, "Delay", FloatToFixed2(f.qe_delay) + "m");
  PutText(qe, "Support", f.qe_support ? "TRUE" : "FALSE");
  PutMember(d, "EnableQE", qe);
  JsonTree busy;
  PutText(busy, "Cmd", HexField(f.busy_cmd));
  PutText(busy, "Data", f.busy_data);
  PutMember(d, "CheckBusy", busy);
  JsonTree rems;
  PutText(rems, "Cmd", HexField(f.rems_cmd));
  PutText(rems, "Addr", f.rems_addr);
  PutText(rems, "Data", f.rems_data);
  PutText(rems, "MIDMask", f.rems_mid_mask);
  PutText(rems, "DIDMask", f.rems_did_mask);
  PutMember(d, "REMS", rems);
  JsonTree pe;
  PutText(pe, "Tpp", FloatToFixed2(f.t_pp) + "ms");
  PutText(pe, "Tse4k", FloatToFixed2(f.t_se4k) + "ms");
  PutText(pe, "Tse32k", FloatToFixed2(f.t_se32k) + "ms");
  PutText(pe, "Tse64k", FloatToFixed2(f.t_se64k) + "ms");
  PutText(pe, "Tce", FloatToFixed2(f.t_ce) + "ms");
  PutMember(d, "PEDelay", pe);
  JsonTree gl;
  PutText(gl, "Cmd", HexField(f.gl_cmd));
  PutText(gl, "Upper8", FormatGoldenLockValue(f.gl_upper8));
  PutText(gl, "Upper4", FormatGoldenLockValue(f.gl_upper4));
  PutText(gl, "Upper2", FormatGoldenLockValue(f.gl_upper2));
  PutText(gl, "Support", f.gl_support ? "TRUE" : "FALSE");
  PutMember(d, "GoldenLock", gl);
  return d;
}

}  // namespace

FlashParameter::FlashParameter(const std::string& doc_dir) : doc_dir_(doc_dir) {
  LoadFlashDatabase(FlashListPath());
  MergeUserFlashes(doc_dir_ + "config/user_flash.json");
  LoadCpldFlashMapping(doc_dir_ + "config/cpld_flash.json");
}

// Fails for a missing or unreadable file and for one without "SupportList". `out` is emptied
// first, so a failed call never leaves old records in it.
bool FlashParameter::ParseFlashJson(const std::string& path, JsonTree& tree, FlashDatabase& out) const {
  out.clear();
  if (!FileExists(path) || !ReadJsonFile(path, tree)) return false;
  if (!HasJsonNode("SupportList", tree)) return false;
  bool unnamed = false;
  for (const auto& [vendor, devices] : *FindMember(tree, "SupportList")) {
    if (vendor.empty()) {
      unnamed = true;
      continue;
    }
    for (const auto& [device, node] : devices) {
      if (device.empty()) {
        unnamed = true;
        continue;
      }
      FlashInfo info;
      info.vendor = vendor;
      info.device = device;
      ReadDevice(node, info);
      // The vendor entry is created only once a named device turns up, so a vendor without devices
      // does not appear in the result.
      auto& slot = out[vendor];
      // emplace does not replace, so the first of two devices with the same name under a vendor
      // wins and the second is only reported.
      if (!slot.emplace(device, info).second) ReportInfo(device + " is already in list");
    }
  }
  if (unnamed) ReportError(path + ": unnamed members of SupportList skipped.");
  return true;
}

void FlashParameter::LoadFlashDatabase(const std::string& path) {
  database_.clear();
  // The flag speaks for the main list alone; reading the user's file does not change it.
  flash_list_loaded_ = ParseFlashJson(path, flash_tree_, database_);
  for (const auto& [vendor, devices] : database_) {
    vendor_names_.push_back(vendor);
    // MergeUserFlashes and AddUserFlash do not add to these name lists. IsKnownFlashDevice
    // therefore protects the devices of the main list, while a user's own entry can be replaced by
    // adding it again.
    for (const auto& d : devices) device_names_.push_back(d.first);
  }
}

// Names match if either contains the other, so "giga" becomes "GigaDevice" if that vendor is
// listed. The loop does not stop at a match: later entries are compared with the converted name,
// and the last match stays.
void FlashParameter::ConvertVendorName(std::string& name) const {
  for (const std::string& entry : vendor_names_) {
    if (ContainsNoCase(entry, name) || ContainsNoCase(name, entry)) {
      if (entry != name) ReportInfo("Convert input vendor name " + name + " to " + entry);
      name = entry;
    }
  }
}

// Containment in either direction counts as known: with GD25VQ80C in the list, both "GD25VQ80" and
// a longer name that contains GD25VQ80C are refused as user flashes.
bool FlashParameter::IsKnownFlashDevice(const std::string& name) const {
  for (const std::string& entry : device_names_)
    if (ContainsNoCase(entry, name) || ContainsNoCase(name, entry)) return true;
  return false;
}

void FlashParameter::MergeUserFlashes(const std::string& path) {
  if (!FileExists(path)) return;
  FlashDatabase users;
  // The result is not needed: a file that cannot be parsed leaves `users` empty and the loop below
  // adds nothing.
  ParseFlashJson(path, user_tree_, users);
  for (auto& [vendor, devices] : users) {
    std::string c = vendor;
    ConvertVendorName(c);
    auto found = database_.find(c);
    // A vendor that the database lacks brings in its devices as a block; the test against known
    // names applies only to vendors already present.
    if (found == database_.end()) {
      database_[c] = devices;
      continue;
    }
    for (auto& [device, info] : devices) {
      if (IsKnownFlashDevice(device)) {
        ReportInfo(device + " is already exist, will not overwrite it.");
        continue;
      }
      found->second[device] = info;
    }
  }
}

bool FlashParameter::LoadCpldFlashMapping(const std::string& path) {
  if (path.empty()) {
    ReportError("Internal cpld flash mapping json file: " + path + " is empty.");
    return false;
  }
  if (!FileExists(path)) return false;
  JsonTree tree;
  if (!ReadJsonFile(path, tree)) return false;
  if (HasJsonNode("Mapping", tree)) {
    // The old map is dropped only when the file has a "Mapping" member; a readable file without
    // one leaves the map as it was and still returns true.
    cpld_flash_map_.clear();
    for (const auto& [key, value] : *FindMember(tree, "Mapping")) {
      int32_t index = 0;
      std::string error;
      if (!ParseIntText(key, index, error)) {
        ReportSettingsNumber("cpld_flash.json", "Mapping", error);
        index = 0;
      }
      // The range test must come before the table access below, which does not check its index.
      if (index < 0 || index >= kCpldPartCount) {
        ReportError("Cpld part index " + key + " is out of range 0-49, skipped.");
        continue;
      }
      // Keys 32 and 34 name the same part, so if a file has both, the one read later sets the
      // flash.
      cpld_flash_map_[CpldPartTable()[static_cast<size_t>(index)]] = value.data();
    }
  }
  return true;
}

FlashInfo FlashParameter::GetFlashInfo(const std::string& name) {
  {
    // The inner block releases the shared lock before the exclusive one is taken below. A
    // shared_mutex cannot be upgraded, so holding both in one thread would deadlock.
    std::shared_lock<std::shared_mutex> read(lock_);
    for (const auto& [vendor, devices] : database_)
      for (const auto& [device, info] : devices)
        if (IsEqualNoCase(device, name)) return info;
  }
  ReportError("Get flash " + name + " parameter error, using default instead.");
  // The exclusive lock is needed because operator[] inserts an empty record if the default flash
  // is not in the database.
  std::unique_lock<std::shared_mutex> write(lock_);
  return database_["GigaDevice"]["GD25VQ80C"];
}

// Unlike GetFlashInfo, this reports nothing and offers no substitute. `info` may be null when only
// the existence matters, and it is left alone when nothing matches.
bool FlashParameter::FindFlashInfo(const std::string& name, FlashInfo* info) const {
  std::shared_lock<std::shared_mutex> read(lock_);
  for (const auto& [vendor, devices] : database_)
    for (const auto& [device, record] : devices)
      if (IsEqualNoCase(device, name)) {
        if (info) *info = record;
        return true;
      }
  return false;
}

bool FlashParameter::FlashListLoaded() const {
  std::shared_lock<std::shared_mutex> read(lock_);
  return flash_list_loaded_;
}

std::vector<std::string> FlashParameter::GetFlashVendorList() const {
  std::shared_lock<std::shared_mutex> read(lock_);
  std::vector<std::string> list;
  for (const auto& v : database_) list.push_back(v.first);
  return list;
}

std::vector<std::string> FlashParameter::GetFlashDeviceList(const std::string& vendor) const {
  std::shared_lock<std::shared_mutex> read(lock_);
  std::vector<std::string> list;
  auto it = database_.find(vendor);
  if (it != database_.end())
    for (const auto& d : it->second) list.push_back(d.first);
  return list;
}

// An unknown name leaves the current record unchanged. The scan runs to the end, so if several
// vendors list the name, the last in map order is taken, whereas FindFlashInfo returns the first.
void FlashParameter::CopyFlashInfoByName(const std::string& name) {
  std::unique_lock<std::shared_mutex> write(lock_);
  for (const auto& [vendor, devices] : database_)
    for (const auto& [device, info] : devices)
      if (IsEqualNoCase(device, name)) current_ = info;
}

// Returned by value, as the lock ends with the call and a reference would expose the record to
// later writers.
FlashInfo FlashParameter::Current() const {
  std::shared_lock<std::shared_mutex> read(lock_);
  return current_;
}

std::map<std::string, std::string> FlashParameter::GetCpldFlashMapping() const {
  std::shared_lock<std::shared_mutex> read(lock_);
  return cpld_flash_map_;
}

// Tries the part as given, then its package name, then that name without the package, so an entry
// for a full part number takes precedence over one for the whole device. If nothing fits, the
// result is empty and an error is reported.
std::string FlashParameter::GetCpldFlashMap(const std::string& part) const {
  std::shared_lock<std::shared_mutex> read(lock_);
  if (cpld_flash_map_.empty()) {
    ReportError("cpld internal flash map is empty, please loading it first.");
    return {};
  }
  auto it = cpld_flash_map_.find(part);
  if (it != cpld_flash_map_.end()) return it->second;
  const std::string pkg = ConfigChipIDCode::Instance()->GetPackageName(part);
  if (!IsEqualNoCase(pkg, part)) {
    it = cpld_flash_map_.find(pkg);
    if (it != cpld_flash_map_.end()) return it->second;
  }
  it = cpld_flash_map_.find(ConfigChipIDCode::StripPackage(pkg));
  if (it != cpld_flash_map_.end()) return it->second;
  ReportError(part + " pkg is not found.");
  return {};
}

FlashDatabase FlashParameter::Database() const {
  std::shared_lock<std::shared_mutex> read(lock_);
  return database_;
}

std::vector<std::string> FlashParameter::DeviceNames() const {
  std::shared_lock<std::shared_mutex> read(lock_);
  return device_names_;
}

std::vector<std::string> FlashParameter::VendorNames() const {
  std::shared_lock<std::shared_mutex> read(lock_);
  return vendor_names_;
}

// Replaces the whole user file with `file_map`, so the caller must pass the existing user devices
// along with the new one.
bool FlashParameter::WriteUserFlashFile(const FlashDatabase& file_map, std::string& message) const {
  const std::string path = doc_dir_ + "config/user_flash.json";
  JsonTree root;
  PutText(root, "Version", "1.0");
  PutText(root, "Comment", "User Flash Device List");
  JsonTree list;
  for (const auto& [vendor, devices] : file_map) {
    JsonTree v;
    for (const auto& [device, info] : devices) PutMember(v, device, DeviceTree(info));
    PutMember(list, vendor, v);
  }
  PutMember(root, "SupportList", list);
  std::string text;
  OutputFile out;
  // The text is built before the file is opened, and Commit is reached only after every byte was
  // written. Each step runs only if the one before it succeeded.
  bool ok = JsonText(root, text) && out.Open(path);
  if (ok) ok = std::fwrite(text.data(), 1, text.size(), out.Stream()) == text.size();
  if (ok) ok = out.Commit();
  if (!ok) {
    message = "Cannot open file " + path;
    ReportMessage(MSG_PRG, 8002, path.c_str());
  }
  return ok;
}

bool FlashParameter::AddUserFlash(const FlashInfo& info, std::string& message) {
  // The lock is held from reading the file to updating the database, so two threads cannot
  // overwrite each other's additions. The helpers called below take no lock; calling a locking
  // method such as FindFlashInfo here would deadlock.
  std::unique_lock<std::shared_mutex> write(lock_);
  const std::string path = doc_dir_ + "config/user_flash.json";
  FlashDatabase file_map;
  if (FileExists(path)) {
    JsonTree tree;
    FlashDatabase users;
    // An existing file that cannot be parsed stops the call, since writing now would replace its
    // content with the new device alone.
    if (!ParseFlashJson(path, tree, users)) {
      message = "User flash file " + path + " cannot be read, it is left as it was.";
      ReportError(message);
      return false;
    }
    for (auto& [vendor, devices] : users) {
      std::string c = vendor;
      ConvertVendorName(c);
      // Vendor spellings that convert to the same name are joined under one key, so the rewritten
      // file uses the names of the main list.
      for (auto& d : devices) file_map[c][d.first] = d.second;
    }
  }
  if (IsKnownFlashDevice(info.device)) {
    message = "Flash vendor: " + info.vendor + ", device: " + info.device +
              " is already support in database. Cannot overwrite.";
    ReportError(message);
    return false;
  }
  std::string c = info.vendor;
  ConvertVendorName(c);
  file_map[c][info.device] = info;
  // The database changes only after the file was written, so a failed write leaves memory as it
  // was.
  if (!WriteUserFlashFile(file_map, message)) return false;
  database_[c][info.device] = info;
  return true;
}

}  // namespace cfg

std::shared_ptr<cfg::FlashParameter> GetFlashParameterShared() {
  // GetDocDir is asked only on the first call, and the language makes this initialization happen
  // once even if threads arrive together.
  static const std::shared_ptr<cfg::FlashParameter> instance = std::make_shared<cfg::FlashParameter>(GetDocDir());
  return instance;
}

// The plain pointer stays valid because the static shared_ptr keeps its reference until the
// process ends; callers must not delete it.
cfg::FlashParameter* GetFlashParameter() { return GetFlashParameterShared().get(); }

// For callers that must not go on with a default flash, as GetFlashInfo would. The list is checked
// first so that an unreadable file is not reported as an unknown name; in that case a flash from
// the user's file is refused as well.
bool RequireFlashInfo(const std::string& name, FlashInfo* info) {
  cfg::FlashParameter* p = GetFlashParameter();
  if (!p->FlashListLoaded()) {
    ReportError("The flash list " + p->FlashListPath() + " could not be read; the flash " + name +
                " is not known.");
    return false;
  }
  if (!p->FindFlashInfo(name, info)) {
    ReportError("Unknown flash " + name + ": the flash list holds no flash of that name.");
    return false;
  }
  return true;
}
