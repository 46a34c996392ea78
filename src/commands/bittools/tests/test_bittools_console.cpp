// The bitstream tools run in the console program on generated bitstreams:
// the fuse conversion commands, bit_convert, print_frame, gen_partial_bit and
// transfer_crc, with their refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "arch/open_constants.h"
#include "bittools_test_util.h"
#include "config/packet/tests/bit_writer.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace bt;

// NW2A100 frame 0 with word 0 bit 0 and word 40 bits 5 and 13 (bit 5 is in
// the mask part of word 40, so it is no fuse).
std::string Nw2a100OneFrame() {
  // A frame is 81 words of 32 bits, 2592 bits, all zero but for the three set here. Word 40 holds
  // one bit on each side of the mask limit, so a converter that counted its low bits would report
  // three fuses instead of two.
  std::vector<uint32_t> f(81, 0);
  f[0] = 1;
  f[40] = (1u << 5) | (1u << 13);
  bitw::WordStream s;
  s.Fill(2).Sync().Noop().Idcode(0x12345678).Asr(0).Frames({f}).Cmd(5);
  return bitw::EncodeBit({"# Architecture: nw2_100"}, s.words());
}

TEST_F(BitToolsConsole, FuseConversionCommands) {
  // One script holds accepted and refused commands together, so the checks below also show that a
  // refused command does not stop the ones after it.
  Run("adsr_to_fuse 0 0 2 5 100 -chip mz6_1\n"
      "fuse_to_adsr -chip mz6_1 -wl 76 -bl 100\n"
      "adsr_to_fuse 2 4 0 0 0 -chip nw3_106\n"
      "adsr_to_fuse 1 x 0 0 0 -chip nw3_106\n"
      "adsr_to_fuse 0 0 0 0 0\n"
      "frameaddr_to_fuse 261 0 7 -chip mz6_1\n"
      "frameaddr_to_fuse 261 1 7 -chip mz6_1\n"
      "frameaddr_to_fuse 261 x 7 -chip mz6_1\n"
      "frameaddr_to_fuse 261 99999999999 7 -chip mz6_1\n"
      "fuse_to_adsr -chip mz6_1 -bl 3\n"
      "adsr_to_fuse 0 0 0 0 0 -chip tr6_1\n");
  const std::string& out = result.out;
  EXPECT_NE(out.find("Frame Address : 0x105\n\trow = 0\n\tsec = 0\n\tcol = 2\n\tmin = 5\n-----------------\nwl = "
                     "76\nbl = 100\n"),
            std::string::npos)
      << out;
  // adsr_to_fuse prints a dashed line after "min", so this text can only come from fuse_to_adsr,
  // taking wl 76, bl 100 back to offset 100.
  EXPECT_NE(out.find("\tmin = 5\n\tidx = 100\n"), std::string::npos) << out;
  // On nw3_106 the first two values are read as type and sector: 2 << 23 is 0x1000000 and 4 << 17
  // is 0x80000, together 0x1080000.
  EXPECT_NE(out.find("Frame Address : 0x1080000\n\ttype = 2\n\tsec = 4\n"), std::string::npos) << out;
  EXPECT_TRUE(LogHas("PRG-8001 ERROR: AdsrToFuse: bad lexical cast: source type value could not be interpreted as "
                     "target"))
      << log;
  EXPECT_TRUE(LogHas("PRG-8001 ERROR: AdsrToFuse: -chip is required")) << log;
  // The offset is 32 x dword + bit.
  EXPECT_NE(out.find("wl = 76\nbl = 7\n"), std::string::npos) << out;
  // Dword 1, bit 7 gives 32 x 1 + 7 = 39; with dword 0 the same bit stays at 7.
  EXPECT_NE(out.find("wl = 76\nbl = 39\n"), std::string::npos) << out;
  EXPECT_TRUE(LogHas("PRG-8001 ERROR: FrameAddrToFuse: dword x: not a decimal number")) << log;
  EXPECT_TRUE(LogHas("PRG-8001 ERROR: FrameAddrToFuse: dword 99999999999: out of range 0 to 4294967295")) << log;
  EXPECT_TRUE(LogHas("PRG-8001 ERROR: FuseToAdsr: -wl is required")) << log;
  EXPECT_TRUE(LogHas("PRG-8000 ERROR: Unsupport chip name tr6_1")) << log;
}

