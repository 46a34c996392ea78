// The SPI NOR flash behind the simulated device's bridge instruction 0x39,
// driven pin by pin in this process: the answer's timing (one bit after
// command and operand, after the write-guard byte on guarded families), the
// identification and status commands, WIP held for N polls, and the chain
// file's flash fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arch/open_constants.h"
#include "jtag_chain.h"
#include "spi_nor.h"
#include "tap_driver.h"
#include "test_support.h"

namespace {

using probehost::JtagChain;
using probehost::SpiBridge;
using probehost::SpiNor;
using qn_test::Tap;

// One bridge scan of `total` bits: the guard byte when asked, the command
// byte, then zeros, each byte most significant bit first.  The bits TDO gave.
// `first`: the target's bits lead the scan (the device nearest TDI, read
// through the BYPASS of the others).
std::vector<uint8_t> Transact(Tap& tap, bool guard, uint8_t opcode, size_t total,
                              uint8_t guard_byte = arch_const::BridgeMarkerByte, bool first = false) {
  tap.Ir(SpiBridge::kIrBridge);
  const size_t pre = guard ? 8 : 0;
  auto tdi = [&](size_t i) {
    if (i < pre) return ((guard_byte >> (7 - i)) & 1u) != 0;
    if (i < pre + 8) return ((opcode >> (7 - (i - pre))) & 1u) != 0;
    return false;
  };
  return first ? tap.DrFirst(total, tdi) : tap.Dr(total, tdi);
}

// n bits of a capture from bit `from` on, the first the most significant.
uint64_t Field(const std::vector<uint8_t>& bits, size_t from, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 1) | (from + i < bits.size() ? bits[from + i] : 0u);
  return v;
}

bool AllZero(const std::vector<uint8_t>& bits, size_t from, size_t to) {
  for (size_t i = from; i < to && i < bits.size(); ++i)
    if (bits[i]) return false;
  return true;
}

JtagChain ChainOf(qn_test::TempDir& dir, const std::string& json) {
  qn_test::WriteFile(dir / "chain.json", json);
  JtagChain chain;
  std::string error;
  EXPECT_TRUE(chain.LoadJson((dir / "chain.json").string(), error)) << error;
  return chain;
}

TEST(SpiNor, AnswersOneBitAfterCommandAndOperand) {
  struct Case {
    const char* device;
    bool guarded;
  } cases[] = {{"tr6_4", false},  {"varkel_20", false}, {"tr7_1", true},  {"tr7_4", true},
               {"tr7_5", true},   {"mz5_6", true},      {"tr9l25", true}, {"tr9l150", true}};
  for (const Case& c : cases) {
    JtagChain chain;
    chain.SetSingle(c.device);
    ASSERT_NE(chain.bridge(0), nullptr) << c.device;
    EXPECT_EQ(chain.bridge(0)->guarded(), c.guarded) << c.device;
    const probehost::SpiNorConfig& flash = chain.bridge(0)->flash().config();
    Tap tap{chain};
    tap.Reset();
    const size_t g = c.guarded ? 8 : 0;
    // JEDEC ID: 33 bits (41 guarded), the ID from captured bit 9 (17).
    auto out = Transact(tap, c.guarded, SpiNor::kReadId, 33 + g);
    EXPECT_TRUE(AllZero(out, 0, 9 + g)) << c.device;
    EXPECT_EQ(Field(out, 9 + g, 24), flash.jedec_id) << c.device;
    // Unique ID: command, four dummy bytes, then the 64 bits from bit 41 (49).
    out = Transact(tap, c.guarded, SpiNor::kReadUniqueId, 105 + g);
    EXPECT_TRUE(AllZero(out, 0, 41 + g)) << c.device;
    EXPECT_EQ(Field(out, 41 + g, 64), flash.unique_id) << c.device;
    // Status register 1: 17 bits (25), WIP the last one.
    out = Transact(tap, c.guarded, SpiNor::kReadStatus1, 17 + g);
    EXPECT_EQ(Field(out, 9 + g, 8), flash.status1) << c.device;
  }
  // A device of the newer (NW) line has the guarded bridge, as its flash
  // roads send the guard byte first; the chain file may say otherwise.
  JtagChain chain;
  chain.SetSingle("nw2_100");
  ASSERT_NE(chain.bridge(0), nullptr);
  EXPECT_TRUE(chain.bridge(0)->guarded());
  qn_test::TempDir dir;
  JtagChain plain = ChainOf(dir, R"({"devices":[{"device":"nw2_100","flash":{"guarded":false}}]})");
  ASSERT_NE(plain.bridge(0), nullptr);
  EXPECT_FALSE(plain.bridge(0)->guarded());
}

