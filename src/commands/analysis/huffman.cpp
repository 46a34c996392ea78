/*
 * Builds a Huffman tree from 256 byte counts, writes it ahead of the coded bytes, and turns such a
 * stream back into bytes. Encoding runs from the counts through BuildCodeBook and the header to
 * EncodeBody; decoding runs from the header through ReadTree to a table lookup, with a bitwise
 * walk for long codes. Both bodies are templates over a read and a write callable, so the FILE and
 * in-memory entry points share them. The closing 0xFF must be counted before the book is built,
 * and the decoder stops by the header's count, not by meeting that byte.
 */
#include "commands/analysis/huffman.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace huffman {

namespace {

// EncodeBody allocates eight output bytes per input byte of a chunk: about 8 MiB with this size,
// and about 128 KiB with the next one, which the in-memory calls use.
constexpr size_t kChunk = 1 << 20;
constexpr size_t kMemoryChunk = 1 << 14;

// A leaf has a symbol from 0 to 255 and no children; an internal node keeps symbol -1 and two
// indices into the same vector. A weight of 0 marks a node already merged under a parent, so a
// node still waiting to be merged must weigh more than 0.
struct BuildNode {
  int left = -1;
  int right = -1;
  uint64_t weight = 0;
  int symbol = -1;
};

// Pre-order walk: tree bits and codes (root-side bit highest).
void WalkNode(const std::vector<BuildNode>& nodes, int index, uint64_t code, int depth, CodeBook& book) {
  // An explicit stack: a tree of 256 leaves can be 255 levels deep.
  struct Item {
    int index;
    uint64_t code;
    int depth;
  };
  std::vector<Item> stack{{index, code, depth}};
  while (!stack.empty()) {
    const Item it = stack.back();
    stack.pop_back();
    const BuildNode& n = nodes[it.index];
    if (n.symbol >= 0) {
      book.tree_bits.push_back(1);
      for (int b = 7; b >= 0; --b) book.tree_bits.push_back(static_cast<uint8_t>((n.symbol >> b) & 1));
      book.codes[n.symbol].code = it.code;
      book.codes[n.symbol].length = it.depth;
      continue;
    }
    book.tree_bits.push_back(0);
    // Right is handled after left: push it first.
    stack.push_back({n.right, (it.code << 1) | 1u, it.depth + 1});
    // Going right and then left from the root gives ((0 << 1) | 1) << 1 = 2 at depth 2, the code
    // 10.
    stack.push_back({n.left, it.code << 1, it.depth + 1});
  }
}

// Collects output and passes it on in blocks. DecodeBody fills buf() directly and then calls a
// flush method. Nothing is written on destruction, so a last partial block needs an explicit
// Flush. The buffer is emptied even when the sink reports failure.
template <typename Sink>
class ByteSink {
 public:
  ByteSink(Sink& sink, size_t chunk) : sink_(sink), chunk_(chunk) { buf_.reserve(chunk + 64); }
  std::vector<uint8_t>& buf() { return buf_; }
  bool FlushIfFull() {
    if (buf_.size() < chunk_) return true;
    return Flush();
  }
  bool Flush() {
    if (buf_.empty()) return true;
    const bool ok = sink_(buf_.data(), buf_.size());
    buf_.clear();
    return ok;
  }

