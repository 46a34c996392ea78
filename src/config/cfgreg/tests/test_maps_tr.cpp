// Register maps of the TR line, the KV4030 line and QV: register shapes,
// after-reset values, instruction tables, option tables, aliases, pins and
// the linked-field rules of each family.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "arch/open_constants.h"
#include "config/cfgreg/config_reg_families.h"
#include "config/cfgreg/tests/message_capture.h"

namespace {

using namespace cfg;

using Factory = std::function<std::unique_ptr<ConfigReg>()>;

// Wraps the construction of T in a callable, so a table row holds a recipe and no object. Each
// call builds a new model owned by the returned unique_ptr, which keeps changes made for one row
// out of the next.
template <class T>
Factory Make() {
  return [] { return std::unique_ptr<ConfigReg>(new T()); };
}

// The expected outline of one register: width is its size in bits and fields is the number of
// entries in its field list. Entries that share a name count separately, because the count is
// compared with the size of the list and not with a set of names.
struct RegShape {
  RegType type;
  size_t width;
  size_t fields;
};

// Rows of this type feed both RegisterShapes and PinsAndDescriptions. A family added to the table
// is therefore also checked against the pin list in PinsAndDescriptions, where a name other than
// QV gets the TR pins.
struct FamilyShape {
  const char* family;
  Factory make;
  std::vector<RegShape> regs;  // every register of the family, ascending type order
};

const std::vector<FamilyShape>& Shapes() {
  // Built on the first call and kept until the program ends, so handing out a reference is valid.
  // Widths belong to a family and not to a register type: STATUS2 has 32 bits on KV4800 but 7 on
  // KV4830, a difference that Kv4830LinkedFields relies on.
  static const std::vector<FamilyShape> shapes = {
      {"TR7", Make<ConfigRegTR7>(),
       {{REG_STATUS, 32, 29}, {REG_CTRL, 32, 26}, {REG_STARTUP, 32, 13}, {REG_TRIM, 32, 13}, {REG_MFG, 64, 19},
        {REG_CRC, 16, 1}, {REG_USERCODE, 32, 1}, {REG_IDCODE, 32, 1}, {REG_FEATURE_ROW, 128, 6}}},
      {"TR6", Make<ConfigRegTR6>(),
       {{REG_STATUS, 32, 29}, {REG_CTRL, 32, 26}, {REG_STARTUP, 32, 13}, {REG_TRIM, 32, 13}, {REG_MFG, 64, 16},
        {REG_CRC, 16, 1}, {REG_USERCODE, 32, 1}, {REG_IDCODE, 32, 1}, {REG_FEATURE_ROW, 128, 6}}},
      {"TR8", Make<ConfigRegTR8>(),
       {{REG_STATUS, 32, 29}, {REG_CTRL, 32, 26}, {REG_STARTUP, 32, 13}, {REG_TRIM, 32, 10},
        {REG_TRIM_EXTRA, 32, 9}, {REG_MFG, 64, 19}, {REG_CRC, 16, 1}, {REG_USERCODE, 32, 1}, {REG_IDCODE, 32, 1},
        {REG_FEATURE_ROW, 128, 6}}},
      {"KV4030", Make<ConfigRegKV4030>(),
       {{REG_STATUS0, 32, 29}, {REG_STATUS1, 32, 13}, {REG_CTRL, 32, 26}, {REG_STARTUP, 32, 17},
        {REG_TRIM, 32, 10}, {REG_TRIM_EXTRA, 32, 9}, {REG_MFG, 64, 19}, {REG_CRC, 16, 1}, {REG_USERCODE, 32, 1},
        {REG_IDCODE, 32, 1}, {REG_FEATURE_ROW, 128, 14}}},
      {"KV4030EC", Make<ConfigRegKV4030EC>(),
       {{REG_STATUS0, 32, 29}, {REG_STATUS1, 32, 13}, {REG_CTRL, 32, 26}, {REG_STARTUP, 32, 17},
        {REG_TRIM, 32, 12}, {REG_TRIM_EXTRA, 32, 9}, {REG_MFG, 64, 19}, {REG_CRC, 16, 1}, {REG_USERCODE, 32, 1},
        {REG_IDCODE, 32, 1}, {REG_FEATURE_ROW, 128, 14}}},
      {"QV", Make<ConfigRegQV>(),
       {{REG_STATUS, 32, 26}, {REG_CTRL, 32, 26}, {REG_STARTUP, 32, 13}, {REG_TRIM, 32, 13}, {REG_MFG, 64, 16},
        {REG_CRC, 16, 1}, {REG_USERCODE, 32, 1}, {REG_IDCODE, 32, 1}}},
      {"KV4800", Make<ConfigRegKV4800>(),
       {{REG_STATUS0, 32, 29}, {REG_STATUS1, 32, 23}, {REG_STATUS2, 32, 7}, {REG_CTRL, 32, 25}, {REG_CTRL1, 32, 20},
        {REG_STARTUP, 32, 17}, {REG_TRIM, 32, 11}, {REG_TRIM_EXTRA, 32, 7}, {REG_MFG, 64, 17}, {REG_CRC, 16, 1},
        {REG_USERCODE, 32, 1}, {REG_IDCODE, 32, 1}, {REG_FEATURE_ROW, 128, 17}, {REG_ECC, 32, 6}}},
      {"KV4830", Make<ConfigRegKV4830>(),
       {{REG_STATUS0, 32, 29}, {REG_STATUS1, 32, 23}, {REG_STATUS2, 7, 7}, {REG_STATUS3, 32, 3}, {REG_CTRL, 32, 25},
        {REG_CTRL1, 32, 14}, {REG_STARTUP, 32, 17}, {REG_TRIM, 32, 11}, {REG_TRIM_EXTRA, 32, 7}, {REG_MFG, 64, 17},
        {REG_CRC, 16, 1}, {REG_USERCODE, 32, 1}, {REG_IDCODE, 32, 1}, {REG_FEATURE_ROW, 128, 18},
        {REG_ECC, 32, 4}, {REG_ECC_GCRC, 32, 1}, {REG_BG_REFRESH, 32, 4}, {REG_BITSTREAM_ID, 32, 1},
        {REG_WATCH_DOG, 32, 3}}},
  };
  return shapes;
}

// An empty string passes, because the search for another character finds nothing. RegisterShapes
// therefore tests for emptiness separately.
bool IsBits(const std::string& s) { return s.find_first_not_of("01") == std::string::npos; }

// Reads the stored bits of a field. The qualified call runs the base class version even where a
// family has its own, and that matters because some families translate on reading. On KV4030EC,
// for example, GetFieldValue reports the address 1010000000 while the stored bits are 0101000000.
// A failed read is recorded but does not stop the test, and whatever is in v is returned.
std::string Raw(ConfigReg& reg, RegType type, const std::string& field) {
  std::string v;
  EXPECT_TRUE(reg.ConfigReg::GetFieldValue(type, field, v, true)) << field;
  return v;
}

// Reads a whole register as text through the object's own GetRegValue, without the base class
// shortcut used in Raw. This read can change the model: on KV4830, fetching the feature row brings
// timer2_fea_en back in line with the watchdog register.
std::string RegBits(ConfigReg& reg, RegType type) {
  std::string v;
  EXPECT_TRUE(reg.GetRegValue(type, v)) << ConfigReg::RegTypeName(type);
  return v;
}

class TrMaps : public ::testing::Test {
 protected:
  // The message capture is shared by the tests, so it is emptied before each one. Otherwise a
  // message left by an earlier test could satisfy a check for a key or spoil a check that nothing
  // was reported.
  void SetUp() override { cfgtest::ClearMessages(); }
};

// Every register: the stated width is covered by its fields, each field a
// non-empty bit text, current bits equal to the defaults after construction.
TEST_F(TrMaps, RegisterShapes) {
  for (const FamilyShape& f : Shapes()) {
    SCOPED_TRACE(f.family);
    auto reg = f.make();
    std::vector<RegType> types;
    // A failing ASSERT leaves the whole test body, so the families after this one are not
    // examined. The EXPECT checks below record a failure and carry on.
    ASSERT_TRUE(reg->GetRegTypes(types));
    std::vector<RegType> expected;
    for (const RegShape& r : f.regs) expected.push_back(r.type);
    // The comparison covers order as well as content, so the rows in Shapes must follow the order
    // in which GetRegTypes reports the types.
    EXPECT_EQ(types, expected);
    for (const RegShape& r : f.regs) {
      SCOPED_TRACE(ConfigReg::RegTypeName(r.type));
      const FieldList& fields = reg->reg_map.at(r.type);
      EXPECT_EQ(fields.size(), r.fields);
      size_t width = 0;
      // The field widths are summed here and the sum is compared with the stated width. The text
      // returned by GetRegValue is then measured against the same number, so a field that is lost
      // when the register text is put together shows up too.
      for (const RegField& field : fields) {
        EXPECT_FALSE(field.default_bits.empty()) << field.name;
        EXPECT_TRUE(IsBits(field.default_bits)) << field.name;
        EXPECT_EQ(field.current_bits, field.default_bits) << field.name;
        width += field.default_bits.size();
      }
      EXPECT_EQ(width, r.width);
      EXPECT_EQ(RegBits(*reg, r.type).size(), r.width);
      // A value one bit short is refused.
      EXPECT_FALSE(reg->SetRegValue(r.type, std::string(r.width - 1, '0')));
    }
  }
}

// Whole-register values after Reset, as the register descriptions give them.
TEST_F(TrMaps, ValuesAfterReset) {
  // Expected values are written with the highest bit first and joined field by field. The TR7
  // feature row is 8 + 32 + 25 + 1 + 6 + 56 = 128 characters, which puts the boot_mode text 100010
  // at characters 66 to 71. A piece of the wrong length would shift everything behind it and break
  // the total.
  const std::string ones8(8, '1'), sync = "11011101011001101011101100100010";
  // The MFG rows put 56 zeros in front of this text to fill a 64-bit register, so it has to be 8
  // characters long.
  const std::string match = arch_const::kMfgMatchCodeBits;
  struct Case {
    const char* family;
    Factory make;
    RegType type;
    std::string bits;
  } cases[] = {
      {"TR7", Make<ConfigRegTR7>(), REG_CTRL, "00000001000000000001010100000000"},
      {"TR7", Make<ConfigRegTR7>(), REG_STATUS, std::string(32, '0')},
      {"TR7", Make<ConfigRegTR7>(), REG_STARTUP, "11010000001100000100101110110000"},
      {"TR7", Make<ConfigRegTR7>(), REG_TRIM, "00000000001100000000111000110000"},
      {"TR7", Make<ConfigRegTR7>(), REG_MFG, std::string(56, '0') + match},
      {"TR7", Make<ConfigRegTR7>(), REG_FEATURE_ROW,
       ones8 + sync + std::string(25, '1') + "0" + "100010" + std::string(56, '1')},
      {"TR6", Make<ConfigRegTR6>(), REG_CTRL, "00000001000000000001010100000000"},
      {"TR6", Make<ConfigRegTR6>(), REG_MFG, std::string(56, '0') + match},
      {"TR6", Make<ConfigRegTR6>(), REG_FEATURE_ROW,
       ones8 + sync + std::string(25, '1') + "0" + "000010" + std::string(56, '1')},
      {"TR8", Make<ConfigRegTR8>(), REG_TRIM, "00000000001100000000111001000110"},
      {"TR8", Make<ConfigRegTR8>(), REG_TRIM_EXTRA, std::string(32, '0')},
      {"KV4030", Make<ConfigRegKV4030>(), REG_CTRL, "10000000000000000000000100000000"},
      {"KV4030", Make<ConfigRegKV4030>(), REG_STARTUP, "11010000001100001100101110110000"},
      {"KV4030", Make<ConfigRegKV4030>(), REG_TRIM, "00000000001100000000111001000001"},
      {"KV4030", Make<ConfigRegKV4030>(), REG_MFG, std::string(56, '0') + match},
      {"KV4030", Make<ConfigRegKV4030>(), REG_FEATURE_ROW,
       ones8 + sync + "111111" + "1" + "00" + "00" + "1111000000" + "1" + "0" + "0" + "0" + "0" + "000010" +
           std::string(56, '1')},
      {"KV4030EC", Make<ConfigRegKV4030EC>(), REG_CTRL, "10000000000000001000000100000000"},
      {"KV4030EC", Make<ConfigRegKV4030EC>(), REG_FEATURE_ROW,
       ones8 + sync + "111111" + "1" + "01" + "01" + "0000000000" + "1" + "0" + "0" + "0" + "0" + "000010" +
           std::string(56, '1')},
      {"QV", Make<ConfigRegQV>(), REG_CTRL, "00000001000000010000010100000000"},
      {"QV", Make<ConfigRegQV>(), REG_MFG, std::string(56, '0') + match},
      {"KV4800", Make<ConfigRegKV4800>(), REG_CTRL, "11101000000000000001000100000000"},
      {"KV4800", Make<ConfigRegKV4800>(), REG_FEATURE_ROW,
       ones8 + sync + "000" + "0" + "0" + "1" + "1" + "11" + "11" + "1111000000" + "1" + "0" + "0" + "0" + "1" +
           "100010" + std::string(56, '1')},
      {"KV4800", Make<ConfigRegKV4800>(), REG_MFG, std::string(56, '0') + match},
      {"KV4830", Make<ConfigRegKV4830>(), REG_WATCH_DOG, "00000000000000000000000000000001"},
      {"KV4830", Make<ConfigRegKV4830>(), REG_ECC, "00000000000000000000000011111100"},
      {"KV4830", Make<ConfigRegKV4830>(), REG_STATUS2, "0000000"},
      {"KV4830", Make<ConfigRegKV4830>(), REG_FEATURE_ROW,
       ones8 + sync + "0" + "00" + "0" + "0" + "0" + "1" + "11" + "11" + "1111000000" + "1" + "0" + "0" + "0" + "0" +
           "100010" + std::string(56, '1')},
  };
  // Each row is checked twice, once as constructed and once after a write and a Reset. The
  // constructor and Reset must therefore agree on the register values listed here.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family) + " " + ConfigReg::RegTypeName(c.type));
    auto reg = c.make();
    EXPECT_EQ(RegBits(*reg, c.type), c.bits);
    // All ones differs from the expected text in each row, because each has at least one 0. A
    // Reset that left the register alone would be noticed. The filler takes its length from the
    // expected bits, since SetRegValue refuses a text of another width.
    ASSERT_TRUE(reg->SetRegValue(c.type, std::string(c.bits.size(), '1')));
    reg->Reset();
    EXPECT_EQ(RegBits(*reg, c.type), c.bits);
  }
}

