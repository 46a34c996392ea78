// Generation parsers: frames by address with repeat packets, embedded-memory
// blocks, header flags and the device name.
#include <gtest/gtest.h>

#include <stdexcept>

#include "arch/chip_type.h"
#include "arch/open_constants.h"
#include "config/packet/generation_parsers.h"
#include "config/packet/tests/bit_writer.h"
#include "reader_test_util.h"
#include "test_support.h"

using cfg::FrameAddress;

namespace {

using W = std::vector<uint32_t>;

// Returns a pointer into the grid, valid while that entry stays in place, or null when the address
// is absent or lies past the rows or sectors held. Row and sector must not be negative, as only
// their upper bounds are tested. Layout 1 grids keep one map per row, so the sector of such an
// address is not used as an index.
const cfg::FrameRecord* Find(const cfg::FrameGrid& g, const FrameAddress& a) {
  const int32_t sec = a.layout == 1 ? 0 : a.sector;
  if (a.row >= static_cast<int32_t>(g.size()) || sec >= static_cast<int32_t>(g[a.row].size())) return nullptr;
  auto it = g[a.row][sec].find(a);
  return it == g[a.row][sec].end() ? nullptr : &it->second;
}

// Each map holds an address once, so this counts distinct addresses and not the frames sent in the
// stream.
size_t CountFrames(const cfg::FrameGrid& g) {
  size_t n = 0;
  for (const auto& r : g)
    for (const auto& m : r) n += m.size();
  return n;
}

TEST(Nw2ParseBit, FramesEmbAndRegistersInEveryEncoding) {
  // The first packet starts at minor 3, so its three frames belong at minors 3, 4 and 5.
  const FrameAddress a(1, 1, 2, 3, 0);
  bitw::WordStream s;
  s.Fill(2).Sync().Noop().Asr(a.ToWord());
  s.Frames({bitw::PatternFrame(1), bitw::PatternFrame(2), bitw::PatternFrame(3)}, 2);
  s.Asr(a.ToWord()).Frames({bitw::PatternFrame(9)}, 1);  // same address again: the first stays
  // Block 7 is sent twice with different contents. Here the later one wins, the reverse of the
  // rule for frames, where the first copy stays.
  s.EmbId(7).Emb(W(1024, 0x11)).EmbId(8).Emb(W(1024, 0x22), 1).EmbId(7).Emb(W(1024, 0x33));
  s.Cmd(5);
  for (const char* name : {"n.bit", "n.bin", "n.bas", "n.hex"}) {
    SCOPED_TRACE(name);
    qn_test::TempDir dir;
    bitw::WriteBytes(dir / name, bitw::EncodeFor(name, {"#Device: NW2A100"}, s.words()));
    // One parser serves all three queries below. Each must walk the stream from its start again,
    // because the call before it has already run through the packets.
    cfg::NW2ParseBit p((dir / name).string());
    cfg::FrameGrid grid;
    ASSERT_TRUE(p.GetFrameData(grid));
    ASSERT_EQ(grid.size(), 4u);
    ASSERT_EQ(grid[0].size(), 2u);
    // Four frames are in the stream, but the repeat at the first address adds no entry.
    EXPECT_EQ(CountFrames(grid), 3u);
    const cfg::FrameRecord* r0 = Find(grid, a);
    ASSERT_NE(r0, nullptr);
    EXPECT_EQ(r0->words, bitw::PatternFrame(1));
    EXPECT_EQ(r0->wide, 0);
    ASSERT_NE(Find(grid, FrameAddress(1, 1, 2, 5, 0)), nullptr);
    EXPECT_EQ(Find(grid, FrameAddress(1, 1, 2, 5, 0))->words, bitw::PatternFrame(3));

    cfg::EmbBlockMap blocks;
    ASSERT_TRUE(p.GetEmbData(blocks));
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[7], W(1024, 0x33));
    EXPECT_EQ(blocks[8], W(1024, 0x22));

    std::vector<cfg::RegPacket> regs;
    ASSERT_TRUE(p.GetRegPackets(regs));
    ASSERT_FALSE(regs.empty());
    // The NOOP leaves no entry in the list, so the address packet is at index 0 and DSR at index
    // 1. The DSR data is the number of frames that follow, three here.
    EXPECT_EQ(regs[1].reg, cfg::PKT_DSR);
    EXPECT_EQ(regs[1].data, W{3});
    EXPECT_EQ(regs.back().reg, cfg::PKT_CMD);
    EXPECT_EQ(regs.back().data, W{5});
  }
}

