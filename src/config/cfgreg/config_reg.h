// Configuration-register model of one device family.
//
// A register is an ordered list of bit fields, most significant first; every
// value travels as bit text ('0'/'1', most significant bit first).  Option
// tables translate the texts a user gives ("bypass", "10MHz") into field bits
// and back.  One object per family is shared by the whole process (see
// config_regs.h); a caller that wants register state of its own takes a
// private object from MakeConfigReg or Clone.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "regutil/regutil.h"

namespace cfg {

using RegType = int32_t;

// Register type numbers; RegTypeName gives their printed names.
enum : RegType {
  REG_UNKNOWN = 0,
  REG_STATUS = 1,
  REG_STATUS0 = 2,
  REG_STATUS1 = 3,
  REG_STATUS2 = 4,
  REG_STATUS3 = 5,
  REG_CTRL = 6,
  REG_CTRL0 = 7,
  REG_CTRL1 = 8,
  REG_CTRL2 = 9,
  REG_STARTUP = 10,
  REG_STARTUP0 = 11,
  REG_STARTUP1 = 12,
  REG_TRIM = 13,
  REG_TRIM_EXTRA = 14,
  REG_TRIM0 = 15,
  REG_TRIM1 = 16,
  REG_TRIM2 = 17,
  REG_TRIM3 = 18,
  REG_TRIM_MASK = 19,
  REG_MFG = 20,
  REG_MFG_KEY = 21,
  REG_CRC = 22,
  REG_GCRC = 23,
  REG_USERCODE = 24,
  REG_USERCODE0 = 25,
  REG_USERCODE1 = 26,
  REG_USERCODE2 = 27,
  REG_IDCODE = 28,
  REG_IDCODE_PRV = 29,
  REG_UIDCODE = 30,
  REG_TOSK_FLASH_MES = 31,
  REG_TOSK_FLASH_TRIM = 32,
  REG_TOSK_FLASH_FEATURE = 33,
  REG_TOSK_FLASH_FEABIT = 34,
  REG_TOSK_FLASH_OTP = 35,
  REG_TOSK_FLASH_USERCODE = 36,
  REG_TOSK_FLASH_ERASE = 37,
  REG_FEATURE_ROW = 38,
  REG_ECC = 39,
  REG_ECC_GCRC = 40,
  REG_BG_REFRESH = 41,
  REG_BITSTREAM_ID = 42,
  REG_WATCH_DOG = 43,
  REG_TYPE_COUNT = 44,
};

// One bit field of a register.  Its width is the length of default_bits;
// current_bits keeps that width except after SetRegValue, which stores the
// characters it is given unchecked.
struct RegField {
  RegField(std::string field_name, std::string default_value)
      : name(std::move(field_name)), default_bits(std::move(default_value)), current_bits(default_bits) {}

  std::string name;
  std::string default_bits;
  std::string current_bits;
};

// A dual-purpose pin group: true keeps the pins dedicated to configuration,
// false releases them as user I/O.
struct PinSetting {
  bool default_value = false;
  bool current_value = false;
};

// Innermost text-to-text tables: keys in value-and-unit order, so "10MHz"
// and "10.0MHz" are one key and "2.5MHz" sorts before "10MHz".
using OptionTextMap = std::map<std::string, std::string, ValueUnitLess>;
using FieldList = std::vector<RegField>;

class ConfigReg {
 public:
  virtual ~ConfigReg();

  // A private copy with the same tables and the same current values.  A
  // generator that changes fields works on such a copy, never on the shared
  // family object.
  virtual std::unique_ptr<ConfigReg> Clone() const = 0;

  // ---- register level ----
  virtual void Reset();
  virtual void ResetReg(RegType type);
  virtual void ResetAllRegs();
  virtual bool HasField(RegType type, const std::string& name);
  virtual bool GetRegTypes(std::vector<RegType>& types);
  // Field names of a register, most significant first: stored names or user
  // option names, all fields or only the described ones.
  virtual bool GetFieldNames(RegType type, std::vector<std::string>& names, bool all, bool stored_names);
  // raw true: `value` is bit text stored as it is; false: an option text
  // translated through the family's tables.
  virtual bool SetFieldValue(RegType type, const std::string& name, std::string value, bool raw);
  virtual bool GetFieldValue(RegType type, const std::string& name, std::string& value, bool raw);
  virtual bool GetFieldDefault(RegType type, const std::string& name, std::string& value, bool raw);
  virtual bool SetRegValue(RegType type, const std::string& bits);
  virtual bool GetRegValue(RegType type, std::string& bits);
  virtual bool GetFieldOptions(RegType type, const std::string& name, std::vector<std::string>& options);

  // ---- pin settings ----
  virtual void ResetPins();
  virtual void GetPinNames(std::vector<std::string>& names);
  virtual bool SetPinMode(const std::string& name, const std::string& mode);
  virtual bool SetPinPersist(const std::string& name, bool dedicated);
  virtual bool GetPinPersist(const std::string& name, bool& dedicated);
  virtual bool GetPinPersistDefault(const std::string& name, bool& dedicated);
  virtual bool GetPinMode(const std::string& name, std::string& mode);
  virtual bool GetPinModeDefault(const std::string& name, std::string& mode);

  virtual bool HasCustomMclkFreqDiv();

  // Same as GetFieldNames (the name some callers know it by).
  bool GetOptionNames(RegType type, std::vector<std::string>& names, bool all, bool stored_names) {
    return GetFieldNames(type, names, all, stored_names);
  }

  // ---- naming and option translation (never overridden, never report) ----
  static std::string RegTypeName(RegType type);
  static const char* RegTypeNameC(RegType type);
  std::string ResolveFieldName(RegType type, const std::string& name) const;
  std::string ReverseAlias(RegType type, const std::string& field) const;
  std::string EncodeOptionValue(RegType type, const std::string& field, const std::string& value) const;
  std::string DecodeOptionValue(RegType type, const std::string& field, const std::string& bits) const;

  // Table edits of the family constructors.
  void RemoveReg(RegType type);
  void SetRegFields(RegType type, FieldList fields);
  // Enters value <-> bits in option_encode and option_decode; entries that
  // already exist stay in force.
  void AddOption(RegType type, const std::string& field, const std::string& value, const std::string& bits);

  // ---- register dump ----
  bool DumpReg(RegType type, const std::string& bits, std::string& out);
  bool PrintReg(RegType type, const std::string& bits, std::ostream& os);
  static std::string FormatBitLiteral(const std::string& bits);

  // The field of a register with this name (case ignored), or null.
  RegField* FindField(RegType type, const std::string& name);
  const RegField* FindField(RegType type, const std::string& name) const;

  // ---- tables (read-only once the family constructor has returned) ----
  std::map<RegType, OptionTextMap> option_alias;
  std::map<RegType, std::map<std::string, OptionTextMap>> option_encode;
  std::map<RegType, std::map<std::string, OptionTextMap>> option_decode;
  std::map<std::string, std::string> inst_map;
  std::map<RegType, FieldList> reg_map;
  std::map<std::string, PinSetting> pin_map;
  std::map<std::string, std::string> option_desc;
  std::map<std::string, std::string> option_help;
  std::string idcode;
  std::string idcode_mask;

 protected:
  ConfigReg();
  ConfigReg(const ConfigReg&) = default;
  ConfigReg& operator=(const ConfigReg&) = default;

  // Shared read-out of GetFieldValue / GetFieldDefault.
  bool ReadField(RegType type, const std::string& name, std::string& value, bool raw, bool use_default);
};

}  // namespace cfg