TEST_F(TrMaps, InstructionTables) {
  // Instruction names mapped to 8-bit codes. Whole maps are compared below, so an additional
  // instruction in a family fails the test just as a missing or changed one does.
  const std::map<std::string, std::string> tr7 = {
      {"read_idcode", "00000110"},   {"read_status", "00100000"},    {"read_crc", "00100110"},
      {"write_ctrl", "00010001"},    {"read_ctrl", "00100001"},      {"write_trim", "00010011"},
      {"read_trim", "00100011"},     {"write_startup", "00010010"},  {"read_startup", "00100010"},
      {"write_usercode", "00010000"}, {"read_usercode", "00000111"}, {"write_mfg", "10000000"},
  };
  // The larger tables are built by copying the smaller one and adding to it, so a change to a TR7
  // entry is expected in all the families. On KV4030 read_status stays in the table beside
  // read_status0, and both have the code 00100000.
  std::map<std::string, std::string> kv4030 = tr7;
  kv4030["read_status0"] = "00100000";
  kv4030["read_status1"] = "00100111";
  EXPECT_EQ(ConfigRegTR7().inst_map, tr7);
  EXPECT_EQ(ConfigRegTR6().inst_map, tr7);
  EXPECT_EQ(ConfigRegTR8().inst_map, tr7);
  EXPECT_EQ(ConfigRegKV4030().inst_map, kv4030);
  EXPECT_EQ(ConfigRegKV4030EC().inst_map, kv4030);
  EXPECT_EQ(ConfigRegQV().inst_map, tr7);
  std::map<std::string, std::string> kv4800 = kv4030;
  kv4800.insert({{"read_status2", "00101000"}, {"read_ctrl1", "10101111"}, {"write_ctrl1", "10011111"},
                 {"read_ecc", "01110110"}, {"write_ecc", "01110111"}});
  EXPECT_EQ(ConfigRegKV4800().inst_map, kv4800);
  std::map<std::string, std::string> kv4830 = kv4800;
  kv4830.insert({{"read_status3", "10001011"}, {"read_watch_dog", "00101001"}, {"write_watch_dog", "00101010"},
                 {"read_ecc_gcrc", "01111010"}, {"write_ecc_gcrc", "01111011"}, {"read_bitstream_id", "10001111"},
                 {"write_bg_refresh", "10001100"}, {"read_bg_refresh", "10001110"}});
  EXPECT_EQ(ConfigRegKV4830().inst_map, kv4830);
  // insert skips a name that is already present, so a repeated name in the additions above would
  // silently keep the old code. The sizes rule that out: 12 entries for TR7, 14 with the two
  // KV4030 ones, 19 with five more for KV4800 and 27 with eight more for KV4830.
  EXPECT_EQ(kv4800.size(), 19u);
  EXPECT_EQ(kv4830.size(), 27u);
}

