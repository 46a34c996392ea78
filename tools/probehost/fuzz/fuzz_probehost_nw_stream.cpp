// libFuzzer target: the newer-family model's stream walker and its JTAG
// instructions over arbitrary bytes.  The first byte picks the device; then
// each byte is eight bits shifted, most significant first, except that 0xF5
// and the byte after it are an instruction (its selector; 0xF5 0xF5 is the
// data byte 0xF5) and 0xF6 with the four bytes after it is one bus word fed
// to the walker (0xF5 0xF6 is the data byte 0xF6).  Each instruction ends the
// scan before it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "nw_config_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char* const kParts[] = {"NW2A100BG256", "NW2A400FBG900", "KD4A90BG484", "NW3A106FG676", "NW2P35FBG484"};
  const size_t pick = data[0] % (sizeof kParts / sizeof kParts[0]);
  probehost::NwConfigEngine e(0x12345679u, kParts[pick]);
  static const uint32_t kInstr[] = {0x01, 0x21, 0x22, 0x23, 0x2A, 0x2B, 0x2C, 0x30, 0x31,
                                    0x32, 0x3B, 0x3C, 0x46, 0x47, 0x61, 0x71, 0xFF};
  using Dr = probehost::NwConfigEngine::Dr;
  const std::vector<uint8_t> none;
  uint32_t instr = 0xFF;
  auto capture = [&] {
    if (e.DrOf(instr) != Dr::kRegister) return;
    const auto bits = e.Capture(instr, none, none);
    if (instr == 0x23 && bits.size() != 2592 && bits.size() != 2922 && bits.size() != 960) abort();
    if ((instr == 0x46 || instr == 0x47) && bits.size() != 32) abort();
    if (instr == 0x2C && bits.size() != 32 && (bits.size() < 32768 + 6 || bits.size() > 32768 + 10)) abort();
  };
  for (size_t i = 1; i < size; ++i) {
    const uint8_t b = data[i];
    if (b == 0xF5u && i + 1 < size && data[i + 1] != 0xF5u && data[i + 1] != 0xF6u) {
      if (e.DrOf(instr) == Dr::kSink) e.ScanEnd();
      instr = kInstr[data[++i] % (sizeof kInstr / sizeof kInstr[0])];
      e.Instruction(instr);
      if (e.DrOf(instr) == Dr::kSink) e.ScanStart();
      capture();
      continue;
    }
    if (b == 0xF6u && i + 4 < size) {
      e.FeedWord(uint32_t(data[i + 1]) << 24 | uint32_t(data[i + 2]) << 16 | uint32_t(data[i + 3]) << 8 | data[i + 4]);
      i += 4;
      continue;
    }
    if (b == 0xF5u) ++i;  // an escaped data byte
    if (e.DrOf(instr) != Dr::kSink) continue;
    for (int k = 7; k >= 0; --k) e.Feed((b >> k) & 1u);
  }
  if (e.DrOf(instr) == Dr::kSink) e.ScanEnd();
  if (e.Frame(0).size() != e.words_per_frame()) abort();
  if (e.TakeReadWords().size() > (size_t(1) << 22)) abort();
  return 0;
}
