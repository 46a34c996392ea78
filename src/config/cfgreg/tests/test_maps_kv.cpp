// Register maps of KV7000, KV9000 and KV9100: layouts, after-reset values,
// instruction tables, option listings and the linked-field cases of each
// family.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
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

// These names feed the failure messages. The default branch takes the enumerators outside the
// three families under test, such as NW5, which two tests use as a reference.
const char* FamilyName(F f) {
  switch (f) {
    case F::KV7000: return "KV7000";
    case F::KV9000: return "KV9000";
    case F::KV9100: return "KV9100";
    default: return "?";
  }
}

// A failed read is recorded but does not stop the test, so the caller then compares whatever text
// was left in bits. The call goes through the object's own family rules, and for a KV7000
// FEATURE_ROW that means the read may also write sample_edge.
std::string Value(ConfigReg& reg, RegType type) {
  std::string bits;
  EXPECT_TRUE(reg.GetRegValue(type, bits)) << ConfigReg::RegTypeName(type);
  return bits;
}

// The qualified call to ConfigReg::GetFieldValue switches off virtual dispatch, so the stored bits
// come back without any family translation. That matters where the two views differ: after
// done_cycle is set to 011 on KV9000, this helper returns 1011 while the virtual read returns 011.
std::string Raw(ConfigReg& reg, RegType type, const std::string& field) {
  std::string v;
  EXPECT_TRUE(reg.ConfigReg::GetFieldValue(type, field, v, true)) << field;
  return v;
}

// Unlike Raw, this goes through the virtual call and asks for the option text instead of bits.
// Passing expect_ok as false states that the read must fail, and the text is still returned
// because some refused reads fill it in, such as "none" after a persist conflict.
std::string Read(ConfigReg& reg, RegType type, const std::string& name, bool expect_ok = true) {
  std::string v;
  EXPECT_EQ(reg.GetFieldValue(type, name, v, false), expect_ok) << name;
  return v;
}

bool PinFlag(ConfigReg& reg, const std::string& name) {
  bool flag = false;
  EXPECT_TRUE(reg.GetPinPersist(name, flag)) << name;
  return flag;
}

std::string Zeros(size_t n) { return std::string(n, '0'); }
std::string Ones(size_t n) { return std::string(n, '1'); }

class MapsKv : public ::testing::Test {
 protected:
  // Captured messages outlive a test, so they are dropped here. Otherwise a key reported by an
  // earlier test could satisfy a MessageWithKey check in a later one.
  void SetUp() override { cfgtest::ClearMessages(); }
};

// ---- layouts ----

struct Layout {
  F family;
  RegType type;
  // Total bits of the register, which must equal the sum of the default_bits lengths of its
  // fields.
  size_t width;
  // Number of entries in the field list, with the reserved ones counted too. Splitting or merging
  // a reserved gap therefore changes this number even though the width stays the same.
  size_t fields;
};

// The table is also the complete list of register types per family, because RegisterLayouts
// collects its rows and compares them with GetRegTypes. A register added to a family needs a row
// here, and one it lacks must have none: KV9000 has 22 rows against 23 for the others because it
// has no REG_TRIM3.
const Layout kLayouts[] = {
    {F::KV7000, REG_STATUS0, 32, 29},     {F::KV7000, REG_STATUS1, 32, 20},  {F::KV7000, REG_STATUS2, 32, 12},
    {F::KV7000, REG_CTRL0, 32, 24},       {F::KV7000, REG_CTRL1, 32, 9},     {F::KV7000, REG_CTRL2, 32, 11},
    {F::KV7000, REG_STARTUP0, 32, 14},    {F::KV7000, REG_STARTUP1, 32, 5},  {F::KV7000, REG_TRIM0, 32, 5},
    {F::KV7000, REG_TRIM1, 32, 8},        {F::KV7000, REG_TRIM2, 32, 7},     {F::KV7000, REG_TRIM3, 32, 6},
    {F::KV7000, REG_TRIM_MASK, 32, 1},    {F::KV7000, REG_MFG, 64, 10},      {F::KV7000, REG_MFG_KEY, 265, 3},
    {F::KV7000, REG_USERCODE0, 32, 1},    {F::KV7000, REG_USERCODE1, 32, 1}, {F::KV7000, REG_USERCODE2, 32, 1},
    {F::KV7000, REG_GCRC, 32, 1},         {F::KV7000, REG_FEATURE_ROW, 96, 8},
    {F::KV7000, REG_CRC, 16, 1},          {F::KV7000, REG_USERCODE, 32, 1},  {F::KV7000, REG_IDCODE, 32, 1},

    {F::KV9000, REG_STATUS0, 32, 29},     {F::KV9000, REG_STATUS1, 32, 20},  {F::KV9000, REG_STATUS2, 32, 10},
    {F::KV9000, REG_CTRL0, 32, 23},       {F::KV9000, REG_CTRL1, 32, 13},    {F::KV9000, REG_CTRL2, 32, 4},
    {F::KV9000, REG_STARTUP0, 32, 14},    {F::KV9000, REG_STARTUP1, 32, 6},  {F::KV9000, REG_TRIM0, 32, 5},
    {F::KV9000, REG_TRIM1, 32, 7},        {F::KV9000, REG_TRIM2, 32, 6},     {F::KV9000, REG_TRIM_MASK, 32, 1},
    {F::KV9000, REG_MFG, 64, 11},         {F::KV9000, REG_MFG_KEY, 265, 3},  {F::KV9000, REG_USERCODE0, 32, 1},
    {F::KV9000, REG_USERCODE1, 32, 1},    {F::KV9000, REG_USERCODE2, 32, 1}, {F::KV9000, REG_GCRC, 32, 1},
    {F::KV9000, REG_FEATURE_ROW, 96, 6},  {F::KV9000, REG_CRC, 16, 1},       {F::KV9000, REG_USERCODE, 32, 1},
    {F::KV9000, REG_IDCODE, 32, 1},

    {F::KV9100, REG_STATUS0, 32, 29},     {F::KV9100, REG_STATUS1, 32, 20},  {F::KV9100, REG_STATUS2, 32, 10},
    {F::KV9100, REG_CTRL0, 32, 24},       {F::KV9100, REG_CTRL1, 32, 13},    {F::KV9100, REG_CTRL2, 32, 6},
    {F::KV9100, REG_STARTUP0, 32, 14},    {F::KV9100, REG_STARTUP1, 32, 6},  {F::KV9100, REG_TRIM0, 32, 7},
    {F::KV9100, REG_TRIM1, 32, 7},        {F::KV9100, REG_TRIM2, 32, 7},     {F::KV9100, REG_TRIM3, 32, 8},
    {F::KV9100, REG_TRIM_MASK, 32, 1},    {F::KV9100, REG_MFG, 64, 10},      {F::KV9100, REG_MFG_KEY, 265, 3},
    {F::KV9100, REG_USERCODE0, 32, 1},    {F::KV9100, REG_USERCODE1, 32, 1}, {F::KV9100, REG_USERCODE2, 32, 1},
    {F::KV9100, REG_GCRC, 32, 1},         {F::KV9100, REG_FEATURE_ROW, 96, 6},
    {F::KV9100, REG_CRC, 16, 1},          {F::KV9100, REG_USERCODE, 32, 1},  {F::KV9100, REG_IDCODE, 32, 1},
};