// Option translation: (family, register, option, value, raw) -> result, the
// field it lands in and what it reads back as option text.
TEST_F(TrMaps, OptionValues) {
  // The option is the name a user sets, while field is the register field that holds the result.
  // They can differ: mclk_freq_div lands in osc_freq_div, and stateholdio lands in ghighb_clear on
  // TR7 but in freeze_mib_en on KV4030.
  struct Case {
    const char* family;
    Factory make;
    RegType type;
    const char* option;
    const char* value;
    // With raw false the value is looked up as option text, yet a bit text of the right width is
    // also accepted, as the TR7 row with 11111 shows. With raw true the value is taken as bits.
    bool raw;
    bool ok;
    const char* field;
    const char* bits;       // field bits afterwards
    // Bits without a text in the family's table read back as the bits themselves. The same code
    // can have different texts: 00101 is 24MHz on TR7 and 20MHz on TR8.
    const char* readback;   // option text afterwards
  } cases[] = {
      {"TR7", Make<ConfigRegTR7>(), REG_CTRL, "mclk_freq_div", "24MHz", false, true, "osc_freq_div", "00101", "24MHz"},
      {"TR7", Make<ConfigRegTR7>(), REG_CTRL, "mclk_freq_div", "20MHz", false, false, "osc_freq_div", "00000", "2.5MHz"},
      {"TR7", Make<ConfigRegTR7>(), REG_CTRL, "mclk_freq_div", "11111", false, true, "osc_freq_div", "11111", "11111"},
      {"TR7", Make<ConfigRegTR7>(), REG_CTRL, "stateholdio", "on", false, true, "ghighb_clear", "1", "on"},
      {"TR7", Make<ConfigRegTR7>(), REG_CTRL, "cascade_mode", "bypass", false, true, "done_overload", "10", "bypass"},
      {"TR7", Make<ConfigRegTR7>(), REG_FEATURE_ROW, "boot_mode", "ss", false, true, "boot_mode", "110000", "ss"},
      {"TR7", Make<ConfigRegTR7>(), REG_STARTUP, "pll_lock_wait", "PLL0&PLL2", false, true, "lock_wait", "0101",
       "PLL0&PLL2"},
      {"TR6", Make<ConfigRegTR6>(), REG_TRIM, "LVDSi_R100_Set", "91", false, true, "LVDSi R100 trim", "001", "91"},
      {"TR6", Make<ConfigRegTR6>(), REG_TRIM, "LVDSi_R100_Set", "90", false, false, "LVDSi R100 trim", "000", "100"},
      {"TR6", Make<ConfigRegTR6>(), REG_FEATURE_ROW, "boot_mode", "mspix4", false, true, "boot_mode", "100010",
       "mspix4"},
      {"TR8", Make<ConfigRegTR8>(), REG_CTRL, "mclk_freq_div", "4.5MHz", false, true, "osc_freq_div", "11010",
       "4.5MHz"},
      {"TR8", Make<ConfigRegTR8>(), REG_CTRL, "mclk_freq_div", "00101", true, true, "osc_freq_div", "00101", "20MHz"},
      {"KV4030", Make<ConfigRegKV4030>(), REG_CTRL, "stateholdio", "on", false, true, "freeze_mib_en", "1", "on"},
      {"KV4030", Make<ConfigRegKV4030>(), REG_CTRL, "stateholdio_jtag", "on", false, true, "ghighb_clear", "1", "on"},
      {"KV4030", Make<ConfigRegKV4030>(), REG_CTRL, "mclk_freq_div", "30MHz", false, true, "osc_freq_div", "00011",
       "30MHz"},
      {"KV4030", Make<ConfigRegKV4030>(), REG_FEATURE_ROW, "boot_mode", "mspix2", false, true, "boot_mode", "010010",
       "mspix2"},
      {"KV4030", Make<ConfigRegKV4030>(), REG_FEATURE_ROW, "boot_mode", "sp", false, false, "boot_mode", "000010",
       "mspix1"},
      {"KV4030", Make<ConfigRegKV4030>(), REG_FEATURE_ROW, "cfg_sspi_i2c_persist", "cfg_i2c_persist", false, true,
       "cfg_sspi_i2c_persist", "01", "cfg_i2c_persist"},
      {"KV4030", Make<ConfigRegKV4030>(), REG_FEATURE_ROW, "i2c_10bit_addr", "10-bit", false, true, "i2c_10bit_addr",
       "1", "10-bit"},
      {"KV4030", Make<ConfigRegKV4030>(), REG_FEATURE_ROW, "i2c_fast_mode", "standard mode", false, true,
       "i2c_fast_mode", "0", "standard mode"},
      {"KV4030", Make<ConfigRegKV4030>(), REG_FEATURE_ROW, "dualboot_en", "disable", false, true, "dualboot_en", "0",
       "disable"},
      // The inherited four-bit lock_wait codes do not fit the two-bit field.
      {"KV4030", Make<ConfigRegKV4030>(), REG_STARTUP, "pll_lock_wait", "PLL0", false, false, "lock_wait", "00", "00"},
      {"KV4030EC", Make<ConfigRegKV4030EC>(), REG_FEATURE_ROW, "cfg_sspi_i2c_persist", "cfg_sspi_persist", false,
       true, "cfg_sspi_i2c_persist", "11", "cfg_sspi_persist"},
      {"QV", Make<ConfigRegQV>(), REG_CTRL, "mclk_freq_div", "16MHz", false, true, "osc_freq_div", "01000", "16MHz"},
      {"QV", Make<ConfigRegQV>(), REG_CTRL, "mclk_freq_div", "36MHz", false, true, "osc_freq_div", "00011", "36MHz"},
      {"QV", Make<ConfigRegQV>(), REG_CTRL, "mclk_freq_div", "24MHz", false, false, "osc_freq_div", "00000", "2.5MHz"},
      {"QV", Make<ConfigRegQV>(), REG_CTRL, "cascade_mode", "bypass", false, true, "done_overload", "10", "bypass"},
      {"QV", Make<ConfigRegQV>(), REG_STARTUP, "pll_lock_wait", "PLL0&PLL2", false, true, "lock_wait", "0101",
       "PLL0&PLL2"},
      {"KV4800", Make<ConfigRegKV4800>(), REG_CTRL, "freezeio", "on", false, true, "freeze_mib_en", "1", "on"},
      {"KV4800", Make<ConfigRegKV4800>(), REG_CTRL, "stateholdio", "on", false, true, "freeze_mib_en", "1", "on"},
      {"KV4800", Make<ConfigRegKV4800>(), REG_CTRL, "mclk_freq_div", "01000", true, true, "osc_freq_div", "01000",
       "14MHz"},
      {"KV4800", Make<ConfigRegKV4800>(), REG_CTRL, "mclk_freq_div", "66MHz", false, false, "osc_freq_div", "11010",
       "4.5MHz"},
      {"KV4800", Make<ConfigRegKV4800>(), REG_FEATURE_ROW, "i3c_enable", "disable", false, true, "i2c_ip_select", "1",
       "disable"},
      {"KV4800", Make<ConfigRegKV4800>(), REG_ECC, "ecc_freq", "11MHz", false, true, "ecc_freq", "001011", "11MHz"},
      {"KV4800", Make<ConfigRegKV4800>(), REG_ECC, "sec_option", "correct_and_hold", false, true, "sec_option", "11",
       "correct_and_hold"},
      {"KV4800", Make<ConfigRegKV4800>(), REG_STARTUP, "pll_lock_wait", "PLL0", false, false, "lock_wait", "00", "00"},
      {"KV4830", Make<ConfigRegKV4830>(), REG_FEATURE_ROW, "hswapen", "pullup", false, false, "hswapen", "00", "00"},
      {"KV4830", Make<ConfigRegKV4830>(), REG_FEATURE_ROW, "hswapen", "01", false, true, "hswapen", "01", "01"},
      {"KV4830", Make<ConfigRegKV4830>(), REG_WATCH_DOG, "timer2_en", "enable", false, false, "timer2_en", "0", "0"},
      {"KV4830", Make<ConfigRegKV4830>(), REG_FEATURE_ROW, "timer2_fea_en", "enable", false, true, "timer2_fea_en",
       "1", "enable"},
  };
  // A fresh model for each row means that refused rows must show the defaults. For example, 20MHz
  // is not in the TR7 table, so the field stays 00000 and reads 2.5MHz. On KV4800 the refused
  // 66MHz leaves 11010, which reads 4.5MHz.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family) + " " + c.option + "=" + c.value);
    auto reg = c.make();
    EXPECT_EQ(reg->SetFieldValue(c.type, c.option, c.value, c.raw), c.ok);
    EXPECT_EQ(Raw(*reg, c.type, c.field), c.bits);
    std::string text;
    // The option stays readable after a refused write, so this call has to succeed for the failing
    // rows as well.
    EXPECT_TRUE(reg->GetFieldValue(c.type, c.option, text, false));
    EXPECT_EQ(text, c.readback);
  }
}

