// The output cache against a plain in-memory model of the output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>

#include "out_cache.h"
#include "zep_test_util.h"

using namespace zep;
using zep_test::Bytes;

namespace {

// Reads through the path, so it sees only what the cache has written out; flush first.
Bytes FileBytes(const std::filesystem::path& p) { return zep_test::ToBytes(qn_test::ReadFile(p)); }

}  // namespace

TEST(ZepOutCache, AppendKeepsWholeCacheAndFlushesBeforeOverflow) {
  qn_test::TempDir dir;
  int fd = ::open((dir / "o").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  OutCache c;
  c.init(fd, 0);
  Bytes mib(OutCache::kCacheSize, 0x11);
  // The file length counts written bytes only, while tell() also counts those still cached.
  c.write(mib.data(), mib.size());
  EXPECT_EQ(c.file_length(), 0u) << "exactly 1 MiB stays cached";
  c.put_byte(0x22);
  EXPECT_EQ(c.file_length(), OutCache::kCacheSize) << "one more byte writes the cache out first";
  Bytes big(OutCache::kCacheSize + 5, 0x33);
  // The cached 0x22 must go out before the large block to keep the order: 1 MiB + 1 + 1 MiB + 5
  // gives the length below.
  c.write(big.data(), big.size());
  EXPECT_EQ(c.file_length(), 2 * OutCache::kCacheSize + 6) << "a larger append goes straight to the file";
  EXPECT_EQ(c.tell(), 2 * OutCache::kCacheSize + 6);
  EXPECT_EQ(c.flush(), 0);
  ::close(fd);
  EXPECT_EQ(FileBytes(dir / "o").size(), 2 * OutCache::kCacheSize + 6);
}

TEST(ZepOutCache, RandomAppendsAndInsertsMatchAModel) {
  // A small cache forces every path: inserts in the cache, inserts that
  // write the cache's front out, and inserts into the file part.
  std::mt19937 rng(2024);
  for (size_t cache : {8u, 64u, 1000u}) {
    qn_test::TempDir dir;
    int fd = ::open((dir / "o").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    OutCache c;
    c.init(fd, 0, cache);
    Bytes model;
    for (int step = 0; step < 3000; ++step) {
      // Every fiftieth step may write up to three times the cache size, the others at most 12
      // bytes.
      Bytes data(1 + rng() % (step % 50 == 0 ? 3 * cache : 12));
      for (auto& b : data) b = static_cast<uint8_t>(rng());
      if (rng() % 3 == 0 && !model.empty()) {
        // The range includes the end itself, where an insert acts as an append.
        size_t pos = rng() % (model.size() + 1);
        ASSERT_EQ(c.insert(pos, data.data(), data.size()), 0);
        model.insert(model.begin() + pos, data.begin(), data.end());
      } else {
        c.write(data.data(), data.size());
        model.insert(model.end(), data.begin(), data.end());
      }
      ASSERT_EQ(c.tell(), model.size());
    }
    // The refused insert must also leave the data alone, which the comparison with the model below
    // confirms.
    EXPECT_EQ(c.insert(model.size() + 1, model.data(), 1), 1) << "a position behind the end";
    c.flush();
    EXPECT_FALSE(c.failed());
    ::close(fd);
    EXPECT_EQ(FileBytes(dir / "o"), model) << "cache " << cache;
  }
}

TEST(ZepOutCache, LineHeaderCoversTheRecord) {
  qn_test::TempDir dir;
  int fd = ::open((dir / "o").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  OutCache c;
  c.init(fd, 0, 16);
  c.put_byte(0x7E);
  uint64_t start = c.tell();
  Bytes rec(40, 0xAA);  // longer than the cache: the header goes through the file
  c.write(rec.data(), rec.size());
  // The bit count is known only once the record is complete, so the header is inserted in front of
  // it afterwards: 40 bytes are 320 bits, C0 02.
  c.insert_line_header(start);
  c.flush();
  ::close(fd);
  Bytes want = {0x7E, 0x5E, 0xC0, 0x02};  // 320 bits
  want.insert(want.end(), rec.begin(), rec.end());
  EXPECT_EQ(FileBytes(dir / "o"), want);
}

TEST(ZepOutCache, WriteFailureIsReported) {
  qn_test::TempDir dir;
  qn_test::WriteFile(dir / "ro", "");
  int fd = ::open((dir / "ro").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  OutCache c;
  // Ten bytes don't fit a cache of four, so write() itself reaches the read-only file and reports
  // the error without waiting for a flush.
  c.init(fd, 0, 4);
  Bytes data(10, 1);
  EXPECT_EQ(c.write(data.data(), data.size()), OutCache::kWriteFailed);
  EXPECT_TRUE(c.failed());
  ::close(fd);
}
