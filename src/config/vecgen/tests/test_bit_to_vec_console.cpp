// bit_to_vec from the program's console: the older-family bitstream modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "arch/open_constants.h"
#include "bit_writer.h"
#include "jtag_chain.h"
#include "sim_bit.h"
#include "tap_decode.h"
#include "test_support.h"

namespace {

class BitToVecConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = qn_test::StageBin("qn_commands_prompt");
    if (!std::filesystem::exists(program_)) GTEST_SKIP() << "program not built";
    opts_.cwd = dir_.path();
    opts_.env["ZR_ROOT"] = qn_test::StageDir().string();
    opts_.env["HOME"] = dir_.path().string();
  }
  qn_test::RunResult Shell(const std::string& input) {
    opts_.stdin_text = input;
    return qn_test::RunProgram(program_, {"-log", (dir_ / "run.log").string()}, opts_);
  }
  // A TR6 bitstream in record form: a few command records and two frames.
  std::string Tr6Bit(std::string* data_bytes = nullptr) {
    std::vector<std::string> records;
    records.push_back(std::string("\xFF\xFF\xFF\xFF", 4));
    records.push_back(std::string("\xCC\x55\xAA\x33", 4));
    records.push_back(std::string("\xF0\x00\x00\x06\x00\x00\x00\x00", 8));
    std::string frame(204, '\0');
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<char>(i * 7 + 3);
    records.push_back(frame);
    records.push_back(std::string("\xF7\x00\x00\x00\x00\x00\x00\x00", 8));
    if (data_bytes)
      for (const auto& r : records) *data_bytes += r;
    return bitw::EncodeRecordBit({"# Architecture: tr6_4", "# Device: TR6L45BG256B"}, records);
  }
  bool Has(const qn_test::RunResult& r, const std::string& line) { return r.out.find(line) != std::string::npos; }

  std::filesystem::path program_;
  qn_test::TempDir dir_;
  qn_test::RunOptions opts_;
};

TEST_F(BitToVecConsole, FlippedDataBitFailsTheCrcAndWritesNothing) {
  std::string bit = Tr6Bit();
  bit[bit.size() - 20] ^= 0x10;  // one bit of the frame record
  bitw::WriteBytes(dir_ / "bad.bit", bit);
  bitw::WriteBytes(dir_ / "good.bit", Tr6Bit());
  auto r = Shell(
      "puts [catch {bit_to_vec -bit bad.bit -m jtag_burst -vec bad.vec}]\n"
      "puts [catch {bit_to_vec -bit good.bit -m jtag_burst -vec good.vec}]\n");
  EXPECT_TRUE(Has(r, "PRG-5009 CRITICAL-WARNING: CheckBitFile: CRC check failed, invalid bit file!\n")) << r.out;
  EXPECT_TRUE(Has(r, "\n1\n")) << r.out;
  EXPECT_TRUE(Has(r, "\n0\n")) << r.out;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "bad.vec"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "good.vec"));
}

