// Parser base: header keys, packet stream, id frame, bit text, HC pairs, CPLD scan.
#include <gtest/gtest.h>

#include "config/packet/parse_bit.h"
#include "config/packet/tests/bit_writer.h"
#include "reader_test_util.h"
#include "test_support.h"

namespace {

// The base operations only; the generation passes are not used here.
class BaseParser : public cfg::ParseBit {
 public:
  using cfg::ParseBit::ParseBit;
  bool GetFrameData(cfg::FrameGrid&) override { return false; }
  bool GetEmbData(cfg::EmbBlockMap&) override { return false; }
  // The one pass with a real body here; the register packet tests below reach the base class
  // through it. 83 equals the words per frame that the frame length test expects for narrow frames
  // with op 2.
  bool GetRegPackets(std::vector<cfg::RegPacket>& p) override { return CollectRegPackets(p, 83); }
};

TEST(ParseBitHeader, KeysValuesAndLinesWithoutColon) {
  qn_test::TempDir dir;
  bitw::WriteBytes(dir / "h.bit", bitw::EncodeBit({"#Compress: sequential", "#Date: 2024/01/02 10:11", "#note",
                                                    "# HKEY: abc ", "#Date2:", "#Compress: none"},
                                                   {cfg::kSyncWord}));
  BaseParser p((dir / "h.bit").string());
  cfg::BitHeaderMap h;
  ASSERT_TRUE(p.ReadHeader(h));
  // Four rules show here: a repeated key keeps its last value (Compress ends as none), only the
  // first colon splits (the time in Date keeps its own), blanks around key and value are dropped,
  // and a line without a colon becomes a key that keeps its '#'.
  cfg::BitHeaderMap want = {{"Compress", "none"}, {"Date", "2024/01/02 10:11"}, {"#note", ""},
                            {"HKEY", "abc"},      {"Date2", ""}};
  EXPECT_EQ(h, want);

  bitw::WriteBytes(dir / "h.bin", bitw::EncodeBin({cfg::kSyncWord}));
  BaseParser bin((dir / "h.bin").string());
  // The map still holds the keys of h.bit, so the empty result below also proves that ReadHeader
  // clears what it is given.
  ASSERT_TRUE(bin.ReadHeader(h));
  // A .bin has no header: its bytes do not begin with '#'.
  EXPECT_TRUE(h.empty());

  BaseParser missing((dir / "none.bit").string());
  EXPECT_FALSE(missing.ReadHeader(h));
}

TEST(ParseBitPackets, HeaderNoopAndRegisterPacketsInEveryEncoding) {
  // Fill and sync, then a NOOP of one word, then an ASR write whose low bits give a count of 1, so
  // it takes one data word. The words before the first packet, sync word included, come back as a
  // packet named Header.
  const std::vector<uint32_t> words = {0xFFFFFFFFu, cfg::kSyncWord, 0x80000000u, 0xB0100001u, 0x00000005u};
  for (const char* name : {"p.bit", "p.bin", "p.bas", "p.hex"}) {
    SCOPED_TRACE(name);
    qn_test::TempDir dir;
    bitw::WriteBytes(dir / name, bitw::EncodeFor(name, {"#Device: D"}, words));
    BaseParser p((dir / name).string());
    std::vector<std::string> lines;
    std::vector<cfg::BitPacket> packets;
    ASSERT_TRUE(p.ParsePackets(lines, packets, false));
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[0].name, "Header");
    EXPECT_EQ(packets[0].words, (std::vector<uint32_t>{0xFFFFFFFFu, cfg::kSyncWord}));
    EXPECT_EQ(packets[1].name, "NOOP");
    EXPECT_EQ(packets[2].name, "ASR");
    EXPECT_EQ(packets[2].words, (std::vector<uint32_t>{0xB0100001u, 5u}));
    if (std::string(name) == "p.bin") {
      EXPECT_TRUE(lines.empty());
    } else {
      // The blank line that ends the text header is returned as a line too.
      EXPECT_EQ(lines, (std::vector<std::string>{"#Device: D", ""}));
    }
  }
}

