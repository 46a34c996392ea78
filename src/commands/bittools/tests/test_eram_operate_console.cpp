// eram_operate's jobs that need no device, run in the console program on
// generated bitstreams, reports and description files: the recorded frame
// rewrites (debug mode, exported program log), the register-change
// vectors, the CRC test image, the report summary, the URAM statistics and
// the refusals.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "arch/open_constants.h"
#include "bittools_test_util.h"
#include "config/packet/tests/bit_writer.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace bt;

// Text is most significant bit first, so 0xF0000000 gives "1111" followed by 28 zeros. The record
// builder joins two such texts into one 64-bit record.
std::string Bits32(uint32_t v) {
  std::string s;
  for (int i = 31; i >= 0; --i) s.push_back(((v >> i) & 1) ? '1' : '0');
  return s;
}

// Eight digits and the terminator fit the 16-byte buffer. Zero padding keeps every word at a fixed
// width, so joined words stay aligned: 0x1F becomes "0000001f", or "0000001F" with `upper`.
std::string Hex8(uint32_t v, bool upper = false) {
  char buf[16];
  std::snprintf(buf, sizeof buf, upper ? "%08X" : "%08x", v);
  return buf;
}

// NW2A400 stream with one frame (words seed 3) at address 0x20001.
std::string Nw2a400OneFrame(std::vector<uint32_t>& frame) {
  // The frame goes back through the reference, so a test can flip the same bit in its own copy and
  // compute the expected output. Whatever the caller's vector held is replaced.
  frame = bitw::PatternFrame(3);
  bitw::WordStream s;
  // The address is written before the frame data. 0x20001 is 131073 in decimal, the value the
  // tests pass as -frame.
  s.Fill(2).Sync().Noop().Idcode(arch_const::kIdcodeNw2_400).Asr(0x20001).Frames({frame}).Cmd(5);
  return bitw::EncodeBit({"# Architecture: nw2_400", "# Package: NW2A400FBG900"}, s.words());
}

// TR6 record stream: IDCODE record, the word-line record that opens the
// frames, `n` frames of 1632 fuses + 48 bits, the end row.
std::string Tr6Frames(size_t n, std::vector<std::string>& frames) {
  // The fixed seed gives the same fuses on each run, and `frames` hands them to the caller without
  // the 48 trailing bits that go into the record.
  std::mt19937 rng(11);
  std::vector<std::string> rec = {Bits32(0xF0000000u) + Bits32(arch_const::kIdcodeTr6_1),
                                  Bits32(0xEC000000u) + Bits32(0)};
  frames.clear();
  for (size_t i = 0; i < n; ++i) {
    // The first eight fuses of a frame stay 0; the random ones start at position 8 and fill up to
    // 1632.
    std::string f(8, '0');
    for (int k = 8; k < 1632; ++k) f.push_back((rng() & 1) ? '1' : '0');
    frames.push_back(f);
    rec.push_back(f + std::string(48, '0'));
  }
  rec.push_back(std::string(120, '0'));
  std::string s = "# Architecture: tr6_1\n\n";
  for (const auto& r : rec) {
    // Each record is preceded by its length in bits, not bytes, high byte first. A frame record of
    // 1632 + 48 = 1680 bits gets the bytes 0x06 0x90. Two bytes limit a record to 65535 bits.
    s.push_back(static_cast<char>(r.size() >> 8));
    s.push_back(static_cast<char>(r.size()));
    s += PackBits(r);
  }
  return s;
}

// The SIR and SDR lines of an SVF text, upper-cased.
std::vector<std::string> Scans(const std::string& svf) {
  // Order and repeats are kept, so comparing the result checks the sequence of scans; other SVF
  // lines are dropped. Upper-casing makes the comparison independent of the case of hex digits.
  std::vector<std::string> out;
  for (auto l : qn_test::SplitLines(svf))
    if (l.rfind("SIR", 0) == 0 || l.rfind("SDR", 0) == 0) {
      for (char& c : l) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      out.push_back(l);
    }
  return out;
}