 private:
  Sink& sink_;
  size_t chunk_;
  std::vector<uint8_t> buf_;
};

// Writes tree and codes of the input that `read` yields (called until it
// returns 0) followed by the closing 0xFF.
template <typename Read, typename Write>
bool EncodeBody(const CodeBook& book, Read& read, Write& write, size_t chunk_size) {
  // Whole 32-bit words of the pending bits (the low `nbits` of acc) go
  // into `buf`, which holds the codes of one input chunk (at most 64 bits
  // each) or the tree, and is written out after each.
  const size_t room = std::max<size_t>(chunk_size * 8, 4096) + 64;
  // A chunk needs at most 8 bytes per symbol plus the few bits carried over, which the extra 64
  // bytes cover. The tree has at most 511 node bits and 256 * 8 symbol bits, 320 bytes in all. put
  // does no bounds check, so flush must run after the tree and after each chunk.
  std::unique_ptr<uint8_t[]> buf(new uint8_t[room]);
  uint64_t acc = 0;
  int nbits = 0;
  uint8_t* p = buf.get();
  // Needs len <= 32 and no bits of code set above len, as code is ORed in unmasked. Fewer than 32
  // bits are pending on entry, so at most 63 are live and none is lost. Bits already written
  // linger in the high part of acc and drop out in the cast. With 30 bits pending, a 5-bit code
  // makes 35: one word goes out, high byte first, and 3 bits stay.
  auto put = [&](uint32_t code, int len) {
    acc = (acc << len) | code;
    nbits += len;
    if (nbits >= 32) {
      nbits -= 32;
      const uint32_t w = static_cast<uint32_t>(acc >> nbits);
      p[0] = static_cast<uint8_t>(w >> 24);
      p[1] = static_cast<uint8_t>(w >> 16);
      p[2] = static_cast<uint8_t>(w >> 8);
      p[3] = static_cast<uint8_t>(w);
      p += 4;
    }
  };
  // Codes over 32 bits go in as two pieces, top first: a 40-bit code is put as 8 bits and then 32.
  auto put_code = [&](const SymbolCode& c) {
    if (c.length > 32) {
      put(static_cast<uint32_t>(c.code >> 32), c.length - 32);
      put(static_cast<uint32_t>(c.code), 32);
    } else {
      put(static_cast<uint32_t>(c.code), c.length);
    }
  };
  // Rewinds p but leaves up to 31 pending bits in acc, so codes run on across chunk borders
  // without padding. An empty buffer counts as success, without a call to write.
  auto flush = [&] {
    const size_t n = static_cast<size_t>(p - buf.get());
    p = buf.get();
    return n == 0 || write(buf.get(), n);
  };
  for (uint8_t b : book.tree_bits) put(b, 1);
  if (!flush()) return false;
  // If no code is longer than 32 bits, these narrow copies serve the main loop without a length
  // test per byte. One longer code rules them out, since its upper bits are cut off here.
  uint32_t code32[256];
  int len32[256];
  bool all_short = true;
  for (int i = 0; i < 256; ++i) {
    code32[i] = static_cast<uint32_t>(book.codes[i].code);
    len32[i] = book.codes[i].length;
    if (len32[i] > 32) all_short = false;
  }
  std::unique_ptr<uint8_t[]> chunk(new uint8_t[chunk_size]);
  for (;;) {
    const size_t got = read(chunk.get(), chunk_size);
    if (got == 0) break;
    const uint8_t* in = chunk.get();
    if (all_short) {
      for (size_t i = 0; i < got; ++i) put(code32[in[i]], len32[in[i]]);
    } else {
      for (size_t i = 0; i < got; ++i) put_code(book.codes[in[i]]);
    }
    if (!flush()) return false;
  }
  put_code(book.codes[0xFF]);
  // Fewer than 32 bits remain, so this writes up to three whole bytes and then the rest, moved to
  // the top of a last byte with 0 bits below: 101 becomes 0xA0.
  while (nbits >= 8) {
    nbits -= 8;
    *p++ = static_cast<uint8_t>(acc >> nbits);
  }
  if (nbits > 0) *p++ = static_cast<uint8_t>(acc << (8 - nbits));
  return flush();
}

// Little-endian on any host: 258 gives 02 01 00 00. DecodeBody puts N together in the same order.
void PutN(uint8_t out[4], uint32_t n) {
  out[0] = static_cast<uint8_t>(n);
  out[1] = static_cast<uint8_t>(n >> 8);
  out[2] = static_cast<uint8_t>(n >> 16);
  out[3] = static_cast<uint8_t>(n >> 24);
}

// Decoding tree: child indices, or the symbol of a leaf.
struct DecodeNode {
  // 16 bits are enough: a finished tree has at most 256 leaves, hence at most 511 nodes. Once
  // ReadTree returns true, both slots of each internal node are filled, so walks need no test for
  // -1.
  int16_t child[2] = {-1, -1};
  int16_t symbol = -1;
};

constexpr int kLookBits = 12;

// Bits of the stream, most significant bit of each byte first.
template <typename Read>
class BitReader {
 public:
  BitReader(Read& read, size_t chunk) : read_(read), size_(chunk), chunk_(new uint8_t[chunk]) {}
  // Tops up the accumulator to at least 57 bits while input lasts.
  void Refill() {
    // Loads 8 bytes at once and takes as many whole ones as fit in 63 bits. With 10 bits held,
    // bytes is 53 >> 3 = 6 and now is 58. v is moved below the held bits and its lowest 6 bits are
    // cleared: they belong to bytes pos_ has not passed, which a later refill will OR in again.
    if (count_ <= 56 && end_ - pos_ >= 8) {
      uint64_t v = 0;
      for (int k = 0; k < 8; ++k) v = (v << 8) | chunk_[pos_ + k];
      const int bytes = (63 - count_) >> 3;
      const int now = count_ + bytes * 8;
      v >>= count_;
      if (now < 64) v = (v >> (64 - now)) << (64 - now);
      acc_ |= v;
      pos_ += static_cast<size_t>(bytes);
      count_ = now;
      return;
    }
    // Goes byte by byte when fewer than 8 bytes are left in the chunk, and on into the next chunk.
    // eof_ keeps read from being called again after it has returned 0.
    while (count_ <= 56) {
      if (pos_ == end_) {
        if (eof_) return;
        end_ = read_(chunk_.get(), size_);
        pos_ = 0;
        if (end_ == 0) {
          eof_ = true;
          return;
        }
      }
      acc_ |= static_cast<uint64_t>(chunk_[pos_++]) << (56 - count_);
      count_ += 8;
    }
  }
  int count() const { return count_; }
  // n must be 1 to 32, since a shift by 64 is undefined. Bits past the end of the data show as 0,
  // so check count() first.
  uint32_t Peek(int n) const { return static_cast<uint32_t>(acc_ >> (64 - n)); }
  void Skip(int n) {
    acc_ <<= n;
    count_ -= n;
  }
  // One bit; -1 at the end of the stream.
  int Bit() {
    if (count_ == 0) Refill();
    if (count_ == 0) return -1;
    const int b = static_cast<int>(acc_ >> 63);
    Skip(1);
    return b;
  }

