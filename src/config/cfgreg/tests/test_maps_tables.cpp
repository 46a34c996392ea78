// Consistency of every family's option tables with its registers: each value
// code has the width of the field it is written into, the decode table is the
// inverse of the encode table, two values share one code only where a family
// tells them apart by another field, and every option name leads to a field
// of its register.  A code typed one bit short, a decode row with a slip or an
// alias to a misspelt field shows up here without restating the tables.
// The cases a family has on purpose are listed, each with its reason.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "config/cfgreg/config_reg.h"
#include "config/cfgreg/config_regs.h"

namespace {

using namespace cfg;
using F = ConfigRegFamily;

constexpr const char* kFamilyNames[] = {"QV",  "TR6",    "TR7",    "MZ5",      "MZ6",    "NW2",    "NW5",    "KV4030", "KV4030EC",
                                        "TR8", "KV7000", "KV9000", "KV9100",   "NW2A100P", "NW2P35", "NW2P55", "KV4800", "KV4830"};
static_assert(sizeof kFamilyNames / sizeof kFamilyNames[0] == kConfigRegFamilyCount);

enum class Kind {
  NoField,     // a value table for a field that the register does not have
  OtherWidth,  // value codes of another width than the field
  SharedCode,  // two values with one code; the code decodes to the first
  NoAliasField,  // an option name whose field the register does not have
};

struct Exception {
  const char* family;
  Kind kind;
  RegType type;
  const char* field;  // field of the table, or option name for NoAliasField
  const char* why;
};

// Cases the families have by design.
const Exception kExceptions[] = {
    // The inherited four-bit lock_wait codes stay, while STARTUP lock_wait is
    // two bits wide in these maps: only raw texts can be set.
    {"KV4030", Kind::OtherWidth, REG_STARTUP, "lock_wait", "inherited codes"},
    {"KV4030EC", Kind::OtherWidth, REG_STARTUP, "lock_wait", "inherited codes"},
    {"KV4800", Kind::OtherWidth, REG_STARTUP, "lock_wait", "inherited codes"},
    {"KV4830", Kind::OtherWidth, REG_STARTUP, "lock_wait", "inherited codes"},
    {"MZ5", Kind::OtherWidth, REG_STARTUP, "lock_wait", "inherited codes"},
    // Inherited tables of the KV4030 feature row, still listed as options.
    {"KV4800", Kind::NoField, REG_FEATURE_ROW, "cfg_sspi_i2c_persist", "inherited table"},
    {"KV4800", Kind::NoField, REG_FEATURE_ROW, "user_sspi_i2c_persist", "inherited table"},
    {"KV4830", Kind::NoField, REG_FEATURE_ROW, "cfg_sspi_i2c_persist", "inherited table"},
    {"KV4830", Kind::NoField, REG_FEATURE_ROW, "user_sspi_i2c_persist", "inherited table"},
    // KV7000 lists these values although its CTRL1 and STARTUP0 lack the fields.
    {"KV7000", Kind::NoField, REG_CTRL1, "ecc_freq", "values listed, setting fails"},
    {"KV7000", Kind::NoField, REG_STARTUP0, "wakeup_clk_sel", "values listed, setting fails"},
    {"KV7000", Kind::NoAliasField, REG_STARTUP0, "startup_clk_sel", "values listed, setting fails"},
    // non_jtag_persist is spread over four fields and a pin flag.
    {"KV7000", Kind::NoField, REG_STARTUP1, "non_jtag_persist", "combined option"},
    {"KV9000", Kind::NoField, REG_STARTUP1, "non_jtag_persist", "combined option"},
    {"KV9100", Kind::NoField, REG_STARTUP1, "non_jtag_persist", "combined option"},
    {"NW5", Kind::NoField, REG_STARTUP1, "non_jtag_persist", "combined option"},
    {"NW2A100P", Kind::NoField, REG_STARTUP1, "non_jtag_persist", "combined option"},
    {"NW2P35", Kind::NoField, REG_STARTUP1, "non_jtag_persist", "combined option"},
    {"NW2P55", Kind::NoField, REG_STARTUP1, "non_jtag_persist", "combined option"},
    {"NW2", Kind::NoField, REG_STARTUP1, "non_jtag_persist", "combined option"},
    // MZ6 keeps cascade_mode as the two bits flow_thru_mode and bypass_mode.
    {"MZ6", Kind::NoField, REG_CTRL0, "cascade_mode", "bit pair"},
    // "44MHz" of the ECC clock is the "2MHz" divider plus STARTUP1 ecc_div3_switch.
    {"KV7000", Kind::SharedCode, REG_CTRL1, "ecc_freq", "2MHz"},
    {"KV9000", Kind::SharedCode, REG_CTRL1, "ecc_freq", "2MHz"},
    {"KV9100", Kind::SharedCode, REG_CTRL1, "ecc_freq", "2MHz"},
    {"NW5", Kind::SharedCode, REG_CTRL1, "ecc_freq", "2MHz"},
    {"NW2A100P", Kind::SharedCode, REG_CTRL1, "ecc_freq", "2MHz"},
    {"NW2P35", Kind::SharedCode, REG_CTRL1, "ecc_freq", "2MHz"},
    {"NW2P55", Kind::SharedCode, REG_CTRL1, "ecc_freq", "2MHz"},
    {"NW2", Kind::SharedCode, REG_CTRL1, "ecc_freq", "2MHz"},
    // "ext_clk" is the "2MHz" divider plus FEATURE_ROW usrclk_switch_feature.
    {"NW2P35", Kind::SharedCode, REG_CTRL0, "osc_freq_div", "2MHz"},
    {"NW2P55", Kind::SharedCode, REG_CTRL0, "osc_freq_div", "2MHz"},
    // "66MHz" is the "2MHz" divider plus FEATURE_ROW spi_66m_mode.
    {"MZ6", Kind::SharedCode, REG_CTRL0, "osc_freq_div", "2MHz"},
};

bool Excepted(const char* family, Kind kind, RegType type, const std::string& field) {
  for (const Exception& e : kExceptions)
    if (e.kind == kind && e.type == type && std::string(e.family) == family && field == e.field) return true;
  return false;
}

// The first field of a register with this name (case ignored), or null.
const RegField* Field(const ConfigReg& reg, RegType type, const std::string& name) { return reg.FindField(type, name); }

TEST(MapsTables, OptionTablesFitTheirFields) {
  std::set<std::tuple<std::string, Kind, RegType, std::string>> used;
  for (int i = 0; i < kConfigRegFamilyCount; ++i) {
    const char* family = kFamilyNames[i];
    std::unique_ptr<ConfigReg> reg = MakeConfigReg(static_cast<F>(i));
    ASSERT_TRUE(reg) << family;
    for (const auto& [type, fields] : reg->option_encode) {
      const bool has_reg = reg->reg_map.count(type) != 0;
      for (const auto& [field, values] : fields) {
        const std::string where = std::string(family) + " " + ConfigReg::RegTypeName(type) + " " + field;
        ASSERT_FALSE(values.empty()) << where;
        // One width per table.
        const size_t width = values.begin()->second.size();
        for (const auto& [value, bits] : values) {
          EXPECT_EQ(bits.size(), width) << where << " " << value;
          EXPECT_EQ(bits.find_first_not_of("01"), std::string::npos) << where << " " << value << " " << bits;
        }
        // The width of the field the table writes.
        const RegField* f = Field(*reg, type, field);
        if (has_reg && f == nullptr) {
          EXPECT_TRUE(Excepted(family, Kind::NoField, type, field)) << where << ": no such field";
          used.insert({family, Kind::NoField, type, field});
        } else if (f != nullptr && f->default_bits.size() != width) {
          EXPECT_TRUE(Excepted(family, Kind::OtherWidth, type, field))
              << where << ": field of " << f->default_bits.size() << " bits, codes of " << width;
          used.insert({family, Kind::OtherWidth, type, field});
        }
        // Decode is the inverse of encode; a shared code decodes to the
        // value named in the exception.
        const auto dec_type = reg->option_decode.find(type);
        ASSERT_NE(dec_type, reg->option_decode.end()) << where;
        const auto dec = dec_type->second.find(field);
        ASSERT_NE(dec, dec_type->second.end()) << where;
        std::map<std::string, std::vector<std::string>> by_code;
        for (const auto& [value, bits] : values) by_code[bits].push_back(value);
        for (const auto& [bits, names] : by_code) {
          const auto back = dec->second.find(bits);
          ASSERT_NE(back, dec->second.end()) << where << " " << bits;
          if (names.size() == 1) {
            EXPECT_EQ(back->second, names.front()) << where << " " << bits;
            continue;
          }
          EXPECT_TRUE(Excepted(family, Kind::SharedCode, type, field)) << where << ": values share " << bits;
          used.insert({family, Kind::SharedCode, type, field});
          for (const Exception& e : kExceptions)
            if (e.kind == Kind::SharedCode && e.type == type && std::string(e.family) == family && field == e.field)
              EXPECT_EQ(back->second, e.why) << where << " " << bits;
        }
        for (const auto& [bits, value] : dec->second) {
          const auto fwd = values.find(value);
          ASSERT_NE(fwd, values.end()) << where << ": decode row " << bits << " " << value;
          EXPECT_EQ(fwd->second, bits) << where << " " << value;
        }
      }
    }
    for (const auto& [type, aliases] : reg->option_alias) {
      if (reg->reg_map.count(type) == 0) continue;  // base aliases of registers the family does not have
      for (const auto& [option, field] : aliases) {
        if (Field(*reg, type, field) != nullptr) continue;
        EXPECT_TRUE(Excepted(family, Kind::NoAliasField, type, option))
            << family << " " << ConfigReg::RegTypeName(type) << " " << option << " -> " << field;
        used.insert({family, Kind::NoAliasField, type, option});
      }
    }
  }
  // Every listed case still occurs, so the list cannot hide a later change.
  for (const Exception& e : kExceptions)
    EXPECT_EQ(used.count({e.family, e.kind, e.type, e.field}), 1u)
        << e.family << " " << ConfigReg::RegTypeName(e.type) << " " << e.field << " (" << e.why << ")";
}

// Every instruction code is eight bits, and names share a code only for the
// MFG shift, read and write, and where the KV4030 line keeps the inherited
// read_status beside its read_status0.
TEST(MapsTables, InstructionCodes) {
  for (int i = 0; i < kConfigRegFamilyCount; ++i) {
    std::unique_ptr<ConfigReg> reg = MakeConfigReg(static_cast<F>(i));
    ASSERT_TRUE(reg) << kFamilyNames[i];
    std::map<std::string, std::set<std::string>> by_code;
    for (const auto& [name, code] : reg->inst_map) {
      EXPECT_EQ(code.size(), 8u) << kFamilyNames[i] << " " << name;
      EXPECT_EQ(code.find_first_not_of("01"), std::string::npos) << kFamilyNames[i] << " " << name;
      by_code[code].insert(name);
    }
    for (const auto& [code, names] : by_code) {
      if (names.size() == 1) continue;
      const bool mfg = names == std::set<std::string>{"read_mfg", "write_mfg"} ||
                       names == std::set<std::string>{"read_mfg", "write_mfg", "write_mfgshift"};
      const bool status = names == std::set<std::string>{"read_status", "read_status0"};
      EXPECT_TRUE(mfg || status) << kFamilyNames[i] << " " << code << " " << *names.begin() << " ...";
    }
  }
}

}  // namespace
