// gcap and avc_gcap_convert run in the console program: the recorded JTAG
// capture, the parallel bus words, the AVC conversion and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bittools_test_util.h"
#include "config/packet/tests/bit_writer.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace bt;

// Drops blank lines and lines that begin with '/' or '!', so an index into the result counts SVF
// statements and does not move when the log's comment lines change.
std::vector<std::string> SvfStatements(const std::string& svf) {
  std::vector<std::string> out;
  for (const auto& l : qn_test::SplitLines(svf))
    if (!l.empty() && l[0] != '/' && l[0] != '!') out.push_back(l);
  return out;
}

TEST_F(BitToolsConsole, GcapJtagCapture) {
  // The export follows the one good capture and comes before the commands that must be refused. In
  // the '[' case the C++ text "\\[" reaches Tcl as \[, a literal bracket; unescaped, it would open
  // a command substitution and gcap would not see it.
  Run("debug_mode ON\n"
      "gcap -type pfb_x3y61 -expected HHHHLLLLXXXXHLHL -vec g.vec\n"
      "export_program_log -svf g.svf\n"
      "gcap -type PFB_x3y61 -expected HHHHLLLLXXXXHLHL\n"
      "gcap -type pfb_x3y61 -expected HHHHLLLLXXXXHLH\n"
      "gcap -type pfb_x125y10 -expected HHHHLLLLXXXXHLHL\n"
      "gcap -type pfb_x3y61 -expected HHHHLLLLXXXXHLHL -vec g.txt\n"
      "gcap -type pfb_x3y99999999999 -expected HHHHLLLLXXXXHLHL\n"
      "gcap -type pfb_x3y119 -expected HHHHLLLLXXXXHLHLHHHHLLLLXXXXHLHL\n"
      "gcap -type pfb_x3y61 -expected HHHHLLLLXXXXHLH\\[\n"
      "gcap -type pfb_x3y61 -expected HHHHLLLLXXXXHLHL -vec nodir/g.vec\n");
  const auto svf = SvfStatements(Read("g.svf"));
  std::vector<std::string> scans;
  // Keeps the instruction and data scans in order and cuts the expected TDO part off. Where a
  // statement has no " TDO", find gives npos and substr keeps it whole, which is why the TDI-only
  // scans below still end in " ;".
  for (const auto& s : svf)
    if (s.rfind("SIR", 0) == 0 || s.rfind("SDR", 0) == 0) scans.push_back(s.substr(0, s.find(" TDO")));
  ASSERT_GE(scans.size(), 7u) << Read("g.svf");
  EXPECT_EQ(scans[2], "SIR 8 TDI (31) ;");
  EXPECT_EQ(scans[3], "SIR 8 TDI (21) ;");
  // 25 bits take seven hex digits: this is the frame address 0x00820280 that the parallel bus test
  // expects as a full word.
  EXPECT_EQ(scans[4], "SDR 25 TDI (0820280) ;");
  EXPECT_EQ(scans[5], "SIR 8 TDI (23) ;");
  // 960 bits are the same frame that the 8-bit bus reads in 120 cycles.
  EXPECT_EQ(scans[6].substr(0, 8), "SDR 960 ");
  size_t h = 0, l = 0;
  // Counts the expected levels in the fourth character of the vector rows; other lines are
  // skipped. HHHHLLLLXXXXHLHL holds 4 + 2 H and 4 + 2 L, and its four X add to neither count.
  for (const auto& line : qn_test::SplitLines(Read("g.vec"))) {
    if (line.size() < 4 || (line[0] != '0' && line[0] != '1')) continue;
    h += line[3] == 'H';
    l += line[3] == 'L';
  }
  EXPECT_EQ(h, 6u);
  EXPECT_EQ(l, 6u);
  // An exact count: the upper-case PFB gives this message, and the other refused commands must
  // fail for their own reasons.
  EXPECT_EQ(Count("PRG-8000 ERROR: wrong format in -type argument"), 1) << log;
  EXPECT_TRUE(LogHas("PRG-8000 ERROR: Current type is: pfb, expected size should be 16 bit bound, input expected "
                     "size is: 15, not equal"))
      << log;
  EXPECT_TRUE(LogHas("PRG-8000 ERROR: x125y10 not contain pfb/pmb/pib, please check")) << log;
  EXPECT_TRUE(LogHas("PRG-8000 ERROR: -vec need input an vec file")) << log;
  EXPECT_TRUE(LogHas("PRG-8000 ERROR: x or y of -type argument pfb_x3y99999999999 does not fit 32 bits")) << log;
  // The 32 values given for y119 are a multiple of 16, unlike the 15 refused above, so it is the
  // room left in the frame that stops this command.
  EXPECT_TRUE(LogHas("PRG-8000 ERROR: expected data of 32 bits does not fit the frame below tile y119: at most 16"))
      << log;
  EXPECT_TRUE(LogHas("PRG-8000 ERROR: expected data holds '[': only H, L, X, 0 and 1 are captured values")) << log;
  EXPECT_TRUE(LogHas("PRG-8002 ERROR: Cannot open file nodir/g.vec")) << log;
}