TEST_F(BitToVecConsole, ChainedBurstRecordsItsSequence) {
  std::string data;
  bitw::WriteBytes(dir_ / "a.bit", Tr6Bit(&data));
  auto r = Shell(
      "debug_mode ON\n"
      "bit_to_vec -bit a.bit -m JTAG_BURST -total_dev 2 -cur_dev 2 -bypass 11111111_00000101\n"
      "export_program_log -svf log.svf\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::vector<std::string> lines = qn_test::SplitLines(qn_test::ReadFile(dir_ / "log.svf"));
  ASSERT_GT(lines.size(), 20u);
  EXPECT_EQ(lines[0].rfind("//", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("bit_to_vec -bit a.bit -total_dev 2 -cur_dev 2 -bypass 11111111_00000101"),
            std::string::npos)
      << lines[0];
  std::vector<std::string> statements;
  for (const auto& l : lines)
    if (l.rfind("//", 0) != 0 && !l.empty()) statements.push_back(l);
  const std::vector<std::string> head = {
      "STATE RESET ;", "STATE RESET ;", "STATE RESET ;", "STATE RESET ;", "STATE RESET ;",
      "STATE RESET ;", "STATE RESET ;", "STATE RESET ;", "STATE IDLE ;",  "TDR 1 TDI (0) ;",
      "TIR 8 TDI (ff) ;", "HDR 0 ;",    "HIR 0 ;",       "SIR 8 TDI (FF) ;", "SIR 8 TDI (FF) ;",
      "SIR 8 TDI (01) ;", "RUNTEST 100 TCK ;"};
  ASSERT_GE(statements.size(), head.size());
  EXPECT_EQ(std::vector<std::string>(statements.begin(), statements.begin() + head.size()), head);
  int sdr = 0;
  const std::string want = "SDR " + std::to_string(data.size() * 8) + " TDI (";
  for (const auto& s : statements)
    if (s.rfind("SDR ", 0) == 0) {
      ++sdr;
      EXPECT_EQ(s.rfind(want, 0), 0u) << s.substr(0, 40);
    }
  EXPECT_EQ(sdr, 1);
}

// A chain count beyond any chain sizes the padding lists: the generators
// and download refuse it, naming the option, before a file is read or a
// cable touched; a count within the bound still writes its vectors.
TEST_F(BitToVecConsole, ChainCountsAboveTheBoundAreRefused) {
  bitw::WriteBytes(dir_ / "a.bit", Tr6Bit());
  struct Case {
    const char* line;
    const char* message;
    const char* vec;
  };
  const std::vector<Case> cases = {
      {"bit_to_vec -bit a.bit -m jtag_burst -total_dev 5000 -cur_dev 1 -vec t.vec",
       "PRG-8001 ERROR: bit_to_vec: -total_dev 5000: out of range 1 to 1024", "t.vec"},
      {"bit_to_vec -bit a.bit -m jtag_burst -total_dev 2 -cur_dev 99999999999 -vec c.vec",
       "PRG-8001 ERROR: bit_to_vec: -cur_dev 99999999999: out of range 1 to 1024", "c.vec"},
      {"bit_to_vec -chip NW2A400 -bit a.bit -m jtag -total_dev 1025 -vec n.vec",
       "PRG-8001 ERROR: bit_to_vec: -total_dev 1025: out of range 1 to 1024", "n.vec"},
      {"download -bit a.bit -mode jtag -total_dev 1025 -cur_dev 1",
       "PRG-8001 ERROR: download: -total_dev 1025: out of range 1 to 1024", ""},
      {"download -bit a.bit -mode program_spi -total_dev 1 -cur_dev 4096",
       "PRG-8001 ERROR: download: -cur_dev 4096: out of range 1 to 1024", ""},
  };
  std::string input;
  for (const Case& c : cases) input += std::string("puts \"rc=[catch {") + c.line + "}]\"\n";
  input += "puts \"rc=[catch {bit_to_vec -bit a.bit -m jtag_burst -total_dev 1024 -cur_dev 1 -vec ok.vec}]\"\n";
  auto r = Shell(input);
  const std::vector<std::string> lines = qn_test::SplitLines(r.out);
  for (const Case& c : cases) {
    auto at = std::find(lines.begin(), lines.end(), c.message);
    ASSERT_NE(at, lines.end()) << c.line << "\n" << r.out;
    // The refusal is the command's only word: its finish line follows.
    ASSERT_NE(at + 1, lines.end());
    EXPECT_EQ((at + 1)->rfind("RUN-1003 : finish command", 0), 0u) << c.line << "\n" << *(at + 1);
    if (*c.vec) EXPECT_FALSE(std::filesystem::exists(dir_ / c.vec)) << c.line;
  }
  std::vector<std::string> results;
  for (const std::string& l : lines)
    if (l.rfind("rc=", 0) == 0) results.push_back(l);
  std::vector<std::string> want(cases.size(), "rc=1");
  want.push_back("rc=0");
  EXPECT_EQ(results, want) << r.out;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "ok.vec"));
}

// The SPI-direct stream decoded as the flash sees it: chip select on TMS
// (active low), data sampled on each rising clock while selected.
std::vector<std::vector<uint8_t>> DecodeSpiDirect(const std::vector<std::string>& rows) {
  std::vector<std::vector<uint8_t>> transactions;
  std::vector<uint8_t> cur;
  int bits = 0, value = 0;
  char last_tck = '0', last_cs = '1';
  for (const auto& r : rows) {
    const char tck = r[0], tdi = r[1], cs = r[2];
    if (cs == '0' && last_cs != '0') {
      cur.clear();
      bits = value = 0;
    }
    if (cs == '0' && tck == '1' && last_tck == '0') {
      value = (value << 1) | (tdi == '1');
      if (++bits == 8) {
        cur.push_back(static_cast<uint8_t>(value));
        bits = value = 0;
      }
    }
    if (cs == '1' && last_cs == '0') transactions.push_back(cur);
    last_tck = tck;
    last_cs = cs;
  }
  return transactions;
}