std::string Upper(std::string s) {
  // The cast to unsigned char matters because toupper is undefined for negative values other than
  // EOF, which a plain char above 0x7F can be.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Bits are read most significant first and padded with zeros on the left to a multiple of four:
// "101" becomes "0101" and gives "5". The outer % 4 keeps a text of 8 bits from getting four extra
// zeros. Characters other than '0' and '1' would index outside the digit table.
std::string BitsToHex(const std::string& bits) {
  static const char* d = "0123456789ABCDEF";
  std::string pad(static_cast<size_t>((4 - bits.size() % 4) % 4), '0');
  const std::string b = pad + bits;
  std::string h;
  for (size_t i = 0; i < b.size(); i += 4)
    h.push_back(d[(b[i] - '0') * 8 + (b[i + 1] - '0') * 4 + (b[i + 2] - '0') * 2 + (b[i + 3] - '0')]);
  return h;
}

// One script runs three accepted rewrites, each followed by an export to its own SVF file, then
// seven calls with a frame or shift out of range. The scans are compared with sequences built from
// the generated frames.
TEST_F(BitToolsConsole, EramOperateFrameFlipRecordsOneFrameWrite) {
  std::vector<uint32_t> frame;
  qn_test::WriteFile(dir / "nw.bit", Nw2a400OneFrame(frame));
  std::vector<std::string> fuses;
  qn_test::WriteFile(dir / "tr6.bit", Tr6Frames(6, fuses));
  Run("debug_mode ON\n"
      "eram_operate -bit nw.bit -frame 131073 -shift 2591\n"
      "export_program_log -svf sram.svf\n"
      "eram_operate -bit tr6.bit -frame 2 -shift 763\n"
      "export_program_log -svf flash.svf\n"
      "eram_operate -bit tr6.bit -frame 0 -shift 1\n"
      "export_program_log -svf flash0.svf\n"
      "eram_operate -bit nw.bit -frame 131073 -shift 2592\n"
      "eram_operate -bit nw.bit -frame 131073 -shift -1\n"
      "eram_operate -bit nw.bit -frame 196609 -shift 0\n"
      "eram_operate -bit tr6.bit -frame 6 -shift 0\n"
      "eram_operate -bit tr6.bit -frame -1 -shift 0\n"
      "eram_operate -bit tr6.bit -frame 1 -shift 1632\n"
      "eram_operate -bit tr6.bit -frame 1 -shift 1630\n");

  // Shift 2591 is 80 * 32 + 31, so the flipped bit is bit 31 of word 80, the last bit of the
  // 81-word frame. That is why 2592 is the first shift refused.
  std::vector<uint32_t> flipped = frame;
  flipped[80] ^= 1u << 31;
  std::string data;
  // SVF shifts the rightmost digit first, so the words are joined from last to first and word 0
  // ends up next to CC55AA33. The length is 81 * 32 + 32 = 2624 bits.
  for (size_t k = flipped.size(); k-- > 0;) data += Hex8(flipped[k]);
  const std::vector<std::string> sram = {"SIR 8 TDI (FF) ;", "SIR 8 TDI (FF) ;", "SIR 8 TDI (30) ;",
                                         "SIR 8 TDI (21) ;", "SDR 23 TDI (020001) ;", "SIR 8 TDI (22) ;",
                                         "SDR 2624 TDI (" + Upper(data) + "CC55AA33) ;", "SIR 8 TDI (32) ;",
                                         "SIR 8 TDI (FF) ;"};
  EXPECT_EQ(Scans(Read("sram.svf")), sram) << log;

  // TR6 fuse 763 lies past the first dummy blocks: frame text position 773.
  std::string text = fuses[2];
  text[773] = text[773] == '1' ? '0' : '1';
  std::string scan;
  // The 204 groups of eight fuses are taken last to first, while the bits inside a group keep
  // their order. Reversing the whole text instead would give a different scan.
  for (size_t g = 1632 / 8; g-- > 0;) scan += text.substr(g * 8, 8);
  // These 32 bits are CC55AA33 and bring the scan to 1632 + 32 = 1664 bits, which is 416 hex
  // digits without padding.
  scan += "11001100010101011010101000110011";
  const std::vector<std::string> flash = {
      "SIR 8 TDI (FF) ;", "SIR 8 TDI (FF) ;", "SIR 8 TDI (30) ;", "SIR 8 TDI (14) ;", "SDR 32 TDI (00000001) ;",
      "SIR 8 TDI (35) ;", "SIR 8 TDI (3A) ;", "SDR 2 TDI (0) ;",  "SIR 8 TDI (37) ;",
      "SDR 1664 TDI (" + BitsToHex(scan) + ") ;", "SIR 8 TDI (3D) ;", "SIR 8 TDI (FF) ;"};
  EXPECT_EQ(Scans(Read("flash.svf")), flash);
  // Frame 0: no frame-address clocks, the data scan follows 0x37.
  const std::vector<std::string> f0 = Scans(Read("flash0.svf"));
  // Frame 2 records twelve scans. Frame 0 lacks the 0x3A instruction and the 2-bit scan after it,
  // which leaves ten and moves 0x37 from index 8 to index 6. The assertion also guards that index.
  ASSERT_EQ(f0.size(), 10u);
  EXPECT_EQ(f0[6], "SIR 8 TDI (37) ;");

  // 196609 is 0x30001, an address the stream has no frame for. Shift 1630 is below 1632 but is
  // reported as 1640, the same step of ten that takes 763 to 773.
  for (const char* m : {"shift numer is: 2592 bigger than frame size", "shift numer is: -1 bigger than frame size",
                        "Got empty frame data, need to check input frame parameter",
                        "Total frame is: 6 minor than input 6", "Total frame is: 6 minor than input -1",
                        "Total bit is: 1632 minor than input 1632", "Total bit is: 1632 minor than input 1640"})
    EXPECT_TRUE(LogHas(std::string("PRG-8000 ERROR: ") + m)) << m << "\n" << log;
  // The recorded rewrites fail only at their play (no cable in debug mode).
  EXPECT_EQ(Count("PRG-8000 ERROR: Change frame failed."), 10) << log;
}

// Bus words of a vector file: write cycles (clock '1' rows, chip select
// low) of the 8-bit tester form or of the plain 32-bit rows.
std::vector<uint32_t> BusWords(const std::string& vec, int width) {
  // `width` has to be 8 or 32, since a word is closed only when the count reaches exactly 32. Four
  // 8-bit rows, high byte first, make one word; a 32-bit row is a word by itself. Leftover bits at
  // the end of the file are dropped.
  std::vector<uint32_t> words;
  uint64_t acc = 0;
  int have = 0;
  for (const auto& l : qn_test::SplitLines(vec)) {
    std::string bits;
    if (width == 8) {
      if (l.size() != 35 || l[0] != '0' || l[1] != '0') continue;  // clock written inverted
      // Four control characters come first, then the byte as two nibbles with a separator at index
      // 8, which has to be skipped.
      bits = l.substr(4, 4) + l.substr(9, 4);
    } else {
      if (l.size() != 36 || l[0] != '1' || l[1] != '0') continue;
      bits = l.substr(4);
    }
    // Any character other than '1' counts as 0, so an X in a data column would read as a zero bit.
    for (char c : bits) acc = (acc << 1) | (c == '1' ? 1 : 0);
    have += width;
    if (have == 32) {
      words.push_back(static_cast<uint32_t>(acc));
      acc = 0;
      have = 0;
    }
  }
  return words;
}

TEST_F(BitToolsConsole, EramOperateRegisterChangeVectors) {
  std::vector<uint32_t> frame;
  qn_test::WriteFile(dir / "nw.bit", Nw2a400OneFrame(frame));
  // Of the four list items in the first call only ctrl0 ends up in the vector, despite its spaces
  // and lower case. IDCODE is refused with a message, and the items without exactly one colon add
  // no words. With no -vec, the output is named after the bitstream, nw.vec.
  Run("eram_operate -gen_pcm {{ ctrl0 :0x1F} IDCODE:1 CTRL1 a:b:c} -mode pcmx8 -bit nw.bit\n"
      "eram_operate -gen_pcm {} -mode PCMX32 -bit nw.bit -frame 131073 -shift 95 -vec f.vec\n"
      "eram_operate -gen_pcm {} -bit nw.bit -frame 131073 -shift 2592 -vec bad.vec\n");
  // Both vectors start with these same words, so `want` is reset to them before each comparison.
  const std::vector<uint32_t> fixed = {0xFFFFFFFF, 0xFFFFFFFF, 0x000000AA, 0x11220044, 0xFFFFFFFF, 0xFFFFFFFF,
                                       0xFFFFFFFF, 0xFFFFFFFF, 0xCC55AA33, 0x80000000, 0x80000000};
  const std::string vec = Read("nw.vec");
  const auto lines = qn_test::SplitLines(vec);
  ASSERT_FALSE(lines.empty()) << log;
  EXPECT_EQ(lines[0].substr(8), "_00000000_XXXXXXXX_XXXXXXXX");
  std::vector<uint32_t> want = fixed;
  // A register write is a header, the value, a CRC over those two words and then 0x80000000.
  for (uint32_t w : {0x90B00002u, 0x1Fu, bitw::WordsCrc32({0x90B00002u, 0x1Fu}), 0x80000000u}) want.push_back(w);
  EXPECT_EQ(BusWords(vec, 8), want);
  EXPECT_TRUE(LogHas("PRG-8000 ERROR: Input reg IDCODE not support change in this command.")) << log;

  const auto crc = [](std::vector<uint32_t> w) { return bitw::WordsCrc32(w); };
  std::vector<uint32_t> flipped = frame;
  // Shift 95 is 2 * 32 + 31, hence bit 31 of word 2.
  flipped[2] ^= 1u << 31;
  want = fixed;
  for (uint32_t w : {0x90300002u, 1u, crc({0x90300002u, 1u}), 0x80000000u, 0x90100002u, 0x20001u,
                     crc({0x90100002u, 0x20001u}), 0x80000000u, 0x90280001u})
    want.push_back(w);
  // Here the frame words follow in stored order, unlike the SVF scan, which reverses them.
  want.insert(want.end(), flipped.begin(), flipped.end());
  // The CRC of the frame write covers its header word as well as the 81 flipped data words.
  std::vector<uint32_t> crc_in = {0x90280001u};
  crc_in.insert(crc_in.end(), flipped.begin(), flipped.end());
  for (uint32_t w : {crc(crc_in), 0xFFFFFFFFu, 0xFFFFFFFFu}) want.push_back(w);
  want.insert(want.end(), 20, 0x80000000u);
  for (uint32_t w : {0x90300002u, 0u, crc({0x90300002u, 0u}), 0x80000000u, 0x90300002u, 5u, crc({0x90300002u, 5u})})
    want.push_back(w);
  want.insert(want.end(), 100, 0x80000000u);
  // The whole list is compared, so a change in the number of 0x80000000 words, 20 after the frame
  // and 100 at the end, fails the test.
  EXPECT_EQ(BusWords(Read("f.vec"), 32), want);

  EXPECT_TRUE(LogHas("PRG-8000 ERROR: shift numer is: 2592 bigger than frame size")) << log;
  EXPECT_FALSE(fs::exists(dir / "bad.vec"));
}

TEST_F(BitToolsConsole, EramOperateCrcImage) {
  std::mt19937 rng(9);
  std::string bin;
  for (int i = 0; i < 1000; ++i) bin.push_back(static_cast<char>(rng()));
  qn_test::WriteFile(dir / "x.bin", bin);
  // 0xFF100 bytes is 256 past the 0xFF000 mark, which selects the layout without fill. The
  // differing first byte makes the 16 bytes copied to the end distinguishable from the rest of the
  // data.
  std::string big(0xFF100, '\x5A');
  big[0] = 1;
  qn_test::WriteFile(dir / "big.dat", big);
  qn_test::WriteFile(dir / "tiny.bin", std::string(15, 'a'));
  Run("eram_operate -crc -bin x.bin -parse_log r.json\n"
      "eram_operate -crc -bin big.dat\n"
      "eram_operate -crc -bin tiny.bin\n"
      "eram_operate -crc\n");
  std::string image = bin;
  // The order matters: the CRC is taken over the data already filled with 0xFF to 0x80000 bytes.
  // Its four bytes start at 0x80000, a second fill reaches 0xFF000, and the first 16 data bytes
  // end the image at 0xFF010.
  image.resize(0x80000, '\xFF');
  const std::string crc = Crc32BitText(image);
  image += PackBits(crc);
  image.resize(0xFF000, '\xFF');
  image += bin.substr(0, 16);
  EXPECT_EQ(Read("x_add_crc.bin"), image) << log;
  EXPECT_NE(result.out.find("Hex crc is: " + BitsToHex(crc)), std::string::npos) << result.out;
  // Past 0xFF000 bytes: no fill, the CRC and the 16 bytes follow the data.
  EXPECT_EQ(Read("big.dat_add_crc.bin"), big + PackBits(Crc32BitText(big)) + big.substr(0, 16));
  EXPECT_TRUE(LogHas("PRG-8000 ERROR: -bin or -bit is a necessary parameter for crc")) << log;
  EXPECT_FALSE(fs::exists(dir / "tiny_add_crc.bin"));
  EXPECT_EQ(Count("PRG-8000 ERROR: Bin file tiny.bin holds 15 bytes, at least 16 are needed for crc"), 1) << log;
}

// A report entry of n words: content words and the read-back words.
std::string Entry(const std::string& name, uint32_t wid, const std::vector<uint32_t>& in,
                  const std::vector<uint32_t>& back) {
  // ErrorBits is the number of differing bits, from the XOR of each pair of words, and Match
  // follows from the two texts. `back` needs at least as many words as `in`, as it is indexed by
  // the same counter.
  std::string a, b;
  size_t errors = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    a += Hex8(in[i], true);
    b += Hex8(back[i], true);
    errors += static_cast<size_t>(__builtin_popcount(in[i] ^ back[i]));
  }
  return "\"" + name + "\": {\"WID\": \"" + Hex8(wid, true) + "\", \"Match\": \"" + (a == b ? "TRUE" : "FALSE") +
         "\", \"ErrorBits\": \"" + std::to_string(errors) + "\", \"EramInBit\": \"" + a + "\", \"EramReadBack\": \"" +
         b + "\"}";
}