// Every register of the three maps: the stated width and field count, no
// empty or non-binary field, and exactly the stated register types.
TEST_F(MapsKv, RegisterLayouts) {
  // Filled while the rows are checked, then used for the reverse check: the first loop proves that
  // each listed register exists, the second that the family has no register beyond the list.
  std::map<F, std::vector<RegType>> expected_types;
  for (const Layout& l : kLayouts) {
    auto reg = MakeConfigReg(l.family);
    const std::string where = std::string(FamilyName(l.family)) + " " + ConfigReg::RegTypeName(l.type);
    // This has to be an ASSERT, since the at() below would throw on a missing register and hide
    // the message that names it.
    ASSERT_TRUE(reg->reg_map.count(l.type)) << where;
    const FieldList& fields = reg->reg_map.at(l.type);
    EXPECT_EQ(fields.size(), l.fields) << where;
    size_t width = 0;
    for (const RegField& f : fields) {
      EXPECT_FALSE(f.default_bits.empty()) << where << " " << f.name;
      EXPECT_EQ(f.default_bits.find_first_not_of("01"), std::string::npos) << where << " " << f.name;
      // Each character of default_bits is one bit, so the lengths add up to the register width. A
      // field with one digit too many shifts its neighbours and shows up here as, for example, 33
      // instead of 32.
      width += f.default_bits.size();
    }
    EXPECT_EQ(width, l.width) << where;
    // The assembled value is measured separately from the defaults, because it is built from the
    // current bits of the fields.
    EXPECT_EQ(Value(*reg, l.type).size(), l.width) << where;
    expected_types[l.family].push_back(l.type);
  }
  for (auto& [family, types] : expected_types) {
    // Rows stand in reading order, so they are sorted by enum value first. The list from
    // GetRegTypes is compared as it comes, which means it must arrive in ascending order.
    std::sort(types.begin(), types.end());
    std::vector<RegType> got;
    auto reg = MakeConfigReg(family);
    ASSERT_TRUE(reg->GetRegTypes(got));
    EXPECT_EQ(got, types) << FamilyName(family);
  }
}

// Registers the families lack are refused with PRG-5101.
TEST_F(MapsKv, UnknownRegisterTypes) {
  for (F family : {F::KV7000, F::KV9000, F::KV9100}) {
    auto reg = MakeConfigReg(family);
    // These are valid RegType values that none of the three maps contains. The field name
    // "security" does exist in CTRL0 of these families, so the refusal has to come from the
    // register type and not from the name.
    for (RegType type : {REG_CTRL, REG_STARTUP, REG_TRIM, REG_STATUS3}) {
      // Cleared for each type so that a message left by the previous one cannot stand in for this
      // one. The single key check below covers the three refused calls together.
      cfgtest::ClearMessages();
      std::string v;
      EXPECT_FALSE(reg->GetFieldValue(type, "security", v, false)) << FamilyName(family);
      EXPECT_FALSE(reg->SetFieldValue(type, "security", "1", true)) << FamilyName(family);
      EXPECT_FALSE(reg->GetRegValue(type, v)) << FamilyName(family);
      EXPECT_NE(cfgtest::MessageWithKey("PRG-5101"), "") << FamilyName(family);
    }
  }
  auto kv9000 = MakeConfigReg(F::KV9000);
  std::string v;
  // REG_TRIM3 is tested apart from the loop because KV7000 and KV9100 do have it, and KV9000 alone
  // must refuse it.
  EXPECT_FALSE(kv9000->GetRegValue(REG_TRIM3, v));
}

// ---- after-reset values ----

struct ResetValue {
  F family;
  RegType type;
  // One character per bit, with the first field of the register leftmost.
  std::string bits;
};

TEST_F(MapsKv, AfterResetValues) {
  // The middle 32 bits of FEATURE_ROW after a reset, the same in all three families. What follows
  // it differs: 32 zeros on KV7000, but 24 ones and 8 zeros on KV9000 and KV9100.
  const std::string identity = "11011101101110110110011000100010";
  // The composed rows must add up to the widths in kLayouts. For MFG, 56 zeros and the match code
  // make 64 bits, and for MFG_KEY 257 zeros and its code make 265, so each match code has to be 8
  // characters long.
  const ResetValue cases[] = {
      {F::KV7000, REG_CTRL0, "00000010000111111001000000000010"},
      {F::KV7000, REG_CTRL2, "00000000000000000111110000000000"},
      {F::KV7000, REG_STARTUP0, "00000000000001000100111001100000"},
      {F::KV7000, REG_TRIM0, "00000000000000000000011010110000"},
      {F::KV7000, REG_FEATURE_ROW, Ones(32) + identity + Zeros(32)},
      {F::KV7000, REG_STATUS0, Zeros(32)},
      {F::KV7000, REG_STATUS1, Zeros(32)},
      {F::KV7000, REG_STATUS2, Zeros(32)},
      {F::KV7000, REG_CTRL1, Zeros(32)},
      {F::KV7000, REG_STARTUP1, Zeros(32)},
      {F::KV7000, REG_TRIM1, Zeros(32)},
      {F::KV7000, REG_TRIM2, Zeros(32)},
      {F::KV7000, REG_TRIM3, Zeros(32)},
      {F::KV7000, REG_TRIM_MASK, Zeros(32)},
      {F::KV7000, REG_USERCODE0, Zeros(32)},
      {F::KV7000, REG_USERCODE1, Zeros(32)},
      {F::KV7000, REG_USERCODE2, Zeros(32)},
      {F::KV7000, REG_GCRC, Zeros(32)},
      {F::KV7000, REG_MFG, Zeros(56) + arch_const::kMfgMatchCodeBits},
      {F::KV7000, REG_MFG_KEY, Zeros(257) + arch_const::kMfgKeyMatchCodeBits},

      {F::KV9000, REG_CTRL0, "10000010000011111000000000000000"},
      {F::KV9000, REG_CTRL1, "01000000000100000000000111110000"},
      {F::KV9000, REG_STARTUP0, "00000000001101000100110111010000"},
      {F::KV9000, REG_TRIM0, "00000000000000000000011010010000"},
      {F::KV9000, REG_FEATURE_ROW, Ones(32) + identity + Ones(24) + Zeros(8)},
      {F::KV9000, REG_MFG, Zeros(56) + arch_const::kMfgMatchCodeBits},
      {F::KV9000, REG_MFG_KEY, Zeros(257) + arch_const::kMfgKeyMatchCodeBits},

      {F::KV9100, REG_STARTUP0, "00000000001101000100110101010000"},
      {F::KV9100, REG_TRIM0, "00000000000000000000011010010000"},
      {F::KV9100, REG_TRIM1, "00001110110000000000000000000000"},
      {F::KV9100, REG_TRIM2, "11000000000100011000000000000000"},
      {F::KV9100, REG_TRIM3, "00000000000000000000000000100011"},
      {F::KV9100, REG_CTRL1, "01000000000100000000000111110000"},
      {F::KV9100, REG_FEATURE_ROW, Ones(32) + identity + Ones(24) + Zeros(8)},
      {F::KV9100, REG_MFG, Zeros(56) + arch_const::kMfgMatchCodeBits},
      {F::KV9100, REG_MFG_KEY, Zeros(257) + arch_const::kMfgKeyMatchCodeBits},
  };
  for (const ResetValue& c : cases) {
    auto reg = MakeConfigReg(c.family);
    // Disturb every field, then reset: the defaults must come back.
    for (auto& [type, fields] : reg->reg_map)
      for (RegField& f : fields) f.current_bits = std::string(f.default_bits.size(), '1');
    // The whole object is reset and not just the register under test, because values can depend on
    // other registers. Reading KV7000's FEATURE_ROW recomputes sample_edge from the clock in
    // CTRL0, so its last 32 bits are zero only once CTRL0 is back at 2MHz.
    reg->Reset();
    EXPECT_EQ(Value(*reg, c.type), c.bits) << FamilyName(c.family) << " " << ConfigReg::RegTypeName(c.type);
  }
}

