// print_bit_cfgreg run in the console program: the register tables of
// generated bitstreams for one part of every family, the trim mask column,
// packets that are skipped, the temporary binary of a CPLD .bit file, and
// the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "config/packet/tests/bit_writer.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr uint32_t kSync = 0xCC55AA33u;

struct Family {
  const char* family;
  const char* chip;
  bool cpld;  // CPLD-type stream: CTRL/STARTUP/TRIM records; else NW packets
};

const Family kFamilies[] = {
    {"QV", "varkel_15", true},         {"TR6", "tr6_1", true},         {"TR7", "tr7_4", true},
    {"MZ5", "mz5_6", true},            {"MZ6", "mz6_1", false},        {"NW2", "nw2_100", false},
    {"NW5", "nw2_400", false},         {"KV4030", "tr7_5", true},      {"KV4030EC", "TR7LA0CG484BE", true},
    {"TR8", "tr8_9", true},            {"KV7000", "nw3_106", false},   {"KV9000", "kd4_90", false},
    {"KV9100", "kd4_300p", false},     {"NW2A100P", "nw2_100p", false}, {"NW2P35", "nw2_35p", false},
    {"NW2P55", "nw2_50p", false},      {"KV4800", "tr9l25", true},     {"KV4830", "tr9l150", true},
};

// Packet register addresses of the NW streams.
constexpr uint32_t kPktCtrl0 = 11, kPktCtrl1 = 12, kPktStartup0 = 18, kPktTrim0 = 20, kPktTrimMask = 23,
                   kPktUsercode0 = 15;

constexpr uint32_t kCtrlWord = 0x80000001u;
constexpr uint32_t kTrimWord = 0x0000F0F0u;
constexpr uint32_t kMaskWord = 0xFFFF0000u;

// CTRL0, a STARTUP0 write without data (skipped), a USERCODE0 write (not a
// printed register), the trim mask and TRIM0.
std::string NwStream() {
  bitw::WordStream s;
  s.Fill(2).Sync().Noop();
  s.Reg(kPktCtrl0, {kCtrlWord});
  s.Reg(kPktStartup0, {}, 1);
  s.Reg(kPktUsercode0, {0x12345678u});
  s.Reg(kPktTrimMask, {kMaskWord});
  s.Reg(kPktTrim0, {kTrimWord});
  return bitw::EncodeBit({"#Bitstream: generated"}, s.words());
}

// CTRL, then TRIM (the scan ends at the first TRIM write).
std::string CpldBody() {
  return bitw::EncodeBin({0xFFFFFFFFu, kSync}) + bitw::CpldRecord(0xC2, kCtrlWord) + bitw::CpldRecord(0xC4, kTrimWord);
}

