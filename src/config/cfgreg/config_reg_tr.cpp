// Families built on the TR register layout (CTRL, STARTUP, FEATURE_ROW):
// QV, TR6, TR7, TR8, MZ5 and the KV4030 line.
#include <string>

#include "arch/open_constants.h"
#include "config/cfgreg/cfgreg_text.h"
#include "config/cfgreg/config_reg_families.h"
#include "config/cfgreg/family_forms.h"
#include "config/cfgreg/family_rows.h"
#include "ui/message.h"

namespace cfg {

namespace {

constexpr FamilyRow kQVRows[] = {
#include "config/cfgreg/families/qv_data.inc"
};
constexpr FamilyRow kTR6Rows[] = {
#include "config/cfgreg/families/tr6_data.inc"
};
constexpr FamilyRow kTR7Rows[] = {
#include "config/cfgreg/families/tr7_data.inc"
};
constexpr FamilyRow kTR8Rows[] = {
#include "config/cfgreg/families/tr8_data.inc"
};
constexpr FamilyRow kMZ5Rows[] = {
#include "config/cfgreg/families/mz5_data.inc"
};
constexpr FamilyRow kKV4030Rows[] = {
#include "config/cfgreg/families/kv4030_data.inc"
};
constexpr FamilyRow kKV4030ECRows[] = {
#include "config/cfgreg/families/kv4030ec_data.inc"
};
constexpr FamilyRow kKV4800Rows[] = {
#include "config/cfgreg/families/kv4800_data.inc"
};
constexpr FamilyRow kKV4830Rows[] = {
#include "config/cfgreg/families/kv4830_data.inc"
};

std::string BitText32(uint32_t v) {
  std::string s(32, '0');
  for (int i = 0; i < 32; ++i)
    if (v & (1u << (31 - i))) s[i] = '1';
  return s;
}

void SetIdcode(ConfigReg& reg, uint32_t pattern) {
  reg.idcode = BitText32(pattern);
  reg.idcode_mask = BitText32(arch_const::kFamilyIdcodeMask);
}

constexpr forms::Kv4030WriteRules kKV4030Write{.divider = true};
constexpr forms::Kv4030WriteRules kKV4030ECWrite{.divider = true, .persist = 1, .i2c_address = true};
constexpr forms::Kv4030WriteRules kKV4800Write{.divider = true, .neg_edge_33 = true, .persist = 2};
constexpr forms::Kv4030WriteRules kKV4830Write{
    .divider = true, .divider_by_field = true, .neg_edge_33 = true, .persist = 2, .watchdog = true};

// The stored I2C address has its four top bits inverted; a read shows the
// plain address.  A text of another length than ten is reported and given
// as it is.
void ShowI2cAddress(std::string& value) {
  if (value.size() != 10) {
    const std::string text = FillBraces("i2c_slave_addr is: {}", value);
    ReportMessage(MSG_PRG, 8000, text.c_str());
    return;
  }
  forms::InvertI2cAddress(value);
}

}  // namespace

// ---- QV ----

ConfigRegQV::ConfigRegQV() {
  ApplyFamilyRows(*this, kQVRows);
  SetIdcode(*this, arch_const::kFamilyIdcodeQV);
}

void ConfigRegQV::Reset() {
  ConfigReg::Reset();
  SetIdcode(*this, arch_const::kFamilyIdcodeQV);
}

bool ConfigRegQV::GetFieldNames(RegType type, std::vector<std::string>& names, bool all, bool stored_names) {
  // The constructor enters this description, so on the shared object this is
  // a read; only a model whose entry was taken away is written to.
  if (option_desc.find("hswapen") == option_desc.end())
    option_desc.emplace("hswapen", "set io status in configuration flow");
  return ConfigReg::GetFieldNames(type, names, all, stored_names);
}

bool ConfigRegQV::GetFieldOptions(RegType type, const std::string& name, std::vector<std::string>& options) {
  if (!ConfigReg::GetFieldOptions(type, name, options)) return false;
  if (type == REG_CTRL && IsEqualNoCase(name, "mclk_freq_div")) {
    std::erase_if(options, [](const std::string& v) { return IsEqualNoCase(v, "29MHz") || IsEqualNoCase(v, "36MHz"); });
  }
  return true;
}

void ConfigRegQV::ResetPins() {
  ConfigReg::ResetPins();
  SetFieldValue(REG_CTRL, "persist_bit", "0", false);
}

// ---- TR6 ----

// TR6 shares most of the TR7 tables without deriving from TR7: the TR7 rows
// go in first and the TR6 rows replace what differs.
ConfigRegTR6::ConfigRegTR6() {
  ApplyFamilyRows(*this, kTR7Rows);
  ApplyFamilyRows(*this, kTR6Rows);
  SetIdcode(*this, arch_const::kFamilyIdcodeTR6);
}

void ConfigRegTR6::Reset() {
  ConfigReg::Reset();
  SetIdcode(*this, arch_const::kFamilyIdcodeTR6);
}

// ---- TR7 and TR8 ----

ConfigRegTR7::ConfigRegTR7() {
  ApplyFamilyRows(*this, kTR7Rows);
  SetIdcode(*this, arch_const::kFamilyIdcodeTR7);
}

// Reset also restores the IDCODE pattern; TR8 uses this form and so keeps
// the TR7 pattern, which its parts match under the common mask.
void ConfigRegTR7::Reset() {
  ConfigReg::Reset();
  SetIdcode(*this, arch_const::kFamilyIdcodeTR7);
}

ConfigRegTR8::ConfigRegTR8() { ApplyFamilyRows(*this, kTR8Rows); }

// ---- MZ5 ----

// MZ5 starts from the TR7 tables (the parent constructor) and replaces what
// differs; its IDCODE pattern is set by the constructor and again by Reset.
ConfigRegMZ5::ConfigRegMZ5() {
  ApplyFamilyRows(*this, kMZ5Rows);
  SetIdcode(*this, arch_const::kFamilyIdcodeMZ5);
}

void ConfigRegMZ5::Reset() {
  ConfigReg::Reset();
  SetIdcode(*this, arch_const::kFamilyIdcodeMZ5);
}

bool ConfigRegMZ5::SetFieldValue(RegType type, const std::string& name, std::string value, bool raw) {
  return forms::Mz5SetFieldValue(*this, type, name, std::move(value), raw);
}

bool ConfigRegMZ5::GetFieldDefault(RegType type, const std::string& name, std::string& value, bool raw) {
  bool handled = false;
  const bool ok = forms::SampleEdgeDefault(*this, "44MHz", false, type, name, value, raw, handled);
  return handled ? ok : ConfigReg::GetFieldDefault(type, name, value, raw);
}

bool ConfigRegMZ5::HasCustomMclkFreqDiv() { return forms::Mz5HasCustomMclkFreqDiv(*this); }

// ---- KV4030 ----

// The constructor keeps the TR7 pattern; Reset sets the KV4030 one (KV4030EC
// uses this form).
ConfigRegKV4030::ConfigRegKV4030() { ApplyFamilyRows(*this, kKV4030Rows); }

void ConfigRegKV4030::Reset() {
  ConfigReg::Reset();
  SetIdcode(*this, arch_const::kFamilyIdcodeKV4030);
}

bool ConfigRegKV4030::SetFieldValue(RegType type, const std::string& name, std::string value, bool raw) {
  return forms::Kv4030SetFieldValue(*this, kKV4030Write, type, name, std::move(value), raw);
}

bool ConfigRegKV4030::GetFieldDefault(RegType type, const std::string& name, std::string& value, bool raw) {
  bool handled = false;
  const bool ok = forms::SampleEdgeDefault(*this, "44MHz", false, type, name, value, raw, handled);
  return handled ? ok : ConfigReg::GetFieldDefault(type, name, value, raw);
}

bool ConfigRegKV4030::HasCustomMclkFreqDiv() { return forms::Mz5HasCustomMclkFreqDiv(*this); }

// ---- KV4030EC ----

ConfigRegKV4030EC::ConfigRegKV4030EC() { ApplyFamilyRows(*this, kKV4030ECRows); }

bool ConfigRegKV4030EC::SetFieldValue(RegType type, const std::string& name, std::string value, bool raw) {
  return forms::Kv4030SetFieldValue(*this, kKV4030ECWrite, type, name, std::move(value), raw);
}

bool ConfigRegKV4030EC::GetFieldValue(RegType type, const std::string& name, std::string& value, bool raw) {
  if (type != REG_FEATURE_ROW) return ConfigReg::GetFieldValue(type, name, value, false);
  if (!IsEqualNoCase(name, "i2c_slave_addr")) return ConfigReg::GetFieldValue(type, name, value, raw);
  const bool ok = ConfigReg::GetFieldValue(type, name, value, raw);
  ShowI2cAddress(value);
  return ok;
}

bool ConfigRegKV4030EC::GetFieldDefault(RegType type, const std::string& name, std::string& value, bool raw) {
  bool handled = false;
  const bool ok = forms::SampleEdgeDefault(*this, "44MHz", false, type, name, value, raw, handled);
  if (handled) return ok;
  if (type == REG_FEATURE_ROW && name == "i2c_slave_addr") {
    const bool read = ConfigReg::GetFieldDefault(type, name, value, raw);
    ShowI2cAddress(value);
    return read;
  }
  return ConfigReg::GetFieldDefault(type, name, value, raw);
}

// ---- KV4800 ----

ConfigRegKV4800::ConfigRegKV4800() {
  ApplyFamilyRows(*this, kKV4800Rows);
  SetIdcode(*this, arch_const::kFamilyIdcodeKV4800);
}

void ConfigRegKV4800::Reset() {
  ConfigReg::Reset();
  SetIdcode(*this, arch_const::kFamilyIdcodeKV4800);
}

bool ConfigRegKV4800::SetFieldValue(RegType type, const std::string& name, std::string value, bool raw) {
  return forms::Kv4030SetFieldValue(*this, kKV4800Write, type, name, std::move(value), raw);
}

// ---- KV4830 ----

ConfigRegKV4830::ConfigRegKV4830() {
  ApplyFamilyRows(*this, kKV4830Rows);
  SetIdcode(*this, arch_const::kFamilyIdcodeKV4830);
}

void ConfigRegKV4830::Reset() {
  ConfigReg::Reset();
  SetIdcode(*this, arch_const::kFamilyIdcodeKV4830);
}

bool ConfigRegKV4830::SetFieldValue(RegType type, const std::string& name, std::string value, bool raw) {
  return forms::Kv4030SetFieldValue(*this, kKV4830Write, type, name, std::move(value), raw);
}

bool ConfigRegKV4830::GetFieldValue(RegType type, const std::string& name, std::string& value, bool) {
  return ConfigReg::GetFieldValue(type, name, value, false);
}

bool ConfigRegKV4830::GetFieldDefault(RegType type, const std::string& name, std::string& value, bool raw) {
  bool handled = false;
  const bool ok = forms::SampleEdgeDefault(*this, "33MHz", true, type, name, value, raw, handled);
  return handled ? ok : ConfigReg::GetFieldDefault(type, name, value, raw);
}

// FEATURE_ROW carries a copy of the WATCH_DOG timer switch, brought up to
// date before the register is read.  The copy is written only when it
// differs, so reading a model whose fields nobody changes writes nothing
// (several threads may read the shared family object).
bool ConfigRegKV4830::GetRegValue(RegType type, std::string& bits) {
  if (type == REG_FEATURE_ROW) {
    std::string timer;
    if (!GetFieldValue(REG_WATCH_DOG, "timer2_en", timer, false)) return false;
    const char* want = timer == "enable" || timer == "1" ? "1" : "0";
    const RegField* copy = FindField(REG_FEATURE_ROW, "timer2_fea_en");
    if (!copy || copy->current_bits != want) SetFieldValue(REG_FEATURE_ROW, "timer2_fea_en", want, false);
  }
  return ConfigReg::GetRegValue(type, bits);
}

}  // namespace cfg
