// Base register model: register values, dump, naming, option translation,
// field assignment and read-out, pins.
#include <gtest/gtest.h>

#include <sstream>

#include "config/cfgreg/config_reg.h"
#include "config/cfgreg/tests/message_capture.h"

namespace {

using namespace cfg;

// A model with small hand-made registers on top of the common base tables.
class TestReg : public ConfigReg {
 public:
  // The widths set the value lengths used in the tests: CTRL has 3 + 1 + 4 + 2 + 5 = 15 bits,
  // STATUS 1 + 7 = 8 and TRIM1 4 + 4 = 8.
  TestReg() {
    SetRegFields(REG_CTRL, {RegField("a3", "000"), RegField("b1", "0"), RegField("c4", "0000"),
                            RegField("done_overload", "00"), RegField("osc_freq_div", "00000")});
    SetRegFields(REG_STATUS, {RegField("hi", "0"), RegField("lo", "0000000")});
    SetRegFields(REG_TRIM1, {RegField("t1", "0000"), RegField("t2", "0000")});
    AddOption(REG_CTRL, "osc_freq_div", "10MHz", "01101");
    AddOption(REG_CTRL, "osc_freq_div", "2.5MHz", "00000");
    AddOption(REG_CTRL, "osc_freq_div", "5MHz", "11010");
    // Entered against key order, so that the ReverseAlias check can tell key order from order of
    // entry.
    option_alias[REG_CTRL].emplace("zz_overload", "done_overload");
    option_alias[REG_CTRL].emplace("aa_overload", "done_overload");
    pin_map["jtag"] = PinSetting{true, true};
    pin_map["spix4"] = PinSetting{false, false};
  }
  std::unique_ptr<ConfigReg> Clone() const override { return std::make_unique<TestReg>(*this); }
};

// gtest builds a new fixture for each test, so the model starts fresh every time. The captured
// messages are global and outlive a test, which is why SetUp clears them.
class ConfigRegTest : public ::testing::Test {
 protected:
  void SetUp() override { cfgtest::ClearMessages(); }
  std::string Current(RegType type) {
    std::string v;
    reg.GetRegValue(type, v);
    return v;
  }
  TestReg reg;
};

TEST_F(ConfigRegTest, SetRegValueSplitsByFieldWidthsAndRoundTrips) {
  // The first field takes the leftmost bits: 10100111 divides into 101 for a3, 0 for b1 and 0111
  // for c4, then 11 and 01101 fill the last two fields.
  const std::string bits = "10100111" "11" "01101";
  ASSERT_TRUE(reg.SetRegValue(REG_CTRL, bits));
  const char* expect[][2] = {{"a3", "101"}, {"b1", "0"}, {"c4", "0111"}, {"done_overload", "11"}, {"osc_freq_div", "01101"}};
  for (auto& e : expect) {
    std::string v;
    ASSERT_TRUE(reg.GetFieldValue(REG_CTRL, e[0], v, true)) << e[0];
    EXPECT_EQ(v, e[1]) << e[0];
  }
  EXPECT_EQ(Current(REG_CTRL), bits);
  EXPECT_TRUE(cfgtest::Messages().empty());
}

TEST_F(ConfigRegTest, SetRegValueWithWrongLengthReportsAndChangesNothing) {
  ASSERT_TRUE(reg.SetRegValue(REG_CTRL, "101001111101101"));
  cfgtest::ClearMessages();
  EXPECT_FALSE(reg.SetRegValue(REG_CTRL, "10100111110110"));
  // The text quotes the value the register still holds, with its 15 bits; the 14 after "target's"
  // is the length of the rejected input.
  EXPECT_EQ(cfgtest::MessageWithKey("PRG-5103"),
            "PRG-5103 WARNING: Set CTRL register value failed, the length of value 101001111101101(15) mismatched "
            "with the target's(14).");
  EXPECT_EQ(Current(REG_CTRL), "101001111101101");
}

TEST_F(ConfigRegTest, SetRegValueOfUnknownTypeReportsTypeThenLength) {
  // CTRL2 has no fields in this model, so the second message shows an empty current value of
  // length 0 beside the 4 bits passed in.
  EXPECT_FALSE(reg.SetRegValue(REG_CTRL2, "0101"));
  ASSERT_EQ(cfgtest::Messages().size(), 2u);
  EXPECT_EQ(cfgtest::Messages()[0], "PRG-5101 WARNING: Unknown register type CTRL2 during device setting");
  EXPECT_EQ(cfgtest::Messages()[1],
            "PRG-5103 WARNING: Set CTRL2 register value failed, the length of value (0) mismatched with the "
            "target's(4).");
}

TEST_F(ConfigRegTest, DumpRegShowsBitRangesAndCompactValues) {
  std::string out;
  // The "current value" column comes from the argument, as the register itself still holds its
  // zero defaults. The leading 1 goes to hi at bit 7 and the other seven bits, 0000101, to lo at
  // 6:0.
  ASSERT_TRUE(reg.DumpReg(REG_STATUS, "10000101", out));
  std::istringstream in(out);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "STATUS");
  // Columns: 15, 13, 17, 17 wide; cells centred with the smaller half left.
  EXPECT_EQ(lines[2], "  signal name    bit index    default value    current value  ");
  EXPECT_EQ(lines[3], "      hi             7              0                1        ");
  EXPECT_EQ(lines[4], "      lo            6:0          0000000          0000101     ");
  EXPECT_EQ(out.find("mask value"), std::string::npos);

