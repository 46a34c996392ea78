/*
 * Implements field reads, writes and resets that reach beyond the named field, as free functions
 * over a ConfigReg; rule structs and kind letters select the variant. A write stores the field and
 * also its companion fields in other registers, and the matching read combines them again into one
 * text. Most steps call ConfigReg's own methods through Base and Read, so a companion write does
 * not come back into these functions. The refresh functions at the end derive a feature row bit
 * from the clock or watchdog setting already stored.
 */
#include "config/cfgreg/family_forms.h"

#include <cstdint>
#include <cstdio>

#include "config/cfgreg/cfgreg_text.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace cfg::forms {

// NwSetFieldValue and NwGetFieldValue must agree on these texts: a write of one sets
// sync_ext_done, and a read of one requires it.
bool IsParallelCascade(const std::string& value) {
  return IsEqualNoCase(value, "bypass") || IsEqualNoCase(value, "flow through");
}

namespace {

bool Base(ConfigReg& reg, RegType type, const std::string& field, std::string value, bool raw) {
  // The qualified name runs ConfigReg's own method whatever the class of reg. A plain
  // reg.SetFieldValue could lead back into the rule functions below and recurse.
  return reg.ConfigReg::SetFieldValue(type, field, std::move(value), raw);
}

bool Read(ConfigReg& reg, RegType type, const std::string& field, std::string& value, bool raw) {
  return reg.ConfigReg::GetFieldValue(type, field, value, raw);
}

const char* Bit(bool on) { return on ? "1" : "0"; }

// The stored text of these four fields has one more leading character than the text callers use:
// NwSetFieldValue adds it, and the read functions strip it.
bool IsPhaseField(const std::string& name) {
  return IsEqualNoCase(name, "gwe_cycle") || IsEqualNoCase(name, "gsrn_cycle") || IsEqualNoCase(name, "goe_cycle") ||
         IsEqualNoCase(name, "done_cycle");
}

// Leading integer of a text such as "25MHz"; 0 when it does not begin with one.
int LeadingMegahertz(const std::string& text) {
  int mhz = 0;
  // sscanf counts only the number, so the text after it is not enforced: "2.5MHz" gives 2, and
  // "ext_clk" gives 0.
  if (std::sscanf(text.c_str(), "%dMHz", &mhz) != 1) return 0;
  return mhz;
}

}  // namespace

// ---------------------------------------------------------------------------
// KV4030 line and MZ5

void InvertI2cAddress(std::string& value) {
  // A wrong length is reported but does not stop the inversion.
  if (value.size() != 10) {
    const std::string text = FillBraces("i2c_slave_addr is: {}", value);
    ReportMessage(MSG_PRG, 8000, text.c_str());
  }
  // Flips the first four characters and keeps the rest, so "0000111000" becomes "1111111000". The
  // loop also stops at the end of a shorter text.
  for (size_t i = 0; i < 4 && i < value.size(); ++i) value[i] = value[i] == '0' ? '1' : '0';
}

