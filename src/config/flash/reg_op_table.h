// Register operations by name ("read_ctrl0", "write_usercode", ...) and the
// per-die table of which configuration registers a device can read and
// which it can write.
//
//   OperateRegTable table("nw2_400", 0);
//   for (int id : table.GetReadableRegIds())
//     ... GetOperateRegName(id, false) ...     // "read_ctrl0", ...
//
// The register operations themselves (playing the scans) live with the
// commands (commands/regbus/reg_operations.h, OperateRegByDevice).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "config/cfgreg/config_reg.h"

// True and `type` set when `name` is one of the operation names (exact
// compare; "write_mfgshift" is MFG too); false, `type` untouched, otherwise.
bool GetOperateRegType(const std::string& name, cfg::RegType& type);
// The write (or read) operation name of a register type; "" with PRG-8000
// "Input reg type <name> haven't found" when the type has no such operation.
std::string GetOperateRegName(cfg::RegType type, bool write);
// The register type's name in lower case ("ctrl0"); "" for types without a
// name (TRIM3, TRIM_MASK and values outside the enumeration among them).
std::string GetRegTypeLowerName(cfg::RegType type);

struct OperateRegEntry {
  int32_t reg_type = 0;
  bool readable = false;
  bool writable = false;
};

class OperateRegTable {
 public:
  // Builds the per-die lists; the dies are found from this build's
  // reference IDCODEs through the device database, on every construction.
  OperateRegTable(const std::string& device, int cable);

  // The device's readable (writable) register types in list order; empty
  // for a device whose die has no list.
  const std::vector<int>& GetReadableRegIds();
  const std::vector<int>& GetWritableRegIds();
  // The same as lower-case register names.
  std::vector<std::string> GetReadableRegNames();
  std::vector<std::string> GetWritableRegNames();
  // The process-wide family object of the device (not owned), or null.
  cfg::ConfigReg* GetConfigRegOfDevice() const;

  const std::string& device() const { return device_; }
  int cable() const { return cable_; }
  int entry_variant() const { return entry_variant_; }
  // Die name -> its list, in the order of adding.
  const std::map<std::string, std::vector<OperateRegEntry>>& lists() const { return lists_; }

 private:
  void Add(uint32_t idcode, int32_t reg_type, bool readable, bool writable);
  void Copy(uint32_t from_idcode, uint32_t to_idcode);
  std::vector<int>& Collect(std::vector<int>& cache, bool writable);

  std::map<std::string, std::vector<OperateRegEntry>> lists_;
  std::vector<int> readable_ids_;
  std::vector<int> writable_ids_;
  std::string device_;
  int cable_ = 0;
  int entry_variant_ = 0;
};