  std::ostringstream os;
  EXPECT_TRUE(reg.PrintReg(REG_STATUS, "10000101", os));
  EXPECT_EQ(os.str(), out);
}

TEST_F(ConfigRegTest, DumpRegFailures) {
  std::string out;
  std::ostringstream os;
  // A register type without fields fails silently here, whereas the trim register below fails with
  // a message because its mask is missing.
  EXPECT_FALSE(reg.DumpReg(REG_CTRL2, "0", out));
  EXPECT_FALSE(reg.PrintReg(REG_CTRL2, "0", os));
  EXPECT_TRUE(cfgtest::Messages().empty());
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(os.str().empty());

  // A trim register needs the mask register.
  EXPECT_FALSE(reg.DumpReg(REG_TRIM1, "00000000", out));
  EXPECT_EQ(cfgtest::MessageWithKey("PRG-5101"),
            "PRG-5101 WARNING: Unknown register type TRIM_MASK during device setting");
  EXPECT_TRUE(out.empty());

  // The mask divides like TRIM1 itself, 1111 for t1 and 0000 for t2. Neither the defaults nor the
  // dumped value contains 1111, so finding that text shows that the mask was printed.
  reg.SetRegFields(REG_TRIM_MASK, {RegField("mask", "11110000")});
  ASSERT_TRUE(reg.DumpReg(REG_TRIM1, "00010000", out));
  EXPECT_NE(out.find("mask value"), std::string::npos);
  EXPECT_NE(out.find("1111"), std::string::npos);
}

TEST(FormatBitLiteral, CompactsLongValues) {
  // Shortening needs at least 10 characters and a leading zero. "000000000101" loses its nine
  // leading zeros and becomes 12'b101, where the prefix keeps the original width; an all-zero
  // value keeps a single 0.
  const char* cases[][2] = {
      {"000000000", "000000000"},                       // shorter than 10: unchanged
      {"0000000000000000", "16'b0"},                    // all zero
      {"00000000000000000000000000000000", "32'b0"},
      {"1000000000", "1000000000"},                     // leading one: unchanged
      {"000000000101", "12'b101"},
      {"", ""},
  };
  for (auto& c : cases) EXPECT_EQ(ConfigReg::FormatBitLiteral(c[0]), c[1]) << c[0];
}

TEST(RegTypeName, NamesEveryTypeAndNothingElse) {
  // The last two rows lie just outside the named range, at 44 and -1, and expect an empty name.
  // That is why the PRG-5101 text for type 44 in SetFieldValueBaseForm has two spaces in a row.
  const std::pair<RegType, const char*> cases[] = {
      {0, "UNKNOWN"}, {5, "STATUS3"}, {18, "TRIM3"}, {19, "TRIM_MASK"}, {22, "CRC"},
      {31, "TOSK_FLASH_MES"}, {38, "FEATURE_ROW"}, {43, "WATCH_DOG"}, {44, ""}, {-1, ""},
  };
  for (auto& [type, name] : cases) {
    EXPECT_EQ(ConfigReg::RegTypeName(type), name) << type;
    // EXPECT_STREQ tells "" from a null pointer, so an out-of-range type must still yield a real,
    // empty string.
    EXPECT_STREQ(ConfigReg::RegTypeNameC(type), name) << type;
  }
}

