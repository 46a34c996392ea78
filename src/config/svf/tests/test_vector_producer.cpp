// Rows made while they are played: the row sources give the same blocks as
// from the whole stream, the stream never holds more than a piece and a
// block, blocks reach the cable before the producer is done, and a play
// that ends early makes the producer stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "arch/open_constants.h"
#include "config/svf/cable_hold.h"
#include "config/svf/host_settings.h"
#include "config/svf/play_settings.h"
#include "config/svf/player.h"
#include "config/svf/stop_flag.h"
#include "config/svf/svf2vec.h"
#include "config/svf/usb_cable.h"
#include "config/svf/vector_producer.h"
#include "config/svf/vector_stream.h"
#include "jtag_chain.h"
#include "platform/usb_fake.h"

namespace {

VectorRowStream& Vectors() { return cfg::Svf2Vec::Instance()->Vectors(); }

// Piece k of a test scan: `cycles` cycles in shape k % 4 of a mixed set
// (pairs, three-row cycles, strobes), with a lone row pair written plainly
// after every third piece, so that pieces end inside packed blocks and
// plain characters.
// With `pairs_only` the cycles are pairs whose TDO is never compared.
uint64_t AppendPiece(size_t k, size_t cycles, bool pairs_only) {
  static const CycleShape kShapes[] = {CycleShape::kTck01, CycleShape::kStrobe, CycleShape::kTck010, CycleShape::kTck10};
  const CycleShape shape = pairs_only ? (k % 2 ? CycleShape::kStrobe : CycleShape::kTck01) : kShapes[k % 4];
  std::vector<uint8_t> codes(cycles);
  uint32_t x = static_cast<uint32_t>(k) * 2654435761u + 1;
  for (auto& c : codes) {
    x = x * 1103515245u + 12345u;
    const char tdi = "01X"[(x >> 16) % 3], tms = "01"[(x >> 20) % 2];
    const char tdo = pairs_only ? 'X' : "LHXr01"[(x >> 24) % 6];
    EXPECT_TRUE(PackCycleCode(tdi, tms, tdo, c));
  }
  const size_t before = Vectors().size();
  Vectors().AppendPackedCycles(shape, codes.data(), codes.size());
  if (k % 3 == 2) Vectors().AppendRaw(pairs_only ? "010X" "110X" : "0101" "1101");
  return Vectors().size() - before;
}

// Appends the test scan a piece per step; records the largest stream it
// saw and the cable blocks written when it stepped.
class TestScan final : public VectorProducer {
 public:
  TestScan(size_t pieces, size_t cycles, bool pairs_only) : pieces_(pieces), cycles_(cycles), pairs_only_(pairs_only) {
    // The total is known beforehand: made once on the side.
    for (size_t k = 0; k < pieces; ++k) total_ += AppendPiece(k, cycles, pairs_only);
    Vectors().clear();
  }
  bool Step() override {
    if (Done()) return false;
    largest_ = std::max(largest_, Vectors().size());
    if (on_step) on_step(made_);
    made_chars_ += AppendPiece(made_++, cycles_, pairs_only_);
    largest_ = std::max(largest_, Vectors().size());
    return true;
  }
  bool Done() const override { return made_ == pieces_; }
  uint64_t CharsToCome() const override { return total_ - made_chars_; }
  size_t made() const { return made_; }
  size_t largest() const { return largest_; }
  std::function<void(size_t)> on_step;