// Each rule turns on one coupling between registers. A field whose rule is off, or that has none,
// ends in the plain write at the bottom.
bool Kv4030SetFieldValue(ConfigReg& reg, const Kv4030WriteRules& rules, RegType type, const std::string& name,
                         std::string value, bool raw) {
  if (type == REG_CTRL && rules.divider &&
      (IsEqualNoCase(name, "mclk_freq_div") || (rules.divider_by_field && IsEqualNoCase(name, "osc_freq_div")))) {
    // The divider goes first, so a refused value leaves the feature row untouched.
    if (!Base(reg, type, name, value, raw)) return false;
    bool ok = Base(reg, REG_FEATURE_ROW, "spi_66m_mode", Bit(IsEqualNoCase(value, "66MHz")), raw);
    const bool neg = IsEqualNoCase(value, "44MHz") || (rules.neg_edge_33 && IsEqualNoCase(value, "33MHz"));
    // spi_neg_mode is only ever set here, while spi_66m_mode is written both ways: 66MHz gives
    // spi_66m_mode 1, 44MHz gives spi_66m_mode 0 and spi_neg_mode 1, and other dividers leave
    // spi_neg_mode as it was. 33MHz counts as 44MHz does when neg_edge_33 is set.
    if (ok && neg) ok = Base(reg, REG_FEATURE_ROW, "spi_neg_mode", "1", raw);
    return ok;
  }
  if (type == REG_FEATURE_ROW && rules.persist != 0) {
    // A persist rule of 1 selects the I2C setting with its bits in REG_CTRL; any other nonzero
    // value selects the I3C setting with its bits in REG_CTRL1.
    const char* setting = rules.persist == 1 ? "user_sspi_i2c_persist" : "user_sspi_i3c_persist";
    if (IsEqualNoCase(name, setting)) {
      const bool main = Base(reg, type, name, value, raw);
      // The option's code supplies the bits: its first character is for SSPI, its second for I2C
      // or I3C. An option without a code fails, though the setting's own write has been tried by
      // then.
      const std::string code = reg.EncodeOptionValue(REG_FEATURE_ROW, setting, value);
      if (code.empty()) return false;
      const bool b0 = code[0] == '1';
      const bool b1 = code.size() > 1 && code[1] == '1';
      if (rules.persist == 1) {
        const bool r1 = Base(reg, REG_CTRL, "i2c_user_persist_n", Bit(b1), false);
        const bool r2 = Base(reg, REG_CTRL, "sspi_user_persist_n", Bit(!b0), false);
        return main && r1 && r2;
      }
      // With code "10", i3c_user_persist_n gets 1 and sspi_user_persist_n gets 0. The result
      // returned is that of the setting's own write.
      Base(reg, REG_CTRL1, "i3c_user_persist_n", Bit(!b1), false);
      Base(reg, REG_CTRL1, "sspi_user_persist_n", Bit(!b0), false);
      return main;
    }
  }
  if (type == REG_FEATURE_ROW && rules.i2c_address && name == "i2c_slave_addr") {
    // Trimmed before the inversion, because surrounding spaces would shift the four flipped
    // positions and upset the length check.
    std::string address = TrimText(value);
    InvertI2cAddress(address);
    return Base(reg, REG_FEATURE_ROW, "i2c_slave_addr", std::move(address), raw);
  }
  if (type == REG_WATCH_DOG && rules.watchdog && IsEqualNoCase(name, "timer2_en")) {
    if (!Base(reg, type, name, value, raw)) return false;
    // Mirrors the enable into the feature row once the watchdog field is accepted: "enable" or "1"
    // gives 1, any other text 0.
    return Base(reg, REG_FEATURE_ROW, "timer2_fea_en", Bit(value == "enable" || value == "1"), raw);
  }
  return Base(reg, type, name, std::move(value), raw);
}

bool Mz5SetFieldValue(ConfigReg& reg, RegType type, const std::string& name, std::string value, bool raw) {
  if (type == REG_CTRL && IsEqualNoCase(name, "mclk_freq_div")) {
    if (!Base(reg, type, name, value, raw)) return false;
    const bool is66 = IsEqualNoCase(value, "66MHz");
    bool ok = Base(reg, REG_FEATURE_ROW, "spi_66m_mode", Bit(is66), raw);
    // 44MHz puts sample_edge at 1 and 66MHz at 0; other dividers leave the edge alone. Each step
    // runs only if the one before succeeded.
    if (ok && IsEqualNoCase(value, "44MHz")) ok = Base(reg, REG_FEATURE_ROW, "sample_edge", "1", raw);
    if (ok && is66) ok = Base(reg, REG_FEATURE_ROW, "sample_edge", "0", raw);
    return ok;
  }
  if (type == REG_FEATURE_ROW && IsEqualNoCase(name, "sample_edge")) {
    std::string divider;
    Read(reg, REG_CTRL, "osc_freq_div", divider, false);
    // The clock outranks the caller: at 44MHz a request for "rising" is still stored as 1, and at
    // 66MHz "falling" is stored as 0. With other dividers the requested text decides.
    if (IsEqualNoCase(divider, "44Mhz")) {
      value = "falling";
    } else if (IsEqualNoCase(divider, "66Mhz")) {
      value = "rising";
    }
    return Base(reg, REG_FEATURE_ROW, "sample_edge", IsEqualNoCase(value, "rising") ? "0" : "1", raw);
  }
  return Base(reg, type, name, std::move(value), raw);
}