TEST_F(ConfigRegTest, NamingAndOptionTranslation) {
  // This alias comes from the base tables, not from TestReg. Aliases are kept per type, so the
  // same name under CTRL2 comes back unchanged, as does an unknown name.
  EXPECT_EQ(reg.ResolveFieldName(REG_CTRL, "mclk_freq_div"), "osc_freq_div");
  EXPECT_EQ(reg.ResolveFieldName(REG_CTRL, "not_an_option"), "not_an_option");
  EXPECT_EQ(reg.ResolveFieldName(REG_CTRL2, "mclk_freq_div"), "mclk_freq_div");
  // Three option names map to done_overload; the first in key order wins.
  EXPECT_EQ(reg.ReverseAlias(REG_CTRL, "done_overload"), "aa_overload");
  EXPECT_EQ(reg.ReverseAlias(REG_CTRL, "c4"), "c4");

  // Frequencies match by number as well as by text, so 10.0MHz finds the 10MHz entry. The letter
  // case of the unit still counts, and a value without a match is returned as given instead of
  // failing.
  const char* encode[][2] = {{"10MHz", "01101"}, {"10.0MHz", "01101"}, {"2.50MHz", "00000"},
                             {"10mhz", "10mhz"}, {"7MHz", "7MHz"}};
  for (auto& c : encode) EXPECT_EQ(reg.EncodeOptionValue(REG_CTRL, "osc_freq_div", c[0]), c[1]) << c[0];
  EXPECT_EQ(reg.DecodeOptionValue(REG_CTRL, "osc_freq_div", "11010"), "5MHz");
  EXPECT_EQ(reg.DecodeOptionValue(REG_CTRL, "osc_freq_div", "11111"), "11111");
  // The model has no STARTUP register, yet its options translate: the option tables do not depend
  // on the field lists.
  EXPECT_EQ(reg.DecodeOptionValue(REG_STARTUP, "lock_wait", "0001"), "PLL0");
  EXPECT_EQ(reg.EncodeOptionValue(REG_STARTUP, "lock_wait", "PLL0"), "0001");

  std::vector<std::string> options;
  ASSERT_TRUE(reg.GetFieldOptions(REG_CTRL, "mclk_freq_div", options));
  // The expected order is by frequency. Order of entry would put 10MHz first, text order would
  // too, and order of bits would put 10MHz before 5MHz.
  EXPECT_EQ(options, (std::vector<std::string>{"2.5MHz", "5MHz", "10MHz"}));
  EXPECT_FALSE(reg.GetFieldOptions(REG_CTRL, "c4", options));
  // A failed query also empties the list left over from the previous call.
  EXPECT_TRUE(options.empty());
  EXPECT_TRUE(cfgtest::Messages().empty());
}

TEST_F(ConfigRegTest, RegisterTableEdits) {
  reg.SetRegFields(REG_CTRL2, {RegField("x", "01")});
  std::string v;
  ASSERT_TRUE(reg.GetRegValue(REG_CTRL2, v));
  EXPECT_EQ(v, "01");
  reg.SetRegFields(REG_CTRL2, {RegField("y", "1")});
  EXPECT_FALSE(reg.HasField(REG_CTRL2, "x"));
  // Field names are found regardless of letter case.
  EXPECT_TRUE(reg.HasField(REG_CTRL2, "Y"));
  reg.RemoveReg(REG_CTRL2);
  // Removing a type that is already gone must do nothing.
  reg.RemoveReg(REG_CTRL2);
  std::vector<RegType> types;
  ASSERT_TRUE(reg.GetRegTypes(types));
  // The constructor entered CTRL before STATUS, so this is not the order of entry. The last three
  // types come from the base model.
  EXPECT_EQ(types, (std::vector<RegType>{REG_STATUS, REG_CTRL, REG_TRIM1, REG_CRC, REG_USERCODE, REG_IDCODE}));
}