// The packet is one command word plus a fixed number of words per frame. The third argument of
// ParsePackets picks the width: 81 data words plus 2, or 91 plus 2. With op 2 that is all; with op
// 0 or 1 each frame has one more closing word. Narrow with op 1 gives 1 + 2 * 84 = 169 words, wide
// with op 2 gives 1 + 2 * 93 = 187.
TEST(ParseBitPackets, FramePacketLengthFollowsGenerationAndClosingWord) {
  struct Case {
    bool wide;
    uint32_t op;
    size_t frame_words;  // data words per frame in the fixture
    size_t expect_len;   // command word + frames
  } cases[] = {
      {false, 2, 81, 1 + 2 * 83},
      {false, 1, 81, 1 + 2 * 84},
      {true, 2, 91, 1 + 2 * 93},
      {true, 0, 91, 1 + 2 * 94},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expect_len);
    qn_test::TempDir dir;
    bitw::WordStream s;
    s.Sync().Frames({bitw::PatternFrame(1, c.frame_words), bitw::PatternFrame(2, c.frame_words)}, c.op).Cmd(5);
    bitw::WriteBytes(dir / "f.bin", bitw::EncodeBin(s.words()));
    BaseParser p((dir / "f.bin").string());
    std::vector<std::string> lines;
    std::vector<cfg::BitPacket> packets;
    ASSERT_TRUE(p.ParsePackets(lines, packets, c.wide));
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[1].name, "DSR");
    EXPECT_EQ(packets[1].words.size(), c.expect_len);
    // The packet after the frames guards the length as well: a parser that took too few or too
    // many words would not land on this command.
    EXPECT_EQ(packets[2].name, "CMD");
  }
}

TEST(ParseBitPackets, PacketRunningPastTheEndIsAnError) {
  qn_test::TempDir dir;
  // A CTRL0 write of count 4 with only two of its words present.
  bitw::WriteBytes(dir / "t.bin", bitw::EncodeBin({cfg::kSyncWord, 0x80000000u, 0x90B00004u, 1u, 2u}));
  BaseParser p((dir / "t.bin").string());
  std::vector<std::string> lines;
  std::vector<cfg::BitPacket> packets;
  std::string out = bitw_test::Printed([&] { EXPECT_FALSE(p.ParsePackets(lines, packets, false)); });
  EXPECT_NE(out.find("PRG-8000 ERROR: ParseBitFile:"), std::string::npos) << out;
  EXPECT_NE(out.find("truncated"), std::string::npos) << out;
  // The cut packet is not kept as if it were whole.
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets.back().name, "NOOP");

  std::vector<cfg::RegPacket> regs;
  // The same cut must fail the register pass too. Its message is captured but not compared.
  bitw_test::Printed([&] { EXPECT_FALSE(p.GetRegPackets(regs)); });
}

TEST(ParseBitPackets, NoSyncWordFails) {
  qn_test::TempDir dir;
  bitw::WriteBytes(dir / "n.bit", bitw::EncodeBit({"#A: b"}, {1, 2, 3}));
  BaseParser p((dir / "n.bit").string());
  std::vector<std::string> lines;
  std::vector<cfg::BitPacket> packets;
  EXPECT_FALSE(p.ParsePackets(lines, packets, false));
  std::map<uint32_t, uint32_t> hc;
  // A file without a sync word is a failure here, not a success with an empty map, so callers can
  // tell it from a stream that has no HC packets.
  EXPECT_FALSE(p.GetHcData(hc));
}

std::vector<uint32_t> IdFrameStream() {
  // Bytes 1-8 fill and sync, bytes 9-24 the id frame (IDCODE write packet).
  return {0xFFFFFFFFu, cfg::kSyncWord, 0x90E00002u, 0x406430F1u, 0x12345678u, 0x80000000u, 0x30000001u};
}

TEST(ParseBitIdFrame, FoundInBinaryAndTextAndSkippedFromBitText) {
  for (const char* name : {"i.bit", "i.bin", "i.bas", "i.hex"}) {
    SCOPED_TRACE(name);
    qn_test::TempDir dir;
    auto words = IdFrameStream();
    // Text files hold the id frame on one line of its own.
    std::vector<std::vector<uint32_t>> lines = {{words[0]}, {words[1]}, {words[2], words[3], words[4], words[5]},
                                                {words[6]}};
    std::string content = bitw::EncodeFor(name, {"#Device: D"}, words);
    if (std::string(name) == "i.bas") content = bitw::EncodeTextLines({"#Device: D"}, lines, false);
    if (std::string(name) == "i.hex") content = bitw::EncodeTextLines({"#Device: D"}, lines, true);
    bitw::WriteBytes(dir / name, content);
    BaseParser p((dir / name).string());
    uint64_t pos = 0;
    ASSERT_TRUE(p.FindIdFrame(pos));
    // The position counts bits from zero and leaves out the text header and line ends: two words
    // of 32 bits come before the id frame, in binary and text files alike.
    EXPECT_EQ(pos, 64u);

    std::string all, skipped;
    ASSERT_TRUE(p.ReadBitText(all, false));
    EXPECT_EQ(all, bitw::WordsToBits(words));
    ASSERT_TRUE(p.ReadBitText(skipped, true));
    // The skip takes out four words, the IDCODE command, its two data words and the NOOP after
    // them, so 224 bits shrink to 96.
    EXPECT_EQ(skipped, bitw::WordsToBits({words[0], words[1], words[6]}));
  }
}