// The 600-byte image of the SPI-direct cases, written to img.bin.
std::string SpiDirectImage(const qn_test::TempDir& dir) {
  std::string image(600, '\0');
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 37 + 11) & 0xFF);
  bitw::WriteBytes(dir / "img.bin", image);
  return image;
}

constexpr const char* kSpiDirectLine =
    "bit_to_vec -m program_spidir -bin img.bin -chip TR6L45BG256B -start_addr 0x1234 -vec d.vec -progress_off\n";

// The flash's view of the image from start address 0x1234: per page a write
// enable, then a page program of the page's address (rounded down to 256)
// and its 256 bytes, the last page padded with 0xFF.
void ExpectSpiDirectPages(const std::vector<std::vector<uint8_t>>& t, const std::string& image) {
  ASSERT_EQ(t.size(), 6u);  // three pages, each write enable + page program
  std::string padded = image + std::string(768 - image.size(), '\xFF');
  for (size_t p = 0; p < 3; ++p) {
    EXPECT_EQ(t[2 * p], std::vector<uint8_t>{0x06});
    const auto& prog = t[2 * p + 1];
    ASSERT_EQ(prog.size(), 4u + 256u);
    EXPECT_EQ(prog[0], 0x02);
    const uint32_t addr = (uint32_t(prog[1]) << 16) | (uint32_t(prog[2]) << 8) | prog[3];
    EXPECT_EQ(addr, 0x1200u + 256u * p);
    EXPECT_EQ(std::string(prog.begin() + 4, prog.end()), padded.substr(256 * p, 256));
  }
}

TEST_F(BitToVecConsole, SpiDirectStreamDecodesAsWriteEnableAndPagePrograms) {
  const std::string image = SpiDirectImage(dir_);
  auto r = Shell(kSpiDirectLine);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  ExpectSpiDirectPages(DecodeSpiDirect(qn_test::SplitLines(qn_test::ReadFile(dir_ / "d.vec"))), image);
}

// The rows as a value-change dump of the flash's pins, one row per time
// step: SCK = TCK (column 0), MOSI = TDI (column 1), CS# = TMS (column 2).
std::string SpiDirectVcd(const std::vector<std::string>& rows) {
  std::string vcd =
      "$timescale 1 us $end\n$scope module flash $end\n"
      "$var wire 1 ! sck $end\n$var wire 1 \" mosi $end\n$var wire 1 # cs $end\n"
      "$upscope $end\n$enddefinitions $end\n";
  const char ids[3] = {'!', '"', '#'};
  char last[3] = {0, 0, 0};
  size_t time = 0;
  for (const std::string& row : rows) {
    if (row.size() < 3) continue;
    std::string changes;
    for (int k = 0; k < 3; ++k)
      if (row[k] != last[k]) {
        last[k] = row[k];
        changes += {row[k], ids[k], '\n'};
      }
    if (!changes.empty()) vcd += "#" + std::to_string(time) + "\n" + changes;
    ++time;
  }
  return vcd + "#" + std::to_string(time) + "\n";
}

// Byte groups of sigrok-cli's annotation lines ("spi-1: 02 00 12 00 ...").
std::vector<std::vector<uint8_t>> AnnotationBytes(const std::string& out) {
  std::vector<std::vector<uint8_t>> groups;
  for (const std::string& line : qn_test::SplitLines(out)) {
    const size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    std::vector<uint8_t> bytes;
    for (size_t at = colon + 2; at + 2 <= line.size(); at += 3)
      bytes.push_back(static_cast<uint8_t>(std::stoul(line.substr(at, 2), nullptr, 16)));
    groups.push_back(bytes);
  }
  return groups;
}