// Derives the default edge from the current divider instead of a stored default: with neg_clock
// "44MHz", a divider of 44MHz gives "falling" and others "rising". When handled comes back false,
// value is untouched and the caller must do its own lookup. result_of_read decides whether a
// failed divider read fails the call; value is filled in either way.
bool SampleEdgeDefault(ConfigReg& reg, const char* neg_clock, bool result_of_read, RegType type,
                       const std::string& name, std::string& value, bool raw, bool& handled) {
  handled = type == REG_FEATURE_ROW && name == "sample_edge";
  if (!handled) return false;
  std::string divider;
  const bool ok = Read(reg, REG_CTRL, "mclk_freq_div", divider, raw);
  value = IsEqualNoCase(divider, neg_clock) ? "falling" : "rising";
  return result_of_read ? ok : true;
}

bool Mz5HasCustomMclkFreqDiv(ConfigReg& reg) {
  std::string value;
  // Read as option text and not raw bits, because the comparison needs the unit.
  reg.GetFieldValue(REG_CTRL, "osc_freq_div", value, false);
  return !IsEqualNoCase(value, "2.5MHz");
}

// ---------------------------------------------------------------------------
// NW-style field assignment

bool NwSetFieldValue(ConfigReg& reg, const NwWriteRules& rules, RegType type, const std::string& name,
                     std::string value, bool raw) {
  if (type == REG_CTRL0) {
    if (IsEqualNoCase(name, "initn_pin_override_low")) {
      // This name stands for two stored fields that must hold the same value, since
      // NwGetFieldValue fails when they differ. Both writes are tried even if the first fails.
      const bool low = Base(reg, REG_CTRL0, "initn_pin_low", value, raw);
      const bool over = Base(reg, REG_CTRL0, "initn_pin_override", value, raw);
      return low && over;
    }
    if (rules.cascade && IsEqualNoCase(name, "cascade_mode")) {
      bool ok = true;
      // Must be tested before value is moved into the main write. Other modes do not touch
      // sync_ext_done; NwResetReg clears it.
      if (IsParallelCascade(value))
        ok = Base(reg, REG_STARTUP0, "sync_ext_done", "1", raw);
      const bool main = Base(reg, type, name, std::move(value), raw);
      return ok && main;
    }
    if (rules.clock != 0 && IsEqualNoCase(name, "mclk_freq")) {
      bool ok = true;
      // Taken before the switch because value is moved away in the main write after it.
      const bool is44 = IsEqualNoCase(value, "44MHz");
      switch (rules.clock) {
        case 'A':
          // A failure here is reported and makes the result false, but the clock itself is still
          // written.
          if (IsEqualNoCase(value, "ext_clk") && !Base(reg, REG_FEATURE_ROW, "sample_edge", "1", false)) {
            ReportMessage(MSG_PRG, 1000, "Setting sample edge failed");
            ok = false;
          }
          break;
        case 'B':
          // Written for every clock, so changing from 44MHz to another one clears the switch
          // again.
          ok = Base(reg, REG_CTRL1, "osc_div3_switch", Bit(is44), raw);
          break;
        case 'C': {
          ok = Base(reg, REG_FEATURE_ROW, "usrclk_switch_feature", Bit(IsEqualNoCase(value, "ext_clk")), raw);
          if (value == "ext_clk") ok = Base(reg, REG_FEATURE_ROW, "sample_edge", "1", false) && ok;
          // The write stands before "&& ok" so that it still runs after an earlier failure; the
          // other way round, short-circuiting would skip it.
          ok = Base(reg, REG_CTRL1, "osc_div3_switch", Bit(is44), raw) && ok;
          break;
        }
        case 'D': {
          const bool is66 = IsEqualNoCase(value, "66MHz");
          ok = Base(reg, REG_FEATURE_ROW, "spi_66m_mode", Bit(is66), raw);
          // 66MHz gives spi_66m_mode 1 and spi_neg_mode 1, 44MHz gives 0 and 1, and other clocks
          // give 0 and 0.
          ok = Base(reg, REG_FEATURE_ROW, "spi_neg_mode", Bit(is66 || is44), raw) && ok;
          break;
        }
        default:
          break;
      }
      const bool main = Base(reg, type, name, std::move(value), raw);
      return ok && main;
    }
  }
  if (type == REG_CTRL1 && rules.ecc && IsEqualNoCase(name, "ecc_freq")) {
    // 44MHz needs this switch in another register as well; NwGetFieldValue uses it to tell 44MHz
    // from 2MHz.
    const bool ok = Base(reg, REG_STARTUP1, "ecc_div3_switch", Bit(IsEqualNoCase(value, "44MHz")), raw);
    const bool main = Base(reg, type, name, std::move(value), raw);
    return ok && main;
  }
  if (type == REG_STARTUP0 && rules.phases && IsPhaseField(name)) {
    // A caller's "010" is stored as "1010"; reads drop the first character again.
    return Base(reg, type, name, "1" + value, raw);
  }
  if (type == REG_STARTUP1 && rules.persist && IsEqualNoCase(name, "non_jtag_persist")) {
    // One option spreads over five persist settings, one per character of its code: SPI, SPI x4,
    // PCM x32, x16 and x8. Code "00100" turns on x32 alone and clears the rest.
    const std::string code = reg.EncodeOptionValue(REG_STARTUP1, name, value);
    // Gives empty text past the end of a short code, where substr could throw.
    auto piece = [&code](size_t i) { return i < code.size() ? code.substr(i, 1) : std::string(); };
    const bool r1 = Base(reg, REG_STARTUP1, "persist_spi", piece(0), raw);
    const bool r2 = reg.SetPinPersist("spix4", piece(1) == "1");
    const bool r3 = Base(reg, REG_STARTUP1, "persist_pcmx32", piece(2), raw);
    const bool r4 = Base(reg, REG_STARTUP1, "persist_pcmx16", piece(3), raw);
    const bool r5 = Base(reg, REG_STARTUP1, "persist_pcmx8", piece(4), raw);
    return r1 && r2 && r3 && r4 && r5;
  }
  return Base(reg, type, name, std::move(value), raw);
}