std::string Report(const std::vector<std::string>& entries) {
  std::string s = "{\"Version\": \"1.0\", \"Comment\": \"Eram read back values.\", \"Data\": \"x\", \"EramContent\": {";
  // The comma goes before every entry but the first, so the JSON stays valid for one entry and for
  // none.
  for (size_t i = 0; i < entries.size(); ++i) s += (i ? ", " : "") + entries[i];
  return s + "}}\n";
}

TEST_F(BitToolsConsole, EramOperateReportSummary) {
  // 1024 words: 100 ones, one flipped; a block whose every zero reads one;
  // a matching block.
  std::vector<uint32_t> in(1024, 0), back;
  for (int i = 0; i < 100; ++i) in[static_cast<size_t>(i)] = 1;
  back = in;
  // Word 500 is 0 in the content, so reading 0x10 makes one zero-to-one difference.
  back[500] = 0x10;
  const std::vector<uint32_t> small_in = {0x0000FFFF}, small_back = {0xFFFFFFFF};
  qn_test::WriteFile(dir / "r.json", Report({Entry("eram_slice_x1y0_0", 0x10, in, back),
                                             Entry("eram_slice_x1y0_1", 0x11, small_in, small_back),
                                             Entry("eram_slice_x2y0_0", 0x12, small_in, small_in)}));
  // One file is cut off in the middle of the JSON, the other is valid but has no EramContent. Both
  // should lead to the same message, and the check passes if it appears once.
  qn_test::WriteFile(dir / "bad.json", "{\"Version\": ");
  qn_test::WriteFile(dir / "none.json", "{\"Version\": \"1.0\"}");
  Run("eram_operate -parse_log r.json\n"
      "eram_operate -parse_log bad.json\n"
      "eram_operate -parse_log none.json\n"
      "eram_operate -parse_log {}\n");
  bool row = false, total = false;
  for (const auto& l : lines) {
    std::vector<std::string> cells;
    std::string c;
    // The added space flushes the last cell. Runs of spaces yield no empty cells, so column widths
    // don't matter.
    for (char ch : l + " ") {
      if (ch == ' ') {
        if (!c.empty()) cells.push_back(c);
        c.clear();
      } else {
        c += ch;
      }
    }
    // 20380 zeros and 100 ones make 20480, which is 20 bits for each of the 1024 words rather than
    // 32. In the total, the difference count stays at 1 because the 16 flips of the block reading
    // all ones are left out.
    if (cells == std::vector<std::string>{"eram_slice_x1y0_0", "00000010", "20380", "100", "1", "0", "1"}) row = true;
    // TOTAL: zeros 20380 + 16 (+16 of the matching block), ones 100 + 16 + 16.
    if (cells == std::vector<std::string>{"TOTAL", "20412", "132", "1", "0", "1"}) total = true;
  }
  EXPECT_TRUE(row) << log;
  EXPECT_TRUE(total) << log;
  EXPECT_TRUE(LogHas("PRG-1000 : Location: eram_slice_x1y0_1, readback fuse has flipped. willn`t include in caculate")) << log;
  EXPECT_TRUE(LogHas("Total haven't readback count is: 1")) << log;
  EXPECT_TRUE(LogHas("PRG-8000 ERROR: Got eram data failed from log file.")) << log;
  EXPECT_TRUE(LogHas("PRG-8000 ERROR: Input partial log file is empty.")) << log;
}

