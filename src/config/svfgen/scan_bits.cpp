/*
 * Builds a scan as packed bytes and prints it as hex with the last bit first. The append methods
 * share one growing buffer and work on whole bytes where they can, leaving odd bits to AppendBit.
 * They rely on bytes_ holding exactly the bytes that bits_ needs, with the unused low bits of the
 * last byte zero.
 */
#include "config/svfgen/scan_bits.h"

#include <algorithm>
#include <cstring>

namespace {

struct HexTable {
  char pair[256][2];  // the two digits of a byte read last bit first
  HexTable() {
    static const char kDigits[] = "0123456789abcdef";
    for (int v = 0; v < 256; ++v) {
      int r = 0;
      for (int k = 0; k < 8; ++k) r |= ((v >> k) & 1) << (7 - k);
      // Byte 0x01 reversed is 0x80, so its two digits are "80".
      pair[v][0] = kDigits[r >> 4];
      pair[v][1] = kDigits[r & 15];
    }
  }
};

const HexTable& Table() {
  static const HexTable t;
  return t;
}

unsigned Reverse8(unsigned v) {
  unsigned r = 0;
  for (int k = 0; k < 8; ++k) r |= ((v >> k) & 1u) << (7 - k);
  return r;
}

}  // namespace

void ScanBits::AppendBit(bool one) {
  if (bits_ % 8 == 0) bytes_.push_back(0);
  // Only ones are written, since a new byte starts as zero.
  if (one) bytes_.back() |= static_cast<uint8_t>(0x80u >> (bits_ % 8));
  ++bits_;
}

void ScanBits::AppendText(const char* text, size_t n) {
  for (size_t i = 0; i < n; ++i) AppendBit(text[i] == '1');
}

// Fills the open byte, adds whole bytes, then the rest: a run of 20 after 5 bits is 3 single bits,
// 2 bytes and 1 single bit.
void ScanBits::AppendRun(bool one, size_t n) {
  while (n > 0 && bits_ % 8 != 0) {
    AppendBit(one);
    --n;
  }
  bytes_.resize(bytes_.size() + n / 8, one ? 0xFF : 0x00);
  bits_ += n / 8 * 8;
  for (n %= 8; n > 0; --n) AppendBit(one);
}

void ScanBits::AppendPacked(const uint8_t* data, size_t bit_offset, size_t n) {
  data += bit_offset / 8;
  const unsigned src_shift = static_cast<unsigned>(bit_offset % 8);
  // Whole source bytes (read across a byte boundary when the source is
  // not aligned), placed at the current bit position.
  const size_t whole = n / 8;
  if (whole > 0) {
    const unsigned dst_shift = static_cast<unsigned>(bits_ % 8);
    const size_t at = bytes_.size();
    if (dst_shift == 0 && src_shift == 0) {
      bytes_.resize(at + whole);
      std::memcpy(bytes_.data() + at, data, whole);
    } else {
      // Each source byte fills the open byte's remainder (when the bits
      // so far end inside a byte) and opens the next.
      bytes_.resize(at + whole);
      uint8_t* o = bytes_.data();
      size_t w = dst_shift ? at - 1 : at;
      for (size_t i = 0; i < whole; ++i, ++w) {
        // data[i + 1] is read only for an unaligned source, where the requested range itself
        // reaches into that byte, so nothing past the range is touched.
        const unsigned v =
            src_shift == 0 ? data[i] : ((data[i] << src_shift) | (data[i + 1] >> (8 - src_shift))) & 0xFFu;
        if (dst_shift == 0) {
          o[w] = static_cast<uint8_t>(v);
        } else {
          // With 3 bits already in the open byte, 0xFF adds 0x1F to it and puts 0xE0 into the
          // next, whose low bits stay zero for later appends.
          o[w] = static_cast<uint8_t>(o[w] | (v >> dst_shift));
          o[w + 1] = static_cast<uint8_t>((v << (8 - dst_shift)) & 0xFFu);
        }
      }
    }
    bits_ += whole * 8;
  }
  const size_t done = whole * 8;
  for (size_t i = done; i < n; ++i) {
    const size_t b = src_shift + i;
    AppendBit((data[b >> 3] >> (7 - (b & 7))) & 1u);
  }
}

// Walks the image's parts from the one holding pos and takes the fastest copy each allows: packed
// bytes, plain text, or bit by bit.
void ScanBits::AppendImage(const BitConcat& image, size_t pos, size_t n, bool fill) {
  const size_t end = pos + n;
  const auto& parts = image.parts();
  for (size_t k = parts.empty() ? 0 : image.PartAt(pos); k < parts.size(); ++k) {
    if (pos >= end) break;
    const BitLine& part = parts[k];
    const size_t base = image.PartStart(k);
    const size_t part_end = base + part.size();
    if (pos < part_end) {
      const size_t from = pos - base, take = std::min(end, part_end) - pos;
      if (const uint8_t* bytes = part.AlignedBytes()) {
        AppendPacked(bytes, from, take);
      } else if (!part.IsPacked()) {
        AppendText(part.text().data() + from, take);
      } else {
        for (size_t i = 0; i < take; ++i) AppendBit(part[from + i] == '1');
      }
      pos += take;
    }
  }
  if (pos < end) AppendRun(fill, end - pos);
}

void AppendScanHex(const ScanBits& bits, std::string& out) {
  static const char kDigits[] = "0123456789abcdef";
  const size_t n = bits.size();
  if (n == 0) return;
  const auto& pair = Table().pair;
  const uint8_t* b = bits.bytes().data();
  size_t m = (n + 7) / 8;
  const size_t at = out.size();
  // The digit count is fixed first, since growing the string later could move the buffer that `o`
  // points into. The bits "1000000001" give (10 + 3) / 4 = 3 digits: "2" from the partial byte,
  // then "01".
  out.resize(at + (n + 3) / 4);
  char* o = out.data() + at;
  const unsigned r = static_cast<unsigned>(n % 8);
  if (r != 0) {
    // The last, partial byte: its r bits lead, read last first.
    const unsigned v = Reverse8(b[m - 1]) & ((1u << r) - 1u);
    if (r > 4) *o++ = kDigits[v >> 4];
    *o++ = kDigits[v & 15u];
    --m;
  }
  for (size_t k = m; k-- > 0;) {
    *o++ = pair[b[k]][0];
    *o++ = pair[b[k]][1];
  }
}