TEST(Nw2ParseBit, FramePacketStopsAtTheEndOfItsRowAndSector) {
  // (0, 0) of the NW2A100 die ends with column 41 of 40 minor frames.
  const FrameAddress last(0, 0, 41, 39, 0);
  bitw::WordStream s;
  // The second frame lies past the end: its words are read as packets again
  // (NOOP words here, then the two trailing zero words as empty packets).
  s.Sync().Asr(last.ToWord()).Frames({bitw::PatternFrame(1), W(81, 0x80000000u)}, 2);
  // This address packet is recognised only if the walker is still on a packet boundary after the
  // words left over from the first frame packet. A parser that took both frames whole, or lost its
  // place, would miss the frame at sector 1.
  s.Asr(FrameAddress(0, 1, 0, 0, 0).ToWord()).Frames({bitw::PatternFrame(2)}, 2);
  qn_test::TempDir dir;
  bitw::WriteBytes(dir / "e.bin", bitw::EncodeBin(s.words()));
  cfg::NW2ParseBit p((dir / "e.bin").string());
  cfg::FrameGrid grid;
  ASSERT_TRUE(p.GetFrameData(grid));
  EXPECT_EQ(CountFrames(grid), 2u);
  ASSERT_NE(Find(grid, last), nullptr);
  ASSERT_NE(Find(grid, FrameAddress(0, 1, 0, 0, 0)), nullptr);
  EXPECT_EQ(Find(grid, FrameAddress(0, 1, 0, 0, 0))->words, bitw::PatternFrame(2));
}

TEST(Nw2ParseBit, PacketsPastTheEndAndOutsideTheGridAreErrors) {
  qn_test::TempDir dir;
  bitw::WordStream s;
  s.Sync().Asr(0).Frames({bitw::PatternFrame(1), bitw::PatternFrame(2)}, 2);
  W cut = s.words();
  // Ten words less leave the last frame packet shorter than the length it announces.
  cut.resize(cut.size() - 10);
  bitw::WriteBytes(dir / "t.bin", bitw::EncodeBin(cut));
  cfg::NW2ParseBit p((dir / "t.bin").string());
  cfg::FrameGrid grid;
  std::string out = bitw_test::Printed([&] { EXPECT_FALSE(p.GetFrameData(grid)); });
  EXPECT_NE(out.find("truncated"), std::string::npos) << out;
  // The parser that looks at the stream when it is built stays silent; its
  // pass reports once.
  out = bitw_test::Printed([&] {
    // The constructor scans the stream for the device, so it meets the same cut end before
    // GetRegPackets does.
    cfg::NW2A400ParseBit q((dir / "t.bin").string());
    std::vector<cfg::RegPacket> regs;
    EXPECT_FALSE(q.GetRegPackets(regs));
  });
  // Equal first and last positions mean the text occurs at most once. They are also equal when it
  // is absent, so the next check is needed to prove that it was printed.
  EXPECT_EQ(out.find("truncated"), out.rfind("truncated")) << out;
  EXPECT_NE(out.find("truncated"), std::string::npos) << out;

  // Row 5 does not exist on a 4-row device.
  bitw::WordStream o;
  o.Sync().Asr(FrameAddress(5, 0, 0, 0, 0).ToWord()).Frames({bitw::PatternFrame(1)}, 2);
  bitw::WriteBytes(dir / "o.bin", bitw::EncodeBin(o.words()));
  cfg::NW2ParseBit q((dir / "o.bin").string());
  // An address outside the grid fails the whole call with a message; the frame is not silently
  // dropped.
  out = bitw_test::Printed([&] { EXPECT_FALSE(q.GetFrameData(grid)); });
  EXPECT_NE(out.find("outside the frame map"), std::string::npos) << out;
}

