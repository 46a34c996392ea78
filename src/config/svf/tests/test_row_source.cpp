// The row source gives the same block bytes for packed cycles as for the
// same characters stored plainly, whatever the mix of shapes and offsets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/svf/player.h"
#include "config/svf/svf2vec.h"
#include "config/svf/vector_stream.h"

namespace {

struct Filled {
  std::vector<uint8_t> pins, check;
  uint64_t rows = 0;
};

// Fills blocks of `per_fill` cycles from the engine's vector stream until it
// runs dry.
Filled Drain(RowKind kind, size_t per_fill) {
  Filled f;
  VecRowSource source(kind, nullptr);
  BlockForm form;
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

TEST(RowSource, PackedCyclesFillLikeTheirCharacters) {
  VectorRowStream& v = cfg::Svf2Vec::Instance()->Vectors();
  std::vector<uint8_t> codes;
  for (uint8_t a = 0; a < 3; ++a)
    for (uint8_t b = 0; b < 3; ++b)
      for (uint8_t c = 0; c < 6; ++c) codes.push_back(static_cast<uint8_t>(a | (b << 2) | (c << 4)));
  auto build = [&] {
    v.clear();
    for (CycleShape s : {CycleShape::kTck01, CycleShape::kStrobe, CycleShape::kTck10, CycleShape::kSpiDir}) {
      v.AppendPackedCycles(s, codes.data(), codes.size());
      // Three rows per cycle, and a single row: the pairs after them no
      // longer start on a packed cycle.
      v.AppendPackedCycles(CycleShape::kTck010, codes.data(), 3);
      v.AppendRaw("1010");
      v.AppendPackedCycles(s, codes.data(), codes.size());
      v.AppendRaw("0X0r");
    }
  };
  for (RowKind kind : {RowKind::kJtag, RowKind::kSvf}) {
    for (size_t per_fill : {size_t{1}, size_t{7}, size_t{100}, kBlockCycles}) {
      build();
      const std::string text = v.ToString();
      const Filled packed = Drain(kind, per_fill);
      v.clear();
      v.AppendRaw(text);
      const Filled plain = Drain(kind, per_fill);
      EXPECT_EQ(packed.pins, plain.pins) << per_fill;
      EXPECT_EQ(packed.check, plain.check) << per_fill;
      EXPECT_EQ(packed.rows, plain.rows) << per_fill;
      EXPECT_EQ(packed.pins.size(), text.size() / 8) << per_fill;
    }
  }
  v.clear();
}

}  // namespace