 private:
  size_t pieces_, cycles_;
  bool pairs_only_;
  size_t made_ = 0;
  uint64_t total_ = 0, made_chars_ = 0;
  size_t largest_ = 0;
};

struct Filled {
  std::vector<uint8_t> pins, check;
  uint64_t rows = 0;
};

Filled Drain(RowKind kind, size_t per_fill, bool packet) {
  Filled f;
  VecRowSource source(kind, nullptr);
  BlockForm form;
  form.packet = packet;
  form.reads_on_request = true;
  std::vector<uint8_t> pins(kBlockCycles), check(kBlockCycles), mask(kBlockCycles);
  for (;;) {
    const size_t n = source.Fill(form, per_fill, SourceBlock{pins.data(), check.data(), mask.data()});
    f.pins.insert(f.pins.end(), pins.begin(), pins.begin() + static_cast<long>(n));
    f.check.insert(f.check.end(), check.begin(), check.begin() + static_cast<long>(n));
    if (n < per_fill) break;
  }
  f.rows = source.RowsTaken();
  return f;
}

TEST(VectorProducer, RowsMadeAsTheyAreTakenFillLikeTheWholeStream) {
  struct Case {
    RowKind kind;
    size_t per_fill;
    bool packet;
  } cases[] = {{RowKind::kJtag, 1, false},           {RowKind::kJtag, 7, false},  {RowKind::kJtag, kBlockCycles, false},
               {RowKind::kSvf, kBlockCycles, false}, {RowKind::kJtag, 100, true}, {RowKind::kJtag, kBlockCycles, true},
               {RowKind::kSvf, kBlockCycles, true}};
  constexpr size_t kPieces = 12, kCycles = 5000;
  for (const Case& c : cases) {
    const std::string label = std::to_string(static_cast<int>(c.kind)) + "/" + std::to_string(c.per_fill) + "/" +
                              std::to_string(c.packet);
    Vectors().clear();
    for (size_t k = 0; k < kPieces; ++k) AppendPiece(k, kCycles, false);
    const uint64_t whole_chars = Vectors().size();
    const Filled whole = Drain(c.kind, c.per_fill, c.packet);
    Vectors().clear();
    TestScan scan(kPieces, kCycles, false);
    Filled made;
    {
      VectorProducerScope scope(scan);
      EXPECT_EQ(VectorCharsToCome(), whole_chars) << label;
      made = Drain(c.kind, c.per_fill, c.packet);
      EXPECT_EQ(VectorCharsToCome(), 0u) << label;
    }
    EXPECT_TRUE(scan.Done()) << label;
    EXPECT_EQ(made.pins, whole.pins) << label;
    EXPECT_EQ(made.check, whole.check) << label;
    EXPECT_EQ(made.rows, whole.rows) << label;
    // Never more than a piece (three rows a cycle) and a block's rows.
    EXPECT_LE(scan.largest(), 12 * kCycles + 12 * kBlockCycles + 16) << label;
  }
  EXPECT_EQ(VectorProducerScope::Active(), nullptr);
  Vectors().clear();
}

// The fake cable with one device behind it.
struct FakeCable {
  probehost::JtagChain chain;
  qn_platform::FakeUsbBackend* backend = nullptr;
  explicit FakeCable(int fail_read_at = -1) {
    qn_platform::FakeCableConfig c;
    c.fail_read_at = fail_read_at;
    c.vendor_id = arch_const::kUsbVendorSecond;
    c.product_id = 0x1002;
    c.product = "USB-JTAG-Cable";
    qn_platform::FakeJtagTarget t;
    t.set_pins = [this](bool tck, bool tms, bool tdi) { chain.SetPins(tck, tms, tdi); };
    t.tdo = [this] { return chain.Tdo(); };
    auto b = std::make_unique<qn_platform::FakeUsbBackend>(std::vector<qn_platform::FakeCableConfig>{c}, t);
    backend = b.get();
    qn_platform::SetUsbBackend(std::move(b));
    UsbResetMode();
    ClearServerHost();
  }
  ~FakeCable() {
    UsbCloseCable();
    qn_platform::SetUsbBackend(nullptr);
    UsbResetMode();
  }
  size_t Blocks() const { return backend->log()->writes.size(); }
};

// Plays the vector stream with the producer's rows, as "program -mode jtag" counts them.
PlayResult PlayMade(TestScan& scan, uint32_t& errors, uint32_t limit = kDefaultErrorLimit) {
  LinkRequest r;
  r.speed = 4;
  std::unique_ptr<CableLink> link;
  if (OpenCableLink(r, link) != LinkOpen::kOpen || !link->SetSpeed(RowKind::kJtag, 4)) return PlayResult::kNoLink;
  VectorProducerScope scope(scan);
  PlayOptions o = CommandPlayOptions();
  o.rows = (Vectors().size() + VectorCharsToCome()) / 4;
  o.error_limit = limit;
  o.keep_rows = false;
  VecRowSource source(RowKind::kJtag, nullptr);
  return PlayStream(*link, source, o, errors);
}

TEST(VectorProducer, BlocksReachTheCableBeforeTheScanIsMade) {
  FakeCable cable;
  ASSERT_TRUE(UsbOpenCable(0));
  Vectors().clear();
  TestScan scan(40, 4 * kBlockCycles, true);
  std::vector<size_t> blocks_at_step;
  scan.on_step = [&](size_t) { blocks_at_step.push_back(cable.Blocks()); };
  uint32_t errors = 0;
  CableHold command;
  EXPECT_EQ(PlayMade(scan, errors), PlayResult::kOk);
  EXPECT_TRUE(scan.Done());
  ASSERT_EQ(blocks_at_step.size(), 40u);
  // Every piece after the first is made once the blocks before it are out.
  for (size_t k = 1; k < blocks_at_step.size(); ++k)
    EXPECT_GE(blocks_at_step[k], (k - 1) * 4) << "piece " << k;
  EXPECT_GE(cable.Blocks(), 40u * 4);  // and the rest the link may add
  EXPECT_LE(cable.Blocks(), 40u * 4 + 1);
  EXPECT_TRUE(Vectors().empty());
}

TEST(VectorProducer, APlayThatEndsEarlyMakesNothingMore) {
  FakeCable cable;
  ASSERT_TRUE(UsbOpenCable(0));
  // A stop request raised while the third piece is made.
  {
    Vectors().clear();
    TestScan scan(200, kBlockCycles, true);
    scan.on_step = [](size_t k) {
      if (k == 2) RequestStop();
    };
    uint32_t errors = 0;
    CableHold command;
    EXPECT_EQ(PlayMade(scan, errors), PlayResult::kStopped);
    EXPECT_LE(scan.made(), 4u);
    EXPECT_FALSE(scan.Done());
  }
  ClearStopRequest();
  // Compare errors over the limit: the chain's TDO misses many of the
  // expected bits of the test scan.
  {
    Vectors().clear();
    TestScan scan(200, kBlockCycles, false);
    uint32_t errors = 0;
    CableHold command;
    EXPECT_EQ(PlayMade(scan, errors, 10), PlayResult::kCompareErrors);
    EXPECT_GT(errors, 10u);
    EXPECT_LE(scan.made(), 5u);
  }
  Vectors().clear();
}

TEST(VectorProducer, ADroppedLinkMakesNothingMore) {
  FakeCable cable(/*fail_read_at=*/3);
  ASSERT_TRUE(UsbOpenCable(0));
  Vectors().clear();
  TestScan scan(200, kBlockCycles, true);
  uint32_t errors = 0;
  CableHold command;
  EXPECT_EQ(PlayMade(scan, errors), PlayResult::kTransferFailed);
  EXPECT_LE(scan.made(), 8u);
  EXPECT_FALSE(scan.Done());
  Vectors().clear();
}

}  // namespace