TEST_F(BitToolsConsole, EramOperateUramStatistics) {
  // Block 0: x1y00 differs in 999 low-half bits, x1y01 in 1000 (dropped);
  // block 1 names an ERAM that neither report holds.
  const auto block = [](uint32_t fill) { return std::vector<uint32_t>(1024, fill); };
  std::vector<uint32_t> gold0 = block(0x0000FFFF), fail0 = gold0, gold1 = block(0), fail1 = gold1;
  // Sixteen bits per word put 999 differences in words 0 to 61 plus seven bits of word 62. The
  // reference holds ones there, so each flip is 1 to 0. With the 1000 below, the two loops sit on
  // both sides of the drop limit.
  for (int i = 0; i < 999; ++i) fail0[static_cast<size_t>(i / 16)] ^= 1u << (i % 16);
  for (int i = 0; i < 1000; ++i) fail1[static_cast<size_t>(i / 16)] ^= 1u << (i % 16);
  // Each entry uses the same words for content and read-back, so neither report has errors of its
  // own; the differences exist only between the two files. The upper-case extension is still
  // stripped for fail_fail.log.
  qn_test::WriteFile(dir / "fail.JSON", Report({Entry("eram_slice_x1y0_0", 1, fail0, fail0),
                                                Entry("eram_slice_x1y0_1", 2, fail1, fail1)}));
  qn_test::WriteFile(dir / "gold.json", Report({Entry("eram_slice_x1y0_0", 1, gold0, gold0),
                                                Entry("eram_slice_x1y0_1", 2, gold1, gold1)}));
  // The map mixes odd spacing, CRLF ends, a line that fits no pattern, and a block whose name
  // comes after its ERAM line.
  qn_test::WriteFile(dir / "uram.txt",
                     "  u_uram[0] = U0 }\r\n"
                     "blk_eram[0] = x1y00}\r\n"
                     "blk_eram[0] = x1y01}\r\n"
                     "blk_eram[1] = x9y90}\r\n"
                     "u_uram[ 1 ] = U1}\r\n"
                     "not a line\r\n");
  qn_test::WriteFile(dir / "empty.txt", "\n");
  Run("eram_operate -uram_adc uram.txt -fail_eram fail.JSON -gold_eram gold.json\n"
      "eram_operate -uram_adc empty.txt -fail_eram fail.JSON -gold_eram gold.json\n"
      "eram_operate -uram_adc uram.txt -fail_eram gold.json -gold_eram missing.json\n");
  const std::string out = Read("fail_fail.log");
  const auto out_lines = qn_test::SplitLines(out);
  ASSERT_GE(out_lines.size(), 8u) << log;
  // 147456 - 16384; ones 1024 x 16 of x1y00's reference; 999 differences, all 1 to 0.
  const std::string block_row = out_lines[1];
  // Dropping x1y01 takes 16384 from 147456 and leaves 131072, of which 16384 are ones and 114688
  // zeros. The cells are searched as substrings, so their order is not checked.
  for (const char* cell : {"U0", "131072", "114688", "16384", "999", "x1y00", "x1y01"})
    EXPECT_NE(block_row.find(cell), std::string::npos) << cell << "\n" << out;
  EXPECT_NE(out.find("Record drop items\nU0 : x1y01 \n"), std::string::npos) << out;
  EXPECT_NE(out.find("Filter out uram block: 1 eram block: 1\n"), std::string::npos) << out;
  EXPECT_TRUE(LogHas("PRG-8000 ERROR: Haven't found x9y90 data in eram")) << log;
  EXPECT_TRUE(LogHas("PRG-8000 ERROR: Got map from empty.txt failed.")) << log;
  EXPECT_TRUE(LogHas("PRG-8000 ERROR: Got fail & gold eram value failed.")) << log;
}