// Option texts of the defaults, and values a family's table does not hold
// (refused, field unchanged, no message).
TEST_F(TrMaps, DefaultTextsAndRefusedValues) {
  struct Case {
    const char* family;
    Factory make;
    RegType type;
    const char* option;
    // Usually a word from the option table, but a default without a text appears as bits: ecc_freq
    // on KV4800 reads 111111.
    const char* default_text;
    // Values the family has to refuse. The comparison respects case, so MSPIX4 is refused although
    // mspix4 is the TR7 default. An empty list leaves just the default text to be checked.
    std::vector<std::string> refused;
  } cases[] = {
      {"TR7", Make<ConfigRegTR7>(), REG_FEATURE_ROW, "boot_mode", "mspix4", {"MSPIX4", "spix4"}},
      {"TR7", Make<ConfigRegTR7>(), REG_CTRL, "mclk_freq_div", "2.5MHz", {"20MHz", "4.5MHz"}},
      {"TR6", Make<ConfigRegTR6>(), REG_FEATURE_ROW, "boot_mode", "mspix1", {}},
      {"TR6", Make<ConfigRegTR6>(), REG_TRIM, "LVDSi_R100_Set", "100", {"90", "1000"}},
      {"TR8", Make<ConfigRegTR8>(), REG_CTRL, "mclk_freq_div", "2.5MHz",
       {"5MHz", "7.5MHz", "14.5MHz", "16MHz", "24MHz"}},
      {"KV4030", Make<ConfigRegKV4030>(), REG_CTRL, "mclk_freq_div", "2.5MHz", {"5MHz", "66MHz"}},
      {"KV4030", Make<ConfigRegKV4030>(), REG_FEATURE_ROW, "boot_mode", "mspix1", {"ss", "sp", "mp"}},
      {"KV4030", Make<ConfigRegKV4030>(), REG_FEATURE_ROW, "user_sspi_i2c_persist", "none", {"both"}},
      {"KV4030EC", Make<ConfigRegKV4030EC>(), REG_FEATURE_ROW, "user_sspi_i2c_persist", "none", {}},
      {"KV4030EC", Make<ConfigRegKV4030EC>(), REG_FEATURE_ROW, "cfg_sspi_i2c_persist", "none", {}},
      {"QV", Make<ConfigRegQV>(), REG_CTRL, "mclk_freq_div", "2.5MHz", {"24MHz"}},
      {"KV4800", Make<ConfigRegKV4800>(), REG_CTRL, "mclk_freq_div", "4.5MHz", {"13.5MHz", "66MHz"}},
      {"KV4800", Make<ConfigRegKV4800>(), REG_FEATURE_ROW, "user_sspi_i3c_persist", "both", {}},
      {"KV4800", Make<ConfigRegKV4800>(), REG_FEATURE_ROW, "i3c_enable", "enable", {"on"}},
      {"KV4800", Make<ConfigRegKV4800>(), REG_ECC, "ecc_freq", "111111", {"4.5MHz"}},
      {"KV4830", Make<ConfigRegKV4830>(), REG_FEATURE_ROW, "timer2_fea_en", "disable", {}},
      {"KV4830", Make<ConfigRegKV4830>(), REG_ECC, "sec_option", "continue", {"stop"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family) + " " + c.option);
    auto reg = c.make();
    std::string text;
    EXPECT_TRUE(reg->GetFieldValue(c.type, c.option, text, false));
    EXPECT_EQ(text, c.default_text);
    // On an unchanged model the default must give the same text as the current value. The two are
    // separate calls because they can part later, as the sample_edge checks further down show.
    EXPECT_TRUE(reg->GetFieldDefault(c.type, c.option, text, false));
    EXPECT_EQ(text, c.default_text);
    std::string before, after;
    // The whole register is saved and not just the field, so a refused value that disturbs a
    // neighbouring field is caught as well.
    ASSERT_TRUE(reg->GetRegValue(c.type, before));
    for (const std::string& v : c.refused) {
      // Cleared before each attempt so that the check for silence concerns this value alone. A
      // value missing from the table is refused without a message, unlike an unknown name, which
      // is reported.
      cfgtest::ClearMessages();
      EXPECT_FALSE(reg->SetFieldValue(c.type, c.option, v, false)) << v;
      EXPECT_TRUE(cfgtest::Messages().empty()) << v;
    }
    ASSERT_TRUE(reg->GetRegValue(c.type, after));
    EXPECT_EQ(after, before);
  }
}

TEST_F(TrMaps, OptionListings) {
  struct Case {
    const char* family;
    Factory make;
    RegType type;
    const char* option;
    // Order matters in this comparison. Frequencies are listed by size, so 5MHz comes before
    // 10MHz, while the other options are in text order, where 100 comes before 80. On QV the alias
    // mclk_freq_div lists seven values and the field name osc_freq_div lists nine, although 36MHz
    // can still be set through the alias.
    std::vector<std::string> values;
  } cases[] = {
      {"TR7", Make<ConfigRegTR7>(), REG_CTRL, "mclk_freq_div",
       {"2.5MHz", "5MHz", "7.5MHz", "10MHz", "12MHz", "14.5MHz", "16MHz", "24MHz"}},
      {"TR7", Make<ConfigRegTR7>(), REG_CTRL, "stateholdio", {"off", "on"}},
      {"TR7", Make<ConfigRegTR7>(), REG_FEATURE_ROW, "boot_mode", {"mp", "mspix1", "mspix2", "mspix4", "sp", "ss"}},
      {"TR6", Make<ConfigRegTR6>(), REG_TRIM, "LVDSi_R100_Set", {"100", "106", "116", "128", "142", "80", "85", "91"}},
      {"TR8", Make<ConfigRegTR8>(), REG_CTRL, "mclk_freq_div",
       {"2.5MHz", "4.5MHz", "6.5MHz", "9MHz", "10MHz", "12MHz", "13.5MHz", "20MHz"}},
      {"KV4030", Make<ConfigRegKV4030>(), REG_CTRL, "mclk_freq_div",
       {"2.5MHz", "4.5MHz", "6.5MHz", "9MHz", "10MHz", "12MHz", "13.5MHz", "20MHz", "24MHz", "30MHz", "44MHz"}},
      {"KV4030", Make<ConfigRegKV4030>(), REG_FEATURE_ROW, "boot_mode", {"mspix1", "mspix2", "mspix4"}},
      {"KV4030", Make<ConfigRegKV4030>(), REG_FEATURE_ROW, "user_sspi_i2c_persist",
       {"i2c_persist", "none", "sspi_persist"}},
      {"QV", Make<ConfigRegQV>(), REG_CTRL, "mclk_freq_div",
       {"2.5MHz", "5MHz", "7.5MHz", "10MHz", "12MHz", "14.5MHz", "16MHz"}},
      {"QV", Make<ConfigRegQV>(), REG_CTRL, "osc_freq_div",
       {"2.5MHz", "5MHz", "7.5MHz", "10MHz", "12MHz", "14.5MHz", "16MHz", "29MHz", "36MHz"}},
      {"KV4800", Make<ConfigRegKV4800>(), REG_CTRL, "mclk_freq_div",
       {"2.5MHz", "4.5MHz", "6.5MHz", "9MHz", "10MHz", "12MHz", "14MHz", "22MHz", "26MHz", "33MHz", "44MHz"}},
      {"KV4800", Make<ConfigRegKV4800>(), REG_FEATURE_ROW, "user_sspi_i3c_persist",
       {"both", "i3c_persist", "none", "sspi_persist"}},
      {"KV4800", Make<ConfigRegKV4800>(), REG_ECC, "ecc_freq",
       {"2.5MHz", "3MHz", "5MHz", "11MHz", "22MHz", "33MHz", "44MHz"}},
      {"KV4830", Make<ConfigRegKV4830>(), REG_FEATURE_ROW, "timer2_fea_en", {"disable", "enable"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family) + " " + c.option);
    auto reg = c.make();
    std::vector<std::string> values;
    EXPECT_TRUE(reg->GetFieldOptions(c.type, c.option, values));
    EXPECT_EQ(values, c.values);
    // Every listed value encodes to a bit text of the field's width and decodes back.
    const std::string field = reg->ResolveFieldName(c.type, c.option);
    // The lookup goes through the resolved name because the encode and decode calls below also
    // work with the field name. The width of the field is then taken from its default bits.
    const RegField* f = reg->FindField(c.type, field);
    // The pointer is dereferenced in the loop below, so a missing field has to end the test here.
    ASSERT_NE(f, nullptr);
    for (const std::string& v : values) {
      // On TR7, 24MHz must become 00101, five characters for a five-bit field, and decode to 24MHz
      // again. Getting the same text back also means that two listed values of one field cannot
      // share a code, since one of them would then decode to the other.
      const std::string bits = reg->EncodeOptionValue(c.type, field, v);
      EXPECT_EQ(bits.size(), f->default_bits.size()) << v;
      EXPECT_EQ(reg->DecodeOptionValue(c.type, field, bits), v);
    }
  }
}

