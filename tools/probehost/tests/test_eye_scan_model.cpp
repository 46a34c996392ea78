// The eye-scan model answering the read's register procedures: in memory
// (whole acquisitions and scans against the expected values), and the
// chain file's "eye" member.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "eye_procedures.h"
#include "eye_scan_model.h"
#include "jtag_chain.h"

namespace {

using probehost::EyeParams;
using probehost::EyeScanModel;

// The model on one PHY block, reached by full addresses.
struct Memory {
  EyeScanModel model;
  EyeScanModel::Store store;
  uint32_t block;
  Memory(const EyeParams& p, bool capture, uint32_t b = 0x181) : model(p, capture, {b}), block(b) {}
  qn_test::EyePhy Phy(uint32_t base) {
    qn_test::EyePhy phy;
    phy.base = base;
    phy.read = [this](uint32_t a, uint32_t& v) {
      v = model.Read(store, block, a);
      return true;
    };
    phy.write = [this](uint32_t a, uint32_t v) {
      model.Write(store, block, a, v);
      return true;
    };
    return phy;
  }
};

uint32_t CaptureBase(int lane) { return static_cast<uint32_t>(lane + 1) << 25; }
uint32_t CounterBase(int lane) { return static_cast<uint32_t>(lane) << 12; }

// ---------------------------------------------------------------- capture

// Every capture layout, rate and lane: the rows the procedures assemble are
// the stream's, value c of row r being sample r*N + c (0 past N).
TEST(EyeScanModel, CaptureAcquisitionsAssembleTheModelsStream) {
  struct Case {
    const char* what;
    uint32_t abn, osm;
    int lane;
    enum { kAdc, kDc, kFfe } mode;
    int depth;
  };
  const Case cases[] = {
      {"ADC, N 32, lane 0", 3, 0, 0, Case::kAdc, 400},
      {"DC_offset, N 16, lane 2", 3, 1, 2, Case::kDc, 200},
      {"ADC, N 4, lane 3", 0, 0, 3, Case::kAdc, 60},
      {"ADC, N 64 (rows of 32 of it)", 4, 0, 1, Case::kAdc, 40},
      {"FFE, N 32, depth 201", 3, 0, 0, Case::kFfe, 201},
      {"FFE, N 8, lane 1", 1, 0, 1, Case::kFfe, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EyeParams p;
    p.seed = 11;
    p.active_branch_nt = c.abn;
    p.oversample_mode_a = c.osm;
    Memory mem(p, true);
    qn_test::EyePhy phy = mem.Phy(CaptureBase(c.lane));
    uint32_t abn = 0, osm = 0;
    ASSERT_TRUE(phy.ReadBit(0x978, abn, 3, 1));
    ASSERT_TRUE(phy.ReadBit(0x978, osm, 1, 5));
    EXPECT_EQ(abn, c.abn);
    EXPECT_EQ(osm, c.osm);
    std::vector<std::vector<double>> rows;
    if (c.mode == Case::kFfe) ASSERT_TRUE(phy.Ffe(c.depth, rows));
    else ASSERT_TRUE(phy.Capture(c.mode == Case::kAdc, c.depth / 2, rows));
    const size_t want = c.mode == Case::kFfe ? 25 * static_cast<size_t>((c.depth + 24) / 25) : size_t(c.depth / 2) * 2;
    ASSERT_EQ(rows.size(), want);
    for (const auto& r : rows) ASSERT_EQ(r.size(), 32u);
    EXPECT_EQ(rows, probehost::ExpectedCaptureRows(p, want, c.lane));
    const int n = probehost::EyeSampleLanes(p);
    for (int col = n; col < 32; ++col) EXPECT_EQ(rows[0][col], 0.0);
    // A second acquisition starts the stream afresh.
    std::vector<std::vector<double>> again;
    if (c.mode == Case::kFfe) ASSERT_TRUE(phy.Ffe(25, again));
    else ASSERT_TRUE(phy.Capture(c.mode == Case::kAdc, 1, again));
    EXPECT_EQ(again[0], rows[0]);
  }
}

// The stream is what the parameters say: two clusters at +-A around each
// sample lane's own offset, scaled by its gain, within nine bits.
TEST(EyeScanModel, StreamIsNrzAroundEachLanesOffsetAndGain) {
  EyeParams p;
  p.noise = 0;
  p.offset = {10, -20};
  p.gain = {1.0, 0.5};
  const auto s = probehost::ExpectedSampleStream(p, 32 * 500);
  int highs = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const int c = static_cast<int>(i % 32);
    const double off = c % 2 ? -20 : 10, g = c % 2 ? 0.5 : 1.0;
    const bool high = s[i] > off;
    highs += high;
    EXPECT_EQ(s[i], static_cast<int>(std::lround(off + (high ? 1 : -1) * g * 100))) << i;
  }
  EXPECT_NEAR(highs, 8000, 400);  // PRBS: about as many ones as zeros
  // Noise and clamping: a loud stream stays inside nine bits and reaches both ends.
  EyeParams loud;
  loud.amplitude = 250;
  loud.noise = 40;
  const auto l = probehost::ExpectedSampleStream(loud, 20000, 1);
  EXPECT_EQ(*std::min_element(l.begin(), l.end()), -256);
  EXPECT_EQ(*std::max_element(l.begin(), l.end()), 255);
  // Lanes and seeds draw their own streams.
  EXPECT_NE(probehost::ExpectedSampleStream(p, 64, 0), probehost::ExpectedSampleStream(p, 64, 1));
  EyeParams other = p;
  other.seed = 2;
  EXPECT_NE(probehost::ExpectedSampleStream(p, 64), probehost::ExpectedSampleStream(other, 64));
}

// Done reads 1 after `done_after` reads of 0; the buffer is read only then;
// done never and a capture without its set-up never finish.
TEST(EyeScanModel, CaptureDoneAfterItsReads) {
  EyeParams p;
  p.done_after = 7;
  Memory mem(p, true);
  qn_test::EyePhy phy = mem.Phy(CaptureBase(0));
  std::vector<std::vector<double>> rows;
  std::vector<int> reads;
  ASSERT_TRUE(phy.Capture(true, 3, rows, &reads));
  EXPECT_EQ(reads, (std::vector<int>{8, 8, 8}));

  EyeParams never = p;
  never.done_never = true;
  Memory stuck(never, true);
  qn_test::EyePhy s = stuck.Phy(CaptureBase(1));
  rows.clear();
  EXPECT_FALSE(s.Capture(true, 1, rows));
  uint32_t w = 1;
  ASSERT_TRUE(s.ReadVal(0x048, w));
  EXPECT_EQ(w, 0u);

  // Start without the set-up bits: no capture runs.
  Memory bare(EyeParams{}, true);
  qn_test::EyePhy b = bare.Phy(CaptureBase(0));
  ASSERT_TRUE(b.WriteBit(0x040, 1, 1, 0));
  EXPECT_FALSE(b.WaitCaptureDone(100));
  EXPECT_EQ(bare.model.Captures(0x181, 0), 0u);
}

// The buffer words carry the fields where the read unpacks them and -256
// where it does not look.
TEST(EyeScanModel, BufferWordsPackNineBitFields) {
  EyeParams p;
  p.seed = 3;
  Memory mem(p, true);
  qn_test::EyePhy phy = mem.Phy(CaptureBase(2));
  ASSERT_TRUE(phy.WriteBit(0x09C, 1, 1, 1) && phy.WriteBit(0x138, 1, 1, 8) && phy.WriteBit(0x03C, 3, 4, 0) &&
              phy.WriteBit(0x044, 28, 5, 16) && phy.WriteBit(0x044, 2, 2, 0) && phy.WriteBit(0x040, 1, 1, 0) &&
              phy.WaitCaptureDone());
  const auto rows = probehost::ExpectedCaptureRows(p, 2, 2);
  auto word = [&](uint32_t j) {
    uint32_t w = 0;
    EXPECT_TRUE(phy.WriteBit(0x044, j, 13, 2) && phy.ReadVal(0x048, w));
    return w;
  };
  auto f9 = [](double v) { return static_cast<uint32_t>(static_cast<int>(v)) & 0x1FFu; };
  EXPECT_EQ(word(3), f9(rows[0][0]) | f9(rows[0][1]) << 9 | f9(rows[0][2]) << 18);
  EXPECT_EQ(word(13), f9(rows[0][30]) | f9(rows[0][31]) << 9 | 0x100u << 18);
  EXPECT_EQ(word(17), f9(rows[1][0]) | f9(rows[1][1]) << 9 | f9(rows[1][2]) << 18);
  for (uint32_t j : {0u, 2u, 14u, 16u, 28u, 31u}) EXPECT_EQ(word(j), 0x04020100u) << j;
}

// ---------------------------------------------------------------- counters

// Whole scans with either step set-up: the words the measurement waits
// collect are the model's, in read order, and the phase comes home.
TEST(EyeScanModel, CounterScanGivesTheExpectedWords) {
  struct Case {
    const char* what;
    uint32_t step260, dbl294;
  };
  const Case cases[] = {{"steps 1, single", 0, 0}, {"steps 2, double: span 192", 0x2, 1}, {"steps 4", 0x12, 0}};
  EyeParams p;
  p.ready_after = 1;
  p.center_x = 3;
  p.center_y = -10;
  const std::vector<uint32_t> want = probehost::ExpectedCounterWords(p);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Memory mem(p, false, 0x482);
    qn_test::EyePhy phy = mem.Phy(CounterBase(1));
    ASSERT_TRUE(phy.WriteVal(0x260, c.step260) && phy.WriteVal(0x294, c.dbl294));
    ASSERT_TRUE(phy.WriteVal(0x2C8, 0x12340000) && phy.WriteVal(0x240, 0xAB00));  // other bits kept
    std::vector<uint32_t> words;
    ASSERT_TRUE(phy.Dfe(17, words));
    ASSERT_EQ(words.size(), size_t(probehost::kEyeCounterWords));
    EXPECT_EQ(words, want);
    EXPECT_EQ(mem.model.Phase(0x482, 1), 0);
  }
}