TEST(Nw2A400ParseBit, HeaderFlagsAndDeviceName) {
  // compressed follows from the presence of the Compress key and not from its value: "none" still
  // gives true, with mode COMPRESS_OTHER. The value is compared without regard to case.
  struct Case {
    std::vector<std::string> header;
    cfg::CompressMode mode;
    bool compressed, hmac;
  } cases[] = {
      {{"#Compress: Sequential"}, cfg::COMPRESS_SEQUENTIAL, true, false},
      {{"#Compress: DISPERSED", "#HMAC: yes"}, cfg::COMPRESS_DISPERSED, true, true},
      {{"#Compress: none"}, cfg::COMPRESS_OTHER, true, false},
      {{"#Device: x"}, cfg::COMPRESS_NONE, false, false},
      // hmac_bit's mark of a signed stream.
      {{"#Device: x", "# HKEY: "}, cfg::COMPRESS_NONE, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header[0]);
    qn_test::TempDir dir;
    bitw::WordStream s;
    // None of the headers in the table has a Package key, so this packet is the only source for
    // the device name.
    s.Sync().Idcode(arch_const::kIdcodeNw2_400);
    bitw::WriteBytes(dir / "h.bit", bitw::EncodeBit(c.header, s.words()));
    cfg::NW2A400ParseBit p((dir / "h.bit").string());
    EXPECT_EQ(p.GetHeaderFlag(), c.mode);
    EXPECT_EQ(p.IsCompressed(), c.compressed);
    EXPECT_EQ(p.HasHmac(), c.hmac);
    // Without a Package key the IDCODE packet names the device.
    EXPECT_TRUE(ChipType(p.DeviceName()).is_nw2a400) << p.DeviceName();
  }
  qn_test::TempDir dir;
  bitw::WordStream s;
  s.Sync().Idcode(arch_const::kIdcodeNw2_400);
  bitw::WriteBytes(dir / "p.bit", bitw::EncodeBit({"#Package: NW2P35FBG484"}, s.words()));
  // The Package key takes precedence: the stream also carries an IDCODE packet for the 400 die,
  // yet the name is the header's text unchanged.
  cfg::NW2A400ParseBit p((dir / "p.bit").string());
  EXPECT_EQ(p.DeviceName(), "NW2P35FBG484");
  // The constructor leaves the reader at the start with a clear state.
  EXPECT_TRUE(p.Good());
  cfg::BitHeaderMap h;
  ASSERT_TRUE(p.ReadHeader(h));
  EXPECT_EQ(h.at("Package"), "NW2P35FBG484");

  // Construction on a missing file does not throw. The name is empty, the mode is COMPRESS_NONE,
  // and the failure shows when data is asked for.
  cfg::NW2A400ParseBit missing((dir / "none.bit").string());
  EXPECT_EQ(missing.DeviceName(), "");
  EXPECT_EQ(missing.GetHeaderFlag(), cfg::COMPRESS_NONE);
  cfg::FrameGrid grid;
  EXPECT_FALSE(missing.GetFrameData(grid));
}