TEST_F(BitToolsConsole, BitConvertAndPrintFrameOfOneFrame) {
  qn_test::WriteFile(dir / "one.bit", Nw2a100OneFrame());
  Run("bit_convert -bit one.bit -mc\n"
      "bit_convert -bit one.bit -fuse\n"
      "print_frame -bit one.bit -detail\n"
      "print_frame -bit one.bit -output packets.txt -no_noop\n");
  ASSERT_EQ(result.exit_code, 0) << log;
  const std::string mc = Read("one.mc");
  // A word line is 10368 characters, four rows of 2592 bits, and row 0 takes the last quarter,
  // from 3 x 2592 = 7776. Word 0 bit 0 is therefore 7776, and word 40 bit 13 is 7776 + 40 x 32 +
  // 13 = 9069. Bit 5 of word 40 would be 9061 and must be absent.
  EXPECT_EQ(mc, "7776,9069\n");
  const auto fuse = qn_test::SplitLines(Read("one.fuse"));
  ASSERT_EQ(fuse.size(), 3058u);
  size_t ones = 0;
  // The whole map is counted, not just the two expected positions, so a stray '1' on another word
  // line fails the test as well.
  for (const std::string& l : fuse) {
    ASSERT_EQ(l.size(), 10368u);
    ones += static_cast<size_t>(std::count(l.begin(), l.end(), '1'));
  }
  EXPECT_EQ(ones, 2u);
  EXPECT_EQ(fuse[0][7776], '1');
  EXPECT_EQ(fuse[0][9069], '1');
  // Without -output the listing goes to the bitstream's name with .txt; the packet listing of the
  // same run needs its own name to keep the two apart.
  const auto detail = qn_test::SplitLines(Read("one.txt"));
  ASSERT_GE(detail.size(), 3u);
  EXPECT_EQ(detail[0], "//addr 0x00000000,  row 0, sec 0, column 0, minor 0");
  EXPECT_EQ(detail[1], "wl = 0, bl = 7776");
  // The frame's data is one line of 81 words x 8 hex digits = 648 characters, word 0 first.
  EXPECT_EQ(detail[2].size(), 648u);
  EXPECT_EQ(detail[2].substr(0, 8), "00000001");
  EXPECT_EQ(detail.size(), 3u);  // the mask word gives no wl line
  const auto packets = qn_test::SplitLines(Read("packets.txt"));
  ASSERT_GE(packets.size(), 4u);
  EXPECT_EQ(packets[0], "Header");
  // The stream does contain a NOOP after the sync, so a count of zero shows that -no_noop took
  // effect.
  EXPECT_EQ(std::count(packets.begin(), packets.end(), "NOOP"), 0);
  EXPECT_NE(std::find(packets.begin(), packets.end(), "IDCODE"), packets.end());
}