class PrintBitCfgregConsole : public ::testing::Test {
 protected:
  void Run(const std::string& input) {
    qn_test::RunOptions o;
    o.cwd = dir.path();
    o.stdin_text = input;
    o.timeout_ms = 120000;
    o.unset_env = {"ZR_ROOT"};
    result = qn_test::RunProgram(qn_test::StageBin("qn_commands_prompt"), {"-log", "run.log"}, o);
    log = qn_test::ReadFile(dir / "run.log");
    lines = qn_test::SplitLines(log);
  }
  bool LogHas(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
  std::string Read(const std::string& name) const { return qn_test::ReadFile(dir / name); }

  qn_test::TempDir dir;
  qn_test::RunResult result;
  std::string log;
  std::vector<std::string> lines;
};

// The table of one register in a log file: from its title line to the next
// empty line.
std::vector<std::string> TableOf(const std::string& text, const std::string& reg) {
  const auto all = qn_test::SplitLines(text);
  std::vector<std::string> table;
  for (size_t i = 1; i < all.size(); ++i) {
    if (all[i] != reg || !all[i - 1].empty()) continue;
    for (size_t k = i; k < all.size() && !all[k].empty(); ++k) table.push_back(all[k]);
    break;
  }
  return table;
}

// The row of a field: the line whose first word is the field name.
std::vector<std::string> RowWords(const std::vector<std::string>& table, const std::string& field) {
  for (const std::string& line : table) {
    std::vector<std::string> words;
    size_t at = 0;
    while ((at = line.find_first_not_of(' ', at)) != std::string::npos) {
      size_t end = line.find(' ', at);
      words.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
      at = end;
    }
    if (!words.empty() && words[0] == field) return words;
  }
  return {};
}

TEST_F(PrintBitCfgregConsole, RegisterTablesOfEveryFamily) {
  qn_test::WriteFile(dir / "nw.bit", NwStream());
  qn_test::WriteFile(dir / "cpld.bin", CpldBody());
  std::string input;
  for (const Family& f : kFamilies) {
    input += "print_bit_cfgreg -chip "s + f.chip + " -bit " + (f.cpld ? "cpld.bin" : "nw.bit") + " -log_file " +
             f.family + ".txt\n";
  }
  Run(input);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  for (const Family& f : kFamilies) {
    SCOPED_TRACE(f.family);
    const std::string out_name = std::string(f.family) + ".txt";
    EXPECT_TRUE(LogHas("PRG-1000 : Generate file " + out_name)) << log;
    ASSERT_TRUE(fs::exists(dir / out_name));
    const std::string text = Read(out_name);
    const char* ctrl = f.cpld ? "CTRL" : "CTRL0";
    const char* trim = f.cpld ? "TRIM" : "TRIM0";
    const auto ctrl_table = TableOf(text, ctrl);
    const auto trim_table = TableOf(text, trim);
    ASSERT_GE(ctrl_table.size(), 3u) << text;
    ASSERT_GE(trim_table.size(), 3u) << text;
    for (const char* column : {"signal name", "bit index", "default value", "current value"}) {
      EXPECT_NE(ctrl_table[1].find(column), std::string::npos) << ctrl_table[1];
      EXPECT_NE(trim_table[1].find(column), std::string::npos) << trim_table[1];
    }
    // The first field of CTRL0 holds bit 31 of the word, which is set.
    const std::string first_ctrl_row = ctrl_table[2];
    EXPECT_NE(first_ctrl_row.find(" 31 "), std::string::npos) << first_ctrl_row;
    if (!f.cpld) {
      EXPECT_NE(trim_table[1].find("mask value"), std::string::npos) << trim_table[1];
      EXPECT_EQ(ctrl_table[1].find("mask value"), std::string::npos) << ctrl_table[1];
      // Neither the data-less STARTUP0, nor USERCODE0, nor the mask itself.
      for (const char* skipped : {"STARTUP0", "USERCODE0", "TRIM_MASK"})
        EXPECT_TRUE(TableOf(text, skipped).empty()) << skipped << "\n" << text;
      EXPECT_TRUE(TableOf(text, "CTRL1").empty());
    }
    // Each register: a blank line, its table, and the extra line end.
    EXPECT_EQ(text.substr(0, ctrl_table[0].size() + 2), "\n" + ctrl_table[0] + "\n");
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
  }

  // Field by field on KV7000: CTRL0 0x80000001 sets vccmreg_en_por (bit 31)
  // and osc_clk_disable (bit 0); TRIM0 0x0000F0F0 under the mask 0xFFFF0000.
  const std::string kv7000 = Read("KV7000.txt");
  const auto ctrl0 = TableOf(kv7000, "CTRL0");
  EXPECT_EQ(RowWords(ctrl0, "vccmreg_en_por"), (std::vector<std::string>{"vccmreg_en_por", "31", "0", "1"}));
  EXPECT_EQ(RowWords(ctrl0, "osc_clk_disable"), (std::vector<std::string>{"osc_clk_disable", "0", "0", "1"}));
  EXPECT_EQ(RowWords(ctrl0, "osc_freq_div"), (std::vector<std::string>{"osc_freq_div", "21:15", "0111111", "0000000"}));
  const auto trim0 = TableOf(kv7000, "TRIM0");
  EXPECT_EQ(RowWords(trim0, "adsr_read_trim"),
            (std::vector<std::string>{"adsr_read_trim", "10:7", "1101", "0001", "0000"}));
  EXPECT_EQ(RowWords(trim0, "reserved2"), (std::vector<std::string>{"reserved2", "12:11", "00", "10", "00"}));
  EXPECT_EQ(RowWords(trim0, "reserved1"),
            (std::vector<std::string>{"reserved1", "31:13", "19'b0", "19'b111", "1111111111111111000"}));
}

TEST_F(PrintBitCfgregConsole, CpldBitFileGoesThroughAPrivateBinary) {
  // A KV4030 .BIT file whose body is one record of the CPLD stream.
  const std::string body = CpldBody();
  const size_t bits = body.size() * 8;
  const std::string record = std::string{static_cast<char>(bits >> 8), static_cast<char>(bits & 0xFF)} + body;
  qn_test::WriteFile(dir / "design.BIT", "# Architecture: tr7_5\n# Device: tr7_5\n\n" + record);
  // A file of the user's under the name an intermediate image would have.
  qn_test::WriteFile(dir / "design_tmp.bin", "keep me");
  Run("print_bit_cfgreg -chip tr7_5 -bit design.BIT -log_file design.txt\n");
  EXPECT_TRUE(LogHas("PRG-1000 : Generate file design.txt")) << log;
  const std::string text = Read("design.txt");
  EXPECT_FALSE(TableOf(text, "CTRL").empty()) << text;
  EXPECT_FALSE(TableOf(text, "TRIM").empty()) << text;
  EXPECT_EQ(Read("design_tmp.bin"), "keep me");
  // No image is left beside the input.
  for (const auto& e : fs::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    if (name != "design_tmp.bin") EXPECT_NE(e.path().extension().string(), ".bin") << name;
  }
}

TEST_F(PrintBitCfgregConsole, RefusalsAndFailures) {
  qn_test::WriteFile(dir / "nw.bit", NwStream());
  qn_test::WriteFile(dir / "old.txt", "old text");
  Run("print_bit_cfgreg -bit nw.bit -log_file a.txt\n"
      "print_bit_cfgreg -chip no_such_chip -bit nw.bit -log_file a.txt\n"
      "print_bit_cfgreg -chip nw3_106 -log_file a.txt\n"
      "print_bit_cfgreg -chip nw3_106 -bit nw.bit\n"
      "print_bit_cfgreg -chip nw3_106 -bit missing.bit -log_file old.txt\n"
      "print_bit_cfgreg -chip tr7_4 -bit missing.bin -log_file old.txt\n"
      "print_bit_cfgreg -chip nw3_106 -bit nw.bit -log_file nw.bit\n"
      "print_bit_cfgreg -chip nw3_106 -bit nw.bit -log_file no_dir/a.txt\n");
  ASSERT_EQ(result.exit_code, 1) << result.err;  // every line failed
  const char* expected[] = {
      "PRG-8001 ERROR: PrintBitCfgReg:  please use -chip option to specify the chip_type",
      "PRG-8001 ERROR: PrintBitCfgReg:  the device no_such_chip is not supported",
      "PRG-8001 ERROR: PrintBitCfgReg:  please use -bit option to specify the bit file",
      "PRG-8001 ERROR: PrintBitCfgReg:  please use -log_file option to specify the out file",
      "PRG-8002 ERROR: Cannot open file missing.bit",
      "PRG-8002 ERROR: Cannot open file missing.bin",
      "PRG-8002 ERROR: Cannot open file nw.bit",
      "PRG-8002 ERROR: Cannot open file no_dir/a.txt",
  };
  for (const char* line : expected) EXPECT_TRUE(LogHas(line)) << line << "\n" << log;
  EXPECT_EQ(log.find("Generate file"), std::string::npos) << log;
  // A failed run leaves the outputs as they were and the input intact.
  EXPECT_FALSE(fs::exists(dir / "a.txt"));
  EXPECT_EQ(Read("old.txt"), "old text");
  EXPECT_EQ(Read("nw.bit"), NwStream());
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
}

// Failures of the steps whose own messages are silenced or absent say why.
TEST_F(PrintBitCfgregConsole, SilentFailuresSayWhy) {
  const std::string head = "# Architecture: tr7_4\n# Device: tr7_4\n\n";
  // A TR7 file whose records hold no sync word, one that ends with its
  // header, and an NW file without a sync word.
  const std::string words = bitw::EncodeBin({0xFFFFFFFFu, 0x12345678u});
  qn_test::WriteFile(dir / "nosync.bit", head + "\x00\x40"s + words);
  qn_test::WriteFile(dir / "headonly.bit", head);
  qn_test::WriteFile(dir / "nosync_nw.bit", bitw::EncodeBit({"#Bitstream: generated"}, {0xFFFFFFFFu, 0x12345678u}));
  // A record of a CPLD stream, converted and read: the control of success.
  const std::string body = CpldBody();
  const size_t bits = body.size() * 8;
  qn_test::WriteFile(dir / "good.bit",
                     head + std::string{static_cast<char>(bits >> 8), static_cast<char>(bits & 0xFF)} + body);
  const struct {
    const char* line;
    const char* out;
    const char* message;
  } cases[] = {
      {"print_bit_cfgreg -chip tr7_4 -bit nosync.bit -log_file n.txt", "n.txt",
       "PRG-8001 ERROR: PrintBitCfgReg:  nosync.bit holds no configuration stream (no sync word found)"},
      {"print_bit_cfgreg -chip tr7_4 -bit headonly.bit -log_file h.txt", "h.txt",
       "PRG-8001 ERROR: PrintBitCfgReg:  cannot convert headonly.bit into a binary stream: BitToBin headonly.bit "
       "holds no bitstream data after its header."},
      {"print_bit_cfgreg -chip nw3_106 -bit nosync_nw.bit -log_file w.txt", "w.txt",
       "PRG-8001 ERROR: PrintBitCfgReg:  nosync_nw.bit holds no configuration stream (no sync word found)"},
  };
  std::string input;
  for (const auto& c : cases) input += "if {[catch {" + std::string(c.line) + "}]} {puts failed}\n";
  input += "print_bit_cfgreg -chip tr7_4 -bit good.bit -log_file g.txt\n";
  Run(input);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_TRUE(LogHas(c.message)) << log;
    EXPECT_FALSE(fs::exists(dir / c.out));
  }
  size_t failed = 0;
  for (const std::string& l : qn_test::SplitLines(result.out))
    if (l.find("failed") != std::string::npos) ++failed;
  EXPECT_EQ(failed, std::size(cases)) << result.out;
  EXPECT_TRUE(LogHas("PRG-1000 : Generate file g.txt")) << log;
  EXPECT_FALSE(TableOf(Read("g.txt"), "CTRL").empty());
}

}  // namespace