TEST(SpiNor, WipHeldForTheGivenPolls) {
  qn_test::TempDir dir;
  for (const bool guarded : {false, true}) {
    JtagChain chain = ChainOf(dir, std::string(R"({"devices":[{"device":")") + (guarded ? "tr7_4" : "tr6_4") +
                                       R"(","flash":{"status1":"0x1C","wip_polls":3}}]})");
    Tap tap{chain};
    tap.Reset();
    const size_t g = guarded ? 8 : 0;
    std::vector<uint64_t> seen;
    for (int poll = 0; poll < 5; ++poll) seen.push_back(Field(Transact(tap, guarded, SpiNor::kReadStatus1, 17 + g), 9 + g, 8));
    EXPECT_EQ(seen, (std::vector<uint64_t>{0x1D, 0x1D, 0x1D, 0x1C, 0x1C})) << guarded;
    // A long read repeats the register and counts as one poll.
    chain.bridge(0)->flash().SetBusy(1);
    const auto out = Transact(tap, guarded, SpiNor::kReadStatus1, 9 + g + 24);
    EXPECT_EQ(Field(out, 9 + g, 24), 0x1D1D1Du) << guarded;
    EXPECT_EQ(chain.bridge(0)->flash().Status1(), 0x1C) << guarded;
  }
}

TEST(SpiNor, GuardByteOpensTheBridgeOnlyWhereItIsWanted) {
  JtagChain chain;
  chain.SetSingle("tr7_4");
  chain.bridge(0)->flash().SetBusy(2);
  Tap tap{chain};
  tap.Reset();
  // Without the guard byte, or with another one, a guarded bridge passes
  // nothing: no answer, no poll counted.
  EXPECT_TRUE(AllZero(Transact(tap, false, SpiNor::kReadId, 41), 0, 41));
  EXPECT_TRUE(AllZero(Transact(tap, true, SpiNor::kReadStatus1, 25, arch_const::kMfgKeyMatchCode), 0, 25));
  EXPECT_EQ(chain.bridge(0)->flash().Status1(), 0x01);
  EXPECT_EQ(Field(Transact(tap, true, SpiNor::kReadStatus1, 25), 17, 8), 0x01u);
  // An unguarded bridge takes the guard byte as a command it does not know.
  chain.SetSingle("tr6_4");
  Tap plain{chain};
  plain.Reset();
  EXPECT_TRUE(AllZero(Transact(plain, true, SpiNor::kReadId, 41), 0, 41));
  // A scan cut by a TAP reset leaves the next transaction whole.
  plain.Ir(SpiBridge::kIrBridge);
  plain.Clock(true, false);
  plain.Clock(false, false);
  plain.Clock(false, false);
  for (int i = 0; i < 5; ++i) plain.Clock(false, (0x9F >> (7 - i)) & 1u);
  plain.Reset();
  EXPECT_EQ(Field(Transact(plain, false, SpiNor::kReadId, 33), 9, 24), chain.bridge(0)->flash().config().jedec_id);
}

