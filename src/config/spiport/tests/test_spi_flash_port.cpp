// The SPI flash port's transactions: which bridges want the guard byte, the
// scans of the identification and read commands, and where the answer
// comes out on a chain.
#include <gtest/gtest.h>

#include <string>

#include "arch/chip_type.h"
#include "config/spiport/spi_flash_port.h"

namespace {

using spiport::Bridge;
using spiport::Transaction;

TEST(SpiFlashPort, OnlyQv3AndTr6BridgesPassEveryBit) {
  struct Case {
    const char* device;
    bool guarded;
  };
  const Case cases[] = {{"varkel_20", false}, {"tr6_4", false}, {"tr7_4", true},   {"tr7_5", true},
                        {"tr8_9", true},      {"mz5_6", true},  {"tr9l25", true},  {"tr9l150", true},
                        {"nw2_100", true},    {"nw2_400", true}, {"nw3_106", true}, {"kd4_90", true}};
  for (const Case& c : cases) EXPECT_EQ(Bridge::Of(ChipType(c.device)).guarded(), c.guarded) << c.device;
  EXPECT_EQ(spiport::GuardBits(), "10100101");
  EXPECT_EQ(spiport::GuardHex(), "A5");
}

// The scans the identification reads have always shifted: 33 bits (41
// guarded), the answer from bit 9 (17) on; the unique-ID read of command
// 4B with four operand bytes and eight answer bytes, 105 bits (113).
TEST(SpiFlashPort, IdentificationScans) {
  const Transaction plain = Bridge(false).JedecId(), guarded = Bridge(true).JedecId();
  EXPECT_EQ(plain.bits.size(), 33u);
  EXPECT_EQ(spiport::ScanHex(plain.bits), "0000000f9");
  EXPECT_EQ(plain.answer_at, 9u);
  EXPECT_EQ(guarded.bits.size(), 41u);
  EXPECT_EQ(spiport::ScanHex(guarded.bits), "0000000f9a5");
  EXPECT_EQ(guarded.answer_at, 17u);
  const std::string out = spiport::CommandBits(0x4B) + std::string(32, '0');
  for (const bool g : {false, true}) {
    const Transaction t = Bridge(g).Command(out, std::string(64, '0'));
    EXPECT_EQ(t.bits.size(), g ? 113u : 105u);
    EXPECT_EQ(t.answer_at, g ? 49u : 41u);
    EXPECT_EQ(t.bits.substr(g ? 8 : 0, 8), "01001011");
  }
}

// READ: command, 24 address bits, the data, one more clock.  On a chain a
// guarded bridge finds its guard behind the other devices' bits and answers
// later; a plain one has the bits nearer TDI dropped, which only works
// while they are zeros (the READ byte has six).
TEST(SpiFlashPort, ReadOnAChain) {
  const Transaction read = Bridge(false).Read(0x123456, 2);
  EXPECT_EQ(read.bits, "00000011" "000100100011010001010110" + std::string(17, '0'));
  EXPECT_EQ(read.answer_at, 33u);
  struct Case {
    bool guarded;
    int level, total;
    bool ok;
    size_t answer_at;
    size_t dropped;
  };
  const Case cases[] = {
      {true, 1, 1, true, 41, 0},  {true, 2, 3, true, 43, 0},  {true, 3, 3, true, 43, 0},
      {false, 1, 1, true, 33, 0}, {false, 2, 3, true, 34, 1}, {false, 3, 3, true, 33, 2},
      {false, 7, 7, true, 33, 6}, {false, 8, 8, false, 0, 0}, {true, 4, 3, false, 0, 0},
      {false, 0, 3, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.guarded) + " " + std::to_string(c.level) + "/" + std::to_string(c.total));
    const Transaction before = Bridge(c.guarded).Read(0x123456, 2);
    Transaction t = before;
    ASSERT_EQ(Bridge(c.guarded).OnChain(t, c.level, c.total), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(t.answer_at, c.answer_at);
    EXPECT_EQ(t.bits, before.bits.substr(c.dropped) + std::string(c.dropped, '0'));
  }
}

}  // namespace

