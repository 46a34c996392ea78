// The newer-family configuration model of the simulated device, driven pin
// by pin in this process with streams made by the bitstream fixture writer:
// burst loads, DONE and the error bits, frame read-back in both read-back
// forms, compressed repeats, ERAM blocks and the frame-flip fault.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "config/packet/tests/bit_writer.h"
#include "jtag_chain.h"
#include "nw_config_engine.h"
#include "tap_driver.h"

namespace {

using probehost::JtagChain;
using probehost::NwConfigEngine;
using qn_test::Tap;

constexpr uint32_t kDone = 1u << NwConfigEngine::kDoneBit;
constexpr uint32_t kCrcError = 1u << NwConfigEngine::kCrcErrorBit;

// One device of a part name, the newer-family model behind it.
struct Bench {
  JtagChain chain;
  Tap tap{chain};
  NwConfigEngine* nw = nullptr;
  explicit Bench(const std::string& part, const std::string& extra = "") {
    std::string error;
    EXPECT_TRUE(chain.LoadJsonText(R"({"devices":[{"device":")" + part + "\"" + extra + "}]}", error)) << error;
    nw = chain.nw(0);
    tap.Reset();
  }
  // IR 0x30, 0x3B, the stream's words (most significant bit first), 0x32.
  void Burst(const std::vector<uint32_t>& words) {
    tap.Ir(NwConfigEngine::kIrEnable);
    tap.Ir(NwConfigEngine::kIrBurst);
    tap.Dr(words.size() * 32, [&](size_t i) { return (words[i / 32] >> (31 - i % 32)) & 1u; });
    tap.Ir(NwConfigEngine::kIrDisable);
  }
  // IR `instr`, then a DR scan of the words, each low bit first (the SVF
  // text of the scan read right to left).
  std::vector<uint8_t> Words(uint32_t instr, const std::vector<uint32_t>& words) {
    tap.Ir(instr);
    return tap.Dr(words.size() * 32, [&](size_t i) { return (words[i / 32] >> (i % 32)) & 1u; });
  }
  void Address(uint32_t addr, size_t bits) {
    tap.Ir(NwConfigEngine::kIrAddress);
    tap.Dr(bits, [&](size_t i) { return (addr >> i) & 1u; });
  }
  // IR 0x21 with an address scan of `bits`, then IR 0x23 and `n` bits out.
  std::vector<uint8_t> ReadFrame(uint32_t addr, size_t bits, size_t n) {
    tap.Ir(NwConfigEngine::kIrReadEnable);
    tap.Ir(NwConfigEngine::kIrAddress);
    tap.Dr(bits, [&](size_t i) { return (addr >> i) & 1u; });
    tap.Ir(NwConfigEngine::kIrReadFrame);
    auto out = tap.DrZeros(n);
    tap.Ir(NwConfigEngine::kIrDisable);
    return out;
  }
};

// The head of every stream: fill, the bus-width words, fill, sync.
bitw::WordStream Head() {
  bitw::WordStream s;
  s.Fill(2).Word(0x000000AA).Word(0x11220044).Fill(3).Sync().Noop(2);
  return s;
}

// The read-back bits of a frame: word 0 first, low bit first; KV7000 puts
// nine 0 bits before word 0 and one 0 bit after it.
std::vector<uint8_t> ReadBackForm(const std::vector<uint32_t>& f, bool kv7000) {
  std::vector<uint8_t> bits;
  auto put = [&](uint32_t w) {
    for (int k = 0; k < 32; ++k) bits.push_back((w >> k) & 1u);
  };
  if (kv7000) bits.assign(9, 0);
  for (size_t i = 0; i < f.size(); ++i) {
    put(f[i]);
    if (kv7000 && i == 0) bits.push_back(0);
  }
  return bits;
}

struct Family {
  const char* part;
  uint32_t words;     // frame words
  size_t addr_bits;   // 0x21 scan
  size_t read_bits;   // 0x23 scan
};
const Family kFamilies[] = {
    {"NW2A100BG256", 81, 23, 2592},
    {"NW2A400FBG900", 81, 23, 2592},
    {"KD4A90BG484", 81, 23, 2592},
    {"NW3A106FG676", 91, 25, 2922},
};

