// Family forms of the register-model operations that several family classes
// share without one deriving from the other.  Every field a rule assigns or
// reads besides the one asked for goes through the base operations
// (cfg::ConfigReg::SetFieldValue / GetFieldValue) so no rule fires another.
#pragma once

#include <string>
#include <vector>

#include "config/cfgreg/config_reg.h"

namespace cfg::forms {

// The parallel cascade values of the NW-style cascade tables, "bypass" and
// "flow through": setting CTRL0 cascade_mode to one of them also sets
// STARTUP0 sync_ext_done, and reading one back needs that bit.
bool IsParallelCascade(const std::string& value);

// ---- KV4030 line and MZ5 (field assignment) ----
struct Kv4030WriteRules {
  bool divider = false;          // CTRL "mclk_freq_div"
  bool divider_by_field = false; // also CTRL "osc_freq_div"
  bool neg_edge_33 = false;      // "33MHz" sets spi_neg_mode as "44MHz" does
  int persist = 0;               // 0 none, 1 "user_sspi_i2c_persist" (CTRL), 2 "user_sspi_i3c_persist" (CTRL1)
  bool i2c_address = false;      // FEATURE_ROW "i2c_slave_addr" stored inverted
  bool watchdog = false;         // WATCH_DOG "timer2_en" mirrored into FEATURE_ROW
};
bool Kv4030SetFieldValue(ConfigReg& reg, const Kv4030WriteRules& rules, RegType type, const std::string& name,
                         std::string value, bool raw);
bool Mz5SetFieldValue(ConfigReg& reg, RegType type, const std::string& name, std::string value, bool raw);

// FEATURE_ROW "sample_edge" default derived from the CTRL divider: "falling"
// at `neg_clock`, else "rising".  Sets `handled` when the request was that
// one; `result_of_read` chooses between true and the divider read's result.
bool SampleEdgeDefault(ConfigReg& reg, const char* neg_clock, bool result_of_read, RegType type,
                       const std::string& name, std::string& value, bool raw, bool& handled);

// Inverts the first four characters of an I2C address ('0' -> '1', else '0')
// and reports PRG-8000 when the text is not 10 characters long.
void InvertI2cAddress(std::string& value);

// "osc_freq_div" of CTRL decodes to something else than 2.5MHz.
bool Mz5HasCustomMclkFreqDiv(ConfigReg& reg);

// ---- NW-style families ----
struct NwWriteRules {
  bool cascade = false;      // CTRL0 "cascade_mode" sets STARTUP0 sync_ext_done
  char clock = 0;            // CTRL0 "mclk_freq": 'A' KV7000, 'B' NW2/NW5, 'C' NW2P35, 'D' MZ6, 0 none
  bool ecc = false;          // CTRL1 "ecc_freq"
  bool phases = false;       // STARTUP0 cycle fields get their leading "1"
  bool persist = false;      // STARTUP1 "non_jtag_persist"
};
bool NwSetFieldValue(ConfigReg& reg, const NwWriteRules& rules, RegType type, const std::string& name,
                     std::string value, bool raw);

struct NwReadRules {
  bool cascade = false;      // rule B
  char clock = 0;            // rule C: '1' NW2/NW5, '2' NW2P35, '3' MZ6, 0 none
  bool ecc = false;          // rule D
  bool phases = false;       // rule E
  int persist = 0;           // rule F: 1 or 2 (which persist text the spix4 pin selects), 0 none
  bool raw_in_ctrl0_only = false;
};
bool NwGetFieldValue(ConfigReg& reg, const NwReadRules& rules, RegType type, const std::string& name,
                     std::string& value, bool raw);

// Default read-outs: cycle fields without their leading bit (phases), and
// "non_jtag_persist" as "none".
bool NwGetFieldDefault(ConfigReg& reg, bool phases, RegType type, const std::string& name, std::string& value,
                       bool raw);

// Register resets that clear the companion switches instead of the register.
// kind: 'N' NW2-style, 'K' KV7000, 'M' MZ6.
void NwResetReg(ConfigReg& reg, char kind, RegType type);

bool NwHasField(ConfigReg& reg, RegType type, const std::string& name);
bool NwGetFieldNames(ConfigReg& reg, RegType type, std::vector<std::string>& names, bool all, bool stored_names);
void NwGetPinNames(ConfigReg& reg, std::vector<std::string>& names);
// "reserved" in place of "gpio" for a released "jtag" setting.
bool Nw5GetPinMode(ConfigReg& reg, const std::string& name, std::string& mode, bool use_default);

// FEATURE_ROW refreshes before the register is read.
// kind: 'K' KV7000, 'N' NW2, '5' NW5 line.
bool NwRefreshSampleEdge(ConfigReg& reg, char kind);
bool Kv4830RefreshWatchdog(ConfigReg& reg);

}  // namespace cfg::forms