// A scan stopped in the middle of a pass (phase far left, 0x2C8 bit 16
// left set) does not spoil the next one.
TEST(EyeScanModel, ScanAfterAStoppedScanIsWhole) {
  EyeParams p;
  Memory mem(p, false, 0x400);
  for (uint64_t stop : {60ull, 5000ull, 30011ull}) {
    SCOPED_TRACE(stop);
    qn_test::EyePhy phy = mem.Phy(CounterBase(0));
    phy.stop_after = stop;
    std::vector<uint32_t> words;
    EXPECT_FALSE(phy.Dfe(10, words));
    phy.stop_after = 0;
    words.clear();
    ASSERT_TRUE(phy.Dfe(10, words));
    EXPECT_EQ(words, probehost::ExpectedCounterWords(p));
  }
}

// The eye: fields 0 inside |x| <= w(1 - |y|/h), else min(9, 1 + floor(k d));
// never 31 nor a read depth; the map's middle row and column open by the
// documented width and height.
TEST(EyeScanModel, CounterEyeShape) {
  EyeParams p;  // w 20, h 100, k 0.25
  EXPECT_EQ(probehost::ExpectedCounterWord(p, 4, 47, 0), 0u);
  EXPECT_EQ(probehost::ExpectedCounterWord(p, 5, 48, 0), 0u);
  // Column 0, code 0: x = -47.5, bound 19.9, d = 27.6: 1 + 6 = 7 in each field.
  EXPECT_EQ(probehost::ExpectedCounterWord(p, 6, 0, 0), 7u * 0x8421u);
  EXPECT_EQ(probehost::ExpectedCounterWord(p, 7, 0, 255), 9u * 0x8421u);
  // Just outside the edge: 1.
  EXPECT_EQ(probehost::ExpectedCounterWord(p, 4, 47.5 + 20.5, 0), 1u * 0x8421u);
  for (uint32_t w : probehost::ExpectedCounterWords(p))
    for (int m = 0; m < 4; ++m) ASSERT_LE((w >> (5 * m)) & 31u, 9u);
  const auto map = probehost::ExpectedCounterMap(p);
  ASSERT_EQ(map.size(), 512u);
  ASSERT_EQ(map[0].size(), 96u);
  // Row 256 (code 0 of passes 4 and 6): |x| <= 19.9: columns 28..67.
  EXPECT_EQ(probehost::EyeWidthCells(p), 40);
  for (int j = 0; j < 96; ++j) EXPECT_EQ(map[256][j] == 0, j >= 28 && j <= 67) << j;
  // Column 48 (x = 0.5): |y| <= 97.5: rows 158..353.
  EXPECT_EQ(probehost::EyeHeightCells(p), 196);
  EXPECT_EQ(map[0][0], 8.0 * 511);  // eight fields of 9
  EXPECT_EQ(map[256][0], 8.0 * 127);
  // Mirror symmetry about the middle for a centred eye.
  for (int r = 0; r < 512; ++r) ASSERT_EQ(map[r][10], map[511 - r][85]);
}