TEST(NwConfigEngine, BurstLoadRaisesDoneStoresFramesByAddressAndReadsBack) {
  for (const Family& fam : kFamilies) {
    SCOPED_TRACE(fam.part);
    Bench b(fam.part);
    ASSERT_NE(b.nw, nullptr);
    ASSERT_EQ(b.nw->words_per_frame(), fam.words);
    ASSERT_GT(b.nw->frame_count(), 4u);
    // Three frames from the second address of the table on.
    const auto& addrs = b.nw->frame_addresses();
    const std::vector<std::vector<uint32_t>> frames = {bitw::PatternFrame(1, fam.words),
                                                       bitw::PatternFrame(2, fam.words),
                                                       bitw::PatternFrame(3, fam.words)};
    auto s = Head();
    s.Idcode(b.nw->idcode()).Asr(addrs[1]).Frames(frames).Cmd(5).Noop(4);
    EXPECT_EQ(b.tap.Word(NwConfigEngine::kIrStatus0) & kDone, 0u);
    b.Burst(s.words());
    EXPECT_EQ(b.tap.Word(NwConfigEngine::kIrStatus0) & kDone, kDone);
    EXPECT_EQ(b.tap.Word(NwConfigEngine::kIrStatus1) & kCrcError, 0u);
    EXPECT_TRUE(b.chain.done(0));
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(b.nw->Frame(addrs[1 + i]), frames[i]) << i;
    EXPECT_EQ(b.nw->Frame(addrs[0]), std::vector<uint32_t>(fam.words, 0));
    EXPECT_EQ(b.ReadFrame(addrs[2], fam.addr_bits, fam.read_bits), ReadBackForm(frames[1], fam.words == 91));
    // DONE outlives TAP resets.
    b.tap.Reset();
    EXPECT_EQ(b.tap.Word(NwConfigEngine::kIrStatus0) & kDone, kDone);
  }
}