// The three KV9100 lists that equal KV9000's, and the fields where the two
// maps part.
TEST_F(MapsKv, Kv9100AgainstKv9000) {
  auto kv9000 = MakeConfigReg(F::KV9000);
  auto kv9100 = MakeConfigReg(F::KV9100);
  // These registers must match field by field in both families. A change to one of them in one
  // family alone breaks this test, so a deliberate difference means taking the register out of
  // this list.
  for (RegType type : {REG_STATUS0, REG_STATUS1, REG_CTRL1, REG_STARTUP1, REG_TRIM_MASK, REG_MFG_KEY, REG_USERCODE0,
                       REG_USERCODE1, REG_USERCODE2, REG_GCRC, REG_FEATURE_ROW}) {
    const FieldList& a = kv9000->reg_map.at(type);
    const FieldList& b = kv9100->reg_map.at(type);
    // Equal sizes are asserted first because the loop below indexes b with the bounds of a.
    ASSERT_EQ(a.size(), b.size()) << ConfigReg::RegTypeName(type);
    for (size_t i = 0; i < a.size(); ++i) {
      // Fields are compared by position, since their order in the list decides where their bits
      // land. Two lists with the same names in another order would be different registers.
      EXPECT_EQ(a[i].name, b[i].name) << ConfigReg::RegTypeName(type);
      EXPECT_EQ(a[i].default_bits, b[i].default_bits) << ConfigReg::RegTypeName(type) << " " << a[i].name;
    }
  }
  EXPECT_EQ(kv9100->reg_map.at(REG_STATUS2).front().name, "eco_version");
  EXPECT_EQ(kv9000->reg_map.at(REG_STATUS2).front().name, "reserved");
  // FindField answers a name that the register lacks with a null pointer. KV9000 spells this
  // STATUS2 field ecc_sta, so code that serves several families cannot rely on one spelling.
  EXPECT_EQ(kv9000->FindField(REG_STATUS2, "ecc_status"), nullptr);
  EXPECT_NE(kv9000->FindField(REG_STATUS2, "ecc_sta"), nullptr);
  EXPECT_NE(kv9100->FindField(REG_CTRL0, "bg_en_chop"), nullptr);
  EXPECT_EQ(kv9000->FindField(REG_CTRL0, "bg_en_chop"), nullptr);
  EXPECT_EQ(kv9000->FindField(REG_CTRL0, "debug_mode"), nullptr);
  EXPECT_NE(kv9100->FindField(REG_CTRL2, "isolation_signal_a"), nullptr);
  EXPECT_NE(kv9000->FindField(REG_MFG, "usrclk_sel_n_i"), nullptr);
  EXPECT_EQ(kv9100->FindField(REG_MFG, "usrclk_sel_n_i"), nullptr);
  // KV9000 still stores mult_boot_en, although OptionsOffered shows that it is not among the
  // options offered for STARTUP0. Being stored and being offered are separate properties of a
  // field.
  EXPECT_EQ(Raw(*kv9000, REG_STARTUP0, "mult_boot_en"), "0");
}

// ---- instructions ----

TEST_F(MapsKv, Instructions) {
  auto kv7000 = MakeConfigReg(F::KV7000);
  auto kv9000 = MakeConfigReg(F::KV9000);
  auto kv9100 = MakeConfigReg(F::KV9100);
  EXPECT_EQ(kv7000->inst_map.size(), 48u);
  EXPECT_EQ(kv9000->inst_map.size(), 47u);
  EXPECT_EQ(kv9100->inst_map.size(), 49u);
  // The plain pointers borrow from the three owners above, which live until the end of the test.
  for (ConfigReg* reg : {kv7000.get(), kv9000.get(), kv9100.get()}) {
    for (const auto& [name, op] : reg->inst_map) {
      EXPECT_EQ(op.size(), 8u) << name;
      EXPECT_EQ(op.find_first_not_of("01"), std::string::npos) << name;
    }
    // Three instruction names share one opcode, so an opcode does not identify an instruction and
    // the table can be searched by name only.
    for (const char* mfg : {"write_mfgshift", "read_mfg", "write_mfg"}) EXPECT_EQ(reg->inst_map.at(mfg), "10000000");
    EXPECT_EQ(reg->inst_map.at("read_idcode"), "00000110");
    EXPECT_EQ(reg->inst_map.at("write_mfg_key"), "10000001");
  }
  // The rows pin down where the families part. The trim3 pair shows why a name must be looked up
  // in its own family: read_trim3 is 10100001 on KV7000, 10001011 on KV9100 and absent on KV9000.
  struct Op {
    const ConfigReg* reg;
    const char* name;
    const char* opcode;  // null: not an instruction of the family
  } ops[] = {
      {kv7000.get(), "read_trim3", "10100001"},   {kv7000.get(), "write_trim3", "10100000"},
      {kv7000.get(), "read_ctrl2", "01000101"},   {kv7000.get(), "write_hc_data", "00101000"},
      {kv7000.get(), "read_hc_data", nullptr},    {kv9000.get(), "read_hc_data", "00101001"},
      {kv9000.get(), "read_trim3", nullptr},      {kv9000.get(), "write_trim3", nullptr},
      {kv9100.get(), "read_trim3", "10001011"},   {kv9100.get(), "write_trim3", "10001010"},
  };
  for (const Op& o : ops) {
    auto it = o.reg->inst_map.find(o.name);
    if (o.opcode == nullptr) {
      EXPECT_EQ(it, o.reg->inst_map.end()) << o.name;
    } else {
      // Asserted because the next line dereferences the iterator, which is not allowed for the end
      // position.
      ASSERT_NE(it, o.reg->inst_map.end()) << o.name;
      EXPECT_EQ(it->second, o.opcode) << o.name;
    }
  }
  // KV9100: KV9000's table plus the two trim3 entries.
  auto rest = kv9100->inst_map;
  // Working on a copy, the two entries are removed and the remainder must equal KV9000's table in
  // names and opcodes. This agrees with the sizes above: 49 less 2 is 47.
  rest.erase("read_trim3");
  rest.erase("write_trim3");
  EXPECT_EQ(rest, kv9000->inst_map);
  // KV9000's entries are written over NW5's with the same opcodes.
  EXPECT_EQ(kv9000->inst_map, MakeConfigReg(F::NW5)->inst_map);
}