// Field assignment of the base form; CTRL "cascade_mode" is an option name of
// the two-bit field done_overload ("bypass" 10, "flow through" 11).
TEST_F(ConfigRegTest, SetFieldValueBaseForm) {
  // Raw values must be exactly two characters of 0 and 1, while the others are first translated by
  // an exact, case-sensitive option name. A rejected value leaves the default 00 and reports
  // nothing. The last row writes another field, so done_overload stays 00 although the call
  // succeeds.
  struct Case {
    const char* name;
    const char* value;
    bool raw;
    bool ok;
    const char* stored;
  } cases[] = {
      {"cascade_mode", "bypass", false, true, "10"},
      {"DONE_OVERLOAD", "11", true, true, "11"},
      {"cascade_mode", "bypass", true, false, "00"},
      {"cascade_mode", "BYPASS", false, false, "00"},
      {"done_overload", "1", true, false, "00"},
      {"done_overload", "100", true, false, "00"},
      {"done_overload", "1x", true, false, "00"},
      {"mclk_freq_div", "10.0MHz", false, true, "00"},
  };
  for (const Case& c : cases) {
    // Without the reset, bits stored by an earlier case could pass for the result of a rejected
    // one.
    reg.Reset();
    cfgtest::ClearMessages();
    EXPECT_EQ(reg.SetFieldValue(REG_CTRL, c.name, c.value, c.raw), c.ok) << c.name << " " << c.value;
    std::string v;
    reg.GetFieldValue(REG_CTRL, "done_overload", v, true);
    EXPECT_EQ(v, c.stored) << c.name << " " << c.value;
    EXPECT_TRUE(cfgtest::Messages().empty()) << c.name;
  }
  // The mclk_freq_div case ran last and no reset followed, so its 10MHz bits are still stored.
  std::string v;
  reg.GetFieldValue(REG_CTRL, "osc_freq_div", v, true);
  EXPECT_EQ(v, "01101");

  cfgtest::ClearMessages();
  // Unlike a bad value, an unknown field or type is reported.
  EXPECT_FALSE(reg.SetFieldValue(REG_CTRL, "no_such", "1", true));
  EXPECT_EQ(cfgtest::MessageWithKey("PRG-5102"),
            "PRG-5102 WARNING: Unknown reg_field no_such in register type CTRL during device setting.");
  EXPECT_FALSE(reg.SetFieldValue(44, "x", "1", true));
  EXPECT_EQ(cfgtest::MessageWithKey("PRG-5101"), "PRG-5101 WARNING: Unknown register type  during device setting");
}

TEST_F(ConfigRegTest, GetFieldValueBaseForm) {
  ASSERT_TRUE(reg.SetFieldValue(REG_CTRL, "mclk_freq_div", "5MHz", false));
  std::string v;
  EXPECT_TRUE(reg.GetFieldValue(REG_CTRL, "mclk_freq_div", v, false));
  EXPECT_EQ(v, "5MHz");
  EXPECT_TRUE(reg.GetFieldValue(REG_CTRL, "mclk_freq_div", v, true));
  EXPECT_EQ(v, "11010");
  // Found under another letter case, but then returned undecoded.
  EXPECT_TRUE(reg.GetFieldValue(REG_CTRL, "OSC_FREQ_DIV", v, false));
  EXPECT_EQ(v, "11010");
  // Bits without a decoding entry come back as bits.
  ASSERT_TRUE(reg.SetFieldValue(REG_CTRL, "osc_freq_div", "11111", true));
  EXPECT_TRUE(reg.GetFieldValue(REG_CTRL, "osc_freq_div", v, false));
  EXPECT_EQ(v, "11111");
  // The default is read independently of the 11111 just stored: the initial bits 00000 decode to
  // 2.5MHz.
  EXPECT_TRUE(reg.GetFieldDefault(REG_CTRL, "mclk_freq_div", v, false));
  EXPECT_EQ(v, "2.5MHz");
  EXPECT_TRUE(cfgtest::Messages().empty());

  // The marker text shows how the two failures differ: an unknown field empties the output, while
  // an unknown register type leaves it untouched.
  v = "keep";
  EXPECT_FALSE(reg.GetFieldValue(REG_CTRL, "nothing", v, true));
  EXPECT_EQ(v, "");
  EXPECT_FALSE(cfgtest::MessageWithKey("PRG-5102").empty());
  v = "keep";
  EXPECT_FALSE(reg.GetFieldValue(REG_CTRL2, "a", v, true));
  EXPECT_EQ(v, "keep");
}