TEST(NwConfigEngine, LoadsThatMustNotRaiseDone) {
  struct Case {
    const char* what;
    bool wrong_idcode, bad_packet_crc, bad_frame_crc, no_start;
    bool crc_error;  // status 1 bit 1 afterwards
  } cases[] = {
      {"a CRC word that does not match its packet", false, true, false, false, true},
      {"a frame closed by a wrong CRC word", false, false, true, false, true},
      {"a stream for another device", true, false, false, false, false},
      {"no start command", false, false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b("NW2A400FBG900");
    const auto& addrs = b.nw->frame_addresses();
    auto s = Head();
    s.Idcode(c.wrong_idcode ? b.nw->idcode() ^ 0x10u : b.nw->idcode());
    s.Asr(addrs[0]);
    s.Frames({bitw::PatternFrame(4)}, c.bad_frame_crc ? 1 : 2);
    std::vector<uint32_t> w = s.words();
    if (c.bad_frame_crc) w.back() = 0x12345678;  // where the NOOP closing word stood
    bitw::WordStream tail;
    tail.Cmd(c.no_start ? 0 : 5).Noop(2);
    w.insert(w.end(), tail.words().begin(), tail.words().end());
    if (c.bad_packet_crc) {
      // The ASR packet: header, address, CRC.
      for (size_t i = 0; i + 2 < w.size(); ++i)
        if (w[i] == bitw::Command(1, 1, false, 2) && w[i + 1] == addrs[0]) w[i + 2] ^= 1u;
    }
    b.Burst(w);
    EXPECT_EQ(b.tap.Word(NwConfigEngine::kIrStatus0) & kDone, 0u);
    EXPECT_EQ(b.tap.Word(NwConfigEngine::kIrStatus1) & kCrcError, c.crc_error ? kCrcError : 0u);
    // The error bit latches until 0x61 (or a restart); a good load then raises DONE.
    b.tap.Ir(NwConfigEngine::kIrResetCrc);
    EXPECT_EQ(b.tap.Word(NwConfigEngine::kIrStatus1) & kCrcError, 0u);
    auto good = Head();
    good.Idcode(b.nw->idcode()).Asr(addrs[0]).Frames({bitw::PatternFrame(4)}).Cmd(5);
    b.Burst(good.words());
    EXPECT_EQ(b.tap.Word(NwConfigEngine::kIrStatus0) & kDone, kDone);
  }
}

TEST(NwConfigEngine, CompressedRepeats) {
  Bench b("NW2A400FBG900");
  const auto& a = b.nw->frame_addresses();
  const auto f1 = bitw::PatternFrame(1), f2 = bitw::PatternFrame(2), f3 = bitw::PatternFrame(3);
  // Right after a frame packet an SMFW packet repeats the packet's frames at
  // the addresses that follow; after an ASR packet it repeats the last frame once.
  auto s = Head();
  s.Idcode(b.nw->idcode()).Asr(a[0]).Frames({f1, f2}).Smfw().Smfw();
  s.Asr(a[10]).Frames({f3}).Asr(a[20]).Smfw().Cmd(5);
  b.Burst(s.words());
  EXPECT_TRUE(b.nw->done());
  const std::vector<std::vector<uint32_t>> want = {f1, f2, f1, f2, f1, f2};
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(b.nw->Frame(a[i]), want[i]) << i;
  EXPECT_EQ(b.nw->Frame(a[10]), f3);
  EXPECT_EQ(b.nw->Frame(a[11]), std::vector<uint32_t>(81, 0));
  EXPECT_EQ(b.nw->Frame(a[20]), f3);
}

TEST(NwConfigEngine, EramBlocksAndReadRequestsOfTheStream) {
  Bench b("NW2A400FBG900");
  std::vector<uint32_t> block(1024);
  for (size_t i = 0; i < block.size(); ++i) block[i] = 0xA5000000u + static_cast<uint32_t>(i);
  const uint32_t eram_addr = (1028u << 12) | 0x123u;
  const auto& a = b.nw->frame_addresses();
  const auto f = bitw::PatternFrame(9);
  auto s = Head();
  s.Idcode(b.nw->idcode()).Asr(a[5]).Frames({f}).AxisEram(eram_addr, 0x0400, block).Cmd(5);
  b.Burst(s.words());
  EXPECT_TRUE(b.nw->done());
  EXPECT_EQ(b.nw->Eram(0x0400), block);
  EXPECT_TRUE(b.nw->Eram(0x0401).empty());
  // Bus words of a read-back: CMD 2, the address, a DSR read of one frame,
  // then an ERAM read; the model answers with the frame and the block.
  b.chain.AddFrameFlip(a[5], 3, 7);
  b.chain.AddEramFlip(0x0400, 1023, 0);
  bitw::WordStream r;
  r.Sync().Cmd(2).Noop().Asr(a[5]).Noop().Word(0xA0280001u);
  r.Word(0xA1B00400u).Word(eram_addr).Word(0x0400);
  for (uint32_t w : r.words()) b.nw->FeedWord(w);
  std::vector<uint32_t> want = f;
  want[3] ^= 1u << 7;
  std::vector<uint32_t> want_block = block;
  want_block[1023] ^= 1u;
  want.insert(want.end(), want_block.begin(), want_block.end());
  EXPECT_EQ(b.nw->TakeReadWords(), want);
  // The stored frame keeps what was written; only the read-back is upset.
  EXPECT_EQ(b.nw->Frame(a[5]), f);
}

// The sync word, then the frame's words: a 0x22 frame scan.
std::vector<uint32_t> FrameScan(const std::vector<uint32_t>& f) {
  std::vector<uint32_t> w{NwConfigEngine::kSyncWord};
  w.insert(w.end(), f.begin(), f.end());
  return w;
}

TEST(NwConfigEngine, JtagLoadsByAddressAndFrameScans) {
  for (const Family& fam : kFamilies) {
    SCOPED_TRACE(fam.part);
    Bench b(fam.part);
    const auto& a = b.nw->frame_addresses();
    const auto f1 = bitw::PatternFrame(1, fam.words), f2 = bitw::PatternFrame(2, fam.words);
    // One address, two frame scans (the address steps), 0x71, then 0x32.
    b.tap.Ir(NwConfigEngine::kIrEnable);
    b.Address(a[3], fam.addr_bits);
    b.Words(NwConfigEngine::kIrWriteFrame, FrameScan(f1));
    b.Words(NwConfigEngine::kIrWriteFrame, FrameScan(f2));
    b.tap.Ir(NwConfigEngine::kIrProgramDone);
    EXPECT_FALSE(b.nw->done());
    b.tap.Ir(NwConfigEngine::kIrDisable);
    EXPECT_TRUE(b.nw->done());
    EXPECT_EQ(b.nw->Frame(a[3]), f1);
    EXPECT_EQ(b.nw->Frame(a[4]), f2);
    // A frame scan that does not begin with the sync word writes nothing.
    b.tap.Ir(NwConfigEngine::kIrEnable);
    b.Address(a[3], fam.addr_bits);
    b.Words(NwConfigEngine::kIrWriteFrame, f2);
    b.tap.Ir(NwConfigEngine::kIrDisable);
    EXPECT_EQ(b.nw->Frame(a[3]), f1);
  }
}

TEST(NwConfigEngine, OneFrameRewriteOnAConfiguredDeviceKeepsDoneAndTheCrcError) {
  for (bool crc_error : {false, true}) {
    Bench b("NW2A400FBG900", crc_error ? R"(,"crc_error":true)" : "");
    const auto& a = b.nw->frame_addresses();
    auto s = Head();
    s.Idcode(b.nw->idcode()).Asr(a[0]).Frames({bitw::PatternFrame(1), bitw::PatternFrame(2)}).Cmd(5);
    b.tap.Ir(NwConfigEngine::kIrResetCrc);
    b.Burst(s.words());
    ASSERT_TRUE(b.nw->done());
    if (crc_error) b.nw->SetCrcError(true);
    std::vector<uint32_t> changed = bitw::PatternFrame(2);
    changed[2] ^= 1u << 31;
    b.tap.Ir(NwConfigEngine::kIrEnable);
    b.Address(a[1], 23);
    b.Words(NwConfigEngine::kIrWriteFrame, FrameScan(changed));
    b.tap.Ir(NwConfigEngine::kIrProgramDone);
    b.tap.Ir(NwConfigEngine::kIrDisable);
    EXPECT_TRUE(b.nw->done());
    EXPECT_EQ(b.nw->crc_error(), crc_error);
    EXPECT_EQ(b.nw->Frame(a[0]), bitw::PatternFrame(1));
    EXPECT_EQ(b.nw->Frame(a[1]), changed);
  }
}

TEST(NwConfigEngine, EramAndAxisByJtagReadWithTheGapOfTheDie) {
  struct Case {
    const char* part;
    uint32_t wid;
    uint32_t gap;  // read-back scan of 32768 + gap bits
  } cases[] = {
      {"KD4A90BG484", 0x0400, 10},   {"KD4A90BG484", 0x0600, 6}, {"NW2A400FBG900", 0x0C05, 7},
      {"NW2A400FBG900", 0x0A05, 6},  {"NW2P35FBG484", 0x0C05, 6}, {"NW3A106FG676", 0x0C05, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.part) + " " + std::to_string(c.wid));
    Bench b(c.part);
    b.chain.AddEramFlip(c.wid, 1, 4);
    std::vector<uint32_t> block(1024);
    for (size_t i = 0; i < block.size(); ++i) block[i] = 0x10000u * static_cast<uint32_t>(i) + 0x5A5u;
    const uint32_t eram_addr = 0x00404009u;
    // Write: command (sync, address, WID), then sync, three fillers, the block.
    b.tap.Ir(0x31);
    b.Words(NwConfigEngine::kIrAxisCmd, {NwConfigEngine::kSyncWord, eram_addr, c.wid});
    std::vector<uint32_t> data{NwConfigEngine::kSyncWord, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    data.insert(data.end(), block.begin(), block.end());
    b.Words(NwConfigEngine::kIrAxisData, data);
    EXPECT_EQ(b.nw->Eram(c.wid), block);
    EXPECT_EQ(b.nw->EramGap(c.wid), c.gap);
    // Read: word 0, the gap, words 1 to 1023 (with the upset bit).
    b.Words(NwConfigEngine::kIrAxisCmd, {NwConfigEngine::kSyncWord, eram_addr | 0x40000000u, c.wid});
    b.tap.Ir(NwConfigEngine::kIrAxisRead);
    const auto bits = b.tap.DrZeros(32768 + c.gap);
    std::vector<uint8_t> want;
    for (size_t i = 0; i < block.size(); ++i) {
      const uint32_t w = i == 1 ? block[i] ^ (1u << 4) : block[i];
      for (int k = 0; k < 32; ++k) want.push_back((w >> k) & 1u);
      if (i == 0) want.insert(want.end(), c.gap, 0);
    }
    EXPECT_EQ(bits, want);
  }
  // Another slave: the register and its value.
  Bench b("NW2A400FBG900");
  b.Words(NwConfigEngine::kIrAxisCmd, {NwConfigEngine::kSyncWord, 0x2005u, 0x10u});
  b.Words(NwConfigEngine::kIrAxisData, {NwConfigEngine::kSyncWord, 0xDEADBEEFu});
  EXPECT_EQ(b.nw->AxisRegister(0x005, 0x10), 0xDEADBEEFu);
}

TEST(NwConfigEngine, Kv7000GcapCapturesFromTheChainFile) {
  std::string cells(960, '0');
  cells[0] = cells[5] = cells[959] = '1';
  Bench b("NW3A106FG676", R"(,"gcap":{"0x00820280":")" + cells + "\"}");
  auto capture = [&](uint32_t addr) {
    b.tap.Ir(NwConfigEngine::kIrReadEnable);
    b.Address(addr, 25);
    b.tap.Ir(NwConfigEngine::kIrReadFrame);
    auto out = b.tap.DrZeros(960);
    b.tap.Ir(NwConfigEngine::kIrDisable);
    return out;
  };
  const auto got = capture(0x00820280);
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], cells[i] == '1' ? 1 : 0) << i;
  EXPECT_EQ(capture(0x01020280), std::vector<uint8_t>(960, 0));  // type 2, nothing given
  // A chain file with bad capture text is refused.
  JtagChain chain;
  std::string error;
  EXPECT_FALSE(chain.LoadJsonText(R"({"devices":[{"device":"NW3A106FG676","gcap":{"0x00820280":"012"}}]})", error));
  EXPECT_FALSE(chain.LoadJsonText(R"({"devices":[{"device":"NW2A400FBG900","gcap":{"0x0":"0"}}]})", error));
}

