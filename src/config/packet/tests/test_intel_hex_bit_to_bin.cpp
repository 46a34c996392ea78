// bit_to_bin run in the console program: plain and record bodies, the
// feature row with its CRC, the -header bits, and the refusals.
#include <gtest/gtest.h>

#include <filesystem>

#include "arch/chip_type.h"
#include "bits/crc_text.h"
#include "config/cfgreg/config_reg.h"
#include "config/cfgreg/config_regs.h"
#include "test_crypto_util.h"
#include "test_support.h"

using namespace crypto_test;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

class BitToBinConsole : public ::testing::Test {
 protected:
  qn_test::TempDir dir;
  std::string log;
  std::string out;  // standard output

  // Runs the lines in the console program; returns the log text.
  void Run(const std::string& lines) {
    qn_test::RunOptions o;
    o.cwd = dir.path();
    o.stdin_text = lines + "exit\n";
    o.unset_env = {"ZR_ROOT"};
    qn_test::RunResult r = qn_test::RunProgram(qn_test::StageBin("qn_commands_prompt"), {"-log", "a.log"}, o);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    log = qn_test::ReadFile(dir / "a.log");
    out = r.out;
  }
  bool LogHas(const std::string& line) {
    for (const auto& l : qn_test::SplitLines(log))
      if (l == line) return true;
    return false;
  }
  std::string Bytes(const std::string& name) { return qn_test::ReadFile(dir / name); }
};

std::string BitsToBytes(const std::string& bits) {
  std::string out;
  for (size_t i = 0; i + 8 <= bits.size(); i += 8) {
    int v = 0;
    for (size_t k = 0; k < 8; ++k) v = (v << 1) | (bits[i + k] == '1');
    out.push_back(static_cast<char>(v));
  }
  return out;
}

std::string BytesToBits(const std::string& bytes) {
  std::string s;
  for (unsigned char b : bytes)
    for (int i = 7; i >= 0; --i) s.push_back(((b >> i) & 1) ? '1' : '0');
  return s;
}

std::string BitsToHex(const std::string& bits) {
  static const char d[] = "0123456789ABCDEF";
  std::string h;
  for (size_t i = 0; i < bits.size(); i += 4) {
    int v = 0;
    for (size_t k = 0; k < 4; ++k) v = (v << 1) | (bits[i + k] == '1');
    h.push_back(d[v]);
  }
  return h;
}

TEST_F(BitToBinConsole, PlainBodyWithHeaderByteAndDefaultName) {
  std::string body = "\xAA\xBB\xCC\xDD\n\r\x00\x01"s;
  qn_test::WriteFile(dir / "d.BIT", "# Architecture: NW2A100BG256\n# Device: x\n\n \r\n" + body);
  Run("bit_to_bin -bit d.BIT -header A5\n");
  EXPECT_TRUE(LogHas("PRG-1003 : BitToBin: Generate bin file d.bin.")) << log;
  // White space before the body is skipped; inside it every byte counts.
  EXPECT_EQ(ToHex(Bytes("d.bin")), ToHex("\xA5"s + body));
}

TEST_F(BitToBinConsole, FeatureRowAndRecordsOfTheOlderFamilies) {
  std::string row(112, '0');
  for (size_t i = 0; i < row.size(); i += 3) row[i] = '1';
  std::string feature_hex = BitsToHex(row + GetCrc16BitString(row));
  std::string rec1 = "\x12\x34\x56\x78"s, rec2 = "\x9A\xBC"s;
  std::string records = "\x00\x20"s + rec1 + "\x00\x14"s + rec2;  // 32 bits; 20 bits -> 2 bytes
  std::string head = "# Architecture: TR6L10BG256B\n# Package: TR6L10BG256B\n# Feature code: " + feature_hex + "\n\n";
  qn_test::WriteFile(dir / "t.bit", head + records);

  // The same file with a damaged feature CRC.
  std::string bad_hex = feature_hex;
  bad_hex.back() = bad_hex.back() == '0' ? '1' : '0';
  qn_test::WriteFile(dir / "bad.bit", "# Architecture: TR6L10BG256B\n# Feature code: " + bad_hex + "\n\n" + records);

  // An encrypted stream of the same family is copied byte for byte.
  std::string enc = "\xFF\xFF\xFF\xFF\xCC\x88\x88\x33\x01\x02"s;
  qn_test::WriteFile(dir / "e.bit", "# Architecture: TR6L10BG256B\n\n" + enc);

  Run("bit_to_bin -bit t.bit -bin t.bin\nbit_to_bin -bit bad.bit -bin bad.bin\nbit_to_bin -bit e.bit\n");
  EXPECT_EQ(ToHex(Bytes("t.bin")), ToHex(BitsToBytes(row + BytesToBits(rec1 + rec2))));
  EXPECT_TRUE(LogHas("PRG-5008 CRITICAL-WARNING: CheckBitFile: feature code CRC check failed, invalid bit file!"))
      << log;
  std::string bad = Bytes("bad.bin");
  ASSERT_GE(bad.size(), 6u);
  EXPECT_EQ(ToHex(bad.substr(bad.size() - 6)), ToHex(rec1 + rec2));
  EXPECT_EQ(ToHex(Bytes("e.bin")), ToHex(enc));
}