// Ready after `ready_after` reads; never with the fault; no start without
// the counter enable; the status bits cannot be written.
TEST(EyeScanModel, CounterReadyAfterItsReads) {
  EyeParams p;
  p.ready_after = 4;
  Memory mem(p, false, 0x400);
  qn_test::EyePhy phy = mem.Phy(CounterBase(3));
  ASSERT_TRUE(phy.WriteVal(0x2C8, 0x10000));  // not enabled: nothing starts
  std::vector<uint32_t> out;
  EXPECT_FALSE(phy.WaitDfeCount(out, 100));
  ASSERT_TRUE(phy.WriteBit(0x18C, 1, 1, 0) && phy.WriteBit(0x230, 4, 3, 4));
  ASSERT_TRUE(phy.WriteVal(0x240, 0) && phy.WriteVal(0x2C8, 0x10000));
  int reads = 0;
  ASSERT_TRUE(phy.WaitDfeCount(out, 100, &reads));
  EXPECT_EQ(reads, 5);
  // Phase 0 is column 48 (of -48 .. 47): inside.
  EXPECT_EQ(out.back(), probehost::ExpectedCounterWord(p, 4, 48, 0));
  ASSERT_TRUE(phy.WriteVal(0x18C, 0xFFFFFFFF));
  uint32_t v = 0;
  ASSERT_TRUE(phy.ReadVal(0x18C, v));
  EXPECT_EQ(v & 0xF00000FBu, 0xF00000FBu);

  EyeParams never = p;
  never.ready_never = true;
  Memory stuck(never, false, 0x400);
  qn_test::EyePhy s = stuck.Phy(CounterBase(0));
  ASSERT_TRUE(s.WriteBit(0x18C, 1, 1, 0) && s.WriteVal(0x2C8, 0x10000));
  EXPECT_FALSE(s.WaitDfeCount(out, 40000));
}