TEST(NwConfigEngine, FrameFlipUpsetsOneReadBackBitAndOutlivesChainLoads) {
  JtagChain chain;
  chain.AddFrameFlip(0x00000003, 40, 5);
  std::string error;
  ASSERT_TRUE(chain.LoadJsonText(R"({"devices":[{"device":"NW2A100BG256","done":true}]})", error)) << error;
  Tap tap{chain};
  tap.Reset();
  EXPECT_TRUE(chain.done(0));
  tap.Ir(NwConfigEngine::kIrReadEnable);
  tap.Ir(NwConfigEngine::kIrAddress);
  tap.Dr(23, [](size_t i) { return (3u >> i) & 1u; });
  tap.Ir(NwConfigEngine::kIrReadFrame);
  const auto bits = tap.DrZeros(2592);
  for (size_t i = 0; i < bits.size(); ++i) EXPECT_EQ(bits[i], i == 40 * 32 + 5 ? 1 : 0) << i;
}

TEST(NwConfigEngine, ChainFileSelectsTheModelAndGivesStatus) {
  struct Case {
    const char* device;
    bool model;
  } cases[] = {{"\"NW2A400FBG900\"", true}, {"\"NW3A106FG676\"", true}, {"\"KD4A90BG484\"", true},
               {"\"nw2_100\"", true},       {"\"NW2A400FBG900\",\"config\":false", false},
               {"\"tr6_4\"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    JtagChain chain;
    std::string error;
    ASSERT_TRUE(chain.LoadJsonText(std::string(R"({"devices":[{"device":)") + c.device + "}]}", error)) << error;
    EXPECT_EQ(chain.nw(0) != nullptr, c.model);
    if (c.model) {
      EXPECT_NE(chain.bridge(0), nullptr);  // the flash behind 0x39
    }
  }
  // Status 0 comes from the chain file's register with DONE from the model.
  Bench b("NW2A400FBG900", R"(,"registers":{"status0":"0x8000001C"},"crc_error":true)");
  EXPECT_EQ(b.tap.Word(NwConfigEngine::kIrStatus0), 0x8000001Cu);
  EXPECT_EQ(b.tap.Word(NwConfigEngine::kIrStatus1) & kCrcError, kCrcError);
  b.tap.Ir(NwConfigEngine::kIrErase);
  EXPECT_EQ(b.tap.Word(NwConfigEngine::kIrStatus0), 0x0000001Cu);
}

TEST(NwConfigEngine, FlipSpecs) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t a, w, b;
  } cases[] = {{"0x1a0505:10:31", true, 0x1a0505, 10, 31}, {"3:40:5", true, 3, 40, 5},
               {"0x20001:0x2:0x1F", true, 0x20001, 2, 31}, {"3:40:32", false, 0, 0, 0},
               {"3:4096:0", false, 0, 0, 0},               {"3:40", false, 0, 0, 0},
               {"x:1:1", false, 0, 0, 0},                  {"0x1FFFFFFFF:1:1", false, 0, 0, 0},
               {"1::1", false, 0, 0, 0},                   {"1:2:3:4", false, 0, 0, 0}};
  for (const Case& c : cases) {
    uint32_t a = 0, w = 0, b = 0;
    EXPECT_EQ(probehost::ParseFlipSpec(c.text, a, w, b), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(std::vector<uint32_t>({a, w, b}), std::vector<uint32_t>({c.a, c.w, c.b})) << c.text;
    }
  }
}

}  // namespace