 private:
  Read& read_;
  size_t size_;
  std::unique_ptr<uint8_t[]> chunk_;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
  // The top count_ bits are valid and all below them are 0. Refill ORs new bits in and depends on
  // those zeros.
  uint64_t acc_ = 0;
  int count_ = 0;
};

template <typename Read>
bool ReadTree(BitReader<Read>& bits, std::vector<DecodeNode>& nodes, std::string& error) {
  // Pre-order: each internal node waits for its two children.
  nodes.clear();
  nodes.reserve(511);
  struct Open {
    int node;
    int next;  // child slot to fill
  };
  // Internal nodes that still have an empty child slot, innermost last. For the bits 0, 1 A, 1 B
  // the root opens, A fills slot 0, B fills slot 1 and removes the root, and the empty stack ends
  // the tree. A lone leaf ends it at once.
  std::vector<Open> open;
  int leaves = 0;
  for (;;) {
    const int kind = bits.Bit();
    if (kind < 0) {
      error = "the tree is cut short";
      return false;
    }
    const int index = static_cast<int>(nodes.size());
    nodes.emplace_back();
    if (kind == 1) {
      int symbol = 0;
      for (int i = 0; i < 8; ++i) {
        const int b = bits.Bit();
        if (b < 0) {
          error = "the tree is cut short";
          return false;
        }
        symbol = (symbol << 1) | b;
      }
      nodes[index].symbol = static_cast<int16_t>(symbol);
      if (++leaves > 256) {
        error = "the tree has more than 256 leaves";
        return false;
      }
    }
    // The node is hooked to its parent before it is opened itself; the other way round, the top of
    // the stack would be the node and not its parent.
    if (!open.empty()) {
      Open& parent = open.back();
      nodes[parent.node].child[parent.next] = static_cast<int16_t>(index);
      if (++parent.next == 2) open.pop_back();
    }
    if (kind == 0) open.push_back({index, 0});
    // Close every parent whose second child was a finished subtree.
    while (!open.empty() && open.back().next == 2) open.pop_back();
    if (open.empty()) return true;
  }
}

struct LookEntry {
  int16_t node;    // leaf reached, or the internal node after kLookBits bits
  int8_t length;   // bits used when a leaf was reached; 0: not reached
};

template <typename Read, typename Write>
bool DecodeBody(Read& read, Write& write, std::string& error, size_t chunk_size) {
  uint8_t head[4];
  size_t got = 0;
  // read may give fewer bytes than asked, so the header is gathered in a loop. It must be taken
  // before the BitReader starts, which reads ahead by whole chunks.
  while (got < 4) {
    const size_t n = read(head + got, 4 - got);
    if (n == 0) break;
    got += n;
  }
  if (got < 4) {
    error = "the file is shorter than its 4-byte header";
    return false;
  }
  // A top byte of 0x80 or more makes N negative, and the test below rejects it.
  const int32_t n_symbols =
      static_cast<int32_t>(head[0] | (head[1] << 8) | (head[2] << 16) | (static_cast<uint32_t>(head[3]) << 24));
  if (n_symbols < 1) {
    error = "symbol count " + std::to_string(n_symbols) + " is below 1";
    return false;
  }
  BitReader<Read> bits(read, chunk_size);
  std::vector<DecodeNode> nodes;
  if (!ReadTree(bits, nodes, error)) return false;
  ByteSink<Write> sink(write, chunk_size);
  std::vector<uint8_t>& out = sink.buf();
  uint64_t left = static_cast<uint64_t>(n_symbols) - 1;
  // A one-leaf tree needs no code bits, so its symbol is simply repeated. The encoder makes one
  // for an empty input or one of 0xFF bytes alone. Past this point the root is internal, so a
  // length of 0 in the table cannot be a real code.
  if (nodes[0].symbol >= 0) {
    const uint8_t s = static_cast<uint8_t>(nodes[0].symbol);
    while (left > 0) {
      const size_t n = left < chunk_size ? static_cast<size_t>(left) : chunk_size;
      out.insert(out.end(), n, s);
      left -= n;
      if (!sink.Flush()) {
        error = "write failed";
        return false;
      }
    }
    return true;
  }
  // Table of the first kLookBits bits from the root.
  std::vector<LookEntry> look(1u << kLookBits);
  // Bit 11 of p is the first bit of the stream. The code 01 thus fills the 1024 entries from 0x400
  // to 0x7FF, each with length 2, whatever the ten bits after it are.
  for (uint32_t p = 0; p < look.size(); ++p) {
    int node = 0;
    int used = 0;
    while (nodes[node].symbol < 0 && used < kLookBits) {
      node = nodes[node].child[(p >> (kLookBits - 1 - used)) & 1u];
      ++used;
    }
    look[p].node = static_cast<int16_t>(node);
    look[p].length = static_cast<int8_t>(nodes[node].symbol >= 0 ? used : 0);
  }
  // The leaf symbol of each table entry, looked up once.
  std::vector<uint8_t> look_symbol(look.size());
  for (size_t i = 0; i < look.size(); ++i)
    look_symbol[i] = look[i].length > 0 ? static_cast<uint8_t>(nodes[look[i].node].symbol) : 0;
  while (left > 0) {
    // Symbols go straight into the sink's buffer, a block at a time.
    const size_t block = left < chunk_size ? static_cast<size_t>(left) : chunk_size;
    const size_t base = out.size();
    out.resize(base + block);
    // o and end point into out, so out must keep its size while symbols are being stored.
    uint8_t* o = out.data() + base;
    uint8_t* const end = o + block;
    while (o < end) {
      bits.Refill();
      // Up to four short codes per refill (57 bits hold four 12-bit looks).
      int k = 0;
      // The count test matters near the end of the stream, where Peek would show zeros past the
      // data as if they were codes.
      while (k < 4 && o < end && bits.count() >= kLookBits) {
        const uint32_t peek = bits.Peek(kLookBits);
        const int len = look[peek].length;
        if (len == 0) break;
        bits.Skip(len);
        *o++ = look_symbol[peek];
        ++k;
      }
      if (k > 0 || o == end) continue;
      int node;
      // No symbol came from the table. Either the code is longer than 12 bits and the walk goes on
      // from the stored node, or fewer than 12 bits remain and it starts at the root, as a short
      // code may still fit.
      if (bits.count() >= kLookBits) {
        const LookEntry& e = look[bits.Peek(kLookBits)];
        bits.Skip(kLookBits);
        node = e.node;
      } else {
        node = 0;
      }
      while (nodes[node].symbol < 0) {
        const int b = bits.Bit();
        if (b < 0) {
          // left still includes the current block, so the finished blocks and the filled part of
          // this one add up to done. The unfilled rest is cut off before the flush, which keeps
          // made-up zeros out of the output.
          const uint64_t done = (static_cast<uint64_t>(n_symbols) - 1 - left) + static_cast<uint64_t>(o - (out.data() + base));
          error = "the codes end after symbol " + std::to_string(done) + " of " + std::to_string(n_symbols - 1);
          out.resize(static_cast<size_t>(o - out.data()));
          sink.Flush();
          return false;
        }
        node = nodes[node].child[b];
      }
      *o++ = static_cast<uint8_t>(nodes[node].symbol);
    }
    left -= block;
    if (!sink.FlushIfFull()) {
      error = "write failed";
      return false;
    }
  }
  if (!sink.Flush()) {
    error = "write failed";
    return false;
  }
  return true;
}

}  // namespace

