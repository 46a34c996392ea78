// The SPI NOR model as the programming roads meet it: bytes programmed 1 -> 0
// with the page wrap, erase units, READ one bit after command and address,
// WEL and WIP, commands refused while busy or cut off a byte, status
// registers and the protected range, the MFG opening of a guarded bridge,
// the flash straight on the cable pins, the dump and the scan-log lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "arch/open_constants.h"
#include "jtag_chain.h"
#include "spi_nor.h"
#include "tap_driver.h"
#include "wire_server.h"
#include "test_support.h"

namespace {

using probehost::JtagChain;
using probehost::SpiBridge;
using probehost::SpiNor;
using qn_test::Tap;

// One bridge transaction: the guard byte when asked, `bytes` most
// significant bit first, then `tail` zero bits.  The bits TDO gave.
std::vector<uint8_t> Tx(Tap& tap, const std::vector<uint8_t>& bytes, size_t tail = 0, bool guard = false) {
  std::vector<uint8_t> in;
  if (guard)
    for (int b = 7; b >= 0; --b) in.push_back((arch_const::BridgeMarkerByte >> b) & 1u);
  for (uint8_t v : bytes)
    for (int b = 7; b >= 0; --b) in.push_back((v >> b) & 1u);
  in.resize(in.size() + tail, 0);
  tap.Ir(SpiBridge::kIrBridge);
  return tap.Dr(in.size(), [&](size_t i) { return in[i] != 0; });
}

// Bytes of a capture from bit `from` on, most significant bit first.
std::vector<uint8_t> BytesAt(const std::vector<uint8_t>& bits, size_t from, size_t n) {
  std::vector<uint8_t> out(n, 0);
  for (size_t i = 0; i < 8 * n; ++i) out[i / 8] = static_cast<uint8_t>((out[i / 8] << 1) | bits.at(from + i));
  return out;
}

// READ of n bytes at a 24-bit address: the data from scan bit 33 on.
std::vector<uint8_t> Read(Tap& tap, uint32_t a, size_t n) {
  return BytesAt(Tx(tap, {0x03, uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a)}, 8 * n + 1), 33, n);
}

uint8_t Status(Tap& tap, uint8_t cmd = 0x05) { return BytesAt(Tx(tap, {cmd}, 9), 9, 1)[0]; }

// Enough idle pin states for any default busy time.
void Idle(Tap& tap, int clocks = 20000) {
  for (int i = 0; i < clocks; ++i) tap.Clock(false, false);
}

void Program(Tap& tap, uint32_t a, const std::vector<uint8_t>& data) {
  Tx(tap, {0x06});
  std::vector<uint8_t> cmd = {0x02, uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a)};
  cmd.insert(cmd.end(), data.begin(), data.end());
  Tx(tap, cmd);
  Idle(tap);
}

struct Fixture {
  qn_test::TempDir dir;
  JtagChain chain;
  Tap tap{chain};
  explicit Fixture(const std::string& flash_json = "{}", const std::string& device = "tr6_4") {
    qn_test::WriteFile(dir / "chain.json", R"({"devices":[{"device":")" + device + R"(","flash":)" + flash_json + "}]}");
    std::string error;
    EXPECT_TRUE(chain.LoadJson((dir / "chain.json").string(), error)) << error;
    tap.Reset();
  }
  SpiNor& flash() { return *chain.flash(); }
};