// The same stream through an outside SPI decoder: sigrok-cli on the stream
// as a VCD, every chip-select frame one transfer.
TEST_F(BitToVecConsole, SpiDirectStreamAsVcdDecodesWithSigrok) {
  const std::filesystem::path sigrok = "/usr/bin/sigrok-cli";
  if (!std::filesystem::exists(sigrok)) GTEST_SKIP() << "sigrok-cli is not installed (scripts/setup.sh installs it)";
  const std::string image = SpiDirectImage(dir_);
  auto r = Shell(kSpiDirectLine);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  qn_test::WriteFile(dir_ / "f.vcd", SpiDirectVcd(qn_test::SplitLines(qn_test::ReadFile(dir_ / "d.vec"))));
  auto decode = [&](const std::string& annotation) {
    const qn_test::RunResult d = qn_test::RunProgram(
        sigrok, {"-I", "vcd", "-i", (dir_ / "f.vcd").string(), "-P", "spi:clk=sck:mosi=mosi:cs=cs", "-A",
                 "spi=" + annotation});
    EXPECT_EQ(d.exit_code, 0) << d.err;
    return AnnotationBytes(d.out);
  };
  const auto transfers = decode("mosi-transfer");
  ExpectSpiDirectPages(transfers, image);
  // The byte annotations are the transfers' bytes in order.
  std::vector<uint8_t> all, bytes;
  for (const auto& t : transfers) all.insert(all.end(), t.begin(), t.end());
  for (const auto& b : decode("mosi-data")) {
    EXPECT_EQ(b.size(), 1u);
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  EXPECT_EQ(bytes, all);
}

TEST_F(BitToVecConsole, DualBootWritesTheGoldenImageAtItsFamilyAddress) {
  std::string data;
  bitw::WriteBytes(dir_ / "a.bit", Tr6Bit(&data));
  bitw::WriteBytes(dir_ / "g.bit", Tr6Bit());
  auto r = Shell("bit_to_vec -bit a.bit -bit2 g.bit -m dual_boot -vec d.vec -progress_off\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // The stream left for the file is the golden image: write enable and page
  // program per page through the bridge, the shifted bits marked 'r'.
  std::string bits;
  for (const auto& row : qn_test::SplitLines(qn_test::ReadFile(dir_ / "d.vec")))
    if (row.size() >= 4 && row[0] == '1' && row[3] == 'r') bits += row[1];
  const size_t page_bits = 16 + 24 + 2048;
  ASSERT_EQ(bits.size() % page_bits, 0u) << bits.size();
  ASSERT_GE(bits.size() / page_bits, 1u);
  std::string golden;
  for (size_t p = 0; p * page_bits < bits.size(); ++p) {
    const std::string page = bits.substr(p * page_bits, page_bits);
    EXPECT_EQ(page.substr(0, 16), "0000011000000010");
    uint32_t addr = 0;
    for (size_t b = 16; b < 40; ++b) addr = (addr << 1) | (page[b] == '1');
    EXPECT_EQ(addr, 0x41000u + 256u * p);
    golden += page.substr(40);
  }
  std::string want;
  for (unsigned char c : data)
    for (int b = 7; b >= 0; --b) want += (c >> b) & 1 ? '1' : '0';
  // The file names no feature code: the image has no feature row in front,
  // as bit_to_bin writes it.
  ASSERT_GE(golden.size(), want.size());
  EXPECT_EQ(golden.substr(0, want.size()), want);
  EXPECT_EQ(golden.substr(want.size()), std::string(golden.size() - want.size(), '1'));
}

TEST_F(BitToVecConsole, DualBootOnADieWithoutDualBootClassFails) {
  bitw::WriteBytes(dir_ / "a.bit", Tr6Bit());
  auto r = Shell("puts [catch {bit_to_vec -bit a.bit -chip NW2X400SFG900 -m dual_boot -vec d.vec}]\n");
  const size_t warn = r.out.find("PRG-5001 WARNING: CPLDDualSpiBitstream: dualboot not support current device!");
  const size_t err = r.out.find("PRG-9028 ERROR: Error in generating vec content with mode dual_boot");
  ASSERT_NE(warn, std::string::npos) << r.out;
  ASSERT_NE(err, std::string::npos) << r.out;
  EXPECT_LT(warn, err);
  EXPECT_TRUE(Has(r, "\n1\n")) << r.out;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "d.vec"));
}

TEST_F(BitToVecConsole, RefusalsOfTheGenerators) {
  bitw::WriteBytes(dir_ / "a.bit", Tr6Bit());
  bitw::WriteBytes(dir_ / "img.bin", std::string(1024, '\x5A'));
  auto r = Shell(
      "puts [catch {bit_to_vec -bit a.bit -m program_internal_spi -vec i.vec}]\n"
      "puts [catch {bit_to_vec -bin img.bin -m program_spidir -chip TR6L45BG256B -start_addr 0xFFFF00 -vec s.vec}]\n"
      "puts [catch {bit_to_vec -bit a.bit -chip TR6L45BG256B -no_id_check -m program_spi -vec n.vec -progress_off}]\n");
  EXPECT_TRUE(Has(r, "PRG-9028 ERROR: Error in generating vec content with mode program_internal_spi")) << r.out;
  EXPECT_TRUE(Has(r, "past the 24-bit address range of 16 MiB")) << r.out;
  EXPECT_TRUE(Has(r, "no IDCODE check line is removed")) << r.out;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "i.vec"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "s.vec"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "n.vec"));
}