CodeBook BuildCodeBook(const uint64_t counts[256]) {
  CodeBook book;
  std::vector<BuildNode> nodes;
  nodes.reserve(511);
  for (int s = 0; s < 256; ++s) {
    if (counts[s] == 0) continue;
    BuildNode n;
    n.weight = counts[s];
    n.symbol = s;
    nodes.push_back(n);
  }
  const size_t leaves = nodes.size();
  if (leaves == 0) return book;
  if (leaves == 1) {
    book.tree_bits.push_back(1);
    for (int b = 7; b >= 0; --b) book.tree_bits.push_back(static_cast<uint8_t>((nodes[0].symbol >> b) & 1));
    // WalkNode would give a lone root leaf length 0, so the one 0 bit is set here by hand.
    book.codes[nodes[0].symbol] = {0, 1};
    return book;
  }
  // Each round joins the two lightest nodes, so n leaves take n - 1 rounds and the last node added
  // is the root.
  for (size_t m = 0; m + 1 < leaves; ++m) {
    int s = -1;
    int r = -1;
    for (int j = 0; j < static_cast<int>(nodes.size()); ++j) {
      const uint64_t w = nodes[j].weight;
      if (w == 0) continue;
      // A new lightest node pushes the old one to second place. With <=, later indices win ties:
      // three nodes of weight 1 at 0, 1 and 2 give s = 2 and r = 1. Another tie rule would change
      // the encoded bytes, though the decoder would follow, as it reads the tree from the stream.
      if (s < 0 || w <= nodes[s].weight) {
        r = s;
        s = j;
      } else if (r < 0 || w <= nodes[r].weight) {
        r = j;
      }
    }
    BuildNode parent;
    parent.left = s;
    parent.right = r;
    parent.weight = nodes[s].weight + nodes[r].weight;
    nodes[s].weight = 0;
    nodes[r].weight = 0;
    nodes.push_back(parent);
  }
  WalkNode(nodes, static_cast<int>(nodes.size()) - 1, 0, 0, book);
  return book;
}

