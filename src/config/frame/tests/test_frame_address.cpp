// Frame address word: both layouts, carries, order and printed form.
#include <gtest/gtest.h>

#include <sstream>

#include "config/frame/frame_address.h"

using cfg::FrameAddress;

namespace {

// The all-ones word exposes the field widths: layout 0 keeps 4 + 2 + 10 + 7 = 23 bits, layout 1
// keeps 2 + 6 + 10 + 7 = 25, and ToWord drops the rest. In layout 0, 0x1A0505 splits into 3 << 19,
// 1 << 17, 10 << 7 and 5.
TEST(FrameAddress, DecodeAndEncodeBothLayouts) {
  struct Case {
    uint32_t word;
    int32_t layout;
    int32_t row, sector, column, minor, type;
    uint32_t back;
  } cases[] = {
      {0xFFFFFFFFu, 0, 15, 3, 1023, 127, 0, 0x7FFFFFu},
      {0xFFFFFFFFu, 1, 63, 0, 1023, 127, 3, 0x1FFFFFFu},
      // Layout 2 reads the layout-1 fields and encodes with them too.
      {0xFFFFFFFFu, 2, 63, 0, 1023, 127, 3, 0x1FFFFFFu},
      {0x10A0000u, 1, 5, 0, 0, 0, 2, 0x10A0000u},
      {0x1A0505u, 0, 3, 1, 10, 5, 0, 0x1A0505u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    FrameAddress a = FrameAddress::Decode(c.word, c.layout);
    EXPECT_EQ(a.reserved, 0);
    EXPECT_EQ(a.row, c.row);
    EXPECT_EQ(a.sector, c.sector);
    EXPECT_EQ(a.column, c.column);
    EXPECT_EQ(a.minor, c.minor);
    EXPECT_EQ(a.type, c.type);
    EXPECT_EQ(a.layout, c.layout);
    EXPECT_EQ(a.ToWord(), c.back);
  }
}

TEST(FrameAddress, BuilderAndCarry) {
  // In layout 1 the first two arguments are type and row, so the word is 2 << 23 plus 5 << 17.
  FrameAddress l1(2, 5, 0, 0, 1);
  EXPECT_EQ(l1.type, 2);
  EXPECT_EQ(l1.row, 5);
  EXPECT_EQ(l1.ToWord(), 0x10A0000u);
  EXPECT_EQ(FrameAddress::Decode(0x10A0000u, 1), l1);

  // Building with layout 2 fills row and sector as layout 0 does.
  FrameAddress l2(3, 1, 7, 9, 2);
  EXPECT_EQ(l2.row, 3);
  EXPECT_EQ(l2.sector, 1);
  EXPECT_EQ(l2.type, 0);

  // A sector of 4 carries into the row.
  FrameAddress carry(2, 4, 6, 1, 0);
  // 4 << 17 equals 1 << 19, the lowest row bit, so row 2 encodes as row 3.
  EXPECT_EQ(carry.ToWord(), FrameAddress(3, 0, 6, 1, 0).ToWord());

  EXPECT_TRUE(FrameAddress(0, 1, 0, 0, 0) < FrameAddress(1, 0, 0, 0, 0));
  EXPECT_TRUE(FrameAddress(0, 0, 3, 0, 0) < FrameAddress(0, 0, 3, 1, 0));
}

TEST(FrameAddress, PrintedForm) {
  std::ostringstream s0, s1;
  // Streaming 17 afterwards shows that the hex setting does not leak into the stream: it prints as
  // 17, not 11.
  cfg::PrintFrameAddress(s0, FrameAddress(3, 1, 10, 5, 0)) << 17;
  EXPECT_EQ(s0.str(), "Frame Address : 0x1a0505\n\trow = 3\n\tsec = 1\n\tcol = 10\n\tmin = 5\n17");
  cfg::PrintFrameAddress(s1, FrameAddress(2, 5, 1, 3, 1));
  EXPECT_EQ(s1.str(), "Frame Address : 0x10a0083\n\ttype = 2\n\tsec = 5\n\tcol = 1\n\tmin = 3\n");
}

}  // namespace