TEST_F(BitToVecConsole, SerialAndParallelRowWidths) {
  bitw::WriteBytes(dir_ / "a.bit", Tr6Bit());
  auto r = Shell("bit_to_vec -bit a.bit -m scm -vec s.vec -progress_off\n"
                 "bit_to_vec -bit a.bit -m pcm -vec p.vec -progress_off\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const auto s = qn_test::SplitLines(qn_test::ReadFile(dir_ / "s.vec"));
  const auto p = qn_test::SplitLines(qn_test::ReadFile(dir_ / "p.vec"));
  const size_t bits = (4 + 4 + 8 + 204 + 8) * 8;
  ASSERT_EQ(s.size(), 2 * bits);
  EXPECT_EQ(s[0], "01");  // 0xFF: the first bit is 1
  EXPECT_EQ(s[1], "11");
  ASSERT_EQ(p.size(), 2 * bits / 8);
  EXPECT_EQ(p[0], "01111111_10000000_XXXXXXXX_XXXXXXXX");
  EXPECT_EQ(p[1].size(), 35u);
}

// A whole TR6 bitstream of the shared writer, with the device's IDCODE.
simbit::BurstSpec Tr6Spec(uint32_t seed) {
  probehost::JtagChain chain;
  chain.SetSingle("tr6_4");
  simbit::BurstSpec spec;
  spec.device = "tr6_4";
  spec.idcode = chain.config(0)->idcode();
  spec.frame_bits = chain.config(0)->geometry().frame_bits;
  spec.frames = chain.config(0)->geometry().frames;
  spec.seed = seed;
  return spec;
}

std::string Reversed(std::string s) { return std::string(s.rbegin(), s.rend()); }
std::string Mapped(std::string s) {
  for (char& c : s) c = c == '0' ? 'L' : c == '1' ? 'H' : c;
  return s;
}

TEST_F(BitToVecConsole, JtagModeOfATr6Bitstream) {
  const simbit::BurstSpec spec = Tr6Spec(5);
  bitw::WriteBytes(dir_ / "a.bit", simbit::BurstBit(spec));
  auto r = Shell("puts [catch {bit_to_vec -bit a.bit -m jtag -vec a.vec -progress_off}]\n");
  const size_t lines_read = 4 + simbit::BurstRecords(spec).size();  // three header lines and the empty one
  EXPECT_TRUE(Has(r, "PRG-3000 : BIT2VEC::JtagBitstream: completed! line_num = " + std::to_string(lines_read) +
                         ", frame_num = 765\n"))
      << r.out;
  EXPECT_TRUE(Has(r, "\n0\n")) << r.out;
  const auto rows = qn_test::SplitLines(qn_test::ReadFile(dir_ / "a.vec"));
  ASSERT_GT(rows.size(), 2022u);
  for (size_t i = 0; i < 20; ++i) ASSERT_EQ(rows[i], i % 2 ? "101X" : "001X") << i;
  for (size_t i = 20; i < 2022; ++i) ASSERT_EQ(rows[i], i % 2 ? "100X" : "000X") << i;
  // One scan per frame under IR 0x37: the sync word first, then the frame's
  // bytes in order, each from its last bit.
  std::string all;
  for (const auto& row : rows) all += row;
  const auto ev = tapdec::Decode(all, 4, false);
  std::vector<std::string> frames;
  for (const auto& e : ev)
    if (e.kind == 'D' && e.tdi.size() == 1632 + 32) frames.push_back(e.tdi);
  ASSERT_EQ(frames.size(), 765u);
  for (uint32_t f : {0u, 1u, 764u}) {
    std::string want = Reversed("11001100010101011010101000110011");
    const std::string bits = simbit::BytesToBits(simbit::FrameBytes(spec, f));
    for (size_t b = 0; b < bits.size(); b += 8) want += Reversed(bits.substr(b, 8));
    EXPECT_EQ(frames[f], want) << f;
  }
}

// A .bin is the data of the records without their lengths: the frame walks
// cannot cut it and refuse it rather than write vectors without a frame.
TEST_F(BitToVecConsole, FrameWalksRefuseABinTheyCannotCut) {
  bitw::WriteBytes(dir_ / "a.bit", simbit::BurstBit(Tr6Spec(5)));
  std::string script = "bit_to_bin -bit a.bit -bin a.bin\n";
  const std::vector<std::string> modes = {"jtag", "jtag_rdbk", "x_rdbk", "x_emb_rdbk"};
  for (const auto& m : modes)
    script += "puts \"" + m + " rc=[catch {bit_to_vec -bin a.bin -chip TR6L45BG256B -m " + m + " -vec " + m +
              ".vec -progress_off}]\"\n";
  auto r = Shell(script);
  ASSERT_TRUE(std::filesystem::exists(dir_ / "a.bin")) << r.out;
  for (const auto& m : modes) {
    EXPECT_TRUE(Has(r, "\n" + m + " rc=1\n")) << m << r.out;
    EXPECT_TRUE(Has(r, "PRG-8000 ERROR: BitToVec: a.bin holds no feature-code block, so its commands and frames "
                       "cannot be told apart; mode " + m + " takes the .bit or .bas file.\n"))
        << m << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir_ / (m + ".vec"))) << m;
  }
  EXPECT_FALSE(Has(r, "BIT2VEC::JtagBitstream: completed")) << r.out;
}

