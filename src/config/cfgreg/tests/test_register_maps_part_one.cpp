// Register maps of the TR, KV and QV families, cell by cell: where each
// chosen field stands in its register (a slip in one field's width moves
// every field below it), the opcodes the register commands shift, and the
// option codes that turn user values into field bits.  Each table names the
// family of every row; the cells run are printed.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "arch/device_table.h"
#include "config/cfgreg/config_regs.h"
#include "config/cfgreg/tests/message_capture.h"

namespace {

using namespace cfg;
using F = ConfigRegFamily;

// The returned text goes into failure messages and is also the key under which CellCount groups
// rows. A family without a case here is counted as "other", together with any further family that
// lacks one, so a new family needs a case before its rows are counted apart.
const char* FamilyName(F f) {
  switch (f) {
    case F::QV: return "QV";
    case F::TR6: return "TR6";
    case F::TR7: return "TR7";
    case F::TR8: return "TR8";
    case F::KV4030: return "KV4030";
    case F::KV4030EC: return "KV4030EC";
    case F::KV4800: return "KV4800";
    case F::KV4830: return "KV4830";
    case F::KV7000: return "KV7000";
    case F::KV9000: return "KV9000";
    case F::KV9100: return "KV9100";
    default: return "other";
  }
}

// The rows run per family, printed once per test.
class CellCount {
 public:
  explicit CellCount(const char* what) : what_(what) {}
  // Printing from the destructor means the line comes out even when an ASSERT leaves the test body
  // early; it then shows only the rows finished up to that point. The map keeps families in name
  // order, so the opcode test's line starts "[cells] opcodes KV4030:3 KV4030EC:1 KV4800:6".
  ~CellCount() {
    std::string line = what_;
    for (const auto& [family, n] : counts_) line += " " + family + ":" + std::to_string(n);
    std::printf("[cells] %s\n", line.c_str());
  }
  // The tests call this as the last step of a row, so a row that stops on an ASSERT is not
  // counted, while one that only fails an EXPECT is.
  void Add(F f) { ++counts_[FamilyName(f)]; }

