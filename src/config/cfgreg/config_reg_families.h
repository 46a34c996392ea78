// The family classes of the register model.  Each constructor runs its
// parent's constructor and then enters its family's rows
// (families/<family>_data.inc); the overrides below are the family forms of
// the operations.  A form that several unrelated classes share lives in
// family_forms.h and each class calls it.
#pragma once

#include "config/cfgreg/config_reg.h"

namespace cfg {

// Copies the whole model through the copy constructor of the named class. A class that left this
// out would inherit its parent's Clone and yield a parent object, losing its own overrides, so
// each class here names itself.
#define QN_CONFIGREG_CLONE(Class) \
  std::unique_ptr<ConfigReg> Clone() const override { return std::make_unique<Class>(*this); }

// Sits directly on ConfigReg, so none of the TR7 overrides reach it; its constructor and Reset
// both set the IDCODE pattern.
class ConfigRegQV : public ConfigReg {
 public:
  ConfigRegQV();
  QN_CONFIGREG_CLONE(ConfigRegQV)
  void Reset() override;
  // May add the "hswapen" description before it lists the names, so it can write to the model
  // although it looks like a query.
  bool GetFieldNames(RegType type, std::vector<std::string>& names, bool all, bool stored_names) override;
  // The base fills the list first; for mclk_freq_div in CTRL, "29MHz" and "36MHz" are then
  // removed. A failed base call returns false without this filtering.
  bool GetFieldOptions(RegType type, const std::string& name, std::vector<std::string>& options) override;
  // Runs the base reset and then assigns "0" to persist_bit in CTRL, so resetting the pins also
  // changes a register field.
  void ResetPins() override;
};

// A sibling of TR7 that shares its rows but not its code: a changed TR7 row can show up here, a
// changed TR7 override cannot.
class ConfigRegTR6 : public ConfigReg {
 public:
  ConfigRegTR6();
  QN_CONFIGREG_CLONE(ConfigRegTR6)
  void Reset() override;
};

// Root of the MZ5, TR8 and KV4030 classes. Its constructor runs before theirs, so their rows are
// laid over the TR7 ones.
class ConfigRegTR7 : public ConfigReg {
 public:
  ConfigRegTR7();
  QN_CONFIGREG_CLONE(ConfigRegTR7)
  void Reset() override;
};

// Reset calls ConfigReg::Reset directly and not the TR7 form, then sets the MZ5 pattern.
class ConfigRegMZ5 : public ConfigRegTR7 {
 public:
  ConfigRegMZ5();
  QN_CONFIGREG_CLONE(ConfigRegMZ5)
  void Reset() override;
  bool SetFieldValue(RegType type, const std::string& name, std::string value, bool raw) override;
  // The sample edge form is asked first, with "44MHz". Its handled flag, not its result, decides
  // whether the base lookup runs, so a handled failure is returned as a failure.
  bool GetFieldDefault(RegType type, const std::string& name, std::string& value, bool raw) override;
  bool HasCustomMclkFreqDiv() override;
};

// Differs from TR7 in its rows alone; field access and Reset are inherited.
class ConfigRegTR8 : public ConfigRegTR7 {
 public:
  ConfigRegTR8();
  QN_CONFIGREG_CLONE(ConfigRegTR8)
};

// KV4030EC, KV4800 and KV4830 call the same write form as this class, each with its own rule set,
// so a change in that form reaches all four.
class ConfigRegKV4030 : public ConfigRegTR7 {
 public:
  ConfigRegKV4030();
  QN_CONFIGREG_CLONE(ConfigRegKV4030)
  void Reset() override;
  bool SetFieldValue(RegType type, const std::string& name, std::string value, bool raw) override;
  bool GetFieldDefault(RegType type, const std::string& name, std::string& value, bool raw) override;
  bool HasCustomMclkFreqDiv() override;
};

// Rows build up in the order TR7, KV4030, KV4030EC. Reset and HasCustomMclkFreqDiv come from
// KV4030.
class ConfigRegKV4030EC : public ConfigRegKV4030 {
 public:
  ConfigRegKV4030EC();
  QN_CONFIGREG_CLONE(ConfigRegKV4030EC)
  bool SetFieldValue(RegType type, const std::string& name, std::string value, bool raw) override;
  // The raw flag counts for FEATURE_ROW alone; fields of other registers are read with raw off.
  // For i2c_slave_addr the inversion of the stored address is undone after the read.
  bool GetFieldValue(RegType type, const std::string& name, std::string& value, bool raw) override;
  // Tries the sample edge form first, then treats the i2c_slave_addr default like the current
  // value, so both appear as plain addresses.
  bool GetFieldDefault(RegType type, const std::string& name, std::string& value, bool raw) override;
};

class ConfigRegKV4800 : public ConfigRegKV4030 {
 public:
  ConfigRegKV4800();
  QN_CONFIGREG_CLONE(ConfigRegKV4800)
  void Reset() override;
  bool SetFieldValue(RegType type, const std::string& name, std::string value, bool raw) override;
};

// Last of four layers of rows: TR7, KV4030, KV4800, KV4830.
class ConfigRegKV4830 : public ConfigRegKV4800 {
 public:
  ConfigRegKV4830();
  QN_CONFIGREG_CLONE(ConfigRegKV4830)
  void Reset() override;
  bool SetFieldValue(RegType type, const std::string& name, std::string value, bool raw) override;
  // Ignores the raw flag and reads with raw off for all registers.
  bool GetFieldValue(RegType type, const std::string& name, std::string& value, bool raw) override;
  bool GetFieldDefault(RegType type, const std::string& name, std::string& value, bool raw) override;
  // Not a pure read: FEATURE_ROW may first be updated from timer2_en in WATCH_DOG. If that field
  // cannot be read, the call returns false.
  bool GetRegValue(RegType type, std::string& bits) override;
};

class ConfigRegNW2 : public ConfigReg {
 public:
  ConfigRegNW2();
  QN_CONFIGREG_CLONE(ConfigRegNW2)
  void ResetReg(RegType type) override;
  bool HasField(RegType type, const std::string& name) override;
  bool GetFieldNames(RegType type, std::vector<std::string>& names, bool all, bool stored_names) override;
  bool SetFieldValue(RegType type, const std::string& name, std::string value, bool raw) override;
  bool GetFieldValue(RegType type, const std::string& name, std::string& value, bool raw) override;
  bool GetFieldDefault(RegType type, const std::string& name, std::string& value, bool raw) override;
  bool GetRegValue(RegType type, std::string& bits) override;
  void GetPinNames(std::vector<std::string>& names) override;
};

// Parent of KV9000, KV9100, NW2A100P, NW2P35, NW2P55 and MZ6. An override changed here reaches
// those that do not replace it.
class ConfigRegNW5 : public ConfigReg {
 public:
  ConfigRegNW5();
  QN_CONFIGREG_CLONE(ConfigRegNW5)
  void ResetReg(RegType type) override;
  bool HasField(RegType type, const std::string& name) override;
  bool GetFieldNames(RegType type, std::vector<std::string>& names, bool all, bool stored_names) override;
  bool SetFieldValue(RegType type, const std::string& name, std::string value, bool raw) override;
  bool GetFieldValue(RegType type, const std::string& name, std::string& value, bool raw) override;
  bool GetFieldDefault(RegType type, const std::string& name, std::string& value, bool raw) override;
  bool GetRegValue(RegType type, std::string& bits) override;
  void GetPinNames(std::vector<std::string>& names) override;
  bool GetPinMode(const std::string& name, std::string& mode) override;
  bool GetPinModeDefault(const std::string& name, std::string& mode) override;
};

class ConfigRegKV9000 : public ConfigRegNW5 {
 public:
  ConfigRegKV9000();
  QN_CONFIGREG_CLONE(ConfigRegKV9000)
  bool SetFieldValue(RegType type, const std::string& name, std::string value, bool raw) override;
  bool GetFieldValue(RegType type, const std::string& name, std::string& value, bool raw) override;
  // Goes straight to ConfigReg, skipping the sample edge refresh that NW5 does for FEATURE_ROW.
  bool GetRegValue(RegType type, std::string& bits) override;
};

// Uses the KV9000 read and write rules with its own rows, so editing those rules changes both
// families.
class ConfigRegKV9100 : public ConfigRegNW5 {
 public:
  ConfigRegKV9100();
  QN_CONFIGREG_CLONE(ConfigRegKV9100)
  bool SetFieldValue(RegType type, const std::string& name, std::string value, bool raw) override;
  bool GetFieldValue(RegType type, const std::string& name, std::string& value, bool raw) override;
  bool GetRegValue(RegType type, std::string& bits) override;
};

class ConfigRegNW2A100P : public ConfigRegNW5 {
 public:
  ConfigRegNW2A100P();
  QN_CONFIGREG_CLONE(ConfigRegNW2A100P)
};

class ConfigRegNW2P35 : public ConfigRegNW5 {
 public:
  ConfigRegNW2P35();
  QN_CONFIGREG_CLONE(ConfigRegNW2P35)
  bool SetFieldValue(RegType type, const std::string& name, std::string value, bool raw) override;
  bool GetFieldValue(RegType type, const std::string& name, std::string& value, bool raw) override;
};

class ConfigRegNW2P55 : public ConfigRegNW5 {
 public:
  ConfigRegNW2P55();
  QN_CONFIGREG_CLONE(ConfigRegNW2P55)
  bool SetFieldValue(RegType type, const std::string& name, std::string value, bool raw) override;
  bool GetFieldValue(RegType type, const std::string& name, std::string& value, bool raw) override;
};

// Derives from NW5 but sends its register reads, name lists and pin calls to ConfigReg, so changes
// to those NW5 overrides do not arrive here.
class ConfigRegMZ6 : public ConfigRegNW5 {
 public:
  ConfigRegMZ6();
  QN_CONFIGREG_CLONE(ConfigRegMZ6)
  void ResetReg(RegType type) override;
  bool HasField(RegType type, const std::string& name) override;
  bool GetFieldNames(RegType type, std::vector<std::string>& names, bool all, bool stored_names) override;
  bool SetFieldValue(RegType type, const std::string& name, std::string value, bool raw) override;
  bool GetFieldValue(RegType type, const std::string& name, std::string& value, bool raw) override;
  bool GetRegValue(RegType type, std::string& bits) override;
  bool SetPinMode(const std::string& name, const std::string& mode) override;
  bool SetPinPersist(const std::string& name, bool dedicated) override;
  bool GetPinPersist(const std::string& name, bool& dedicated) override;
  bool GetPinPersistDefault(const std::string& name, bool& dedicated) override;
  bool GetPinMode(const std::string& name, std::string& mode) override;
  bool GetPinModeDefault(const std::string& name, std::string& mode) override;
};

// Calls the shared NW forms without deriving from NW5, so it must declare each override itself.
class ConfigRegKV7000 : public ConfigReg {
 public:
  ConfigRegKV7000();
  QN_CONFIGREG_CLONE(ConfigRegKV7000)
  void ResetReg(RegType type) override;
  bool HasField(RegType type, const std::string& name) override;
  bool GetFieldNames(RegType type, std::vector<std::string>& names, bool all, bool stored_names) override;
  // Refuses a non_jtag_persist value in STARTUP1 whose code is not five characters long, before
  // any write: a four-character code returns false and leaves the model as it was.
  bool SetFieldValue(RegType type, const std::string& name, std::string value, bool raw) override;
  bool GetFieldValue(RegType type, const std::string& name, std::string& value, bool raw) override;
  bool GetFieldDefault(RegType type, const std::string& name, std::string& value, bool raw) override;
  bool GetRegValue(RegType type, std::string& bits) override;
  void GetPinNames(std::vector<std::string>& names) override;
  bool GetPinMode(const std::string& name, std::string& mode) override;
  bool GetPinModeDefault(const std::string& name, std::string& mode) override;
};

}  // namespace cfg