// Frames of every row and sector of an NW2A100 bitstream with random bits:
// the fuse map's '1's are exactly the mc numbers, and fuse_to_adsr of a
// position names a frame bit that is set.
TEST_F(BitToolsConsole, DenseFuseMapAgreesWithMcAndFuseToAdsr) {
  // The fixed seed gives the same frames on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  bitw::WordStream s;
  s.Fill(2).Sync().Noop();
  struct Frame {
    uint32_t addr;
    std::vector<uint32_t> words;
  };
  std::vector<Frame> frames;
  for (uint32_t row = 0; row < 4; ++row)
    for (uint32_t sec = 0; sec < 2; ++sec)
      for (uint32_t col = 0; col < 3; ++col) {
        // Row starts at bit 19, sector at bit 17 and column at bit 7, with minor 0. Row 3, sector
        // 1, column 2 gives 0x180000 + 0x20000 + 0x100 = 0x1A0100.
        const uint32_t addr = (row << 19) | (sec << 17) | (col << 7);
        std::vector<uint32_t> f(81);
        // The AND of two draws sets about one bit in four, so 24 frames of 2592 bits give roughly
        // 15000 ones, far above the 1000 asked for below.
        for (auto& w : f) w = rng() & rng();
        frames.push_back({addr, f});
        s.Asr(addr).Frames({f});
      }
  s.Cmd(5);
  qn_test::WriteFile(dir / "dense.bit", bitw::EncodeBit({"# Architecture: nw2_100"}, s.words()));
  Run("bit_convert -bit dense.bit -mc -output dense.mc\nbit_convert -bit dense.bit -fuse\n");
  ASSERT_EQ(result.exit_code, 0) << log;
  std::vector<uint64_t> mc;
  {
    const std::string text = Read("dense.mc");
    // A number is stored when the first character after its digits is met, so the last one depends
    // on the newline that ends the file: in "7776,9069\n" the comma stores 7776 and the newline
    // 9069.
    uint64_t v = 0;
    bool in = false;
    for (char c : text) {
      if (c >= '0' && c <= '9') {
        v = v * 10 + static_cast<uint64_t>(c - '0');
        in = true;
      } else if (in) {
        mc.push_back(v);
        v = 0;
        in = false;
      }
    }
  }
  // The map is scanned by rising word line and bit line, so its positions come out ascending; the
  // element by element comparison below needs the mc numbers in that order too.
  ASSERT_TRUE(std::is_sorted(mc.begin(), mc.end()));
  std::vector<uint64_t> ones;
  const auto fuse = qn_test::SplitLines(Read("dense.fuse"));
  ASSERT_EQ(fuse.size(), 3058u);
  for (size_t wl = 0; wl < fuse.size(); ++wl)
    for (size_t bl = 0; bl < fuse[wl].size(); ++bl)
      if (fuse[wl][bl] == '1') ones.push_back(wl * 10368 + bl);
  EXPECT_EQ(mc, ones);
  // Stops the test before the picks index into a vector that could be empty.
  ASSERT_GT(ones.size(), 1000u);
  // A few positions back to frame bits.
  std::string script;
  // The first, the last and two inner positions are taken back. Each splits into word line and bit
  // line by dividing by 10368, the reverse of how the position was built.
  std::vector<uint64_t> picks = {ones.front(), ones[ones.size() / 3], ones[ones.size() / 2], ones.back()};
  for (uint64_t p : picks)
    script += "fuse_to_adsr -chip nw2_100 -wl " + std::to_string(p / 10368) + " -bl " + std::to_string(p % 10368) +
              "\n";
  Run(script);
  std::istringstream out(result.out);
  std::string line;
  int checked = 0;
  // The address line is printed before its idx line, so the address is kept across lines until the
  // idx that belongs to it arrives.
  uint32_t addr = 0;
  while (std::getline(out, line)) {
    if (line.rfind("Frame Address : 0x", 0) == 0) addr = static_cast<uint32_t>(std::stoul(line.substr(18), nullptr, 16));
    if (line.rfind("\tidx = ", 0) == 0) {
      const uint32_t idx = static_cast<uint32_t>(std::stoul(line.substr(7)));
      const auto it = std::find_if(frames.begin(), frames.end(), [&](const Frame& f) { return f.addr == addr; });
      ASSERT_NE(it, frames.end()) << std::hex << addr;
      EXPECT_TRUE((it->words[idx / 32] >> (idx % 32)) & 1u) << addr << " " << idx;
      ++checked;
    }
  }
  // Without this count the loop would pass with nothing checked if the commands printed no idx
  // line.
  EXPECT_EQ(checked, 4);
}