namespace {

// The texts the roads build from the command table: the bit text of a
// command, and its hex with the bits as they stand and reversed (the hex
// scans shifted last bit first carry the reversed byte, the guard low).
TEST(SpiFlashPort, CommandTextsOfTheTable) {
  struct Case {
    uint8_t command;
    const char* bits;
    const char* hex;
    const char* reversed_hex;
  };
  const Case cases[] = {
      {spiport::kWriteEnable, "00000110", "06", "60"},   {spiport::kReadStatus, "00000101", "05", "A0"},
      {spiport::kChipEraseAlt, "11000111", "C7", "E3"},  {spiport::kEnter4Byte, "10110111", "B7", "ED"},
      {spiport::kExit4Byte, "11101001", "E9", "97"},     {spiport::kBlockErase, "11011000", "D8", "1B"},
      {spiport::kReadUniqueId, "01001011", "4B", "D2"},  {spiport::kReadJedecId, "10011111", "9F", "F9"},
      {spiport::kWriteNvConfig, "10110001", "B1", "8D"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(spiport::CommandBits(c.command), c.bits) << c.hex;
    EXPECT_EQ(spiport::CommandHex(c.command), c.hex);
    EXPECT_EQ(spiport::ReversedCommandHex(c.command), c.reversed_hex) << c.hex;
  }
  EXPECT_EQ(spiport::GuardHex(), "A5");
  EXPECT_EQ(spiport::GuardBits(), "10100101");
  // The commands the flash answers, which a chain's padding lets through
  // to TDO, and some it only takes.
  for (const uint8_t c : {spiport::kRead, spiport::kFastRead, spiport::kReadStatus, spiport::kReadStatus2,
                          spiport::kReadConfig, spiport::kReadJedecId, spiport::kReadUniqueId, spiport::kReadSfdp,
                          spiport::kReadManufacturerId, spiport::kReleasePowerDown})
    EXPECT_TRUE(spiport::Answers(c)) << spiport::CommandHex(c);
  for (const uint8_t c : {spiport::kWriteEnable, spiport::kWriteStatus, spiport::kPageProgram, spiport::kSectorErase,
                          spiport::kBlockErase, spiport::kChipErase, spiport::kEnter4Byte, spiport::kWriteNvConfig,
                          uint8_t{0x00}})
    EXPECT_FALSE(spiport::Answers(c)) << spiport::CommandHex(c);
}

// The quad-enable write by the flash's manufacturer: the command and data
// bytes, and the hex text of the bridge transaction (the last byte shifted
// first), with the guard byte shifted ahead of it.
TEST(SpiFlashPort, QuadEnableWriteOfEachManufacturer) {
  struct Case {
    uint32_t manufacturer;
    uint8_t command;
    const char* data;
    const char* hex;
  };
  const Case cases[] = {
      {0x20, spiport::kWriteNvConfig, "1111111111111111", "FFFF8D"},
      {0xC2, spiport::kWriteStatus, "01000000", "0280"},
      {0xEF, spiport::kWriteStatus, "0000000000000010", "400080"},
      {0x00, spiport::kWriteStatus, "0000000000000010", "400080"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.manufacturer);
    const spiport::StatusWrite w = spiport::QuadEnableWrite(c.manufacturer);
    EXPECT_EQ(w.command, c.command);
    EXPECT_EQ(w.data, c.data);
    EXPECT_EQ(w.Bits(), spiport::CommandBits(c.command) + c.data);
    EXPECT_EQ(spiport::QuadEnableHex(c.manufacturer, false), c.hex);
    EXPECT_EQ(spiport::QuadEnableHex(c.manufacturer, true), std::string(c.hex) + "A5");
  }
  EXPECT_EQ(spiport::ScanHex(spiport::QuadEnableWrite(spiport::kNvConfigManufacturer).Bits()), "ffff8d");
  EXPECT_EQ(spiport::TransactionHex("0000000110100000"), "0580");
}

}  // namespace