// ---------------------------------------------------------------------------
// NW-style field read-out

bool NwGetFieldValue(ConfigReg& reg, const NwReadRules& rules, RegType type, const std::string& name,
                     std::string& value, bool raw) {
  // From here on raw is honoured for REG_CTRL0 only, including in the companion reads below.
  if (rules.raw_in_ctrl0_only && type != REG_CTRL0) raw = false;

  if (type == REG_CTRL0 && IsEqualNoCase(name, "initn_pin_override_low")) {
    std::string low, over;
    const bool ok_low = Read(reg, REG_CTRL0, "initn_pin_low", low, raw);
    const bool ok_over = Read(reg, REG_CTRL0, "initn_pin_override", over, raw);
    // value is left unchanged when the two fields disagree or cannot be read.
    if (!ok_low || !ok_over || low != over) return false;
    value = low;
    return true;
  }
  if (type == REG_CTRL0 && rules.cascade && IsEqualNoCase(name, "cascade_mode")) {
    const bool ok = Read(reg, type, name, value, raw);
    if (IsParallelCascade(value)) {
      std::string sync;
      const bool ok_sync = Read(reg, REG_STARTUP0, "sync_ext_done", sync, raw);
      // A parallel mode without sync_ext_done is reported as a failure, although value already
      // holds the mode.
      return ok && ok_sync && sync == "1";
    }
    // A read that found no such field is a failure, whatever its text.
    return ok;
  }
  if (type == REG_CTRL0 && rules.clock != 0 && IsEqualNoCase(name, "mclk_freq")) {
    bool ok = Read(reg, type, name, value, raw);
    // Only 2MHz is ambiguous: companion bits can turn it into 66MHz, 44MHz or ext_clk. Other texts
    // stand as read.
    if (!IsEqualNoCase(value, "2MHz")) return ok;
    if (rules.clock == '3') {
      std::string mode;
      ok = Read(reg, REG_FEATURE_ROW, "spi_66m_mode", mode, raw) && ok;
      // value also changes after a failed read, so callers must check the result before using it.
      if (!ok || mode == "1") value = "66MHz";
      return ok;
    }
    if (rules.clock == '2') {
      std::string feature;
      ok = Read(reg, REG_FEATURE_ROW, "usrclk_switch_feature", feature, raw) && ok;
      // The external clock is tested before the divider switch and wins over it; without it the
      // 44MHz test below still applies.
      if (ok && feature == "1") {
        value = "ext_clk";
        return true;
      }
    }
    std::string div3;
    ok = Read(reg, REG_CTRL1, "osc_div3_switch", div3, raw) && ok;
    if (!ok || div3 == "1") value = "44MHz";
    return ok;
  }
  if (type == REG_CTRL1 && rules.ecc && IsEqualNoCase(name, "ecc_freq")) {
    const bool ok = Read(reg, type, name, value, raw);
    if (!IsEqualNoCase(value, "2MHz")) return ok;
    std::string div3;
    const bool ok_switch = Read(reg, REG_STARTUP1, "ecc_div3_switch", div3, raw);
    if (div3 == "1") value = "44MHz";
    return ok && ok_switch;
  }
  if (type == REG_STARTUP0 && rules.phases && IsPhaseField(name)) {
    const bool ok = Read(reg, type, name, value, raw);
    // Drops the leading character that the write added; the guard matters because erase at 0 on
    // text that is empty has nothing to remove.
    if (!value.empty()) value.erase(0, 1);
    return ok;
  }
  if (type == REG_STARTUP1 && rules.persist != 0 && IsEqualNoCase(name, "non_jtag_persist")) {
    bool spix4 = false;
    const bool ok_pin = reg.ConfigReg::GetPinPersist("spix4", spix4);
    std::string spi, x32, x16, x8;
    const bool ok_spi = Read(reg, REG_STARTUP1, "persist_spi", spi, raw);
    const bool ok_32 = Read(reg, REG_STARTUP1, "persist_pcmx32", x32, raw);
    const bool ok_16 = Read(reg, REG_STARTUP1, "persist_pcmx16", x16, raw);
    const bool ok_8 = Read(reg, REG_STARTUP1, "persist_pcmx8", x8, raw);
    if (!ok_pin || !ok_spi || !ok_32 || !ok_16 || !ok_8) return false;
    // SPI and a parallel PCM width exclude each other, for example x16 at 1 together with spi at
    // 1. This read then changes the object: the setting is put back to "none" and the call fails.
    if (x32 + x16 + x8 != "000" && spi == "1") {
      ReportMessage(MSG_PRG, 5105);
      reg.SetFieldValue(REG_STARTUP1, "non_jtag_persist", "none", false);
      value = "none";
      return false;
    }
    // If several widths are set, the widest is reported.
    if (x32 == "1") {
      value = "pcmx32";
    } else if (x16 == "1") {
      value = "pcmx16";
    } else if (x8 == "1") {
      value = "pcmx8";
    } else if (spi == "1") {
      const bool pin_text_one = spix4;
      // The pin flag has opposite meanings in the two variants: with spi at 1 and the flag true,
      // persist 1 gives "spix4" and any other nonzero value gives "spix1/x2".
      if (rules.persist == 1) {
        value = pin_text_one ? "spix4" : "spix1/x2";
      } else {
        value = pin_text_one ? "spix1/x2" : "spix4";
      }
    } else {
      value = "none";
    }
    return true;
  }
  return Read(reg, type, name, value, raw);
}