TEST(SpiFlashModel, ProgramsEraseUnitsAndReadsBack) {
  Fixture f;
  EXPECT_EQ(Read(f.tap, 0x1000, 4), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
  Program(f.tap, 0x0010FE, {0x12, 0x34, 0x56, 0x78});  // wraps to the page's start after 0x10FF
  EXPECT_EQ(Read(f.tap, 0x0010FE, 2), (std::vector<uint8_t>{0x12, 0x34}));
  EXPECT_EQ(Read(f.tap, 0x001000, 2), (std::vector<uint8_t>{0x56, 0x78}));
  EXPECT_EQ(Read(f.tap, 0x001100, 1), (std::vector<uint8_t>{0xFF}));
  Program(f.tap, 0x0010FE, {0xF0});  // 1 -> 0 only
  EXPECT_EQ(Read(f.tap, 0x0010FE, 1)[0], 0x12 & 0xF0);
  // A read runs on across pages and sectors; the whole flash wraps.
  Program(f.tap, 0x00FFFF, {0xA1});
  Program(f.tap, 0x010000, {0xB2});
  EXPECT_EQ(Read(f.tap, 0x00FFFF, 2), (std::vector<uint8_t>{0xA1, 0xB2}));
  // 4 KB erase of the unit holding the address; 64 KB the same.
  Tx(f.tap, {0x06});
  Tx(f.tap, {0x20, 0x00, 0x1F, 0xFF});
  Idle(f.tap);
  EXPECT_EQ(Read(f.tap, 0x0010FE, 1)[0], 0xFF);
  EXPECT_EQ(Read(f.tap, 0x00FFFF, 1)[0], 0xA1);
  Tx(f.tap, {0x06});
  Tx(f.tap, {0xD8, 0x00, 0xF0, 0x00});
  Idle(f.tap);
  EXPECT_EQ(Read(f.tap, 0x00FFFF, 2), (std::vector<uint8_t>{0xFF, 0xB2}));
  Tx(f.tap, {0x06});
  Tx(f.tap, {0xC7});
  Idle(f.tap);
  EXPECT_EQ(Read(f.tap, 0x010000, 1)[0], 0xFF);
  // 4-byte addresses between B7 and E9.
  Tx(f.tap, {0xB7});
  Tx(f.tap, {0x06});
  Tx(f.tap, {0x02, 0x00, 0x00, 0x20, 0x00, 0x5A});
  Idle(f.tap);
  EXPECT_EQ(BytesAt(Tx(f.tap, {0x03, 0x00, 0x00, 0x20, 0x00}, 9), 41, 1)[0], 0x5A);
  Tx(f.tap, {0xE9});
  EXPECT_EQ(Read(f.tap, 0x002000, 1)[0], 0x5A);
}

TEST(SpiFlashModel, WriteEnableBusyAndCutTransactions) {
  Fixture f(R"({"busy":{"page":"400"}})");
  // Without WEL nothing is written.
  Tx(f.tap, {0x02, 0x00, 0x00, 0x00, 0x00});
  EXPECT_EQ(Read(f.tap, 0, 1)[0], 0xFF);
  // WEL set by 06, cleared by 04.
  Tx(f.tap, {0x06});
  EXPECT_EQ(Status(f.tap), 0x02);
  Tx(f.tap, {0x04});
  EXPECT_EQ(Status(f.tap), 0x00);
  // A write keeps WEL with WIP until it ends (400 pin states: 200 clocks).
  Tx(f.tap, {0x06});
  Tx(f.tap, {0x02, 0x00, 0x00, 0x00, 0x0F});
  EXPECT_EQ(Status(f.tap), 0x03);
  // While busy, a command other than 05/35 is ignored.
  Tx(f.tap, {0x06});
  Tx(f.tap, {0x02, 0x00, 0x00, 0x01, 0x00});
  EXPECT_EQ(BytesAt(Tx(f.tap, {0x9F}, 25), 9, 3), (std::vector<uint8_t>{0, 0, 0}));
  Idle(f.tap, 200);
  EXPECT_EQ(Status(f.tap), 0x00);
  EXPECT_EQ(Read(f.tap, 0, 2), (std::vector<uint8_t>{0x0F, 0xFF}));
  // Chip select rising off a byte boundary: no effect.
  Tx(f.tap, {0x06});
  Tx(f.tap, {0x02, 0x00, 0x00, 0x02, 0x00}, 3);
  Idle(f.tap);
  EXPECT_EQ(Read(f.tap, 2, 1)[0], 0xFF);
  EXPECT_EQ(Status(f.tap), 0x02);  // WEL still set: the write never started
}

TEST(SpiFlashModel, StatusRegistersAndProtectedRange) {
  Fixture f(R"({"status2":"0x02","busy_polls":"2","protected":"0x60000-0x200000"})");
  EXPECT_EQ(Status(f.tap, 0x35), 0x02);
  Tx(f.tap, {0x06});
  Tx(f.tap, {0x01, 0x30, 0x42});
  // WIP for two status reads, then idle with WEL cleared.
  EXPECT_EQ(Status(f.tap), 0x33);
  EXPECT_EQ(Status(f.tap), 0x33);
  EXPECT_EQ(Status(f.tap), 0x30);
  EXPECT_EQ(Status(f.tap, 0x35), 0x42);
  // BP bits set: the range refuses program, erase and chip erase.
  for (uint32_t a : {0x5FFFFu, 0x60000u}) {
    Program(f.tap, a, {0x00});
    Status(f.tap);
    Status(f.tap);
  }
  EXPECT_EQ(Read(f.tap, 0x5FFFF, 2), (std::vector<uint8_t>{0x00, 0xFF}));
  Tx(f.tap, {0x06});
  Tx(f.tap, {0xC7});
  Status(f.tap);
  Status(f.tap);
  EXPECT_EQ(Read(f.tap, 0x5FFFF, 1)[0], 0x00);
  // A status write with one byte changes SR1 only; BP cleared opens the range.
  Tx(f.tap, {0x06});
  Tx(f.tap, {0x01, 0x00});
  Status(f.tap);
  Status(f.tap);
  EXPECT_EQ(Status(f.tap, 0x35), 0x42);
  Program(f.tap, 0x60000, {0x11});
  Status(f.tap);
  Status(f.tap);
  EXPECT_EQ(Read(f.tap, 0x60000, 1)[0], 0x11);
}

TEST(SpiFlashModel, MfgWordOpensAGuardedBridgeToPlainTransactions) {
  Fixture f("{}", "tr7_4");
  ASSERT_TRUE(f.chain.bridge(0)->guarded());
  const auto mfg = [&](uint32_t cmd, uint8_t guard) {
    const uint64_t word = (uint64_t(cmd) << 48) | guard;
    f.tap.Ir(SpiBridge::kIrMfg);
    f.tap.Dr(64, [&](size_t i) { return ((word >> i) & 1u) != 0; });
  };
  const std::vector<uint8_t> id = {0xC8, 0x40, 0x14};  // TR7's own 8 Mbit flash
  EXPECT_EQ(BytesAt(Tx(f.tap, {0x9F}, 25), 9, 3), (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(BytesAt(Tx(f.tap, {0x9F}, 25, true), 17, 3), id);
  mfg(0x90, 0x5A);  // a wrong guard byte opens nothing
  EXPECT_FALSE(f.chain.bridge(0)->mfg_open());
  mfg(0x90, arch_const::BridgeMarkerByte);
  EXPECT_TRUE(f.chain.bridge(0)->mfg_open());
  EXPECT_EQ(BytesAt(Tx(f.tap, {0x9F}, 25), 9, 3), id);
  f.tap.Reset();  // a TAP reset keeps it open
  EXPECT_EQ(BytesAt(Tx(f.tap, {0x9F}, 25), 9, 3), id);
  mfg(0x00, arch_const::BridgeMarkerByte);
  EXPECT_EQ(BytesAt(Tx(f.tap, {0x9F}, 25), 9, 3), (std::vector<uint8_t>{0, 0, 0}));
}

// The flash on the cable pins, driven as the SPI-direct rows do: chip
// select on TMS, SCK on TCK, TDO sampled before the high row.
struct Pins {
  JtagChain& chain;
  std::vector<uint8_t> Tx(const std::vector<uint8_t>& bytes, size_t tail = 0) {
    std::vector<uint8_t> out;
    auto bit = [&](bool b) {
      chain.SetPins(false, false, b);
      out.push_back(chain.Tdo());
      chain.SetPins(true, false, b);
    };
    for (uint8_t v : bytes)
      for (int k = 7; k >= 0; --k) bit((v >> k) & 1u);
    for (size_t i = 0; i < tail; ++i) bit(false);
    chain.SetPins(false, true, false);
    return out;
  }
  void Hold(int pin_states) {
    for (int i = 0; i < pin_states; ++i) chain.SetPins(false, true, false);
  }
};

TEST(SpiFlashModel, DirectPinsAnswerWithoutDelayAndCountBusyInPinStates) {
  qn_test::TempDir dir;
  qn_test::WriteFile(dir / "chain.json", R"({"spi_direct":true,"flash":{"jedec_id":"0xEF4018","busy":{"page":"500"}}})");
  JtagChain chain;
  std::string error;
  ASSERT_TRUE(chain.LoadJson((dir / "chain.json").string(), error)) << error;
  ASSERT_NE(chain.flash(), nullptr);
  EXPECT_TRUE(chain.Tdo());  // chip select high: undriven, reads 1
  Pins p{chain};
  EXPECT_EQ(BytesAt(p.Tx({0x9F}, 24), 8, 3), (std::vector<uint8_t>{0xEF, 0x40, 0x18}));
  p.Tx({0x06});
  p.Tx({0x02, 0x00, 0x01, 0x00, 0xC3});
  EXPECT_EQ(BytesAt(p.Tx({0x05}, 8), 8, 1)[0], 0x03);
  p.Hold(500);  // waits with SCK low count too
  EXPECT_EQ(BytesAt(p.Tx({0x05}, 8), 8, 1)[0], 0x00);
  EXPECT_EQ(BytesAt(p.Tx({0x03, 0x00, 0x01, 0x00}, 8), 32, 1)[0], 0xC3);
  // No flash: every bit reads 1.
  chain.flash()->SetAbsent();
  EXPECT_EQ(BytesAt(p.Tx({0x9F}, 24), 8, 3), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF}));
}

TEST(SpiFlashModel, ImageDumpFaultsAndScanLog) {
  qn_test::TempDir dir;
  {
    std::ofstream img((dir / "img.bin").string(), std::ios::binary);
    img << "\x11\x22\x33";
  }
  Fixture f(R"({"size":"65536","image":")" + (dir / "img.bin").string() + R"("})");
  FILE* log = fopen((dir / "scan.log").string().c_str(), "w");
  f.chain.SetScanLog(log);
  EXPECT_EQ(f.flash().size(), 65536u);
  EXPECT_EQ(Read(f.tap, 0, 4), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0xFF}));
  f.flash().SetStuckBit(1, 5, 0);
  EXPECT_EQ(Read(f.tap, 1, 1)[0], 0x02);
  Program(f.tap, 0x100, {0xAB, 0xCD});
  f.flash().SetBusyForever(true);
  EXPECT_EQ(Status(f.tap) & 1, 1);
  fclose(log);
  f.chain.SetScanLog(nullptr);
  std::string error;
  ASSERT_TRUE(f.chain.DumpFlash((dir / "dump.bin").string(), error)) << error;
  const std::string dump = qn_test::ReadFile(dir / "dump.bin");
  ASSERT_EQ(dump.size(), 65536u);
  EXPECT_EQ(dump.substr(0, 3), std::string("\x11\x02\x33"));
  EXPECT_EQ(dump.substr(0x100, 3), std::string("\xAB\xCD\xFF"));
  const std::string text = qn_test::ReadFile(dir / "scan.log");
  EXPECT_NE(text.find("SPI 03 addr 000000 bytes 4\nDR 65 "), std::string::npos) << text;
  EXPECT_NE(text.find("SPI 06\n"), std::string::npos);
  EXPECT_NE(text.find("SPI 02 addr 000100 bytes 2\n"), std::string::npos);

  for (const char* bad : {R"({"size":"1000"})", R"({"size":"0x3000"})", R"({"busy":{"page":"x"}})",
                          R"({"protected":"0x10"})", R"({"protected":"0x20-0x10"})", R"({"status2":"0x100"})",
                          R"({"image":"/no/such/file"})"}) {
    qn_test::WriteFile(dir / "bad.json", std::string(R"({"devices":[{"device":"tr6_4","flash":)") + bad + "}]}");
    JtagChain chain;
    EXPECT_FALSE(chain.LoadJson((dir / "bad.json").string(), error)) << bad;
  }
  // An image larger than the flash is refused.
  qn_test::WriteFile(dir / "big.bin", std::string(8192, 'x'));
  qn_test::WriteFile(dir / "bad.json", R"({"devices":[{"device":"tr6_4","flash":{"size":"4096","image":")" +
                                           (dir / "big.bin").string() + R"("}}]})");
  JtagChain chain;
  EXPECT_FALSE(chain.LoadJson((dir / "bad.json").string(), error));
}

}  // namespace