TEST_F(BitToVecConsole, ReadBackModesWithAndWithoutMask) {
  const simbit::BurstSpec spec = Tr6Spec(5);
  bitw::WriteBytes(dir_ / "a.bit", simbit::BurstBit(spec));
  auto r = Shell("puts [catch {bit_to_vec -bit a.bit -m x_rdbk -jtag8 -vec r.vec -progress_off}]\n");
  EXPECT_TRUE(Has(r, "PRG-5006 WARNING: Cannot find mask file for a.bit\n")) << r.out;
  EXPECT_TRUE(Has(r, "PRG-3001 : BIT2VEC::ReadBack: completed, 0 bits have been masked.\n")) << r.out;
  EXPECT_TRUE(Has(r, "\n0\n")) << r.out;
  const auto rows = qn_test::SplitLines(qn_test::ReadFile(dir_ / "r.vec"));
  ASSERT_FALSE(rows.empty());
  std::string all;
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 11u) << row;
    all += row;
  }
  // Each frame read: eight 'X' for the first cycle, then the frame as
  // loaded, eight bits per cycle.
  std::vector<std::string> reads;
  for (const auto& e : tapdec::Decode(all, 11))
    if (e.kind == 'D' && e.tdi == std::string(1632 / 8 + 1, '0')) reads.push_back(e.tdo);
  ASSERT_EQ(reads.size(), 765u);
  for (uint32_t f : {0u, 400u, 764u})
    EXPECT_EQ(reads[f], "XXXXXXXX" + Mapped(simbit::BytesToBits(simbit::FrameBytes(spec, f)))) << f;

  // With a mask file beside it every '1' of the mask is left uncompared.
  const simbit::BurstSpec mask = Tr6Spec(9);
  bitw::WriteBytes(dir_ / "a.bmk", simbit::BurstBit(mask));
  size_t ones = 0;
  for (uint32_t f = 0; f < mask.frames; ++f)
    for (char c : simbit::BytesToBits(simbit::FrameBytes(mask, f))) ones += c == '1';
  r = Shell("puts [catch {bit_to_vec -bit a.bit -m x_rdbk -vec m.vec -progress_off}]\n"
            "puts [catch {bit_to_vec -bit a.bit -m jtag_rdbk -vec j.vec -progress_off}]\n"
            "puts [catch {bit_to_vec -bit a.bit -m x_emb_rdbk -vec e.vec -progress_off}]\n");
  EXPECT_FALSE(Has(r, "PRG-5006")) << r.out;
  EXPECT_TRUE(Has(r, "PRG-3001 : BIT2VEC::ReadBack: completed, " + std::to_string(ones) + " bits have been masked.\n"))
      << r.out;
  EXPECT_TRUE(Has(r, "PRG-3001 : BIT2VEC::ReadBack: completed, 0 bits have been masked.\n")) << r.out;
  EXPECT_TRUE(Has(r, "PRG-3008 : BIT2VEC::ReadBackEMB:  completed.\n")) << r.out;
  EXPECT_FALSE(Has(r, "\n1\n")) << r.out;
  for (const char* f : {"m.vec", "j.vec", "e.vec"}) {
    const auto lines = qn_test::SplitLines(qn_test::ReadFile(dir_ / f));
    ASSERT_FALSE(lines.empty()) << f;
    for (const auto& l : {lines.front(), lines.back()}) EXPECT_EQ(l.size(), 4u) << f;
  }
}