TEST_F(BitToolsConsole, BitConvertRefusals) {
  qn_test::WriteFile(dir / "one.bit", Nw2a100OneFrame());
  bitw::WordStream s;
  s.Fill(2).Sync().Noop().Asr(0).Frames({std::vector<uint32_t>(81, 0)}).Cmd(5);
  // This file and the next hold the same packets and differ only in their header lines, so the
  // header alone decides which refusal each one gets.
  qn_test::WriteFile(dir / "p35.bit", bitw::EncodeBit({"# Architecture: nw2_35p"}, s.words()));
  qn_test::WriteFile(dir / "done.bit", bitw::EncodeBit({"# Architecture: nw2_100", "# Compress: yes"}, s.words()));
  // A TR8 stream whose first frame row after the start row is short.
  std::vector<std::string> rows = {"11101100111100000000010000010110" + std::string(32, '0'), std::string(2280, '1')};
  // The row before these is 2280 bits long, 8 short of the 2288 used here. The start row is not
  // counted in the numbering, which is why the message names it row 0.
  rows.insert(rows.end(), 1045, std::string(2288, '0'));
  for (auto& r : rows) r = PackBits(r);
  qn_test::WriteFile(dir / "tr8.bit", bitw::EncodeRecordBit({"# Architecture: tr8_9"}, rows));
  Run("bit_convert -bit one.bit -mc -compress\n"
      "bit_convert -mc\n"
      "bit_convert -bit one.bit\n"
      "bit_convert -bit p35.bit -mc\n"
      "bit_convert -bit p35.bit -fuse\n"
      "bit_convert -bit done.bit -compress\n"
      "bit_convert -bit one.bit -compress\n"
      "bit_convert -bit tr8.bit -fuse\n"
      "bit_convert -bit one.bit -mc -output nodir/x.mc\n");
  EXPECT_TRUE(LogHas("PRG-8000 ERROR: -mc and -compress option is mutex")) << log;
  EXPECT_TRUE(LogHas("PRG-8000 ERROR: Please select input file use -bit/bin/bas")) << log;
  EXPECT_TRUE(LogHas("PRG-8000 ERROR: Please choose one convert method -mc / - compress / -fuse")) << log;
  // Both -mc and -fuse on p35.bit give this same text, hence two.
  EXPECT_EQ(Count("PRG-8000 ERROR: mc optin only support nw2a400, kv8000 device"), 2) << log;
  EXPECT_TRUE(LogHas("PRG-8000 ERROR: Bit file is already compressed")) << log;
  // The one conversion here that succeeds: the single frame is not blank, so nothing is dropped.
  // It is also the source of the record.txt read at the end, as the other two -compress calls are
  // refused.
  EXPECT_TRUE(LogHas("PRG-1501 : Bit compressed, frame number changed from 1 to 1, ratio 0.00%")) << log;
  EXPECT_TRUE(LogHas("PRG-8000 ERROR: TR8 frame row 0 holds 2280 bits, fewer than 2288")) << log;
  EXPECT_TRUE(LogHas("PRG-8002 ERROR: Cannot open file nodir/x.mc")) << log;
  EXPECT_FALSE(fs::exists(dir / "p35.mc"));
  EXPECT_FALSE(fs::exists(dir / "p35.fuse"));
  EXPECT_FALSE(fs::exists(dir / "tr8.fuse"));
  const auto record = qn_test::SplitLines(Read("record.txt"));
  ASSERT_FALSE(record.empty());
  EXPECT_EQ(record[0], "Header");
}

// A stream of four regions: (0,0), (0,1), (3,0), (3,1), each an ASR and a
// frame packet, then closing packets.
struct PartialFixture {
  // The pieces a partial bitstream may be made of are kept apart, next to the whole stream, so a
  // test can join the ones it expects. Regions (0,0) and (0,1) are found only in `all`; their
  // words must not turn up when row 3 is asked for.
  std::vector<uint32_t> prefix, r30, r31, closing, all;
  PartialFixture() {
    bitw::WordStream p, a, b, c, d, e;
    p.Fill(2).Sync().Noop().Idcode(0x12345678);
    a.Asr(0u << 19 | 0u << 17).Frames({bitw::PatternFrame(1)});
    b.Asr(0u << 19 | 1u << 17).Frames({bitw::PatternFrame(2)});
    // This region alone carries two frames behind one address, so a cut that took just the first
    // frame of a region would be noticed.
    c.Asr(3u << 19 | 0u << 17).Frames({bitw::PatternFrame(3), bitw::PatternFrame(4)});
    d.Asr(3u << 19 | 1u << 17).Frames({bitw::PatternFrame(5)});
    e.Noop().Cmd(5).Noop(2);
    prefix = p.words();
    r30 = c.words();
    r31 = d.words();
    closing = e.words();
    // The order here is the stream order; the .bin test cuts the first prefix.size() words off
    // `all` and relies on the prefix being first.
    for (const auto* v : {&p.words(), &a.words(), &b.words(), &c.words(), &d.words(), &e.words()})
      all.insert(all.end(), v->begin(), v->end());
  }
};

std::vector<uint32_t> StartSequence() {
  // The fixed words expected at the head of a partial bitstream, in place of the input's own
  // prefix: 11 words here, 29496 fill words and 7 closing ones, 29514 in all.
  std::vector<uint32_t> w = {0xFFFFFFFF, 0xFFFFFFFF, 0xAA, 0x11220044, 0xFFFFFFFF, 0xFFFFFFFF, 0xDDAA55BB,
                             0xFFFFFFFF, 0xFFFFFFFF, 0xAA, 0x11220044};
  w.insert(w.end(), 29496, 0xFFFFFFFFu);
  w.push_back(0xCC55AA33);
  w.push_back(0x80000000);
  w.push_back(0x80000000);
  w.push_back(0x90300002);
  w.push_back(1);
  // The CRC covers the packet's header word and its one data word, and follows them as a word of
  // its own.
  w.push_back(bitw::WordsCrc32({0x90300002, 1}));
  w.push_back(0x80000000);
  return w;
}

