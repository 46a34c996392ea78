// Buffer advice changes no byte of a buffer, whatever its place and size.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/sysinfo.h"

namespace {

TEST(BufferAdvice, ContentsKeptForEveryPlaceAndSize) {
  struct Case {
    size_t offset;  // from the start of the allocation (unaligned starts)
    size_t bytes;
  };
  const Case cases[] = {{0, 0}, {1, 1}, {3, 4095}, {0, 4096}, {7, 3 * 4096 + 5}, {0, size_t{5} << 20},
                        {4093, size_t{3} << 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " bytes " << c.bytes);
    std::vector<uint8_t> buf(c.offset + c.bytes + 1);
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<uint8_t>(i * 7 + 3);
    const std::vector<uint8_t> before = buf;
    platform::PrefaultBuffer(buf.data() + c.offset, c.bytes);
    EXPECT_EQ(buf, before);
    platform::AdviseLargeBuffer(buf.data() + c.offset, c.bytes);
    EXPECT_EQ(buf, before);
  }
}

}  // namespace