TEST_F(ConfigRegTest, HasCustomMclkFreqDiv) {
  EXPECT_FALSE(reg.HasCustomMclkFreqDiv());
  // Swaps the decoded text of the default bits for a lower-case spelling, to show that the
  // comparison with 2.5MHz ignores case.
  reg.option_decode[REG_CTRL]["osc_freq_div"]["00000"] = "2.5mhz";
  EXPECT_FALSE(reg.HasCustomMclkFreqDiv());
  ASSERT_TRUE(reg.SetFieldValue(REG_CTRL, "mclk_freq_div", "10MHz", false));
  EXPECT_TRUE(reg.HasCustomMclkFreqDiv());
}

TEST_F(ConfigRegTest, PinModes) {
  const std::pair<const char*, bool> modes[] = {{"gpio", false}, {"RESERVE", false}, {"Reserved", false},
                                                 {"false", false}, {"0", false},      {"Dedicate", true},
                                                 {"TRUE", true},   {"1", true}};
  for (auto& [mode, dedicated] : modes) {
    reg.ResetPins();
    // Starts from the opposite state, so the check passes only if SetPinMode really changed the
    // pin.
    reg.SetPinPersist("jtag", !dedicated);
    EXPECT_TRUE(reg.SetPinMode("jtag", mode)) << mode;
    bool now = !dedicated;
    EXPECT_TRUE(reg.GetPinPersist("jtag", now));
    EXPECT_EQ(now, dedicated) << mode;
  }
  EXPECT_TRUE(cfgtest::Messages().empty());

  reg.ResetPins();
  // An unrecognised mode word is refused and the pin keeps its reset state, which the constructor
  // made dedicated.
  EXPECT_FALSE(reg.SetPinMode("jtag", "yes"));
  EXPECT_FALSE(cfgtest::MessageWithKey("PRG-5107").empty());
  std::string mode;
  EXPECT_TRUE(reg.GetPinMode("jtag", mode));
  EXPECT_EQ(mode, "dedicate");

  bool flag = false;
  // Pin names, unlike field names, must match in letter case.
  EXPECT_FALSE(reg.GetPinPersist("JTAG", flag));
  EXPECT_EQ(cfgtest::MessageWithKey("PRG-5104"), "PRG-5104 WARNING: Unknown device setting JTAG.");

  // Reset covers the pins as well as the registers: spix4 returns to the released state given in
  // the constructor and reads as "gpio".
  reg.SetPinPersist("spix4", true);
  reg.Reset();
  EXPECT_TRUE(reg.GetPinMode("spix4", mode));
  EXPECT_EQ(mode, "gpio");
  std::vector<std::string> names;
  reg.GetPinNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"jtag", "spix4"}));
}

TEST_F(ConfigRegTest, CloneIsIndependent) {
  ASSERT_TRUE(reg.SetFieldValue(REG_CTRL, "c4", "1111", true));
  std::unique_ptr<ConfigReg> copy = reg.Clone();
  // Written through the copy before either model is read, so shared storage would show up as 0001
  // in the original.
  ASSERT_TRUE(copy->SetFieldValue(REG_CTRL, "c4", "0001", true));
  std::string a, b;
  reg.GetFieldValue(REG_CTRL, "c4", a, true);
  copy->GetFieldValue(REG_CTRL, "c4", b, true);
  EXPECT_EQ(a, "1111");
  EXPECT_EQ(b, "0001");
  // TestReg adds no help texts, so all 46 come from the base tables; a change in their number has
  // to be followed here.
  EXPECT_EQ(copy->option_help.size(), 46u);
}

}  // namespace