TEST(ParseBitIdFrame, MissingIdFrameWarnsAndKeepsWholeText) {
  qn_test::TempDir dir;
  bitw::WriteBytes(dir / "n.bin", bitw::EncodeBin({0xFFFFFFFFu, cfg::kSyncWord, 0x30000001u}));
  BaseParser p((dir / "n.bin").string());
  std::string text;
  // Asking to skip an id frame that is not there still succeeds. The caller learns of it only
  // through the two warnings and gets all three words, 96 bits.
  std::string out = bitw_test::Printed([&] { ASSERT_TRUE(p.ReadBitText(text, true)); });
  EXPECT_NE(out.find("PRG-5106 WARNING: ParseBitFile: cannot find the idcode instruction in bitstream"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("PRG-5000 WARNING: Current bit not contain id frame, can remove -no_id_check parameter"),
            std::string::npos)
      << out;
  EXPECT_EQ(text.size(), 96u);
}

TEST(ParseBitRows, RowsAreCutAndTheLastOneFilled) {
  struct Case {
    size_t bytes;
    std::vector<size_t> lengths;
    bool filled;
  } cases[] = {{10, {32, 32, 32}, true}, {3, {24}, false}, {8, {32, 32}, false}};
  // Rows are given in bytes but returned as text of one character per bit. Ten bytes are 80 bits,
  // so two rows of 32 leave 16 bits and the last row is filled to 32. Three bytes make a single
  // short row that stays at 24, so callers cannot count on full length when the file is smaller
  // than one row.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    qn_test::TempDir dir;
    std::string content;
    // Each byte differs from the others, up to 0xAA for the tenth, so swapped or repeated bytes
    // would show in the joined text.
    for (size_t i = 0; i < c.bytes; ++i) content.push_back(static_cast<char>(0x11 * (i + 1)));
    bitw::WriteBytes(dir / "r.bin", content);
    BaseParser p((dir / "r.bin").string());
    std::vector<std::string> rows;
    ASSERT_TRUE(p.ReadBitTextRows(4, rows));
    std::vector<size_t> lengths;
    for (const auto& r : rows) lengths.push_back(r.size());
    EXPECT_EQ(lengths, c.lengths);
    std::string joined;
    for (const auto& r : rows) joined += r;
    std::string bits = bitw::BytesToBits(content);
    EXPECT_EQ(joined.substr(0, bits.size()), bits);
    if (c.filled) EXPECT_EQ(joined.substr(bits.size()), std::string(16, '1'));
  }
  // Text rows: lines of any length are re-cut into rows.
  qn_test::TempDir dir;
  bitw::WriteBytes(dir / "r.bas", "#A: b\n\n" + std::string(20, '0') + "\n" + std::string(30, '1') + "\n");
  BaseParser p((dir / "r.bas").string());
  std::vector<std::string> rows;
  ASSERT_TRUE(p.ReadBitTextRows(2, rows));
  // 20 + 30 = 50 bits in rows of 16 make three full rows and 2 bits over. Row 1 runs across the
  // line end, with 4 zeros from the first line and 12 ones from the second; row 3 is 2 real bits
  // and 14 fill bits.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], std::string(16, '0'));
  EXPECT_EQ(rows[1], std::string(4, '0') + std::string(12, '1'));
  EXPECT_EQ(rows[3], std::string(2, '1') + std::string(14, '1'));
}

TEST(ParseBitHc, PairsCollectedLaterOneWins) {
  qn_test::TempDir dir;
  bitw::WordStream s;
  s.Fill().Sync().Noop().Hc(0x10, 0xA).Frames({bitw::PatternFrame(1)}, 1).Hc(0x20, 0xB).Cmd(3).Hc(0x10, 0xC);
  bitw::WriteBytes(dir / "hc.bit", bitw::EncodeBit({"#A: b"}, s.words()));
  BaseParser p((dir / "hc.bit").string());
  std::map<uint32_t, uint32_t> hc;
  ASSERT_TRUE(p.GetHcData(hc));
  // Key 0x10 is written twice and keeps the later 0xC. Reaching the second and third pair means
  // stepping correctly over the frame packet and the CMD between them.
  EXPECT_EQ(hc, (std::map<uint32_t, uint32_t>{{0x10, 0xC}, {0x20, 0xB}}));

  std::vector<cfg::RegPacket> regs;
  ASSERT_TRUE(p.GetRegPackets(regs));
  // HC, DSR, HC, CMD, HC in stream order; the fill, sync and NOOP words leave no entry.
  ASSERT_EQ(regs.size(), 5u);
  EXPECT_EQ(regs[0].reg, cfg::PKT_HC);
  EXPECT_EQ(regs[0].data.size(), 7u);
  EXPECT_EQ(regs[1].reg, cfg::PKT_DSR);
  // The frame packet is reduced to a single word; its frame contents are not in the list, so code
  // that needs them cannot get them from this pass.
  EXPECT_EQ(regs[1].data, (std::vector<uint32_t>{1}));
  EXPECT_EQ(regs[3].reg, cfg::PKT_CMD);
  EXPECT_EQ(regs[3].data, (std::vector<uint32_t>{3}));
}

