// Families built on the NW register layout (CTRL0/CTRL1, STARTUP0/STARTUP1,
// FEATURE_ROW): NW2, NW5 and its children, MZ6.
#include <string>

#include "arch/open_constants.h"
#include "config/cfgreg/config_reg_families.h"
#include "config/cfgreg/family_forms.h"
#include "config/cfgreg/family_rows.h"
#include "ui/text_compare.h"

namespace cfg {

namespace {

// The include is expanded between the braces, so a data file may hold nothing but FamilyRow
// initializers, and the names it uses must come from the headers above.
constexpr FamilyRow kNW2Rows[] = {
#include "config/cfgreg/families/nw2_data.inc"
};
// These rows also lie beneath those of each NW5 child, whose constructor applies its own rows
// afterwards. Changing one here therefore shows in any child that does not replace it.
constexpr FamilyRow kNW5Rows[] = {
#include "config/cfgreg/families/nw5_data.inc"
};
constexpr FamilyRow kNW2A100PRows[] = {
#include "config/cfgreg/families/nw2a100p_data.inc"
};
constexpr FamilyRow kNW2P35Rows[] = {
#include "config/cfgreg/families/nw2p35_data.inc"
};
constexpr FamilyRow kNW2P55Rows[] = {
#include "config/cfgreg/families/nw2p55_data.inc"
};
constexpr FamilyRow kMZ6Rows[] = {
#include "config/cfgreg/families/mz6_data.inc"
};

// Field assignment rules per form.
constexpr forms::NwWriteRules kNW2Write{.cascade = true, .clock = 'B', .ecc = true, .phases = true, .persist = true};
// Differs from kNW2Write in the clock letter alone. NW2P55 uses it too.
constexpr forms::NwWriteRules kNW2P35Write{.cascade = true, .clock = 'C', .ecc = true, .phases = true, .persist = true};
// Leaves ecc and persist at their defaults, unlike the NW2 rules.
constexpr forms::NwWriteRules kMZ6Write{.cascade = true, .clock = 'D', .phases = true};

// Field read-out rules per form.
constexpr forms::NwReadRules kNW2Read{
    .cascade = true, .clock = '1', .ecc = true, .phases = true, .persist = 2, .raw_in_ctrl0_only = true};
// NW5 writes with kNW2Write but reads with this set, which has another persist form than kNW2Read
// and leaves raw_in_ctrl0_only at its default.
constexpr forms::NwReadRules kNW5Read{.cascade = true, .clock = '1', .ecc = true, .phases = true, .persist = 1};
constexpr forms::NwReadRules kNW2P35Read{.cascade = true, .clock = '2', .ecc = true, .phases = true, .persist = 1};
constexpr forms::NwReadRules kMZ6Read{.cascade = true, .clock = '3', .phases = true};

// The register is part of the test, so a field of this name in another register still takes the
// normal path. Letter case in the name does not matter.
bool IsCascadeOption(RegType type, const std::string& name) {
  return type == REG_CTRL0 && IsEqualNoCase(name, "cascade_mode");
}

// MZ6 keeps the cascade setting in two 1-bit fields of CTRL0, flow_thru_mode
// (bit 11) and bypass_mode (bit 10), where the other families have the 2-bit
// cascade_mode at the same place.  The option "cascade_mode" is that bit pair:
// "flow through" "10" sets flow_thru_mode, "bypass" "01" sets bypass_mode.
bool Mz6SetCascade(ConfigReg& reg, std::string value, bool raw) {
  bool ok = true;
  // The qualified call runs the base assignment directly, bypassing the MZ6 override and its NW
  // rules. A parallel cascade also needs sync_ext_done set, and Mz6GetCascade checks for that.
  if (forms::IsParallelCascade(value)) ok = reg.ConfigReg::SetFieldValue(REG_STARTUP0, "sync_ext_done", "1", raw);
  // A raw value is taken as the bit pair itself; otherwise the option text is translated first.
  const std::string bits = raw ? value : reg.EncodeOptionValue(REG_CTRL0, "cascade_mode", value);
  // Exactly two characters, each 0 or 1, may go on to the split. An empty code, "1" or "1x" is
  // refused before either cascade bit is written.
  if (bits.size() != 2 || bits.find_first_not_of("01") != std::string::npos) return false;
  // The first character belongs to bit 11 and the second to bit 10: "10" writes flow_thru_mode 1
  // and bypass_mode 0, and "00" clears both. Raw is true because these are already bits. Both
  // writes are tried even if the first fails.
  const bool flow = reg.ConfigReg::SetFieldValue(REG_CTRL0, "flow_thru_mode", bits.substr(0, 1), true);
  const bool bypass = reg.ConfigReg::SetFieldValue(REG_CTRL0, "bypass_mode", bits.substr(1, 1), true);
  return ok && flow && bypass;
}
bool Mz6GetCascade(ConfigReg& reg, std::string& value, bool raw) {
  std::string flow, bypass;
  // Both halves are read as raw bits whatever the caller asked for, since only the joined pair can
  // be decoded.
  const bool ok_flow = reg.ConfigReg::GetFieldValue(REG_CTRL0, "flow_thru_mode", flow, true);
  const bool ok_bypass = reg.ConfigReg::GetFieldValue(REG_CTRL0, "bypass_mode", bypass, true);
  if (!ok_flow || !ok_bypass) return false;
  // The order must mirror the split in Mz6SetCascade: flow "0" and bypass "1" give "01", which
  // decodes to bypass. Swapping them would exchange the two modes.
  value = raw ? flow + bypass : reg.DecodeOptionValue(REG_CTRL0, "cascade_mode", flow + bypass);
  if (!forms::IsParallelCascade(value)) return true;
  std::string sync;
  const bool ok_sync = reg.ConfigReg::GetFieldValue(REG_STARTUP0, "sync_ext_done", sync, raw);
  // A parallel cascade is confirmed only with sync_ext_done at "1". By now value is filled in, so
  // a false result here still leaves text in the caller's string.
  return ok_sync && sync == "1";
}

// MZ6 names its JTAG pin setting "tdi_tms_tck_tdo".
std::string Mz6PinName(const std::string& name) { return name == "jtag" ? "tdi_tms_tck_tdo" : name; }

}  // namespace

// ---- NW2 ----

ConfigRegNW2::ConfigRegNW2() { ApplyFamilyRows(*this, kNW2Rows); }

// The letter selects the family's variant of the shared reset; NW5 passes the same one, MZ6 and
// KV7000 pass their own.
void ConfigRegNW2::ResetReg(RegType type) { forms::NwResetReg(*this, 'N', type); }
bool ConfigRegNW2::HasField(RegType type, const std::string& name) { return forms::NwHasField(*this, type, name); }
bool ConfigRegNW2::GetFieldNames(RegType type, std::vector<std::string>& names, bool all, bool stored_names) {
  return forms::NwGetFieldNames(*this, type, names, all, stored_names);
}
bool ConfigRegNW2::SetFieldValue(RegType type, const std::string& name, std::string value, bool raw) {
  return forms::NwSetFieldValue(*this, kNW2Write, type, name, std::move(value), raw);
}
bool ConfigRegNW2::GetFieldValue(RegType type, const std::string& name, std::string& value, bool raw) {
  return forms::NwGetFieldValue(*this, kNW2Read, type, name, value, raw);
}
bool ConfigRegNW2::GetFieldDefault(RegType type, const std::string& name, std::string& value, bool raw) {
  return forms::NwGetFieldDefault(*this, true, type, name, value, raw);
}
bool ConfigRegNW2::GetRegValue(RegType type, std::string& bits) {
  // Brings the sample edge up to date before FEATURE_ROW is put into text; in the other order the
  // text could carry an old setting. If the refresh fails, bits is not filled in here.
  if (type == REG_FEATURE_ROW && !forms::NwRefreshSampleEdge(*this, 'N')) return false;
  return ConfigReg::GetRegValue(type, bits);
}
void ConfigRegNW2::GetPinNames(std::vector<std::string>& names) { forms::NwGetPinNames(*this, names); }

// ---- NW5 ----

ConfigRegNW5::ConfigRegNW5() { ApplyFamilyRows(*this, kNW5Rows); }

void ConfigRegNW5::ResetReg(RegType type) { forms::NwResetReg(*this, 'N', type); }
bool ConfigRegNW5::HasField(RegType type, const std::string& name) { return forms::NwHasField(*this, type, name); }
bool ConfigRegNW5::GetFieldNames(RegType type, std::vector<std::string>& names, bool all, bool stored_names) {
  return forms::NwGetFieldNames(*this, type, names, all, stored_names);
}
bool ConfigRegNW5::SetFieldValue(RegType type, const std::string& name, std::string value, bool raw) {
  // Shares the NW2 rule set, so an edit to kNW2Write changes NW5 and NW2A100P as well.
  return forms::NwSetFieldValue(*this, kNW2Write, type, name, std::move(value), raw);
}
bool ConfigRegNW5::GetFieldValue(RegType type, const std::string& name, std::string& value, bool raw) {
  return forms::NwGetFieldValue(*this, kNW5Read, type, name, value, raw);
}
bool ConfigRegNW5::GetFieldDefault(RegType type, const std::string& name, std::string& value, bool raw) {
  return forms::NwGetFieldDefault(*this, true, type, name, value, raw);
}
bool ConfigRegNW5::GetRegValue(RegType type, std::string& bits) {
  // The letter is '5' here although ResetReg passes 'N', so the two forms do not share one family
  // code.
  if (type == REG_FEATURE_ROW && !forms::NwRefreshSampleEdge(*this, '5')) return false;
  return ConfigReg::GetRegValue(type, bits);
}
void ConfigRegNW5::GetPinNames(std::vector<std::string>& names) { forms::NwGetPinNames(*this, names); }
bool ConfigRegNW5::GetPinMode(const std::string& name, std::string& mode) {
  // The same form serves the current mode and the default; the last argument picks which, false
  // for current and true for default.
  return forms::Nw5GetPinMode(*this, name, mode, false);
}
bool ConfigRegNW5::GetPinModeDefault(const std::string& name, std::string& mode) {
  return forms::Nw5GetPinMode(*this, name, mode, true);
}

// ---- NW2A100P ----

ConfigRegNW2A100P::ConfigRegNW2A100P() { ApplyFamilyRows(*this, kNW2A100PRows); }

// ---- NW2P35, NW2P55 ----

ConfigRegNW2P35::ConfigRegNW2P35() { ApplyFamilyRows(*this, kNW2P35Rows); }

bool ConfigRegNW2P35::SetFieldValue(RegType type, const std::string& name, std::string value, bool raw) {
  // Replaces the NW5 rules to change the clock handling; the remaining operations are inherited
  // from NW5.
  return forms::NwSetFieldValue(*this, kNW2P35Write, type, name, std::move(value), raw);
}
bool ConfigRegNW2P35::GetFieldValue(RegType type, const std::string& name, std::string& value, bool raw) {
  return forms::NwGetFieldValue(*this, kNW2P35Read, type, name, value, raw);
}

ConfigRegNW2P55::ConfigRegNW2P55() { ApplyFamilyRows(*this, kNW2P55Rows); }

bool ConfigRegNW2P55::SetFieldValue(RegType type, const std::string& name, std::string value, bool raw) {
  // Uses the NW2P35 rules, so the two families differ in their rows and not in how fields are
  // assigned or read.
  return forms::NwSetFieldValue(*this, kNW2P35Write, type, name, std::move(value), raw);
}
bool ConfigRegNW2P55::GetFieldValue(RegType type, const std::string& name, std::string& value, bool raw) {
  return forms::NwGetFieldValue(*this, kNW2P35Read, type, name, value, raw);
}

// ---- MZ6 ----

ConfigRegMZ6::ConfigRegMZ6() { ApplyFamilyRows(*this, kMZ6Rows); }

void ConfigRegMZ6::ResetReg(RegType type) { forms::NwResetReg(*this, 'M', type); }
// "cascade_mode" is a CTRL0 option of its own here (the bit pair above),
// so a caller that asks before it sets finds it.
bool ConfigRegMZ6::HasField(RegType type, const std::string& name) {
  // The cascade test comes first because the option stands for two fields and is not looked up as
  // a single one.
  return IsCascadeOption(type, name) || ConfigRegNW5::HasField(type, name);
}
bool ConfigRegMZ6::GetFieldNames(RegType type, std::vector<std::string>& names, bool all, bool stored_names) {
  // Calls ConfigReg by name to skip the NW name list that NW5 would supply.
  return ConfigReg::GetFieldNames(type, names, all, stored_names);
}
bool ConfigRegMZ6::SetFieldValue(RegType type, const std::string& name, std::string value, bool raw) {
  // Must precede the shared form, which would otherwise receive cascade_mode as an ordinary NW
  // assignment. The matching test in GetFieldValue keeps writes and reads on the same bit pair.
  if (IsCascadeOption(type, name)) return Mz6SetCascade(*this, std::move(value), raw);
  return forms::NwSetFieldValue(*this, kMZ6Write, type, name, std::move(value), raw);
}
bool ConfigRegMZ6::GetFieldValue(RegType type, const std::string& name, std::string& value, bool raw) {
  if (IsCascadeOption(type, name)) return Mz6GetCascade(*this, value, raw);
  return forms::NwGetFieldValue(*this, kMZ6Read, type, name, value, raw);
}
// Skips the NW5 override, so no sample edge refresh happens before FEATURE_ROW is read.
bool ConfigRegMZ6::GetRegValue(RegType type, std::string& bits) { return ConfigReg::GetRegValue(type, bits); }
bool ConfigRegMZ6::SetPinMode(const std::string& name, const std::string& mode) {
  // Translates the exact name "jtag" and passes other names through. The pin calls below do the
  // same, so a setting made as "jtag" is also found as "jtag".
  return ConfigReg::SetPinMode(Mz6PinName(name), mode);
}
bool ConfigRegMZ6::SetPinPersist(const std::string& name, bool dedicated) {
  return ConfigReg::SetPinPersist(Mz6PinName(name), dedicated);
}
bool ConfigRegMZ6::GetPinPersist(const std::string& name, bool& dedicated) {
  return ConfigReg::GetPinPersist(Mz6PinName(name), dedicated);
}
bool ConfigRegMZ6::GetPinPersistDefault(const std::string& name, bool& dedicated) {
  return ConfigReg::GetPinPersistDefault(Mz6PinName(name), dedicated);
}
bool ConfigRegMZ6::GetPinMode(const std::string& name, std::string& mode) {
  // Goes to ConfigReg and not to the NW5 override, so the Nw5GetPinMode form plays no part for
  // MZ6.
  return ConfigReg::GetPinMode(Mz6PinName(name), mode);
}
bool ConfigRegMZ6::GetPinModeDefault(const std::string& name, std::string& mode) {
  return ConfigReg::GetPinModeDefault(Mz6PinName(name), mode);
}

}  // namespace cfg