// A record body of the older families that the end of the file cuts short
// (inside its data or inside its 16-bit count) fails without an image.
TEST_F(BitToBinConsole, CutRecordIsAnErrorWithoutOutput) {
  const std::string head = "# Architecture: TR6L10BG256B\n\n";
  const struct {
    const char* name;
    std::string records;
  } cases[] = {
      {"data", "\x00\x20\x12\x34\x56\x78\x00\x20\x9A\xBC"s},  // second record holds 2 of 4 bytes
      {"count", "\x00\x10\x12\x34\x00"s},                       // one byte of the next count
  };
  std::string lines;
  for (const auto& c : cases) {
    qn_test::WriteFile(dir / (std::string(c.name) + ".bit"), head + c.records);
    lines += "bit_to_bin -bit " + std::string(c.name) + ".bit\n";
  }
  Run(lines);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(LogHas("PRG-8001 ERROR: BitToBin " + std::string(c.name) +
                       ".bit ends inside a record, the file is truncated."))
        << log;
    EXPECT_FALSE(fs::exists(dir / (std::string(c.name) + ".bin")));
  }
  EXPECT_EQ(log.find("PRG-1003"), std::string::npos) << log;
}

TEST_F(BitToBinConsole, RefusalsLeaveNoOutput) {
  qn_test::WriteFile(dir / "d.bit", "# Architecture: NW2A100BG256\n\n\x01\x02");
  Run("bit_to_bin -bit d.txt\n"
      "bit_to_bin -bit d.bit -bin d.txt\n"
      "bit_to_bin -bit missing.bit\n"
      "bit_to_bin -bit d.bit -bin no_dir/d.bin\n"
      "bit_to_bin -bit d.bit -bin d.bit\n");
  EXPECT_TRUE(LogHas("PRG-8001 ERROR: BitToBin Please use \"-bit\" option to specify a valid bit(*.bit) file")) << log;
  EXPECT_TRUE(LogHas("PRG-8001 ERROR: BitToBin Please specify a valid bin(*.bin) file")) << log;
  EXPECT_TRUE(LogHas("PRG-8002 ERROR: Cannot open file missing.bit")) << log;
  EXPECT_TRUE(LogHas("PRG-8002 ERROR: Cannot open file no_dir/d.bin")) << log;
  EXPECT_FALSE(fs::exists(dir / "d.txt"));
  EXPECT_FALSE(fs::exists(dir / "missing.bin"));
  EXPECT_EQ(qn_test::ReadFile(dir / "d.bit"), "# Architecture: NW2A100BG256\n\n\x01\x02");
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
}

// The default feature row of a part's family, as the register model holds it.
std::string DefaultRow(const std::string& part) {
  std::unique_ptr<cfg::ConfigReg> reg = CreateOwnedConfigReg(ChipType(part));
  std::string bits;
  if (reg == nullptr || !reg->GetRegValue(cfg::REG_FEATURE_ROW, bits)) return {};
  return bits;
}

// A TR7 file whose feature code fails its CRC gets the default row of the
// package it names, of the TR6 family for a package of the TR6 die, or of
// its own device (the TR7 family here) when it names none, as the flash
// road writes it; a package with no register model fails without output.
TEST_F(BitToBinConsole, DamagedFeatureRowOfTr7TakesTheDefaultRow) {
  std::string row(112, '1');
  std::string bad_hex = BitsToHex(row + GetCrc16BitString(row));
  bad_hex.back() = bad_hex.back() == '0' ? '1' : '0';
  const std::string rec = "\x12\x34\x56\x78"s;
  const std::string records = "\x00\x20"s + rec;
  const std::string tr6 = DefaultRow("tr6_1"), tr7 = DefaultRow("tr7_4");
  ASSERT_FALSE(tr6.empty());
  ASSERT_FALSE(tr7.empty());
  ASSERT_NE(tr6, tr7);
  const struct {
    const char* name;
    const char* package;  // nullptr: no Package line
    std::string row;      // empty: the command fails
  } cases[] = {
      {"none", nullptr, tr7},        {"l45", "TR7L45BG324B", tr6}, {"l15", "TR7L15CG256B", tr6},
      {"l40", "TR7L40BG256B", tr7},  {"short", "TR7L40BG256", tr7}, {"unknown", "TR7L99ZZ999", ""},
  };
  std::string lines;
  for (const auto& c : cases) {
    std::string head = "# Architecture: tr7_4\n";
    if (c.package) head += "# Package: " + std::string(c.package) + "\n";
    qn_test::WriteFile(dir / (std::string(c.name) + ".bit"), head + "# Feature code: " + bad_hex + "\n\n" + records);
    lines += "if {[catch {bit_to_bin -bit " + std::string(c.name) + ".bit}]} {puts failed}\n";
  }
  Run(lines);
  EXPECT_EQ(log.find("Failed to get ConfigReg in GetConfigRegFromChipType."), log.rfind("Failed to get ConfigReg"))
      << "only the unknown package lacks a register model\n" << log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.row.empty()) {
      EXPECT_TRUE(LogHas("PRG-8001 ERROR: BitToBin unknown.bit has no valid feature row, and part TR7L99ZZ999 has no "
                         "default feature row."))
          << log;
      EXPECT_FALSE(fs::exists(dir / "unknown.bin"));
      continue;
    }
    EXPECT_EQ(ToHex(Bytes(std::string(c.name) + ".bin")), ToHex(BitsToBytes(c.row) + rec));
  }
}

