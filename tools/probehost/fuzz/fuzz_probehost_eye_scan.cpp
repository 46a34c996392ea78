// libFuzzer target: probehost's eye-scan model under any sequence of PHY
// register accesses.
//
// Input: byte 0 chooses the parameters (capture or counter lanes, waits,
// rate fields, faults), then records of 7 bytes: operation (bit 0 write),
// offset (an offset of the read's procedures by index, or a raw one),
// lane (0-3, 4 and above outside the lanes) and a 32-bit value.
//
// What must hold: 0x978 reads the parameters' rate fields; a counter word
// that 0x18C reports ready has four equal fields of 0 to 9, as the eye
// gives them; a waiting fault never reports done or ready; a capture word
// holds no bits above its fields.
#include <cstdint>
#include <vector>

#include "eye_scan_model.h"
#include "fuzz_support.h"

namespace {

constexpr uint32_t kOffsets[] = {0x978, 0x09C, 0x138, 0x03C, 0x040, 0x044, 0x048, 0x9A4, 0x3008, 0x18C,
                                 0x2CC, 0x230, 0x260, 0x294, 0x2E0, 0x240, 0x2C8};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  probehost::EyeParams p;
  const uint8_t mode = data[0];
  const bool capture = mode & 1;
  p.done_after = (mode >> 1) & 3;
  p.ready_after = (mode >> 3) & 1;
  p.active_branch_nt = (mode >> 4) & 7;
  p.oversample_mode_a = (mode >> 7) & 1;
  p.done_never = p.ready_never = (mode & 0x06) == 0x06 && p.ready_after;
  p.slope = 0.5 + p.done_after;
  p.center_x = p.ready_after ? -7.5 : 0;
  const uint32_t block = 0x400;
  probehost::EyeScanModel model(p, capture, {block});
  probehost::EyeScanModel::Store store;
  for (size_t at = 1; at + 7 <= size; at += 7) {
    const uint8_t* r = data + at;
    const bool write = r[0] & 1;
    const uint32_t off = r[1] < 2 * sizeof kOffsets / sizeof kOffsets[0]
                             ? kOffsets[r[1] % (sizeof kOffsets / sizeof kOffsets[0])]
                             : (uint32_t(r[1]) << 8 | r[2]) & 0x3FFF;
    const uint32_t lane = r[2] % 6;
    const uint32_t address = capture ? ((lane + 1) << 25) | off : (lane << 12) | (off & 0xFFF);
    const uint32_t value = uint32_t(r[3]) | uint32_t(r[4]) << 8 | uint32_t(r[5]) << 16 | uint32_t(r[6]) << 24;
    if (write) {
      model.Write(store, block, address, value);
      continue;
    }
    const uint32_t v = model.Read(store, block, address);
    if (lane > 3) continue;
    const uint32_t o = capture ? off : (off & 0xFFF);
    if (o == 0x978) {
      FUZZ_CHECK(((v >> 1) & 7) == p.active_branch_nt && ((v >> 5) & 1) == p.oversample_mode_a, "rate fields");
    } else if (o == 0x18C && (v & 4)) {
      FUZZ_CHECK(!p.ready_never, "ready despite the fault");
      const uint32_t w = (v >> 8) & 0xFFFFF;
      const uint32_t f = w & 31;
      FUZZ_CHECK(f <= 9 && w == f * 0x8421u, "counter fields");
    } else if (o == 0x9A4 && (v & 1)) {
      FUZZ_CHECK(!p.done_never, "done despite the fault");
    } else if (o == 0x048) {
      FUZZ_CHECK((v >> 27) == 0, "capture word above its fields");
    }
  }
  return 0;
}
