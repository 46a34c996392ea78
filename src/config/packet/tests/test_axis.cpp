// AXIS packets, address words, the slave map and the AXIS collectors.
#include <gtest/gtest.h>

#include "arch/chip_type.h"
#include "arch/open_constants.h"
#include "config/packet/axis_packet.h"
#include "config/packet/generation_parsers.h"
#include "config/packet/tests/bit_writer.h"
#include "reader_test_util.h"
#include "test_support.h"

namespace {

using W = std::vector<uint32_t>;

// A header word is built as op shifted left by 28, address by 20 and the third argument by 19,
// with the count in the low bits and bit 31 set. Address 27 with op 2 and count 1024 therefore
// gives 0xA1B00400. The last constructor argument asks for words of 0xFFFFFFFF at the end.
TEST(AxisPacket, StreamWordsByOp) {
  // The count 2 in the header takes in the data word and the CRC that follows it, which is why a
  // single datum does not give a count of 1.
  EXPECT_EQ(cfg::MakeAxisWrite(2, 1).ToWords(), (W{0x90300002u, 0x00000002u, 0x0812B836u}));
  EXPECT_EQ(cfg::MakeAxisWrite(5, 1).ToWords(), (W{0x90300002u, 0x00000005u, 0x1655E833u}));
  // op 1 without data: the header (count 1) and the CRC of the header alone.
  W lone = cfg::AxisPacket(1, 3, 0, {}, 0).ToWords();
  ASSERT_EQ(lone.size(), 2u);
  EXPECT_EQ(lone[0], 0x90300001u);
  EXPECT_EQ(lone[1], bitw::WordsCrc32({0x90300001u}));
  // Op 2 gets no CRC word, so the count 2 is just the two data words.
  EXPECT_EQ(cfg::AxisPacket(2, 27, 0, {7, 8}, 0).ToWords(), (W{0xA1B00002u, 7, 8}));
  // The count 4 equals the words after the header: the datum 9, the no-op header 0x80000000 and
  // the two fill words.
  EXPECT_EQ(cfg::AxisPacket(0, 11, 0, {9}, 2).ToWords(), (W{0x80B00004u, 9, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFFu}));
  EXPECT_EQ(cfg::AxisPacket(1, 3, 0, {4}, 1).ToWords().back(), 0xFFFFFFFFu);

  EXPECT_EQ(cfg::AxisHeaderToWord(cfg::MakeAxisHeader(2, 27, 0, 1024)), 0xA1B00400u);
  EXPECT_EQ(cfg::AxisHeaderToWord(cfg::MakeAxisHeader(2, 2, 1, 5)), 0xA0280005u);
  EXPECT_EQ(cfg::AxisHeaderToWord(cfg::MakeNoopAxisHeader()), 0x80000000u);
}

// The address word holds the slave in its low bits, the length from bit 12, the flag in bit 30 and
// the read mark in bit 31. These checks pin that layout, the table lookup behind it and the way
// back from a word to a model.
TEST(AxisAddress, BuildSplitAndFind) {
  cfg::AxisAddress rd = cfg::MakeAxisAddress(cfg::AXIS_KV6010, 1, cfg::MODEL_ERAM, -1, -1, 0, false);
  // For a read, 0x80400300 is bit 31, length 1024 shifted by 12 (0x400000) and slave 768 (0x300).
  EXPECT_EQ(cfg::AxisAddrToWord(rd), 0x80400300u);
  cfg::AxisAddress wr = cfg::MakeAxisAddress(cfg::AXIS_KV6010, 0, cfg::MODEL_ERAM, -1, -1, 0, false);
  // The write to the same slave has length 1028, so 0x404 shifted by 12 gives 0x404000 and bit 31
  // stays clear.
  EXPECT_EQ(cfg::AxisAddrToWord(wr), 0x00404300u);
  // Splitting and joining must lose no bit, even for words that match no built address; 0x7FFFFFFF
  // fills the fields below bit 31 completely.
  for (uint32_t w : {0x80400300u, 0x00404300u, 0xC0002385u, 0x7FFFFFFFu}) {
    EXPECT_EQ(cfg::AxisAddrToWord(cfg::SplitAxisAddress(3, w)), w);
  }
  // Length by model; HDIO writes take the caller's length.
  EXPECT_EQ(cfg::AxisAddrLen(cfg::MakeAxisAddress(0, 0, cfg::MODEL_PLL, 0, 39, 9, false).word), 2u);
  EXPECT_EQ(cfg::AxisAddrLen(cfg::MakeAxisAddress(5, 0, cfg::MODEL_HDIO_0_L, -1, -1, 9, false).word), 9u);
  // The read passes the same length 9 as the write above but gets 1, so the caller's length counts
  // for HDIO in one direction.
  EXPECT_EQ(cfg::AxisAddrLen(cfg::MakeAxisAddress(5, 1, cfg::MODEL_HDIO_0_L, -1, -1, 9, false).word), 1u);

  // KV9100 never sets the flag and ignores it when matching.
  cfg::AxisAddress kv91 = cfg::MakeAxisAddress(cfg::AXIS_KV9100, 0, cfg::MODEL_PLL, 149, 160, 0, false);
  EXPECT_EQ(cfg::AxisAddrSlave(kv91.word), 1029u);
  EXPECT_EQ(cfg::AxisAddrFlag(kv91.word), 0u);
  // The search works backwards from the slave number to the model and has to succeed although the
  // flag in the word is 0.
  EXPECT_EQ(cfg::FindAxisSlave(kv91), cfg::MODEL_PLL);
  // KV9000 keeps the flag.
  cfg::AxisAddress kv90 = cfg::MakeAxisAddress(cfg::AXIS_KV9000, 0, cfg::MODEL_PLL, 123, 0, 0, false);
  EXPECT_EQ(cfg::AxisAddrFlag(kv90.word), 1u);

  // KV7000 common: slave 511 whatever the lookup gave; 511/384 flag 1 are PHY_TOP.
  cfg::AxisAddress common = cfg::MakeAxisAddress(cfg::AXIS_KV7000, 0, cfg::MODEL_PHY_PCIE, 147, 0, 0, true);
  EXPECT_EQ(cfg::AxisAddrSlave(common.word), 511u);
  EXPECT_EQ(cfg::FindAxisSlave(cfg::SplitAxisAddress(9, (1u << 30) | 511u)), cfg::MODEL_PHY_TOP);
  EXPECT_EQ(cfg::FindAxisSlave(cfg::SplitAxisAddress(9, (1u << 30) | 384u)), cfg::MODEL_PHY_TOP);
  // Slave 384 was found with the flag set and is not found without it, so on this device the flag
  // is part of the match, unlike on KV9100.
  EXPECT_EQ(cfg::FindAxisSlave(cfg::SplitAxisAddress(9, 384u)), cfg::MODEL_NONE);

  // A missing key is reported; the word is still made with slave 0.
  cfg::AxisAddress miss;
  // The result is assigned inside the lambda because Printed hands back the captured text, not the
  // value of the call.
  std::string out = bitw_test::Printed([&] { miss = cfg::MakeAxisAddress(0, 0, cfg::MODEL_PLL, 5, 6, 0, false); });
  EXPECT_NE(out.find("PRG-8000 ERROR: cannot find the map value for KV6010:PLL(5,6)"), std::string::npos) << out;
  EXPECT_EQ(cfg::AxisAddrSlave(miss.word), 0u);
  // Here the coordinates are -1, and the expected text ends in a line break straight after the
  // model, so no bracketed pair may follow it.
  out = bitw_test::Printed([&] { cfg::MakeAxisAddress(12, 0, 14, -1, -1, 0, false); });
  EXPECT_NE(out.find("cannot find the map value for unkown device:unkown inst model\n"), std::string::npos) << out;
}

// The slave numbers and the entry count are fixed values here, so adding or dropping a table entry
// means changing this test as well.
TEST(AxisSlaveMapTable, SizeOrderAndDevices) {
  const auto& m = cfg::AxisSlaveMap::Instance().Entries();
  EXPECT_EQ(m.size(), 157u);
  int32_t slave = 0, flag = 0;
  // Find reports success separately from its outputs. The assertion stops the test before slave
  // and flag are compared when nothing was found.
  ASSERT_TRUE(cfg::AxisSlaveMap::Instance().Find(4, cfg::MODEL_PLL, 77, 119, slave, flag));
  EXPECT_EQ(slave, 1153);
  ASSERT_TRUE(cfg::AxisSlaveMap::Instance().Find(9, cfg::MODEL_PHY_TOP, 147, 240, slave, flag));
  EXPECT_EQ(slave, 256);
  EXPECT_EQ(flag, 1);

  struct Case {
    const char* part;
    uint32_t dev;
  } cases[] = {{"NW2A400FBG900", 0}, {"NW2P35FBG484", 5}, {"MZ6L10CG256", 10}, {"NW2A60CSG324", 3}};
  for (const auto& c : cases) EXPECT_EQ(cfg::GetAxisDevice(std::string(c.part)), c.dev) << c.part;
  uint32_t dev = 0;
  // An unlisted part gives AXIS_NONE together with a message. The result cannot be told from the
  // text alone, nor by testing for 0, since 0 is the device number of NW2A400.
  std::string out = bitw_test::Printed([&] { dev = cfg::GetAxisDevice(std::string("NW2A100BG256")); });
  EXPECT_EQ(dev, cfg::AXIS_NONE);
  EXPECT_NE(out.find("PRG-8001 ERROR: AxisSlaveMap unkown device"), std::string::npos) << out;
}

// Stream address word of a write of `len` words to a slave.
uint32_t AddrWord(uint32_t slave, uint32_t len, uint32_t flag = 0) { return (flag << 30) | (len << 12) | slave; }

// The stream mixes register writes with things the collector has to step over: no-ops, frames, an
// ERAM block and a packet with an oversized count. Losing step at one of them would show as a
// missing record for slave 640 at the end.
TEST(AxisCollectors, Nw3KeepsFirstValueAndSkipsEramAndFrames) {
  qn_test::TempDir dir;
  bitw::WordStream s;
  // The word is 0x40002181: flag 1 in bit 30, length 2 from bit 12 and slave 385 (0x181). The
  // result map is keyed by this whole word, not by the slave number.
  const uint32_t phy = AddrWord(385, 2, 1);
  s.Fill().Sync().Idcode(arch_const::kIdcodeNw3_106);
  s.Frames({bitw::PatternFrame(1, 91)}, 1);  // 94 words per frame with its closing word
  // Register 0x10 is written twice, with 0xAA and then 0xBB, and the earlier value must stay.
  // Register 0x14 joins the same map entry because the address word is the same.
  s.Axis(phy, {0x10, 0xAA}).Noop(2).Axis(phy, {0x10, 0xBB}).Axis(phy, {0x14, 0xCC}, 2);
  s.AxisEram(AddrWord(768, 1028), 3, W(1024, 5));
  // One payload word, 0x77, follows. Taking the count as 32769 would swallow the AXIS write after
  // it.
  s.Word(bitw::Command(2, 11, false, 0x8001)).Word(0x77);  // count 32769: low 15 bits are 1
  s.Axis(AddrWord(640, 2), {0x20, 0xDD});
  bitw::WriteBytes(dir / "a.bin", bitw::EncodeBin(s.words()));
  cfg::NW3ParseBit p((dir / "a.bin").string());
  cfg::AxisRegMap out;
  ASSERT_TRUE(cfg::ParseBit::GetAxisPacketsNw3(p, out));
  cfg::AxisRegMap want = {{phy, {{0x10, 0xAA}, {0x14, 0xCC}}}, {AddrWord(640, 2), {{0x20, 0xDD}}}};
  EXPECT_EQ(out, want);

  cfg::EmbBlockMap blocks;
  // The block data is read from the same p after the AXIS collector has gone through it, so the
  // second read must not depend on a fresh object. The 1024 words left out of the register map
  // turn up here under block 3.
  ASSERT_TRUE(p.GetEmbData(blocks));
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[3], W(1024, 5));
}