TEST(SpiNor, ChainFileGivesTheFlash) {
  qn_test::TempDir dir;
  JtagChain chain = ChainOf(dir, R"({"devices":[)"
                                 R"({"device":"tr6_4","flash":{"jedec_id":"0x1F8501","unique_id":"0xFEDCBA9876543210"}},)"
                                 R"({"device":"tr7_4","flash":{"jedec_id":"c84017","guarded":false}},)"
                                 R"({"device":"y","idcode":"0x0badc0df","flash":{"present":false}}]})");
  ASSERT_EQ(chain.devices().size(), 3u);
  Tap tap{chain};
  tap.Reset();
  // The device nearest TDI answers through the others' BYPASS.
  const uint8_t pad = arch_const::BridgeMarkerByte;
  EXPECT_EQ(Field(Transact(tap, false, SpiNor::kReadId, 33, pad, true), 9, 24), 0x1F8501u);
  EXPECT_EQ(Field(Transact(tap, false, SpiNor::kReadUniqueId, 105, pad, true), 41, 64), 0xFEDCBA9876543210ull);
  // Another device's bridge also takes the bits that pass the devices nearer
  // TDI first (here their one-bit BYPASS captures), so its command is late.
  tap.target = 1;
  EXPECT_FALSE(chain.bridge(1)->guarded());
  EXPECT_TRUE(AllZero(Transact(tap, false, SpiNor::kReadId, 33), 0, 33));
  chain.SetSingle("tr7_4");
  EXPECT_TRUE(chain.bridge(0)->guarded());
  // No flash: every bit reads 1.
  chain = ChainOf(dir, R"({"devices":[{"device":"y","idcode":"0x0badc0df","flash":{"present":false}}]})");
  tap.target = 0;
  tap.Reset();
  EXPECT_EQ(Field(Transact(tap, false, SpiNor::kReadId, 33), 0, 33), (uint64_t(1) << 33) - 1);

  for (const char* bad : {R"({"devices":[{"device":"tr6_4","flash":{"jedec_id":"0x1000000"}}]})",
                          R"({"devices":[{"device":"tr6_4","flash":{"jedec_id":"zz"}}]})",
                          R"({"devices":[{"device":"tr6_4","flash":{"status1":"0x100"}}]})",
                          R"({"devices":[{"device":"tr6_4","flash":{"unique_id":""}}]})",
                          R"({"devices":[{"device":"tr6_4","flash":{"unique_id":"0x"}}]})",
                          R"({"devices":[{"device":"tr6_4","flash":{"wip_polls":"-1"}}]})",
                          R"({"devices":[{"device":"tr6_4","flash":{"wip_polls":"many"}}]})"}) {
    qn_test::WriteFile(dir / "bad.json", bad);
    std::string error;
    EXPECT_FALSE(chain.LoadJson((dir / "bad.json").string(), error)) << bad;
  }
}