// The phase column follows the 7-bit writes unwrapped, well past +-64.
TEST(EyeScanModel, PhaseIsUnwrappedFromTheSevenBitWrites) {
  Memory mem(EyeParams{}, false, 0x400);
  qn_test::EyePhy phy = mem.Phy(CounterBase(2));
  ASSERT_TRUE(phy.WriteBit(0x230, 4, 3, 4));
  for (int x = 0; x >= -192; x -= 2) ASSERT_TRUE(phy.WriteBit(0x2E0, static_cast<uint32_t>(x), 7, 0));
  EXPECT_EQ(mem.model.Phase(0x400, 2), -192);
  for (int x = -192; x <= 300; x += 4) ASSERT_TRUE(phy.WriteBit(0x2E0, static_cast<uint32_t>(x), 7, 0));
  EXPECT_EQ(mem.model.Phase(0x400, 2), 300);
  uint32_t v = 0;
  ASSERT_TRUE(phy.ReadBit(0x2E0, v, 7, 0));
  EXPECT_EQ(v, 300u & 0x7F);
  // A pass write takes the phase afresh from the register's seven bits.
  ASSERT_TRUE(phy.WriteBit(0x2E0, static_cast<uint32_t>(-5), 7, 0));
  ASSERT_TRUE(phy.WriteBit(0x230, 5, 3, 4));
  EXPECT_EQ(mem.model.Phase(0x400, 2), -5);
}

