// The download settings of config/config.json: download modes, the options
// each mode shows, memory sizes, speeds, and per die its modes, default
// flash size and dual-boot and golden-lock properties.  Read once; nothing
// throws; problems are PRG-8000 messages and the defaults (empty lists).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/flash/json_tree.h"

struct DeviceModeInfo {
  bool golden_lock_support = false;
  int32_t default_flash_size = 0;
  std::string die_name;
  std::vector<std::string> modes;
  bool dual_boot_support = false;
  bool address_editable = false;
  std::vector<uint32_t> golden_addresses;
};

// The 22 names whose index keys a "Device" member: two pseudo devices,
// then the die names.
const std::vector<std::string>& DieNameTable();
inline constexpr int kDieNameCount = 22;

namespace cfg {

// The columns of the download window's parameter table, in the order of the
// "Options" list of the installed config.json (which names them "Mode",
// "Speed", "MemorySize", "DefaultBit", "GoldenBit", "StartAddress",
// "GoldenLock", "DataLength", "Sector", "HexFile", "EditMode", "ErrorMax",
// "ReadBackFile", "UpdateBit").  "Mode_Options_Mapping" lists, per mode,
// the indices of the columns it shows.
enum DownloadColumn : int {
  kColumnMode = 0,
  kColumnSpeed = 1,
  kColumnMemorySize = 2,
  kColumnDefaultBit = 3,
  kColumnGoldenBit = 4,
  kColumnStartAddress = 5,
  kColumnGoldenLock = 6,
  kColumnDataLength = 7,
  kColumnSector = 8,
  kColumnHexFile = 9,
  kColumnEditMode = 10,
  kColumnErrorMax = 11,
  kColumnReadBackFile = 12,
  kColumnUpdateBit = 13,
  kDownloadColumnCount = 14,
};

class DownloadSetting {
 public:
  // Loads <doc_dir>config/config.json (a missing file loads nothing).
  explicit DownloadSetting(const std::string& doc_dir);

  // After loading the object is only read, so any thread may ask.
  bool GetModeList(const std::string& device, std::vector<std::string>& modes) const;
  // Column names a mode shows: its "Mode_Options_Mapping" entries, then the
  // golden-lock column for TR6/TR7/TR8 in PROGRAM_FLASH, DUAL_BOOT and
  // PROGRAM_SPIBIN, the edit-mode and error-limit columns while download
  // debug is on; "MemorySize" dropped for the flash-configured families
  // other than QV3 (their flash size is fixed).  An addition past a short
  // option list is skipped with PRG-8000.
  bool GetModeOptions(const std::string& device, const std::string& mode, std::vector<std::string>& options) const;
  std::vector<std::string> GetDefaultSpeed(std::string& text) const;
  std::string GetCommandLineMode(const std::string& mode) const;
  bool GetProcessBarMode(const std::string& device, const std::string& mode) const;
  static void FilterModesByInputFile(const std::string& file, std::vector<std::string>& modes);
  // The die-name table entry of a decimal index; PRG-8000 and entry 0 for a
  // text that is no number, "" (with PRG-8000) for an index past the table.
  static std::string GetDieNameByIndex(const std::string& text);
  static void PrintDieIndexTable();

  // Copies of the loaded tables.
  std::vector<std::string> ModeList() const;
  std::vector<std::string> OptionList() const;
  std::vector<uint32_t> MemorySizeList() const;
  std::vector<std::string> SpeedList() const;
  std::vector<std::string> UpdateBitList() const;
  std::map<std::string, std::vector<std::string>> ModeOptions() const;
  std::map<std::string, DeviceModeInfo> Devices() const;
  std::map<std::string, std::string> ModeMacro() const;

 private:
  void LoadDownloadSettings(const std::string& path);
  std::vector<std::string> ModesOf(const std::string& device) const;

  JsonTree tree_;
  std::vector<std::string> mode_list_;
  std::vector<std::string> option_list_;
  std::vector<uint32_t> memory_size_list_;
  std::vector<std::string> speed_list_;
  std::vector<std::string> update_bit_list_;
  std::map<std::string, std::vector<std::string>> mode_options_;
  std::map<std::string, DeviceModeInfo> devices_;
  std::map<std::string, std::string> mode_macro_;
};

}  // namespace cfg

// The one settings object of the process, created on the first call from
// GetDocDir(); never reloaded.
cfg::DownloadSetting* GetDownloadSetting();
std::shared_ptr<cfg::DownloadSetting> GetDownloadSettingShared();