bool NwGetFieldDefault(ConfigReg& reg, bool phases, RegType type, const std::string& name, std::string& value,
                       bool raw) {
  if (phases && type == REG_STARTUP0 && IsPhaseField(name)) {
    const bool ok = reg.ConfigReg::GetFieldDefault(type, name, value, raw);
    if (!value.empty()) value.erase(0, 1);
    return ok;
  }
  if (type == REG_STARTUP1 && IsEqualNoCase(name, "non_jtag_persist")) {
    // The combined option has a fixed default here, so ConfigReg is not asked for one.
    value = "none";
    return true;
  }
  return reg.ConfigReg::GetFieldDefault(type, name, value, raw);
}

// ---------------------------------------------------------------------------
// NW-style register operations

void NwResetReg(ConfigReg& reg, char kind, RegType type) {
  if (type == REG_CTRL0) {
    // The companions of the REG_CTRL0 fields live in other registers and must be cleared here. A
    // leftover osc_div3_switch of 1, for instance, would make a clock of 2MHz read back as 44MHz.
    Base(reg, REG_STARTUP0, "sync_ext_done", "0", false);
    if (kind == 'N') Base(reg, REG_CTRL1, "osc_div3_switch", "0", false);
    if (kind == 'M') {
      Base(reg, REG_FEATURE_ROW, "spi_66m_mode", "0", false);
      Base(reg, REG_FEATURE_ROW, "spi_neg_mode", "0", false);
    }
    return;
  }
  if (type == REG_CTRL1 && kind == 'N') {
    Base(reg, REG_STARTUP1, "ecc_div3_switch", "0", false);
    return;
  }
  if (type == REG_CTRL1 && kind == 'K') return;
  reg.ConfigReg::ResetReg(type);
}

