/*
 * Loads the download modes, options and per-die settings from config/config.json and answers
 * queries about them. The constructor reads the file once: the plain lists come first, then the
 * mappings and device entries whose numbers are resolved into texts from those lists. Queries turn
 * a device name into its die name through ChipType and look that up in the loaded maps, adding or
 * removing options by chip family and debug state. Bad entries are reported and loading goes on,
 * so a damaged or absent file leaves lists short or empty. The process shares one instance,
 * created at the first request.
 */
#include "config/flash/download_setting.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "arch/chip_type.h"
#include "bits/bit_text.h"
#include "config/flash/settings_text.h"
#include "ui/cmd_flags.h"
#include "ui/message.h"
#include "ui/product.h"
#include "ui/text_compare.h"

namespace {

void ReportError(const std::string& text) { ReportMessage(MSG_PRG, 8000, text.c_str()); }

// These two texts are also entries 0 and 1 of DieNameTable. They name no chip, so ModesOf uses
// them as keys directly and does not pass them to ChipType.
bool IsPseudoDevice(const std::string& device) {
  return IsEqualNoCase(device, "USB CABLE IS CONNECTED") || IsEqualNoCase(device, "No hardware");
}

// The elements of an array node (or nothing for any other node).
template <typename F>
void ForEachElement(const cfg::JsonTree& node, F f) {
  // Array elements have empty keys in the tree, while object members have names and are passed
  // over.
  for (const auto& [key, child] : node)
    if (key.empty()) f(child.data());
}

// Each non-empty element as an index into `list`: the entry is appended to
// `out`.  Texts that are no number, and numbers past the list, are
// reported and skipped.
void AppendIndexed(const cfg::JsonTree& node, const std::vector<std::string>& list, const char* what,
                   std::vector<std::string>& out) {
  ForEachElement(node, [&](const std::string& text) {
    if (text.empty()) return;
    uint32_t index = 0;
    std::string error;
    if (!cfg::ParseUnsignedText(text, index, error)) {
      cfg::ReportSettingsNumber("config.json", std::string(what) + " index", error);
      return;
    }
    // With five entries, "4" is the last valid index and "5" is reported as outside 0-4. The
    // signed cast keeps the bound of an empty list at -1, where unsigned arithmetic would wrap to
    // a huge number.
    if (index >= list.size()) {
      ReportError(std::string(what) + " index " + text + " is out of range 0-" +
                  std::to_string(static_cast<long>(list.size()) - 1) + ", skipped.");
      return;
    }
    out.push_back(list[index]);
  });
}

}  // namespace

// The position in this table is the device number used as a key in config.json, so "7" means
// MZ5_DIE. Inserting or reordering names would shift the meaning of existing files. A name added
// at the end also needs the range text in GetDieNameByIndex changed, which spells out 0-21.
const std::vector<std::string>& DieNameTable() {
  static const std::vector<std::string> table = {
      "USB CABLE IS CONNECTED", "No hardware", "QV3_DIE",     "TR6_DIE",     "TR7_DIE",     "TR8_DIE",
      "KV4030_DIE",             "MZ5_DIE",     "NW2A100_DIE", "NW2A400_DIE", "NW2A180_DIE", "NW2A90_DIE",
      "NW2A60_DIE",             "KV7000_DIE",  "KV9000_DIE",  "NW2P100_DIE", "NW2P35_DIE",  "NW2P55_DIE",
      "MZ6_DIE",                "KV9100_DIE",  "TR9L25_DIE",  "TR9LF0_DIE",
  };
  return table;
}

