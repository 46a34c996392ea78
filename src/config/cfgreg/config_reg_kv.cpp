// KV7000, KV9000 and KV9100: the KV families built on the NW register layout
// (CTRL0/CTRL1, STARTUP0/STARTUP1, FEATURE_ROW).
#include <string>

#include "arch/open_constants.h"  // match codes of the map rows
#include "config/cfgreg/config_reg_families.h"
#include "config/cfgreg/family_forms.h"
#include "config/cfgreg/family_rows.h"
#include "ui/text_compare.h"

namespace cfg {

namespace {

constexpr FamilyRow kKV7000Rows[] = {
#include "config/cfgreg/families/kv7000_data.inc"
};
constexpr FamilyRow kKV9000Rows[] = {
#include "config/cfgreg/families/kv9000_data.inc"
};
constexpr FamilyRow kKV9100Rows[] = {
#include "config/cfgreg/families/kv9100_data.inc"
};

// Field assignment rules per form.
constexpr forms::NwWriteRules kKV7000Write{.cascade = true, .clock = 'A', .persist = true};
constexpr forms::NwWriteRules kKV9000Write{.ecc = true, .phases = true, .persist = true};

// Field read-out rules per form.
constexpr forms::NwReadRules kKV7000Read{.cascade = true, .persist = 1};
constexpr forms::NwReadRules kKV9000Read{.ecc = true, .phases = true, .persist = 1};

// STARTUP1 "non_jtag_persist" is spread over five places (persist_spi, the
// spix4 pin setting, persist_pcmx32/16/8).  A value whose code is not five
// characters long cannot be spread and is refused before anything is
// written, so a refused value never leaves a part of itself behind.
bool IsUnspreadablePersist(const ConfigReg& reg, RegType type, const std::string& name, const std::string& value) {
  if (type != REG_STARTUP1 || !IsEqualNoCase(name, "non_jtag_persist")) return false;
  // The spread translates the value whatever the raw flag says.
  const std::string code = reg.EncodeOptionValue(REG_STARTUP1, name, value);
  return code.size() != 5;
}

}  // namespace

// ---- KV7000 ----

ConfigRegKV7000::ConfigRegKV7000() { ApplyFamilyRows(*this, kKV7000Rows); }

void ConfigRegKV7000::ResetReg(RegType type) { forms::NwResetReg(*this, 'K', type); }
bool ConfigRegKV7000::HasField(RegType type, const std::string& name) { return forms::NwHasField(*this, type, name); }
bool ConfigRegKV7000::GetFieldNames(RegType type, std::vector<std::string>& names, bool all, bool stored_names) {
  return forms::NwGetFieldNames(*this, type, names, all, stored_names);
}
bool ConfigRegKV7000::SetFieldValue(RegType type, const std::string& name, std::string value, bool raw) {
  if (IsUnspreadablePersist(*this, type, name, value)) return false;
  return forms::NwSetFieldValue(*this, kKV7000Write, type, name, std::move(value), raw);
}
bool ConfigRegKV7000::GetFieldValue(RegType type, const std::string& name, std::string& value, bool raw) {
  return forms::NwGetFieldValue(*this, kKV7000Read, type, name, value, raw);
}
bool ConfigRegKV7000::GetFieldDefault(RegType type, const std::string& name, std::string& value, bool raw) {
  return forms::NwGetFieldDefault(*this, false, type, name, value, raw);
}
bool ConfigRegKV7000::GetRegValue(RegType type, std::string& bits) {
  if (type == REG_FEATURE_ROW && !forms::NwRefreshSampleEdge(*this, 'K')) return false;
  return ConfigReg::GetRegValue(type, bits);
}
void ConfigRegKV7000::GetPinNames(std::vector<std::string>& names) { forms::NwGetPinNames(*this, names); }
bool ConfigRegKV7000::GetPinMode(const std::string& name, std::string& mode) {
  return forms::Nw5GetPinMode(*this, name, mode, false);
}
bool ConfigRegKV7000::GetPinModeDefault(const std::string& name, std::string& mode) {
  return forms::Nw5GetPinMode(*this, name, mode, true);
}

// ---- KV9000, KV9100 ----

ConfigRegKV9000::ConfigRegKV9000() { ApplyFamilyRows(*this, kKV9000Rows); }

bool ConfigRegKV9000::SetFieldValue(RegType type, const std::string& name, std::string value, bool raw) {
  if (IsUnspreadablePersist(*this, type, name, value)) return false;
  return forms::NwSetFieldValue(*this, kKV9000Write, type, name, std::move(value), raw);
}
bool ConfigRegKV9000::GetFieldValue(RegType type, const std::string& name, std::string& value, bool raw) {
  return forms::NwGetFieldValue(*this, kKV9000Read, type, name, value, raw);
}
bool ConfigRegKV9000::GetRegValue(RegType type, std::string& bits) { return ConfigReg::GetRegValue(type, bits); }

ConfigRegKV9100::ConfigRegKV9100() { ApplyFamilyRows(*this, kKV9100Rows); }

bool ConfigRegKV9100::SetFieldValue(RegType type, const std::string& name, std::string value, bool raw) {
  if (IsUnspreadablePersist(*this, type, name, value)) return false;
  return forms::NwSetFieldValue(*this, kKV9000Write, type, name, std::move(value), raw);
}
bool ConfigRegKV9100::GetFieldValue(RegType type, const std::string& name, std::string& value, bool raw) {
  return forms::NwGetFieldValue(*this, kKV9000Read, type, name, value, raw);
}
bool ConfigRegKV9100::GetRegValue(RegType type, std::string& bits) { return ConfigReg::GetRegValue(type, bits); }

}  // namespace cfg