// The steps the mode driver, the frame walks and the chained burst put
// around each older die's data, read back from the vectors and the program
// log: a short bitstream of each die (two frames; all frames of KV4030 and
// TR8, whose read-back masks frames up to their last) through jtag, x_rdbk,
// verify_spi, pcm and jtag_burst.
TEST_F(BitToVecConsole, EachOlderDieGetsItsOwnDriverSteps) {
  struct Die {
    const char* die;
    const char* device;
    bool all_frames;       // the bitstream holds all the die's frames
    bool clamp_tail;       // jtag: W 5000 after 0x1F and the CLAMP steps at the end
    bool burst_setup;      // jtag: ISC_ENABLE, BURST, ISC_DISABLE before the frames
    bool as_burst;         // -m jtag is generated as jtag_burst
    bool frames_at_1259;   // jtag: 0x6C starts the frames only with the word count 1259
    int readback_mfg;      // x_rdbk: write_mfg steps (around the read and between frames 397 and 398)
    int entry_wait;        // x_rdbk: clocks after 0x35
    int short_wait;        // verify_spi: clocks after REFRESH
    uint64_t spi_open;     // verify_spi: the opening MFG word (0: none)
    int burst_guards;      // jtag_burst: write_mfg steps
    bool burst_a7;         // jtag_burst: instruction 0xA7 before PRGM_SPI
    bool pcm_tail;         // pcm: ten 128-bit filler lines after the bitstream
  };
  const uint64_t kTr7 = arch_const::kVerifySpiOpenTr7, kKv = arch_const::kVerifySpiOpenKv,
                 kTr6 = arch_const::kVerifySpiOpenTr6;
  const std::vector<Die> dies = {
      {"QV3_DIE", "varkel_15", false, false, true, false, true, 0, 5, 5, 0, 0, false, false},
      {"TR6_DIE", "tr6_4", false, false, true, false, false, 0, 5, 5, kTr6, 0, false, false},
      {"TR7_DIE", "tr7_4", false, false, true, false, false, 0, 5, 5, kTr7, 0, false, false},
      {"KV4030_DIE", "tr7_5", true, false, true, false, false, 3, 5, 100, kKv, 2, false, false},
      {"TR8_DIE", "tr8_9", true, false, true, false, false, 0, 5, 5, kTr7, 0, false, false},
      {"MZ5_DIE", "mz5_6", false, false, true, true, false, 0, 5, 5, kKv, 2, false, false},
      {"TR9L25_DIE", "tr9l25", false, true, false, false, false, 0, 5, 100, kKv, 2, true, true},
      {"TR9LF0_DIE", "tr9l150", false, true, true, false, false, 0, 30, 100, kKv, 2, true, true},
  };
  auto count = [](const std::vector<tapdec::Event>& ev, unsigned code) {
    return std::count(ev.begin(), ev.end(), tapdec::Ir(tapdec::IrBits(code)));
  };
  // The clocks waited right after the first scan of instruction `code`.
  auto wait_after = [](const std::vector<tapdec::Event>& ev, unsigned code) -> size_t {
    const auto it = std::find(ev.begin(), ev.end(), tapdec::Ir(tapdec::IrBits(code)));
    return it != ev.end() && it + 1 != ev.end() && (it + 1)->kind == 'W' ? (it + 1)->waits : 0;
  };
  auto decode = [&](const char* file) {
    std::string all;
    for (const auto& row : qn_test::SplitLines(qn_test::ReadFile(dir_ / file))) all += row.substr(0, 4);
    return tapdec::Decode(all, 4, false);
  };
  auto word_bits = [](uint64_t w) {  // as shifted, least significant bit first
    std::string s;
    for (int b = 0; b < 64; ++b) s += (w >> b) & 1 ? '1' : '0';
    return s;
  };
  for (const Die& d : dies) {
    SCOPED_TRACE(d.device);
    ASSERT_EQ(ChipType(d.device).die_name, d.die);
    probehost::JtagChain chain;
    chain.SetSingle(d.device);
    ASSERT_NE(chain.config(0), nullptr);
    simbit::BurstSpec spec;
    spec.device = d.device;
    spec.idcode = chain.config(0)->idcode();
    spec.frame_bits = chain.config(0)->geometry().frame_bits;
    spec.frames = d.all_frames ? chain.config(0)->geometry().frames : 2;
    bitw::WriteBytes(dir_ / "a.bit", simbit::BurstBit(spec));
    std::filesystem::remove(dir_ / "log.svf");
    auto r = Shell("puts \"jtag=[catch {bit_to_vec -bit a.bit -m jtag -vec j.vec -progress_off}]\"\n"
                   "puts \"x_rdbk=[catch {bit_to_vec -bit a.bit -m x_rdbk -vec x.vec -progress_off}]\"\n"
                   "puts \"verify=[catch {bit_to_vec -bit a.bit -m verify_spi -vec v.vec -progress_off}]\"\n"
                   "puts \"pcm=[catch {bit_to_vec -bit a.bit -m pcm -vec p.vec -progress_off}]\"\n"
                   "debug_mode ON\n"
                   "puts \"burst=[catch {bit_to_vec -bit a.bit -m jtag_burst -vec b.vec -progress_off}]\"\n"
                   "export_program_log -svf log.svf\n");
    for (const char* m : {"jtag=0", "x_rdbk=0", "verify=0", "pcm=0", "burst=0"}) ASSERT_TRUE(Has(r, m)) << m << r.out;

    const auto jtag = decode("j.vec");
    if (d.as_burst) {
      EXPECT_FALSE(Has(r, "BIT2VEC::JtagBitstream: completed")) << r.out;
      EXPECT_EQ(count(jtag, 0x80), d.burst_guards);
    } else {
      EXPECT_TRUE(Has(r, "BIT2VEC::JtagBitstream: completed! line_num = " +
                             std::to_string(4 + simbit::BurstRecords(spec).size()) +
                             ", frame_num = " + std::to_string(d.frames_at_1259 ? 0 : spec.frames) + "\n"))
          << r.out;
      EXPECT_EQ(count(jtag, 0x0A), d.clamp_tail ? 1 : 0);
      EXPECT_EQ(count(jtag, 0x3B), d.burst_setup ? 1 : 0);
      const size_t after_1f = wait_after(jtag, 0x1F);
      EXPECT_EQ(after_1f >= 5000, d.clamp_tail) << after_1f;
    }

    const auto rdbk = decode("x.vec");
    EXPECT_EQ(count(rdbk, 0x80), d.readback_mfg);
    const size_t entry = wait_after(rdbk, 0x35);
    EXPECT_TRUE(entry >= static_cast<size_t>(d.entry_wait) && entry <= static_cast<size_t>(d.entry_wait) + 1)
        << entry;

    const auto verify = decode("v.vec");
    std::vector<std::string> mfg;
    for (size_t i = 0; i + 1 < verify.size(); ++i)
      if (verify[i] == tapdec::Ir(tapdec::IrBits(0x80)) && verify[i + 1].kind == 'D') mfg.push_back(verify[i + 1].tdi);
    std::vector<std::string> want;
    if (d.spi_open) want.push_back(word_bits(d.spi_open));
    want.push_back(word_bits(arch_const::kVerifySpiClose));
    EXPECT_EQ(mfg, want);
    const size_t refresh = wait_after(verify, 0x01);
    EXPECT_TRUE(refresh >= static_cast<size_t>(d.short_wait) && refresh <= static_cast<size_t>(d.short_wait) + 1)
        << refresh;

    // Two rows a byte.
    const auto pcm = qn_test::SplitLines(qn_test::ReadFile(dir_ / "p.vec"));
    const size_t bytes = simbit::BurstData(spec).size() + (d.pcm_tail ? 10 * 16 : 0);
    EXPECT_EQ(pcm.size(), 2 * bytes);

    const std::string log = qn_test::ReadFile(dir_ / "log.svf");
    size_t guards = 0;
    for (size_t at = log.find("SIR 8 TDI (80) ;"); at != std::string::npos; at = log.find("SIR 8 TDI (80) ;", at + 1))
      ++guards;
    EXPECT_EQ(guards, static_cast<size_t>(d.burst_guards)) << log.substr(0, 600);
    EXPECT_EQ(log.find("SIR 8 TDI (A7) ;") != std::string::npos, d.burst_a7);
  }
}

}  // namespace