// A .bin has no header text, so the mode must come from the packets. An SMFW followed by a NOOP
// reads as sequential, one followed by another command as dispersed, and a stream without SMFW as
// uncompressed.
TEST(Nw2A400ParseBit, BinStreamsTellCompressionFromSmfwPackets) {
  struct Case {
    const char* label;
    void (*build)(bitw::WordStream&);
    bool compressed;
    cfg::CompressMode mode;
  } cases[] = {
      {"smfw noop smfw", [](bitw::WordStream& s) { s.Smfw().Noop().Smfw(); }, true, cfg::COMPRESS_SEQUENTIAL},
      {"smfw cmd smfw", [](bitw::WordStream& s) { s.Smfw().Cmd(1).Smfw(); }, true, cfg::COMPRESS_DISPERSED},
      {"no smfw", [](bitw::WordStream& s) { s.Cmd(1); }, false, cfg::COMPRESS_NONE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    qn_test::TempDir dir;
    bitw::WordStream s;
    s.Sync().Idcode(arch_const::kIdcodeNw2_400);
    c.build(s);
    // The extension is in capitals, so the parser's own choice of the packet scan must ignore case
    // too.
    bitw::WriteBytes(dir / "c.BIN", bitw::EncodeBin(s.words()));
    cfg::NW2A400ParseBit p((dir / "c.BIN").string());
    EXPECT_EQ(p.IsCompressed(), c.compressed);
    EXPECT_EQ(p.GetHeaderFlag(), c.mode);
  }
}

TEST(Nw2A400ParseBit, RepeatPacketsReplayFrames) {
  const FrameAddress a(0, 0, 0, 0, 0);
  const W f1 = bitw::PatternFrame(1), f2 = bitw::PatternFrame(2), f3 = bitw::PatternFrame(3);
  bitw::WordStream s;
  // After three frames from minor 0 the current address is minor 3, which is where the SMFW packet
  // starts to write.
  s.Sync().Asr(a.ToWord()).Frames({f1, f2, f3}, 2).Smfw().Noop(2);
  // MZ6: one row, one sector, 524 frames.
  qn_test::TempDir dir;
  // Both files hold the same words and differ only in the Compress line, so any difference in the
  // frames comes from the mode.
  bitw::WriteBytes(dir / "seq.bit", bitw::EncodeBit({"#Package: MZ6L10CG256", "#Compress: sequential"}, s.words()));
  bitw::WriteBytes(dir / "dis.bit", bitw::EncodeBit({"#Package: MZ6L10CG256", "#Compress: dispersed"}, s.words()));

  cfg::NW2A400ParseBit seq((dir / "seq.bit").string());
  cfg::FrameGrid grid;
  ASSERT_TRUE(seq.GetFrameData(grid));
  ASSERT_EQ(grid.size(), 1u);
  ASSERT_EQ(grid[0].size(), 1u);
  // Sequential mode replays the whole last run: minors 0 to 2 hold f1, f2, f3, and the replay puts
  // the same three at minors 3 to 5.
  EXPECT_EQ(CountFrames(grid), 6u);
  const W want[] = {f1, f2, f3, f1, f2, f3};
  for (int m = 0; m < 6; ++m) {
    const cfg::FrameRecord* r = Find(grid, FrameAddress(0, 0, 0, m, 0));
    ASSERT_NE(r, nullptr) << m;
    EXPECT_EQ(r->words, want[m]) << m;
  }

  // Any other mode repeats the last frame once at the current address.
  cfg::NW2A400ParseBit dis((dir / "dis.bit").string());
  cfg::FrameGrid g2;
  ASSERT_TRUE(dis.GetFrameData(g2));
  // Three frames as sent plus one copy of f3 at minor 3.
  EXPECT_EQ(CountFrames(g2), 4u);
  ASSERT_NE(Find(g2, FrameAddress(0, 0, 0, 3, 0)), nullptr);
  EXPECT_EQ(Find(g2, FrameAddress(0, 0, 0, 3, 0))->words, f3);
}

TEST(Nw2A400ParseBit, EramOverAxisAndUnsupportedDie) {
  qn_test::TempDir dir;
  bitw::WordStream s;
  // NW2A400: AXIS device 0, ERAM slave 768; a length that is not 1028 is passed over.
  s.Sync().AxisEram((1028u << 12) | 768u, 0x42, W(1024, 9)).Axis((2u << 12) | 768u, {1, 2});
  // The first argument packs the length above bit 12 and the slave number below it: (1028 << 12) |
  // 768 is 0x404300. The short AXIS packet between the two blocks has the same slave but length 2,
  // giving 0x2300, and must not end the walk before this block is reached.
  s.AxisEram((1028u << 12) | 768u, 0x43, W(1024, 8), 1);
  bitw::WriteBytes(dir / "e.bit", bitw::EncodeBit({"#Package: NW2A400FBG900"}, s.words()));
  cfg::NW2A400ParseBit p((dir / "e.bit").string());
  cfg::EmbBlockMap blocks;
  ASSERT_TRUE(p.GetEmbData(blocks));
  EXPECT_EQ(blocks, (cfg::EmbBlockMap{{0x42, W(1024, 9)}, {0x43, W(1024, 8)}}));

  // The same words under another package name: only the die chosen from the header changes, and
  // with it both results below.
  bitw::WriteBytes(dir / "u.bit", bitw::EncodeBit({"#Package: NW2A100BG256"}, s.words()));
  cfg::NW2A400ParseBit u((dir / "u.bit").string());
  cfg::FrameGrid grid;
  std::string out = bitw_test::Printed([&] { EXPECT_FALSE(u.GetFrameData(grid)); });
  EXPECT_NE(out.find("PRG-8000 ERROR: Get frame data error."), std::string::npos) << out;
  // No AXIS device for this die: reported at each AXIS packet, nothing collected.
  out = bitw_test::Printed([&] { EXPECT_TRUE(u.GetEmbData(blocks)); });
  // The map still held the two blocks of the first parser, so GetEmbData has to empty it even when
  // it collects nothing. The call itself returns true.
  EXPECT_TRUE(blocks.empty());
  size_t reports = 0;
  // Each search resumes one character after the last hit, so every occurrence is counted.
  for (size_t at = out.find("PRG-8001 ERROR: AxisSlaveMap unkown device"); at != std::string::npos;
       at = out.find("PRG-8001 ERROR: AxisSlaveMap unkown device", at + 1))
    ++reports;
  // Two ERAM packets and the short one make three, so the device is checked before a packet is
  // passed over for its length.
  EXPECT_EQ(reports, 3u) << out;
}

TEST(Nw3ParseBit, WideFramesWithLayoutOneAddresses) {
  // The last argument selects layout 1, the form these 91-word frames are addressed in. It must
  // match in the lookups below, where Find uses it to choose the map.
  const FrameAddress a(0, 2, 1, 0, 1);
  const W f1 = bitw::PatternFrame(1, 91), f2 = bitw::PatternFrame(2, 91);
  bitw::WordStream s;
  // The header has no Package key, so this IDCODE alone selects the device and with it the grid's
  // shape and the frame width.
  s.Sync().Idcode(arch_const::kIdcodeNw3_106).Asr(a.ToWord()).Frames({f1, f2}, 1).Smfw();
  s.AxisEram((1028u << 12) | 768u, 5, W(1024, 3));
  qn_test::TempDir dir;
  bitw::WriteBytes(dir / "k.bas", bitw::EncodeBas({"#Compress: sequential"}, s.words(), bitw::LineEnd::CrLf));
  cfg::NW3ParseBit p((dir / "k.bas").string());
  EXPECT_TRUE(ChipType(p.DeviceName()).is_kv7000) << p.DeviceName();
  EXPECT_EQ(p.GetHeaderFlag(), cfg::COMPRESS_SEQUENTIAL);
  cfg::FrameGrid grid;
  ASSERT_TRUE(p.GetFrameData(grid));
  ASSERT_EQ(grid.size(), 5u);
  // A layout 1 row has a single map, the case Find handles by using index 0.
  ASSERT_EQ(grid[2].size(), 1u);
  // Two frames as sent and two from the sequential replay, which continues at minors 2 and 3 of
  // the same column.
  EXPECT_EQ(CountFrames(grid), 4u);
  // Column 1 of KV7000 has 76 minor frames.
  const W want[] = {f1, f2, f1, f2};
  for (int m = 0; m < 4; ++m) {
    const cfg::FrameRecord* r = Find(grid, FrameAddress(0, 2, 1, m, 1));
    ASSERT_NE(r, nullptr) << m;
    EXPECT_EQ(r->words, want[m]);
    EXPECT_EQ(r->wide, 1);
  }
  cfg::EmbBlockMap blocks;
  ASSERT_TRUE(p.GetEmbData(blocks));
  EXPECT_EQ(blocks.size(), 1u);
  std::vector<cfg::RegPacket> regs;
  ASSERT_TRUE(p.GetRegPackets(regs));
  ASSERT_GE(regs.size(), 3u);
  EXPECT_EQ(regs[0].reg, cfg::PKT_IDCODE);
  // IDCODE and the address packet come first, so DSR is at index 2; its value is the two frames of
  // the packet that follows.
  EXPECT_EQ(regs[2].reg, cfg::PKT_DSR);
  EXPECT_EQ(regs[2].data, W{2});
}

}  // namespace

