// The register maps of NW5 and the families built on it (NW2A100P, NW2P35,
// NW2P55, MZ6), NW2 and MZ5, held against the values where one family
// differs from its neighbours: a field's bit range, a value code, an
// opcode, which tables a family empties and which it keeps.  A map typed
// after its neighbour's (a field one place off, a code of the parent
// family) fails here.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/cfgreg/config_regs.h"
#include "config/cfgreg/tests/message_capture.h"

namespace {

using namespace cfg;
using F = ConfigRegFamily;

const char* Name(F f) {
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

size_t Width(const ConfigReg& reg, RegType type) {
  size_t w = 0;
  for (const RegField& f : reg.reg_map.at(type)) w += f.default_bits.size();
  return w;
}

// Where a field sits: a field set to ones in a register of zeros gives ones
// at bits hi..lo (bit 0 the last character) and nowhere else.
struct Place {
  F family;
  RegType type;
  const char* field;
  int hi, lo;
};

const Place kPlaces[] = {
    // NW5 and its kin at the places where they part.
    {F::NW5, REG_CTRL0, "debug_mode", 3, 3},
    {F::NW5, REG_CTRL0, "reserved", 2, 1},
    {F::NW5, REG_CTRL1, "xadc0_usr_en", 20, 20},
    {F::NW5, REG_STARTUP0, "gsrn_cycle", 10, 7},
    {F::NW5, REG_TRIM0, "adsr_read_trim", 10, 7},
    {F::NW5, REG_MFG, "usrclk_sel_n_i", 51, 51},
    {F::NW5, REG_MFG, "match_code", 7, 0},
    {F::NW5, REG_MFG_KEY, "mfg_key_sel", 264, 264},
    {F::NW5, REG_FEATURE_ROW, "identity", 63, 32},
    {F::NW5, REG_FEATURE_ROW, "boot_mode", 1, 0},
    {F::NW2A100P, REG_CTRL0, "reserved0", 3, 2},
    {F::NW2A100P, REG_CTRL0, "bg_en_chop", 1, 1},
    {F::NW2A100P, REG_CTRL1, "reserved1", 31, 30},
    {F::NW2A100P, REG_CTRL1, "reserved4", 25, 21},  // the first of two fields of the name
    {F::NW2A100P, REG_CTRL1, "cfgmd_done_o", 20, 20},
    {F::NW2A100P, REG_TRIM2, "rq31_ngvref_sel", 31, 29},
    {F::NW2A100P, REG_TRIM2, "rq31_pwrh_1p8_sel", 10, 10},
    {F::NW2P35, REG_CTRL2, "reserved", 31, 11},
    {F::NW2P35, REG_CTRL2, "mcu_jtag_enable_n", 10, 10},
    {F::NW2P35, REG_TRIM0, "adsr_read_trim", 11, 7},
    {F::NW2P35, REG_TRIM1, "term_trim", 29, 26},
    {F::NW2P35, REG_TRIM2, "reserved2", 14, 11},
    {F::NW2P35, REG_MFG, "usrclk_sel_n_i", 63, 63},
    {F::NW2P35, REG_MFG, "reserved", 51, 40},
    {F::NW2P35, REG_FEATURE_ROW, "na2", 6, 3},
    {F::NW2P35, REG_FEATURE_ROW, "usrclk_switch_feature", 2, 2},
    {F::NW2P55, REG_CTRL2, "reserved", 31, 19},
    {F::NW2P55, REG_CTRL2, "dualboot_num", 18, 11},
    {F::NW2P55, REG_CTRL2, "mcu_jtag_enable_n", 10, 10},
    {F::NW2P55, REG_TRIM0, "reserved1", 31, 13},
    {F::NW2P55, REG_FEATURE_ROW, "usrclk_switch_feature", 2, 2},
    {F::MZ6, REG_STATUS1, "gcrc_err", 11, 11},
    {F::MZ6, REG_STATUS1, "eco_version", 10, 9},
    {F::MZ6, REG_CTRL0, "flow_thru_mode", 11, 11},
    {F::MZ6, REG_CTRL0, "bypass_mode", 10, 10},
    {F::MZ6, REG_CTRL0, "reserved", 3, 1},
    {F::MZ6, REG_CTRL1, "ecc_freq_div", 10, 4},
    {F::MZ6, REG_CTRL2, "trng_ctrl_reseed", 9, 9},
    {F::MZ6, REG_STARTUP0, "wakeup_clk_sel_cr", 21, 20},
    {F::MZ6, REG_TRIM0, "osc_trim", 20, 13},
    {F::MZ6, REG_TRIM0, "decrypt_key_lock", 0, 0},
    {F::MZ6, REG_TRIM1, "rq31_cfg_ipoly", 19, 15},
    {F::MZ6, REG_TRIM2, "rq31_pvtsensortrim0", 9, 5},  // NW5's TRIM2, kept
    {F::MZ6, REG_MFG, "reserved0", 51, 29},
    {F::MZ6, REG_MFG, "sgcc_mfgbit", 15, 8},
    {F::MZ6, REG_FEATURE_ROW, "reserved0", 31, 9},
    {F::MZ6, REG_FEATURE_ROW, "spi_66m_mode", 8, 8},
    {F::MZ6, REG_FEATURE_ROW, "boot_mode", 5, 0},
    // NW2: its own layout throughout.
    {F::NW2, REG_STATUS0, "wakeup_mux_dly10", 30, 30},
    {F::NW2, REG_STATUS1, "pslverr", 18, 18},
    {F::NW2, REG_STATUS2, "hc_ack_err_addr", 31, 0},
    {F::NW2, REG_CTRL0, "hc_ack_chck", 12, 12},
    {F::NW2, REG_CTRL0, "jtag_mode", 2, 1},
    {F::NW2, REG_CTRL1, "phy_jtag_sel", 28, 27},
    {F::NW2, REG_CTRL1, "test_powerdown", 25, 22},
    {F::NW2, REG_CTRL1, "hc_sram_init_chck", 11, 11},
    {F::NW2, REG_CTRL2, "phy_lane_reset", 14, 3},
    {F::NW2, REG_STARTUP0, "pll_reg_en", 31, 28},
    {F::NW2, REG_STARTUP0, "vccm_wait", 23, 23},
    {F::NW2, REG_TRIM0, "reserved", 31, 11},
    {F::NW2, REG_TRIM2, "rq31_pvtsensortrim", 9, 5},
    {F::NW2, REG_MFG, "usrclk_sel_n_i", 63, 63},  // the first of two fields of the name
    // MZ5: every TR7 register redrawn, TRIM_EXTRA added.
    {F::MZ5, REG_STATUS, "pll_lock[0]", 8, 8},
    {F::MZ5, REG_STATUS, "pll_lock[1]", 7, 7},
    {F::MZ5, REG_CTRL, "osc_freq_div", 30, 26},
    {F::MZ5, REG_CTRL, "done_overload", 19, 18},
    {F::MZ5, REG_CTRL, "riscv_por_reset_n", 13, 13},
    {F::MZ5, REG_STARTUP, "lock_wait", 24, 23},
    {F::MZ5, REG_STARTUP, "wakeup_clk_sel_cr", 21, 20},
    {F::MZ5, REG_STARTUP, "gwd_cycle", 5, 3},
    {F::MZ5, REG_TRIM, "N/A", 31, 22},
    {F::MZ5, REG_TRIM, "VCCAPLL2 Level", 18, 17},
    {F::MZ5, REG_TRIM, "pwrreg_trim<1:0>", 6, 5},
    {F::MZ5, REG_TRIM_EXTRA, "N/A", 16, 13},
    {F::MZ5, REG_TRIM_EXTRA, "decrypt_key_lock", 28, 26},
    {F::MZ5, REG_TRIM_EXTRA, "OSC Freq trim", 9, 5},
    {F::MZ5, REG_MFG, "mfg_clk_sw", 55, 55},
    {F::MZ5, REG_MFG, "na", 44, 21},
    {F::MZ5, REG_MFG, "rq44_mfgbit", 7, 0},
    {F::MZ5, REG_FEATURE_ROW, "sync_word", 119, 88},
    {F::MZ5, REG_FEATURE_ROW, "spi_66m_mode", 64, 64},
    {F::MZ5, REG_FEATURE_ROW, "sample_edge", 63, 63},
    {F::MZ5, REG_FEATURE_ROW, "boot_mode", 61, 56},
};

TEST(RegisterMapsPartTwo, FieldsSitAtTheirBits) {
  for (const Place& p : kPlaces) {
    SCOPED_TRACE(std::string(Name(p.family)) + " " + ConfigReg::RegTypeName(p.type) + " " + p.field);
    auto reg = MakeConfigReg(p.family);
    const size_t width = Width(*reg, p.type);
    ASSERT_TRUE(reg->ConfigReg::SetRegValue(p.type, std::string(width, '0')));
    ASSERT_TRUE(reg->ConfigReg::SetFieldValue(p.type, p.field, std::string(p.hi - p.lo + 1, '1'), true));
    std::string bits;
    ASSERT_TRUE(reg->ConfigReg::GetRegValue(p.type, bits));
    std::string want(width, '0');
    for (int b = p.lo; b <= p.hi; ++b) want[width - 1 - b] = '1';
    EXPECT_EQ(bits, want);
  }
}

// A value and its code in one family's table, and the value the code
// decodes to (no code: the value has no row in that family's table).
struct Code {
  F family;
  RegType type;
  const char* field;
  const char* value;
  const char* bits;
  const char* decodes;
};

const Code kCodes[] = {
    // The combined persist value: NW2 has spix1/x2 and spix4 the other way round.
    {F::NW5, REG_STARTUP1, "non_jtag_persist", "spix1/x2", "10000", "spix1/x2"},
    {F::NW5, REG_STARTUP1, "non_jtag_persist", "spix4", "11000", "spix4"},
    {F::NW2, REG_STARTUP1, "non_jtag_persist", "spix1/x2", "11000", "spix1/x2"},
    {F::NW2, REG_STARTUP1, "non_jtag_persist", "spix4", "10000", "spix4"},
    {F::NW2P55, REG_STARTUP1, "non_jtag_persist", "pcmx32", "00100", "pcmx32"},
    {F::MZ6, REG_STARTUP1, "non_jtag_persist", "spix4", "", ""},
    // The clock dividers: MZ6 and MZ5 have their own codes.
    {F::NW5, REG_CTRL0, "osc_freq_div", "3MHz", "0010101", "3MHz"},
    {F::NW5, REG_CTRL0, "osc_freq_div", "ext_clk", "", ""},
    {F::NW2A100P, REG_CTRL0, "osc_freq_div", "33MHz", "0000001", "33MHz"},
    {F::NW2P35, REG_CTRL0, "osc_freq_div", "ext_clk", "0011111", "2MHz"},
    {F::NW2P55, REG_CTRL0, "osc_freq_div", "ext_clk", "0011111", "2MHz"},
    {F::MZ6, REG_CTRL0, "osc_freq_div", "2MHz", "0111111", "2MHz"},
    {F::MZ6, REG_CTRL0, "osc_freq_div", "3MHz", "0101011", "3MHz"},
    {F::MZ6, REG_CTRL0, "osc_freq_div", "66MHz", "0111111", "2MHz"},
    {F::MZ6, REG_CTRL0, "osc_freq_div", "44MHz", "0000010", "44MHz"},
    {F::NW2, REG_CTRL0, "osc_freq_div", "44MHz", "", ""},
    {F::MZ5, REG_CTRL, "osc_freq_div", "2.5MHz", "00000", "2.5MHz"},
    {F::MZ5, REG_CTRL, "osc_freq_div", "13.5MHz", "01000", "13.5MHz"},
    {F::MZ5, REG_CTRL, "osc_freq_div", "66MHz", "00001", "66MHz"},
    // The ECC clock: 44 MHz has the bits of 2 MHz; MZ6 has no table.
    {F::NW5, REG_CTRL1, "ecc_freq", "44MHz", "0011111", "2MHz"},
    {F::NW2, REG_CTRL1, "ecc_freq", "44MHz", "0011111", "2MHz"},
    {F::MZ6, REG_CTRL1, "ecc_freq_div", "2MHz", "", ""},
    // Start-up clock names: the NW5 line and the others differ.
    {F::NW5, REG_STARTUP0, "wakeup_clk_sel", "clk_2MHz", "11", "clk_2MHz"},
    {F::NW2P35, REG_STARTUP0, "wakeup_clk_sel", "usr_clk_i", "01", "usr_clk_i"},
    {F::MZ6, REG_STARTUP0, "wakeup_clk_sel_cr", "usr_clk", "01", "usr_clk"},
    {F::NW2, REG_STARTUP0, "wakeup_clk_sel_cr", "2MHz", "11", "2MHz"},
    // Boot modes: MZ6's field is six bits wide, with two slave modes.
    {F::NW5, REG_FEATURE_ROW, "boot_mode", "mspix4", "10", "mspix4"},
    {F::MZ6, REG_FEATURE_ROW, "boot_mode", "sp", "110110", "sp"},
    {F::MZ6, REG_FEATURE_ROW, "boot_mode", "mspix2", "010010", "mspix2"},
    {F::NW2, REG_FEATURE_ROW, "sample_edge", "falling", "1", "falling"},
    {F::MZ5, REG_FEATURE_ROW, "sample_edge", "rising", "0", "rising"},
    // Options one family adds, another lacks.
    {F::NW2P35, REG_CTRL0, "ghighb_clear", "on", "1", "on"},
    {F::NW5, REG_CTRL0, "ghighb_clear", "on", "", ""},
    {F::NW2, REG_CTRL0, "jtag_mode", "x8", "10", "x8"},
    {F::MZ5, REG_CTRL, "ghighb_clear", "on", "", ""},
    // The base tables of CTRL and STARTUP: kept by NW5 and NW2, emptied by
    // the families that rebuild their encodings.
    {F::NW5, REG_CTRL, "done_overload", "bypass", "10", "bypass"},
    {F::NW2, REG_STARTUP, "lock_wait", "PLL0&PLL2", "0101", "PLL0&PLL2"},
    {F::NW2A100P, REG_CTRL, "done_overload", "flow through", "11", "flow through"},
    {F::NW2P35, REG_CTRL, "done_overload", "bypass", "", ""},
    {F::NW2P55, REG_STARTUP, "lock_wait", "PLL0", "", ""},
    {F::MZ6, REG_CTRL, "done_overload", "normal", "", ""},
};

TEST(RegisterMapsPartTwo, ValueCodesOfEachFamily) {
  for (const Code& c : kCodes) {
    SCOPED_TRACE(std::string(Name(c.family)) + " " + c.field + " " + c.value);
    auto reg = MakeConfigReg(c.family);
    if (!*c.bits) {
      // No code: the family's table has no row for the value (the look-up
      // then gives the text back unchanged).
      const auto type = reg->option_encode.find(c.type);
      const bool row = type != reg->option_encode.end() && type->second.count(c.field) &&
                       type->second.at(c.field).count(c.value);
      EXPECT_FALSE(row);
      EXPECT_EQ(reg->EncodeOptionValue(c.type, c.field, c.value), c.value);
      continue;
    }
    EXPECT_EQ(reg->EncodeOptionValue(c.type, c.field, c.value), c.bits);
    EXPECT_EQ(reg->DecodeOptionValue(c.type, c.field, c.bits), c.decodes);
  }
}

// Opcodes: the NW5 line and NW2 share one table of 47, MZ5 keeps TR7's 12.
TEST(RegisterMapsPartTwo, InstructionsOfEachFamily) {
  struct {
    F family;
    const char* op;
    const char* bits;  // "" when the family has no such instruction
  } const cases[] = {
      {F::NW5, "read_status2", "01001000"},      {F::NW5, "write_trim_mask", "01101111"},
      {F::NW5, "read_repair3", "10001001"},      {F::NW5, "write_emb_id", "00100100"},
      {F::NW2A100P, "read_usercode2", "01001110"}, {F::NW2P35, "write_startup1", "01100110"},
      {F::NW2P55, "read_efuse_user", "10000101"}, {F::MZ6, "write_hc_address", "00100111"},
      {F::MZ6, "read_trim_mask", "01110000"},    {F::NW2, "write_gcrc", "01100011"},
      {F::NW2, "read_hc_data", "00101001"},      {F::NW2, "write_hc_data", "00101000"},
      {F::NW2, "read_trim3", ""},                {F::NW5, "read_ctrl", ""},
      {F::MZ5, "read_ctrl0", ""},                {F::MZ5, "write_mfg_key", ""},
  };
  for (const auto& c : cases) {
    auto reg = MakeConfigReg(c.family);
    const auto it = reg->inst_map.find(c.op);
    EXPECT_EQ(it == reg->inst_map.end() ? std::string() : it->second, c.bits) << Name(c.family) << " " << c.op;
  }
  auto nw5 = MakeConfigReg(F::NW5);
  auto tr7 = MakeConfigReg(F::TR7);
  EXPECT_EQ(nw5->inst_map.size(), 47u);
  for (F f : {F::NW2A100P, F::NW2P35, F::NW2P55, F::MZ6, F::NW2})
    EXPECT_EQ(MakeConfigReg(f)->inst_map, nw5->inst_map) << Name(f);
  EXPECT_EQ(MakeConfigReg(F::MZ5)->inst_map, tr7->inst_map);
}

// The families that empty a table before filling it see only their own
// rows; one that inserts into a kept table cannot change an existing row.
TEST(RegisterMapsPartTwo, RebuiltAndKeptTables) {
  cfgtest::ClearMessages();
  // An insertion into an existing field table keeps the row already there.
  auto nw5 = MakeConfigReg(F::NW5);
  nw5->AddOption(REG_CTRL0, "osc_freq_div", "2MHz", "1111111");
  nw5->AddOption(REG_CTRL0, "osc_freq_div", "99MHz", "1111110");
  EXPECT_EQ(nw5->EncodeOptionValue(REG_CTRL0, "osc_freq_div", "2MHz"), "0011111");
  EXPECT_EQ(nw5->EncodeOptionValue(REG_CTRL0, "osc_freq_div", "99MHz"), "1111110");

  // The values of CTRL0 "mclk_freq" in value order, "ext_clk" last.
  std::vector<std::string> values;
  for (F f : {F::NW2P35, F::NW2P55}) {
    auto reg = MakeConfigReg(f);
    ASSERT_TRUE(reg->GetFieldOptions(REG_CTRL0, "mclk_freq", values)) << Name(f);
    EXPECT_EQ(values, (std::vector<std::string>{"2MHz", "3MHz", "5MHz", "11MHz", "22MHz", "33MHz", "ext_clk"}))
        << Name(f);
    // The base alias of "cascade_mode" is still there, its CTRL values are not.
    EXPECT_FALSE(reg->GetFieldOptions(REG_CTRL, "cascade_mode", values)) << Name(f);
    EXPECT_EQ(reg->option_alias[REG_CTRL]["cascade_mode"], "done_overload") << Name(f);
  }
  ASSERT_TRUE(MakeConfigReg(F::NW5)->GetFieldOptions(REG_CTRL, "cascade_mode", values));
  EXPECT_EQ(values, (std::vector<std::string>{"bypass", "flow through", "normal"}));

  // Descriptions: NW2P35 adds eight, NW2P55 two, MZ6 ten; NW2 has 15 of its own.
  struct {
    F family;
    size_t descriptions;
    const char* option;
    const char* text;
  } const descs[] = {
      {F::NW5, 18, "pll1_lock_wait", "startup flow will ignore or not begin until pll 8~11 locked state"},
      {F::NW2A100P, 18, "osc_clk_disable", "osc_clk status after configuration is completed"},
      {F::NW2P35, 26, "stateholdio", "ghighb is active in auto_clear"},
      {F::NW2P35, 26, "done_pin_pull_up", "done pin connect to internal pull-up"},
      {F::NW2P55, 20, "dualboot_num", "set dualboot times(binary)"},
      {F::NW2P55, 20, "global_crc_en", ""},
      {F::MZ6, 28, "jtag_mode", "jtag mode"},
      {F::MZ6, 28, "hswapen", "set io status in configuration flow"},
      {F::NW2, 15, "osc_clk_disable", ""},
      {F::NW2, 15, "boot_mode", "configuration modes selection"},
      {F::MZ5, 17, "sample_edge", "sample_edge selection"},
  };
  for (const auto& d : descs) {
    auto reg = MakeConfigReg(d.family);
    EXPECT_EQ(reg->option_desc.size(), d.descriptions) << Name(d.family);
    const auto it = reg->option_desc.find(d.option);
    EXPECT_EQ(it == reg->option_desc.end() ? std::string() : it->second, d.text) << Name(d.family) << " " << d.option;
  }

  // Help texts: only MZ6 and NW2 replace any.
  auto base_help = MakeConfigReg(F::NW5)->option_help;
  EXPECT_EQ(MakeConfigReg(F::NW2P55)->option_help, base_help);
  EXPECT_EQ(MakeConfigReg(F::NW2P55)->option_help["stateholdio"],
            "off: disable freezeio function when reconfig\non: enable freezeio function when reconfig");
  EXPECT_EQ(MakeConfigReg(F::NW2P55)->option_help["dualboot_num"], "setting dualboot times(binary)");
  auto mz6 = MakeConfigReg(F::MZ6);
  EXPECT_NE(mz6->option_help["startup_clk_sel"], base_help["startup_clk_sel"]);
  EXPECT_EQ(mz6->option_help["startup_clk_sel"], MakeConfigReg(F::NW2)->option_help["startup_clk_sel"]);

  // Pin settings.
  struct {
    F family;
    std::vector<std::string> pins;  // dedicated ones marked with a trailing '*'
  } const pins[] = {
      {F::NW5, {"jtag*", "spix4"}},
      {F::NW2P55, {"jtag*", "spix4"}},
      {F::MZ6, {"tdi_tms_tck_tdo*"}},
      {F::NW2, {"done*", "initn*", "jtag*", "programn*", "spix4"}},
      {F::MZ5, {"done", "initn", "programn*", "tdi_tms_tck_tdo*"}},
  };
  for (const auto& p : pins) {
    std::vector<std::string> got;
    for (const auto& [name, s] : MakeConfigReg(p.family)->pin_map) {
      EXPECT_EQ(s.default_value, s.current_value) << Name(p.family) << " " << name;
      got.push_back(name + (s.default_value ? "*" : ""));
    }
    EXPECT_EQ(got, p.pins) << Name(p.family);
  }
}

// The names a family's own operations take as options of a register are
// fields of it to a caller that asks first (as modify_register and the
// settings pages do).
TEST(RegisterMapsPartTwo, OptionNamesTheOperationsTakeAreFound) {
  struct {
    F family;
    RegType type;
    const char* name;
    bool found;
  } const cases[] = {
      {F::NW5, REG_CTRL0, "cascade_mode", true},        {F::NW5, REG_CTRL0, "mclk_freq", true},
      {F::NW5, REG_STARTUP1, "non_jtag_persist", true}, {F::NW5, REG_CTRL0, "stateholdio", false},
      {F::NW2P35, REG_CTRL0, "stateholdio", true},      {F::NW2P55, REG_CTRL0, "stateholdio", true},
      {F::MZ6, REG_CTRL0, "cascade_mode", true},        {F::MZ6, REG_CTRL0, "CASCADE_MODE", true},
      {F::MZ6, REG_CTRL0, "flow_thru_mode", true},      {F::MZ6, REG_CTRL1, "cascade_mode", false},
      {F::MZ6, REG_STARTUP0, "startup_clk_sel", true},  {F::NW2, REG_STARTUP0, "startup_clk_sel", true},
      {F::NW2, REG_CTRL0, "jtag_mode", true},           {F::MZ5, REG_CTRL, "mclk_freq_div", true},
      {F::MZ5, REG_CTRL, "stateholdio", true},          {F::MZ5, REG_TRIM_EXTRA, "OSC Freq trim", true},
  };
  for (const auto& c : cases) {
    auto reg = MakeConfigReg(c.family);
    EXPECT_EQ(reg->HasField(c.type, c.name), c.found) << Name(c.family) << " " << c.name;
  }
  // What is found can be set and read back as set.
  auto mz6 = MakeConfigReg(F::MZ6);
  ASSERT_TRUE(mz6->SetFieldValue(REG_CTRL0, "cascade_mode", "bypass", false));
  std::string v;
  ASSERT_TRUE(mz6->GetFieldValue(REG_CTRL0, "cascade_mode", v, false));
  EXPECT_EQ(v, "bypass");
}

}  // namespace