// ---- option listings, descriptions and help texts ----

struct Offered {
  F family;
  RegType type;
  // Expected names in the order in which GetOptionNames returns them; the comparison is not
  // sorted. An empty list means the call succeeds and offers nothing, which differs from a refused
  // register type.
  std::vector<std::string> names;
};

TEST_F(MapsKv, OptionsOffered) {
  const Offered cases[] = {
      {F::KV7000, REG_STATUS1, {"security"}},
      {F::KV7000, REG_CTRL0, {"security", "stateholdio", "mclk_freq", "cascade_mode", "osc_clk_disable"}},
      {F::KV7000,
       REG_STARTUP0,
       {"pll1_lock_wait", "pll0_lock_wait", "done_cycle", "goe_cycle", "gsrn_cycle", "gwe_cycle", "mult_boot_en"}},
      {F::KV7000, REG_STARTUP1, {"non_jtag_persist"}},
      {F::KV7000, REG_FEATURE_ROW, {"boot_mode"}},
      {F::KV7000, REG_CTRL1, {}},
      {F::KV7000, REG_TRIM0, {}},
      {F::KV7000, REG_MFG, {}},
      {F::KV9000, REG_STARTUP0, {"pll1_lock_wait", "pll0_lock_wait", "done_cycle", "goe_cycle", "gsrn_cycle", "gwe_cycle"}},
      {F::KV9000, REG_CTRL1, {}},
      {F::KV9000, REG_FEATURE_ROW, {}},
      {F::KV9000, REG_STARTUP1, {"non_jtag_persist"}},
      {F::KV9000,
       REG_CTRL0,
       {"security", "global_crc_en", "pcm_reconfig", "done_pin_override_enable", "done_pin_pull_up",
        "done_pin_override_value", "initn_pin_pull_up", "initn_pin_override_low", "osc_clk_disable"}},
      {F::KV9100,
       REG_STARTUP0,
       {"pll1_lock_wait", "pll0_lock_wait", "startup_clk_sel", "done_cycle", "goe_cycle", "gsrn_cycle", "gwe_cycle"}},
      {F::KV9100, REG_FEATURE_ROW, {}},
  };
  for (const Offered& c : cases) {
    auto reg = MakeConfigReg(c.family);
    // The list starts with a leftover entry to prove that GetOptionNames replaces the contents of
    // its output and does not append. For a row with no names, the result must be truly empty.
    std::vector<std::string> names{"stale"};
    ASSERT_TRUE(reg->GetOptionNames(c.type, names, false, false));
    EXPECT_EQ(names, c.names) << FamilyName(c.family) << " " << ConfigReg::RegTypeName(c.type);
  }
}

TEST_F(MapsKv, DescriptionsAndHelpTexts) {
  auto kv7000 = MakeConfigReg(F::KV7000);
  auto kv9000 = MakeConfigReg(F::KV9000);
  auto kv9100 = MakeConfigReg(F::KV9100);
  // Exact sizes catch entries that are added or inherited by accident, which the lookups by name
  // below would miss.
  EXPECT_EQ(kv7000->option_desc.size(), 16u);
  EXPECT_EQ(kv9000->option_desc.size(), 20u);
  EXPECT_EQ(kv9100->option_desc.size(), 18u);
  EXPECT_EQ(kv7000->option_desc.at("stateholdio"), "ghighb is active in auto_clear");
  EXPECT_EQ(kv7000->option_desc.at("pll1_lock_wait"),
            "startup flow will ignore or not begin until pll 2~4 locked state");
  // These four entries must be missing altogether on KV9000, not merely blank, which is why the
  // test counts the key instead of reading its text.
  for (const char* gone : {"cascade_mode", "mclk_freq", "mult_boot_en", "boot_mode"})
    EXPECT_EQ(kv9000->option_desc.count(gone), 0u) << gone;
  EXPECT_EQ(kv9000->option_desc.at("pll0_lock_wait"),
            "startup flow will ignore or not begin until pll 0~7 locked state");
  // KV9000 has no description for startup_clk_sel, yet its help text is checked further down.
  // Descriptions and help texts are separate tables, and a name may be in one without the other.
  EXPECT_EQ(kv9000->option_desc.count("startup_clk_sel"), 0u);
  EXPECT_EQ(kv9100->option_desc.at("startup_clk_sel"), "wakeup clock select");
  // The descriptions of these pins exist on KV9000 although PinSettings shows that the family
  // lists jtag as its one pin name. KV9100 drops them, and together with its added startup_clk_sel
  // that fits the step from 20 entries to 18.
  for (const char* pin : {"programn", "initn", "done"}) {
    EXPECT_EQ(kv9000->option_desc.count(pin), 1u) << pin;
    EXPECT_EQ(kv9100->option_desc.count(pin), 0u) << pin;
  }

  const std::string clk_help =
      "cclk_int: select cclk as startup clock\ntck: select tck as startup clock\nclk_2MHz: select 2MHz clock as "
      "startup clock";
  EXPECT_EQ(kv7000->option_help.at("pll1_lock_wait"),
            "0: startup flow will ignore pll2~4 locked state\n1: startup flow will begin until pll2~4 are in locked "
            "state");
  // The description and the help text of the lock waits are worded independently and name
  // different ranges on KV9000, such as pll 0~7 in the pll0_lock_wait description and pll0~1 in
  // its help text. Changing one does not carry over to the other.
  EXPECT_EQ(kv9000->option_help.at("pll1_lock_wait"),
            "0: startup flow will ignore pll2~7 locked state\n1: startup flow will begin until pll2~7 are in locked "
            "state");
  EXPECT_EQ(kv9000->option_help.at("pll0_lock_wait"),
            "0: startup flow will ignore pll0~1 locked state\n1: startup flow will begin until pll0~1 are in locked "
            "state");
  EXPECT_EQ(kv9000->option_help.at("startup_clk_sel"), clk_help);
  EXPECT_EQ(kv9100->option_help.at("startup_clk_sel"), clk_help);
  // KV9100 keeps the help texts of the lock waits as inherited.
  EXPECT_EQ(kv9100->option_help.at("pll0_lock_wait"), MakeConfigReg(F::NW5)->option_help.at("pll0_lock_wait"));
  EXPECT_NE(kv9100->option_help.at("pll0_lock_wait").find("pll0~7"), std::string::npos);
  // KV7000 replaces two of the 46 base help texts and adds none.
  EXPECT_EQ(kv7000->option_help.size(), 46u);
}

