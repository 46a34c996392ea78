/*
 * Keeps a device family's register fields and pin settings and translates field bits to and from
 * option texts. The constructor fills base tables, which family constructors extend or replace
 * before use. A write resolves the user's name to the stored field, encodes the option text unless
 * it is raw, and checks width and digits before storing; a read decodes on the way back.
 * Whole-register calls join or split fields in list order, so the order and widths in reg_map are
 * the bit layout. Failures return false, in many cases after a reported message.
 */
#include "config/cfgreg/config_reg.h"

#include <cstdio>
#include <sstream>

#include "config/cfgreg/cfgreg_text.h"
#include "arch/text_table.h"
#include "ui/message.h"

namespace cfg {

namespace {

// Indexed by RegType, so the order must follow the enum: entry 6 is "CTRL" because REG_CTRL is 6.
// A name left out would shift the later ones and leave a null pointer at the end, without a
// compile error.
constexpr const char* kRegTypeNames[REG_TYPE_COUNT] = {
    "UNKNOWN",   "STATUS",     "STATUS0",   "STATUS1",        "STATUS2",         "STATUS3",
    "CTRL",      "CTRL0",      "CTRL1",     "CTRL2",          "STARTUP",         "STARTUP0",
    "STARTUP1",  "TRIM",       "TRIM_EXTRA", "TRIM0",         "TRIM1",           "TRIM2",
    "TRIM3",     "TRIM_MASK",  "MFG",       "MFG_KEY",        "CRC",             "GCRC",
    "USERCODE",  "USERCODE0",  "USERCODE1", "USERCODE2",      "IDCODE",          "IDCODE_PRV",
    "UIDCODE",   "TOSK_FLASH_MES", "TOSK_FLASH_TRIM", "TOSK_FLASH_FEATURE", "TOSK_FLASH_FEABIT",
    "TOSK_FLASH_OTP", "TOSK_FLASH_USERCODE", "TOSK_FLASH_ERASE", "FEATURE_ROW", "ECC", "ECC_GCRC",
    "BG_REFRESH", "BITSTREAM_ID", "WATCH_DOG",
};

struct HelpRow {
  const char* name;
  const char* text;
};

constexpr HelpRow kBaseHelp[] = {
#include "config/cfgreg/families/base_help_data.inc"
};

// An empty text passes, so a caller has to check the length as well.
bool IsBitText(const std::string& s) {
  for (char c : s)
    if (c != '0' && c != '1') return false;
  return true;
}

}  // namespace

// Sets up what the families share. It creates no CTRL or STARTUP fields, so access to those fields
// fails until the registers are added to reg_map.
ConfigReg::ConfigReg() {
  // The default text also fixes the width of a field: 32 bits here and for the user code, 16 for
  // the CRC.
  reg_map[REG_IDCODE] = FieldList{RegField("idcode", std::string(32, '0'))};
  reg_map[REG_USERCODE] = FieldList{RegField("usercode", std::string(32, '0'))};
  reg_map[REG_CRC] = FieldList{RegField("crc", std::string(16, '0'))};

  // Maps the option name a user gives to the stored field name.
  auto& ctrl = option_alias[REG_CTRL];
  ctrl.emplace("mclk_freq_div", "osc_freq_div");
  ctrl.emplace("cascade_mode", "done_overload");
  ctrl.emplace("close_osc", "osc_clk_dis_opt");
  auto& startup = option_alias[REG_STARTUP];
  startup.emplace("done_sync", "syn_ext_done");
  startup.emplace("pll_lock_wait", "lock_wait");
  startup.emplace("done_phase", "done_cycle");
  startup.emplace("goe_phase", "goe_cycle");
  startup.emplace("gsr_phase", "gsr_cycle");
  startup.emplace("gwd_phase", "gwd_cycle");

  // Options are entered under the stored field name, because lookups resolve the alias first.
  // Setting cascade_mode to "bypass" thus finds done_overload and stores "10".
  AddOption(REG_CTRL, "done_overload", "normal", "00");
  AddOption(REG_CTRL, "done_overload", "flow through", "11");
  AddOption(REG_CTRL, "done_overload", "bypass", "10");
  AddOption(REG_STARTUP, "lock_wait", "NO WAIT", "0000");
  AddOption(REG_STARTUP, "lock_wait", "PLL0", "0001");
  AddOption(REG_STARTUP, "lock_wait", "PLL2", "0100");
  AddOption(REG_STARTUP, "lock_wait", "PLL0&PLL2", "0101");

  // With emplace the first row of a repeated name wins.
  for (const HelpRow& row : kBaseHelp) option_help.emplace(row.name, row.text);
}

ConfigReg::~ConfigReg() = default;

// ---------------------------------------------------------------------------
// Naming and option translation

std::string ConfigReg::RegTypeName(RegType type) { return RegTypeNameC(type); }

// Gives an empty text, not null, for a number out of range, so the result can go straight into a
// message.
const char* ConfigReg::RegTypeNameC(RegType type) {
  if (type < 0 || type >= REG_TYPE_COUNT) return "";
  return kRegTypeNames[type];
}

// Looks up one step only and returns a name without an alias unchanged, so stored field names are
// accepted wherever option names are.
std::string ConfigReg::ResolveFieldName(RegType type, const std::string& name) const {
  auto t = option_alias.find(type);
  if (t == option_alias.end()) return name;
  auto a = t->second.find(name);
  return a == t->second.end() ? name : a->second;
}

// Searches by target, so done_overload gives cascade_mode. If several options share a target, the
// first in map order is returned.
std::string ConfigReg::ReverseAlias(RegType type, const std::string& field) const {
  auto t = option_alias.find(type);
  if (t == option_alias.end()) return field;
  for (const auto& [option, target] : t->second)
    if (target == field) return option;
  return field;
}

// A value without a table entry comes back unchanged. Bit text therefore also works where an
// option text is expected, and SetFieldValue has to catch anything else. `field` must be the
// stored name.
std::string ConfigReg::EncodeOptionValue(RegType type, const std::string& field, const std::string& value) const {
  auto t = option_encode.find(type);
  if (t == option_encode.end()) return value;
  auto f = t->second.find(field);
  if (f == t->second.end()) return value;
  auto v = f->second.find(value);
  return v == f->second.end() ? value : v->second;
}

// Bits without a table entry come back as they are, so a caller may receive bit text even when it
// asked for an option text.
std::string ConfigReg::DecodeOptionValue(RegType type, const std::string& field, const std::string& bits) const {
  auto t = option_decode.find(type);
  if (t == option_decode.end()) return bits;
  auto f = t->second.find(field);
  if (f == t->second.end()) return bits;
  auto v = f->second.find(bits);
  return v == f->second.end() ? bits : v->second;
}

void ConfigReg::RemoveReg(RegType type) { reg_map.erase(type); }

// Replaces the whole field list of the register; its aliases and options stay as they are.
void ConfigReg::SetRegFields(RegType type, FieldList fields) { reg_map[type] = std::move(fields); }

// The two directions are filled independently. If two values are added with the same bits, both
// encode, but decoding gives the one added first, so the order of the calls matters.
void ConfigReg::AddOption(RegType type, const std::string& field, const std::string& value, const std::string& bits) {
  option_encode[type][field].emplace(value, bits);
  option_decode[type][field].emplace(bits, value);
}

// Compares stored names only, without resolving aliases, and reports nothing. The pointer is into
// the register's field list and must not be used after SetRegFields or RemoveReg has changed that
// register.
RegField* ConfigReg::FindField(RegType type, const std::string& name) {
  auto t = reg_map.find(type);
  if (t == reg_map.end()) return nullptr;
  for (RegField& f : t->second)
    if (IsEqualNoCase(f.name, name)) return &f;
  return nullptr;
}

const RegField* ConfigReg::FindField(RegType type, const std::string& name) const {
  // Casting const away is harmless here, because the other overload only searches.
  return const_cast<ConfigReg*>(this)->FindField(type, name);
}

// ---------------------------------------------------------------------------
// Register level

void ConfigReg::Reset() {
  ResetAllRegs();
  ResetPins();
}

// A register the family lacks is passed over without a message.
void ConfigReg::ResetReg(RegType type) {
  auto t = reg_map.find(type);
  if (t == reg_map.end()) return;
  for (RegField& f : t->second) f.current_bits = f.default_bits;
}

void ConfigReg::ResetAllRegs() {
  for (auto& [type, fields] : reg_map)
    for (RegField& f : fields) f.current_bits = f.default_bits;
}

// A missing register is reported, while a missing field just gives false, so this can be used to
// probe for a field.
bool ConfigReg::HasField(RegType type, const std::string& name) {
  auto t = reg_map.find(type);
  if (t == reg_map.end()) {
    ReportMessage(MSG_PRG, 5101, RegTypeNameC(type));
    return false;
  }
  const std::string field = ResolveFieldName(type, name);
  for (const RegField& f : t->second)
    if (IsEqualNoCase(f.name, field)) return true;
  return false;
}

bool ConfigReg::GetRegTypes(std::vector<RegType>& types) {
  types.clear();
  types.reserve(reg_map.size());
  // Types come out in ascending number, the key order of the map.
  for (const auto& entry : reg_map) types.push_back(entry.first);
  return true;
}

bool ConfigReg::GetFieldNames(RegType type, std::vector<std::string>& names, bool all, bool stored_names) {
  names.clear();
  auto t = reg_map.find(type);
  if (t == reg_map.end()) {
    ReportMessage(MSG_PRG, 5101, RegTypeNameC(type));
    return false;
  }
  for (const RegField& f : t->second) {
    std::string name = stored_names ? f.name : ReverseAlias(type, f.name);
    // The description is looked up under the name being returned, so with `all` false the choice
    // between stored and option names also affects which fields are listed.
    if (all || option_desc.count(name)) names.push_back(std::move(name));
  }
  return true;
}

bool ConfigReg::SetFieldValue(RegType type, const std::string& name, std::string value, bool raw) {
  auto t = reg_map.find(type);
  if (t == reg_map.end()) {
    ReportMessage(MSG_PRG, 5101, RegTypeNameC(type));
    return false;
  }
  const std::string field = ResolveFieldName(type, name);
  // Has to follow the alias step, since the option tables are keyed by the stored field name.
  if (!raw) value = EncodeOptionValue(type, field, value);
  for (RegField& f : t->second) {
    if (!IsEqualNoCase(f.name, field)) continue;
    // Refuses a wrong width or other characters without a message and keeps the old bits. For a
    // four-bit lock_wait, "PLL0" has become "0001" and is stored, while an unknown word such as
    // "fast" is still text and fails although it has four characters.
    if (value.size() != f.default_bits.size() || !IsBitText(value)) return false;
    f.current_bits = std::move(value);
    return true;
  }
  ReportMessage(MSG_PRG, 5102, name.c_str(), RegTypeNameC(type));
  return false;
}

// Finds the field by its resolved name, picks default or current bits and decodes them unless raw.
// For an unknown register `value` is left alone; for an unknown field it is overwritten although
// the result is false.
bool ConfigReg::ReadField(RegType type, const std::string& name, std::string& value, bool raw, bool use_default) {
  auto t = reg_map.find(type);
  if (t == reg_map.end()) {
    ReportMessage(MSG_PRG, 5101, RegTypeNameC(type));
    return false;
  }
  const std::string field = ResolveFieldName(type, name);
  const std::string* bits = nullptr;
  for (const RegField& f : t->second) {
    if (IsEqualNoCase(f.name, field)) {
      bits = use_default ? &f.default_bits : &f.current_bits;
      break;
    }
  }
  // Gives the reference below something to refer to when the field was not found.
  static const std::string kEmpty;
  if (!bits) ReportMessage(MSG_PRG, 5102, name.c_str(), RegTypeNameC(type));
  const std::string& found = bits ? *bits : kEmpty;
  value = raw ? found : DecodeOptionValue(type, field, found);
  return bits != nullptr;
}

bool ConfigReg::GetFieldValue(RegType type, const std::string& name, std::string& value, bool raw) {
  return ReadField(type, name, value, raw, false);
}

bool ConfigReg::GetFieldDefault(RegType type, const std::string& name, std::string& value, bool raw) {
  return ReadField(type, name, value, raw, true);
}

// Joins the fields in list order, most significant first: "10" followed by "0001" gives "100001".
// The first loop only finds the size to reserve.
bool ConfigReg::GetRegValue(RegType type, std::string& bits) {
  auto t = reg_map.find(type);
  if (t == reg_map.end()) {
    ReportMessage(MSG_PRG, 5101, RegTypeNameC(type));
    return false;
  }
  size_t width = 0;
  for (const RegField& f : t->second) width += f.current_bits.size();
  bits.clear();
  bits.reserve(width);
  for (const RegField& f : t->second) bits += f.current_bits;
  return true;
}

bool ConfigReg::SetRegValue(RegType type, const std::string& bits) {
  std::string cur;
  GetRegValue(type, cur);  // virtual: a family refresh runs first
  // The length is checked before a field is overwritten, so a text of the wrong size is not stored
  // in part.
  if (bits.size() != cur.size()) {
    ReportMessage(MSG_PRG, 5103, RegTypeNameC(type), cur.c_str(), static_cast<int>(cur.size()),
                  static_cast<int>(bits.size()));
    return false;
  }
  auto t = reg_map.find(type);
  if (t == reg_map.end()) {
    ReportMessage(MSG_PRG, 5101, RegTypeNameC(type));
    return false;
  }
  // Cuts the text by the default widths: with fields of 2 and 4 bits, "100001" becomes "10" and
  // "0001" while p goes from 0 to 2 to 6. The digits are not checked here.
  size_t p = 0;
  for (RegField& f : t->second) {
    const size_t w = f.default_bits.size();
    f.current_bits.assign(bits, p, w);
    p += w;
  }
  return true;
}

// Returns false and an empty list, without a message, for a field that has no option table.
bool ConfigReg::GetFieldOptions(RegType type, const std::string& name, std::vector<std::string>& options) {
  options.clear();
  auto t = option_encode.find(type);
  if (t == option_encode.end()) return false;
  auto f = t->second.find(ResolveFieldName(type, name));
  if (f == t->second.end()) return false;
  options.reserve(f->second.size());
  for (const auto& entry : f->second) options.push_back(entry.first);
  return true;
}

bool ConfigReg::HasCustomMclkFreqDiv() {
  std::string value;
  // Reads osc_freq_div through its alias as option text. Bits without a table entry come back
  // undecoded and so count as custom.
  GetFieldValue(REG_CTRL, "mclk_freq_div", value, false);
  return !IsEqualNoCase(value, "2.5MHz");
}

// ---------------------------------------------------------------------------
// Pin settings

void ConfigReg::ResetPins() {
  for (auto& [name, pin] : pin_map) pin.current_value = pin.default_value;
}

void ConfigReg::GetPinNames(std::vector<std::string>& names) {
  names.clear();
  for (const auto& entry : pin_map) names.push_back(entry.first);
}

// Accepts several words for each state, ignoring case, and turns them into the flag SetPinPersist
// stores. An unknown word is reported before the pin name is looked at.
bool ConfigReg::SetPinMode(const std::string& name, const std::string& mode) {
  for (const char* word : {"dedicate", "true", "1"})
    if (IsEqualNoCase(mode, word)) return SetPinPersist(name, true);
  for (const char* word : {"gpio", "reserved", "reserve", "false", "0"})
    if (IsEqualNoCase(mode, word)) return SetPinPersist(name, false);
  ReportMessage(MSG_PRG, 5107, name.c_str(), mode.c_str());
  return false;
}

bool ConfigReg::SetPinPersist(const std::string& name, bool dedicated) {
  // Pin names must match exactly, including case, unlike field names.
  auto p = pin_map.find(name);
  if (p == pin_map.end()) {
    ReportMessage(MSG_PRG, 5104, name.c_str());
    return false;
  }
  p->second.current_value = dedicated;
  return true;
}

// `dedicated` is left unchanged when the pin is unknown.
bool ConfigReg::GetPinPersist(const std::string& name, bool& dedicated) {
  auto p = pin_map.find(name);
  if (p == pin_map.end()) {
    ReportMessage(MSG_PRG, 5104, name.c_str());
    return false;
  }
  dedicated = p->second.current_value;
  return true;
}

bool ConfigReg::GetPinPersistDefault(const std::string& name, bool& dedicated) {
  auto p = pin_map.find(name);
  if (p == pin_map.end()) {
    ReportMessage(MSG_PRG, 5104, name.c_str());
    return false;
  }
  dedicated = p->second.default_value;
  return true;
}

bool ConfigReg::GetPinMode(const std::string& name, std::string& mode) {
  bool dedicated = false;
  if (!GetPinPersist(name, dedicated)) return false;
  // Only these two words are given back, so a pin set with "reserved" reads as "gpio".
  mode = dedicated ? "dedicate" : "gpio";
  return true;
}

bool ConfigReg::GetPinModeDefault(const std::string& name, std::string& mode) {
  bool dedicated = false;
  if (!GetPinPersistDefault(name, dedicated)) return false;
  mode = dedicated ? "dedicate" : "gpio";
  return true;
}

// ---------------------------------------------------------------------------
// Register dump

std::string ConfigReg::FormatBitLiteral(const std::string& bits) {
  // Short values are shown in full, and longer ones lose their leading zeros: "0000000101" becomes
  // "10'b101" and twelve zeros become "12'b0". A long value that starts with 1 is printed without
  // a width prefix.
  if (bits.size() < 10) return bits;
  const size_t first_one = bits.find('1');
  if (first_one == std::string::npos) return std::to_string(bits.size()) + "'b0";
  if (first_one == 0) return bits;
  return std::to_string(bits.size()) + "'b" + bits.substr(first_one);
}

// Builds one table row per field from the bits given. `out` is not touched when it returns false.
bool ConfigReg::DumpReg(RegType type, const std::string& bits, std::string& out) {
  auto t = reg_map.find(type);
  if (t == reg_map.end()) return false;
  // Dumping stores `bits` as the register's current value and does not put the old one back, so a
  // caller that needs its state kept should dump from a clone.
  if (!SetRegValue(type, bits)) return false;
  // Relies on the four trim types having consecutive numbers, 15 to 18. For these a failed read of
  // the mask register makes the whole dump fail.
  const bool has_mask = type >= REG_TRIM0 && type <= REG_TRIM3;
  std::string mask;
  if (has_mask && !GetRegValue(REG_TRIM_MASK, mask)) return false;

  TableRows rows;
  rows.reserve(t->second.size() + 1);
  rows.push_back({"signal name", "bit index", "default value", "current value"});
  if (has_mask) rows.front().push_back("mask value");

  // hi is the index of the highest bit not yet printed. In an 8-bit register with fields of 1, 3
  // and 4 bits the rows read "7", "6:4" and "3:0".
  long hi = static_cast<long>(bits.size()) - 1;
  size_t m = 0;
  char index[48];
  for (const RegField& f : t->second) {
    const long w = static_cast<long>(f.current_bits.size());
    if (w == 1) {
      std::snprintf(index, sizeof index, "%ld", hi);
    } else {
      std::snprintf(index, sizeof index, "%ld:%ld", hi, hi - w + 1);
    }
    hi -= w;
    std::vector<std::string> row{f.name, index, FormatBitLiteral(f.default_bits), FormatBitLiteral(f.current_bits)};
    if (has_mask) {
      const size_t n = f.default_bits.size();
      // m advances by the field width, so each row shows the mask bits at its own position. A mask
      // shorter than the register leaves the remaining cells empty.
      row.push_back(FormatBitLiteral(m < mask.size() ? mask.substr(m, n) : std::string()));
      m += n;
    }
    rows.push_back(std::move(row));
  }
  const std::string title = "\n" + RegTypeName(type) + "\n";
  FormatTable(out, rows, title, 64, 2147483647u);
  return true;
}

// Formats into a text first, so nothing reaches the stream on failure. Like DumpReg, it changes
// the register's current value.
bool ConfigReg::PrintReg(RegType type, const std::string& bits, std::ostream& os) {
  std::string text;
  if (!DumpReg(type, bits, text)) return false;
  os << text;
  return true;
}

}  // namespace cfg