// Names that a family does not offer: wrong register type, unknown field,
// option names matched exactly.
TEST_F(TrMaps, UnknownNames) {
  struct Case {
    const char* family;
    Factory make;
    RegType type;
    const char* name;
    // PRG-5101 is expected when the family lacks the register type, and PRG-5102 when the register
    // exists but does not know the name. STATEHOLDIO fails because option names must match in
    // case, whereas field names are found in any case, as the next test shows.
    const char* key;  // message expected
  } cases[] = {
      {"TR7", Make<ConfigRegTR7>(), REG_STATUS0, "crc_error", "PRG-5101"},
      {"TR7", Make<ConfigRegTR7>(), REG_TRIM, "LVDSi_R100_Set", "PRG-5102"},
      {"TR7", Make<ConfigRegTR7>(), REG_CTRL, "STATEHOLDIO", "PRG-5102"},
      {"TR7", Make<ConfigRegTR7>(), REG_TRIM, "VCCAPLL_Level", "PRG-5102"},
      {"TR6", Make<ConfigRegTR6>(), REG_MFG, "mfg_progspi_dissync", "PRG-5102"},
      {"TR6", Make<ConfigRegTR6>(), REG_MFG, "mfg_dis_dualboot", "PRG-5102"},
      {"TR6", Make<ConfigRegTR6>(), REG_MFG, "na0", "PRG-5102"},
      {"TR8", Make<ConfigRegTR8>(), REG_TRIM, "VDD_Vref", "PRG-5102"},
      {"KV4030", Make<ConfigRegKV4030>(), REG_STATUS, "crc_error", "PRG-5101"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family) + " " + c.name);
    auto reg = c.make();
    cfgtest::ClearMessages();
    std::string v;
    EXPECT_FALSE(reg->GetFieldValue(c.type, c.name, v, true));
    EXPECT_NE(cfgtest::MessageWithKey(c.key), "");
    // The capture is emptied again so that the write has to report the name itself and cannot pass
    // on the message from the read. The value 0 plays no part, because the name is already
    // refused.
    cfgtest::ClearMessages();
    EXPECT_FALSE(reg->SetFieldValue(c.type, c.name, "0", true));
    EXPECT_NE(cfgtest::MessageWithKey(c.key), "");
  }
}

TEST_F(TrMaps, Tr7NamesWithBlanksAndRepeatedNames) {
  ConfigRegTR7 reg;
  // A field name may contain a blank and is matched without regard to case, so this write reaches
  // the field spelled VCCAPLL Level.
  EXPECT_TRUE(reg.SetFieldValue(REG_TRIM, "vccapll level", "11", true));
  EXPECT_EQ(Raw(reg, REG_TRIM, "VCCAPLL Level"), "11");
  // Both the feature row and the status register have a field called hswapen. The register type
  // picks the one to write, and the next check shows that the status field keeps its 0.
  EXPECT_TRUE(reg.SetFieldValue(REG_FEATURE_ROW, "hswapen", "1", true));
  EXPECT_EQ(Raw(reg, REG_STATUS, "hswapen"), "0");
  EXPECT_EQ(Raw(reg, REG_MFG, "na3"), arch_const::kMfgMatchCodeBits);
  EXPECT_TRUE(reg.SetFieldValue(REG_MFG, "ssc select", "101", true));
  // Register text starts at the highest bit, so characters 32 to 34 of the 64 are bits 31 to 29.
  EXPECT_EQ(RegBits(reg, REG_MFG).substr(32, 3), "101");
}

TEST_F(TrMaps, PinsAndDescriptions) {
  using Pins = std::vector<std::pair<std::string, std::string>>;  // name in listing order, default mode
  const Pins tr = {{"done", "gpio"}, {"initn", "gpio"}, {"programn", "dedicate"}, {"tdi_tms_tck_tdo", "dedicate"}};
  // The QV list has 13 names, eight channel pins followed by five others, in the order GetPinNames
  // returns them. QV calls one pin program_b where the other families have programn, and
  // QvPinsPersistAndDividerList uses that difference to provoke an unknown pin.
  Pins qv;
  for (int n = 0; n < 8; ++n) qv.push_back({"ch_dedicate_" + std::to_string(n), "gpio"});
  for (const auto& p : Pins{{"cso_b_cclk_mosi_miso_dout", "gpio"},
                            {"done", "gpio"},
                            {"initn", "gpio"},
                            {"program_b", "dedicate"},
                            {"tdi_tms_tck_tdo", "dedicate"}})
    qv.push_back(p);
  for (const FamilyShape& f : Shapes()) {
    SCOPED_TRACE(f.family);
    const Pins& want = std::string(f.family) == "QV" ? qv : tr;
    auto reg = f.make();
    std::vector<std::string> names, want_names;
    reg->GetPinNames(names);
    for (const auto& p : want) want_names.push_back(p.first);
    EXPECT_EQ(names, want_names);
    std::string mode;
    for (const auto& [pin, def] : want) {
      // Each pin is first set to the opposite of its default, so ResetPins has to move it back.
      // Without that step a reset that did nothing would pass.
      ASSERT_TRUE(reg->SetPinMode(pin, def == "gpio" ? "dedicate" : "gpio"));
      reg->ResetPins();
      EXPECT_TRUE(reg->GetPinMode(pin, mode));
      EXPECT_EQ(mode, def) << pin;
      // Pin settings are described (the QV channel pins excepted), so the windows offer them.
      if (pin.rfind("ch_dedicate_", 0) != 0) EXPECT_EQ(reg->option_desc.count(pin), 1u) << pin;
    }
  }
  // The descriptions also decide what is offered: GetFieldNames lists the described options, as
  // OfferedOptions checks. The fixed counts make an added or lost description visible here even
  // when its text is not compared.
  EXPECT_EQ(ConfigRegTR7().option_desc.size(), 17u);
  EXPECT_EQ(ConfigRegTR6().option_desc.size(), 18u);
  EXPECT_EQ(ConfigRegTR6().option_desc.at("LVDSi_R100_Set"), "LVDS receiver resistance setting");
  EXPECT_EQ(ConfigRegTR8().option_desc, ConfigRegTR7().option_desc);
  ConfigRegKV4030 kv;
  EXPECT_EQ(kv.option_desc.size(), 17u + 7u);
  EXPECT_EQ(kv.option_desc.at("stateholdio"), "use the freeze io function");
  EXPECT_EQ(kv.option_desc.at("stateholdio_jtag"), "ghighb is active in auto_clear");
  // The help text has one line for each choice and differs between families. The enable choice
  // means weak pull down on KV4030 but weak pull up on TR7, so the text cannot simply be shared
  // with the TR line.
  EXPECT_EQ(kv.option_help.at("hswapen"), "enable: set io in weak pull down\ndisable: set io in tri-state");
  EXPECT_EQ(ConfigRegTR7().option_help.at("hswapen"), "enable: set io in weak pull up\ndisable: set io in tri-state");
  EXPECT_EQ(ConfigRegQV().option_desc.size(), 19u);
  EXPECT_EQ(ConfigRegKV4800().option_desc.size(), 26u);
  EXPECT_EQ(ConfigRegKV4830().option_desc.size(), 27u);
  EXPECT_EQ(ConfigRegKV4800().option_help.at("i3c_enable"), "enable: enable i3c\ndisable: disable i3c");
  EXPECT_EQ(ConfigRegKV4800().option_desc.at("i3c_enable"),
            "use i3c for configuration. When using i2c configuration, it's recommended to set it to \"disable\".");
  EXPECT_EQ(ConfigRegKV4830().option_help.at("hswapen"),
            "pullup: set gpio io in pull up if pupd_sel = 2'b00\npulldown: set gpio io in pull down if pupd_sel = "
            "2'b11\nhighz: set gpio io highz if pupd_sel = 2'b01");
}

// The options each register offers (described options, in field order).
TEST_F(TrMaps, OfferedOptions) {
  using Names = std::vector<std::string>;
  struct Case {
    const char* family;
    Factory make;
    RegType type;
    // The names follow the order of the fields and not the alphabet. On TR7 stateholdio comes last
    // because it stands for ghighb_clear. On KV4030 it stands for freeze_mib_en and moves ahead of
    // persist_bit, while stateholdio_jtag takes the last place. An empty list means that the
    // register exists but has no described option.
    Names names;
  } cases[] = {
      {"TR7", Make<ConfigRegTR7>(), REG_CTRL,
       {"mclk_freq_div", "active_done", "cascade_mode", "security", "persist_bit", "stateholdio"}},
      {"TR7", Make<ConfigRegTR7>(), REG_STARTUP, {"done_sync", "done_phase", "goe_phase", "gsr_phase", "gwd_phase"}},
      {"TR7", Make<ConfigRegTR7>(), REG_FEATURE_ROW, {"hswapen", "boot_mode"}},
      {"TR6", Make<ConfigRegTR6>(), REG_TRIM, {"LVDSi_R100_Set"}},
      {"KV4030", Make<ConfigRegKV4030>(), REG_CTRL,
       {"mclk_freq_div", "active_done", "cascade_mode", "security", "stateholdio", "persist_bit", "stateholdio_jtag"}},
      {"KV4030", Make<ConfigRegKV4030>(), REG_FEATURE_ROW,
       {"dualboot_en", "cfg_sspi_i2c_persist", "user_sspi_i2c_persist", "i2c_slave_addr", "i2c_fast_mode",
        "i2c_10bit_addr", "hswapen", "boot_mode"}},
      {"QV", Make<ConfigRegQV>(), REG_CTRL,
       {"hswapen", "mclk_freq_div", "active_done", "cascade_mode", "security", "auto_clear_en", "persist_bit"}},
      {"QV", Make<ConfigRegQV>(), REG_STARTUP, {"done_sync", "done_phase", "goe_phase", "gsr_phase", "gwd_phase"}},
      {"QV", Make<ConfigRegQV>(), REG_STATUS, {"security"}},
      {"QV", Make<ConfigRegQV>(), REG_TRIM, {}},
      {"QV", Make<ConfigRegQV>(), REG_MFG, {}},
      {"KV4800", Make<ConfigRegKV4800>(), REG_CTRL,
       {"mclk_freq_div", "active_done", "cascade_mode", "security", "freezeio"}},
      {"KV4800", Make<ConfigRegKV4800>(), REG_STARTUP,
       {"dualboot_num", "done_sync", "done_phase", "goe_phase", "gsr_phase", "gwd_phase"}},
      {"KV4800", Make<ConfigRegKV4800>(), REG_FEATURE_ROW,
       {"i3c_enable", "dualboot_en", "cfg_sspi_i3c_persist", "user_sspi_i3c_persist", "i3c_slave_addr",
        "i2c_fast_mode", "i2c_10bit_addr", "boot_mode"}},
      {"KV4800", Make<ConfigRegKV4800>(), REG_CTRL1, {}},
      {"KV4830", Make<ConfigRegKV4830>(), REG_CTRL,
       {"mclk_freq_div", "active_done", "cascade_mode", "security", "freezeio"}},
      {"KV4830", Make<ConfigRegKV4830>(), REG_FEATURE_ROW,
       {"hswapen", "i3c_enable", "dualboot_en", "cfg_sspi_i3c_persist", "user_sspi_i3c_persist", "i3c_slave_addr",
        "i2c_fast_mode", "i2c_10bit_addr", "boot_mode"}},
      {"KV4830", Make<ConfigRegKV4830>(), REG_WATCH_DOG, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family) + " " + ConfigReg::RegTypeName(c.type));
    auto reg = c.make();
    Names names;
    // With both flags false the call returns the option names, such as mclk_freq_div and not
    // osc_freq_div. It succeeds for a register with nothing to offer. KV4800 lists freezeio alone,
    // although stateholdio is accepted for the same field.
    ASSERT_TRUE(reg->GetFieldNames(c.type, names, false, false));
    EXPECT_EQ(names, c.names);
  }
}