// Words written on the bus (chip select low, writing) and the number of
// read cycles of a parallel .vec text with 8 data characters.
void ReadBus(const std::string& vec, std::vector<uint32_t>& words, int& reads) {
  std::vector<uint8_t> bytes;
  reads = 0;
  for (const auto& line : qn_test::SplitLines(vec)) {
    // A comment stands before its row: "\t<text>\t<row>".
    std::string row = line;
    if (!row.empty() && row[0] == '\t') {
      const size_t second = row.find('\t', 1);
      // Without a second tab the row becomes empty and fails the length check below.
      row = second == std::string::npos ? std::string() : row.substr(second + 1);
    }
    if (row.size() != 12 || row[0] != '1') continue;
    const std::string data = row.substr(4);
    if (data.find_first_not_of("HLX") == std::string::npos) {
      ++reads;
      continue;
    }
    if (row[1] != '0' || row[2] != '0' || data.find_first_not_of("01") != std::string::npos) continue;
    uint8_t b = 0;
    // The first character ends up in the highest bit: "10010000" gives 0x90.
    for (char c : data) b = static_cast<uint8_t>((b << 1) | (c == '1'));
    bytes.push_back(b);
  }
  words.clear();
  // Bytes join most significant first: 90 30 00 02 gives 0x90300002. Up to three bytes left at the
  // end are dropped.
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
    words.push_back((uint32_t(bytes[i]) << 24) | (uint32_t(bytes[i + 1]) << 16) | (uint32_t(bytes[i + 2]) << 8) |
                    bytes[i + 3]);
}

TEST_F(BitToolsConsole, GcapParallelBusWords) {
  // Both captures must run in one process, in this order, because the bus start and sync words are
  // expected in the first alone. The second names no -mode and must still give bus words.
  Run("gcap -type pfb_x3y61 -expected HHHHLLLLXXXXHLHL -mode pcmx8 -vec p1.vec -comment\n"
      "gcap -type pfb_x3y61 -expected HHHHLLLLXXXXHLHL -vec p2.vec\n");
  std::vector<uint32_t> words;
  int reads = 0;
  ReadBus(Read("p1.vec"), words, reads);
  EXPECT_EQ(reads, 120);
  const uint32_t addr = 0x00820280u;
  const std::vector<uint32_t> sync = {0xFFFFFFFF, 0xAA, 0x11220044, 0xFFFFFFFF, 0xFFFFFFFF,
                                      0xFFFFFFFF, 0xCC55AA33, 0x80000000, 0x80000000};
  // The word after addr is the CRC of the two words before it, computed here so that it follows a
  // change of the address.
  const std::vector<uint32_t> cmd = {0x90300002, 2, 0x0812B836, 0x80000000, 0x90100002, addr,
                                     bitw::WordsCrc32({0x90100002, addr}), 0x80000000, 0xA0280001};
  std::vector<uint32_t> want = sync;
  want.insert(want.end(), cmd.begin(), cmd.end());
  EXPECT_EQ(words, want);
  EXPECT_NE(Read("p1.vec").find("\t//x3y118 qa0_qa1_qa2_qa3_qb0_qb1_qb2_qb3\t"), std::string::npos);
  // The second capture of the process starts without bus start and sync.
  ReadBus(Read("p2.vec"), words, reads);
  EXPECT_EQ(words, cmd);
  EXPECT_EQ(reads, 120);
}

