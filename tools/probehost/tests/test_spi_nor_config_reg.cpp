// The flash's nonvolatile configuration register: written by 0xB1 under
// WEL with both bytes, read by 0xB5, and its bit 0 choosing 4-byte
// addresses from the start; the flash driven bit by bit in this process.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "spi_nor.h"

namespace {

using probehost::SpiNor;
using probehost::SpiNorConfig;

// One transaction of `bytes` (each most significant bit first), then
// `answer` bytes clocked with MOSI low; the answer's bytes.
std::vector<uint8_t> Transact(SpiNor& f, const std::vector<uint8_t>& bytes, size_t answer = 0, size_t extra_bits = 0) {
  f.Select();
  for (uint8_t b : bytes)
    for (int k = 7; k >= 0; --k) f.Clock((b >> k) & 1u);
  for (size_t k = 0; k < extra_bits; ++k) f.Clock(true);
  std::vector<uint8_t> out(answer, 0);
  for (size_t i = 0; i < answer * 8; ++i) {
    out[i / 8] = static_cast<uint8_t>((out[i / 8] << 1) | uint8_t(f.Miso()));
    f.Clock(false);
  }
  f.Deselect();
  return out;
}

TEST(SpiNorConfigRegister, WrittenUnderWelWithBothBytesAndReadLowByteFirst) {
  SpiNor f{SpiNorConfig{}};
  EXPECT_EQ(f.Nvcr(), 0xFFFF);
  EXPECT_EQ(f.address_bytes(), 3);
  EXPECT_EQ(Transact(f, {SpiNor::kReadNvcr}, 2), (std::vector<uint8_t>{0xFF, 0xFF}));

  struct Case {
    const char* what;
    bool wel;
    std::vector<uint8_t> write;
    size_t extra_bits;
    uint16_t after;
  } cases[] = {
      {"without WEL", false, {SpiNor::kWriteNvcr, 0x34, 0x12}, 0, 0xFFFF},
      {"one byte", true, {SpiNor::kWriteNvcr, 0x34}, 0, 0xFFFF},
      {"cut off a byte", true, {SpiNor::kWriteNvcr, 0x34, 0x12}, 3, 0xFFFF},
      {"whole", true, {SpiNor::kWriteNvcr, 0x34, 0x12}, 0, 0x1234},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SpiNor g{SpiNorConfig{}};
    if (c.wel) Transact(g, {SpiNor::kWriteEnable});
    Transact(g, c.write, 0, c.extra_bits);
    EXPECT_EQ(g.Nvcr(), c.after);
    EXPECT_EQ(Transact(g, {SpiNor::kReadNvcr}, 2),
              (std::vector<uint8_t>{static_cast<uint8_t>(c.after), static_cast<uint8_t>(c.after >> 8)}));
  }
}

TEST(SpiNorConfigRegister, BitZeroClearStartsWithFourByteAddresses) {
  SpiNorConfig c;
  c.nvcr = 0xFFFE;
  SpiNor f(c);
  EXPECT_EQ(f.address_bytes(), 4);
  Transact(f, {SpiNor::kExit4Byte});
  EXPECT_EQ(f.address_bytes(), 3);
  // The register written back to all ones is the maker's default; the
  // mode of the running flash stays as commanded.
  Transact(f, {SpiNor::kWriteEnable});
  Transact(f, {SpiNor::kWriteNvcr, 0xFF, 0xFF});
  EXPECT_EQ(f.Nvcr(), 0xFFFF);
  EXPECT_EQ(f.address_bytes(), 3);
}

}  // namespace
