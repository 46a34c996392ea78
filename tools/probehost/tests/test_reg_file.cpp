// The configuration registers of the simulated devices: values from the
// chain file by register name, the family's read and write instructions
// with their widths, and DONE under the status instructions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jtag_chain.h"
#include "tap_driver.h"
#include "test_support.h"

namespace {

using probehost::JtagChain;
using qn_test::Tap;

uint64_t Word(const std::vector<uint8_t>& bits) {
  uint64_t v = 0;
  for (size_t i = 0; i < bits.size() && i < 64; ++i) v |= uint64_t(bits[i]) << i;
  return v;
}

struct Chain {
  qn_test::TempDir dir;
  JtagChain chain;
  std::string error;
  bool Load(const std::string& device_json) {
    qn_test::WriteFile(dir / "chain.json", "{\"devices\": [" + device_json + "]}");
    return chain.LoadJson((dir / "chain.json").string(), error);
  }
};

TEST(RegisterFile, ChainFileValuesReadUnderTheFamilyInstructions) {
  Chain c;
  ASSERT_TRUE(c.Load(R"({"device": "nw2_400", "registers": {"ctrl0": "0x12345678", "usercode0": "5A000000"}})"))
      << c.error;
  Tap tap{c.chain};
  tap.Reset();
  tap.Ir(0x43);  // read_ctrl0
  EXPECT_EQ(Word(tap.Dr(32, [](size_t) { return false; })), 0x12345678u);
  tap.Ir(0x4C);  // read_usercode0
  EXPECT_EQ(Word(tap.Dr(32, [](size_t) { return false; })), 0x5A000000u);
  // write_ctrl0 stores what it shifts; the read sees it, TAP resets keep it.
  tap.Ir(0x40);
  tap.Dr(32, [](size_t i) { return (0xCAFEF00Du >> i) & 1u; });
  tap.Reset();
  tap.Ir(0x43);
  EXPECT_EQ(Word(tap.Dr(32, [](size_t) { return false; })), 0xCAFEF00Du);
  EXPECT_EQ(Word(c.chain.registers(0)->Find("ctrl0")->value), 0xCAFEF00Du);
}

TEST(RegisterFile, MfgKeyIsAWriteOnly265BitRegister) {
  Chain c;
  ASSERT_TRUE(c.Load(R"({"device": "nw2_400"})")) << c.error;
  const probehost::SimRegister* key = c.chain.registers(0)->Find("mfg_key");
  ASSERT_NE(key, nullptr);
  EXPECT_TRUE(key->writable);
  EXPECT_FALSE(key->readable);
  EXPECT_EQ(key->value.size(), 265u);
  const probehost::RegOp* op = c.chain.registers(0)->Op(0x81);
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(op->width, 265u);
  EXPECT_TRUE(op->write);
  // The whole 265-bit scan passes through the register: its first bit comes
  // out 265 clocks later, and the capture shows none of the stored key.
  Tap tap{c.chain};
  tap.Reset();
  tap.Ir(0x81);
  std::vector<uint8_t> out = tap.Dr(266, [](size_t i) { return i == 0 || i == 100; });
  EXPECT_EQ(out[265], 1);
  for (size_t i = 0; i < 265; ++i) ASSERT_EQ(out[i], 0) << i;
  // 266 clocks: the first bit passed through, the bit shifted at 100 sits at 99.
  const std::vector<uint8_t>& stored = c.chain.registers(0)->Find("mfg_key")->value;
  for (size_t i = 0; i < 265; ++i) ASSERT_EQ(stored[i], i == 99 ? 1 : 0) << i;
}

TEST(RegisterFile, DoneUnderTheStatusInstructions) {
  struct Case {
    const char* device;
    uint32_t instr;
    int bit;
  };
  const Case cases[] = {
      {R"("device": "tr7_4", "done": true)", 0x20, 26},
      {R"("device": "tr7_4", "registers": {"status": "0x04000000"})", 0x20, 26},
      {R"("device": "nw2_400", "done": true)", 0x20, 26},
      {R"("device": "kd4_300p", "done": true)", 0x46, 31},
      {R"("device": "kd4_300p", "done": true)", 0x20, 26},
  };
  for (const Case& k : cases) {
    Chain c;
    ASSERT_TRUE(c.Load(std::string("{") + k.device + "}")) << c.error;
    EXPECT_TRUE(c.chain.done(0)) << k.device;
    Tap tap{c.chain};
    tap.Reset();
    tap.Ir(k.instr);
    EXPECT_EQ(Word(tap.Dr(32, [](size_t) { return false; })), 1ull << k.bit) << k.device << " " << k.instr;
  }
  // Without DONE the bits read 0; another status bit reads as given.
  Chain c;
  ASSERT_TRUE(c.Load(R"({"device": "tr7_4", "registers": {"status": "0x02000000"}})")) << c.error;
  EXPECT_FALSE(c.chain.done(0));
  Tap tap{c.chain};
  tap.Reset();
  tap.Ir(0x20);
  EXPECT_EQ(Word(tap.Dr(32, [](size_t) { return false; })), 0x02000000u);
}

TEST(RegisterFile, BadRegisterEntriesMakeTheChainFileBad) {
  const char* cases[] = {
      R"({"device": "nw2_400", "registers": {"done": "0x1"}})",          // no such register
      R"({"device": "nw2_400", "registers": {"ctrl0": "0x100000000"}})",  // wider than 32 bits
      R"({"device": "nw2_400", "registers": {"ctrl0": "0xG1"}})",         // not hex
      R"({"device": "nw2_400", "registers": {"ctrl0": ""}})",             // empty
      R"({"device": "nw2_400", "registers": {"ctrl0": {"v": "1"}}})",     // not a text
      R"({"device": "tr7_4", "registers": {"ctrl0": "0x1"}})",           // not of this family
  };
  for (const char* text : cases) {
    Chain c;
    EXPECT_FALSE(c.Load(text)) << text;
    EXPECT_FALSE(c.error.empty()) << text;
  }
}

}  // namespace