// ---- option tables ----

TEST_F(MapsKv, OptionValueTables) {
  struct Table {
    F family;
    RegType type;
    const char* name;
    std::vector<std::string> values;  // as GetFieldOptions lists them
  } cases[] = {
      {F::KV7000, REG_CTRL1, "ecc_freq", {"2MHz", "3MHz", "5MHz", "11MHz", "22MHz", "33MHz", "44MHz"}},
      {F::KV7000, REG_STARTUP0, "startup_clk_sel", {"cclk_int", "clk_2MHz", "tck", "usr_clk_i"}},
      {F::KV7000, REG_CTRL0, "mclk_freq", {"2MHz", "3MHz", "5MHz", "11MHz", "22MHz", "33MHz", "44MHz", "ext_clk"}},
      {F::KV7000, REG_CTRL0, "stateholdio", {"off", "on"}},
      {F::KV9000, REG_CTRL1, "ecc_freq", {"2MHz", "3MHz", "5MHz", "11MHz", "22MHz", "33MHz", "44MHz"}},
      {F::KV9000, REG_STARTUP0, "startup_clk_sel", {"cclk_int", "clk_2MHz", "tck"}},
      {F::KV9000, REG_STARTUP1, "non_jtag_persist", {"none", "pcmx8", "pcmx16", "pcmx32"}},
      {F::KV9100, REG_STARTUP1, "non_jtag_persist", {"none", "pcmx8", "pcmx16", "pcmx32"}},
      {F::KV9000, REG_CTRL0, "mclk_freq", {"2MHz", "3MHz", "5MHz", "11MHz", "22MHz", "33MHz"}},
  };
  for (const Table& c : cases) {
    auto reg = MakeConfigReg(c.family);
    std::vector<std::string> values;
    ASSERT_TRUE(reg->GetFieldOptions(c.type, c.name, values)) << c.name;
    // Both sides are sorted, so the test fixes which values exist but leaves the order of the
    // listing free.
    std::vector<std::string> got = values, want = c.values;
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << FamilyName(c.family) << " " << c.name;
  }
  // 0011111 decodes as "2MHz", never as "44MHz".
  for (F family : {F::KV7000, F::KV9000, F::KV9100})
    EXPECT_EQ(MakeConfigReg(family)->DecodeOptionValue(REG_CTRL1, "ecc_freq", "0011111"), "2MHz");
}

// KV7000's tables name fields that its registers lack: the values are listed,
// a set or read is refused with PRG-5102.
TEST_F(MapsKv, Kv7000TablesWithoutFields) {
  auto reg = MakeConfigReg(F::KV7000);
  for (auto [type, name, value] : {std::tuple{REG_CTRL1, "ecc_freq", "3MHz"},
                                   std::tuple{REG_STARTUP0, "startup_clk_sel", "tck"}}) {
    // The messages are cleared before the set and again before the read, so each of the two
    // refusals has to report the key itself.
    cfgtest::ClearMessages();
    EXPECT_FALSE(reg->SetFieldValue(type, name, value, false)) << name;
    EXPECT_NE(cfgtest::MessageWithKey("PRG-5102"), "") << name;
    cfgtest::ClearMessages();
    std::string v;
    EXPECT_FALSE(reg->GetFieldValue(type, name, v, false)) << name;
    EXPECT_NE(cfgtest::MessageWithKey("PRG-5102"), "") << name;
  }
}

// ---- KV7000 linked fields ----

TEST_F(MapsKv, Kv7000MasterClockAndSampleEdge) {
  // One object runs through all the steps and their order matters, because edge_at_once is in
  // general the result of the step before. 33MHz leaves the edge at 0 until the FEATURE_ROW read
  // raises it to 1; 22MHz then still shows 1 until the next read lowers it, as 22 is not above the
  // limit of 22.
  auto reg = MakeConfigReg(F::KV7000);
  EXPECT_EQ(Read(*reg, REG_CTRL0, "mclk_freq"), "2MHz");
  struct Step {
    const char* value;
    // The seven bits expected in osc_freq_div. The codes belong to this field alone: 0011111 means
    // ext_clk here but 2MHz in ecc_freq.
    const char* bits;
    // For the numeric clocks this is still the old edge, since the set does not touch sample_edge.
    // An edge of 1 right after ext_clk cannot come from the preceding 2MHz step, whose read left
    // 0, so choosing ext_clk writes it directly.
    const char* edge_at_once;  // sample_edge right after the set
    const char* edge_on_read;  // after the next FEATURE_ROW read
  } steps[] = {
      {"33MHz", "0000011", "0", "1"}, {"22MHz", "0000101", "1", "0"}, {"44MHz", "0000010", "0", "1"},
      {"2MHz", "0111111", "1", "0"},  {"ext_clk", "0011111", "1", "1"}, {"11MHz", "0001011", "1", "0"},
  };
  for (const Step& s : steps) {
    ASSERT_TRUE(reg->SetFieldValue(REG_CTRL0, "mclk_freq", s.value, false)) << s.value;
    EXPECT_EQ(Raw(*reg, REG_CTRL0, "osc_freq_div"), s.bits) << s.value;
    // This has to be checked before the register is read as a whole. Raw looks at the stored field
    // without side effects, while the Value call below updates it.
    EXPECT_EQ(Raw(*reg, REG_FEATURE_ROW, "sample_edge"), s.edge_at_once) << s.value;
    const std::string row = Value(*reg, REG_FEATURE_ROW);
    // sample_edge sits at offset 88 from the left of the 96-bit text, the first of the last eight
    // characters.
    EXPECT_EQ(row.substr(88, 1), s.edge_on_read) << s.value;
    EXPECT_EQ(Read(*reg, REG_CTRL0, "mclk_freq"), s.value);
  }
  // Bits outside the table read as their own text, judged by its leading
  // number: "0000001" is 1, not above 22.
  ASSERT_TRUE(reg->SetFieldValue(REG_CTRL0, "mclk_freq", "44MHz", false));
  EXPECT_EQ(Value(*reg, REG_FEATURE_ROW).substr(88, 1), "1");
  ASSERT_TRUE(reg->SetFieldValue(REG_CTRL0, "mclk_freq", "0000001", true));
  EXPECT_EQ(Value(*reg, REG_FEATURE_ROW).substr(88, 1), "0");
}

