#include "config/vecgen/bit_lines.h"

#include <algorithm>
#include <cstring>

#include "ui/text_compare.h"

BitLine BitLine::Packed(std::shared_ptr<const std::vector<uint8_t>> bytes, size_t bit_offset, size_t bits) {
  // An empty buffer still makes a packed line (of no bits).
  static const uint8_t kNone = 0;
  const uint8_t* first = bytes->empty() ? &kNone : bytes->data();
  return Packed(SharedBytes{std::shared_ptr<const uint8_t>(std::move(bytes), first), 0}, bit_offset, bits);
}

BitLine BitLine::Packed(const SharedBytes& bytes, size_t bit_offset, size_t bits) {
  BitLine l;
  l.bytes_ = bytes.data;
  l.offset_ = bit_offset;
  l.bits_ = bits;
  return l;
}

namespace {

// The eight characters of each byte value, most significant bit first.
struct ByteTexts {
  char t[256][8];
  ByteTexts() {
    for (int v = 0; v < 256; ++v)
      for (int j = 0; j < 8; ++j) t[v][j] = (v >> (7 - j)) & 1 ? '1' : '0';
  }
};
const ByteTexts kByteTexts;

// The eight bits from bit `b` on (both bytes they touch exist).
inline uint8_t ByteAt(const uint8_t* d, size_t b) {
  const unsigned s = b & 7;
  if (s == 0) return d[b >> 3];
  return static_cast<uint8_t>((d[b >> 3] << s) | (d[(b >> 3) + 1] >> (8 - s)));
}

}  // namespace

void BitLine::AppendTo(std::string& out, size_t pos, size_t n) const {
  if (pos >= size()) return;
  n = std::min(n, size() - pos);
  if (!bytes_) {
    out.append(text_, pos, n);
    return;
  }
  const size_t start = out.size();
  out.resize(start + n);
  char* o = out.data() + start;
  size_t b = offset_ + pos;
  const uint8_t* d = bytes_.get();
  size_t k = 0;
  for (; n - k >= 8; k += 8, b += 8) std::memcpy(o + k, kByteTexts.t[ByteAt(d, b)], 8);
  for (; k < n; ++k, ++b) o[k] = (d[b >> 3] >> (7 - (b & 7))) & 1 ? '1' : '0';
}

std::string BitLine::Substr(size_t pos, size_t n) const {
  std::string s;
  AppendTo(s, pos, n);
  return s;
}

BitLine BitLine::Sub(size_t pos, size_t n) const {
  if (pos > size()) pos = size();
  n = std::min(n, size() - pos);
  if (!bytes_) return BitLine(text_.substr(pos, n));
  return Packed(SharedBytes{bytes_, 0}, offset_ + pos, n);
}

size_t BitLine::Find(std::string_view pattern, size_t from) const {
  if (!bytes_) return text_.find(pattern, from);
  const size_t m = pattern.size();
  if (m == 0) return from <= size() ? from : std::string::npos;
  if (m > 64 || size() < m) {
    const std::string t = Text();
    return t.find(pattern, from);
  }
  uint64_t want = 0;
  for (char c : pattern) want = (want << 1) | (c == '1' ? 1 : 0);
  if (pattern.find_first_not_of("01") != std::string_view::npos) return std::string::npos;
  const uint64_t mask = m == 64 ? ~uint64_t(0) : ((uint64_t(1) << m) - 1);
  const uint8_t* d = bytes_.get();
  if (m >= 15) {
    // Every occurrence holds a whole byte of the buffer whose first bit is
    // pattern bit k, 0 <= k < 8: only where a byte of the line is one of
    // those eight values is the whole pattern compared.
    uint8_t starts[256] = {};  // bit k set: the byte is pattern bits [k, k + 8)
    for (size_t k = 0; k < 8; ++k) starts[(want >> (m - k - 8)) & 0xFF] |= static_cast<uint8_t>(1u << k);
    auto matches = [&](size_t p) {
      uint64_t v = 0;
      size_t j = 0;
      for (; j + 8 <= m; j += 8) v = (v << 8) | ByteAt(d, offset_ + p + j);
      for (; j < m; ++j) {
        const size_t b = offset_ + p + j;
        v = (v << 1) | ((d[b >> 3] >> (7 - (b & 7))) & 1);
      }
      return v == want;
    };
    const size_t first = offset_ + from, end = offset_ + size();
    const uint8_t* const stop = d + end / 8;  // bytes that end inside the line
    for (const uint8_t* at = d + (first + 7) / 8; at < stop; ++at) {
      while (at < stop && starts[*at] == 0) ++at;
      if (at == stop) break;
      const size_t q = static_cast<size_t>(at - d);
      const uint8_t ks = starts[*at];
      // Larger k starts earlier: the first match is the smallest position.
      for (size_t k = 8; k-- > 0;) {
        if (!(ks & (1u << k)) || q * 8 < first + k) continue;
        const size_t p = q * 8 - k - offset_;
        if (p + m > size()) continue;
        // The next byte, where the pattern still covers it, first.
        if (k + 16 <= m && d[q + 1] != ((want >> (m - k - 16)) & 0xFF)) continue;
        if (matches(p)) return p;
      }
    }
    return std::string::npos;
  }
  uint64_t win = 0;
  size_t i = from;
  for (; i < size(); ++i) {
    const size_t b = offset_ + i;
    win = (win << 1) | ((d[b >> 3] >> (7 - (b & 7))) & 1);
    if (i + 1 >= from + m && (win & mask) == want) return i + 1 - m;
  }
  return std::string::npos;
}

BitLine DataPart(const BitLine& line) {
  if (line.IsPacked()) return line;
  const std::string& t = line.text();
  const size_t hash = t.find('#');
  return BitLine(TrimText(std::string_view(t).substr(0, hash)));
}

size_t BitConcat::PartAt(size_t pos) const {
  const size_t k = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), pos) - starts_.begin());
  return k ? k - 1 : 0;
}

void BitConcat::AppendTo(std::string& out, size_t pos, size_t n, char fill) const {
  const size_t want_end = pos + n;
  size_t k = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), pos) - starts_.begin());
  k = k ? k - 1 : 0;
  for (; k < parts_.size(); ++k) {
    const BitLine& p = parts_[k];
    const size_t base = starts_[k];
    if (pos >= want_end) break;
    const size_t end = base + p.size();
    if (pos < end) {
      const size_t take = std::min(want_end, end) - pos;
      p.AppendTo(out, pos - base, take);
      pos += take;
    }
  }
  if (pos < want_end) out.append(want_end - pos, fill);
}
