// The pin stream's chunked storage against a plain model: appends, pops at
// both ends and takes across chunk boundaries, and the players' TakePinBytes
// dropping comments that straddle a boundary.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <random>
#include <vector>

#include "config/svf/pin_stream.h"
#include "config/svf/svf2vec.h"

namespace {

// Bytes of a deferred part: a function of the seed and the position; counts
// its writes.
struct PatternSource final : PinSource {
  explicit PatternSource(uint32_t s) : seed(s) {}
  static uint8_t Byte(uint32_t seed, size_t at) { return static_cast<uint8_t>((at * 2654435761u) >> 7 ^ seed); }
  void Fill(uint8_t* out, size_t at, size_t n) const override {
    for (size_t i = 0; i < n; ++i) out[i] = Byte(seed, at + i);
    ++fills;
  }
  uint32_t seed;
  mutable size_t fills = 0;
};

void ExpectSame(const PinByteStream& s, const std::deque<uint8_t>& model, bool every_byte) {
  ASSERT_EQ(s.size(), model.size());
  ASSERT_EQ(s.empty(), model.empty());
  if (model.empty()) return;
  EXPECT_EQ(s.front(), model.front());
  EXPECT_EQ(s.back(), model.back());
  if (!every_byte) return;
  size_t i = 0;
  for (uint8_t b : s) {
    ASSERT_EQ(b, model[i]) << i;
    ++i;
  }
  EXPECT_EQ(i, model.size());
}

TEST(PinByteStream, RandomOperationsMatchAPlainQueue) {
  constexpr size_t K = PinByteStream::kChunk;
  std::mt19937 rng(7);
  PinByteStream s;
  std::deque<uint8_t> model;
  std::vector<uint8_t> buf(3 * K);
  for (int step = 0; step < 400; ++step) {
    const unsigned op = rng() % 8;
    // Sizes near the chunk size cross boundaries in every way.
    const size_t n = (rng() % 2) ? rng() % 70 : K - 3 + rng() % 7 + (rng() % 3) * K / 2;
    switch (op) {
      case 0:
        for (size_t i = 0; i < n; ++i) {
          const auto b = static_cast<uint8_t>(rng());
          s.push_back(b);
          model.push_back(b);
        }
        break;
      case 1: {
        for (size_t i = 0; i < n; ++i) buf[i] = static_cast<uint8_t>(rng());
        s.append(buf.data(), n);
        model.insert(model.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
        break;
      }
      case 2: {
        const auto b = static_cast<uint8_t>(rng());
        s.append(n, b);
        model.insert(model.end(), n, b);
        break;
      }
      case 3:
        for (size_t i = 0; i < n && !model.empty(); ++i) {
          s.pop_back();
          model.pop_back();
        }
        break;
      case 4:
        for (size_t i = 0; i < n % 200 && !model.empty(); ++i) {
          s.pop_front();
          model.pop_front();
        }
        break;
      case 5: {
        size_t avail = 0;
        const uint8_t* p = s.front_span(avail);
        ASSERT_LE(avail, model.size());
        if (!model.empty()) {
          ASSERT_GT(avail, 0u);
        }
        for (size_t i = 0; i < avail; ++i) ASSERT_EQ(p[i], model[i]);
        const size_t k = std::min(n, model.size());
        s.drop_front(k);
        model.erase(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(k));
        break;
      }
      case 6: {
        const size_t m = n + (rng() % 4) * K;
        const auto seed = static_cast<uint32_t>(rng());
        s.append_deferred(std::make_shared<PatternSource>(seed), m);
        for (size_t i = 0; i < m; ++i) model.push_back(PatternSource::Byte(seed, i));
        break;
      }
      default:
        if (rng() % 8 == 0) {
          s.clear();
          model.clear();
        }
        break;
    }
    ASSERT_NO_FATAL_FAILURE(ExpectSame(s, model, step % 16 == 0)) << "step " << step;
    for (size_t i = 0; i < model.size(); i += 997) ASSERT_EQ(s[i], model[i]);
  }
}

TEST(PinByteStream, DeferredChunksAreWrittenWhenReadAndFreedWhenTaken) {
  constexpr size_t K = PinByteStream::kChunk;
  PinByteStream s;
  s.append(10, 0x01);
  const auto source = std::make_shared<PatternSource>(3);
  s.append_deferred(source, 5 * K);
  s.push_back(0x02);
  // The room of the first chunk and the last chunk are written at once.
  EXPECT_EQ(source->fills, 2u);
  EXPECT_EQ(s.size(), 10 + 5 * K + 1);
  size_t n = 0;
  EXPECT_FALSE(s.deferred_at(0, n));
  ASSERT_TRUE(s.deferred_at(K + 5, n));
  EXPECT_EQ(n, K - 5);
  EXPECT_EQ(s.back(), 0x02);
  EXPECT_EQ(s[2 * K + 1], PatternSource::Byte(3, 2 * K + 1 - 10));
  EXPECT_EQ(source->fills, 3u);
  EXPECT_FALSE(s.deferred_at(2 * K, n));
  // Taken from the front without being read: never written.
  s.drop_front(4 * K);
  EXPECT_EQ(source->fills, 3u);
  EXPECT_EQ(s.front(), PatternSource::Byte(3, 4 * K - 10));
  while (!s.empty()) s.pop_back();
  s.clear();
  EXPECT_EQ(source.use_count(), 1);
}

TEST(PinByteStream, PopBackEmptiesChunksAndPushingGoesOn) {
  constexpr size_t K = PinByteStream::kChunk;
  PinByteStream s;
  s.append(K + 1, 0x11);
  s.pop_back();  // the second chunk is empty now
  EXPECT_EQ(s.size(), K);
  EXPECT_EQ(s.back(), 0x11);
  s.push_back(0x22);
  EXPECT_EQ(s.size(), K + 1);
  EXPECT_EQ(s.back(), 0x22);
  EXPECT_EQ(s[K - 1], 0x11);
  s.pop_back();
  s.pop_back();
  EXPECT_EQ(s.back(), 0x11);
  while (!s.empty()) s.pop_back();
  s.pop_back();  // on an empty stream: nothing
  EXPECT_TRUE(s.empty());
}

TEST(PinByteStream, TakePinBytesDropsCommentsAcrossChunks) {
  constexpr size_t K = PinByteStream::kChunk;
  cfg::Svf2Vec::Instance()->ReleasePins();
  std::vector<uint8_t> want;
  // Pin bytes up to just before a chunk boundary, then a comment that runs
  // over it, then more pins; a second comment right at the end.
  for (size_t i = 0; i < K - 2; ++i) {
    const auto b = static_cast<uint8_t>(i % 0x20);
    cfg::Svf2Vec::Instance()->Pins().push_back(b);
    want.push_back(b);
  }
  for (uint8_t c : {kCommentOpen, uint8_t('a'), uint8_t('b'), uint8_t('c'), kCommentClose}) cfg::Svf2Vec::Instance()->Pins().push_back(c);
  for (size_t i = 0; i < 100; ++i) {
    cfg::Svf2Vec::Instance()->Pins().push_back(0x05);
    want.push_back(0x05);
  }
  for (uint8_t c : {kCommentOpen, uint8_t('z'), kCommentClose}) cfg::Svf2Vec::Instance()->Pins().push_back(c);
  EXPECT_EQ(cfg::Svf2Vec::Instance()->PinTckCount(), want.size());
  std::vector<uint8_t> got(want.size() + 10);
  size_t n = 0;
  // Taken in odd-sized parts, as the players' blocks are.
  while (size_t k = cfg::Svf2Vec::Instance()->TakePins(got.data() + n, std::min<size_t>(4093, got.size() - n))) n += k;
  got.resize(n);
  EXPECT_EQ(got, want);
  EXPECT_TRUE(cfg::Svf2Vec::Instance()->Pins().empty());
}

// A stand-in for a long scan: byte i is i % 7.
class CountingSource final : public PinSource {
 public:
  void Fill(uint8_t* out, size_t at, size_t n) const override {
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((at + i) % 7);
  }
};

TEST(PinByteStream, DroppedAndTakenPinsCountAliveAndKeepTheEnd) {
  // Pins, a deferred run of whole chunks, a comment, more pins: dropped or
  // taken with a tail kept, the count is the same, the kept tail stays
  // the same bytes, and the stream's end position counts the dropped ones.
  constexpr size_t K = PinByteStream::kChunk;
  for (size_t keep : {size_t{0}, size_t{4}, K + 3}) {
    for (bool drop : {false, true}) {
      cfg::Svf2Vec* engine = cfg::Svf2Vec::Instance();
      engine->ReleasePins();
      PinByteStream& s = engine->Pins();
      s.append(100, 0x02);
      s.append_deferred(std::make_shared<CountingSource>(), 5 * K + 17);
      for (uint8_t c : {kCommentOpen, uint8_t('x'), kCommentClose}) s.push_back(c);
      s.append(K + 50, 0x03);
      const size_t total = s.size(), tcks = engine->PinTckCount();
      const uint64_t end = s.end_position();
      std::vector<uint8_t> tail(s.begin() + static_cast<std::ptrdiff_t>(total - keep), s.end());
      size_t n = 0;
      if (drop) {
        n = engine->DropPins(keep);
      } else {
        std::vector<uint8_t> out(4096);
        while (size_t k = engine->TakePins(out.data(), out.size(), keep)) n += k;
      }
      EXPECT_EQ(n, tcks - keep) << keep << drop;
      EXPECT_EQ(std::vector<uint8_t>(s.begin(), s.end()), tail) << keep << drop;
      EXPECT_EQ(s.end_position(), end) << keep << drop;
    }
  }
  cfg::Svf2Vec::Instance()->ReleasePins();
  EXPECT_EQ(cfg::Svf2Vec::Instance()->Pins().end_position(), 0u);
}

}  // namespace

namespace {

// The count as the players define it: every byte outside a '#' ... 0xFF
// comment (an unclosed comment runs to the end).
size_t PlainTckCount(const std::vector<uint8_t>& bytes) {
  size_t count = 0;
  bool in_comment = false;
  for (uint8_t b : bytes) {
    if (in_comment) {
      in_comment = b != kCommentClose;
    } else if (b == kCommentOpen) {
      in_comment = true;
    } else {
      ++count;
    }
  }
  return count;
}

TEST(PinByteStream, TckCountSkipsCommentsWhereverTheyStand) {
  const uint8_t o = kCommentOpen, c = kCommentClose;
  const std::vector<std::vector<uint8_t>> cases = {
      {},           {1, 2, 3},          {o, 'a', c},       {o, 'a', c, 1},     {1, o, c, o, c, 2},
      {o},          {o, 1, 2},          {1, c, 2},         {o, o, c, 5},       {c, c, o, 'x', c, c},
  };
  constexpr size_t K = PinByteStream::kChunk;
  // Each case alone, and again after pins that put it across a chunk edge.
  for (size_t lead : {size_t{0}, K - 2, K - 1, K}) {
    for (const auto& bytes : cases) {
      cfg::Svf2Vec::Instance()->ReleasePins();
      std::vector<uint8_t> all(lead, 0x01);
      all.insert(all.end(), bytes.begin(), bytes.end());
      cfg::Svf2Vec::Instance()->Pins().append(all.data(), all.size());
      EXPECT_EQ(cfg::Svf2Vec::Instance()->PinTckCount(), PlainTckCount(all)) << "lead " << lead << " case of " << bytes.size();
    }
  }
  cfg::Svf2Vec::Instance()->ReleasePins();
}

}  // namespace
