// Register maps of the NW5 line (NW5, NW2A100P, NW2P35, NW2P55, MZ6), NW2 and
// MZ5: layouts, after-reset values, instruction tables and the linked-field
// cases of each family.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "arch/open_constants.h"
#include "config/cfgreg/config_reg_families.h"
#include "config/cfgreg/config_regs.h"
#include "config/cfgreg/tests/message_capture.h"

namespace {

using namespace cfg;
using F = ConfigRegFamily;

// Labels for failure traces. A family without a case here, such as TR7, yields "?", which affects
// the trace text but no check.
const char* FamilyName(F f) {
  switch (f) {
    case F::NW5: return "NW5";
    case F::NW2A100P: return "NW2A100P";
    case F::NW2P35: return "NW2P35";
    case F::NW2P55: return "NW2P55";
    case F::MZ6: return "MZ6";
    case F::NW2: return "NW2";
    case F::MZ5: return "MZ5";
    default: return "?";
  }
}

// Bit text as 32-bit words in hex, "0x820F8000" or "0xFFFFFFFF 0xDDBB6622 ...";
// a width that is no multiple of 32 is written as its bit text.
std::string Words(const std::string& bits) {
  // The 16-bit CRC, the 56-bit MFG of MZ5 and the 265-bit MFG_KEY take this way out, so expected
  // values for such registers have to be written as bit text.
  if (bits.empty() || bits.size() % 32 != 0) return bits;
  std::string out;
  for (size_t at = 0; at < bits.size(); at += 32) {
    uint32_t w = 0;
    // The first character is the top bit of its word, so "1" followed by 31 zeros gives
    // 0x80000000. A character other than '1' counts as 0.
    for (size_t i = 0; i < 32; ++i) w = (w << 1) | (bits[at + i] == '1' ? 1u : 0u);
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", w);
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return out;
}

// Reads the whole register through the virtual call, so a family's derived fields are brought up
// to date first: reading FEATURE_ROW this way can change sample_edge. The check is an EXPECT
// because gtest's ASSERT macros need a function that returns void; on failure the caller goes on
// with whatever text was filled in.
std::string Value(ConfigReg& reg, RegType type) {
  std::string bits;
  EXPECT_TRUE(reg.GetRegValue(type, bits)) << ConfigReg::RegTypeName(type);
  return bits;
}

// Reads the stored bits of one field. The qualified call skips a family's override, so no linked
// field is consulted or corrected on the way, and the last argument asks for bits instead of the
// option text. The tests use it to see what a setting really left behind.
std::string Raw(ConfigReg& reg, RegType type, const std::string& field) {
  std::string v;
  EXPECT_TRUE(reg.ConfigReg::GetFieldValue(type, field, v, true)) << field;
  return v;
}

// Gives each test an empty message log. The capture functions take no object, so messages of an
// earlier test would otherwise still be there when a test looks for a PRG key.
class MapsNw : public ::testing::Test {
 protected:
  void SetUp() override { cfgtest::ClearMessages(); }
};

// ---- layouts ----

struct Layout {
  // Expected shape of one register: its total width in bits and the number of fields it is cut
  // into.
  F family;
  RegType type;
  size_t width;
  size_t fields;
};

// The table works in both directions: a row without a register fails, and so does a register
// without a row. A register added to one of these families therefore needs a row here, and a field
// that is split or merged changes the field count even when the width stays the same.
const Layout kLayouts[] = {
    // NW5
    {F::NW5, REG_STATUS0, 32, 29}, {F::NW5, REG_STATUS1, 32, 20}, {F::NW5, REG_STATUS2, 32, 8},
    {F::NW5, REG_CTRL0, 32, 24}, {F::NW5, REG_CTRL1, 32, 13}, {F::NW5, REG_CTRL2, 32, 4},
    {F::NW5, REG_STARTUP0, 32, 14}, {F::NW5, REG_STARTUP1, 32, 6}, {F::NW5, REG_TRIM0, 32, 5},
    {F::NW5, REG_TRIM1, 32, 7}, {F::NW5, REG_TRIM2, 32, 6}, {F::NW5, REG_TRIM_MASK, 32, 1},
    {F::NW5, REG_MFG, 64, 11}, {F::NW5, REG_MFG_KEY, 265, 3}, {F::NW5, REG_USERCODE0, 32, 1},
    {F::NW5, REG_USERCODE1, 32, 1}, {F::NW5, REG_USERCODE2, 32, 1}, {F::NW5, REG_GCRC, 32, 1},
    {F::NW5, REG_FEATURE_ROW, 96, 6}, {F::NW5, REG_CRC, 16, 1}, {F::NW5, REG_USERCODE, 32, 1},
    {F::NW5, REG_IDCODE, 32, 1},
    // NW2A100P: six registers redrawn
    {F::NW2A100P, REG_STATUS0, 32, 29}, {F::NW2A100P, REG_STATUS1, 32, 20}, {F::NW2A100P, REG_STATUS2, 32, 8},
    {F::NW2A100P, REG_CTRL0, 32, 24}, {F::NW2A100P, REG_CTRL1, 32, 11}, {F::NW2A100P, REG_CTRL2, 32, 4},
    {F::NW2A100P, REG_STARTUP0, 32, 14}, {F::NW2A100P, REG_STARTUP1, 32, 6}, {F::NW2A100P, REG_TRIM0, 32, 5},
    {F::NW2A100P, REG_TRIM1, 32, 7}, {F::NW2A100P, REG_TRIM2, 32, 8}, {F::NW2A100P, REG_TRIM_MASK, 32, 1},
    {F::NW2A100P, REG_MFG, 64, 11}, {F::NW2A100P, REG_MFG_KEY, 265, 3}, {F::NW2A100P, REG_USERCODE0, 32, 1},
    {F::NW2A100P, REG_USERCODE1, 32, 1}, {F::NW2A100P, REG_USERCODE2, 32, 1}, {F::NW2A100P, REG_GCRC, 32, 1},
    {F::NW2A100P, REG_FEATURE_ROW, 96, 6}, {F::NW2A100P, REG_CRC, 16, 1}, {F::NW2A100P, REG_USERCODE, 32, 1},
    {F::NW2A100P, REG_IDCODE, 32, 1},
    // NW2P35
    {F::NW2P35, REG_STATUS0, 32, 29}, {F::NW2P35, REG_STATUS1, 32, 20}, {F::NW2P35, REG_STATUS2, 32, 8},
    {F::NW2P35, REG_CTRL0, 32, 24}, {F::NW2P35, REG_CTRL1, 32, 13}, {F::NW2P35, REG_CTRL2, 32, 5},
    {F::NW2P35, REG_STARTUP0, 32, 14}, {F::NW2P35, REG_STARTUP1, 32, 6}, {F::NW2P35, REG_TRIM0, 32, 5},
    {F::NW2P35, REG_TRIM1, 32, 7}, {F::NW2P35, REG_TRIM2, 32, 8}, {F::NW2P35, REG_TRIM_MASK, 32, 1},
    {F::NW2P35, REG_MFG, 64, 10}, {F::NW2P35, REG_MFG_KEY, 265, 3}, {F::NW2P35, REG_USERCODE0, 32, 1},
    {F::NW2P35, REG_USERCODE1, 32, 1}, {F::NW2P35, REG_USERCODE2, 32, 1}, {F::NW2P35, REG_GCRC, 32, 1},
    {F::NW2P35, REG_FEATURE_ROW, 96, 7}, {F::NW2P35, REG_CRC, 16, 1}, {F::NW2P35, REG_USERCODE, 32, 1},
    {F::NW2P35, REG_IDCODE, 32, 1},
    // NW2P55: NW2P35's layout but CTRL2
    {F::NW2P55, REG_STATUS0, 32, 29}, {F::NW2P55, REG_STATUS1, 32, 20}, {F::NW2P55, REG_STATUS2, 32, 8},
    {F::NW2P55, REG_CTRL0, 32, 24}, {F::NW2P55, REG_CTRL1, 32, 13}, {F::NW2P55, REG_CTRL2, 32, 6},
    {F::NW2P55, REG_STARTUP0, 32, 14}, {F::NW2P55, REG_STARTUP1, 32, 6}, {F::NW2P55, REG_TRIM0, 32, 5},
    {F::NW2P55, REG_TRIM1, 32, 7}, {F::NW2P55, REG_TRIM2, 32, 8}, {F::NW2P55, REG_TRIM_MASK, 32, 1},
    {F::NW2P55, REG_MFG, 64, 10}, {F::NW2P55, REG_MFG_KEY, 265, 3}, {F::NW2P55, REG_USERCODE0, 32, 1},
    {F::NW2P55, REG_USERCODE1, 32, 1}, {F::NW2P55, REG_USERCODE2, 32, 1}, {F::NW2P55, REG_GCRC, 32, 1},
    {F::NW2P55, REG_FEATURE_ROW, 96, 7}, {F::NW2P55, REG_CRC, 16, 1}, {F::NW2P55, REG_USERCODE, 32, 1},
    {F::NW2P55, REG_IDCODE, 32, 1},
    // MZ6
    {F::MZ6, REG_STATUS0, 32, 29}, {F::MZ6, REG_STATUS1, 32, 19}, {F::MZ6, REG_STATUS2, 32, 8},
    {F::MZ6, REG_CTRL0, 32, 24}, {F::MZ6, REG_CTRL1, 32, 13}, {F::MZ6, REG_CTRL2, 32, 4},
    {F::MZ6, REG_STARTUP0, 32, 14}, {F::MZ6, REG_STARTUP1, 32, 6}, {F::MZ6, REG_TRIM0, 32, 11},
    {F::MZ6, REG_TRIM1, 32, 7}, {F::MZ6, REG_TRIM2, 32, 6}, {F::MZ6, REG_TRIM_MASK, 32, 1},
    {F::MZ6, REG_MFG, 64, 18}, {F::MZ6, REG_MFG_KEY, 265, 3}, {F::MZ6, REG_USERCODE0, 32, 1},
    {F::MZ6, REG_USERCODE1, 32, 1}, {F::MZ6, REG_USERCODE2, 32, 1}, {F::MZ6, REG_GCRC, 32, 1},
    {F::MZ6, REG_FEATURE_ROW, 96, 7}, {F::MZ6, REG_CRC, 16, 1}, {F::MZ6, REG_USERCODE, 32, 1},
    {F::MZ6, REG_IDCODE, 32, 1},
    // NW2
    {F::NW2, REG_STATUS0, 32, 29}, {F::NW2, REG_STATUS1, 32, 20}, {F::NW2, REG_STATUS2, 32, 1},
    {F::NW2, REG_CTRL0, 32, 24}, {F::NW2, REG_CTRL1, 32, 15}, {F::NW2, REG_CTRL2, 32, 10},
    {F::NW2, REG_STARTUP0, 32, 16}, {F::NW2, REG_STARTUP1, 32, 6}, {F::NW2, REG_TRIM0, 32, 6},
    {F::NW2, REG_TRIM1, 32, 7}, {F::NW2, REG_TRIM2, 32, 3}, {F::NW2, REG_TRIM_MASK, 32, 1},
    {F::NW2, REG_MFG, 64, 11}, {F::NW2, REG_MFG_KEY, 265, 3}, {F::NW2, REG_USERCODE0, 32, 1},
    {F::NW2, REG_USERCODE1, 32, 1}, {F::NW2, REG_USERCODE2, 32, 1}, {F::NW2, REG_GCRC, 32, 1},
    {F::NW2, REG_FEATURE_ROW, 96, 6}, {F::NW2, REG_CRC, 16, 1}, {F::NW2, REG_USERCODE, 32, 1},
    {F::NW2, REG_IDCODE, 32, 1},
    // MZ5: TR7's registers replaced, TRIM_EXTRA added
    {F::MZ5, REG_STATUS, 32, 29}, {F::MZ5, REG_CTRL, 32, 26}, {F::MZ5, REG_STARTUP, 32, 17},
    {F::MZ5, REG_TRIM, 32, 10}, {F::MZ5, REG_TRIM_EXTRA, 32, 9}, {F::MZ5, REG_MFG, 56, 16},
    {F::MZ5, REG_FEATURE_ROW, 128, 8}, {F::MZ5, REG_CRC, 16, 1}, {F::MZ5, REG_USERCODE, 32, 1},
    {F::MZ5, REG_IDCODE, 32, 1},
};

// Every register of a family is listed with its width and field count, no
// other register exists, and every field has a bit text of its own width as
// default and current value (so the fields tile the register with no gap).
TEST_F(MapsNw, RegisterLayouts) {
  // Filled while the rows are walked and compared afterwards with what each family reports about
  // itself.
  std::map<F, std::set<RegType>> listed;
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(std::string(FamilyName(l.family)) + " " + ConfigReg::RegTypeName(l.type));
    listed[l.family].insert(l.type);
    auto reg = MakeConfigReg(l.family);
    // Looked up with find, because operator[] would create an empty register and hide that it is
    // missing.
    auto it = reg->reg_map.find(l.type);
    // Stops the test here, since the iterator is dereferenced just below.
    ASSERT_NE(it, reg->reg_map.end());
    EXPECT_EQ(it->second.size(), l.fields);
    size_t width = 0;
    for (const RegField& f : it->second) {
      EXPECT_FALSE(f.default_bits.empty()) << f.name;
      EXPECT_EQ(f.default_bits.find_first_not_of("01"), std::string::npos) << f.name;
      EXPECT_EQ(f.current_bits, f.default_bits) << f.name;
      // A field has no separate width to check: the length of its default text is its width, and
      // the sum must reach the register's width. NW2A100P CTRL1, for example, has
      // 2+1+2+1+5+1+9+7+1+2+1 = 32.
      width += f.default_bits.size();
    }
    EXPECT_EQ(width, l.width);
    // The value put together by the register read must have the same length as the sum over the
    // field list.
    EXPECT_EQ(Value(*reg, l.type).size(), l.width);
  }
  // Second direction: the types a family reports must equal the types listed above. Both sides are
  // sets, so the order of the report and a type reported twice make no difference.
  for (const auto& [family, types] : listed) {
    auto reg = MakeConfigReg(family);
    std::vector<RegType> have;
    reg->GetRegTypes(have);
    EXPECT_EQ(std::set<RegType>(have.begin(), have.end()), types) << FamilyName(family);
  }
}

// ---- after-reset values ----

struct Default {
  // One expected after-reset value, in the form that Words returns: hex words separated by one
  // blank, or plain bit text when the width is no multiple of 32.
  F family;
  RegType type;
  const char* words;
};

// A selection of registers, not a full list. Several rows pin down small differences between
// related families: CTRL0 is 0x820F8000 on NW5 but 0x820F8002 on NW2A100P, one bit apart, and
// CTRL2 is 0x00000400 on NW2P35 but 0x00001C00 on NW2P55.
const Default kDefaults[] = {
    {F::NW5, REG_CTRL0, "0x820F8000"},
    {F::NW5, REG_CTRL1, "0x401001F0"},
    {F::NW5, REG_STARTUP0, "0x00344DD1"},
    {F::NW5, REG_STATUS0, "0x00000000"},
    {F::NW5, REG_STATUS1, "0x00000000"},
    {F::NW5, REG_STARTUP1, "0x00000000"},
    {F::NW5, REG_FEATURE_ROW, "0xFFFFFFFF 0xDDBB6622 0xFFFFFF00"},
    {F::NW2A100P, REG_CTRL0, "0x820F8002"},
    {F::NW2A100P, REG_CTRL1, "0x001001F0"},
    {F::NW2A100P, REG_STARTUP0, "0x00344D50"},
    {F::NW2A100P, REG_TRIM1, "0xC4000000"},
    {F::NW2A100P, REG_TRIM2, "0x00118400"},
    {F::NW2A100P, REG_STATUS2, "0x00000000"},
    {F::NW2P35, REG_CTRL0, "0x820F8002"},
    {F::NW2P35, REG_CTRL2, "0x00000400"},
    {F::NW2P35, REG_STARTUP0, "0x00344D50"},
    {F::NW2P35, REG_FEATURE_ROW, "0xFFFFFFFF 0xDDBB6622 0xFFFFFF00"},
    {F::NW2P55, REG_CTRL0, "0x820F8002"},
    {F::NW2P55, REG_CTRL2, "0x00001C00"},
    {F::NW2P55, REG_STARTUP0, "0x00344D50"},
    {F::NW2P55, REG_TRIM2, "0x00118400"},
    {F::NW2P55, REG_FEATURE_ROW, "0xFFFFFFFF 0xDDBB6622 0xFFFFFF00"},
    {F::MZ6, REG_CTRL0, "0x821F8000"},
    {F::MZ6, REG_STARTUP0, "0x00344D50"},
    {F::MZ6, REG_FEATURE_ROW, "0xFFFFFFFF 0xDDBB6622 0xFFFFFE02"},
    {F::NW2, REG_CTRL0, "0x820F8000"},
    {F::NW2, REG_CTRL1, "0x43DF01F0"},
    {F::NW2, REG_CTRL2, "0x00007FFF"},
    {F::NW2, REG_STARTUP0, "0x00344D51"},
    {F::NW2, REG_STARTUP1, "0x00000000"},
    {F::NW2, REG_TRIM0, "0x000006A0"},
    {F::NW2, REG_TRIM1, "0x1C000000"},
    {F::NW2, REG_TRIM2, "0x000041E9"},
    {F::NW2, REG_FEATURE_ROW, "0xFFFFFFFF 0xDDBB6622 0xFFFFFF00"},
    {F::MZ5, REG_STATUS, "0x00000000"},
    {F::MZ5, REG_CTRL, "0x80002100"},
    {F::MZ5, REG_STARTUP, "0xD030CBB0"},
    {F::MZ5, REG_TRIM, "0x00000043"},
    {F::MZ5, REG_TRIM_EXTRA, "0x00000000"},
    {F::MZ5, REG_MFG, "00000000000000000000000000000000000000000000000000000000"},
    {F::MZ5, REG_FEATURE_ROW, "0xFFDD66BB 0x22FFFFFE 0x42FFFFFF 0xFFFFFFFF"},
};

TEST_F(MapsNw, AfterResetValues) {
  for (const Default& d : kDefaults) {
    SCOPED_TRACE(std::string(FamilyName(d.family)) + " " + ConfigReg::RegTypeName(d.type));
    auto reg = MakeConfigReg(d.family);
    // A new object must already hold the reset value, without a call to Reset.
    EXPECT_EQ(Words(Value(*reg, d.type)), d.words);
    // A changed register returns to the same value after Reset.
    std::string ones(Value(*reg, d.type).size(), '1');
    // All ones differs from each value in the table, so the comparison after Reset cannot pass
    // just because nothing had changed. The text has the register's own width, since a value of
    // another length is refused.
    ASSERT_TRUE(reg->SetRegValue(d.type, ones));
    reg->Reset();
    EXPECT_EQ(Words(Value(*reg, d.type)), d.words);
  }
}

// The MFG match codes are the same in every family of the NW5 line, and the
// MFG one differs from the MFG_KEY one.
TEST_F(MapsNw, MatchCodesOfTheNw5Line) {
  auto nw5 = MakeConfigReg(F::NW5);
  // Fields are kept from the top bit down, so the last one is the low byte of the register.
  // Calling back() relies on the register being present with at least one field, which the layout
  // test checks; a missing entry would be created empty by operator[].
  const std::string mfg = nw5->reg_map[REG_MFG].back().default_bits;
  const std::string key = nw5->reg_map[REG_MFG_KEY].back().default_bits;
  EXPECT_EQ(mfg.size(), 8u);
  EXPECT_EQ(key.size(), 8u);
  EXPECT_NE(mfg, key);
  // The device checks the MFG control word's low byte, the bridge marker, against this code.
  EXPECT_EQ(std::stoul(mfg, nullptr, 2), arch_const::BridgeMarkerByte);
  // The code is stored as bit text, so it is parsed in base 2 before it is compared with the
  // numeric constant.
  EXPECT_EQ(std::stoul(key, nullptr, 2), arch_const::kMfgKeyMatchCode);
  // NW2 and MZ5 are left out; this check covers NW5 and the four families that follow it.
  for (F f : {F::NW2A100P, F::NW2P35, F::NW2P55, F::MZ6}) {
    auto reg = MakeConfigReg(f);
    EXPECT_EQ(reg->reg_map[REG_MFG].back().name, "match_code") << FamilyName(f);
    EXPECT_EQ(reg->reg_map[REG_MFG].back().default_bits, mfg) << FamilyName(f);
    EXPECT_EQ(reg->reg_map[REG_MFG_KEY].back().default_bits, key) << FamilyName(f);
  }
}

// ---- instructions ----

TEST_F(MapsNw, Nw5LineInstructions) {
  auto nw5 = MakeConfigReg(F::NW5);
  // Counted before the lookups below, because operator[] on the map adds an empty entry for a name
  // it does not hold.
  EXPECT_EQ(nw5->inst_map.size(), 47u);
  struct {
    const char* name;
    const char* opcode;
  } const cases[] = {
      {"read_idcode", "00000110"},   {"read_ctrl0", "01000011"},      {"write_ctrl0", "01000000"},
      {"read_mfg", "10000000"},      {"write_mfg", "10000000"},       {"write_mfgshift", "10000000"},
      {"write_mfg_key", "10000001"}, {"read_trim_mask", "01110000"},  {"write_trim_mask", "01101111"},
      {"read_repair3", "10001001"},  {"write_hc_address", "00100111"}, {"read_efuse_user", "10000101"},
  };
  // A missing name gives an empty opcode and fails here. The entry it adds would also fail the
  // length check in the next loop.
  for (const auto& c : cases) EXPECT_EQ(nw5->inst_map[c.name], c.opcode) << c.name;
  std::set<std::string> opcodes;
  // Collects the opcodes in a set, so operations that share a code fall together. The 47 names
  // give 45 codes because read_mfg, write_mfg and write_mfgshift all use 10000000, which takes
  // away two.
  for (const auto& [name, op] : nw5->inst_map) {
    EXPECT_EQ(op.size(), 8u) << name;
    opcodes.insert(op);
  }
  EXPECT_EQ(opcodes.size(), 45u);  // only the three MFG operations share one
  // The whole maps are compared, names and opcodes, so an instruction added to just one of these
  // families is noticed.
  for (F f : {F::NW2A100P, F::NW2P35, F::NW2P55}) EXPECT_EQ(MakeConfigReg(f)->inst_map, nw5->inst_map) << FamilyName(f);
}

// NW2A100P changes nothing but six field lists.
TEST_F(MapsNw, Nw2a100pKeepsEveryOtherNw5Table) {
  auto nw5 = MakeConfigReg(F::NW5);
  auto reg = MakeConfigReg(F::NW2A100P);
  // Whole-table comparisons: one option row added to either family breaks them, which is intended
  // while the two share these tables.
  EXPECT_EQ(reg->option_alias, nw5->option_alias);
  EXPECT_EQ(reg->option_encode, nw5->option_encode);
  EXPECT_EQ(reg->option_decode, nw5->option_decode);
  EXPECT_EQ(reg->option_desc, nw5->option_desc);
  EXPECT_EQ(reg->option_help, nw5->option_help);
  EXPECT_EQ(reg->idcode, "");
  EXPECT_EQ(reg->idcode_mask, "");
  // Compares after-reset values, not field borders. CTRL0, CTRL1 and STARTUP0 are missing from the
  // list because their values differ between the two families, as the defaults table shows:
  // STARTUP0 is 0x00344DD1 on NW5 and 0x00344D50 on NW2A100P.
  for (RegType t : {REG_STATUS0, REG_STATUS1, REG_CTRL2, REG_STARTUP1, REG_TRIM0, REG_TRIM_MASK, REG_MFG,
                    REG_MFG_KEY, REG_GCRC, REG_FEATURE_ROW}) {
    EXPECT_EQ(Value(*reg, t), Value(*nw5, t)) << ConfigReg::RegTypeName(t);
  }
}

// ---- options, aliases, descriptions ----

TEST_F(MapsNw, Nw5OptionTables) {
  auto reg = MakeConfigReg(F::NW5);
  EXPECT_EQ(reg->option_desc.size(), 18u);
  EXPECT_EQ(reg->option_help.size(), 46u);
  std::vector<std::string> values;
  // The option name mclk_freq is an alias: settings made through it end up in osc_freq_div. The
  // list is compared in order, so the sequence of the choices is part of what is checked.
  ASSERT_TRUE(reg->GetFieldOptions(REG_CTRL0, "mclk_freq", values));
  EXPECT_EQ(values, (std::vector<std::string>{"2MHz", "3MHz", "5MHz", "11MHz", "22MHz", "33MHz"}));
  // The bits 0011111 stand for both 2MHz and 44MHz, and ecc_div3_switch in STARTUP1 tells them
  // apart. The table alone must therefore decode them as 2MHz.
  EXPECT_EQ(reg->DecodeOptionValue(REG_CTRL1, "ecc_freq", "0011111"), "2MHz");
  // No decode row may name 44MHz, since a table lookup on the divider cannot see the switch.
  for (const auto& [bits, name] : reg->option_decode[REG_CTRL1]["ecc_freq"]) EXPECT_NE(name, "44MHz");
  // This option has no single field behind it. The text is turned into five bits that are spread
  // over the persist fields, so both directions of the table have to agree.
  EXPECT_EQ(reg->EncodeOptionValue(REG_STARTUP1, "non_jtag_persist", "spix1/x2"), "10000");
  EXPECT_EQ(reg->DecodeOptionValue(REG_STARTUP1, "non_jtag_persist", "10000"), "spix1/x2");
  // Counted in the encode table, where a missing row makes the setting fail; the linked cases try
  // the same value and expect a refusal.
  EXPECT_EQ(reg->option_encode[REG_STARTUP1]["non_jtag_persist"].count("spix8"), 0u);
  // The base tables of CTRL and STARTUP stay, though NW5 has no such register.
  EXPECT_EQ(reg->option_encode[REG_CTRL]["done_overload"].size(), 3u);
  EXPECT_EQ(reg->option_alias[REG_CTRL]["cascade_mode"], "done_overload");
  // Starts as the opposite of the first expected answer, and the second query starts from true and
  // expects false, so in both cases the call has to write its result.
  bool dedicated = false;
  ASSERT_TRUE(reg->GetPinPersistDefault("jtag", dedicated));
  EXPECT_TRUE(dedicated);
  ASSERT_TRUE(reg->GetPinPersistDefault("spix4", dedicated));
  EXPECT_FALSE(dedicated);
}

// NW2P35 and NW2P55 rebuild the option tables from nothing: eight fields,
// "ext_clk" without a decode row, "stateholdio" new, the base CTRL/STARTUP
// encodings gone while their aliases stay.
TEST_F(MapsNw, Nw2pOptionTables) {
  auto nw5 = MakeConfigReg(F::NW5);
  for (F f : {F::NW2P35, F::NW2P55}) {
    SCOPED_TRACE(FamilyName(f));
    auto reg = MakeConfigReg(f);
    // The tables are grouped by register, so the number of fields is the sum over all registers.
    size_t fields = 0;
    for (const auto& [type, tables] : reg->option_encode) fields += tables.size();
    EXPECT_EQ(fields, 8u);
    EXPECT_EQ(reg->option_encode.count(REG_CTRL), 0u);
    EXPECT_EQ(reg->option_encode.count(REG_STARTUP), 0u);
    EXPECT_EQ(reg->option_alias[REG_CTRL], nw5->option_alias[REG_CTRL]);
    std::vector<std::string> values;
    // The alias of CTRL still resolves, but the field it leads to has no encodings any more, so
    // the query fails instead of returning an empty list.
    EXPECT_FALSE(reg->GetFieldOptions(REG_CTRL, "cascade_mode", values));
    ASSERT_TRUE(reg->GetFieldOptions(REG_CTRL0, "mclk_freq", values));
    // Seven names can be set, while the divider has six decode rows: ext_clk shares the bits
    // 0011111 with 2MHz and is told apart by usrclk_switch_feature in FEATURE_ROW.
    EXPECT_EQ(values, (std::vector<std::string>{"2MHz", "3MHz", "5MHz", "11MHz", "22MHz", "33MHz", "ext_clk"}));
    EXPECT_EQ(reg->option_decode[REG_CTRL0]["osc_freq_div"].size(), 6u);
    EXPECT_EQ(reg->option_alias[REG_CTRL0].size(), 8u);
    // The option is a name for the field ghighb_clear: "on" is stored there as 1 and has to read
    // back as "on" through the same name.
    ASSERT_TRUE(reg->SetFieldValue(REG_CTRL0, "stateholdio", "on", false));
    EXPECT_EQ(Raw(*reg, REG_CTRL0, "ghighb_clear"), "1");
    std::string v;
    ASSERT_TRUE(reg->GetFieldValue(REG_CTRL0, "stateholdio", v, false));
    EXPECT_EQ(v, "on");
    EXPECT_EQ(reg->inst_map, nw5->inst_map);
    EXPECT_EQ(reg->pin_map.size(), 2u);
    // The common descriptions must survive with the same text; extra ones are allowed here and
    // counted below.
    for (const auto& [name, text] : nw5->option_desc) EXPECT_EQ(reg->option_desc[name], text) << name;
  }
  // Taken from new objects, because the lookups with operator[] in the loop would add an entry for
  // each name that was missing.
  EXPECT_EQ(MakeConfigReg(F::NW2P35)->option_desc.size(), 26u);
  EXPECT_EQ(MakeConfigReg(F::NW2P55)->option_desc.size(), 20u);
  // The help texts stay the common ones, which cover the two new options.
  auto p55 = MakeConfigReg(F::NW2P55);
  // The table is shared whole, so it may describe options that a given family does not have.
  EXPECT_EQ(p55->option_help, nw5->option_help);
  EXPECT_EQ(p55->option_help["dualboot_num"], "setting dualboot times(binary)");
}

// ---- linked fields and overrides ----

// A setting through an option name: the fields it must store (register,
// field, raw bits) and the text it reads back as.
struct Linked {
  // One setting and its expected effects. The stored list is checked even when ok is false,
  // because a refused setting may still have touched linked fields. A field absent from the list
  // is not checked.
  F family;
  RegType type;
  const char* option;
  const char* value;
  bool ok;
  std::vector<std::tuple<RegType, const char*, const char*>> stored;
  const char* reads;  // nullptr: not checked
};

// Several options write more than one register. On NW5 "flow through" stores 10 in cascade_mode
// and sets sync_ext_done in STARTUP0. On MZ6 44MHz stores 0000010 and sets spi_neg_mode, while
// 66MHz and 2MHz share 0111111 and differ in spi_66m_mode. Phase options are three bits wide for
// the user and four in the register, with a leading 1: gsrn_cycle "101" is stored as 1101. An
// unknown cascade mode on MZ6 is refused and leaves the mode reading "normal".
const Linked kLinked[] = {
    {F::NW5, REG_CTRL0, "cascade_mode", "flow through", true,
     {{REG_CTRL0, "cascade_mode", "10"}, {REG_STARTUP0, "sync_ext_done", "1"}}, "flow through"},
    {F::NW5, REG_CTRL0, "cascade_mode", "bypass", true,
     {{REG_CTRL0, "cascade_mode", "01"}, {REG_STARTUP0, "sync_ext_done", "1"}}, "bypass"},
    {F::NW5, REG_CTRL0, "cascade_mode", "normal", true,
     {{REG_CTRL0, "cascade_mode", "00"}, {REG_STARTUP0, "sync_ext_done", "0"}}, "normal"},
    {F::NW5, REG_CTRL0, "initn_pin_override_low", "1", true,
     {{REG_CTRL0, "initn_pin_low", "1"}, {REG_CTRL0, "initn_pin_override", "1"}}, "1"},
    {F::NW5, REG_CTRL0, "mclk_freq", "33MHz", true,
     {{REG_CTRL0, "osc_freq_div", "0000001"}, {REG_CTRL1, "osc_div3_switch", "0"}}, "33MHz"},
    {F::NW5, REG_CTRL1, "ecc_freq", "44MHz", true,
     {{REG_CTRL1, "ecc_freq", "0011111"}, {REG_STARTUP1, "ecc_div3_switch", "1"}}, "44MHz"},
    {F::NW5, REG_CTRL1, "ecc_freq", "2MHz", true,
     {{REG_CTRL1, "ecc_freq", "0011111"}, {REG_STARTUP1, "ecc_div3_switch", "0"}}, "2MHz"},
    {F::NW5, REG_STARTUP0, "gsrn_cycle", "101", true, {{REG_STARTUP0, "gsrn_cycle", "1101"}}, "101"},
    {F::NW5, REG_STARTUP1, "non_jtag_persist", "pcmx16", true,
     {{REG_STARTUP1, "persist_pcmx16", "1"}, {REG_STARTUP1, "persist_spi", "0"}}, "pcmx16"},
    {F::NW5, REG_STARTUP1, "non_jtag_persist", "spix8", false, {{REG_STARTUP1, "persist_spi", "0"}}, nullptr},
    {F::NW2A100P, REG_CTRL1, "ecc_freq", "44MHz", true,
     {{REG_CTRL1, "ecc_freq", "0011111"}, {REG_STARTUP1, "ecc_div3_switch", "1"}}, "44MHz"},
    {F::NW2A100P, REG_CTRL1, "reserved4", "11111", true, {{REG_CTRL1, "reserved4", "11111"}}, "11111"},
    {F::NW2P35, REG_CTRL0, "mclk_freq", "ext_clk", true,
     {{REG_CTRL0, "osc_freq_div", "0011111"}, {REG_FEATURE_ROW, "usrclk_switch_feature", "1"},
      {REG_FEATURE_ROW, "sample_edge", "1"}}, "ext_clk"},
    {F::NW2P35, REG_CTRL0, "mclk_freq", "3MHz", true,
     {{REG_CTRL0, "osc_freq_div", "0010101"}, {REG_FEATURE_ROW, "usrclk_switch_feature", "0"}}, "3MHz"},
    {F::NW2P55, REG_CTRL0, "mclk_freq", "ext_clk", true,
     {{REG_CTRL0, "osc_freq_div", "0011111"}, {REG_FEATURE_ROW, "usrclk_switch_feature", "1"}}, "ext_clk"},
    {F::MZ6, REG_CTRL0, "mclk_freq", "66MHz", true,
     {{REG_CTRL0, "osc_freq_div", "0111111"}, {REG_FEATURE_ROW, "spi_66m_mode", "1"},
      {REG_FEATURE_ROW, "spi_neg_mode", "1"}}, "66MHz"},
    {F::MZ6, REG_CTRL0, "mclk_freq", "44MHz", true,
     {{REG_CTRL0, "osc_freq_div", "0000010"}, {REG_FEATURE_ROW, "spi_66m_mode", "0"},
      {REG_FEATURE_ROW, "spi_neg_mode", "1"}}, "44MHz"},
    {F::MZ6, REG_CTRL0, "mclk_freq", "2MHz", true,
     {{REG_CTRL0, "osc_freq_div", "0111111"}, {REG_FEATURE_ROW, "spi_66m_mode", "0"},
      {REG_FEATURE_ROW, "spi_neg_mode", "0"}}, "2MHz"},
    {F::MZ6, REG_CTRL0, "cascade_mode", "flow through", true,
     {{REG_CTRL0, "flow_thru_mode", "1"}, {REG_CTRL0, "bypass_mode", "0"}, {REG_STARTUP0, "sync_ext_done", "1"}},
     "flow through"},
    {F::MZ6, REG_CTRL0, "cascade_mode", "bypass", true,
     {{REG_CTRL0, "flow_thru_mode", "0"}, {REG_CTRL0, "bypass_mode", "1"}, {REG_STARTUP0, "sync_ext_done", "1"}},
     "bypass"},
    {F::MZ6, REG_CTRL0, "cascade_mode", "parallel", false,
     {{REG_CTRL0, "flow_thru_mode", "0"}, {REG_CTRL0, "bypass_mode", "0"}, {REG_STARTUP0, "sync_ext_done", "0"}},
     "normal"},
    {F::MZ6, REG_CTRL0, "initn_pin_override_low", "1", true,
     {{REG_CTRL0, "initn_pin_low", "1"}, {REG_CTRL0, "initn_pin_override", "1"}}, "1"},
    {F::MZ6, REG_STARTUP0, "goe_cycle", "011", true, {{REG_STARTUP0, "goe_cycle", "1011"}}, "011"},
    // No 44 MHz switch for the ECC clock and no combined persist value.
    {F::MZ6, REG_CTRL1, "ecc_freq_div", "0000010", true, {{REG_STARTUP1, "ecc_div3_switch", "0"}}, "0000010"},
    {F::MZ6, REG_STARTUP1, "non_jtag_persist", "spix4", false, {{REG_STARTUP1, "persist_spi", "0"}}, nullptr},
    {F::NW2, REG_CTRL0, "cascade_mode", "flow through", true,
     {{REG_CTRL0, "cascade_mode", "10"}, {REG_STARTUP0, "sync_ext_done", "1"}}, "flow through"},
    {F::NW2, REG_CTRL0, "initn_pin_override_low", "1", true,
     {{REG_CTRL0, "initn_pin_low", "1"}, {REG_CTRL0, "initn_pin_override", "1"}}, "1"},
    {F::NW2, REG_CTRL0, "jtag_mode", "x8 highspeed", true, {{REG_CTRL0, "jtag_mode", "11"}}, "x8 highspeed"},
    // "44MHz" has no divider bits: the switch is set and the divider kept.
    {F::NW2, REG_CTRL0, "mclk_freq", "44MHz", false,
     {{REG_CTRL1, "osc_div3_switch", "1"}, {REG_CTRL0, "osc_freq_div", "0011111"}}, "44MHz"},
    {F::NW2, REG_CTRL0, "mclk_freq", "5MHz", true,
     {{REG_CTRL1, "osc_div3_switch", "0"}, {REG_CTRL0, "osc_freq_div", "0001100"}}, "5MHz"},
    {F::NW2, REG_CTRL1, "ecc_freq", "44MHz", true,
     {{REG_CTRL1, "ecc_freq", "0011111"}, {REG_STARTUP1, "ecc_div3_switch", "1"}}, "44MHz"},
    {F::NW2, REG_STARTUP0, "startup_clk_sel", "usr_clk", true, {{REG_STARTUP0, "wakeup_clk_sel_cr", "01"}},
     "usr_clk"},
    {F::NW2, REG_STARTUP0, "done_cycle", "111", true, {{REG_STARTUP0, "done_cycle", "1111"}}, "111"},
    {F::NW2, REG_STARTUP1, "non_jtag_persist", "spix1/x2", true,
     {{REG_STARTUP1, "persist_spi", "1"}, {REG_STARTUP1, "persist_pcmx32", "0"}, {REG_STARTUP1, "persist_pcmx16", "0"},
      {REG_STARTUP1, "persist_pcmx8", "0"}}, "spix1/x2"},
    {F::NW2, REG_STARTUP1, "non_jtag_persist", "spix4", true, {{REG_STARTUP1, "persist_spi", "1"}}, "spix4"},
    {F::NW2, REG_STARTUP1, "non_jtag_persist", "pcmx32", true,
     {{REG_STARTUP1, "persist_spi", "0"}, {REG_STARTUP1, "persist_pcmx32", "1"}}, "pcmx32"},
};

TEST_F(MapsNw, LinkedSettings) {
  for (const Linked& c : kLinked) {
    SCOPED_TRACE(std::string(FamilyName(c.family)) + " " + c.option + "=" + c.value);
    // A new object for each row, so no setting of an earlier row can satisfy or disturb the checks
    // of a later one.
    auto reg = MakeConfigReg(c.family);
    // Goes through the virtual call with an option text, so the family's own handling of linked
    // fields runs.
    EXPECT_EQ(reg->SetFieldValue(c.type, c.option, c.value, false), c.ok);
    // The stored bits are checked before the option is read back, because reading is not free of
    // effects: a conflicting persist setting, for instance, is cleared by the read.
    for (const auto& [type, field, bits] : c.stored) EXPECT_EQ(Raw(*reg, type, field), bits) << field;
    // Rows with a null text skip the read. Where it is given, the read must succeed even if the
    // setting was refused: NW2 refuses 44MHz for mclk_freq but has set osc_div3_switch, so the
    // clock then reads as 44MHz.
    if (c.reads) {
      std::string v;
      EXPECT_TRUE(reg->GetFieldValue(c.type, c.option, v, false));
      EXPECT_EQ(v, c.reads);
    }
  }
}

// The 44 MHz switches and sync_ext_done are cleared by a reset of CTRL0 and
// CTRL1, which themselves keep their fields.
TEST_F(MapsNw, Nw5ResetOfCtrlClearsTheSwitches) {
  auto reg = MakeConfigReg(F::NW5);
  // Sets sync_ext_done in STARTUP0 as a side effect, which gives the reset of CTRL0 something to
  // clear in another register.
  ASSERT_TRUE(reg->SetFieldValue(REG_CTRL0, "cascade_mode", "bypass", false));
  // Written as raw bits through the base class, so that no clock setting is involved and the
  // family's linked handling does not interfere.
  ASSERT_TRUE(reg->ConfigReg::SetFieldValue(REG_CTRL1, "osc_div3_switch", "1", true));
  ASSERT_TRUE(reg->SetFieldValue(REG_CTRL1, "ecc_freq", "44MHz", false));
  // Resetting one register reaches into others: it clears sync_ext_done in STARTUP0 and
  // osc_div3_switch in CTRL1, but not the ECC switch, which belongs to CTRL1's reset.
  reg->ResetReg(REG_CTRL0);
  // The field keeps 01 instead of going back to 00, so after this call the cascade mode and its
  // companion no longer agree.
  EXPECT_EQ(Raw(*reg, REG_CTRL0, "cascade_mode"), "01");
  EXPECT_EQ(Raw(*reg, REG_STARTUP0, "sync_ext_done"), "0");
  EXPECT_EQ(Raw(*reg, REG_CTRL1, "osc_div3_switch"), "0");
  EXPECT_EQ(Raw(*reg, REG_STARTUP1, "ecc_div3_switch"), "1");
  reg->ResetReg(REG_CTRL1);
  EXPECT_EQ(Raw(*reg, REG_STARTUP1, "ecc_div3_switch"), "0");
  EXPECT_EQ(Raw(*reg, REG_CTRL1, "ecc_freq"), "0011111");
}

// Reading FEATURE_ROW derives sample_edge from the CTRL0 clock.
TEST_F(MapsNw, FeatureRowSampleEdgeFromClock) {
  // The expected words follow from two bits. From 22MHz upward sample_edge is set, which is bit 7
  // and turns 0xFFFFFF00 into 0xFFFFFF80. The external clock also sets usrclk_switch_feature at
  // bit 2, which gives 0xFFFFFF84.
  struct {
    F family;
    const char* clock;
    const char* last_word;
  } const cases[] = {
      {F::NW5, "2MHz", "0xFFFFFF00"},     {F::NW5, "11MHz", "0xFFFFFF00"},
      {F::NW5, "22MHz", "0xFFFFFF80"},    {F::NW5, "33MHz", "0xFFFFFF80"},
      {F::NW2A100P, "33MHz", "0xFFFFFF80"}, {F::NW2A100P, "11MHz", "0xFFFFFF00"},
      {F::NW2P35, "ext_clk", "0xFFFFFF84"}, {F::NW2P35, "22MHz", "0xFFFFFF80"},
      {F::NW2P55, "ext_clk", "0xFFFFFF84"}, {F::NW2P55, "5MHz", "0xFFFFFF00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(FamilyName(c.family)) + " " + c.clock);
    auto reg = MakeConfigReg(c.family);
    ASSERT_TRUE(reg->SetFieldValue(REG_CTRL0, "mclk_freq", c.clock, false));
    // The read itself updates sample_edge from the clock chosen above, so it has to come after the
    // setting.
    const std::string words = Words(Value(*reg, REG_FEATURE_ROW));
    // Keeps the last word: "0x" and eight digits are 10 characters.
    EXPECT_EQ(words.substr(words.size() - 10), c.last_word);
    std::string v;
    // The clock must still read as it was set after the row has been derived from it.
    ASSERT_TRUE(reg->GetFieldValue(REG_CTRL0, "mclk_freq", v, false));
    EXPECT_EQ(v, c.clock);
  }
  auto p35 = MakeConfigReg(F::NW2P35);
  ASSERT_TRUE(p35->SetFieldValue(REG_CTRL0, "mclk_freq", "ext_clk", false));
  std::string v;
  // The base class sees the divider alone, and its bits 0011111 decode as 2MHz. Only the family's
  // own read also looks at the switch in FEATURE_ROW and answers ext_clk.
  ASSERT_TRUE(p35->ConfigReg::GetFieldValue(REG_CTRL0, "osc_freq_div", v, false));
  EXPECT_EQ(v, "2MHz");
}

TEST_F(MapsNw, Nw5FieldPresence) {
  // Names are matched as they are written, so a leading "~" makes a different field. The query
  // also answers true for non_jtag_persist, which settings store in the separate persist fields.
  struct {
    F family;
    RegType type;
    const char* name;
    bool present;
  } const cases[] = {
      {F::NW5, REG_STARTUP1, "non_jtag_persist", true}, {F::NW5, REG_CTRL0, "debug_mode", true},
      {F::NW5, REG_CTRL0, "bg_en_chop", false},           {F::NW2A100P, REG_CTRL1, "xadc0_usr_en", false},
      {F::NW2A100P, REG_CTRL1, "reserved3", false},       {F::NW2A100P, REG_CTRL1, "cfgmd_done_o", true},
      {F::NW2A100P, REG_CTRL0, "debug_mode", false},      {F::NW2A100P, REG_CTRL0, "bg_en_chop", true},
      {F::NW2A100P, REG_STARTUP1, "non_jtag_persist", true}, {F::NW2P35, REG_CTRL2, "mcu_jtag_enable_n", true},
      {F::NW2P35, REG_CTRL2, "dualboot_num", false},      {F::NW2P55, REG_CTRL2, "dualboot_num", true},
      {F::NW2P35, REG_FEATURE_ROW, "usrclk_switch_feature", true}, {F::NW2P35, REG_MFG, "~usrclk_sel_n_i", false},
      {F::NW2P55, REG_MFG, "~usrclk_sel_n_i", false},     {F::NW5, REG_MFG, "~usrclk_sel_n_i", true},
  };
  for (const auto& c : cases) {
    auto reg = MakeConfigReg(c.family);
    EXPECT_EQ(reg->HasField(c.type, c.name), c.present) << FamilyName(c.family) << " " << c.name;
  }
  // MFG of NW2P35 has one usrclk_sel_n_i, at bit 63.
  auto p35 = MakeConfigReg(F::NW2P35);
  ASSERT_TRUE(p35->SetFieldValue(REG_MFG, "usrclk_sel_n_i", "1", true));
  // The bit text starts with the top bit, so index 0 of this 64-bit register is bit 63.
  EXPECT_EQ(Value(*p35, REG_MFG)[0], '1');
}

// Phase defaults as the user sees them, three bits without the leading 1 of the stored field. The
// NW2A100P values match its STARTUP0 word 0x00344D50, where bits 18 to 3 read 1000 1001 1010 1010:
// 000 for done, 001 for goe and 010 for the other two.
TEST_F(MapsNw, Nw5PhaseDefaults) {
  struct {
    F family;
    const char* option;
    const char* value;
  } const cases[] = {
      {F::NW5, "gsrn_cycle", "011"},      {F::NW5, "done_cycle", "000"},
      {F::NW2A100P, "gsrn_cycle", "010"}, {F::NW2A100P, "gwe_cycle", "010"},
      {F::NW2A100P, "goe_cycle", "001"},  {F::NW2A100P, "done_cycle", "000"},
  };
  for (const auto& c : cases) {
    auto reg = MakeConfigReg(c.family);
    std::string v;
    ASSERT_TRUE(reg->GetFieldDefault(REG_STARTUP0, c.option, v, false));
    EXPECT_EQ(v, c.value) << FamilyName(c.family) << " " << c.option;
  }
}

// A whole-register write of NW2A100P CTRL1 fills the 11 fields in order.
TEST_F(MapsNw, Nw2a100pCtrl1WholeValue) {
  auto reg = MakeConfigReg(F::NW2A100P);
  // One string per field, from the top bit down. The fifth is reserved4, the eighth ecc_freq and
  // the tenth sec_option, so a field list with a wrong width or order would hand different bits to
  // the reads below.
  const std::string bits = "10" "1" "01" "1" "00100" "0" "000000001" "0000011" "1" "10" "1";
  ASSERT_EQ(bits.size(), 32u);
  ASSERT_TRUE(reg->SetRegValue(REG_CTRL1, bits));
  EXPECT_EQ(Raw(*reg, REG_CTRL1, "reserved4"), "00100");
  EXPECT_EQ(Raw(*reg, REG_CTRL1, "ecc_freq"), "0000011");
  EXPECT_EQ(Raw(*reg, REG_CTRL1, "sec_option"), "10");
  // A value of 33 bits is refused and reported, not cut to the register's width.
  EXPECT_FALSE(reg->SetRegValue(REG_CTRL1, bits + "0"));
  EXPECT_NE(cfgtest::MessageWithKey("PRG-5103"), "");
}

TEST_F(MapsNw, Mz6Tables) {
  auto nw5 = MakeConfigReg(F::NW5);
  auto reg = MakeConfigReg(F::MZ6);
  // Register and field pairs in the order in which the tables are walked. The comparison is exact,
  // so a further encoded field fails it just as a missing one does.
  std::vector<std::pair<RegType, std::string>> encoded;
  for (const auto& [type, tables] : reg->option_encode)
    for (const auto& [field, values] : tables) encoded.emplace_back(type, field);
  EXPECT_EQ(encoded, (std::vector<std::pair<RegType, std::string>>{{REG_CTRL0, "cascade_mode"},
                                                                    {REG_CTRL0, "osc_freq_div"},
                                                                    {REG_CTRL1, "sec_option"},
                                                                    {REG_STARTUP0, "wakeup_clk_sel_cr"},
                                                                    {REG_FEATURE_ROW, "boot_mode"}}));
  EXPECT_EQ(Value(*reg, REG_TRIM2), Value(*nw5, REG_TRIM2));
  EXPECT_EQ(reg->reg_map[REG_TRIM2].size(), nw5->reg_map[REG_TRIM2].size());
  // The bits 0111111 also stand for 66MHz, which is marked by spi_66m_mode, so the table has to
  // give the slower clock. 44MHz has divider bits of its own here and decodes directly.
  EXPECT_EQ(reg->DecodeOptionValue(REG_CTRL0, "osc_freq_div", "0111111"), "2MHz");
  EXPECT_EQ(reg->EncodeOptionValue(REG_CTRL0, "osc_freq_div", "44MHz"), "0000010");
  EXPECT_EQ(reg->DecodeOptionValue(REG_CTRL0, "osc_freq_div", "0000010"), "44MHz");
  std::string v;
  // Read from a register nobody has written, so this is the after-reset boot mode turned into its
  // option name.
  ASSERT_TRUE(reg->GetFieldValue(REG_FEATURE_ROW, "boot_mode", v, false));
  EXPECT_EQ(v, "mspix1");
  EXPECT_EQ(reg->option_alias[REG_STARTUP0]["startup_clk_sel"], "wakeup_clk_sel_cr");
  // Checks that the alias also works for writing: the bits must appear in wakeup_clk_sel_cr.
  ASSERT_TRUE(reg->SetFieldValue(REG_STARTUP0, "startup_clk_sel", "usr_clk", false));
  EXPECT_EQ(Raw(*reg, REG_STARTUP0, "wakeup_clk_sel_cr"), "01");
  EXPECT_EQ(reg->option_desc.size(), 28u);
  EXPECT_EQ(reg->option_desc.count("non_jtag_persist"), 1u);
  // The pin goes by its long name here but keeps the text that NW5 has under "jtag".
  EXPECT_EQ(reg->option_desc["tdi_tms_tck_tdo"], nw5->option_desc["jtag"]);
  EXPECT_EQ(reg->option_help.size(), 46u);
  EXPECT_EQ(reg->option_help["hswapen"], "enable: set io in tri-state\ndisable: set io in weak pull up");
  EXPECT_EQ(reg->inst_map, nw5->inst_map);
  // One pin setting, also reached as "jtag"; "gpio" rather than "reserved".
  ASSERT_EQ(reg->pin_map.size(), 1u);
  ASSERT_TRUE(reg->SetPinMode("jtag", "gpio"));
  // Starts as true, so the query has to write false. The mode was set through the short name and
  // is read through the long one, which shows that both reach the same setting.
  bool dedicated = true;
  ASSERT_TRUE(reg->GetPinPersist("tdi_tms_tck_tdo", dedicated));
  EXPECT_FALSE(dedicated);
  ASSERT_TRUE(reg->GetPinMode("jtag", v));
  EXPECT_EQ(v, "gpio");
  // The default mode is kept apart from the current one, so it still answers "dedicate" after the
  // pin has become "gpio".
  ASSERT_TRUE(reg->GetPinModeDefault("jtag", v));
  EXPECT_EQ(v, "dedicate");
  // A pin name this family does not know is refused with a message, although other families answer
  // for it.
  EXPECT_FALSE(reg->GetPinPersist("spix4", dedicated));
  EXPECT_NE(cfgtest::MessageWithKey("PRG-5104"), "");
  EXPECT_FALSE(reg->GetPinPersist("JTAG", dedicated));  // the user name is spelt exactly
  // STARTUP1 lists its described fields like any register (no combined value).
  std::vector<std::string> names;
  ASSERT_TRUE(reg->GetFieldNames(REG_STARTUP1, names, true, false));
  EXPECT_EQ(names.size(), 6u);
}

// Resetting CTRL0 clears the companions of the clock and cascade settings.
TEST_F(MapsNw, Mz6ResetOfCtrl0) {
  auto reg = MakeConfigReg(F::MZ6);
  // Leaves spi_66m_mode and spi_neg_mode set in FEATURE_ROW, the two companions that the reset has
  // to clear.
  ASSERT_TRUE(reg->SetFieldValue(REG_CTRL0, "mclk_freq", "66MHz", false));
  ASSERT_TRUE(reg->SetFieldValue(REG_CTRL0, "cascade_mode", "bypass", false));
  // Clears fields in FEATURE_ROW and STARTUP0, while bypass_mode in CTRL0 itself stays set.
  reg->ResetReg(REG_CTRL0);
  EXPECT_EQ(Raw(*reg, REG_FEATURE_ROW, "spi_66m_mode"), "0");
  EXPECT_EQ(Raw(*reg, REG_FEATURE_ROW, "spi_neg_mode"), "0");
  EXPECT_EQ(Raw(*reg, REG_STARTUP0, "sync_ext_done"), "0");
  EXPECT_EQ(Raw(*reg, REG_CTRL0, "bypass_mode"), "1");
  std::string v;
  EXPECT_FALSE(reg->GetFieldValue(REG_CTRL0, "cascade_mode", v, false));  // bypass without sync_ext_done
  // The failed read still returns the mode found in the register, so a caller has to check the
  // result and not just the text.
  EXPECT_EQ(v, "bypass");
  // The divider bits 0111111 belong to both 66MHz and 2MHz. With spi_66m_mode cleared by the
  // reset, they now read as 2MHz.
  ASSERT_TRUE(reg->GetFieldValue(REG_CTRL0, "mclk_freq", v, false));
  EXPECT_EQ(v, "2MHz");
}

TEST_F(MapsNw, Nw2Tables) {
  auto reg = MakeConfigReg(F::NW2);
  auto nw5 = MakeConfigReg(F::NW5);
  EXPECT_EQ(reg->inst_map, nw5->inst_map);
  EXPECT_EQ(reg->inst_map.count("read_ctrl3"), 0u);
  EXPECT_EQ(reg->option_desc.size(), 15u);
  EXPECT_EQ(reg->option_help.size(), 46u);
  EXPECT_EQ(reg->option_help["startup_clk_sel"],
            "cclk: select cclk as startup clock\nusr_clk: select usr_clk as startup clock\n"
            "tck: select tck as startup clock\n2MHz: select 2MHz clock as startup clock");
  EXPECT_EQ(reg->option_encode[REG_CTRL]["done_overload"].size(), 3u);  // base rows stay
  EXPECT_EQ(reg->DecodeOptionValue(REG_CTRL1, "ecc_freq", "0011111"), "2MHz");
  // Six rows as on the NW5 line: 44MHz has none, because it shares its bits with 2MHz.
  EXPECT_EQ(reg->option_decode[REG_CTRL1]["ecc_freq"].size(), 6u);
  EXPECT_EQ(reg->DecodeOptionValue(REG_CTRL0, "cascade_mode", "01"), "bypass");
  EXPECT_EQ(reg->idcode, "");
  // The pin flag "spix4" follows non_jtag_persist and is not listed.
  std::vector<std::string> pins;
  reg->GetPinNames(pins);
  // Compared with the exact list, so a pin that newly shows up here fails, as does a change in the
  // order.
  EXPECT_EQ(pins, (std::vector<std::string>{"done", "initn", "jtag", "programn"}));
  // The flag is never set directly: choosing an SPI width for the combined option is enough to
  // make the query below answer true.
  ASSERT_TRUE(reg->SetFieldValue(REG_STARTUP1, "non_jtag_persist", "spix1/x2", false));
  bool flag = false;
  ASSERT_TRUE(reg->GetPinPersist("spix4", flag));
  EXPECT_TRUE(flag);
  ASSERT_TRUE(reg->SetPinMode("jtag", "gpio"));
  std::string mode;
  ASSERT_TRUE(reg->GetPinMode("jtag", mode));
  EXPECT_EQ(mode, "gpio");
  // The MFG field usrclk_sel_n_i reached by name is the one at bit 63.
  ASSERT_TRUE(reg->SetFieldValue(REG_MFG, "usrclk_sel_n_i", "1", true));
  const std::string mfg = Value(*reg, REG_MFG);
  EXPECT_EQ(mfg[0], '1');
  // Index 1 to 55 covers bits 62 to 8. The low byte is left out because it holds the match code,
  // which is not zero.
  EXPECT_EQ(mfg.substr(1, 55).find('1'), std::string::npos);  // bit 51 and the rest untouched
}

// NW2 derives sample_edge from the MHz number of the decoded clock: above 22.
TEST_F(MapsNw, Nw2FeatureRowSampleEdge) {
  // The limit differs from the NW5 line: 22MHz gives 0 here, while the same clock sets the edge
  // there.
  struct {
    const char* clock;
    const char* sample_edge;
  } const cases[] = {{"2MHz", "0"}, {"22MHz", "0"}, {"33MHz", "1"}, {"11MHz", "0"}};
  for (const auto& c : cases) {
    auto reg = MakeConfigReg(F::NW2);
    ASSERT_TRUE(reg->SetFieldValue(REG_CTRL0, "mclk_freq", c.clock, false));
    const std::string bits = Value(*reg, REG_FEATURE_ROW);
    // Index 88 is 24 characters into the third word, which is bit 7 of that word.
    EXPECT_EQ(bits.substr(88, 1), c.sample_edge) << c.clock;
  }
  // A persist conflict is reported and cleared to "none".
  auto reg = MakeConfigReg(F::NW2);
  // Both bits are written raw through the base class, because the combined option selects one port
  // at a time and would not leave two of them set.
  ASSERT_TRUE(reg->ConfigReg::SetFieldValue(REG_STARTUP1, "persist_spi", "1", true));
  ASSERT_TRUE(reg->ConfigReg::SetFieldValue(REG_STARTUP1, "persist_pcmx32", "1", true));
  std::string v;
  // The read finds the conflict, reports it, clears the persist bits and fails, but still delivers
  // a usable text. The register is checked afterwards for that reason: before this call both bits
  // were set.
  EXPECT_FALSE(reg->GetFieldValue(REG_STARTUP1, "non_jtag_persist", v, false));
  EXPECT_EQ(v, "none");
  EXPECT_EQ(Words(Value(*reg, REG_STARTUP1)), "0x00000000");
  EXPECT_NE(cfgtest::MessageWithKey("PRG-5105"), "");
}

TEST_F(MapsNw, Mz5Tables) {
  // The reference for this test: MZ5 takes over TR7's instructions, aliases and help texts, and
  // the checks below separate what is shared from what it replaces.
  auto tr7 = MakeConfigReg(F::TR7);
  auto reg = MakeConfigReg(F::MZ5);
  EXPECT_EQ(reg->inst_map, tr7->inst_map);
  EXPECT_EQ(reg->inst_map.size(), 12u);
  EXPECT_EQ(reg->pin_map.size(), tr7->pin_map.size());
  EXPECT_EQ(reg->option_alias, tr7->option_alias);
  EXPECT_EQ(reg->option_help, tr7->option_help);
  // The extra trim register must not leak into the family it was added to.
  EXPECT_EQ(tr7->reg_map.count(REG_TRIM_EXTRA), 0u);
  EXPECT_EQ(reg->EncodeOptionValue(REG_CTRL, "osc_freq_div", "66MHz"), "00001");
  EXPECT_EQ(reg->DecodeOptionValue(REG_CTRL, "osc_freq_div", "00010"), "44MHz");
  std::vector<std::string> values;
  ASSERT_TRUE(reg->GetFieldOptions(REG_CTRL, "mclk_freq_div", values));
  // The first and last names are checked along with the count, so the order from slow to fast is
  // covered at its ends.
  EXPECT_EQ(values.size(), 12u);
  EXPECT_EQ(values.front(), "2.5MHz");
  EXPECT_EQ(values.back(), "66MHz");
  // The aliases are the same as TR7's, but this option has no encodings here, so asking for its
  // choices fails.
  EXPECT_FALSE(reg->GetFieldOptions(REG_CTRL, "stateholdio", values));
  EXPECT_EQ(reg->option_encode[REG_FEATURE_ROW]["boot_mode"], tr7->option_encode[REG_FEATURE_ROW]["boot_mode"]);
  EXPECT_EQ(reg->option_desc.size(), 17u);
  EXPECT_EQ(reg->option_desc.count("stateholdio"), 0u);
  EXPECT_EQ(reg->option_desc["sample_edge"], "sample_edge selection");
  EXPECT_EQ(reg->option_desc["persist_bit"], "configuration port persistence bit");
  // False until a divider has been chosen. The check has to come before the setting, which turns
  // the answer to true.
  EXPECT_FALSE(reg->HasCustomMclkFreqDiv());
  ASSERT_TRUE(reg->SetFieldValue(REG_CTRL, "mclk_freq_div", "10MHz", false));
  EXPECT_TRUE(reg->HasCustomMclkFreqDiv());
  // Field names with spaces and brackets are names like any other.
  ASSERT_TRUE(reg->SetFieldValue(REG_TRIM, "LVDSi R100 trim", "101", true));
  // The index is part of the field name. Setting this one flag gives 0x00000080, so it sits at bit
  // 7 of the status register.
  ASSERT_TRUE(reg->SetFieldValue(REG_STATUS, "pll_lock[1]", "1", true));
  EXPECT_EQ(Words(Value(*reg, REG_STATUS)), "0x00000080");
  // The IDCODE pattern and mask come back with every reset.
  const std::string pattern = reg->idcode;
  EXPECT_EQ(pattern.size(), 32u);
  EXPECT_EQ(reg->idcode_mask.size(), 32u);
  // The pattern is MZ5's own, while the mask is the one TR7 uses.
  EXPECT_NE(pattern, tr7->idcode);
  reg->idcode.clear();
  reg->idcode_mask.clear();
  // Without emptying both texts first, a reset that left them alone would pass as well.
  reg->Reset();
  EXPECT_EQ(reg->idcode, pattern);
  EXPECT_EQ(reg->idcode_mask, tr7->idcode_mask);
  // The LVDSi trim was changed above, so this also shows that the same reset brings the trim
  // register back to its default.
  EXPECT_EQ(Words(Value(*reg, REG_TRIM)), "0x00000043");
}

// The MZ5 clock divider drives the SPI 66 MHz mode and the sample edge.
TEST_F(MapsNw, Mz5ClockAndSampleEdge) {
  // The expectations follow one object through three steps: choose the divider, ask for "rising",
  // then ask for the default edge. 66MHz sets the special SPI mode and leaves the edge at 0, while
  // 44MHz forces the edge to 1.
  struct {
    const char* divider;
    const char* spi66;
    const char* edge;        // sample_edge after the divider (start "0")
    const char* edge_set;    // sample_edge after setting "rising"
    const char* edge_default;
  } const cases[] = {
      {"66MHz", "1", "0", "0", "rising"},
      {"44MHz", "0", "1", "1", "falling"},  // "rising" is overridden to falling
      {"10MHz", "0", "0", "0", "rising"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.divider);
    auto reg = MakeConfigReg(F::MZ5);
    ASSERT_TRUE(reg->SetFieldValue(REG_CTRL, "mclk_freq_div", c.divider, false));
    EXPECT_EQ(Raw(*reg, REG_FEATURE_ROW, "spi_66m_mode"), c.spi66);
    EXPECT_EQ(Raw(*reg, REG_FEATURE_ROW, "sample_edge"), c.edge);
    // The setting reports success even when the clock overrides it: at 44MHz the stored bit is 1,
    // which means falling, so a caller who needs the real edge has to read it back.
    ASSERT_TRUE(reg->SetFieldValue(REG_FEATURE_ROW, "sample_edge", "rising", false));
    EXPECT_EQ(Raw(*reg, REG_FEATURE_ROW, "sample_edge"), c.edge_set);
    std::string v;
    // The default is not a constant either. It follows the divider, so it answers "falling" at
    // 44MHz and "rising" for the other two.
    ASSERT_TRUE(reg->GetFieldDefault(REG_FEATURE_ROW, "sample_edge", v, false));
    EXPECT_EQ(v, c.edge_default);
  }
  // A divider the table lacks changes nothing else.
  auto reg = MakeConfigReg(F::MZ5);
  // Unlike the refused 44MHz on NW2, which does set its switch, a refused divider here must leave
  // the linked fields in FEATURE_ROW at their after-reset value.
  EXPECT_FALSE(reg->SetFieldValue(REG_CTRL, "mclk_freq_div", "5MHz", false));
  EXPECT_EQ(Words(Value(*reg, REG_FEATURE_ROW)), "0xFFDD66BB 0x22FFFFFE 0x42FFFFFF 0xFFFFFFFF");
}

// A generator's private copy: reading FEATURE_ROW or non_jtag_persist from a
// clone changes the clone only.
TEST_F(MapsNw, PrivateCopyKeepsTheOriginal) {
  // The copy must own its fields, because reads can write: deriving sample_edge or clearing a
  // persist conflict in a shared object would change it for other users.
  auto shared = MakeConfigReg(F::NW2P35);
  auto copy = shared->Clone();
  ASSERT_TRUE(copy->SetFieldValue(REG_CTRL0, "mclk_freq", "33MHz", false));
  // Three words of 10 characters with blanks between them put the last one at index 22.
  EXPECT_EQ(Words(Value(*copy, REG_FEATURE_ROW)).substr(22), "0xFFFFFF80");
  // Read as raw bits, so the check itself cannot trigger the derivation on the original.
  EXPECT_EQ(Raw(*shared, REG_FEATURE_ROW, "sample_edge"), "0");
  EXPECT_EQ(Raw(*shared, REG_CTRL0, "osc_freq_div"), "0011111");
  // Sets up a conflict in the copy alone, with two persist bits that the combined option would not
  // allow together.
  ASSERT_TRUE(copy->ConfigReg::SetFieldValue(REG_STARTUP1, "persist_spi", "1", true));
  ASSERT_TRUE(copy->ConfigReg::SetFieldValue(REG_STARTUP1, "persist_pcmx8", "1", true));
  std::string v;
  EXPECT_FALSE(copy->GetFieldValue(REG_STARTUP1, "non_jtag_persist", v, false));
  EXPECT_EQ(v, "none");
  // The failed read has cleared the bit, which shows that the copy was changed by being read.
  EXPECT_EQ(Raw(*copy, REG_STARTUP1, "persist_spi"), "0");
  EXPECT_NE(cfgtest::MessageWithKey("PRG-5105"), "");
  // The original never had the conflict, so the same read succeeds there and answers "none"
  // because nothing is set.
  ASSERT_TRUE(shared->GetFieldValue(REG_STARTUP1, "non_jtag_persist", v, false));
  EXPECT_EQ(v, "none");
}

}  // namespace