TEST_F(TrMaps, CustomDividerFlag) {
  struct Case {
    const char* family;
    Factory make;
    const char* value;
  } cases[] = {
      {"TR7", Make<ConfigRegTR7>(), "24MHz"},
      {"TR8", Make<ConfigRegTR8>(), "20MHz"},
      {"KV4030", Make<ConfigRegKV4030>(), "44MHz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    auto reg = c.make();
    // The flag tells whether the divider is away from 2.5MHz, not whether it was changed. These
    // three families start at 2.5MHz and so begin with false, while Kv4800LinkedFields starts with
    // true because its default is 4.5MHz.
    EXPECT_FALSE(reg->HasCustomMclkFreqDiv());
    ASSERT_TRUE(reg->SetFieldValue(REG_CTRL, "mclk_freq_div", c.value, false));
    EXPECT_TRUE(reg->HasCustomMclkFreqDiv());
    reg->Reset();
    EXPECT_FALSE(reg->HasCustomMclkFreqDiv());
  }
}

TEST_F(TrMaps, Kv4030DividerLinksAndSampleEdge) {
  ConfigRegKV4030 reg;
  std::string v;
  EXPECT_TRUE(reg.GetFieldDefault(REG_FEATURE_ROW, "sample_edge", v, false));
  EXPECT_EQ(v, "rising");
  // Writing the divider in CTRL also touches the feature row: 44MHz turns spi_neg_mode on and
  // leaves spi_66m_mode off. Code that writes this option has to expect a change in both
  // registers.
  ASSERT_TRUE(reg.SetFieldValue(REG_CTRL, "mclk_freq_div", "44MHz", false));
  EXPECT_EQ(Raw(reg, REG_CTRL, "osc_freq_div"), "00010");
  EXPECT_EQ(Raw(reg, REG_FEATURE_ROW, "spi_66m_mode"), "0");
  EXPECT_EQ(Raw(reg, REG_FEATURE_ROW, "spi_neg_mode"), "1");
  // The default reported for sample_edge is not a constant. It was rising on the fresh model and
  // is falling once the divider has been set to 44MHz, so a caller should not keep an earlier
  // answer.
  EXPECT_TRUE(reg.GetFieldDefault(REG_FEATURE_ROW, "sample_edge", v, false));
  EXPECT_EQ(v, "falling");
  ASSERT_TRUE(reg.SetFieldValue(REG_CTRL, "mclk_freq_div", "2.5MHz", false));
  EXPECT_EQ(Raw(reg, REG_CTRL, "osc_freq_div"), "00000");
  EXPECT_EQ(Raw(reg, REG_FEATURE_ROW, "spi_neg_mode"), "1");  // kept on purpose
  // The first of two same-named fields is the one addressed.
  ASSERT_TRUE(reg.SetFieldValue(REG_CTRL, "N/A", "0", true));
  // The CTRL default begins with 1, so a 0 here shows that the write reached the field at
  // character 0. Character 16 was 0 before and has to stay 0.
  EXPECT_EQ(RegBits(reg, REG_CTRL).substr(0, 1), "0");
  EXPECT_EQ(RegBits(reg, REG_CTRL).substr(16, 1), "0");
  ASSERT_TRUE(reg.SetFieldValue(REG_TRIM_EXTRA, "n/a", "111", true));
  // The name matches in any case, and the three bits land at characters 6 to 8. Characters 9 to 11
  // keep their 000, which gives 111000.
  EXPECT_EQ(RegBits(reg, REG_TRIM_EXTRA).substr(6, 6), "111000");
}

TEST_F(TrMaps, Kv4030EcAddressAndPersistence) {
  ConfigRegKV4030EC reg;
  std::string v;
  // KV4030EC stores the address with its four leading bits inverted and undoes this on reading.
  // The stored default 0000000000 is reported as 1111000000, and the address 1010000000 written
  // below is stored as 0101000000.
  EXPECT_TRUE(reg.GetFieldValue(REG_FEATURE_ROW, "i2c_slave_addr", v, true));
  EXPECT_EQ(v, "1111000000");
  EXPECT_TRUE(reg.GetFieldDefault(REG_FEATURE_ROW, "i2c_slave_addr", v, true));
  EXPECT_EQ(v, "1111000000");
  // Bit 76 of the 128 is at character 127 - 76 = 51, so this slice covers bits 76 to 67.
  // GetRegValue delivers the stored form of the address, not the translated one.
  EXPECT_EQ(RegBits(reg, REG_FEATURE_ROW).substr(127 - 76, 10), "0000000000");
  // Blanks around the value are dropped before the width is checked, otherwise the 12 characters
  // would not fit the ten-bit address.
  EXPECT_TRUE(reg.SetFieldValue(REG_FEATURE_ROW, "i2c_slave_addr", " 1010000000 ", true));
  EXPECT_EQ(Raw(reg, REG_FEATURE_ROW, "i2c_slave_addr"), "0101000000");
  EXPECT_TRUE(reg.GetFieldValue(REG_FEATURE_ROW, "I2C_SLAVE_ADDR", v, true));
  EXPECT_EQ(v, "1010000000");
  cfgtest::ClearMessages();
  // Three characters are too few for the ten-bit address. The write is refused with the value in
  // the message, and the stored address keeps the result of the previous write.
  EXPECT_FALSE(reg.SetFieldValue(REG_FEATURE_ROW, "i2c_slave_addr", "101", true));
  EXPECT_EQ(cfgtest::MessageWithKey("PRG-8000"), "PRG-8000 ERROR: i2c_slave_addr is: 101");
  EXPECT_EQ(Raw(reg, REG_FEATURE_ROW, "i2c_slave_addr"), "0101000000");

  // The user persistence setting is stored in the feature row and copied to two CTRL bits in which
  // 0 marks the chosen interface. For sspi_persist the code is 11, sspi_user_persist_n becomes 0
  // and i2c_user_persist_n becomes 1. With none, both are 1.
  struct Step {
    const char* value;
    const char* stored;
    const char* i2c_n;
    const char* sspi_n;
  } steps[] = {
      {"sspi_persist", "11", "1", "0"},
      {"i2c_persist", "00", "0", "1"},
      {"none", "01", "1", "1"},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.value);
    EXPECT_TRUE(reg.SetFieldValue(REG_FEATURE_ROW, "user_sspi_i2c_persist", st.value, false));
    EXPECT_EQ(Raw(reg, REG_FEATURE_ROW, "user_sspi_i2c_persist"), st.stored);
    EXPECT_EQ(Raw(reg, REG_CTRL, "i2c_user_persist_n"), st.i2c_n);
    EXPECT_EQ(Raw(reg, REG_CTRL, "sspi_user_persist_n"), st.sspi_n);
  }
  // The configuration-mode setting moves no CTRL bit.
  ASSERT_TRUE(reg.SetFieldValue(REG_FEATURE_ROW, "user_sspi_i2c_persist", "i2c_persist", false));
  EXPECT_TRUE(reg.SetFieldValue(REG_FEATURE_ROW, "cfg_sspi_i2c_persist", "cfg_sspi_persist", false));
  EXPECT_EQ(Raw(reg, REG_CTRL, "i2c_user_persist_n"), "0");
  EXPECT_EQ(Raw(reg, REG_CTRL, "sspi_user_persist_n"), "1");
  // An empty value gives no code and changes no CTRL bit.
  EXPECT_FALSE(reg.SetFieldValue(REG_FEATURE_ROW, "user_sspi_i2c_persist", "", false));
  EXPECT_EQ(Raw(reg, REG_CTRL, "sspi_user_persist_n"), "1");
  // Non-feature-row reads are always option text; feature-row reads honour raw.
  EXPECT_TRUE(reg.GetFieldValue(REG_CTRL, "mclk_freq_div", v, true));
  EXPECT_EQ(v, "2.5MHz");
  EXPECT_TRUE(reg.GetFieldValue(REG_FEATURE_ROW, "user_sspi_i2c_persist", v, true));
  // The field still holds 00, the code for i2c_persist, because the attempt with the empty value
  // was refused and changed nothing.
  EXPECT_EQ(v, "00");
  EXPECT_TRUE(reg.SetFieldValue(REG_CTRL, "mclk_freq_div", "44MHz", false));
  EXPECT_EQ(Raw(reg, REG_FEATURE_ROW, "spi_neg_mode"), "1");
  EXPECT_TRUE(reg.GetFieldDefault(REG_FEATURE_ROW, "sample_edge", v, false));
  EXPECT_EQ(v, "falling");
  reg.Reset();
  EXPECT_TRUE(reg.GetFieldValue(REG_FEATURE_ROW, "i2c_slave_addr", v, true));
  EXPECT_EQ(v, "1111000000");
  // The i2c bit was 0 before the Reset, so this shows that the linked CTRL bits are restored
  // together with the feature row.
  EXPECT_EQ(Raw(reg, REG_CTRL, "i2c_user_persist_n"), "1");
  EXPECT_EQ(Raw(reg, REG_CTRL, "sspi_user_persist_n"), "1");
  EXPECT_TRUE(reg.HasField(REG_TRIM, "freeze_cfgio_en"));
  EXPECT_FALSE(ConfigRegKV4030().HasField(REG_TRIM, "freeze_cfgio_en"));
}