TEST_F(MapsKv, NonJtagPersist) {
  struct Case {
    F family;
    const char* value;
    bool ok;
    const char* spi;
    bool spix4;
    // One digit per field in the order given, so "010" means that persist_pcmx16 alone is set.
    const char* pcm;  // persist_pcmx32, persist_pcmx16, persist_pcmx8
  } cases[] = {
      {F::KV7000, "spix4", true, "1", true, "000"},     {F::KV7000, "spix1/x2", true, "1", false, "000"},
      {F::KV7000, "pcmx16", true, "0", false, "010"},   {F::KV7000, "pcmx32", true, "0", false, "100"},
      {F::KV7000, "none", true, "0", false, "000"},     {F::KV9000, "pcmx16", true, "0", false, "010"},
      {F::KV9000, "pcmx8", true, "0", false, "001"},    {F::KV9100, "pcmx32", true, "0", false, "100"},
      {F::KV9000, "spix4", false, "0", false, "000"},   {F::KV9000, "spix1/x2", false, "0", false, "000"},
      {F::KV9100, "spix4", false, "0", false, "000"},   {F::KV7000, "pcmx64", false, "0", false, "000"},
  };
  for (const Case& c : cases) {
    auto reg = MakeConfigReg(c.family);
    // Start from the opposite state so that every bit written is seen.
    ASSERT_TRUE(reg->ConfigReg::SetFieldValue(REG_STARTUP1, "persist_pcmx32", "1", true));
    ASSERT_TRUE(reg->SetPinPersist("spix4", true));
    const std::string what = std::string(FamilyName(c.family)) + " " + c.value;
    EXPECT_EQ(reg->SetFieldValue(REG_STARTUP1, "non_jtag_persist", c.value, false), c.ok) << what;
    if (!c.ok) {
      // A refused value writes no field; a code of another length than five
      // leaves the pin setting alone too.
      EXPECT_EQ(Raw(*reg, REG_STARTUP1, "persist_pcmx32") + Raw(*reg, REG_STARTUP1, "persist_pcmx16") +
                    Raw(*reg, REG_STARTUP1, "persist_pcmx8") + Raw(*reg, REG_STARTUP1, "persist_spi"),
                "1000")
          << what;
      // Applies to "spix1/x2" with 8 characters and "pcmx64" with 6. The refused "spix4" has 5, so
      // its pin flag is deliberately left unchecked.
      if (std::string(c.value).size() != 5) EXPECT_TRUE(PinFlag(*reg, "spix4")) << what;
      continue;
    }
    EXPECT_EQ(Raw(*reg, REG_STARTUP1, "persist_spi"), c.spi) << what;
    EXPECT_EQ(PinFlag(*reg, "spix4"), c.spix4) << what;
    EXPECT_EQ(Raw(*reg, REG_STARTUP1, "persist_pcmx32") + Raw(*reg, REG_STARTUP1, "persist_pcmx16") +
                  Raw(*reg, REG_STARTUP1, "persist_pcmx8"),
              c.pcm)
        << what;
    // The value is put together again from the persist bits and the pin flag, so this closes the
    // round trip: the text that was set must come back.
    EXPECT_EQ(Read(*reg, REG_STARTUP1, "non_jtag_persist"), c.value) << what;
    std::string d;
    // The name is given in upper case to show that the lookup ignores case. The default must be
    // "none" whatever the current setting is.
    EXPECT_TRUE(reg->GetFieldDefault(REG_STARTUP1, "NON_JTAG_PERSIST", d, false));
    EXPECT_EQ(d, "none");
    EXPECT_TRUE(reg->HasField(REG_STARTUP1, "non_jtag_persist"));
  }
}

TEST_F(MapsKv, NonJtagPersistConflictIsCleared) {
  for (F family : {F::KV7000, F::KV9000, F::KV9100}) {
    auto reg = MakeConfigReg(family);
    // Two persist bits at once form a state that no single option describes. Setting them through
    // their own field names is accepted, and the conflict is found when the combined value is
    // read.
    ASSERT_TRUE(reg->SetFieldValue(REG_STARTUP1, "persist_spi", "1", true));
    ASSERT_TRUE(reg->SetFieldValue(REG_STARTUP1, "persist_pcmx8", "1", true));
    cfgtest::ClearMessages();
    // The read fails but still delivers "none", and it clears the register on the way. The checks
    // below depend on this call coming first: all of STARTUP1 is zero afterwards, and the same
    // read repeated at the end succeeds.
    EXPECT_EQ(Read(*reg, REG_STARTUP1, "non_jtag_persist", false), "none") << FamilyName(family);
    EXPECT_NE(cfgtest::MessageWithKey("PRG-5105"), "") << FamilyName(family);
    EXPECT_EQ(Value(*reg, REG_STARTUP1), Zeros(32)) << FamilyName(family);
    EXPECT_FALSE(PinFlag(*reg, "spix4"));
    EXPECT_EQ(Read(*reg, REG_STARTUP1, "non_jtag_persist"), "none") << FamilyName(family);
  }
}

TEST_F(MapsKv, Kv7000CascadeModeAndResetOfCtrl0) {
  struct Case {
    const char* value;
    // The two bits kept in CTRL0, next to the sync_ext_done bit expected in STARTUP0. Both
    // parallel modes need that companion bit, so one set writes to two registers.
    const char* stored;
    const char* sync;
  } cases[] = {{"bypass", "01", "1"}, {"flow through", "10", "1"}, {"normal", "00", "0"}};
  for (const Case& c : cases) {
    auto reg = MakeConfigReg(F::KV7000);
    ASSERT_TRUE(reg->SetFieldValue(REG_CTRL0, "cascade_mode", c.value, false)) << c.value;
    EXPECT_EQ(Raw(*reg, REG_CTRL0, "cascade_mode"), c.stored) << c.value;
    EXPECT_EQ(Raw(*reg, REG_STARTUP0, "sync_ext_done"), c.sync) << c.value;
    EXPECT_EQ(Read(*reg, REG_CTRL0, "cascade_mode"), c.value);
    // ResetReg of CTRL0 clears only the companion bit and keeps the mode.
    ASSERT_TRUE(reg->SetFieldValue(REG_CTRL0, "security", "1", true));
    reg->ResetReg(REG_CTRL0);
    EXPECT_EQ(Raw(*reg, REG_CTRL0, "cascade_mode"), c.stored) << c.value;
    EXPECT_EQ(Raw(*reg, REG_CTRL0, "security"), "1") << c.value;
    EXPECT_EQ(Raw(*reg, REG_STARTUP0, "sync_ext_done"), "0") << c.value;
    // After the reset the mode bits remain but the companion bit is gone. For "bypass" that leaves
    // 01 with sync_ext_done 0, which does not fit together, so the read fails while still giving
    // the mode's name. "normal" expects 0 there and reads without error.
    const bool parallel = std::string(c.value) != "normal";
    EXPECT_EQ(Read(*reg, REG_CTRL0, "cascade_mode", !parallel), c.value);
  }
  // "normal" leaves a set companion bit alone.
  auto reg = MakeConfigReg(F::KV7000);
  ASSERT_TRUE(reg->SetFieldValue(REG_STARTUP0, "sync_ext_done", "1", true));
  ASSERT_TRUE(reg->SetFieldValue(REG_CTRL0, "cascade_mode", "normal", false));
  EXPECT_EQ(Raw(*reg, REG_STARTUP0, "sync_ext_done"), "1");
  // ResetReg of CTRL1 changes nothing; of another register returns the defaults.
  ASSERT_TRUE(reg->SetFieldValue(REG_CTRL1, "prechg_en", "1", true));
  // 0000 is chosen because it differs from the default 1101, so the value found after the reset
  // proves that the default was written back.
  ASSERT_TRUE(reg->SetFieldValue(REG_TRIM0, "adsr_read_trim", "0000", true));
  reg->ResetReg(REG_CTRL1);
  reg->ResetReg(REG_TRIM0);
  EXPECT_EQ(Raw(*reg, REG_CTRL1, "prechg_en"), "1");
  EXPECT_EQ(Raw(*reg, REG_TRIM0, "adsr_read_trim"), "1101");
}