// A -header that is not hex text, and a file without a body, fail the
// command and write nothing.
TEST_F(BitToBinConsole, BadHeaderOrNoBodyIsAnErrorWithoutOutput) {
  std::string row(128, '0');
  const std::string feature = "# Feature code: " + BitsToHex(row + GetCrc16BitString(row)) + "\n";
  qn_test::WriteFile(dir / "good.bit", "# Architecture: NW2A100BG256\n\n\x01\x02"s);
  qn_test::WriteFile(dir / "empty.bit", "");
  qn_test::WriteFile(dir / "head.bit", "# Architecture: NW2A100BG256\n# Device: x\n\n");
  qn_test::WriteFile(dir / "head_nl.bit", "# Architecture: NW2A100BG256\n\n \r\n\n");
  qn_test::WriteFile(dir / "tr6_head.bit", "# Architecture: TR6L10BG256B\n" + feature + "\n");
  const struct {
    const char* line;
    const char* out;
    std::string message;
  } cases[] = {
      {"bit_to_bin -bit good.bit -bin zz.bin -header ZZ", "zz.bin",
       "PRG-8001 ERROR: BitToBin -header ZZ is not hex text, the header is not written."},
      {"bit_to_bin -bit good.bit -bin m5.bin -header -5", "m5.bin",
       "PRG-8001 ERROR: BitToBin -header -5 is not hex text, the header is not written."},
      {"bit_to_bin -bit good.bit -bin a5g.bin -header A5G", "a5g.bin",
       "PRG-8001 ERROR: BitToBin -header A5G is not hex text, the header is not written."},
      {"bit_to_bin -bit empty.bit -header A5", "empty.bin",
       "PRG-8001 ERROR: BitToBin empty.bit holds no bitstream data after its header."},
      {"bit_to_bin -bit head.bit", "head.bin", "PRG-8001 ERROR: BitToBin head.bit holds no bitstream data after its header."},
      {"bit_to_bin -bit head_nl.bit", "head_nl.bin",
       "PRG-8001 ERROR: BitToBin head_nl.bit holds no bitstream data after its header."},
      {"bit_to_bin -bit tr6_head.bit", "tr6_head.bin",
       "PRG-8001 ERROR: BitToBin tr6_head.bit holds no bitstream data after its header."},
  };
  std::string lines;
  for (const auto& c : cases) lines += "if {[catch {" + std::string(c.line) + "}]} {puts failed}\n";
  Run(lines);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_TRUE(LogHas(c.message)) << log;
    EXPECT_FALSE(fs::exists(dir / c.out));
  }
  EXPECT_EQ(log.find("PRG-1003"), std::string::npos) << log;
  size_t failed = 0;
  for (const auto& l : qn_test::SplitLines(out))
    if (l.find("failed") != std::string::npos) ++failed;
  EXPECT_EQ(failed, std::size(cases)) << out;
}

}  // namespace

// RunBitToBin: the nested command in this thread's interpreter, quietly.
#include "commands/command_handlers.h"
#include "config/packet/bit_to_bin.h"
#include "bits/tests/message_capture.h"

namespace {

TEST(RunBitToBin, ConvertsSilentlyAndTakesNamesAsOneWord) {
  static bool registered = false;
  if (!registered) {
    RegisterCommandTable();
    registered = true;
  }
  qn_test::MessageCapture cap;
  qn_test::TempDir dir;
  // A name with a blank and Tcl specials stays one word.
  std::string bit = (dir / "a [b] $c.bit").string();
  qn_test::WriteFile(bit, "# Architecture: NW2A100BG256\n\n\x11\x22");
  EXPECT_TRUE(RunBitToBin(bit, (dir / "out.bin").string()));
  EXPECT_EQ(qn_test::ReadFile(dir / "out.bin"), "\x11\x22");
  EXPECT_FALSE(RunBitToBin((dir / "missing.bit").string(), (dir / "m.bin").string()));
  for (const auto& l : cap.lines()) EXPECT_EQ(l.find("PRG-"), std::string::npos) << l;
  // The filter is lifted afterwards.
  ReportMessage(MSG_PRG, 8002, "x");
  EXPECT_EQ(cap.lines().back(), "PRG-8002 ERROR: Cannot open file x");
}

}  // namespace