TEST_F(TrMaps, QvPinsPersistAndDividerList) {
  ConfigRegQV reg;
  ASSERT_TRUE(reg.SetFieldValue(REG_CTRL, "persist_bit", "1", true));
  ASSERT_TRUE(reg.SetPinMode("initn", "dedicate"));
  // On QV, resetting the pins also clears persist_bit in CTRL, although that is a register field
  // and not a pin. A caller that wants to keep the bit must set it after ResetPins.
  reg.ResetPins();
  std::string mode;
  EXPECT_TRUE(reg.GetPinMode("initn", mode));
  EXPECT_EQ(mode, "gpio");
  EXPECT_EQ(Raw(reg, REG_CTRL, "persist_bit"), "0");
  ASSERT_TRUE(reg.SetFieldValue(REG_CTRL, "persist_bit", "1", true));
  reg.Reset();
  EXPECT_EQ(Raw(reg, REG_CTRL, "persist_bit"), "0");
  cfgtest::ClearMessages();
  bool dedicated = false;
  // The name programn belongs to the other families, since QV has program_b. An unknown pin gives
  // false and a warning that repeats the name.
  EXPECT_FALSE(reg.GetPinPersist("programn", dedicated));
  EXPECT_EQ(cfgtest::MessageWithKey("PRG-5104"), "PRG-5104 WARNING: Unknown device setting programn.");
  EXPECT_FALSE(reg.HasCustomMclkFreqDiv());
  ASSERT_TRUE(reg.SetFieldValue(REG_CTRL, "mclk_freq_div", "36MHz", false));
  EXPECT_TRUE(reg.HasCustomMclkFreqDiv());
  // The description the option listing needs comes back when it is missing.
  reg.option_desc.erase("hswapen");
  std::vector<std::string> names;
  // GetFieldNames puts the erased entry back into option_desc, so on QV a listing call can write
  // to the object. Keep this in mind before listing options of one shared QV model from several
  // threads.
  ASSERT_TRUE(reg.GetFieldNames(REG_CTRL, names, false, false));
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "hswapen");
  EXPECT_EQ(reg.option_desc.at("hswapen"), "set io status in configuration flow");
  cfgtest::ClearMessages();
  std::string v;
  // QV has no feature row at all, so the complaint is about the register type and not about the
  // field.
  EXPECT_FALSE(reg.GetFieldValue(REG_FEATURE_ROW, "boot_mode", v, false));
  EXPECT_NE(cfgtest::MessageWithKey("PRG-5101"), "");
}

TEST_F(TrMaps, Kv4800LinkedFields) {
  ConfigRegKV4800 reg;
  std::string v;
  EXPECT_TRUE(reg.HasCustomMclkFreqDiv());  // the CTRL default reads 4.5MHz
  EXPECT_TRUE(reg.GetFieldDefault(REG_FEATURE_ROW, "sample_edge", v, false));
  EXPECT_EQ(v, "rising");
  EXPECT_FALSE(reg.SetFieldValue(REG_CTRL, "mclk_freq_div", "66MHz", false));
  EXPECT_EQ(Raw(reg, REG_FEATURE_ROW, "spi_66m_mode"), "0");
  // The steps run in order on one object, and neg is the state after each of them. The last row
  // expects 1 because going back to 2.5MHz does not clear the bit that the 33MHz step set, so
  // reordering the rows would change the expected values.
  struct Step {
    const char* name;
    const char* value;
    const char* neg;
  } steps[] = {
      {"osc_freq_div", "33MHz", "0"},  // the field name is no trigger here
      {"mclk_freq_div", "33MHz", "1"},
      {"mclk_freq_div", "2.5MHz", "1"},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(std::string(st.name) + "=" + st.value);
    EXPECT_TRUE(reg.SetFieldValue(REG_CTRL, st.name, st.value, false));
    EXPECT_EQ(Raw(reg, REG_FEATURE_ROW, "spi_neg_mode"), st.neg);
    EXPECT_EQ(Raw(reg, REG_FEATURE_ROW, "spi_66m_mode"), "0");
  }
  // The last step left the divider at 2.5MHz, so the flag is now false although this family's
  // default is 4.5MHz.
  EXPECT_FALSE(reg.HasCustomMclkFreqDiv());

  // As on KV4030EC, 0 marks an interface that persists, but here the bits are in CTRL1. The value
  // both clears the two bits and none sets them.
  struct Persist {
    const char* value;
    const char* i3c_n;
    const char* sspi_n;
  } persist[] = {
      {"both", "0", "0"}, {"none", "1", "1"}, {"sspi_persist", "1", "0"}, {"i3c_persist", "0", "1"}};
  for (const Persist& p : persist) {
    SCOPED_TRACE(p.value);
    EXPECT_TRUE(reg.SetFieldValue(REG_FEATURE_ROW, "user_sspi_i3c_persist", p.value, false));
    EXPECT_EQ(Raw(reg, REG_CTRL1, "i3c_user_persist_n"), p.i3c_n);
    EXPECT_EQ(Raw(reg, REG_CTRL1, "sspi_user_persist_n"), p.sspi_n);
  }
  // The inherited KV4030 table of a field this map lacks is still listed.
  std::vector<std::string> values;
  EXPECT_TRUE(reg.GetFieldOptions(REG_FEATURE_ROW, "cfg_sspi_i2c_persist", values));
  EXPECT_EQ(values.size(), 3u);
  cfgtest::ClearMessages();
  // KV4800 numbers its status registers from STATUS0, so plain STATUS is refused as an unknown
  // type and the message gives its name.
  EXPECT_FALSE(reg.SetFieldValue(REG_STATUS, "crc_error", "1", true));
  EXPECT_EQ(cfgtest::MessageWithKey("PRG-5101"), "PRG-5101 WARNING: Unknown register type STATUS during device setting");
  cfgtest::ClearMessages();
  // MFG is 64 bits wide, so 32 characters are refused with the width message.
  EXPECT_FALSE(reg.SetRegValue(REG_MFG, std::string(32, '0')));
  EXPECT_NE(cfgtest::MessageWithKey("PRG-5103"), "");
}

