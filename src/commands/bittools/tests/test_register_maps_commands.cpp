// The register maps of the record families through the commands that edit
// and show a bitstream's register writes: modify_register sets a field by
// its option name and value on the WRITE_CTRL, WRITE_STARTUP and
// WRITE_TRIM records of a TR6, TR7, TR8, KV4030 (and its KV4030EC part),
// QV, KV4800 or KV4830 stream, and print_bit_cfgreg reads the copy back and
// shows the field at the bits of the family's map with the value's bits.
// A value the family's table does not hold is refused with the values it
// does hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bittools_test_util.h"
#include "config/packet/tests/bit_writer.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// A record stream whose command records are all 80 bits (command word,
// data word, 16 check bits), as the readers step through them: fill, sync,
// the IDCODE check, then CTRL, STARTUP and TRIM writes of zero.
std::string RecordStream(const std::string& device) {
  std::vector<std::string> records = {std::string(16, '\xFF'), std::string("\xCC\x55\xAA\x33", 4)};
  for (uint8_t cmd : {0xF0, 0xC2, 0xC3, 0xC4}) records.push_back(bitw::CpldRecord(cmd, 0));
  return bitw::EncodeRecordBit({"# Configuration bitstream", "# Architecture: " + device}, records);
}

// The printed row of a field in a register's table: its bit index and its
// current value (field names may hold blanks, so the row is cut after the
// name).
struct Row {
  std::string bits, current;
};
bool FindRow(const std::string& text, const std::string& reg, const std::string& field, Row& row) {
  const auto lines = qn_test::SplitLines(text);
  bool in_reg = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) {
      in_reg = false;
      continue;
    }
    if (lines[i] == reg && (i == 0 || lines[i - 1].empty())) {
      in_reg = true;
      continue;
    }
    if (!in_reg) continue;
    const size_t at = lines[i].find_first_not_of(' ');
    if (at == std::string::npos || lines[i].compare(at, field.size(), field) != 0) continue;
    const std::string rest = lines[i].substr(at + field.size());
    if (rest.empty() || rest.substr(0, 2) != "  ") continue;
    std::vector<std::string> words;
    size_t p = 0;
    while ((p = rest.find_first_not_of(' ', p)) != std::string::npos) {
      const size_t end = rest.find(' ', p);
      words.push_back(rest.substr(p, end == std::string::npos ? std::string::npos : end - p));
      p = end;
    }
    if (words.size() < 3) return false;
    row = {words[0], words[2]};
    return true;
  }
  return false;
}

struct Cell {
  const char* family;
  const char* device;
  const char* item;   // -g item: option or field name, a colon, the value
  const char* reg;    // the register table print_bit_cfgreg shows
  const char* field;  // the field of the map the item sets
  const char* bits;   // its bit index as printed
  const char* value;  // its current value as printed
};

const Cell kCells[] = {
    {"TR7", "tr7_4", "mclk_freq_div:24MHz", "CTRL", "osc_freq_div", "30:26", "00101"},
    {"TR7", "tr7_4", "stateholdio:on", "CTRL", "ghighb_clear", "7", "1"},
    {"TR7", "tr7_4", "done_phase:011", "STARTUP", "done_cycle", "14:12", "011"},
    {"TR7", "tr7_4", "VDD_shunt:10101", "TRIM", "VDD_shunt", "14:10", "10101"},
    {"TR6", "tr6_4", "LVDSi_R100_Set:142", "TRIM", "LVDSi R100 trim", "2:0", "100"},
    {"TR6", "tr6_4", "cascade_mode:flow through", "CTRL", "done_overload", "19:18", "11"},
    {"TR8", "tr8_9", "mclk_freq_div:20MHz", "CTRL", "osc_freq_div", "30:26", "00101"},
    {"TR8", "tr8_9", "VCCAPLL_Level:11", "TRIM", "VCCAPLL_Level", "4:3", "11"},
    {"KV4030", "tr7_5", "mclk_freq_div:44MHz", "CTRL", "osc_freq_div", "30:26", "00010"},
    {"KV4030", "tr7_5", "stateholdio:on", "CTRL", "freeze_mib_en", "13", "1"},
    {"KV4030", "tr7_5", "stateholdio_jtag:on", "CTRL", "ghighb_clear", "7", "1"},
    {"KV4030", "tr7_5", "clk2mhz_gate:0", "STARTUP", "clk2mhz_gate", "15", "0"},
    {"KV4030EC", "TR7LA0CG484BE", "mclk_freq_div:30MHz", "CTRL", "osc_freq_div", "30:26", "00011"},
    {"QV", "varkel_20", "mclk_freq_div:36MHz", "CTRL", "osc_freq_div", "30:26", "00011"},
    {"QV", "varkel_20", "pll_lock_wait:PLL0&PLL2", "STARTUP", "lock_wait", "18:15", "0101"},
    {"QV", "varkel_20", "OSC Freq Trim:101010", "TRIM", "OSC Freq Trim", "25:20", "101010"},
    {"KV4800", "tr9l25", "mclk_freq_div:33MHz", "CTRL", "osc_freq_div", "30:26", "00011"},
    {"KV4800", "tr9l25", "freezeio:on", "CTRL", "freeze_mib_en", "13", "1"},
    {"KV4800", "tr9l25", "dualboot_num:00101", "STARTUP", "dualboot_num", "31:27", "00101"},
    {"KV4800", "tr9l25", "OSC_Freq_trim:1010101", "TRIM", "OSC_Freq_trim", "30:24", "1010101"},
    {"KV4830", "tr9l150", "mclk_freq_div:26MHz", "CTRL", "osc_freq_div", "30:26", "00100"},
    {"KV4830", "tr9l150", "fuse_i3c_encmd_dis:1", "TRIM", "fuse_i3c_encmd_dis", "31", "1"},
};