bool EncodeStream(std::FILE* in, std::FILE* out, std::string& error) {
  uint64_t counts[256] = {};
  uint64_t total = 0;
  {
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[kChunk]);
    for (;;) {
      const size_t got = std::fread(chunk.get(), 1, kChunk, in);
      if (got == 0) break;
      total += got;
      for (size_t i = 0; i < got; ++i) ++counts[chunk[i]];
    }
    if (std::ferror(in)) {
      error = "read failed";
      return false;
    }
  }
  if (total > kMaxInputBytes) {
    error = "the input has " + std::to_string(total) + " bytes, more than " + std::to_string(kMaxInputBytes);
    return false;
  }
  // EncodeBody ends with the code of 0xFF, so that symbol needs a leaf even when the input has
  // none.
  ++counts[0xFF];
  const CodeBook book = BuildCodeBook(counts);
  // The second pass needs a seekable input. The seek also clears the end-of-file state left by the
  // first pass.
  if (std::fseek(in, 0, SEEK_SET) != 0) {
    error = "the input cannot be read again";
    return false;
  }
  uint8_t head[4];
  PutN(head, static_cast<uint32_t>(total + 1));
  if (std::fwrite(head, 1, 4, out) != 4) {
    error = "write failed";
    return false;
  }
  auto read = [&](uint8_t* p, size_t n) { return std::fread(p, 1, n, in); };
  auto write = [&](const uint8_t* p, size_t n) { return std::fwrite(p, 1, n, out) == n; };
  if (!EncodeBody(book, read, write, kChunk)) {
    error = "write failed";
    return false;
  }
  // A read error in the second pass looks like the end of the input to EncodeBody, which then
  // still returns true.
  if (std::ferror(in)) {
    error = "read failed";
    return false;
  }
  return true;
}