TEST_F(BitToolsConsole, GenPartialBit) {
  const PartialFixture fx;
  qn_test::WriteFile(dir / "full.BIT",
                     bitw::EncodeBit({"# Architecture: nw2_400", "# Transfer CRC: 0101;", "# Date: x"}, fx.all));
  fs::create_directories(dir / "a.bit.d");
  qn_test::WriteFile(dir / "a.bit.d" / "x.bit", bitw::EncodeBit({"# Architecture: nw2_400"}, fx.all));
  // The three calls cover a region named twice, a directory whose name contains ".bit", and a
  // region the stream does not write.
  Run("gen_partial_bit -bit full.BIT -g {3:1 3:1}\n"
      "gen_partial_bit -bit a.bit.d/x.bit -g {0:1}\n"
      "gen_partial_bit -bit full.BIT -g {5:0} -output none.bin\n");
  const std::vector<uint32_t> start = StartSequence();
  ASSERT_EQ(start.size(), 29514u);
  // The .BIT input keeps its own extension in the default name.
  ASSERT_TRUE(fs::exists(dir / "full_partial.BIT")) << log;
  std::vector<std::string> header;
  const std::vector<uint32_t> got = BitWords(Read("full_partial.BIT"), &header);
  std::vector<uint32_t> want = start;
  want.insert(want.end(), fx.r31.begin(), fx.r31.end());
  // A region listed twice is written twice; the command does not merge duplicates.
  want.insert(want.end(), fx.r31.begin(), fx.r31.end());
  want.insert(want.end(), fx.closing.begin(), fx.closing.end());
  EXPECT_EQ(got, want);
  ASSERT_EQ(header.size(), 4u);
  // The CRC in the header is worked out again over the words actually written, start sequence
  // included, and replaces the old value in place. The fourth header entry is the empty line
  // before the data.
  EXPECT_EQ(header[1], "# Transfer CRC: " + Crc32BitText(WordBytes(want)) + ";");
  EXPECT_EQ(header[3], "");
  // Only the file's own extension is replaced in the default name; the ".bit" inside the directory
  // name stays as it is.
  ASSERT_TRUE(fs::exists(dir / "a.bit.d" / "x_partial.bit")) << log;
  EXPECT_TRUE(LogHas("PRG-8000 ERROR: Region 5:0 is not written by the bitstream")) << log;
  EXPECT_FALSE(fs::exists(dir / "none.bin"));
}

