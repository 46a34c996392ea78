// libFuzzer target: the configuration engine's stream reader and the SPI
// bridge's flash over arbitrary bytes.  The first bytes pick a small
// geometry and the IDCODE; then each byte is eight bits shifted, most
// significant first, except that 0xF5 and the byte after it are an
// instruction (its selector; 0xF5 0xF5 is the data byte 0xF5).  Each
// instruction ends the scan before it; under the IDCODE instruction the last
// 32 bits shifted are the IDCODE scan's word, under 0x39 the bits go to the
// bridge.
#include <cstdint>
#include <cstdlib>

#include "config_engine.h"
#include "spi_nor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  probehost::FrameGeometry g;
  g.frame_bits = 8u * (1u + (data[0] & 7u));
  g.frames = 1u + (data[1] & 7u);
  g.wide_i3c = data[1] & 0x80u;
  const uint32_t idcode = uint32_t(data[2]) << 24 | uint32_t(data[3]) << 16 | uint32_t(data[4]) << 8 | data[5];
  probehost::ConfigEngine e(idcode, g);
  probehost::SpiNorConfig flash;
  flash.wip_polls = data[0] >> 4;
  probehost::SpiBridge bridge(flash, data[1] & 0x40u);
  static const uint32_t kInstr[] = {0x20, 0x30, 0x31, 0x32, 0x34, 0x35, 0x37, 0x38, 0x3B, 0x3D, 0x47, 0xFF, 0x06, 0x39};
  uint32_t instr = 0xFF;
  uint32_t word = 0;
  uint64_t bits = 0;
  auto end_scan = [&] {
    if (instr == 0x06) e.IdcodeScan(word, bits);
    if (instr == 0x39) bridge.Deselect();
    if (e.DrOf(instr) == probehost::ConfigEngine::Dr::kSink) e.ScanEnd();
  };
  for (size_t i = 6; i < size; ++i) {
    const uint8_t b = data[i];
    if (b == 0xF5u && i + 1 < size && data[i + 1] != 0xF5u) {
      end_scan();
      instr = kInstr[data[++i] % (sizeof kInstr / sizeof kInstr[0])];
      e.Instruction(instr);
      word = 0;
      bits = 0;
      if (instr == 0x39) bridge.Select();
      if (e.DrOf(instr) == probehost::ConfigEngine::Dr::kSink) e.ScanStart();
      if (e.DrOf(instr) == probehost::ConfigEngine::Dr::kRegister) {
        const auto bits = e.Capture(instr);
        if (instr == 0x38 && bits.size() != g.frame_bits) abort();
      }
      continue;
    }
    if (b == 0xF5u) ++i;  // the escaped data byte
    for (int k = 7; k >= 0; --k) {
      const bool bit = (b >> k) & 1u;
      if (instr == 0x06) {
        word = (word >> 1) | (uint32_t(bit) << 31);
        ++bits;
      } else if (instr == 0x39) {
        (void)bridge.Out();
        bridge.Shift(bit);
      } else if (e.DrOf(instr) == probehost::ConfigEngine::Dr::kSink) {
        e.Feed(bit);
      }
    }
    if (e.done() && e.load_error()) abort();
  }
  end_scan();
  e.Instruction(0x3D);
  if (e.done() && e.load_error()) abort();
  for (uint32_t f = 0; f < g.frames; ++f)
    if (e.Frame(f).size() != (g.frame_bits + 7) / 8) abort();
  return 0;
}