bool DecodeStream(std::FILE* in, std::FILE* out, std::string& error) {
  auto read = [&](uint8_t* p, size_t n) { return std::fread(p, 1, n, in); };
  auto write = [&](const uint8_t* p, size_t n) { return std::fwrite(p, 1, n, out) == n; };
  if (!DecodeBody(read, write, error, kChunk)) return false;
  // DecodeBody takes a read error for the end of the data and fails by itself if codes are still
  // due. This catches an error that came after the last bits it needed.
  if (std::ferror(in)) {
    error = "read failed";
    return false;
  }
  return true;
}

std::vector<uint8_t> EncodeBytes(const std::vector<uint8_t>& input) {
  uint64_t counts[256] = {};
  for (uint8_t b : input) ++counts[b];
  ++counts[0xFF];
  const CodeBook book = BuildCodeBook(counts);
  std::vector<uint8_t> out(4);
  PutN(out.data(), static_cast<uint32_t>(input.size() + 1));
  size_t pos = 0;
  auto read = [&](uint8_t* p, size_t n) {
    const size_t k = std::min(n, input.size() - pos);
    // data() of an empty vector may be null, which memcpy must not be given even for 0 bytes.
    if (k) std::memcpy(p, input.data() + pos, k);
    pos += k;
    return k;
  };
  auto write = [&](const uint8_t* p, size_t n) {
    out.insert(out.end(), p, p + n);
    return true;
  };
  // The result can be dropped because this write always returns true.
  EncodeBody(book, read, write, kMemoryChunk);
  return out;
}

bool DecodeBytes(const uint8_t* data, size_t size, std::vector<uint8_t>& out, std::string& error) {
  size_t pos = 0;
  auto read = [&](uint8_t* p, size_t n) {
    const size_t k = std::min(n, size - pos);
    if (k) std::memcpy(p, data + pos, k);
    pos += k;
    return k;
  };
  auto write = [&](const uint8_t* p, size_t n) {
    // Decoded bytes are added after whatever out already holds, and those decoded before a fault
    // stay there.
    out.insert(out.end(), p, p + n);
    return true;
  };
  return DecodeBody(read, write, error, kMemoryChunk);
}

}  // namespace huffman