bool NwHasField(ConfigReg& reg, RegType type, const std::string& name) {
  // Answered here because the reads and writes above build this option from several stored fields.
  if (type == REG_STARTUP1 && IsEqualNoCase(name, "non_jtag_persist")) return true;
  return reg.ConfigReg::HasField(type, name);
}

bool NwGetFieldNames(ConfigReg& reg, RegType type, std::vector<std::string>& names, bool all, bool stored_names) {
  // Without all, callers see the combined option in place of the separate persist fields;
  // stored_names has no effect then.
  if (type == REG_STARTUP1 && !all) {
    names.assign(1, "non_jtag_persist");
    return true;
  }
  return reg.ConfigReg::GetFieldNames(type, names, all, stored_names);
}

void NwGetPinNames(ConfigReg& reg, std::vector<std::string>& names) {
  reg.ConfigReg::GetPinNames(names);
  // spix4 is left out because its persist state is set through non_jtag_persist.
  std::erase(names, std::string("spix4"));
}

bool Nw5GetPinMode(ConfigReg& reg, const std::string& name, std::string& mode, bool use_default) {
  bool dedicated = false;
  const bool ok = use_default ? reg.GetPinPersistDefault(name, dedicated) : reg.GetPinPersist(name, dedicated);
  if (!ok) return false;
  // A pin that is not dedicated is "reserved" for jtag and "gpio" for others. mode is untouched
  // when the lookup fails.
  mode = dedicated ? "dedicate" : (name == "jtag" ? "reserved" : "gpio");
  return true;
}

// Derives sample_edge from the stored clock: 1 above 22 MHz, else 0. Call it after mclk_freq has
// changed, since it reads the current setting. Kind '5' computes the frequency from the raw
// divider bits, and other kinds take it from the option text.
bool NwRefreshSampleEdge(ConfigReg& reg, char kind) {
  std::string edge;
  if (kind == '5') {
    std::string bits, text;
    if (!reg.GetFieldValue(REG_CTRL0, "mclk_freq", bits, true)) return false;
    if (!reg.GetFieldValue(REG_CTRL0, "mclk_freq", text, false)) return false;
    if (ContainsNoCase(text, "ext_clk")) {
      edge = "1";
    } else {
      // The raw bits are the divider d of the 133 MHz source: 133 / (2d + 2) MHz.
      uint64_t d = 0;
      // Reads the bits with the highest first, 32 at most, so "00000010" gives 2.
      for (size_t i = 0; i < bits.size() && i < 32; ++i) d = (d << 1) | (bits[i] == '1' ? 1u : 0u);
      // Divider 2 gives 133 / 6, about 22.2 MHz, and so edge 1; divider 3 gives 133 / 8, about
      // 16.6 MHz, and so edge 0.
      edge = 133.0 / (2.0 * static_cast<double>(d) + 2.0) > 22.0 ? "1" : "0";
    }
  } else {
    std::string text;
    if (!reg.GetFieldValue(REG_CTRL0, "mclk_freq", text, false)) return false;
    // For kinds other than 'K', ext_clk falls to the number test, where it counts as 0 MHz and
    // gives edge 0.
    if (kind == 'K' && ContainsNoCase(text, "ext_clk")) {
      edge = "1";
    } else {
      edge = LeadingMegahertz(text) > 22 ? "1" : "0";
    }
  }
  // The return value tells only that the clock could be read, not whether this write succeeded.
  reg.SetFieldValue(REG_FEATURE_ROW, "sample_edge", edge, false);
  return true;
}

bool Kv4830RefreshWatchdog(ConfigReg& reg) {
  std::string text;
  if (!reg.GetFieldValue(REG_WATCH_DOG, "timer2_en", text, false)) return false;
  // Brings the feature row bit back in line with the watchdog enable already stored, by the same
  // rule that Kv4030SetFieldValue applies when timer2_en is written.
  reg.SetFieldValue(REG_FEATURE_ROW, "timer2_fea_en", text == "enable" || text == "1" ? "1" : "0", false);
  return true;
}

}  // namespace cfg::forms