TEST_F(MapsKv, InitnPinOverrideLow) {
  for (F family : {F::KV7000, F::KV9000, F::KV9100}) {
    auto reg = MakeConfigReg(family);
    // One option drives two stored bits, the pin level and its override, and both must be set for
    // the option to take effect.
    ASSERT_TRUE(reg->SetFieldValue(REG_CTRL0, "initn_pin_override_low", "1", false)) << FamilyName(family);
    EXPECT_EQ(Raw(*reg, REG_CTRL0, "initn_pin_low"), "1");
    EXPECT_EQ(Raw(*reg, REG_CTRL0, "initn_pin_override"), "1");
    EXPECT_EQ(Read(*reg, REG_CTRL0, "initn_pin_override_low"), "1");
    // Clears one bit of the pair through the base class, which bypasses the rule that writes both.
    // The remaining combination, low 0 with override 1, matches no option value and the read must
    // fail.
    ASSERT_TRUE(reg->ConfigReg::SetFieldValue(REG_CTRL0, "initn_pin_low", "0", true));
    Read(*reg, REG_CTRL0, "initn_pin_override_low", false);
  }
}

TEST_F(MapsKv, PinSettings) {
  auto kv7000 = MakeConfigReg(F::KV7000);
  std::vector<std::string> names;
  kv7000->GetPinNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"done", "hswapen", "initn", "jtag", "msel", "programn"}));
  // The map holds one entry more than GetPinNames lists. spix4 can be queried by name but is not
  // listed, since its state belongs to non_jtag_persist; KV9000 and KV9100 likewise have 2 entries
  // and list one.
  EXPECT_EQ(kv7000->pin_map.size(), 7u);
  for (F family : {F::KV7000, F::KV9000, F::KV9100}) {
    auto reg = MakeConfigReg(family);
    std::string mode;
    reg->Reset();
    ASSERT_TRUE(reg->GetPinMode("spix4", mode));
    EXPECT_EQ(mode, "gpio") << FamilyName(family);
    // The word read back depends on the pin. A jtag pin switched to "gpio" reports "reserved",
    // whereas the done pin further down reports "gpio" after the same call.
    ASSERT_TRUE(reg->SetPinMode("jtag", "gpio"));
    ASSERT_TRUE(reg->GetPinMode("jtag", mode));
    EXPECT_EQ(mode, "reserved") << FamilyName(family);
    // The default must not follow the current setting, so it is read while jtag is still switched
    // away from it.
    ASSERT_TRUE(reg->GetPinModeDefault("jtag", mode));
    EXPECT_EQ(mode, "dedicate") << FamilyName(family);
    reg->ResetPins();
    ASSERT_TRUE(reg->GetPinMode("jtag", mode));
    EXPECT_EQ(mode, "dedicate") << FamilyName(family);
    if (family != F::KV7000) {
      reg->GetPinNames(names);
      // names still holds the list from the previous call, so this also shows that GetPinNames
      // replaces the old contents.
      EXPECT_EQ(names, std::vector<std::string>{"jtag"}) << FamilyName(family);
      EXPECT_EQ(reg->pin_map.size(), 2u) << FamilyName(family);
    }
  }
  std::string mode;
  ASSERT_TRUE(kv7000->SetPinMode("done", "gpio"));
  ASSERT_TRUE(kv7000->GetPinMode("done", mode));
  EXPECT_EQ(mode, "gpio");
}

// ---- KV9000 and KV9100 linked fields ----

TEST_F(MapsKv, Kv9EccFrequency) {
  for (F family : {F::KV9000, F::KV9100}) {
    auto reg = MakeConfigReg(family);
    ASSERT_TRUE(reg->SetFieldValue(REG_CTRL1, "ecc_freq", "44MHz", false));
    EXPECT_EQ(Raw(*reg, REG_CTRL1, "ecc_freq"), "0011111");
    // The stored code for 44MHz equals the one for 2MHz, and this switch in STARTUP1 carries the
    // difference. With 0011111, a switch of 1 reads as 44MHz and 0 as 2MHz, so the two registers
    // have to be written together.
    EXPECT_EQ(Raw(*reg, REG_STARTUP1, "ecc_div3_switch"), "1");
    EXPECT_EQ(Read(*reg, REG_CTRL1, "ecc_freq"), "44MHz");
    ASSERT_TRUE(reg->SetFieldValue(REG_CTRL1, "ecc_freq", "3MHz", false));
    EXPECT_EQ(Raw(*reg, REG_CTRL1, "ecc_freq"), "0010101");
    // Choosing a lower frequency must clear the switch as well. If it stayed at 1, the 2MHz set
    // below would read back as 44MHz.
    EXPECT_EQ(Raw(*reg, REG_STARTUP1, "ecc_div3_switch"), "0");
    ASSERT_TRUE(reg->SetFieldValue(REG_CTRL1, "ecc_freq", "2MHz", false));
    EXPECT_EQ(Read(*reg, REG_CTRL1, "ecc_freq"), "2MHz");
    // ResetReg of CTRL1 clears only the switch.
    ASSERT_TRUE(reg->SetFieldValue(REG_CTRL1, "ecc_freq", "44MHz", false));
    ASSERT_TRUE(reg->SetFieldValue(REG_CTRL1, "ecc_protect", "1", true));
    reg->ResetReg(REG_CTRL1);
    EXPECT_EQ(Raw(*reg, REG_STARTUP1, "ecc_div3_switch"), "0");
    EXPECT_EQ(Raw(*reg, REG_CTRL1, "ecc_protect"), "1");
  }
}