TEST_F(BitToolsConsole, EramOperateRefusals) {
  std::vector<uint32_t> frame;
  qn_test::WriteFile(dir / "nw.bit", Nw2a400OneFrame(frame));
  qn_test::WriteFile(dir / "a180.bit", bitw::EncodeBit({"# Architecture: nw2_180"}, {0xFFFFFFFFu, 0xCC55AA33u}));
  std::vector<std::string> fuses;
  qn_test::WriteFile(dir / "tr6.bit", Tr6Frames(3, fuses));
  // Read and reference are equal here, so the line names no mismatch and is reported as invalid.
  qn_test::WriteFile(dir / "z.log", "PRG-9507 ERROR: line 5 read = 0x01   ref = 0x01\r\nother\r\n");
  // Each pair is a command and a message it should log. The last three repeat one command because
  // that single call gives three messages.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"eram_operate -check_status", "Check_status need -chip parameter"},
      {"eram_operate -uram_adc {}", "Input uram adc is empty."},
      {"eram_operate -zr_log run.log", "Parse zr log need to bit/bin parameter"},
      {"eram_operate -gen_pcm {CTRL0:1}", "please select input file use -bit/bin"},
      {"eram_operate -bit a180.bit -frame 1", "Current device not support program partial bit"},
      {"eram_operate -bit nw.bit -partial {}", "Input partial log file is empty."},
      // No mismatch the log names: the tester-log report has nothing to count.
      {"eram_operate -zr_log z.log -bit tr6.bit",
       "invalid log line : PRG-9507 ERROR: line 5 read = 0x01   ref = 0x01"},
      {"eram_operate -zr_log z.log -bit tr6.bit", "zr log size: 0, bl size: 0, set size: 0"},
      {"eram_operate -zr_log z.log -bit tr6.bit", "Caculate error."},
  };
  std::string script;
  for (const auto& c : cases) script += c.first + "\n";
  // All commands run in one console session, so a refusal must not stop the ones after it. The
  // messages are searched in the whole log, not matched to the command that caused them.
  Run(script);
  for (const auto& c : cases) EXPECT_TRUE(LogHas("PRG-8000 ERROR: " + c.second)) << c.first << "\n" << log;
}

}  // namespace