TEST_F(BitToolsConsole, GenPartialBitOfBinInput) {
  const PartialFixture fx;
  // A .bin input is identified by its IDCODE write.
  bitw::WordStream s;
  s.Fill(2).Sync().Noop().Idcode(arch_const::kIdcodeNw2_400);
  std::vector<uint32_t> all = s.words();
  // The fixture's prefix carries a made-up IDCODE, so it is cut off and the one built above, with
  // the real NW2A400 code, takes its place.
  all.insert(all.end(), fx.all.begin() + static_cast<long>(fx.prefix.size()), fx.all.end());
  qn_test::WriteFile(dir / "full.bin", bitw::EncodeBin(all));
  // No -g gives just the start sequence and the closing packets; a row without a sector selects
  // both of its sectors; an entry that cannot be read is reported, yet the file is still written,
  // unlike the unwritten region 5:0 of the test above.
  Run("gen_partial_bit -bin full.bin\n"
      "gen_partial_bit -bin full.bin -g {3} -output g3.bin\n"
      "gen_partial_bit -bin full.bin -g {z 3:1} -output z.bin\n");
  ASSERT_TRUE(fs::exists(dir / "full_partial.bin")) << log;
  const std::string bytes = Read("full_partial.bin");
  // The length is given because the text holds zero bytes, which would end a plain C string early.
  // Words are stored high byte first: 0xAA becomes 00 00 00 AA.
  EXPECT_EQ(bytes.substr(0, 16), std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00\x00\x00\xAA\x11\x22\x00\x44", 16));
  std::vector<uint32_t> want = StartSequence();
  const std::vector<uint32_t> start = want;
  want.insert(want.end(), fx.closing.begin(), fx.closing.end());
  EXPECT_EQ(BinWords(bytes), want);
  // The start sequence ends 90300002 00000001 05519EEF 80000000.
  EXPECT_EQ(std::vector<uint32_t>(start.end() - 4, start.end()),
            (std::vector<uint32_t>{0x90300002, 1, 0x05519EEF, 0x80000000}));
  std::vector<uint32_t> g3 = start;
  g3.insert(g3.end(), fx.r30.begin(), fx.r30.end());
  g3.insert(g3.end(), fx.r31.begin(), fx.r31.end());
  g3.insert(g3.end(), fx.closing.begin(), fx.closing.end());
  EXPECT_EQ(BinWords(Read("g3.bin")), g3);
  EXPECT_TRUE(LogHas("PRG-8000 ERROR: z: convert failed. Error: not a decimal number")) << log;
  EXPECT_TRUE(fs::exists(dir / "z.bin"));
}

TEST_F(BitToolsConsole, TransferCrcAndXmlHmac) {
  qn_test::WriteFile(dir / "design.BIT", "# Device: x\n# Transfer CRC: 111;\n\nabc\n\n");
  qn_test::WriteFile(dir / "plain.bit", "# Device: x\n\nabc");
  qn_test::WriteFile(dir / "t.bid", "<?xml version=\"1.0\"?>\n  <a>\n  <b>x</b>  \n</a>\n");
  qn_test::WriteFile(dir / "empty.tlc", "");
  Run("transfer_crc -bit plain.bit\n"
      "transfer_crc -mode SET -bit design.BIT\n"
      "transfer_crc -mode put -bit plain.bit\n"
      "transfer_crc -bid t.bid\n"
      "transfer_crc -tlc empty.tlc\n"
      "transfer_crc -bid t.xml\n");
  const std::string crc = "00110001001000101100111011011001";
  // Both bitstreams give the same CRC though one ends in extra newlines, so trailing newlines and
  // the header do not count.
  EXPECT_EQ(Count("PRG-1000 : # Transfer CRC: " + crc), 2) << log;
  EXPECT_TRUE(LogHas("PRG-1000 : Current file already contain transfer CRC, will update it")) << log;
  // SET writes to a new file with the suffix _update and leaves its input as it was. In the new
  // file the old CRC line is replaced and the trailing newlines are gone.
  EXPECT_EQ(Read("design.BIT"), "# Device: x\n# Transfer CRC: 111;\n\nabc\n\n");
  EXPECT_EQ(Read("design_update.BIT"), "# Device: x\n# Transfer CRC: " + crc + "\n\nabc");
  EXPECT_TRUE(LogHas("PRG-8000 ERROR: -mode arguments error")) << log;
  EXPECT_TRUE(LogHas("PRG-8000 ERROR: xml content is empty")) << log;
  EXPECT_TRUE(LogHas("PRG-8000 ERROR: Caculate HMAC Fail.")) << log;
  EXPECT_TRUE(LogHas("PRG-8000 ERROR: -bid parameters is end up with .bid")) << log;
  EXPECT_EQ(Read("empty.tlc"), "");
  const auto lines = qn_test::SplitLines(Read("t.bid"));
  // The four input lines plus the HMAC comment, which goes in second place because an XML
  // declaration has to stay first.
  ASSERT_EQ(lines.size(), 5u);
  // The digest of the trimmed lines joined, as openssl computes it.
  const std::string message = "<?xml version=\"1.0\"?><a><b>x</b></a>";
  qn_test::WriteFile(dir / "msg.txt", message);
  const auto ssl = qn_test::RunProgram(
      "/usr/bin/openssl", {"dgst", "-sha256", "-mac", "HMAC", "-macopt", "key:QUIVERS_DRUM_PEGQUIVERS_DRUM_PEG",
                           (dir / "msg.txt").string()});
  // openssl prints the digest after the last space of its output; SHA-256 gives 32 bytes, 64 hex
  // digits.
  const std::string hex = ssl.out.substr(ssl.out.rfind(' ') + 1, 64);
  EXPECT_EQ(lines[1], "<!-- HMAC is: " + hex + " -->");
  const std::string once = Read("t.bid");
  // A second run must leave the file byte for byte the same, which holds only if the HMAC line
  // already there is kept out of the digest and replaced, not added again.
  Run("transfer_crc -bid t.bid\n");
  EXPECT_EQ(Read("t.bid"), once);
  const auto lint = qn_test::RunProgram("/usr/bin/xmllint", {"--noout", (dir / "t.bid").string()});
  EXPECT_EQ(lint.exit_code, 0) << lint.err;
}

}  // namespace