 private:
  std::string what_;
  std::map<std::string, int> counts_;
};

// Bit range hi:lo of a field counted from the register's top bit down to 0;
// false when the register has no field of that name.
bool FieldRange(const ConfigReg& reg, RegType type, const std::string& name, int& hi, int& lo) {
  const auto it = reg.reg_map.find(type);
  if (it == reg.reg_map.end()) return false;
  int width = 0;
  // The full width has to be known before the second pass, because positions count down from it. A
  // wrong width in a lower field therefore shifts the computed range of the fields above it as
  // well.
  for (const RegField& f : it->second) width += static_cast<int>(f.default_bits.size());
  int top = width;
  for (const RegField& f : it->second) {
    const int w = static_cast<int>(f.default_bits.size());
    if (f.name == name) {
      hi = top - 1;
      lo = top - w;
      return true;
    }
    // Moves past a field that did not match, so top is always one above the highest bit of the
    // next field.
    top -= w;
  }
  return false;
}

// Both ends are inclusive, so the width is hi - lo + 1: 15, 14 is a two-bit field and 15, 15 a
// single bit. The field name has to match the register map exactly, brackets and spaces included,
// as in "ssc select".
struct FieldCell {
  F family;
  RegType type;
  const char* field;
  int hi, lo;
};

// One field of every register a family defines, taken from the middle of
// the register where a wrong width above it would show.
const FieldCell kFieldCells[] = {
    {F::TR7, REG_STATUS, "spi_error_number", 15, 14},
    {F::TR7, REG_CTRL, "done_overload", 19, 18},
    {F::TR7, REG_STARTUP, "lock_wait", 18, 15},
    {F::TR7, REG_TRIM, "Bandgap_reference_voltage_trim", 19, 15},
    {F::TR7, REG_MFG, "ssc select", 31, 29},
    {F::TR7, REG_FEATURE_ROW, "boot_mode", 61, 56},
    {F::TR6, REG_MFG, "ssc select", 31, 29},
    {F::TR6, REG_FEATURE_ROW, "boot_mode", 61, 56},
    {F::KV4030, REG_STATUS0, "spi_error_number", 15, 14},
    {F::KV4030, REG_STATUS1, "debug_slv_cstate", 4, 1},
    {F::KV4030, REG_CTRL, "done_overload", 19, 18},
    {F::KV4030, REG_STARTUP, "done_cycle", 14, 12},
    {F::KV4030, REG_TRIM, "rq44_bgvtrim[4:0]", 19, 15},
    {F::KV4030, REG_TRIM_EXTRA, "rq44_ptat_itrim", 16, 14},
    {F::KV4030, REG_MFG, "rq44_bgmfg<3:0>", 24, 21},
    {F::KV4030, REG_FEATURE_ROW, "boot_mode", 61, 56},
    {F::TR8, REG_TRIM, "rq44_bgvtrim[4:0]", 19, 15},
    {F::TR8, REG_TRIM_EXTRA, "rq44_ptat_itrim", 16, 14},
    {F::KV4030EC, REG_TRIM, "rq44_bgvtrim[4:0]", 19, 15},
    {F::KV4030EC, REG_CTRL, "done_overload", 19, 18},
    {F::KV4030EC, REG_FEATURE_ROW, "boot_mode", 61, 56},
    {F::QV, REG_STATUS, "msel[2:0]", 11, 9},
    {F::QV, REG_CTRL, "done_overload", 19, 18},
    {F::QV, REG_STARTUP, "lock_wait", 18, 15},
    {F::QV, REG_TRIM, "rq44_bgvtrim", 19, 16},
    {F::QV, REG_MFG, "rq44_bgmfg", 24, 21},
    {F::KV4800, REG_TRIM, "rq44_bgvtrim4_0", 19, 15},
    {F::KV4800, REG_TRIM_EXTRA, "i3c_pid", 25, 14},
    {F::KV4800, REG_MFG, "rq44_bgmfg3_0", 24, 21},
    {F::KV4800, REG_STATUS0, "spi_error_number", 15, 14},
    {F::KV4800, REG_STATUS1, "eco_version", 17, 15},
    {F::KV4800, REG_CTRL, "done_overload", 19, 18},
    {F::KV4800, REG_CTRL1, "reg_test_h", 19, 18},
    {F::KV4800, REG_STARTUP, "done_cycle", 14, 12},
    {F::KV4800, REG_ECC, "sec_option", 17, 16},
    {F::KV4800, REG_FEATURE_ROW, "boot_mode", 61, 56},
    {F::KV4830, REG_TRIM, "rq44_bgvtrim4_0", 19, 15},
    {F::KV4830, REG_STATUS0, "spi_error_number", 15, 14},
    {F::KV4830, REG_STATUS1, "eco_version", 17, 15},
    {F::KV4830, REG_CTRL1, "reg_test_h", 19, 18},
    {F::KV4830, REG_ECC, "ecc_freq", 7, 2},
    {F::KV4830, REG_BG_REFRESH, "fuse_refresh_addr11_0", 14, 3},
    {F::KV4830, REG_FEATURE_ROW, "boot_mode", 61, 56},
    {F::KV7000, REG_STATUS0, "pll_locked", 21, 20},
    {F::KV7000, REG_STATUS1, "debug_stream_sta", 30, 19},
    {F::KV7000, REG_STATUS2, "axis_err_map", 20, 9},
    {F::KV7000, REG_CTRL0, "osc_freq_div", 21, 15},
    {F::KV7000, REG_CTRL1, "sec_option", 2, 1},
    {F::KV7000, REG_STARTUP0, "done_cycle", 18, 15},
    {F::KV7000, REG_TRIM0, "adsr_read_trim", 10, 7},
    {F::KV7000, REG_TRIM1, "rq31_ngvref_sel", 16, 14},
    {F::KV7000, REG_TRIM2, "rq31_trim_ict", 19, 15},
    {F::KV7000, REG_TRIM3, "rq31_trim_ipoly3", 19, 15},
    {F::KV7000, REG_MFG, "mfg_cfg", 62, 57},
    {F::KV7000, REG_FEATURE_ROW, "freq_div_feature", 4, 2},
    {F::KV9000, REG_STATUS0, "pll_locked", 21, 20},
    {F::KV9000, REG_STATUS1, "debug_stream_sta", 30, 19},
    {F::KV9000, REG_STATUS2, "axis_err_map", 20, 9},
    {F::KV9000, REG_CTRL0, "osc_freq_div", 21, 15},
    {F::KV9000, REG_CTRL1, "ecc_freq", 10, 4},
    {F::KV9000, REG_STARTUP0, "done_cycle", 18, 15},
    {F::KV9000, REG_TRIM0, "adsr_read_trim", 10, 7},
    {F::KV9000, REG_TRIM1, "pwrreg_trim", 21, 16},
    {F::KV9000, REG_TRIM2, "rq31_bgitrim1", 19, 15},
    {F::KV9000, REG_MFG, "mfg_cfg", 62, 57},
    {F::KV9100, REG_STATUS2, "axis_err_map", 20, 9},
    {F::KV9100, REG_CTRL0, "osc_freq_div", 21, 15},
    {F::KV9100, REG_STARTUP0, "done_cycle", 18, 15},
    {F::KV9100, REG_TRIM0, "osc_trim1", 21, 16},
    {F::KV9100, REG_TRIM1, "pwrreg_trim", 21, 16},
    {F::KV9100, REG_TRIM2, "vrq31_ipoly_cfg", 19, 15},
    {F::KV9100, REG_TRIM3, "vrq31_bgvtrim_hr", 19, 15},
    {F::KV9100, REG_MFG, "mfg_cfg", 62, 57},
    // Fields a command or a linked rule reaches by position.
    {F::KV4030, REG_FEATURE_ROW, "i2c_slave_addr", 76, 67},
    {F::KV4030EC, REG_FEATURE_ROW, "i2c_slave_addr", 76, 67},
    {F::KV4030EC, REG_CTRL, "sspi_user_persist_n", 15, 15},
    {F::KV4030EC, REG_TRIM, "freeze_cfgio_en", 24, 24},
    {F::KV4830, REG_STATUS2, "i3c1_fail_h", 5, 5},
    {F::KV4830, REG_WATCH_DOG, "timer2_num", 27, 0},
    {F::KV7000, REG_MFG_KEY, "test_key", 263, 8},
    {F::KV7000, REG_FEATURE_ROW, "sample_edge", 7, 7},
    {F::KV9000, REG_MFG_KEY, "test_key", 263, 8},
    {F::KV9100, REG_MFG_KEY, "test_key", 263, 8},
    {F::TR7, REG_MFG, "na3", 7, 0},
    {F::TR6, REG_MFG, "na1", 54, 32},
    {F::QV, REG_MFG, "na2", 7, 0},
};

// Works from the map's declared widths alone and sets nothing; the next test checks the same cells
// against the text the register produces. The checks are all EXPECTs, so one wrong cell does not
// hide the rows after it.
TEST(RegisterMapCells, FieldPositions) {
  CellCount cells("field positions");
  for (const FieldCell& c : kFieldCells) {
    auto reg = MakeConfigReg(c.family);
    // -1 is no valid bit position, so a field that is not found fails the two position checks as
    // well and the message shows that nothing was filled in.
    int hi = -1, lo = -1;
    EXPECT_TRUE(FieldRange(*reg, c.type, c.field, hi, lo))
        << FamilyName(c.family) << " " << ConfigReg::RegTypeName(c.type) << " " << c.field;
    EXPECT_EQ(hi, c.hi) << FamilyName(c.family) << " " << ConfigReg::RegTypeName(c.type) << " " << c.field;
    EXPECT_EQ(lo, c.lo) << FamilyName(c.family) << " " << ConfigReg::RegTypeName(c.type) << " " << c.field;
    cells.Add(c.family);
  }
}

// Setting a field alone moves exactly its bits in the register's text: the
// read-out of a register dump and the scan of a register write both go by
// this text.
TEST(RegisterMapCells, FieldBitsLandInTheRegisterText) {
  CellCount cells("field bits in register text");
  for (const FieldCell& c : kFieldCells) {
    auto reg = MakeConfigReg(c.family);
    std::string before;
    // The ConfigReg:: qualifier calls the base class version directly, past any override in a
    // family's class. That keeps this test on the plain text of the register, without family rules
    // taking part.
    ASSERT_TRUE(reg->ConfigReg::GetRegValue(c.type, before));
    const int width = static_cast<int>(before.size());
    const int n = c.hi - c.lo + 1;
    std::string field_bits;
    // The last argument is true where values are strings of 0 and 1, as here; the option test
    // passes false when it hands over names such as "24MHz".
    ASSERT_TRUE(reg->ConfigReg::GetFieldValue(c.type, c.field, field_bits, true)) << c.field;
    std::string flipped = field_bits;
    // Inverting every bit makes the whole field differ from its starting value whatever that was.
    // A fixed pattern could match some of the old bits, and those positions would then look
    // unmoved.
    for (char& ch : flipped) ch = ch == '0' ? '1' : '0';
    ASSERT_TRUE(reg->ConfigReg::SetFieldValue(c.type, c.field, flipped, true)) << c.field;
    std::string after;
    ASSERT_TRUE(reg->ConfigReg::GetRegValue(c.type, after));
    // This has to hold before the loop, which indexes both strings by the width of the first.
    ASSERT_EQ(after.size(), before.size());
    // The loop covers the whole register and not just the field, so a bit that changes outside
    // hi:lo fails too, as does one inside that stays the same.
    for (int bit = 0; bit < width; ++bit) {
      // The text starts with the top bit while positions count from 0 at the bottom. In a 32-bit
      // register, bit 15 is character 16 and bit 31 is character 0.
      const size_t i = static_cast<size_t>(width - 1 - bit);
      const bool inside = bit >= c.lo && bit <= c.hi;
      EXPECT_EQ(after[i] != before[i], inside)
          << FamilyName(c.family) << " " << ConfigReg::RegTypeName(c.type) << " " << c.field << " bit " << bit;
    }
    // The loop above only shows which bits changed; this compares the slice with the string that
    // was written. For hi 15 and lo 14 in 32 bits it takes two characters from index 16. The
    // table's hi must lie below the register width, or the start index would wrap around.
    EXPECT_EQ(after.substr(static_cast<size_t>(width - 1 - c.hi), static_cast<size_t>(n)), flipped);
    cells.Add(c.family);
  }
}

// An opcode is held as text of eight binary digits, top bit first in reading order, and is
// compared as that text.
struct InstCell {
  F family;
  const char* inst;
  const char* opcode;  // "" : the family has no such instruction
};

// Opcodes are unique neither within a family nor across families: KV4030 gives read_status and
// read_status0 the same code, and 10001011 is read_status3 on KV4830 but read_trim3 on KV9100. The
// rows are therefore looked up by family and instruction name, never by code.
const InstCell kInstCells[] = {
    {F::TR7, "read_status", "00100000"},     {F::TR7, "write_mfg", "10000000"},
    {F::TR7, "read_usercode", "00000111"},   {F::TR7, "read_mfg", ""},
    {F::TR6, "write_trim", "00010011"},      {F::TR6, "read_status1", ""},
    {F::TR8, "read_startup", "00100010"},    {F::TR8, "read_crc", "00100110"},
    {F::QV, "write_ctrl", "00010001"},       {F::QV, "read_mfg", ""},
    {F::KV4030, "read_status0", "00100000"}, {F::KV4030, "read_status1", "00100111"},
    {F::KV4030, "read_status", "00100000"},  {F::KV4030EC, "read_status1", "00100111"},
    {F::KV4800, "read_status2", "00101000"}, {F::KV4800, "read_ctrl1", "10101111"},
    {F::KV4800, "write_ctrl1", "10011111"},  {F::KV4800, "read_ecc", "01110110"},
    {F::KV4800, "write_ecc", "01110111"},    {F::KV4800, "read_status3", ""},
    {F::KV4830, "read_status3", "10001011"}, {F::KV4830, "read_watch_dog", "00101001"},
    {F::KV4830, "write_watch_dog", "00101010"}, {F::KV4830, "read_ecc_gcrc", "01111010"},
    {F::KV4830, "write_ecc_gcrc", "01111011"}, {F::KV4830, "read_bitstream_id", "10001111"},
    {F::KV4830, "write_bg_refresh", "10001100"}, {F::KV4830, "read_bg_refresh", "10001110"},
    {F::KV7000, "read_trim3", "10100001"},   {F::KV7000, "write_trim3", "10100000"},
    {F::KV7000, "write_mfg_key", "10000001"}, {F::KV7000, "read_mfg", "10000000"},
    {F::KV7000, "write_mfgshift", "10000000"}, {F::KV7000, "read_dna", "10000100"},
    {F::KV7000, "read_ctrl0", "01000011"},   {F::KV7000, "read_hc_data", ""},
    {F::KV9000, "read_hc_data", "00101001"}, {F::KV9000, "read_trim3", ""},
    {F::KV9000, "read_status2", "01001000"}, {F::KV9000, "write_startup1", "01100110"},
    {F::KV9100, "read_trim3", "10001011"},   {F::KV9100, "write_trim3", "10001010"},
    {F::KV9100, "write_mfg_key", "10000001"}, {F::KV9100, "read_trim_mask", "01110000"},
};

TEST(RegisterMapCells, InstructionOpcodes) {
  CellCount cells("opcodes");
  for (const InstCell& c : kInstCells) {
    auto reg = MakeConfigReg(c.family);
    // Uses find because indexing the map with [] would insert a missing name, and the rows that
    // expect no such instruction could then not be told apart.
    const auto it = reg->inst_map.find(c.inst);
    if (*c.opcode == '\0') {
      EXPECT_EQ(it, reg->inst_map.end()) << FamilyName(c.family) << " has " << c.inst;
    } else {
      // An ASSERT is needed here since the next line reads through the iterator, which must not be
      // the end. A missing instruction therefore ends the test at this row.
      ASSERT_NE(it, reg->inst_map.end()) << FamilyName(c.family) << " lacks " << c.inst;
      EXPECT_EQ(it->second, c.opcode) << FamilyName(c.family) << " " << c.inst;
    }
    cells.Add(c.family);
  }
}

// A row is either a setting that is accepted, with its resulting bits and read-back, or one that
// is refused, marked by empty bits; reads is not looked at in a refused row.
struct OptionCell {
  F family;
  RegType type;
  const char* option;  // the name a user gives
  const char* value;
  const char* bits;    // the field's bits after the setting; "" : refused
  const char* reads;   // the option read back; "" : as `value`
};

// The same user value can mean different bits, or nothing, depending on the family: 24MHz for
// mclk_freq_div gives 00101 on TR7 and is refused on TR8, where 00101 stands for 20MHz. Likewise
// cfg_i2c_persist is 01 on KV4030 and 00 on KV4030EC. A code must not be carried over from one
// family's row to another's.
const OptionCell kOptionCells[] = {
    {F::TR7, REG_CTRL, "mclk_freq_div", "24MHz", "00101", ""},
    {F::TR7, REG_FEATURE_ROW, "boot_mode", "sp", "110110", ""},
    {F::TR6, REG_TRIM, "LVDSi_R100_Set", "142", "100", ""},
    {F::TR6, REG_TRIM, "LVDSi_R100_Set", "80", "011", ""},
    {F::TR8, REG_CTRL, "mclk_freq_div", "20MHz", "00101", ""},
    {F::TR8, REG_CTRL, "mclk_freq_div", "24MHz", "", ""},
    {F::QV, REG_CTRL, "mclk_freq_div", "36MHz", "00011", ""},
    {F::QV, REG_CTRL, "cascade_mode", "flow through", "11", ""},
    {F::KV4030, REG_CTRL, "mclk_freq_div", "30MHz", "00011", ""},
    {F::KV4030, REG_FEATURE_ROW, "cfg_sspi_i2c_persist", "cfg_i2c_persist", "01", ""},
    {F::KV4030, REG_FEATURE_ROW, "boot_mode", "mp", "", ""},
    {F::KV4030EC, REG_FEATURE_ROW, "cfg_sspi_i2c_persist", "cfg_sspi_persist", "11", ""},
    {F::KV4030EC, REG_FEATURE_ROW, "cfg_sspi_i2c_persist", "cfg_i2c_persist", "00", ""},
    {F::KV4800, REG_CTRL, "mclk_freq_div", "26MHz", "00100", ""},
    {F::KV4800, REG_CTRL, "mclk_freq_div", "24MHz", "", ""},
    {F::KV4800, REG_FEATURE_ROW, "i3c_enable", "disable", "1", ""},
    {F::KV4800, REG_FEATURE_ROW, "cfg_sspi_i3c_persist", "both", "11", ""},
    {F::KV4800, REG_ECC, "ecc_freq", "2.5MHz", "110100", ""},
    {F::KV4800, REG_ECC, "sec_option", "correct_and_hold", "11", ""},
    {F::KV4830, REG_FEATURE_ROW, "timer2_fea_en", "enable", "1", ""},
    {F::KV4830, REG_ECC, "ecc_freq", "44MHz", "000010", ""},
    {F::KV7000, REG_CTRL0, "mclk_freq", "11MHz", "0001011", ""},
    {F::KV7000, REG_CTRL0, "cascade_mode", "normal", "00", ""},
    {F::KV7000, REG_FEATURE_ROW, "boot_mode", "mspix4", "10", ""},
    {F::KV9000, REG_CTRL0, "mclk_freq", "ext_clk", "", ""},
    {F::KV9000, REG_STARTUP0, "startup_clk_sel", "clk_2MHz", "11", ""},
    {F::KV9000, REG_CTRL1, "sec_option", "hold", "01", ""},
    {F::KV9100, REG_STARTUP0, "startup_clk_sel", "cclk_int", "00", ""},
    {F::KV9100, REG_CTRL1, "ecc_freq", "44MHz", "0011111", ""},
    {F::KV9100, REG_FEATURE_ROW, "boot_mode", "mspix2", "01", ""},
};

TEST(RegisterMapCells, OptionCodes) {
  CellCount cells("option codes");
  for (const OptionCell& c : kOptionCells) {
    auto reg = MakeConfigReg(c.family);
    // Drops messages left by earlier rows or by making the register, so that the check at the end
    // of the row sees only what this row's calls produced.
    cfgtest::ClearMessages();
    const std::string where = std::string(FamilyName(c.family)) + " " + c.option + "=" + c.value;
    // The name a user gives need not be the field's name in the map. The raw reads below go to the
    // base class with the resolved name, while the set and the read-back take the user's name.
    const std::string field = reg->ResolveFieldName(c.type, c.option);
    std::string before;
    ASSERT_TRUE(reg->ConfigReg::GetFieldValue(c.type, field, before, true)) << where;
    // Called without the ConfigReg:: qualifier, so a family's own override takes part if there is
    // one; the bits are then read through the base class to see what was really stored.
    const bool ok = reg->SetFieldValue(c.type, c.option, c.value, false);
    std::string bits;
    ASSERT_TRUE(reg->ConfigReg::GetFieldValue(c.type, field, bits, true)) << where;
    if (*c.bits == '\0') {
      EXPECT_FALSE(ok) << where;
      // A refusal must also leave the field as it was, so returning false after a partial change
      // would fail here.
      EXPECT_EQ(bits, before) << where;
    } else {
      EXPECT_TRUE(ok) << where;
      EXPECT_EQ(bits, c.bits) << where;
      std::string shown;
      EXPECT_TRUE(reg->GetFieldValue(c.type, c.option, shown, false)) << where;
      // The read-back must turn the bits into a name again. With reads empty the expected text is
      // the value itself: mclk_freq_div on TR7 is set as 24MHz, stored as 00101 and must be shown
      // as 24MHz.
      EXPECT_EQ(shown, *c.reads ? c.reads : c.value) << where;
    }
    // Applies to refused rows too: a refusal is reported by the return value alone, with no
    // message. The call to front() is evaluated only when the check fails, which is when the list
    // has at least one entry.
    EXPECT_TRUE(cfgtest::Messages().empty()) << where << ": " << cfgtest::Messages().front();
    cells.Add(c.family);
  }
}


// The parts of the KV4030 die and the map each one is served: the three
// parts with the I2C address and persistence rules of their own get the
// KV4030EC map, every other part of the die and every device name the plain
// KV4030 map.  The shared lookup and the KV4030 lookup agree.
TEST(RegisterMapCells, Kv4030PartsAndTheirMap) {
  // Comes before any lookup, since the checks below compare the register pointers handed out and
  // then read fields through them.
  CreateConfigRegs();
  const std::set<std::string> ec_parts = {"TR7LA0CG484BE", "TR7L70CG324BE", "TR7L50CG256BE"};
  int parts = 0, ec = 0;
  for (const auto& [name, rec] : DeviceTable::Instance().Parts()) {
    const ChipType chip(name);
    if (!chip.is_kv4030) continue;
    ++parts;
    const bool want_ec = ec_parts.count(name) > 0;
    ec += want_ec;
    cfg::ConfigReg* shared = GetSharedConfigReg(chip);
    // Compares pointers, so the part must get the very same shared object and not merely one with
    // equal contents. The cast gives both arms of the conditional the base pointer type.
    EXPECT_EQ(shared, want_ec ? static_cast<cfg::ConfigReg*>(configRegKV4030EC()) : configRegKV4030()) << name;
    EXPECT_EQ(GetKv4030ConfigReg(chip), shared) << name;
    // The map shows in a field only the EC map has.
    EXPECT_EQ(shared->HasField(REG_CTRL, "sspi_user_persist_n"), want_ec) << name;
  }
  // The loop visits only parts that the device table holds, so a listed name missing from the
  // table would pass unnoticed there; the count of 3 catches it.
  EXPECT_EQ(ec, 3);
  // Makes sure that at least one part took the plain KV4030 branch, so both outcomes were
  // exercised.
  EXPECT_GT(parts, ec);
  // These are device names, not part names, so the loop over Parts() is not relied on for them.
  for (const char* device : {"tr7_5", "tr7_5e", "tr7_7", "tr7_7e", "tr7_10", "tr7_10e"})
    EXPECT_EQ(GetSharedConfigReg(ChipType(device)), configRegKV4030()) << device;
  std::printf("[cells] KV4030 parts %d, of them with the KV4030EC map %d\n", parts, ec);
}

}  // namespace