// Addresses outside the lanes, and blocks that are not the die's PHYs, are
// the plain store.
TEST(EyeScanModel, OtherAddressesAreThePlainStore) {
  EyeParams p;
  EyeScanModel capture(p, true, {0x181});
  EyeScanModel::Store store;
  store[(uint64_t(0x181) << 32) | 0x978] = 0xFFFFFFFF;
  EXPECT_EQ(capture.Read(store, 0x181, 0x978), 0xFFFFFFFFu);  // lane base 0 is no lane
  EXPECT_EQ(capture.Read(store, 0x181, 0x2000978), 0x6u);       // active_branch_nt 3
  EXPECT_EQ(capture.Read(store, 0x182, 0x2000978), 0u);         // another block
  EXPECT_EQ(capture.Read(store, 0x181, 0xA000978), 0u);         // past lane 3
  EyeScanModel counter(p, false, {0x400});
  EXPECT_EQ(counter.Read(store, 0x400, 0x3978), 0x6u);
  EXPECT_EQ(counter.Read(store, 0x400, 0x4978), 0u);
  counter.Write(store, 0x400, 0x4010, 7);
  EXPECT_EQ(counter.Read(store, 0x400, 0x4010), 7u);
}

// ---------------------------------------------------------------- chain file

TEST(EyeScanModel, ChainFileMember) {
  EyeParams p;
  std::string error;
  ASSERT_TRUE(probehost::ParseEyeParamsJson(
      R"({"seed": "0x10", "amplitude": 80, "offset": [1, -2.5], "gain": 0.9, "noise": 0,
          "active_branch_nt": 5, "oversample_mode_a": 1, "done_after": 4, "ready_after": 2,
          "half_width": 12.5, "half_height": 60, "slope": 1, "center_x": -2, "center_y": 3,
          "done_never": true, "ready_never": false})",
      p, error))
      << error;
  EXPECT_EQ(p.seed, 16u);
  EXPECT_EQ(p.offset, (std::vector<double>{1, -2.5}));
  EXPECT_EQ(p.gain, (std::vector<double>{0.9}));
  EXPECT_EQ(p.active_branch_nt, 5u);
  EXPECT_TRUE(p.done_never);
  EXPECT_EQ(p.Offset(3), -2.5);
  EyeParams back;
  ASSERT_TRUE(probehost::ParseEyeParamsJson(probehost::EyeParamsJson(p), back, error)) << error;
  EXPECT_EQ(probehost::EyeParamsJson(back), probehost::EyeParamsJson(p));
  EXPECT_EQ(probehost::ExpectedCaptureRows(back, 3), probehost::ExpectedCaptureRows(p, 3));

  const char* bad[] = {R"({"sed": 1})",          R"({"active_branch_nt": 8})", R"({"oversample_mode_a": 2})",
                       R"({"half_height": 0})",  R"({"noise": -1})",           R"({"done_after": "x"})",
                       R"({"offset": []})",      R"({"gain": [1, "a"]})",      R"({"done_never": "yes"})",
                       R"({"amplitude": {"a": 1}})"};
  for (const char* text : bad) {
    error.clear();
    EXPECT_FALSE(probehost::ParseEyeParamsJson(text, p, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }

  struct Device {
    const char* json;
    bool ok;
  };
  const Device devices[] = {
      {R"({"devices":[{"device":"nw3_106","eye":{}}]})", true},
      {R"({"devices":[{"device":"nw2_100p","eye":{"seed":2}}]})", true},
      {R"({"devices":[{"device":"nw2_50p","eye":{}}]})", true},
      {R"({"devices":[{"device":"kd4_300p","eye":{"ready_never":true}}]})", true},
      {R"({"devices":[{"device":"nw2_100","eye":{}}]})", false},  // no eye scan on that die
      {R"({"devices":[{"device":"tr6_4","eye":{}}]})", false},
      {R"({"devices":[{"device":"nw2_100p","eye":{"slope":-1}}]})", false},
      {R"({"devices":[{"device":"nw2_100p","bridge":false,"eye":{}}]})", false},
  };
  for (const Device& d : devices) {
    probehost::JtagChain chain;
    error.clear();
    EXPECT_EQ(chain.LoadJsonText(d.json, error), d.ok) << d.json << ": " << error;
    if (d.ok) {
      ASSERT_NE(chain.regaccess(0), nullptr);
      EXPECT_NE(chain.regaccess(0)->eye(), nullptr);
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
}

}  // namespace