namespace {

// Long idle runs are taken in one step by the wire decoder: the replies
// and the TCK count are those of the pin bytes applied one by one.
// Streams of random pin bytes with long TMS-low runs (RUNTEST-like, in
// Run-Test/Idle and the pause states) and reads, fed in uneven pieces.
TEST(WireDecoder, IdleRunsCountLikeSinglePinStates) {
  const char kChain[] = R"({"devices": [
    {"device": "tr7_4", "frame_bits": 64, "frames": 4},
    {"device": "x", "idcode": "0x1234567f", "ir_length": 5, "flash": {"present": true, "wip_polls": "2"}}]})";
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  for (int round = 0; round < 30; ++round) {
    std::string bytes;
    while (bytes.size() < 20000) {
      const unsigned pick = next() % 10;
      if (pick < 3) {
        // An idle run: TCK toggling with TMS low, TDI either way.
        const size_t n = 1 + next() % 3000;
        for (size_t i = 0; i < n; ++i) bytes += "0145"[(i & 1) * 2 + (next() & 1)];
      } else if (pick < 9) {
        bytes += static_cast<char>('0' + next() % 8);
      } else {
        bytes += 'R';
      }
    }
    JtagChain fast, slow;
    std::string error;
    ASSERT_TRUE(fast.LoadJsonText(kChain, error) && slow.LoadJsonText(kChain, error)) << error;
    probehost::Faults none;
    probehost::WireDecoder decoder(fast, none);
    std::string fast_replies, slow_replies;
    // Fed in uneven receives, as a socket gives them.
    for (size_t at = 0; at < bytes.size();) {
      const size_t n = std::min<size_t>(1 + next() % 700, bytes.size() - at);
      ASSERT_TRUE(decoder.Feed(reinterpret_cast<const uint8_t*>(bytes.data()) + at, n, fast_replies));
      at += n;
    }
    for (char c : bytes) {
      if (c >= '0' && c <= '7') {
        const int v = c - '0';
        slow.SetPins((v & 4) != 0, (v & 2) != 0, (v & 1) != 0);
      } else if (c == 'R') {
        slow_replies += slow.Tdo() ? '1' : '0';
      }
    }
    ASSERT_EQ(fast_replies, slow_replies) << "round " << round;
    ASSERT_EQ(fast.tck_count(), slow.tck_count()) << "round " << round;
  }
}

// Each reply fault alone, and none: the reply of that number is made 'x',
// left out or sent twice, every other reply is TDO's level.
TEST(WireDecoder, EachReplyFaultTouchesItsReplyAlone) {
  struct Case {
    const char* name;
    int64_t probehost::Faults::*field;
    const char* replies;  // of five reads with TDO low
  } cases[] = {
      {"none", nullptr, "00000"},
      {"wrong", &probehost::Faults::wrong_reply_at, "00x00"},
      {"missing", &probehost::Faults::missing_reply_at, "0000"},
      {"extra", &probehost::Faults::extra_reply_at, "000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JtagChain chain;
    std::string error;
    ASSERT_TRUE(chain.LoadJsonText(R"({"devices": [{"device": "x", "idcode": "0x1234567f", "ir_length": 5}]})", error))
        << error;
    probehost::Faults faults;
    if (c.field) faults.*c.field = 3;
    probehost::WireDecoder decoder(chain, faults);
    const std::string bytes = "0R4R0R4R0R";  // Test-Logic-Reset: TDO low
    std::string replies;
    ASSERT_TRUE(decoder.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), replies));
    EXPECT_EQ(replies, c.replies);
    EXPECT_EQ(decoder.replies(), 5u);
  }
}

}  // namespace
