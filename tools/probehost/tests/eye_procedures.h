// The register procedures of an eye-scan read, step for step, over any
// PHY register path: the tests drive the eye-scan model with them, in
// memory and through the cable, and so meet it exactly as a read does.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace qn_test {

// Runs three measurements on a PHY through two caller-supplied callbacks, which must be set first:
// Capture, Ffe and Dfe. Each register access passes through ReadVal or WriteVal, which add the
// lane base and count it, and the bit-field helpers are built on those two. The first failed
// access, timeout or stop makes the whole procedure return false at once, with the registers left
// as they stand and the results so far kept in the output. Only a run that succeeds reaches the
// closing restore writes.
struct EyePhy {
  // Full PHY address (offset + lane base); false on a failed access.
  std::function<bool(uint32_t, uint32_t&)> read;
  std::function<bool(uint32_t, uint32_t)> write;
  uint32_t base = 0;
  // Stop after this many accesses (a Stop mid-scan); 0: never.
  uint64_t stop_after = 0;
  // Counted before the callback runs, so failed accesses count too. Nothing here resets it: with
  // stop_after = 5 the sixth access is refused, whichever procedure makes it.
  uint64_t accesses = 0;

  bool Stopped() const { return stop_after != 0 && accesses >= stop_after; }
  bool ReadVal(uint32_t off, uint32_t& v) {
    if (Stopped()) return false;
    ++accesses;
    return read(base + off, v);
  }
  bool WriteVal(uint32_t off, uint32_t v) {
    if (Stopped()) return false;
    ++accesses;
    return write(base + off, v);
  }
  static uint32_t Mask(uint32_t width, uint32_t low) {
    return static_cast<uint32_t>(((width >= 32 ? 0xFFFFFFFFull : ((1ull << width) - 1))) << low);
  }
  bool ReadBit(uint32_t off, uint32_t& v, uint32_t width, uint32_t low) {
    uint32_t w = 0;
    if (!ReadVal(off, w)) return false;
    v = (w & Mask(width, low)) >> low;
    return true;
  }
  // Costs two accesses, so a stop can fall between the read and the write and leave the register
  // unchanged. Bits of v above the width are dropped, which DfePass needs for its negative
  // positions.
  bool WriteBit(uint32_t off, uint32_t v, uint32_t width, uint32_t low) {
    uint32_t w = 0;
    if (!ReadVal(off, w)) return false;
    const uint32_t m = Mask(width, low);
    return WriteVal(off, (w & ~m) | ((v << low) & m));
  }

  // ---- capture ----
  bool WaitCaptureDone(int limit = 10000, int* reads = nullptr) {
    for (int i = 0; i < limit; ++i) {
      uint32_t d = 0;
      if (!ReadBit(0x9A4, d, 1, 0)) return false;
      if (reads) *reads = i + 1;
      if (d == 1) return true;
    }
    return false;
  }
  // Writes fixed zeros, not the values found before the capture.
  bool RestoreCapture() { return WriteBit(0x09C, 0, 1, 1) && WriteBit(0x138, 0, 1, 8) && WriteBit(0x03C, 0, 4, 0); }
  static void AppendNine(uint32_t word, std::vector<double>& row, int fields) {
    const int lows[3] = {0, 9, 18};
    for (int f = 0; f < fields; ++f) {
      const int v = static_cast<int>((word >> lows[f]) & 0x1FF);
      // Bit 8 is the sign: 0x0FF gives 255, 0x100 gives -256 and 0x1FF gives -1.
      row.push_back(v & 0x100 ? v - 512 : v);
    }
  }
  // "ADC" (adc) or "DC_offset": `cycles` capture cycles (no rate check).
  bool Capture(bool adc, int cycles, std::vector<std::vector<double>>& out, std::vector<int>* done_reads = nullptr) {
    uint32_t save138 = 0, save09c = 0;
    if (!WriteBit(0x09C, 1, 1, 1) || !WriteBit(0x138, 1, 1, 8) || !WriteBit(0x03C, adc ? 3 : 1, 4, 0)) return false;
    // ADC mode changes two more bits. Their old values are read before the writes, so that the end
    // of the capture can put them back.
    if (adc && (!ReadBit(0x138, save138, 1, 0) || !ReadBit(0x09C, save09c, 1, 13) || !WriteBit(0x138, 1, 1, 0) ||
                !WriteBit(0x09C, 1, 1, 13)))
      return false;
    if (!WriteBit(0x040, 0, 1, 0) || !WriteBit(0x044, 28, 5, 16) || !WriteBit(0x044, adc ? 2 : 0, 2, 0)) return false;
    for (int i = 0; i < cycles; ++i) {
      int reads = 0;
      if (!WriteBit(0x040, 1, 1, 0) || !WaitCaptureDone(10000, &reads)) return false;
      if (done_reads) done_reads->push_back(reads);
      std::vector<double> a, b;
      for (uint32_t j = 0; j < 32; ++j) {
        uint32_t w = 0;
        if (!WriteBit(0x044, j, 13, 2) || !ReadVal(0x048, w)) return false;
        // Words 3 to 13 are 11 words of three values, 33 in all; the pop_back below leaves 32.
        // Words 17 to 27 fill the second row the same way.
        if (j >= 3 && j <= 13) AppendNine(w, a, 3);
        if (j >= 17 && j <= 27) AppendNine(w, b, 3);
      }
      a.pop_back();
      b.pop_back();
      out.push_back(a);
      out.push_back(b);
      if (!WriteBit(0x040, 0, 1, 0)) return false;
    }
    if (adc && (!WriteBit(0x138, save138, 1, 0) || !WriteBit(0x09C, save09c, 1, 13))) return false;
    return RestoreCapture();
  }
  // "FFE": R = ceil(depth / 25.0) cycles of 16 tap settings.
  bool Ffe(int depth, std::vector<std::vector<double>>& out) {
    if (!WriteBit(0x09C, 1, 1, 1) || !WriteBit(0x138, 1, 1, 8) || !WriteBit(0x03C, 1, 4, 0) ||
        !WriteBit(0x040, 0, 1, 0) || !WriteBit(0x044, 1, 5, 16) || !WriteBit(0x044, 1, 2, 0))
      return false;
    // A depth of 30 gives 2 cycles and so 50 rows, since each cycle fills 25.
    const int r = static_cast<int>(std::ceil(depth / 25.0));
    for (int i = 0; i < r; ++i)
      for (uint32_t t = 0; t < 16; ++t) {
        if (!WriteBit(0x3008, 0x3000B | (t << 8), 18, 0) || !WriteBit(0x040, 1, 1, 0) || !WaitCaptureDone()) return false;
        for (uint32_t k = 0; k < 25; ++k) {
          uint32_t w = 0;
          if (!WriteBit(0x044, k, 13, 2) || !ReadVal(0x048, w)) return false;
          std::vector<double> two;
          AppendNine(w & 0x1FF, two, 1);
          AppendNine((w >> 16) & 0x1FF, two, 1);
          // The first tap setting of a cycle creates its 25 rows and the other 15 extend them, to
          // 32 values a row. This indexing needs `out` to be empty at the start.
          const size_t n = 25 * static_cast<size_t>(i) + k;
          if (n < out.size()) out[n].insert(out[n].end(), two.begin(), two.end());
          else out.push_back(two);
        }
        if (!WriteBit(0x040, 0, 1, 0)) return false;
      }
    return WriteBit(0x3008, 0, 15, 0) && RestoreCapture();
  }

