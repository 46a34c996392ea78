// Damaged bitstreams: cut, flipped and garbage words never crash or hang a
// pass; a cut inside a packet is always reported as a failure.
#include <gtest/gtest.h>

#include <random>

#include "config/packet/generation_parsers.h"
#include "config/packet/tests/bit_writer.h"
#include "reader_test_util.h"
#include "test_support.h"

namespace {

using W = std::vector<uint32_t>;

W SampleStream() {
  bitw::WordStream s;
  s.Fill().Sync().Noop().Idcode(0x12345679u).Asr(0);
  s.Frames({bitw::PatternFrame(1), bitw::PatternFrame(2)}, 1);
  s.Smfw().EmbId(3).Emb(W(1024, 4)).Hc(1, 2);
  s.Axis((2u << 12) | 17u, {4, 5}).AxisEram((1028u << 12) | 768u, 1, W(1024, 6), 2).Cmd(5);
  return s.words();
}

// Every pass of every parser over one file; the results themselves are not
// checked here, only that each pass returns.
void RunAllPasses(const std::string& path) {
  cfg::NW2ParseBit a(path);
  cfg::NW2A400ParseBit b(path);
  cfg::NW3ParseBit c(path);
  for (cfg::ParseBit* p : {static_cast<cfg::ParseBit*>(&a), static_cast<cfg::ParseBit*>(&b),
                           static_cast<cfg::ParseBit*>(&c)}) {
    cfg::FrameGrid grid;
    cfg::EmbBlockMap emb;
    std::vector<cfg::RegPacket> regs;
    std::vector<std::string> lines;
    std::vector<cfg::BitPacket> packets;
    std::map<uint32_t, uint32_t> hc;
    cfg::AxisRegMap axis;
    std::vector<cfg::MemAxisRecord> mem;
    std::string text;
    uint64_t pos = 0;
    p->GetFrameData(grid);
    p->GetEmbData(emb);
    p->GetRegPackets(regs);
    p->ParsePackets(lines, packets, false);
    p->GetHcData(hc);
    cfg::ParseBit::GetAxisPacketsNw3(*p, axis);
    cfg::ParseBit::GetAxisPacketsNw2(*p, 0, axis);
    cfg::ParseBit::GetMemAxisPackets(*p, mem);
    p->FindIdFrame(pos);
    p->ReadBitText(text, true);
  }
}

TEST(MalformedStreams, CutsInsidePacketsFailInEveryEncoding) {
  const W words = SampleStream();
  qn_test::TempDir dir;
  for (const char* name : {"c.bit", "c.bin", "c.bas", "c.hex"}) {
    SCOPED_TRACE(name);
    // Cut after the sync word, inside the frame packet and inside the EMB block.
    for (size_t keep : {size_t{8}, size_t{60}, size_t{400}, words.size() - 2}) {
      W cut(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(keep));
      bitw::WriteBytes(dir / name, bitw::EncodeFor(name, {"#Package: NW2A400FBG900"}, cut));
      cfg::NW2ParseBit p((dir / name).string());
      std::vector<cfg::RegPacket> regs;
      std::vector<std::string> lines;
      std::vector<cfg::BitPacket> packets;
      std::string out = bitw_test::Printed([&] {
        EXPECT_FALSE(p.GetRegPackets(regs)) << keep;
        EXPECT_FALSE(p.ParsePackets(lines, packets, false)) << keep;
      });
      EXPECT_NE(out.find("truncated"), std::string::npos) << out;
    }
  }
}

TEST(MalformedStreams, RandomDamageNeverCrashesOrHangs) {
  const W words = SampleStream();
  std::mt19937 rng(20240102);
  qn_test::TempDir dir;
  SetMessageFilter(MSG_PRG, 0);  // the damage is reported at length; not shown here
  for (int round = 0; round < 60; ++round) {
    W w = words;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      size_t at = 2 + rng() % (w.size() - 2);
      switch (rng() % 4) {
        case 0:
          w[at] ^= 1u << (rng() % 32);  // flipped bit (counts, registers, frames flag)
          break;
        case 1:
          w[at] = static_cast<uint32_t>(rng());  // garbage word
          break;
        case 2:
          w.resize(at);  // cut
          break;
        default:
          w[at] = 0x80000000u | (static_cast<uint32_t>(rng()) & 0x3FFFFFFFu);  // random command word
          break;
      }
      if (w.size() < 3) break;
    }
    const char* names[] = {"r.bit", "r.bin", "r.bas", "r.hex"};
    const char* name = names[round % 4];
    std::string content = bitw::EncodeFor(name, {"#Package: NW2A400FBG900"}, w);
    if (round % 7 == 3) content.resize(content.size() - 1 - rng() % 3);  // cut inside a word
    bitw::WriteBytes(dir / name, content);
    RunAllPasses((dir / name).string());
  }
  ClearMessageFilter(MSG_PRG);
}

}  // namespace