// A device whose die has a flash of its own gets that flash when the chain
// file says nothing of it (or gives only some keys): its size, with the
// identification of that size; QV3's board flash stays 32 Mbit.
TEST(SpiNor, EachDieHasItsOwnFlashSize) {
  qn_test::TempDir dir;
  const struct {
    const char* device;
    uint32_t jedec_id;
    uint64_t bytes;
  } cases[] = {
      {"tr6_4", 0xC84013u, 0x80000},   {"tr7_1", 0xC84013u, 0x80000},   {"tr7_45", 0xC84013u, 0x80000},
      {"tr7_4", 0xC84014u, 0x100000},  {"tr7_5", 0xC84014u, 0x100000},  {"tr8_9", 0xC84014u, 0x100000},
      {"mz5_6", 0xC84014u, 0x100000},  {"tr9l25", 0xC84013u, 0x80000},  {"tr9l150", 0xC84015u, 0x200000},
      {"mz6_1", 0xC84014u, 0x100000},  {"varkel_20", 0xC84016u, 0x400000}, {"nw2_400", 0xC84016u, 0x400000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    for (const std::string& flash : {std::string(), std::string(R"(,"flash":{"status1":"0x00"})")}) {
      JtagChain chain = ChainOf(dir, std::string(R"({"devices":[{"device":")") + c.device + "\"" + flash + "}]}");
      ASSERT_NE(chain.bridge(0), nullptr);
      EXPECT_EQ(chain.bridge(0)->flash().config().jedec_id, c.jedec_id);
      EXPECT_EQ(chain.bridge(0)->flash().size(), c.bytes);
    }
    JtagChain single;
    single.SetSingle(c.device);
    ASSERT_NE(single.bridge(0), nullptr);
    EXPECT_EQ(single.bridge(0)->flash().size(), c.bytes);
  }
  // The chain file's keys still win.
  JtagChain chain = ChainOf(dir, R"({"devices":[{"device":"tr6_4","flash":{"size":"0x100000"}}]})");
  EXPECT_EQ(chain.bridge(0)->flash().size(), 0x100000u);
}

TEST(SpiNor, GuardedBridgeFindsItsBitsBehindTheOtherDevices) {
  qn_test::TempDir dir;
  const std::string flash = R"({"device":"tr7_4","flash":{"jedec_id":"0xEF4016","status1":"0x1C"}})";
  for (size_t target : {size_t(1), size_t(2)}) {
    std::string devices[3] = {R"({"device":"tr6_4"})", R"({"device":"tr6_4"})", R"({"device":"tr6_4"})"};
    devices[target] = flash;
    JtagChain chain = ChainOf(dir, R"({"devices":[)" + devices[0] + "," + devices[1] + "," + devices[2] + "]}");
    ASSERT_TRUE(chain.bridge(target)->guarded());
    Tap tap{chain, target};
    tap.Reset();
    // A scan padded for the devices nearer TDO: the guard comes after their
    // padding and the BYPASS captures of the devices nearer TDI, two bits in
    // all, so the answer to the own bits is two bits later than theirs.
    EXPECT_EQ(Field(Transact(tap, true, SpiNor::kReadId, 41 + 2), 17 + 2, 24), 0xEF4016u) << target;
    EXPECT_EQ(Field(Transact(tap, true, SpiNor::kReadStatus1, 25 + 2), 17 + 2, 8), 0x1Cu) << target;
    // Without padding: the own bits right behind the BYPASS captures, two
    // bits for the chain at the end; the answer reaches TDO two clocks late.
    tap.Ir(SpiBridge::kIrBridge);
    const uint8_t guard = arch_const::BridgeMarkerByte;
    std::vector<uint8_t> bare;
    tap.Clock(true, false);
    tap.Clock(false, false);
    tap.Clock(false, false);
    for (size_t i = 0; i < 41 + 2; ++i) {
      const bool in = i < 8 ? ((guard >> (7 - i)) & 1u) != 0 : i < 16 && ((SpiNor::kReadId >> (15 - i)) & 1u) != 0;
      bare.push_back(tap.Clock(i + 1 == 41 + 2, in));
    }
    tap.Clock(true, false);
    tap.Clock(false, false);
    EXPECT_EQ(Field(bare, 17 + 2, 24), 0xEF4016u) << target;
    // A guard later than the other devices' bits can put ahead of it opens nothing.
    tap.Ir(SpiBridge::kIrBridge);
    const auto late = tap.Dr(42, [&](size_t i) {
      if (i >= 1 && i < 9) return ((guard >> (8 - i)) & 1u) != 0;
      return i >= 9 && i < 17 && ((SpiNor::kReadId >> (16 - i)) & 1u) != 0;
    });
    EXPECT_TRUE(AllZero(late, 0, 42)) << target;
  }
}

// Opened by an MFG word, a guarded bridge takes plain transactions and still
// takes guarded ones (the guard byte starts the transaction afresh), also
// behind the BYPASS bits of devices nearer TDI; an MFG word of command 0x00
// ends the plain ones.
TEST(SpiNor, MfgOpenedBridgeTakesPlainAndGuardedTransactions) {
  qn_test::TempDir dir;
  const std::string flash = R"({"device":"tr7_4","flash":{"status1":"0x1C"}})";
  for (size_t target : {size_t(0), size_t(2)}) {
    std::string devices[3] = {R"({"device":"tr7_4"})", R"({"device":"tr7_4"})", R"({"device":"tr7_4"})"};
    devices[target] = flash;
    JtagChain chain = ChainOf(dir, R"({"devices":[)" + devices[0] + "," + devices[1] + "," + devices[2] + "]}");
    Tap tap{chain, target};
    tap.Reset();
    auto mfg = [&](uint32_t command) {
      tap.Ir(SpiBridge::kIrMfg);
      const uint64_t word = arch_const::MfgControlWord(command);
      tap.Dr(64, [&](size_t i) { return ((word >> i) & 1u) != 0; });
    };
    mfg(0x90);
    ASSERT_TRUE(chain.bridge(target)->mfg_open());
    // Tap's padding and the BYPASS captures put two bits ahead of the own ones.
    EXPECT_EQ(Field(Transact(tap, true, SpiNor::kReadStatus1, 25 + 2), 17 + 2, 8), 0x1Cu) << target;
    if (target == 0) {
      EXPECT_EQ(Field(Transact(tap, false, SpiNor::kReadStatus1, 17 + 2, 0, true), 9, 8), 0x1Cu);
    }
    // A guarded write enable sets WEL.
    Transact(tap, true, SpiNor::kWriteEnable, 16);
    EXPECT_EQ(chain.bridge(target)->flash().Status1() & 0x02, 0x02) << target;
    mfg(0x00);
    EXPECT_FALSE(chain.bridge(target)->mfg_open());
    EXPECT_EQ(Field(Transact(tap, true, SpiNor::kReadStatus1, 25 + 2), 17 + 2, 8), 0x1Eu) << target;
  }
}

}  // namespace
