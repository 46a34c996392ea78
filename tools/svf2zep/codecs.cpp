/*
 * Packs and unpacks single rows of bytes in four ways: runs of one byte, a repeating nibble
 * pattern, one-bit marks for one byte, and LZW. The work sits in templates that take put and get
 * functors, which the public functions bind to plain buffers or to callbacks. The first three
 * encoders scan the row before writing, so their callback forms copy it first, while LZW needs one
 * pass. No payload stores its length: a decoder stops when the row is filled, or in LZW at an end
 * code. The byte, nibble and huffman stream decoders have loops of their own, so a format change
 * must reach both forms.
 */
#include "codecs.h"

#include "zep_format.h"

#include <cstring>
#include <memory>
#include <new>

namespace zep {

namespace {

// Nine groups of seven bits fill bits 0 to 62. A tenth byte may end a number but adds nothing to
// its value.
constexpr int kMaxVarintBytes = 10;

int most_frequent_byte(const uint8_t* row, size_t n) {
  size_t counts[256] = {};
  for (size_t i = 0; i < n; ++i) ++counts[row[i]];
  int best = 0;
  // The strict comparison keeps the smallest value on a tie, and an empty row gives 0. Decoders do
  // not depend on the choice, because the encoders store the byte.
  for (int v = 1; v < 256; ++v)
    if (counts[v] > counts[best]) best = v;
  return best;
}

// Nibble 0 is the high half of byte 0, so 0xA5 holds A at index 0 and 5 at index 1.
inline int nibble_at(const uint8_t* row, size_t i) { return (i & 1) ? (row[i / 2] & 0xF) : (row[i / 2] >> 4); }

// Reads a base-128 number through a get functor; false at the end of input
// or for a number longer than ten bytes.
template <class Get>
bool get_varint(Get& get, uint64_t& value, int* used = nullptr) {
  value = 0;
  for (int j = 0; j < kMaxVarintBytes; ++j) {
    int b = get();
    if (b < 0) return false;
    // The lowest group comes first: 85 02 gives 5 + (2 << 7) = 261.
    if (j < 9) value |= static_cast<uint64_t>(b & 0x7F) << (7 * j);
    if (!(b & 0x80)) {
      if (used) *used = j + 1;
      return true;
    }
  }
  return false;
}

template <class Put>
int put_varint(Put& put, uint64_t value) {
  uint8_t tmp[kMaxVarintBytes];
  size_t k = varint_to_buffer(value, tmp);
  for (size_t i = 0; i < k; ++i) put(tmp[i]);
  return static_cast<int>(k);
}

// Codec 1: the most frequent byte M, then the row with every run of M
// written as one M and a count.
template <class Put>
int bytes_encode_t(const uint8_t* row, size_t n, Put&& put) {
  // The row 05 05 05 07 becomes 05 for M, then 05 02 for one M and two repeats, then 07.
  int m = most_frequent_byte(row, n);
  size_t length = 0;
  auto emit = [&](int b) {
    put(b);
    ++length;
  };
  auto emit_varint = [&](uint64_t v) { length += put_varint(put, v); };
  emit(m);
  bool run_open = false;
  uint64_t run = 0;
  for (size_t i = 0; i < n; ++i) {
    int c = row[i];
    if (run_open && c == m) {
      ++run;
      continue;
    }
    // Gives up once the output has reached the row's length, as coding then saves nothing. Bytes
    // already put stay in the sink.
    if (length >= n) return -1;
    if (run_open) {
      emit_varint(run);
      run = 0;
      run_open = false;
      emit(c);
    } else if (c == m) {
      run_open = true;
      emit(c);
    } else {
      emit(c);
    }
  }
  // A run that reaches the end of the row stores one more than its repeats, so 05 05 05 ends in
  // the count 3. The decoders stop at n bytes and drop the surplus.
  if (run_open) emit_varint(run + 1);
  return static_cast<int>(length);
}

template <class Get>
int bytes_decode_t(Get& get, size_t n, uint8_t* row) {
  int m = get();
  if (m < 0) return -1;
  int read = 1;
  uint64_t pending = 0;
  for (size_t produced = 0; produced < n;) {
    if (pending > 0) {
      // Cutting the count to the room left keeps an oversized count from writing past the row, and
      // also absorbs the extra one in a final run.
      uint64_t k = pending < n - produced ? pending : n - produced;
      std::memset(row + produced, m, static_cast<size_t>(k));
      produced += static_cast<size_t>(k);
      pending -= k;
      continue;
    }
    int b = get();
    if (b < 0) return -1;
    ++read;
    row[produced++] = static_cast<uint8_t>(b);
    if (b == m) {
      int used = 0;
      // A count follows even a single M, and even one that fills the row. It is read before the
      // loop tests its end, so the reader finishes behind the payload.
      if (!get_varint(get, pending, &used)) return -1;
      read += used;
    }
  }
  return read;
}

// Codec 2: a period P in nibbles and the first ceil(P/2) bytes.
bool nibble_period(const uint8_t* row, size_t n, size_t& period) {
  if (n == 0) return false;
  size_t counts[16] = {};
  size_t nn = 2 * n;
  for (size_t i = 0; i < n; ++i) {
    ++counts[row[i] >> 4];
    ++counts[row[i] & 0xF];
  }
  int least = -1;
  for (int v = 0; v < 16; ++v)
    if (counts[v] > 0 && (least < 0 || counts[v] < counts[least])) least = v;
  // If the rarest nibble occurs once per repetition, its count is the number of repetitions. In 12
  // 12 12 both nibbles occur three times, so p = 6 / 3 = 2. The row 11 22 11 22 is refused,
  // because its rarest nibble comes twice per pattern: r is 4, and p = 2 fails the comparison
  // below.
  size_t r = counts[least];
  if (r == 1 || nn % r != 0) return false;
  size_t p = nn / r;
  for (size_t i = p; i < nn; ++i)
    if (nibble_at(row, i) != nibble_at(row, i - p)) return false;
  period = p;
  return true;
}

template <class Put>
int nibble_encode_t(const uint8_t* row, size_t n, Put&& put) {
  size_t p = 0;
  if (!nibble_period(row, n, p)) return -1;
  int len = put_varint(put, p);
  // An odd period takes one nibble too many: for p = 3, the row 12 31 23 stores 12 31. The decoder
  // indexes modulo p and so ignores the last 1.
  size_t bytes = (p + 1) / 2;
  for (size_t i = 0; i < bytes; ++i) put(row[i]);
  return len + static_cast<int>(bytes);
}

// Reads the period and pattern; false on a malformed payload.
template <class Get>
bool nibble_read_pattern(Get& get, size_t n, uint64_t& period, std::vector<uint8_t>& pattern, int& used) {
  if (!get_varint(get, period, &used)) return false;
  // A zero period would make the decoders divide by zero, and the upper bound keeps the allocation
  // below within n + 1 bytes.
  if (period == 0 || period > 2 * static_cast<uint64_t>(n)) return false;
  size_t bytes = static_cast<size_t>((period + 1) / 2);
  pattern.assign(bytes + 1, 0);
  for (size_t i = 0; i < bytes; ++i) {
    int b = get();
    if (b < 0) return false;
    pattern[i] = static_cast<uint8_t>(b);
  }
  return true;
}

// Codec 3: M, then per byte a 0 bit for M or a 1 bit and the byte.
template <class Put>
int huffman_encode_t(const uint8_t* row, size_t n, Put&& put) {
  // The row 00 41 has M = 00 and gives the bits 0 1 01000001, which are written as 50 and, padded
  // with zeros, 40.
  int m = most_frequent_byte(row, n);
  put(m);
  int length = 1;
  uint64_t acc = 0;  // pending bits, most significant first
  int nbits = 0;
  for (size_t i = 0; i < n; ++i) {
    if (row[i] == m) {
      acc <<= 1;
      nbits += 1;
    } else {
      acc = (acc << 9) | 0x100u | row[i];
      nbits += 9;
    }
    // At most seven bits wait after this loop, so a step holds no more than 16. Bits already
    // written stay in acc above nbits, where the mask hides them.
    while (nbits >= 8) {
      nbits -= 8;
      put(static_cast<int>((acc >> nbits) & 0xFF));
      ++length;
    }
  }
  if (nbits > 0) {
    put(static_cast<int>((acc << (8 - nbits)) & 0xFF));
    ++length;
  }
  return length;
}

template <class Get>
int huffman_decode_t(Get& get, size_t n, uint8_t* row) {
  int m = get();
  if (m < 0) return -1;
  int read = 1;
  int cur = 0, left = 0;
  auto bit = [&]() -> int {
    // A byte is fetched only when a bit is needed, so reading stops right behind the payload and
    // the padding bits are dropped.
    if (left == 0) {
      cur = get();
      if (cur < 0) return -1;
      ++read;
      left = 8;
    }
    --left;
    return (cur >> left) & 1;
  };
  for (size_t i = 0; i < n; ++i) {
    int b = bit();
    if (b < 0) return -1;
    if (b == 0) {
      row[i] = static_cast<uint8_t>(m);
    } else {
      int v = 0;
      for (int k = 0; k < 8; ++k) {
        int x = bit();
        if (x < 0) return -1;
        v = (v << 1) | x;
      }
      row[i] = static_cast<uint8_t>(v);
    }
  }
  return read;
}

// Width of a phased-in code for the dictionary counter `next`.
inline void code_width(unsigned next, int& b, unsigned& t) {
  // Codes run from 0 to next. The first t of them take b bits, the others b + 1. With next = 257,
  // b is 8 and t is 512 - 258 = 254, so 0 to 253 take eight bits and 254 to 257 take nine. Both
  // sides must hold the same next for every code.
  b = next < 512 ? 8 : next < 1024 ? 9 : next < 2048 ? 10 : 11;
  t = (2u << b) - next - 1;
}

template <class Put, class Get>
int lzw_compress_t(Put&& put, Get&& get, int maxbits) {
  if (maxbits < 9 || maxbits > 12) return 1;
  // Codes 0 to 255 are literals, 256 clears the table and strings are numbered from 257. first[]
  // holds a code's first child, nextref[] a child's next sibling, with 0 for none, and term[] the
  // byte that a child adds.
  const unsigned maxcode = 1u << maxbits;
  std::unique_ptr<uint16_t[]> first(new (std::nothrow) uint16_t[maxcode]());
  std::unique_ptr<uint16_t[]> nextref(new (std::nothrow) uint16_t[maxcode - 256]());
  std::unique_ptr<uint8_t[]> term(new (std::nothrow) uint8_t[maxcode - 256]());
  if (!first || !nextref || !term) return 1;

  put(maxbits - 9);
  uint64_t acc = 0;
  int nbits = 0;
  uint64_t out = 0, in = 0;
  auto write_bits = [&](unsigned v, int k) {
    acc |= static_cast<uint64_t>(v) << nbits;
    nbits += k;
    while (nbits >= 8) {
      put(static_cast<int>(acc & 0xFF));
      acc >>= 8;
      nbits -= 8;
      ++out;
    }
  };
  unsigned next = 257;
  auto write_code = [&](unsigned c) {
    int b;
    unsigned t;
    code_width(next, b, t);
    if (c < t) {
      write_bits(c, b);
    } else {
      // With t = 254, code 256 is written as 255 and then a 0 bit. The decoder gets it back as 2 *
      // 255 - 254 + 0.
      write_bits((c + t) / 2, b);
      write_bits((c + t) % 2, 1);
    }
  };
  int prefix = -1;
  for (int c = get(); c >= 0; c = get()) {
    ++in;
    if (prefix < 0) {
      prefix = c;
      continue;
    }
    unsigned e = first[prefix], last = 0;
    while (e != 0 && term[e - 256] != c) {
      last = e;
      e = nextref[e - 256];
    }
    if (e != 0) {
      prefix = static_cast<int>(e);
      continue;
    }
    term[next - 256] = static_cast<uint8_t>(c);
    nextref[next - 256] = 0;
    if (last == 0)
      first[prefix] = static_cast<uint16_t>(next);
    else
      nextref[last - 256] = static_cast<uint16_t>(next);
    // Written before next grows, because the decoder reads this code at the width of the old next.
    write_code(static_cast<unsigned>(prefix));
    prefix = c;
    ++next;
    if (next == maxcode || out > in + in / 16 + 8) {
      // The clear code must go out before next is reset, since its width depends on next. A full
      // table needs no code, as the decoder wraps at the same count.
      if (next != maxcode) write_code(256);
      // Clearing first[] is enough: the other two tables are rewritten when a code is given out
      // again.
      std::memset(first.get(), 0, maxcode * sizeof(uint16_t));
      next = 257;
      in = 0;
      out = 0;
    }
  }
  if (prefix >= 0) {
    write_code(static_cast<unsigned>(prefix));
    ++next;
    if (next == maxcode) next = 257;
  }
  // The value of next serves as the end code, as no string has that number yet. The step and wrap
  // above repeat what the decoder does after the last data code. Empty input has just this code
  // behind the size byte.
  write_code(next);
  if (nbits > 0) put(static_cast<int>(acc & 0xFF));
  return 0;
}

template <class Put, class Get>
int lzw_decompress_t(Put&& put, Get&& get) {
  int s = get();
  if (s < 0 || (s & 0xFC)) return 1;
  const unsigned maxcode = 512u << s;
  const unsigned entries = maxcode - 256;
  std::unique_ptr<uint16_t[]> prefix(new (std::nothrow) uint16_t[entries]());
  std::unique_ptr<uint8_t[]> term(new (std::nothrow) uint8_t[entries]());
  std::unique_ptr<uint8_t[]> rev(new (std::nothrow) uint8_t[entries]());
  if (!prefix || !term || !rev) return 1;

  uint64_t acc = 0;
  int nbits = 0;
  auto read_bits = [&](int k, unsigned& v) -> bool {
    while (nbits < k) {
      int b = get();
      if (b < 0) return false;
      acc |= static_cast<uint64_t>(b) << nbits;
      nbits += 8;
    }
    v = static_cast<unsigned>(acc & ((1u << k) - 1));
    acc >>= k;
    nbits -= k;
    return true;
  };
  // Starting with prev = 256 treats the first code as if it followed a clear, so it must be a
  // literal.
  unsigned next = 257, prev = 256;
  for (;;) {
    int b;
    unsigned t, v, code;
    code_width(next, b, t);
    if (!read_bits(b, v)) return 1;
    if (v < t) {
      code = v;
    } else {
      unsigned x;
      if (!read_bits(1, x)) return 1;
      code = 2 * v - t + x;
    }
    if (code == next) return 0;
    if (code == 256) {
      next = 257;
    } else if (prev == 256) {
      if (code > 255) return 1;  // a literal must follow a clear
      put(static_cast<int>(code));
      if (++next == maxcode) next = 257;
    } else {
      if (code > next) return 1;
      // The decoder enters a string one code later than the encoder, so next - 1 can arrive before
      // its entry exists. It then stands for the previous string plus that string's first byte: AA
      // AA AA is sent as AA and 257.
      unsigned x = code == next - 1 ? prev : code;
      unsigned len = 0;
      while (x > 255) {
        if (len >= entries || x - 256 >= entries) return 1;
        rev[len++] = term[x - 256];
        x = prefix[x - 256];
      }
      const int first = static_cast<int>(x);
      put(first);
      for (unsigned i = len; i-- > 0;) put(rev[i]);
      if (code == next - 1) put(first);
      if (next - 1 - 256 < entries) {
        // Enters the previous string extended by the first byte of the current one. Just after a
        // wrap this fills slot 0, which belongs to the clear code and is not looked up.
        prefix[next - 1 - 256] = static_cast<uint16_t>(prev);
        term[next - 1 - 256] = static_cast<uint8_t>(first);
      }
      if (++next == maxcode) next = 257;
    }
    prev = code;
  }
}

// A get functor over a bounded buffer.
struct BufGet {
  const uint8_t* p;
  size_t len, pos = 0;
  int operator()() { return pos < len ? p[pos++] : -1; }
};

// Reads n bytes through a callback into a copy (n + 1 bytes).
bool copy_from(const GetByte& get, size_t n, std::vector<uint8_t>& copy) {
  try {
    copy.assign(n + 1, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (size_t i = 0; i < n; ++i) {
    int b = get();
    if (b < 0) return false;
    copy[i] = static_cast<uint8_t>(b);
  }
  return true;
}

}  // namespace

// Huffman can need 1 + ceil(9n / 8) bytes, 10 for a row of 8, where this gives 32. The constant
// covers the counts in short rows.
size_t codec_payload_capacity(size_t n) { return 2 * n + 16; }

// The decoder takes the limit from the payload's first byte, so these thresholds matter to the
// encoder alone.
int lzw_maxbits_for(size_t n) { return n < 512 ? 9 : n < 1024 ? 10 : n < 2048 ? 11 : 12; }

int bytes_encode(const uint8_t* row, size_t n, uint8_t* out) {
  size_t k = 0;
  return bytes_encode_t(row, n, [&](int b) { out[k++] = static_cast<uint8_t>(b); });
}

int nibble_encode(const uint8_t* row, size_t n, uint8_t* out) {
  size_t k = 0;
  return nibble_encode_t(row, n, [&](int b) { out[k++] = static_cast<uint8_t>(b); });
}

int huffman_encode(const uint8_t* row, size_t n, uint8_t* out) {
  size_t k = 0;
  return huffman_encode_t(row, n, [&](int b) { out[k++] = static_cast<uint8_t>(b); });
}

int lzw_encode(const uint8_t* row, size_t n, uint8_t* out) {
  MemStream ms;
  ms.init(row, out, n);
  if (lzw_compress_t([&](int b) { ms.put_byte(b); }, [&] { return ms.get_byte(); }, lzw_maxbits_for(n)) != 0)
    return -1;
  // The stream drops what exceeds n bytes, so a result of n does not show that the payload is
  // complete.
  return static_cast<int>(ms.write_index());
}

int bytes_decode(const uint8_t* payload, size_t len, size_t n, uint8_t* row) {
  BufGet g{payload, len};
  return bytes_decode_t(g, n, row);
}

int nibble_decode(const uint8_t* payload, size_t len, size_t n, uint8_t* row) {
  BufGet g{payload, len};
  uint64_t p = 0;
  std::vector<uint8_t> pattern;
  int used = 0;
  if (!nibble_read_pattern(g, n, p, pattern, used)) return -1;
  // Nibbles behind the last whole period stay zero: n = 4 and p = 3 fill six of eight. The OR
  // below relies on the zero-filled row.
  size_t total = static_cast<size_t>((2 * n / p) * p);
  for (size_t i = 0; i < total; ++i) {
    int v = nibble_at(pattern.data(), static_cast<size_t>(i % p));
    row[i / 2] |= static_cast<uint8_t>((i & 1) ? v : v << 4);
  }
  return static_cast<int>(p);
}

int huffman_decode(const uint8_t* payload, size_t len, size_t n, uint8_t* row) {
  BufGet g{payload, len};
  return huffman_decode_t(g, n, row);
}

int lzw_decode(const uint8_t* payload, size_t len, size_t n, uint8_t* row) {
  BufGet g{payload, len};
  MemStream ms;
  ms.init(nullptr, row, n);
  // g is passed by reference, so g.pos afterwards tells how many payload bytes were used.
  if (lzw_decompress_t([&](int b) { ms.put_byte(b); }, g) != 0) return -1;
  return static_cast<int>(g.pos);
}

int bytes_encode_stream(const PutByte& put, const GetByte& get, size_t n) {
  std::vector<uint8_t> copy;
  if (!copy_from(get, n, copy)) return -1;
  return bytes_encode_t(copy.data(), n, put);
}

int nibble_encode_stream(const PutByte& put, const GetByte& get, size_t n) {
  std::vector<uint8_t> copy;
  if (!copy_from(get, n, copy)) return -1;
  return nibble_encode_t(copy.data(), n, put);
}

int huffman_encode_stream(const PutByte& put, const GetByte& get, size_t n) {
  std::vector<uint8_t> copy;
  if (!copy_from(get, n, copy)) return -1;
  return huffman_encode_t(copy.data(), n, put);
}

int lzw_encode_stream(const PutByte& put, const GetByte& get, size_t n) {
  return lzw_compress_t(put, get, lzw_maxbits_for(n)) == 0 ? 0 : -1;
}

int bytes_decode_stream(const PutByte& put, const GetByte& get, size_t n) {
  int m = get();
  if (m < 0) return -1;
  int read = 1;
  uint64_t pending = 0;
  for (size_t produced = 0; produced < n;) {
    // Repeats go out one at a time, and the test on produced cuts a count that is too large.
    if (pending > 0) {
      put(m);
      --pending;
      ++produced;
      continue;
    }
    int b = get();
    if (b < 0) return -1;
    ++read;
    put(b);
    ++produced;
    if (b == m) {
      int used = 0;
      if (!get_varint(get, pending, &used)) return -1;
      read += used;
    }
  }
  return read;
}

int nibble_decode_stream(const PutNibble& put, const GetByte& get, size_t n) {
  uint64_t p = 0;
  std::vector<uint8_t> pattern;
  int used = 0;
  auto g = get;
  try {
    if (!nibble_read_pattern(g, n, p, pattern, used)) return -1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
  size_t total = static_cast<size_t>((2 * n / p) * p);
  for (size_t i = 0; i < total; ++i) {
    int v = nibble_at(pattern.data(), static_cast<size_t>(i % p));
    put((i & 1) ? v : v << 4);
  }
  return used + static_cast<int>(p);
}

int huffman_decode_stream(const PutByte& put, const GetByte& get, size_t n) {
  int m = get();
  if (m < 0) return -1;
  int read = 1;
  int cur = 0, left = 0;
  auto bit = [&]() -> int {
    if (left == 0) {
      cur = get();
      if (cur < 0) return -1;
      ++read;
      left = 8;
    }
    --left;
    return (cur >> left) & 1;
  };
  for (size_t i = 0; i < n; ++i) {
    int b = bit();
    if (b < 0) return -1;
    if (b == 0) {
      put(m);
      continue;
    }
    int v = 0;
    for (int k = 0; k < 8; ++k) {
      int x = bit();
      if (x < 0) return -1;
      v = (v << 1) | x;
    }
    put(v);
  }
  return read;
}

int lzw_decode_stream(const PutByte& put, const GetByte& get, size_t) {
  // The row length is not used: the end code stops the decoding, so the sink has to limit what it
  // stores.
  return lzw_decompress_t(put, get) == 0 ? 0 : -1;
}

int lzw_compress(const PutByte& put, const GetByte& get, int maxbits) { return lzw_compress_t(put, get, maxbits); }

int lzw_decompress(const PutByte& put, const GetByte& get) { return lzw_decompress_t(put, get); }

}  // namespace zep