namespace {

// An NW2A400 bitstream holding the frame 0x20001 (row 0, sector 1, minor 1).
std::string InsertErrFixture(std::vector<uint32_t>& frame) {
  // The frame is handed back to the caller, which flips a bit in its own copy to work out the scan
  // it expects.
  frame = bitw::PatternFrame(3);
  bitw::WordStream s;
  s.Fill(2).Sync().Noop().Idcode(arch_const::kIdcodeNw2_400).Asr(0x20001).Frames({frame}).Cmd(5);
  return bitw::EncodeBit({"# Architecture: nw2_400", "# Package: NW2A400FBG900"}, s.words());
}

std::string ScanOf(const std::string& svf, const std::string& prefix) {
  // Returns the first line that starts with the prefix, or an empty string when none does, which
  // the test reads as "not recorded".
  for (const auto& l : qn_test::SplitLines(svf))
    if (l.rfind(prefix, 0) == 0) return l;
  return {};
}

TEST_F(BitToolsConsole, InsertErrRecordsTheFlippedFrame) {
  std::vector<uint32_t> frame;
  qn_test::WriteFile(dir / "ie.bit", InsertErrFixture(frame));
  Run("debug_mode ON\n"
      "insert_err -bit ie.bit -g {20001:A20}\n"
      "insert_err -bit ie.bit -g {20001:zz}\n"
      "insert_err -bit ie.bit -g {123456789}\n"
      "insert_err -bit ie.bit -g {30001:0}\n"
      "export_program_log -svf refused.svf\n"
      "insert_err -bit ie.bit -g {0x20001:2:1F 1:2:3:4}\n"
      "export_program_log -svf played.svf\n");
  // A20 is hexadecimal for 2592, the first index past a frame of 81 x 32 bits; 2591 is the last
  // one allowed.
  EXPECT_TRUE(LogHas("PRG-8000 ERROR: bit index is: 2592 bigger than frame size")) << log;
  EXPECT_TRUE(LogHas("PRG-8000 ERROR: Error position 20001:zz is not hexadecimal of at most 32 bits")) << log;
  EXPECT_TRUE(LogHas("PRG-8000 ERROR: Error position 123456789 is not hexadecimal of at most 32 bits")) << log;
  // 30001 is a well-formed address, but the bitstream holds only frame 0x20001, so there is no
  // data to flip.
  EXPECT_TRUE(LogHas("PRG-8000 ERROR: Got empty frame data, need to check input frame parameter")) << log;
  // Nothing was recorded for the refused entries.
  EXPECT_EQ(ScanOf(Read("refused.svf"), "SIR 8 TDI (22)"), "");
  const std::string svf = Read("played.svf");
  std::vector<std::string> scans;
  for (const auto& l : qn_test::SplitLines(svf))
    if (l.rfind("SIR", 0) == 0 || l.rfind("SDR", 0) == 0) scans.push_back(l);
  // An assertion rather than an expectation, since the checks below index into the list.
  ASSERT_EQ(scans.size(), 10u) << svf;
  EXPECT_EQ(scans[3], "SIR 8 TDI (21) ;");
  EXPECT_EQ(scans[4], "SDR 23 TDI (020001) ;");
  EXPECT_EQ(scans[5], "SIR 8 TDI (22) ;");
  std::vector<uint32_t> flipped = frame;
  flipped[2] ^= 1u << 31;  // bit 95
  std::string hex;
  char buf[16];
  // The last word comes first because SVF writes a scan's hex with the highest bits on the left.
  // The unsigned index is tested before it is decremented, so the loop ends after word 0 without
  // wrapping.
  for (size_t k = flipped.size(); k-- > 0;) {
    std::snprintf(buf, sizeof buf, "%08x", flipped[k]);
    hex += buf;
  }
  // 2592 frame bits and the 32-bit word CC55AA33 make 2624; being rightmost, that word is shifted
  // in first.
  EXPECT_EQ(scans[6], "SDR 2624 TDI (" + hex + "CC55AA33) ;");
  EXPECT_EQ(scans[7], "SIR 8 TDI (71) ;");
}

}  // namespace
