// The three-stage part stream: every byte read reaches the writer once, in
// order and transformed, whatever the sizes; a refused part stops the
// stream with nothing of it or after it written.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "commands/security/part_pipeline.h"

namespace {

struct Case {
  size_t total;       // input bytes
  size_t part_bytes;  // part size
  size_t parts;       // buffers
  int refuse_at;      // part number the transform refuses, or -1
};

TEST(PartPipeline, BytesArriveOnceInOrderAndARefusalStopsTheStream) {
  const Case cases[] = {
      {0, 64, 4, -1},     {1, 64, 4, -1},     {63, 64, 4, -1},     {64, 64, 4, -1},  {65, 64, 4, -1},
      {10000, 64, 2, -1}, {10000, 96, 4, -1}, {10000, 4096, 3, -1}, {1000, 16, 1, -1}, {6400, 64, 4, 0},
      {6400, 64, 4, 7},   {6400, 64, 2, 99},  {6400, 64, 4, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "total " << c.total << " part " << c.part_bytes << " parts " << c.parts
                                    << " refuse " << c.refuse_at);
    std::string input(c.total, '\0');
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>(i * 131 + i / 7);
    size_t pos = 0;
    std::atomic<int> parts_read{0};
    int transformed = 0;
    std::string written;
    std::vector<size_t> write_sizes;
    PartStages stages;
    stages.read = [&](uint8_t* data, size_t capacity) {
      ++parts_read;
      const size_t n = std::min(capacity, input.size() - pos);
      std::copy(input.begin() + static_cast<std::ptrdiff_t>(pos),
                input.begin() + static_cast<std::ptrdiff_t>(pos + n), data);
      pos += n;
      return n;
    };
    stages.transform = [&](uint8_t* data, size_t& n, bool last) {
      if (transformed++ == c.refuse_at) return false;
      for (size_t i = 0; i < n; ++i) data[i] ^= 0x5A;
      if (last) data[n++] = '!';  // the last part may grow
      return true;
    };
    stages.write = [&](const uint8_t* data, size_t n) {
      written.append(reinterpret_cast<const char*>(data), n);
      write_sizes.push_back(n);
    };
    const bool ok = RunPartPipeline(stages, c.part_bytes, c.parts);

    const size_t part = std::max<size_t>(c.part_bytes, 16);
    const int total_parts = static_cast<int>(c.total / part) + 1;  // the last one shorter (maybe empty)
    std::string expected;
    for (char ch : input) expected += static_cast<char>(ch ^ 0x5A);
    expected += '!';
    if (c.refuse_at >= 0 && c.refuse_at < total_parts) {
      EXPECT_FALSE(ok);
      // Nothing of the refused part or after it; what was written is a
      // prefix of whole parts.
      EXPECT_LE(written.size(), static_cast<size_t>(c.refuse_at) * part);
      EXPECT_EQ(written, expected.substr(0, written.size()));
      EXPECT_EQ(written.size() % part, 0u);
      // The reader stops too: at most the buffers' worth beyond the refusal.
      EXPECT_LE(parts_read.load(), c.refuse_at + 1 + static_cast<int>(std::max<size_t>(c.parts, 2)));
    } else {
      EXPECT_TRUE(ok);
      EXPECT_EQ(written, expected);
      EXPECT_EQ(parts_read.load(), total_parts);
      ASSERT_FALSE(write_sizes.empty());
      for (size_t i = 0; i + 1 < write_sizes.size(); ++i) EXPECT_EQ(write_sizes[i], part);
    }
  }
}

}  // namespace