TEST_F(TrMaps, Kv4830LinkedFields) {
  ConfigRegKV4830 reg;
  std::string v;
  // Reads are option text even when raw bits are asked for.
  EXPECT_TRUE(reg.GetFieldValue(REG_CTRL, "mclk_freq_div", v, true));
  EXPECT_EQ(v, "4.5MHz");
  EXPECT_TRUE(reg.GetFieldDefault(REG_FEATURE_ROW, "sample_edge", v, false));
  EXPECT_EQ(v, "rising");
  // On this family the field name osc_freq_div also sets spi_neg_mode, unlike on KV4800. The
  // default of sample_edge does not follow it, though: it stays rising after osc_freq_div is set
  // to 44MHz and becomes falling after mclk_freq_div is set to 33MHz.
  struct Step {
    const char* name;
    const char* value;
    const char* neg;
    const char* edge;
  } steps[] = {
      {"osc_freq_div", "44MHz", "1", "rising"},
      {"mclk_freq_div", "2.5MHz", "1", "rising"},
      {"mclk_freq_div", "33MHz", "1", "falling"},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(std::string(st.name) + "=" + st.value);
    // Each step gets its own model because spi_neg_mode stays set once it is on, and the result of
    // one step would carry over to the next.
    ConfigRegKV4830 fresh;
    ASSERT_TRUE(fresh.SetFieldValue(REG_CTRL, st.name, st.value, false));
    EXPECT_EQ(Raw(fresh, REG_FEATURE_ROW, "spi_66m_mode"), "0");
    // A model set to 2.5MHz from the start keeps the default 0, so that step is compared with 0
    // and the others with their neg entry.
    EXPECT_EQ(Raw(fresh, REG_FEATURE_ROW, "spi_neg_mode"), std::string(st.value) == "2.5MHz" ? "0" : st.neg);
    EXPECT_TRUE(fresh.GetFieldDefault(REG_FEATURE_ROW, "sample_edge", v, false));
    EXPECT_EQ(v, st.edge);
  }
  // The watchdog switch and its feature-row copy.
  EXPECT_TRUE(reg.SetFieldValue(REG_WATCH_DOG, "TIMER2_EN", "1", false));
  EXPECT_EQ(Raw(reg, REG_FEATURE_ROW, "timer2_fea_en"), "1");
  EXPECT_TRUE(reg.SetFieldValue(REG_WATCH_DOG, "timer2_en", "0", false));
  EXPECT_EQ(Raw(reg, REG_FEATURE_ROW, "timer2_fea_en"), "0");
  // The copy can be written directly, and the new value stays until the feature row is read as a
  // whole.
  EXPECT_TRUE(reg.SetFieldValue(REG_FEATURE_ROW, "timer2_fea_en", "enable", false));
  EXPECT_EQ(Raw(reg, REG_FEATURE_ROW, "timer2_fea_en"), "1");
  // Fetching the row copies timer2_en, which is 0 at this point, over the 1 just written to
  // timer2_fea_en. The order of these lines is the point of the check: Raw shows 1 before the row
  // is fetched and 0 after it. In the returned text the bit is at character 127 - 62 = 65.
  const std::string row = RegBits(reg, REG_FEATURE_ROW);
  EXPECT_EQ(Raw(reg, REG_FEATURE_ROW, "timer2_fea_en"), "0");
  EXPECT_EQ(row[127 - 62], '0');
  cfgtest::ClearMessages();
  // STATUS2 has 7 bits here, so the 32-character text that would fit KV4800 is refused.
  EXPECT_FALSE(reg.SetRegValue(REG_STATUS2, std::string(32, '0')));
  EXPECT_NE(cfgtest::MessageWithKey("PRG-5103"), "");
  EXPECT_TRUE(reg.SetRegValue(REG_STATUS2, "1000001"));
  EXPECT_EQ(Raw(reg, REG_STATUS2, "cfg_tst_done"), "1");
}

// Reading the feature row of a model whose watchdog copy is current writes
// nothing, so readers of one shared object do not race.
TEST_F(TrMaps, Kv4830ConcurrentFeatureRowReads) {
  ConfigRegKV4830 shared;
  // Setting the watchdog switch before the threads start makes the copy in the feature row match
  // it. The reads then have nothing to update. With a stale copy, the first GetRegValue calls
  // would write to the shared object from several threads.
  ASSERT_TRUE(shared.SetFieldValue(REG_WATCH_DOG, "timer2_en", "1", false));
  std::vector<std::thread> readers;
  // The vector has its full size before the threads start, so it does not move its strings while
  // they run. Each reader writes to its own element, and i is captured by value because the loop
  // goes on changing it.
  std::vector<std::string> rows(4);
  for (int i = 0; i < 4; ++i)
    readers.emplace_back([&shared, &rows, i] {
      for (int n = 0; n < 500; ++n) shared.GetRegValue(REG_FEATURE_ROW, rows[i]);
    });
  // The rows are compared after all readers have finished, since reading them earlier would race
  // with the writes.
  for (std::thread& t : readers) t.join();
  for (const std::string& r : rows) EXPECT_EQ(r, rows[0]);
  EXPECT_EQ(rows[0][127 - 62], '1');
}

// Writes the number with its highest bit first, the order used for idcode and idcode_mask. The
// value 1 becomes 31 zeros followed by a 1.
std::string Bits32(uint32_t v) {
  std::string s(32, '0');
  for (int i = 0; i < 32; ++i)
    if (v & (1u << (31 - i))) s[i] = '1';
  return s;
}

// Compares an IDCODE with the family pattern at the positions where the mask has a 1. A difference
// under a mask 0 is ignored, which lets several parts match one pattern. Both texts of the model
// must have at least 32 characters, because they are indexed directly.
bool MatchesPattern(uint32_t id, const ConfigReg& reg) {
  const std::string bits = Bits32(id);
  for (size_t i = 0; i < 32; ++i)
    if (reg.idcode_mask[i] == '1' && bits[i] != reg.idcode[i]) return false;
  return true;
}

// IDCODE pattern after construction and after Reset, and the family's parts
// matching it under the compare mask.
TEST_F(TrMaps, IdcodePatterns) {
  using namespace arch_const;
  struct Case {
    const char* family;
    Factory make;
    // The pattern right after construction can differ from the one after Reset. KV4030 and
    // KV4030EC are built with the TR7 pattern and change to their own on Reset, while the other
    // families have the same pattern both times.
    uint32_t built;
    uint32_t reset;
    std::vector<uint32_t> parts;
  } cases[] = {
      {"TR7", Make<ConfigRegTR7>(), kFamilyIdcodeTR7, kFamilyIdcodeTR7, {kIdcodeTr7_4, kIdcodeTr7_9}},
      {"TR6", Make<ConfigRegTR6>(), kFamilyIdcodeTR6, kFamilyIdcodeTR6,
       {kIdcodeTr6_1, kIdcodeTr6_2, kIdcodeTr6_4, kIdcodeTr6S4, kIdcodeTr7_1, kIdcodeTr7_45}},
      {"TR8", Make<ConfigRegTR8>(), kFamilyIdcodeTR7, kFamilyIdcodeTR7, {kIdcodeTr8_9}},
      {"KV4030", Make<ConfigRegKV4030>(), kFamilyIdcodeTR7, kFamilyIdcodeKV4030,
       {kIdcodeTr7_5, kIdcodeTr7_7, kIdcodeTr7_10}},
      {"KV4030EC", Make<ConfigRegKV4030EC>(), kFamilyIdcodeTR7, kFamilyIdcodeKV4030,
       {kIdcodeTr7_5e, kIdcodeTr7_7e, kIdcodeTr7_10e}},
      {"QV", Make<ConfigRegQV>(), kFamilyIdcodeQV, kFamilyIdcodeQV,
       {kIdcodeVarkel15, kIdcodeVarkel20, kIdcodeVarkelS20}},
      {"KV4800", Make<ConfigRegKV4800>(), kFamilyIdcodeKV4800, kFamilyIdcodeKV4800, {kIdcodeTr9l25}},
      {"KV4830", Make<ConfigRegKV4830>(), kFamilyIdcodeKV4830, kFamilyIdcodeKV4830, {kIdcodeTr9l150}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    auto reg = c.make();
    EXPECT_EQ(reg->idcode, Bits32(c.built));
    EXPECT_EQ(reg->idcode_mask, Bits32(kFamilyIdcodeMask));
    reg->Reset();
    EXPECT_EQ(reg->idcode, Bits32(c.reset));
    EXPECT_EQ(reg->idcode_mask, Bits32(kFamilyIdcodeMask));
    // The parts are tested after the Reset above, so for the two KV4030 families they are matched
    // against the KV4030 pattern and not the one from construction.
    for (uint32_t id : c.parts) EXPECT_TRUE(MatchesPattern(id, *reg)) << std::hex << id;
  }
}

// A model that a generator changes is a private copy: the shared object and
// other copies keep their values, also while copies change in parallel.
TEST_F(TrMaps, ClonesAreIndependent) {
  ConfigRegKV4030 shared;
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) {
    workers.emplace_back([&shared, i] {
      for (int n = 0; n < 200; ++n) {
        // Clone is called on the shared object from four threads at once, so it must not modify
        // that object. The copy belongs to this pass of the loop and is destroyed at its end.
        std::unique_ptr<ConfigReg> own = shared.Clone();
        // Odd workers choose 44MHz, which also turns on spi_neg_mode in their copy. If copies
        // shared field storage with the original, the checks after the join would find a changed
        // divider or a 1 in that bit.
        own->SetFieldValue(REG_CTRL, "mclk_freq_div", i % 2 ? "44MHz" : "24MHz", false);
        std::string bits;
        own->GetRegValue(REG_FEATURE_ROW, bits);
      }
    });
  }
  for (std::thread& t : workers) t.join();
  EXPECT_EQ(Raw(shared, REG_CTRL, "osc_freq_div"), "00000");
  EXPECT_EQ(Raw(shared, REG_FEATURE_ROW, "spi_neg_mode"), "0");
  std::unique_ptr<ConfigReg> copy = shared.Clone();
  // The clone must have the same concrete type and not just the base part, otherwise family rules
  // such as the link from divider to feature row would be lost in the copy.
  EXPECT_NE(dynamic_cast<ConfigRegKV4030*>(copy.get()), nullptr);
  EXPECT_EQ(copy->reg_map.size(), shared.reg_map.size());
}

}  // namespace
