/*
 * Checks what family classes do beyond storing a field: one write can set companion fields in
 * other registers, and a read can combine several fields or refuse a contradictory state. Values
 * go in through the family's own setters, and Raw then shows the bits really stored. Calls
 * qualified with ConfigReg:: skip the family rules, which lets a test build states the setters
 * would not produce. The last bool of the field calls selects bit text (true) or option text
 * (false).
 */
#include <algorithm>
// Family rules of field assignment and read-out, register resets and pins.
#include <gtest/gtest.h>

#include "config/cfgreg/config_reg_families.h"
#include "config/cfgreg/config_regs.h"
#include "config/cfgreg/tests/message_capture.h"

namespace {

using namespace cfg;

// The qualified call bypasses virtual dispatch, so it returns the stored bits even where a family
// overrides the read. A field the base does not find fails the test but does not stop it.
std::string Raw(ConfigReg& reg, RegType type, const std::string& field) {
  std::string v;
  EXPECT_TRUE(reg.ConfigReg::GetFieldValue(type, field, v, true)) << field;
  return v;
}

class FamilyRules : public ::testing::Test {
 protected:
  // Captured messages are shared between tests, and several tests here expect none or look for one
  // by key.
  void SetUp() override { cfgtest::ClearMessages(); }
};

// ---- KV4030 line and MZ5 ----

TEST_F(FamilyRules, Kv4030DividerDrivesSpiModes) {
  ConfigRegKV4030 reg;
  ASSERT_EQ(Raw(reg, REG_FEATURE_ROW, "spi_neg_mode"), "0");
  // The steps run on one object, so expected values carry over: 44MHz sets spi_neg_mode to 1, and
  // it stays 1 through 2.5MHz and both refused values.
  struct Step {
    const char* value;
    bool raw;
    bool ok;
    const char* spi66;
    const char* neg;
  } steps[] = {
      {"44MHz", false, true, "0", "1"},
      {"2.5MHz", false, true, "0", "1"},  // never set back to 0
      {"66MHz", false, false, "0", "1"},  // not in this family's table
      {"66MHz", true, false, "0", "1"},   // not a bit text
      {"00011", true, true, "0", "1"},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(reg.SetFieldValue(REG_CTRL, "mclk_freq_div", s.value, s.raw), s.ok) << s.value;
    EXPECT_EQ(Raw(reg, REG_FEATURE_ROW, "spi_66m_mode"), s.spi66) << s.value;
    EXPECT_EQ(Raw(reg, REG_FEATURE_ROW, "spi_neg_mode"), s.neg) << s.value;
  }
  // The last step wrote 00011 under the name mclk_freq_div; the bits are stored in osc_freq_div.
  EXPECT_EQ(Raw(reg, REG_CTRL, "osc_freq_div"), "00011");
  // Brings spi_neg_mode back to 0, without which the check after the direct write would prove
  // nothing.
  reg.Reset();
  // Setting the field itself is no rule of KV4030.
  ASSERT_TRUE(reg.SetFieldValue(REG_CTRL, "osc_freq_div", "44MHz", false));
  EXPECT_EQ(Raw(reg, REG_FEATURE_ROW, "spi_neg_mode"), "0");
}

TEST_F(FamilyRules, Kv4030EcStoresI2cAddressInverted) {
  ConfigRegKV4030EC reg;
  // Surrounding blanks and tabs are dropped before the ten bits are used. Only the first four bits
  // are inverted: 0000 000001 is stored as 1111 000001.
  EXPECT_TRUE(reg.SetFieldValue(REG_FEATURE_ROW, "i2c_slave_addr", "  0000000001\t", true));
  EXPECT_EQ(Raw(reg, REG_FEATURE_ROW, "i2c_slave_addr"), "1111000001");
  EXPECT_TRUE(cfgtest::Messages().empty());
  std::string v;
  // The family's read inverts the same four bits again, so the caller gets back the address it
  // set.
  EXPECT_TRUE(reg.GetFieldValue(REG_FEATURE_ROW, "i2c_slave_addr", v, true));
  EXPECT_EQ(v, "0000000001");

  // A text of the wrong length is refused with a message, and the address stored before stays as
  // it was.
  EXPECT_FALSE(reg.SetFieldValue(REG_FEATURE_ROW, "i2c_slave_addr", "101", true));
  EXPECT_EQ(cfgtest::MessageWithKey("PRG-8000"), "PRG-8000 ERROR: i2c_slave_addr is: 101");
  EXPECT_EQ(Raw(reg, REG_FEATURE_ROW, "i2c_slave_addr"), "1111000001");

  // Another letter case is no rule: stored as given.
  EXPECT_TRUE(reg.SetFieldValue(REG_FEATURE_ROW, "I2C_SLAVE_ADDR", "0000000001", true));
  EXPECT_EQ(Raw(reg, REG_FEATURE_ROW, "i2c_slave_addr"), "0000000001");
}

TEST_F(FamilyRules, Kv4030EcUserPersistence) {
  ConfigRegKV4030EC reg;
  EXPECT_FALSE(reg.SetFieldValue(REG_FEATURE_ROW, "user_sspi_i2c_persist", "", false));
  // Raw codes: b0 drives sspi_user_persist_n inverted, b1 i2c_user_persist_n as it is.
  const char* cases[][3] = {{"00", "0", "1"}, {"10", "0", "0"}, {"01", "1", "1"}, {"11", "1", "0"}};
  // b0 is the first character of the code and b1 the second: 10 gives sspi_user_persist_n 0 and
  // i2c_user_persist_n 0, while 01 gives 1 and 1.
  for (auto& c : cases) {
    EXPECT_TRUE(reg.SetFieldValue(REG_FEATURE_ROW, "user_sspi_i2c_persist", c[0], true)) << c[0];
    EXPECT_EQ(Raw(reg, REG_CTRL, "i2c_user_persist_n"), c[1]) << c[0];
    EXPECT_EQ(Raw(reg, REG_CTRL, "sspi_user_persist_n"), c[2]) << c[0];
  }
}

TEST_F(FamilyRules, Kv4830WatchdogMirrorsIntoFeatureRow) {
  ConfigRegKV4830 reg;
  const char* cases[][2] = {{"1", "1"}, {"0", "0"}};
  for (auto& c : cases) {
    EXPECT_TRUE(reg.SetFieldValue(REG_WATCH_DOG, "timer2_en", c[0], true)) << c[0];
    EXPECT_EQ(Raw(reg, REG_FEATURE_ROW, "timer2_fea_en"), c[1]) << c[0];
  }
  // The loop ended with 0, so the mirror is set to 1 again; the refused two-bit value after it
  // must leave that 1 alone.
  ASSERT_TRUE(reg.SetFieldValue(REG_WATCH_DOG, "timer2_en", "1", true));
  EXPECT_FALSE(reg.SetFieldValue(REG_WATCH_DOG, "timer2_en", "11", true));
  EXPECT_EQ(Raw(reg, REG_FEATURE_ROW, "timer2_fea_en"), "1");
}

TEST_F(FamilyRules, Mz5SampleEdgeFollowsDivider) {
  ConfigRegMZ5 reg;
  ASSERT_TRUE(reg.SetFieldValue(REG_CTRL, "mclk_freq_div", "44MHz", false));
  EXPECT_EQ(Raw(reg, REG_FEATURE_ROW, "sample_edge"), "1");
  EXPECT_EQ(Raw(reg, REG_FEATURE_ROW, "spi_66m_mode"), "0");
  // The call returns true although rising is not kept, so success does not mean that the requested
  // edge was stored.
  EXPECT_TRUE(reg.SetFieldValue(REG_FEATURE_ROW, "sample_edge", "rising", false));
  EXPECT_EQ(Raw(reg, REG_FEATURE_ROW, "sample_edge"), "1");  // forced falling at 44 MHz

  // Leaving 44MHz lifts the forced edge. Rising is then recognised in either letter case, and even
  // the unknown word other is accepted, with the field reading 1.
  ASSERT_TRUE(reg.SetFieldValue(REG_CTRL, "mclk_freq_div", "10MHz", false));
  const char* cases[][2] = {{"RISING", "0"}, {"rising", "0"}, {"falling", "1"}, {"other", "1"}};
  for (auto& c : cases) {
    EXPECT_TRUE(reg.SetFieldValue(REG_FEATURE_ROW, "sample_edge", c[0], false)) << c[0];
    EXPECT_EQ(Raw(reg, REG_FEATURE_ROW, "sample_edge"), c[1]) << c[0];
  }
  // The loop left sample_edge at 1, so the 0 below shows that choosing 66MHz clears it.
  ASSERT_TRUE(reg.SetFieldValue(REG_CTRL, "mclk_freq_div", "66MHz", false));
  EXPECT_EQ(Raw(reg, REG_FEATURE_ROW, "spi_66m_mode"), "1");
  EXPECT_EQ(Raw(reg, REG_FEATURE_ROW, "sample_edge"), "0");
}

TEST_F(FamilyRules, SampleEdgeDefaultFromDivider) {
  ConfigRegKV4030 reg;
  std::string v;
  // The default of sample_edge is worked out from the divider's current value, so it changes when
  // the divider is set.
  EXPECT_TRUE(reg.GetFieldDefault(REG_FEATURE_ROW, "sample_edge", v, false));
  EXPECT_EQ(v, "rising");
  ASSERT_TRUE(reg.SetFieldValue(REG_CTRL, "mclk_freq_div", "44MHz", false));
  EXPECT_TRUE(reg.GetFieldDefault(REG_FEATURE_ROW, "sample_edge", v, false));
  EXPECT_EQ(v, "falling");
  EXPECT_TRUE(reg.GetFieldDefault(REG_FEATURE_ROW, "sample_edge", v, true));
  EXPECT_EQ(v, "rising");  // raw: the divider reads as bits
  // Makes sure that the PRG-5102 message comes from the misspelt name in the next call.
  cfgtest::ClearMessages();
  EXPECT_FALSE(reg.GetFieldDefault(REG_FEATURE_ROW, "Sample_edge", v, false));  // base: no such field
  EXPECT_FALSE(cfgtest::MessageWithKey("PRG-5102").empty());
}

// ---- NW-style families ----

TEST_F(FamilyRules, InitnOverrideWritesBothFieldsInEveryNwForm) {
  std::vector<std::unique_ptr<ConfigReg>> regs;
  regs.push_back(std::make_unique<ConfigRegKV7000>());
  regs.push_back(std::make_unique<ConfigRegKV9000>());
  regs.push_back(std::make_unique<ConfigRegNW2>());
  regs.push_back(std::make_unique<ConfigRegNW5>());
  regs.push_back(std::make_unique<ConfigRegNW2P35>());
  regs.push_back(std::make_unique<ConfigRegMZ6>());
  for (auto& reg : regs) {
    // One write to the combined name has to set both underlying fields.
    EXPECT_TRUE(reg->SetFieldValue(REG_CTRL0, "initn_pin_override_low", "1", true));
    EXPECT_EQ(Raw(*reg, REG_CTRL0, "initn_pin_low"), "1");
    EXPECT_EQ(Raw(*reg, REG_CTRL0, "initn_pin_override"), "1");
    std::string v;
    EXPECT_TRUE(reg->GetFieldValue(REG_CTRL0, "initn_pin_override_low", v, true));
    EXPECT_EQ(v, "1");
    // Clears one of the two fields behind the rule's back. The combined read then returns false
    // and must not touch the output text, which the marker value proves.
    ASSERT_TRUE(reg->ConfigReg::SetFieldValue(REG_CTRL0, "initn_pin_override", "0", true));
    v = "untouched";
    EXPECT_FALSE(reg->GetFieldValue(REG_CTRL0, "initn_pin_override_low", v, true));
    EXPECT_EQ(v, "untouched");
  }
}

TEST_F(FamilyRules, CascadeModeSetsSyncExtDone) {
  // Here sync is the expected sync_ext_done and stored the cascade_mode bits. A refused value can
  // still have an effect: BYPASS returns false and leaves cascade_mode at 00, yet sync_ext_done
  // becomes 1.
  struct Case {
    const char* value;
    bool ok;
    const char* sync;
    const char* stored;
  } cases[] = {
      {"bypass", true, "1", "01"},
      {"BYPASS", false, "1", "00"},  // rule fires, the table lookup does not
      {"flow through", true, "1", "10"},
      {"normal", true, "0", "00"},
      {"through", false, "0", "00"},  // not an option word of the family: no rule, no code
  };
  for (const Case& c : cases) {
    // A new object for each row, so that a sync_ext_done of 1 cannot carry over from the row
    // before.
    ConfigRegNW5 reg;
    EXPECT_EQ(reg.SetFieldValue(REG_CTRL0, "cascade_mode", c.value, false), c.ok) << c.value;
    EXPECT_EQ(Raw(reg, REG_STARTUP0, "sync_ext_done"), c.sync) << c.value;
    EXPECT_EQ(Raw(reg, REG_CTRL0, "cascade_mode"), c.stored) << c.value;
  }
  ConfigRegKV9000 kv9000;  // no cascade rule
  EXPECT_TRUE(kv9000.SetFieldValue(REG_CTRL0, "cascade_mode", "bypass", false));
  EXPECT_EQ(Raw(kv9000, REG_STARTUP0, "sync_ext_done"), "0");

  // Read-out: bypass and flow through need sync_ext_done; other values read true.
  ConfigRegNW5 reg;
  // The base write sets bypass without sync_ext_done. The family read then returns false but still
  // fills in the option text, so callers must check the result.
  ASSERT_TRUE(reg.ConfigReg::SetFieldValue(REG_CTRL0, "cascade_mode", "bypass", false));
  std::string v;
  EXPECT_FALSE(reg.GetFieldValue(REG_CTRL0, "cascade_mode", v, false));
  EXPECT_EQ(v, "bypass");
  ASSERT_TRUE(reg.ConfigReg::SetFieldValue(REG_CTRL0, "cascade_mode", "flow through", false));
  EXPECT_FALSE(reg.GetFieldValue(REG_CTRL0, "cascade_mode", v, false));
  EXPECT_EQ(v, "flow through");
  ASSERT_TRUE(reg.ConfigReg::SetFieldValue(REG_CTRL0, "cascade_mode", "normal", false));
  EXPECT_TRUE(reg.GetFieldValue(REG_CTRL0, "cascade_mode", v, false));
}

TEST_F(FamilyRules, MasterClockCompanionFields) {
  {
    ConfigRegNW5 reg;
    EXPECT_TRUE(reg.SetFieldValue(REG_CTRL0, "mclk_freq", "11MHz", false));
    EXPECT_EQ(Raw(reg, REG_CTRL1, "osc_div3_switch"), "0");
    // The call fails, yet it leaves osc_div3_switch at 1; the reads below depend on that side
    // effect.
    EXPECT_FALSE(reg.SetFieldValue(REG_CTRL0, "mclk_freq", "44MHz", false));  // not a divider of the map
    EXPECT_EQ(Raw(reg, REG_CTRL1, "osc_div3_switch"), "1");
    // The divider reads 2MHz; with the switch set the option reads 44MHz.
    ASSERT_TRUE(reg.ConfigReg::SetFieldValue(REG_CTRL0, "mclk_freq", "2MHz", false));
    std::string v;
    EXPECT_TRUE(reg.GetFieldValue(REG_CTRL0, "mclk_freq", v, false));
    EXPECT_EQ(v, "44MHz");
    // Reading osc_freq_div ignores the switch, so the same stored bits give 2MHz here and 44MHz
    // under mclk_freq.
    EXPECT_TRUE(reg.GetFieldValue(REG_CTRL0, "osc_freq_div", v, false));
    EXPECT_EQ(v, "2MHz");
    ASSERT_TRUE(reg.ConfigReg::SetFieldValue(REG_CTRL1, "osc_div3_switch", "0", true));
    EXPECT_TRUE(reg.GetFieldValue(REG_CTRL0, "mclk_freq", v, false));
    EXPECT_EQ(v, "2MHz");
  }
  {
    ConfigRegNW2P35 reg;
    EXPECT_TRUE(reg.SetFieldValue(REG_CTRL0, "mclk_freq", "ext_clk", false));
    EXPECT_EQ(Raw(reg, REG_FEATURE_ROW, "usrclk_switch_feature"), "1");
    EXPECT_EQ(Raw(reg, REG_FEATURE_ROW, "sample_edge"), "1");
    EXPECT_EQ(Raw(reg, REG_CTRL1, "osc_div3_switch"), "0");
    std::string v;
    // With both switches set, the external clock wins over the 44MHz reading.
    ASSERT_TRUE(reg.ConfigReg::SetFieldValue(REG_CTRL1, "osc_div3_switch", "1", true));
    EXPECT_TRUE(reg.GetFieldValue(REG_CTRL0, "mclk_freq", v, false));
    EXPECT_EQ(v, "ext_clk");
    // In capitals the value still sets usrclk_switch_feature but not sample_edge, so the two rules
    // treat letter case differently.
    ConfigRegNW2P35 caps;
    caps.SetFieldValue(REG_CTRL0, "mclk_freq", "EXT_CLK", false);
    EXPECT_EQ(Raw(caps, REG_FEATURE_ROW, "usrclk_switch_feature"), "1");
    EXPECT_EQ(Raw(caps, REG_FEATURE_ROW, "sample_edge"), "0");
  }
  {
    // The columns are the clock, spi_66m_mode and spi_neg_mode. 66MHz sets both modes, 44MHz only
    // the second.
    const char* cases[][3] = {{"44MHz", "0", "1"}, {"66MHz", "1", "1"}, {"2MHz", "0", "0"}};
    for (auto& c : cases) {
      ConfigRegMZ6 reg;
      reg.SetFieldValue(REG_CTRL0, "mclk_freq", c[0], false);
      EXPECT_EQ(Raw(reg, REG_FEATURE_ROW, "spi_66m_mode"), c[1]) << c[0];
      EXPECT_EQ(Raw(reg, REG_FEATURE_ROW, "spi_neg_mode"), c[2]) << c[0];
    }
  }
}

TEST_F(FamilyRules, EccClockSwitch) {
  ConfigRegNW2 reg;
  ASSERT_TRUE(reg.SetFieldValue(REG_CTRL1, "ecc_freq", "44MHz", false));
  EXPECT_EQ(Raw(reg, REG_STARTUP1, "ecc_div3_switch"), "1");
  // Kept to show that 44MHz and 2MHz store the same ecc_freq bits; only ecc_div3_switch in the
  // other register tells them apart.
  const std::string bits44 = Raw(reg, REG_CTRL1, "ecc_freq");
  std::string v;
  EXPECT_TRUE(reg.GetFieldValue(REG_CTRL1, "ecc_freq", v, false));
  EXPECT_EQ(v, "44MHz");
  ASSERT_TRUE(reg.SetFieldValue(REG_CTRL1, "ecc_freq", "2MHz", false));
  EXPECT_EQ(Raw(reg, REG_STARTUP1, "ecc_div3_switch"), "0");
  EXPECT_EQ(Raw(reg, REG_CTRL1, "ecc_freq"), bits44);
  EXPECT_TRUE(reg.GetFieldValue(REG_CTRL1, "ecc_freq", v, false));
  EXPECT_EQ(v, "2MHz");
}

TEST_F(FamilyRules, WakeUpPhasesCarryTheirLeadingBit) {
  ConfigRegNW5 nw5;
  // The caller gives three bits and the rule puts a 1 in front, so 010 is stored as 1010. The full
  // four bits are refused.
  EXPECT_TRUE(nw5.SetFieldValue(REG_STARTUP0, "done_cycle", "010", true));
  EXPECT_EQ(Raw(nw5, REG_STARTUP0, "done_cycle"), "1010");
  EXPECT_FALSE(nw5.SetFieldValue(REG_STARTUP0, "done_cycle", "1010", true));
  std::string v;
  // Reading drops the leading bit again, and the name matches in capitals too.
  EXPECT_TRUE(nw5.GetFieldValue(REG_STARTUP0, "DONE_CYCLE", v, true));
  EXPECT_EQ(v, "010");
  EXPECT_TRUE(nw5.GetFieldDefault(REG_STARTUP0, "DONE_CYCLE", v, true));
  EXPECT_EQ(v, "000");  // default 1000

  // Without the rule the field takes and stores all four bits as given.
  ConfigRegKV7000 kv7000;  // no phase rule
  EXPECT_TRUE(kv7000.SetFieldValue(REG_STARTUP0, "done_cycle", "1010", true));
  EXPECT_EQ(Raw(kv7000, REG_STARTUP0, "done_cycle"), "1010");
}

TEST_F(FamilyRules, NonJtagPersistSpreadsOverFieldsAndPin) {
  struct Case {
    const char* value;
    const char* spi;
    bool spix4;
    const char* pcm;  // x32, x16, x8
  } cases[] = {
      {"spix1/x2", "1", false, "000"}, {"spix4", "1", true, "000"}, {"pcmx16", "0", false, "010"},
      {"none", "0", false, "000"},
  };
  for (const Case& c : cases) {
    ConfigRegNW5 reg;
    EXPECT_TRUE(reg.SetFieldValue(REG_STARTUP1, "non_jtag_persist", c.value, false)) << c.value;
    EXPECT_EQ(Raw(reg, REG_STARTUP1, "persist_spi"), c.spi) << c.value;
    // Starts at the opposite of the expected answer, so a call that returned true without writing
    // the flag would fail the next check.
    bool pin = !c.spix4;
    EXPECT_TRUE(reg.GetPinPersist("spix4", pin));
    EXPECT_EQ(pin, c.spix4) << c.value;
    EXPECT_EQ(Raw(reg, REG_STARTUP1, "persist_pcmx32") + Raw(reg, REG_STARTUP1, "persist_pcmx16") +
                  Raw(reg, REG_STARTUP1, "persist_pcmx8"),
              c.pcm)
        << c.value;
    std::string v;
    // The option text is put together again from the separate fields and the pin flag, and must
    // match the text that was set.
    EXPECT_TRUE(reg.GetFieldValue(REG_STARTUP1, "non_jtag_persist", v, false));
    EXPECT_EQ(v, c.value);
  }
  // A raw single bit fills only the first piece.
  ConfigRegNW5 reg;
  // Sets the flag first, so that the false read below shows the write cleared it even though it
  // returned false.
  reg.SetPinPersist("spix4", true);
  EXPECT_FALSE(reg.SetFieldValue(REG_STARTUP1, "non_jtag_persist", "1", true));
  EXPECT_EQ(Raw(reg, REG_STARTUP1, "persist_spi"), "1");
  bool pin = true;
  reg.GetPinPersist("spix4", pin);
  EXPECT_FALSE(pin);
}

TEST_F(FamilyRules, NonJtagPersistContradictionIsReset) {
  ConfigRegNW5 reg;
  // Setting both fields through the base gives a state that no option in the table above
  // describes.
  ASSERT_TRUE(reg.ConfigReg::SetFieldValue(REG_STARTUP1, "persist_spi", "1", true));
  ASSERT_TRUE(reg.ConfigReg::SetFieldValue(REG_STARTUP1, "persist_pcmx16", "1", true));
  std::string v;
  EXPECT_FALSE(reg.GetFieldValue(REG_STARTUP1, "non_jtag_persist", v, false));
  EXPECT_EQ(v, "none");
  EXPECT_EQ(cfgtest::MessageWithKey("PRG-5105"),
            "PRG-5105 WARNING: non_jtag persist: both spi persist and pcm persist set to 1. use default value "
            "(none) instead");
  // The second read succeeds, so the first one changed the stored fields: reading this name can
  // alter the register.
  EXPECT_TRUE(reg.GetFieldValue(REG_STARTUP1, "non_jtag_persist", v, false));
  EXPECT_EQ(v, "none");
  EXPECT_TRUE(reg.GetFieldDefault(REG_STARTUP1, "non_jtag_persist", v, false));
  EXPECT_EQ(v, "none");
}

TEST_F(FamilyRules, NwResetRegClearsCompanionSwitchesOnly) {
  ConfigRegNW5 reg;
  ASSERT_TRUE(reg.SetFieldValue(REG_CTRL0, "cascade_mode", "bypass", false));
  ASSERT_TRUE(reg.ConfigReg::SetFieldValue(REG_CTRL1, "osc_div3_switch", "1", true));
  reg.ResetReg(REG_CTRL0);
  // Resetting CTRL0 leaves its own cascade_mode at bypass and clears the companion fields in
  // STARTUP0 and CTRL1. A caller that wants the defaults of CTRL0 itself cannot rely on ResetReg
  // here.
  EXPECT_EQ(Raw(reg, REG_CTRL0, "cascade_mode"), "01");
  EXPECT_EQ(Raw(reg, REG_STARTUP0, "sync_ext_done"), "0");
  EXPECT_EQ(Raw(reg, REG_CTRL1, "osc_div3_switch"), "0");
}

TEST_F(FamilyRules, FeatureRowSampleEdgeFromClockDivider) {
  // NW5 line: raw divider d gives 133 / (2d + 2) MHz.
  const char* cases[][2] = {{"0000010", "1"}, {"0000011", "0"}, {"0000000", "1"}};
  // Divider 2 gives 133 / 6, about 22.2 MHz, and edge 1; divider 3 gives 133 / 8, about 16.6 MHz,
  // and edge 0; divider 0 gives 66.5 MHz and edge 1.
  for (auto& c : cases) {
    ConfigRegNW5 reg;
    ASSERT_TRUE(reg.ConfigReg::SetFieldValue(REG_CTRL0, "osc_freq_div", c[0], true));
    std::string bits;
    // Reading the whole feature row is what brings sample_edge up to date, so it has to come
    // before the field is checked; the returned bits are not used.
    ASSERT_TRUE(reg.GetRegValue(REG_FEATURE_ROW, bits));
    EXPECT_EQ(Raw(reg, REG_FEATURE_ROW, "sample_edge"), c[1]) << c[0];
  }
  // NW2: the decoded megahertz figure against 22.
  const char* nw2[][2] = {{"22MHz", "0"}, {"33MHz", "1"}};
  // 22MHz itself still gives 0, so the edge changes only above that figure.
  for (auto& c : nw2) {
    ConfigRegNW2 reg;
    ASSERT_TRUE(reg.ConfigReg::SetFieldValue(REG_CTRL0, "mclk_freq", c[0], false)) << c[0];
    std::string bits;
    ASSERT_TRUE(reg.GetRegValue(REG_FEATURE_ROW, bits));
    EXPECT_EQ(Raw(reg, REG_FEATURE_ROW, "sample_edge"), c[1]) << c[0];
  }
}

TEST_F(FamilyRules, NwFieldNamesAndHasField) {
  ConfigRegNW5 reg;
  EXPECT_TRUE(reg.HasField(REG_STARTUP1, "NON_JTAG_PERSIST"));
  // The old entry shows that the call replaces the list and does not append to it.
  std::vector<std::string> names{"stale"};
  ASSERT_TRUE(reg.GetFieldNames(REG_STARTUP1, names, false, true));
  EXPECT_EQ(names, std::vector<std::string>{"non_jtag_persist"});
  // With the third argument true, the list also holds underlying fields such as persist_spi, not
  // only the user name.
  ASSERT_TRUE(reg.GetFieldNames(REG_STARTUP1, names, true, true));
  EXPECT_GT(names.size(), 1u);
  EXPECT_NE(std::find(names.begin(), names.end(), "persist_spi"), names.end());
  names = {"stale"};
  // NW5 has no CTRL register, so the call fails, and it still empties the list.
  EXPECT_FALSE(reg.GetFieldNames(REG_CTRL, names, true, true));
  EXPECT_TRUE(names.empty());
}

TEST_F(FamilyRules, PinFormsOfNwFamilies) {
  ConfigRegNW5 nw5;
  ConfigRegNW2 nw2;
  // The casts give both elements one pointer type, which the braced list needs.
  for (ConfigReg* reg : {static_cast<ConfigReg*>(&nw5), static_cast<ConfigReg*>(&nw2)}) {
    std::vector<std::string> names;
    reg->GetPinNames(names);
    EXPECT_NE(std::find(names.begin(), names.end(), "jtag"), names.end());
    bool spix4 = true;
    EXPECT_TRUE(reg->GetPinPersist("spix4", spix4));
    EXPECT_FALSE(spix4);
    ASSERT_TRUE(reg->SetPinMode("jtag", "gpio"));
  }
  std::string mode;
  // Both families accept gpio for jtag, but NW5 reads it back as reserved and NW2 as gpio.
  EXPECT_TRUE(nw5.GetPinMode("jtag", mode));
  EXPECT_EQ(mode, "reserved");
  EXPECT_TRUE(nw5.GetPinModeDefault("jtag", mode));
  EXPECT_EQ(mode, "dedicate");
  EXPECT_TRUE(nw2.GetPinMode("jtag", mode));
  EXPECT_EQ(mode, "gpio");

  ConfigRegMZ6 mz6;
  std::vector<std::string> names;
  mz6.GetPinNames(names);
  // Only the group name is listed, yet the mode calls below also accept jtag.
  EXPECT_EQ(names, std::vector<std::string>{"tdi_tms_tck_tdo"});
  ASSERT_TRUE(mz6.SetPinMode("jtag", "gpio"));
  EXPECT_TRUE(mz6.GetPinMode("jtag", mode));
  EXPECT_EQ(mode, "gpio");
  bool dedicated = true;
  // Persistence is asked for under the group name and reads false after jtag was set to gpio, so
  // both names reach the same setting.
  EXPECT_TRUE(mz6.GetPinPersist("tdi_tms_tck_tdo", dedicated));
  EXPECT_FALSE(dedicated);
}

TEST_F(FamilyRules, EveryFamilyStartsAtItsDefaults) {
  for (int i = 0; i < kConfigRegFamilyCount; ++i) {
    std::unique_ptr<ConfigReg> reg = MakeConfigReg(static_cast<ConfigRegFamily>(i));
    ASSERT_TRUE(reg);
    for (const auto& [type, fields] : reg->reg_map) {
      for (const RegField& f : fields) {
        EXPECT_EQ(f.current_bits, f.default_bits) << i << " " << f.name;
        // Only 0 and 1 may occur; an empty default also passes this check.
        EXPECT_EQ(f.default_bits.find_first_not_of("01"), std::string::npos) << i << " " << f.name;
      }
    }
  }
  // Building the objects of every family must not report anything.
  EXPECT_TRUE(cfgtest::Messages().empty());
}

}  // namespace