TEST_F(BitToolsConsole, AvcGcapConvert) {
  // The upper-case extension must be accepted, and the output is still run_out.avc. In first.avc
  // no vector row stands before GCAP, and in bad.avc the parentheses are missing.
  qn_test::WriteFile(dir / "run.AVC", "FORMAT a b;\nR1 ts1 01 ;\nGCAP(pfb_x3y61, HHHHLLLLXXXXHLHL);\nR1 ts1 10 ;\n");
  qn_test::WriteFile(dir / "first.avc", "FORMAT a b;\nGCAP(pfb_x3y61, HHHHLLLLXXXXHLHL);\nR1 ts1 10 ;\n");
  qn_test::WriteFile(dir / "bad.avc", "FORMAT a b;\nR1 ts1 01 ;\nGCAP pfb_x1y1\n");
  // A fuse matrix whose one data cell holds Tcl text.
  std::string row(2368, 'X');
  std::string rows;
  for (int i = 0; i < 300; ++i) {
    std::string r = row;
    // The text goes into the sixth 16-character cell of the last row. It is exactly 16 characters
    // long, so the row keeps its 2368 columns and the '[' is what gets refused.
    if (i == 299) r.replace(16 * 5, 16, "H[exit 3]XXXXXXX");
    rows += r + "\n";
  }
  qn_test::WriteFile(dir / "m.txt", rows);
  qn_test::WriteFile(dir / "tcl.avc", "FORMAT a b;\nR1 ts1 01 ;\nGCAP(m.txt);\n");
  // The second command reads the first one's output, so their order matters: run_out.avc already
  // has the JTAG pins.
  Run("avc_gcap_convert -avc run.AVC -mode jtag\n"
      "avc_gcap_convert -avc run_out.avc -out twice.avc\n"
      "avc_gcap_convert -avc first.avc\n"
      "avc_gcap_convert -avc bad.avc\n"
      "avc_gcap_convert -avc tcl.avc\n"
      "avc_gcap_convert -avc run.txt\n"
      "puts alive\n");
  // Had the matrix text been evaluated as Tcl, the program would have ended with code 3 before
  // printing "alive".
  EXPECT_NE(result.exit_code, 3);
  EXPECT_NE(result.out.find("alive"), std::string::npos);
  const auto out = qn_test::SplitLines(Read("run_out.avc"));
  EXPECT_NE(std::find(out.begin(), out.end(), "FORMAT a b pad_tck pad_tdi pad_tms pad_tdo;"), out.end());
  EXPECT_NE(std::find(out.begin(), out.end(), "R1 ts1 01 000X; # vec: 1"), out.end());
  int header = 0;
  for (const auto& l : out) header += l.rfind("#      ", 0) == 0;
  EXPECT_EQ(header, 7);
  const auto end = std::find_if(out.begin(), out.end(),
                                [](const std::string& l) { return l.find(" # GCAP command end") != std::string::npos; });
  ASSERT_NE(end, out.end());
  // The inserted rows repeat the pin values 01 of the row before GCAP but use ts2; the row after
  // the end mark is the source's own next row, back on ts1 with idle JTAG pins.
  EXPECT_EQ(end->rfind("R1 ts2 01 ", 0), 0u) << *end;
  EXPECT_EQ((end + 1)->rfind("R1 ts1 10 000X; # vec: ", 0), 0u);
  EXPECT_TRUE(LogHas("PRG-5000 WARNING: avc file already contain JTAG node")) << log;
  EXPECT_TRUE(LogHas("PRG-8000 ERROR: GCAP insert in the first line of avc file")) << log;
  EXPECT_FALSE(fs::exists(dir / "first_out.avc"));
  EXPECT_TRUE(LogHas("PRG-8001 ERROR: Please check gcap syntax GCAP pfb_x1y1")) << log;
  EXPECT_FALSE(fs::exists(dir / "bad_out.avc"));
  EXPECT_TRUE(LogHas("PRG-8000 ERROR: expected data holds '[': only H, L, X, 0 and 1 are captured values")) << log;
  EXPECT_FALSE(fs::exists(dir / "tcl_out.avc"));
  EXPECT_TRUE(LogHas("PRG-8000 ERROR: -avc parameters is end up with .avc")) << log;
}

TEST_F(BitToolsConsole, AvcGcapConvertParallel) {
  qn_test::WriteFile(dir / "p.avc", "FORMAT a b;\nR1 ts1 01 ;\nGCAP(pfb_x3y61, HHHHLLLLXXXXHLHL);\n"
                                    "GCAP(pfb_x3y61, HHHHLLLLXXXXHLHL);\n");
  Run("avc_gcap_convert -avc p.avc -mode pcmx8\n");
  const std::string text = Read("p_out.avc");
  const auto out = qn_test::SplitLines(text);
  EXPECT_NE(std::find(out.begin(), out.end(), "R1 ts1 01 0000XXXXXXXX; # vec: 1"), out.end()) << text.substr(0, 2000);
  int pins = 0;
  for (const auto& l : out) pins += l.rfind("# pad_", 0) == 0;
  // Four control pins and eight data pins, the 12 characters that ReadBus expects in a row.
  EXPECT_EQ(pins, 12);
  // Rows back into a .vec text: the data after the prefix, 12 characters.
  std::string vec;
  // The prefix "R1 ts2 01 " is ten characters long, so the pin values start at index 10; taking 12
  // leaves off the semicolon and any comment.
  for (const auto& l : out)
    if (l.rfind("R1 ts2 01 ", 0) == 0) vec += l.substr(10, 12) + "\n";
  std::vector<uint32_t> words;
  int reads = 0;
  ReadBus(vec, words, reads);
  // Two captures of 120 reads.
  EXPECT_EQ(reads, 240);
  ASSERT_EQ(words.size(), 27u);  // sync words only before the first capture
  // With 9 sync words and 9 command words per capture, the commands start at index 9 and, for the
  // second capture, at 18, which makes 27 words in all.
  EXPECT_EQ(words[9], 0x90300002u);
  EXPECT_EQ(words[18], 0x90300002u);
}

}  // namespace