namespace {

// The wide flag sets how many words are examined, 81 or 91, whatever the size of the vector.
TEST(FrameRecordBlank, WordsCountedByFrameWidth) {
  cfg::FrameRecord r;
  r.words.assign(81, 0);
  EXPECT_TRUE(cfg::IsBlankFrame(r));
  // The same 81 zero words are now too few: with no set word found, the check runs past the end
  // and throws instead of calling the frame blank.
  r.wide = 1;
  EXPECT_THROW(cfg::IsBlankFrame(r), std::out_of_range);
  r.words.assign(91, 0);
  // Index 85 lies beyond the 81 words of a narrow frame but within the 91 of a wide one, so the
  // same record is blank with wide 0 and not blank with wide 1.
  r.words[85] = 1;
  r.wide = 0;
  EXPECT_TRUE(cfg::IsBlankFrame(r));
  r.wide = 1;
  EXPECT_FALSE(cfg::IsBlankFrame(r));
  r.words[0] = 1;
  r.wide = 0;
  EXPECT_FALSE(cfg::IsBlankFrame(r));
}

}  // namespace

#include "config/frame/frames2data.h"

namespace {

TEST(Nw2ParseBit, WholeDeviceLandsOnEveryFrameAddressOnce) {
  // One ASR and one frame packet per (row, sector) of the NW2A100 die, the
  // frames numbered in stream order.
  cfg::Nw2FrameData geometry;
  // The order of this list is the reference for the test. The loops below must number the frames
  // in the same order, by row, then sector, then frame, for the final comparison to hold.
  std::vector<FrameAddress> all;
  geometry.GetAllFrameAddr(all);
  bitw::WordStream s;
  s.Fill().Sync();
  uint32_t n = 0;
  for (uint32_t r = 0; r < geometry.Rows(); ++r) {
    for (uint32_t sec = 0; sec < geometry.Sectors(); ++sec) {
      std::vector<W> frames;
      // n is raised before use, so patterns count from 1 and the frame at list index i carries
      // pattern i + 1.
      for (int32_t i = 0; i < geometry.GetFrameCount(r, sec); ++i) frames.push_back(bitw::PatternFrame(++n));
      // Only the start of each sector is addressed. The parser must step through its minors and
      // columns itself, and one wrong column length would shift the frames after it.
      s.Asr(FrameAddress(static_cast<int32_t>(r), static_cast<int32_t>(sec), 0, 0, 0).ToWord());
      s.Frames(frames, 1);
    }
  }
  qn_test::TempDir dir;
  bitw::WriteBytes(dir / "full.bit", bitw::EncodeBit({"#Device: NW2A100"}, s.words()));
  cfg::NW2ParseBit p((dir / "full.bit").string());
  cfg::FrameGrid grid;
  ASSERT_TRUE(p.GetFrameData(grid));
  // Together with the lookup of each address below, equal counts show that no frame is lost and
  // none lands on an address outside the list.
  ASSERT_EQ(CountFrames(grid), all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    const cfg::FrameRecord* rec = Find(grid, all[i]);
    ASSERT_NE(rec, nullptr) << i;
    ASSERT_EQ(rec->words, bitw::PatternFrame(static_cast<uint32_t>(i + 1))) << i;
  }
}

}  // namespace