// The package line in the file header decides which AXIS device is used, and with it which slave
// numbers belong to a model.
TEST(AxisCollectors, Nw2ByModelAndMemPairs) {
  qn_test::TempDir dir;
  // NW2A400 die: AXIS device 0 (PLL x 0 y 39 is slave 17).
  bitw::WordStream s;
  // Slave 17 is written twice and keeps 0x40, not 0x41. Slave 768 belongs to another model and
  // must not appear in the PLL result.
  s.Sync().Axis(AddrWord(17, 2), {0x4, 0x40}).Axis(AddrWord(768, 2), {0x8, 0x80}).Axis(AddrWord(17, 2), {0x4, 0x41});
  bitw::WriteBytes(dir / "p.bit", bitw::EncodeBit({"#Package: NW2A400FBG900"}, s.words()));
  cfg::NW2A400ParseBit p((dir / "p.bit").string());
  cfg::AxisRegMap out;
  ASSERT_TRUE(cfg::ParseBit::GetAxisPacketsNw2(p, cfg::MODEL_PLL, out));
  EXPECT_EQ(out, (cfg::AxisRegMap{{AddrWord(17, 2), {{0x4, 0x40}}}}));

  // NW2P35 die: AXIS device 5, HDIO_0_L_MODEL is slave 256, HDIO_1_R 642.
  bitw::WordStream m;
  m.Sync()
      .Axis(AddrWord(256, 5), {0x0, 0x1, 0x2, 0x3, 0x4})   // first word passed over, last one unpaired
      .Axis(AddrWord(642, 2), {0x80000000u, 1})            // dropped
      .Axis(AddrWord(642, 2), {0x5, 0x6}, 2)
      .Axis(AddrWord(257, 2), {0x7, 0x8})                  // a PLL: not collected
      .Axis(AddrWord(256, 5), {0x0, 0x1, 0x2, 0x3, 0x4});  // repeated records are kept
  bitw::WriteBytes(dir / "m.bit", bitw::EncodeBit({"#Package: NW2P35FBG484"}, m.words()));
  cfg::NW2A400ParseBit q((dir / "m.bit").string());
  std::vector<cfg::MemAxisRecord> recs;
  ASSERT_TRUE(cfg::ParseBit::GetMemAxisPackets(q, recs));
  // Five packets give three records, because the one starting with 0x80000000 and the one to slave
  // 257 add nothing.
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0].slave, 256u);
  // The payload 0, 1, 2, 3, 4 becomes the pairs (1,2) and (3,4), whereas the two-word payload 5, 6
  // below is a pair as it stands.
  EXPECT_EQ(recs[0].pairs, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 2}, {3, 4}}));
  EXPECT_EQ(recs[1].slave, 642u);
  EXPECT_EQ(recs[1].pairs, (std::vector<std::pair<uint32_t, uint32_t>>{{5, 6}}));
  // Records form a list in stream order, so a repeated packet stays, where the register map would
  // have merged it.
  EXPECT_EQ(recs[2].pairs, recs[0].pairs);
}

TEST(AxisCollectors, CutStreamAndMissingSyncFail) {
  qn_test::TempDir dir;
  bitw::WordStream s;
  s.Sync().Axis(AddrWord(385, 2, 1), {0x10, 0xAA});
  W cut = s.words();
  // Dropping the last two words makes the stream end inside the AXIS packet.
  cut.resize(cut.size() - 2);
  bitw::WriteBytes(dir / "c.bin", bitw::EncodeBin(cut));
  cfg::NW3ParseBit p((dir / "c.bin").string());
  cfg::AxisRegMap out;
  // Printed keeps the messages of the failing call out of the test output; their text is not
  // compared, just the result.
  bitw_test::Printed([&] { EXPECT_FALSE(cfg::ParseBit::GetAxisPacketsNw3(p, out)); });

  // Three plain words hold no sync word, so the collector has no place to start and must fail
  // instead of returning an empty success.
  bitw::WriteBytes(dir / "n.bin", bitw::EncodeBin({1, 2, 3}));
  cfg::NW3ParseBit n((dir / "n.bin").string());
  EXPECT_FALSE(cfg::ParseBit::GetAxisPacketsNw3(n, out));
}

}  // namespace
