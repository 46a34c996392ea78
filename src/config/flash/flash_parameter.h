// The SPI flash database: one FlashInfo per vendor and device, read once
// from the installation's config/flash.json, config/user_flash.json and
// config/cpld_flash.json.  Nothing here throws; problems are reported as
// PRG messages and the defaults stand in.
//
// Threads: the one object is created once even when two threads ask at the
// same moment.  Readers share a lock and get copies; AddUserFlash,
// CopyFlashInfoByName and the fallback of GetFlashInfo take it alone.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "config/flash/json_tree.h"

// Status value of one golden-lock choice; the two numbers are the range it
// protects, written after the text and never read back.
struct GoldenLockValue {
  std::string text = "000000";
  uint32_t first = 0;
  uint32_t second = 0;
};

// One SPI flash device.  Times are milliseconds.
struct FlashInfo {
  std::string vendor;
  std::string flash_type = "Nor Flash";
  int32_t qe_cmd = 1;
  std::string qe_data = "0002";
  float qe_delay = 40.0f;
  bool qe_support = true;
  int32_t rems_cmd = 0x90;
  std::string rems_addr = "000000";
  std::string rems_data = "0000";
  std::string rems_did_mask = "FF00";
  std::string rems_mid_mask = "00FF";
  int32_t manufacture_id = 0;
  std::string device;
  int32_t busy_cmd = 5;
  std::string busy_data = "01";
  int32_t device_id = 0;
  int32_t memory_size = 8;  // Mbit
  float t_pp = 3.0f;
  float t_se4k = 300.0f;
  float t_se32k = 700.0f;
  float t_se64k = 1200.0f;
  float t_ce = 13000.0f;
  bool gl_support = false;
  int32_t gl_cmd = 0;
  GoldenLockValue gl_upper2;
  GoldenLockValue gl_upper4;
  GoldenLockValue gl_upper8;
};

using FlashDatabase = std::map<std::string, std::map<std::string, FlashInfo>>;

// The 50 CPLD part names whose index keys config/cpld_flash.json.
const std::vector<std::string>& CpldPartTable();
inline constexpr int kCpldPartCount = 50;

// True for a device whose flash is the part's own, named by the CPLD flash
// map (the TR6, TR7, TR8, KV4030, MZ5, MZ6 and TR9 dies).
bool IsFlashDeviceFamily(const std::string& device);

// Conversions of the file texts (exposed for the tests).
float ParseFlashTime(const std::string& text, const std::string& device, const std::string& key);
int32_t ParseMemorySize(const std::string& text, const std::string& device = "");
std::string ParseGoldenLockValue(const std::string& text);
std::string FormatGoldenLockValue(const GoldenLockValue& value);
std::string FloatToFixed2(float x);

namespace cfg {

class FlashParameter {
 public:
  // Loads <doc_dir>config/flash.json, user_flash.json and cpld_flash.json.
  explicit FlashParameter(const std::string& doc_dir);

  // The device called `name` (letter case ignored, first in database
  // order).  None: PRG-8000 "Get flash <name> parameter error, using
  // default instead." and the GigaDevice GD25VQ80C record, created with
  // the defaults when the database lacks it.
  FlashInfo GetFlashInfo(const std::string& name);
  // The device called `name` as GetFlashInfo finds it, into *info; false,
  // with no message and no fallback, when the database holds none.
  bool FindFlashInfo(const std::string& name, FlashInfo* info) const;
  // True when config/flash.json was read and holds a SupportList.
  bool FlashListLoaded() const;
  // <doc_dir>config/flash.json.
  std::string FlashListPath() const { return doc_dir_ + "config/flash.json"; }
  int32_t GetFlashSize(const std::string& name) { return GetFlashInfo(name).memory_size; }
  std::string GetFlashVendorName(const std::string& name) { return GetFlashInfo(name).vendor; }
  std::vector<std::string> GetFlashVendorList() const;
  std::vector<std::string> GetFlashDeviceList(const std::string& vendor) const;
  // `current` becomes the last record (database order) named `name`
  // (letter case ignored); unchanged when none is.
  void CopyFlashInfoByName(const std::string& name);
  FlashInfo Current() const;

  std::map<std::string, std::string> GetCpldFlashMapping() const;
  // The internal flash map of a CPLD part: by the part, its package name or
  // its device part; "" with PRG-8000 when none matches.
  std::string GetCpldFlashMap(const std::string& part) const;

  // Adds or replaces a user flash in the database and in
  // config/user_flash.json.  False with `message` set (and PRG-8000) when
  // the device is built in, when the user file exists but does not parse,
  // or when the file cannot be written; the file is then left as it was
  // and the database unchanged.  Vendors of the file that convert to the
  // same built-in spelling are merged.  The file is written whole under a
  // temporary name and renamed.
  bool AddUserFlash(const FlashInfo& info, std::string& message);

  FlashDatabase Database() const;
  std::vector<std::string> DeviceNames() const;
  std::vector<std::string> VendorNames() const;

 private:
  bool ParseFlashJson(const std::string& path, JsonTree& tree, FlashDatabase& out) const;
  void LoadFlashDatabase(const std::string& path);
  void MergeUserFlashes(const std::string& path);
  bool LoadCpldFlashMapping(const std::string& path);
  void ConvertVendorName(std::string& name) const;
  bool IsKnownFlashDevice(const std::string& name) const;
  bool WriteUserFlashFile(const FlashDatabase& file_map, std::string& message) const;

  mutable std::shared_mutex lock_;
  std::string doc_dir_;
  FlashDatabase database_;
  std::vector<std::string> device_names_;
  std::vector<std::string> vendor_names_;
  FlashInfo current_;
  JsonTree flash_tree_;
  JsonTree user_tree_;
  std::map<std::string, std::string> cpld_flash_map_;
  bool flash_list_loaded_ = false;
};

}  // namespace cfg

// The one database of the process, created on the first call from
// GetDocDir(); never reloaded.
cfg::FlashParameter* GetFlashParameter();
std::shared_ptr<cfg::FlashParameter> GetFlashParameterShared();

// For a command that needs the flash called `name`: true with its record
// in *info (when given).  False after PRG-8000 when the flash list could
// not be read (its reader has said why) or when it holds no such flash;
// the command then fails rather than work on the fallback flash.
bool RequireFlashInfo(const std::string& name, FlashInfo* info = nullptr);