  // ---- counters ----
  bool WaitDfeCount(std::vector<uint32_t>& out, int limit = 40000, int* reads = nullptr) {
    for (int i = 0; i < limit; ++i) {
      uint32_t w = 0;
      if (!ReadVal(0x18C, w)) return false;
      if (reads) *reads = i + 1;
      if (w & 4u) {
        // The 20-bit count comes from the same read that showed the done bit.
        out.push_back((w >> 8) & 0xFFFFF);
        return true;
      }
    }
    return false;
  }
  bool DfePass(uint32_t p, std::vector<uint32_t>& out) {
    uint32_t flag = 0, n = 0, f = 0;
    if (!ReadBit(0x260, flag, 1, 1)) return false;
    int steps = 1;
    if (flag == 1) {
      if (!ReadBit(0x260, n, 2, 4)) return false;
      steps = 1 << (n + 1);
    }
    if (!ReadBit(0x294, f, 1, 0)) return false;
    // With both flags clear, m is 1 and span is 48. With n = 0 and f = 1, steps is 2, m is 2 and
    // span is 192.
    const int m = f == 1 ? 2 : 1, span = steps * (f == 1 ? 96 : 48);
    if (!WriteBit(0x18C, p >= 6 ? 1 : 0, 1, 1) || !WriteBit(0x230, p, 3, 4)) return false;
    // Walks from 0 to -span, one m at a time. The field keeps the low 7 bits, so -1 is written as
    // 0x7F and -48 as 0x50.
    for (int x = 0; x >= -span; x -= m)
      if (!WriteBit(0x2E0, static_cast<uint32_t>(x), 7, 0)) return false;
    // Counts first, then moves on, so the first position measured is -span and span itself is
    // reached but not measured. The loop makes 96 rounds whatever steps and m are, which gives 96
    // x 256 = 24576 counts a pass.
    for (int o = m - span; o <= span; o += steps * m) {
      uint32_t v = 0, w = 0;
      if (!ReadVal(0x240, v) || !ReadVal(0x2C8, w)) return false;
      for (uint32_t code = 0; code < 256; ++code) {
        // Both registers were read once for this position, so each code needs only plain writes.
        // Bit 16 of 0x2C8 goes up before the wait and down after it, for each code.
        if (!WriteVal(0x240, (v & ~0xFFu) | code) || !WriteVal(0x2C8, w | 0x10000) || !WaitDfeCount(out) ||
            !WriteVal(0x2C8, w & ~0x10000u))
          return false;
      }
      if (!WriteBit(0x240, 0, 8, 0)) return false;
      for (int k = 0; k < steps; ++k)
        if (!WriteBit(0x2E0, static_cast<uint32_t>(o + k * m), 7, 0)) return false;
    }
    // Walks back to 0, where the next pass starts its own walk.
    for (int x = span - m; x >= 0; x -= m)
      if (!WriteBit(0x2E0, static_cast<uint32_t>(x), 7, 0)) return false;
    return true;
  }
  bool Dfe(uint32_t read_depth, std::vector<uint32_t>& out) {
    if (!WriteBit(0x18C, 1, 1, 0) || !WriteBit(0x2CC, read_depth, 5, 8)) return false;
    for (uint32_t p = 4; p <= 7; ++p)
      if (!DfePass(p, out)) return false;
    return WriteBit(0x230, 1, 3, 4) && WriteBit(0x18C, 0, 1, 0);
  }
};

}  // namespace qn_test