TEST_F(MapsKv, Kv9StartupClockAndCycles) {
  for (F family : {F::KV9000, F::KV9100}) {
    auto reg = MakeConfigReg(family);
    // KV7000's table lists usr_clk_i, but the KV9000 and KV9100 tables do not, so an inherited
    // entry would be caught here.
    EXPECT_FALSE(reg->SetFieldValue(REG_STARTUP0, "startup_clk_sel", "usr_clk_i", false));
    for (auto [value, bits] : {std::pair{"cclk_int", "00"}, std::pair{"tck", "10"}, std::pair{"clk_2MHz", "11"}}) {
      ASSERT_TRUE(reg->SetFieldValue(REG_STARTUP0, "startup_clk_sel", value, false)) << value;
      // The option is called startup_clk_sel while the bits are stored in wakeup_clk_sel, so a raw
      // read has to use the second name. The code 01 belongs to none of the three values.
      EXPECT_EQ(Raw(*reg, REG_STARTUP0, "wakeup_clk_sel"), bits) << value;
    }
    ASSERT_TRUE(reg->SetFieldValue(REG_STARTUP0, "done_cycle", "011", true));
    // The cycle fields are four bits wide, but callers deal in three. The set puts a 1 in front,
    // turning 011 into 1011, and the virtual read below takes it off again.
    EXPECT_EQ(Raw(*reg, REG_STARTUP0, "done_cycle"), "1011");
    std::string v;
    ASSERT_TRUE(reg->GetFieldValue(REG_STARTUP0, "DONE_CYCLE", v, true));
    EXPECT_EQ(v, "011");
    // Four bits are refused even though the stored field has four, because the leading bit is not
    // the caller's to give.
    EXPECT_FALSE(reg->SetFieldValue(REG_STARTUP0, "done_cycle", "0110", true));
    struct Default {
      const char* name;
      const char* kv9000;
      const char* kv9100;
    } defaults[] = {{"done_cycle", "000", "000"}, {"goe_cycle", "001", "001"},
                    {"gsrn_cycle", "011", "010"}, {"gwe_cycle", "010", "010"}};
    for (const Default& d : defaults) {
      ASSERT_TRUE(reg->GetFieldDefault(REG_STARTUP0, d.name, v, true)) << d.name;
      EXPECT_EQ(v, family == F::KV9000 ? d.kv9000 : d.kv9100) << FamilyName(family) << " " << d.name;
    }
  }
}

// KV9000 and KV9100 tie neither sync_ext_done to cascade_mode nor the
// oscillator switch to the clock, and keep FEATURE_ROW as stored.
TEST_F(MapsKv, Kv9WithoutTheParentsClockAndCascadeRules) {
  for (F family : {F::KV9000, F::KV9100}) {
    auto reg = MakeConfigReg(family);
    ASSERT_TRUE(reg->SetFieldValue(REG_CTRL0, "cascade_mode", "flow through", false));
    // On KV7000 the same set would raise this bit, and a read of the mode without it would fail.
    // Here the bit stays 0 and the read below still succeeds.
    EXPECT_EQ(Raw(*reg, REG_STARTUP0, "sync_ext_done"), "0");
    EXPECT_EQ(Read(*reg, REG_CTRL0, "cascade_mode"), "flow through");
    ASSERT_TRUE(reg->SetFieldValue(REG_CTRL0, "mclk_freq", "33MHz", false));
    EXPECT_EQ(Raw(*reg, REG_CTRL1, "osc_div3_switch"), "0");
    const std::string before = Value(*reg, REG_FEATURE_ROW);
    // The clock is at 33MHz at this point, for which KV7000 would turn sample_edge to 1 during the
    // read.
    EXPECT_EQ(before.substr(88, 1), "0");
    // The opposite direction: an edge of 1 is stored by hand and the clock lowered to 2MHz, where
    // KV7000 would take it back to 0. Only both halves together show that the read leaves the
    // field alone.
    ASSERT_TRUE(reg->SetFieldValue(REG_FEATURE_ROW, "sample_edge", "1", true));
    ASSERT_TRUE(reg->SetFieldValue(REG_CTRL0, "mclk_freq", "2MHz", false));
    EXPECT_EQ(Value(*reg, REG_FEATURE_ROW).substr(88, 1), "1");
    // ResetReg of CTRL0 clears only the companion switches.
    ASSERT_TRUE(reg->SetFieldValue(REG_STARTUP0, "sync_ext_done", "1", true));
    ASSERT_TRUE(reg->SetFieldValue(REG_CTRL1, "osc_div3_switch", "1", true));
    reg->ResetReg(REG_CTRL0);
    EXPECT_EQ(Raw(*reg, REG_STARTUP0, "sync_ext_done"), "0");
    EXPECT_EQ(Raw(*reg, REG_CTRL1, "osc_div3_switch"), "0");
    EXPECT_EQ(Raw(*reg, REG_CTRL0, "cascade_mode"), "10");
  }
}

// Reads that write (FEATURE_ROW's sample_edge, the persist conflict) change
// only the object they are made on: a private copy leaves the shared family
// object as it was.
TEST_F(MapsKv, WritingReadsStayOnAPrivateCopy) {
  // The shared objects have to be created before one can be fetched.
  CreateConfigRegs();
  ConfigReg* shared = SharedConfigReg(F::KV7000);
  ASSERT_NE(shared, nullptr);
  // The shared object outlives a single test, so it is brought to a known state before the copy is
  // taken. The comparisons at the end rely on these defaults.
  shared->Reset();
  auto copy = shared->Clone();
  ASSERT_TRUE(copy->SetFieldValue(REG_CTRL0, "mclk_freq", "44MHz", false));
  ASSERT_TRUE(copy->SetFieldValue(REG_STARTUP1, "persist_spi", "1", true));
  ASSERT_TRUE(copy->SetFieldValue(REG_STARTUP1, "persist_pcmx16", "1", true));
  // This read writes sample_edge on the copy, as 44 is above 22, and the next one clears the
  // copy's persist bits. Both must have happened before the shared object is examined, or the
  // checks would prove nothing.
  EXPECT_EQ(Value(*copy, REG_FEATURE_ROW).substr(88, 1), "1");
  Read(*copy, REG_STARTUP1, "non_jtag_persist", false);
  EXPECT_EQ(Raw(*shared, REG_FEATURE_ROW, "sample_edge"), "0");
  // 0111111 is the default 2MHz code; 0000010 here would mean that the clone shares its fields
  // with the original.
  EXPECT_EQ(Raw(*shared, REG_CTRL0, "osc_freq_div"), "0111111");
  EXPECT_EQ(Value(*shared, REG_STARTUP1), Zeros(32));
}

}  // namespace