struct Refusal {
  const char* family;
  const char* device;
  const char* item;
  const char* message;
};

// The values each family's table holds, in the order the family lists them.
const Refusal kRefusals[] = {
    {"TR8", "tr8_9", "mclk_freq_div:24MHz",
     "PRG-8000 ERROR: Invalid value 24MHz for field mclk_freq_div: it takes 2.5MHz, 4.5MHz, 6.5MHz, 9MHz, 10MHz, "
     "12MHz, 13.5MHz, 20MHz or 5 bits of 0 and 1."},
    {"QV", "varkel_20", "mclk_freq_div:24MHz",
     "PRG-8000 ERROR: Invalid value 24MHz for field mclk_freq_div: it takes 2.5MHz, 5MHz, 7.5MHz, 10MHz, 12MHz, "
     "14.5MHz, 16MHz or 5 bits of 0 and 1."},
    {"TR6", "tr6_4", "LVDSi_R100_Set:90",
     "PRG-8000 ERROR: Invalid value 90 for field LVDSi_R100_Set: it takes 100, 106, 116, 128, 142, 80, 85, 91 or 3 "
     "bits of 0 and 1."},
    {"KV4800", "tr9l25", "mclk_freq_div:24MHz",
     "PRG-8000 ERROR: Invalid value 24MHz for field mclk_freq_div: it takes 2.5MHz, 4.5MHz, 6.5MHz, 9MHz, 10MHz, "
     "12MHz, 14MHz, 22MHz, 26MHz, 33MHz, 44MHz or 5 bits of 0 and 1."},
    {"KV4030", "tr7_5", "stateholdio:yes",
     "PRG-8000 ERROR: Invalid value yes for field stateholdio: it takes off, on or 1 bits of 0 and 1."},
};

class RegisterMapCommands : public bt::BitToolsConsole {};

TEST_F(RegisterMapCommands, FieldSetByModifyRegisterIsShownByPrintBitCfgreg) {
  std::map<std::string, int> per_family;
  std::string input;
  int n = 0;
  for (const Cell& c : kCells) {
    const std::string in = std::string("in_") + c.device + ".bit";
    if (!fs::exists(dir / in)) qn_test::WriteFile(dir / in, RecordStream(c.device));
    const std::string out = "m" + std::to_string(n) + ".bit", text = "p" + std::to_string(n) + ".txt";
    input += "modify_register -bit " + in + " -g {{" + c.item + "}} -output " + out + "\n";
    input += std::string("print_bit_cfgreg -chip ") + c.device + " -bit " + out + " -log_file " + text + "\n";
    ++n;
  }
  Run(input);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
  n = 0;
  for (const Cell& c : kCells) {
    SCOPED_TRACE(std::string(c.family) + " " + c.item);
    const std::string text = Read("p" + std::to_string(n++) + ".txt");
    Row row;
    ASSERT_TRUE(FindRow(text, c.reg, c.field, row)) << text;
    EXPECT_EQ(row.bits, c.bits);
    EXPECT_EQ(row.current, c.value);
    ++per_family[c.family];
  }
  std::string line;
  for (const auto& [family, count] : per_family) line += " " + family + ":" + std::to_string(count);
  std::printf("[cells] modify_register + print_bit_cfgreg%s\n", line.c_str());
}

TEST_F(RegisterMapCommands, ValueOutsideTheFamilysTableIsRefusedWithItsValues) {
  std::string input;
  for (const Refusal& r : kRefusals) {
    const std::string in = std::string("in_") + r.device + ".bit";
    if (!fs::exists(dir / in)) qn_test::WriteFile(dir / in, RecordStream(r.device));
    input += "modify_register -bit " + in + " -g {{" + r.item + "}} -output out_" + r.family + ".bit\n";
  }
  Run(input);
  for (const Refusal& r : kRefusals) {
    SCOPED_TRACE(std::string(r.family) + " " + r.item);
    EXPECT_TRUE(LogHas(r.message)) << log;
    EXPECT_FALSE(fs::exists(dir / (std::string("out_") + r.family + ".bit")));
  }
  std::printf("[cells] modify_register refusals: %zu families\n", std::size(kRefusals));
}

}  // namespace