TEST(ParseBitRegPackets, ClosingWordAndStopWord) {
  qn_test::TempDir dir;
  bitw::WordStream s;
  // The third argument of Reg is the op, which decides whether a closing word follows the data.
  // The Cmd after the fill word is well formed and would be a fourth entry if the scan did not
  // stop at the fill.
  s.Sync().Reg(11, {7, 8}, 2).Reg(12, {9, 10}, 1).Reg(13, {11}, 0).Fill().Cmd(1);
  bitw::WriteBytes(dir / "r.bin", bitw::EncodeBin(s.words()));
  BaseParser p((dir / "r.bin").string());
  std::vector<cfg::RegPacket> regs;
  ASSERT_TRUE(p.GetRegPackets(regs));
  ASSERT_EQ(regs.size(), 3u) << "the fill word ends the packets";
  EXPECT_EQ(regs[0].data, (std::vector<uint32_t>{7, 8}));   // count 2, no closing word
  EXPECT_EQ(regs[1].data, (std::vector<uint32_t>{9, 10}));  // count 3, closing CRC left out
  EXPECT_EQ(regs[2].data, (std::vector<uint32_t>{11}));
}

TEST(CpldRegWrites, StopsAfterFirstTrimAndRefusesCutRecords) {
  qn_test::TempDir dir;
  // RST_ADDR is a command and a data word without the closing field.
  std::string body = bitw::EncodeBin({0xFFFFFFFFu, cfg::kSyncWord}) + bitw::EncodeBin({0xF1000000u, 0}) +
                     bitw::CpldRecord(0xC2, 0x11) + bitw::CpldRecord(0xC3, 0x22) + bitw::CpldRecord(0xC4, 0x33) +
                     bitw::CpldRecord(0xC2, 0x44);
  bitw::WriteBytes(dir / "c.bin", body);
  cfg::FuncBit r((dir / "c.bin").string());
  std::vector<cfg::CpldRegWrite> w;
  ASSERT_TRUE(cfg::GetCpldRegWrites(r, w));
  // Five records follow the sync word but three are returned. RST_ADDR is stepped over without an
  // entry, and being shorter than the others it would shift everything after it if read at their
  // length. The scan ends with the 0xC4 record, so the last 0xC2 with 0x44 is not reported. Codes
  // come back without their top bit: 0xC2 becomes 0x42.
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0].code, 0x42u);
  EXPECT_EQ(w[0].data, 0x11u);
  EXPECT_EQ(w[2].code, 0x44u);
  EXPECT_EQ(w[2].data, 0x33u);

  // Nothing after the sync word: true, empty.
  bitw::WriteBytes(dir / "e.bin", bitw::EncodeBin({cfg::kSyncWord}));
  cfg::FuncBit e((dir / "e.bin").string());
  // The vector still holds three writes from the first call, so finding it empty proves that old
  // entries are dropped.
  ASSERT_TRUE(cfg::GetCpldRegWrites(e, w));
  EXPECT_TRUE(w.empty());

  // A record cut inside its data word.
  bitw::WriteBytes(dir / "t.bin", bitw::EncodeBin({cfg::kSyncWord}) + bitw::CpldRecord(0xC2, 1).substr(0, 6));
  cfg::FuncBit t((dir / "t.bin").string());
  bitw_test::Printed([&] { EXPECT_FALSE(cfg::GetCpldRegWrites(t, w)); });
}

TEST(RegTypeMapping, RowsOfTheTable) {
  struct Case {
    int32_t reg_type;
    bool ok;
    uint32_t pkt;
  } cases[] = {{6, false, 0}, {7, true, 11}, {28, true, 14}, {18, true, 30}, {19, true, 23}, {2, true, 8},
               {0, false, 0}};
  // The two numberings have no common offset: 7 goes to 11 but 28 goes to 14, so the mapping has
  // to stay a table. Types 6 and 0 have no row and return false; the output is compared only on
  // success, so nothing is promised about it after a failure.
  for (const auto& c : cases) {
    cfg::BitPacketType out = cfg::PKT_NOOP;
    EXPECT_EQ(cfg::RegTypeToBitPacketType(c.reg_type, out), c.ok) << c.reg_type;
    if (c.ok) EXPECT_EQ(out, c.pkt) << c.reg_type;
  }
}

}  // namespace