namespace cfg {

// The path is joined without a separator, so a non-empty doc_dir has to end with one.
DownloadSetting::DownloadSetting(const std::string& doc_dir) { LoadDownloadSettings(doc_dir + "config/config.json"); }

std::string DownloadSetting::GetDieNameByIndex(const std::string& text) {
  uint32_t index = 0;
  std::string error;
  if (!ParseUnsignedText(text, index, error)) {
    ReportSettingsNumber("config.json", "Device index", error);
    index = 0;
  }
  if (index >= DieNameTable().size()) {
    // The empty name returned here tells LoadDownloadSettings to skip the whole device entry.
    ReportError("Device index " + text + " is out of range 0-21, skipped.");
    return {};
  }
  return DieNameTable()[index];
}

void DownloadSetting::LoadDownloadSettings(const std::string& path) {
  std::error_code ec;
  // A missing file is not reported and leaves the lists empty. The error_code overload keeps a
  // failed file system query from throwing.
  if (path.empty() || !std::filesystem::exists(path, ec)) return;
  if (!ReadJsonFile(path, tree_)) {
    ReportError("Loading mode options failed.");
    return;
  }
  if (!HasJsonNode("Data", tree_)) return;
  const JsonTree data = *FindMember(tree_, "Data");
  // A key that is absent or occurs more than once counts as not given. The returned pointer points
  // into the local copy `data`, so it must not be kept after loading.
  auto once = [&](const char* key) -> const JsonTree* {
    return CountMembers(data, key) == 1 ? FindMember(data, key) : nullptr;
  };
  // Modes and options must be loaded before Mode_Options_Mapping and Device, which refer to them
  // by position. Empty texts are kept here, since dropping one would shift the later indices.
  if (const JsonTree* n = once("Mode")) ForEachElement(*n, [&](const std::string& t) { mode_list_.push_back(t); });
  if (const JsonTree* n = once("Options"))
    ForEachElement(*n, [&](const std::string& t) { option_list_.push_back(t); });
  if (const JsonTree* n = once("MemorySizeList")) {
    ForEachElement(*n, [&](const std::string& t) {
      if (t.empty()) return;
      uint32_t v = 0;
      std::string error;
      if (ParseUnsignedText(t, v, error)) memory_size_list_.push_back(v);
      else ReportSettingsNumber("config.json", "MemorySizeList", error);
    });
  }
  if (const JsonTree* n = once("SpeedList"))
    ForEachElement(*n, [&](const std::string& t) { speed_list_.push_back(t); });
  if (const JsonTree* n = once("UpdateBit"))
    ForEachElement(*n, [&](const std::string& t) { update_bit_list_.push_back(t); });
  if (const JsonTree* n = once("Mode_Options_Mapping")) {
    for (const auto& [mode, list] : *n) {
      if (mode.empty()) continue;
      // With options A, B and C, the list "2", "0" gives C, A: the order of the mapping is kept.
      // The mode gets an entry even when none of its indices is usable.
      AppendIndexed(list, option_list_, "Option", mode_options_[mode]);
    }
  }
  if (const JsonTree* n = once("Mode_Macro")) {
    for (const auto& [mode, text] : *n)
      if (!mode.empty()) mode_macro_[mode] = text.data();
  }
  if (const JsonTree* n = once("Device")) {
    for (const auto& entry : *n) {
      const std::string& key = entry.first;
      const JsonTree& node = entry.second;
      if (key.empty()) continue;
      // Starts fresh for each device, so settings absent from the file keep the defaults of
      // DeviceModeInfo and nothing carries over from the previous entry.
      DeviceModeInfo info;
      info.die_name = GetDieNameByIndex(key);
      if (info.die_name.empty()) continue;
      // The same rule as for the top-level keys: a setting given twice within a device is ignored.
      auto one = [&](const char* k) -> const JsonTree* {
        return CountMembers(node, k) == 1 ? FindMember(node, k) : nullptr;
      };
      if (const JsonTree* m = one("Mode_List")) AppendIndexed(*m, mode_list_, "Mode", info.modes);
      if (const JsonTree* m = one("isSupportGolendLock")) info.golden_lock_support = IsEqualNoCase(m->data(), "true");
      if (const JsonTree* m = one("DefaultFlashSize")) {
        int32_t v = 0;
        std::string error;
        if (ParseIntText(m->data(), v, error)) info.default_flash_size = v;
        else ReportSettingsNumber("config.json", "DefaultFlashSize", error);
      }
      if (const JsonTree* m = one("isDualBootSupport")) info.dual_boot_support = IsEqualNoCase(m->data(), "TRUE");
      if (const JsonTree* m = one("isAddressEditable")) info.address_editable = IsEqualNoCase(m->data(), "TRUE");
      if (const JsonTree* m = one("GolenBitAddress"))
        ForEachElement(*m, [&](const std::string& t) { info.golden_addresses.push_back(HexStrToInt(t)); });
      // A later entry that resolves to the same die replaces the earlier one completely.
      devices_[info.die_name] = info;
    }
  }
}

std::vector<std::string> DownloadSetting::ModesOf(const std::string& device) const {
  const std::string key = IsPseudoDevice(device) ? device : ChipType(device).die_name;
  auto it = devices_.find(key);
  return it == devices_.end() ? std::vector<std::string>() : it->second.modes;
}

// False means only that the device name is empty, and `modes` is then untouched. A device without
// an entry gives true and an empty list.
bool DownloadSetting::GetModeList(const std::string& device, std::vector<std::string>& modes) const {
  if (device.empty()) return false;
  modes = ModesOf(device);
  return true;
}

// Starts from the options mapped to the mode, appends those the chip family and debug state call
// for, and finally removes what the family does not use. On failure `options` keeps its old
// content.
bool DownloadSetting::GetModeOptions(const std::string& device, const std::string& mode,
                                     std::vector<std::string>& options) const {
  if (device.empty()) return false;
  const std::vector<std::string> modes = ModesOf(device);
  if (std::find(modes.begin(), modes.end(), mode) == modes.end()) {
    ReportError(device + " doesn't contain " + mode + " mode.");
    return false;
  }
  auto it = mode_options_.find(mode);
  options = it == mode_options_.end() ? std::vector<std::string>() : it->second;
  // The column constants are positions in the loaded option list, so a config file with a shorter
  // list leads to a report instead of a read past its end.
  auto add = [&](size_t index) {
    if (index < option_list_.size()) options.push_back(option_list_[index]);
    else ReportError("Option " + std::to_string(index) + " is not in the option list, not added.");
  };
  const ChipType chip(device);
  if (FamilyRowOf(chip).golden_lock &&
      (mode == "PROGRAM_FLASH" || mode == "DUAL_BOOT" || mode == "PROGRAM_SPIBIN"))
    add(kColumnGoldenLock);
  if (IsDownloadDebugEnabled()) {
    add(kColumnEditMode);
    add(kColumnErrorMax);
  }
  // Removal comes last so that it also covers options appended above.
  if (FamilyRowOf(chip).flash_group)
    options.erase(std::remove(options.begin(), options.end(), std::string("MemorySize")), options.end());
  return true;
}

// The default put into `text` is fixed and does not depend on the loaded list, which is returned
// whole.
std::vector<std::string> DownloadSetting::GetDefaultSpeed(std::string& text) const {
  text = "5MHz";
  return speed_list_;
}

std::string DownloadSetting::GetCommandLineMode(const std::string& mode) const {
  auto it = mode_macro_.find(mode);
  const std::string text = it == mode_macro_.end() ? std::string() : it->second;
  // An empty macro text in the file is treated like a missing one: both are reported and give an
  // empty result.
  if (text.empty()) ReportError("Can't get command line mode from " + mode);
  return text;
}

bool DownloadSetting::GetProcessBarMode(const std::string& device, const std::string& mode) const {
  if (device.empty()) {
    ReportError("Device name empty in getting process bar mode.");
    return false;
  }
  // Checks the list of all modes, not the modes of this device, so a mode the device lacks can
  // still give true.
  if (std::find(mode_list_.begin(), mode_list_.end(), mode) == mode_list_.end()) {
    ReportError("Mode: " + mode + " haven't found.");
    return false;
  }
  if (mode == "PROGRAM_SRAM" || mode == "VERIFY_SRAM" || mode == "READ_SAVE_SRAM" || mode == "VERIFY_FLASH" ||
      mode == "PROGRAM_RISCV_IMG")
    return false;
  // FLASH_READ is the one mode whose answer depends on the chip family.
  if (mode == "FLASH_READ" && !FamilyRowOf(ChipType(device)).flash_based) return false;
  return true;
}

// Keeps PROGRAM_SPIBIN just for .bin, .hex and .mcs files, in upper or lower case. For other
// names, the empty one included, it is taken out and the remaining modes keep their order.
void DownloadSetting::FilterModesByInputFile(const std::string& file, std::vector<std::string>& modes) {
  if (EndsWithNoCase(file, ".bin") || EndsWithNoCase(file, ".hex") || EndsWithNoCase(file, ".mcs")) return;
  auto it = std::find(modes.begin(), modes.end(), std::string("PROGRAM_SPIBIN"));
  if (it != modes.end()) modes.erase(it);
}

// Prints the whole table as one message, beginning "0:USB CABLE IS CONNECTED 1:No hardware".
void DownloadSetting::PrintDieIndexTable() {
  std::string text;
  for (size_t i = 0; i < DieNameTable().size(); ++i) text += std::to_string(i) + ":" + DieNameTable()[i] + " ";
  ReportMessage(MSG_PRG, 1000, text.c_str());
}

// These getters return copies, so a caller may change the result without altering the shared
// settings.
std::vector<std::string> DownloadSetting::ModeList() const { return mode_list_; }
std::vector<std::string> DownloadSetting::OptionList() const { return option_list_; }
std::vector<uint32_t> DownloadSetting::MemorySizeList() const { return memory_size_list_; }
std::vector<std::string> DownloadSetting::SpeedList() const { return speed_list_; }
std::vector<std::string> DownloadSetting::UpdateBitList() const { return update_bit_list_; }
std::map<std::string, std::vector<std::string>> DownloadSetting::ModeOptions() const { return mode_options_; }
std::map<std::string, DeviceModeInfo> DownloadSetting::Devices() const { return devices_; }
std::map<std::string, std::string> DownloadSetting::ModeMacro() const { return mode_macro_; }

}  // namespace cfg

// The first call loads the file, and later changes to it are not seen until the process restarts.
// Initialization of a local static is thread-safe.
std::shared_ptr<cfg::DownloadSetting> GetDownloadSettingShared() {
  static const std::shared_ptr<cfg::DownloadSetting> instance = std::make_shared<cfg::DownloadSetting>(GetDocDir());
  return instance;
}

// The static shared pointer keeps ownership, so callers must not delete the result.
cfg::DownloadSetting* GetDownloadSetting() { return GetDownloadSettingShared().get(); }
