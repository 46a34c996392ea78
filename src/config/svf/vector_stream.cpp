/*
 * Keeps a long queue of vector characters in blocks, where one byte stands for a whole cycle of 8
 * or 12 characters, or for a single character in a raw block. Positions are absolute: starts_ has
 * each block's first position, front_abs_ moves on with pops and end_abs_ with appends, and size_
 * is the distance between them. Appends get their block from Writable, and reads expand codes
 * through one table. Slices share the blocks by pointer, and sealed_ stops a stream from appending
 * to a block it took from a slice.
 */
#include "config/svf/vector_stream.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// 262144 bytes: a full block of an 8-character shape stands for 2097152 characters.
constexpr size_t kBlockBytes = size_t(1) << 18;

// Two-bit code of a pin character, the index of the same character in kPinChar; the two must
// change together. -1 means the cycle cannot be packed.
int PinCode(char c) {
  switch (c) {
    case '0': return 0;
    case '1': return 1;
    case 'X': return 2;
    default: return -1;
  }
}
// PinCode does not give code 3; '?' only fills the table.
constexpr char kPinChar[4] = {'0', '1', 'X', '?'};

// Three-bit code, matched to kTdoChar in the same way; 6 and 7 are not given out.
int TdoCode(char c) {
  switch (c) {
    case 'L': return 0;
    case 'H': return 1;
    case 'X': return 2;
    case 'r': return 3;
    case '0': return 4;
    case '1': return 5;
    default: return -1;
  }
}
constexpr char kTdoChar[8] = {'L', 'H', 'X', 'r', '0', '1', '?', '?'};

// A row has 4 characters, so three-row shapes take 12 and two-row shapes 8.
size_t ShapeChars(CycleShape s) {
  switch (s) {
    case CycleShape::kRaw: return 1;
    case CycleShape::kTck010:
    case CycleShape::kStrobe3: return 12;
    default: return 8;
  }
}

// The rows of one cycle, written into `out` (8 or 12 characters).
void ExpandCycle(CycleShape s, char a, char b, char c, char* out) {
  auto row = [&](char* r, char tck, char tdo) {
    r[0] = tck;
    r[1] = a;
    r[2] = b;
    r[3] = tdo;
  };
  switch (s) {
    case CycleShape::kTck01: row(out, '0', c); row(out + 4, '1', c); break;
    case CycleShape::kTck010: row(out, '0', c); row(out + 4, '1', c); row(out + 8, '0', c); break;
    case CycleShape::kTck10: row(out, '1', c); row(out + 4, '0', c); break;
    // With a '1', b '0', c 'X' this gives "010X110X"; with b '1' TCK stays low in both rows,
    // "011X011X".
    case CycleShape::kSpiDir: row(out, '0', c); row(out + 4, b == '0' ? '1' : '0', c); break;
    case CycleShape::kStrobe: row(out, '0', 'X'); row(out + 4, '1', c); break;
    case CycleShape::kStrobe3: row(out, '0', 'X'); row(out + 4, '1', c); row(out + 8, '0', 'X'); break;
    case CycleShape::kRaw: break;
  }
}

// Expansion of every packed byte for every shape.
struct ExpandTable {
  // Indexed by shape, then by code: 2 + 2 + 3 bits make 128 codes. Shapes of 8 characters leave
  // the last four places unused.
  std::array<std::array<std::array<char, 12>, 128>, kCycleShapeCount> rows{};
  ExpandTable() {
    for (int s = 1; s < kCycleShapeCount; ++s)
      for (int v = 0; v < 128; ++v)
        ExpandCycle(static_cast<CycleShape>(s), kPinChar[v & 3], kPinChar[(v >> 2) & 3], kTdoChar[(v >> 4) & 7],
                    rows[s][v].data());
  }
};
const ExpandTable& Table() {
  static const ExpandTable table;
  return table;
}

char BlockChar(const VectorBlock& b, size_t offset) {
  if (b.shape == CycleShape::kRaw) return static_cast<char>(b.data[offset]);
  const size_t cpe = ShapeChars(b.shape);
  // In an 8-character shape, offset 13 is character 5 of the code at index 1.
  return Table().rows[static_cast<int>(b.shape)][b.data[offset / cpe]][offset % cpe];
}

// Characters [from, from + count) of one block, in runs.
void BlockRuns(const VectorBlock& b, size_t from, size_t count, const std::function<void(const char*, size_t)>& fn) {
  if (count == 0) return;
  if (b.shape == CycleShape::kRaw) {
    // Raw characters go out straight from the block, without a copy.
    fn(reinterpret_cast<const char*>(b.data.data()) + from, count);
    return;
  }
  const size_t cpe = ShapeChars(b.shape);
  const auto& rows = Table().rows[static_cast<int>(b.shape)];
  // Expanded characters are gathered here and handed on when the next cycle would not fit. The
  // buffer is then filled again, so fn must use or copy its characters before it returns.
  constexpr size_t kBuf = 1 << 16;
  char buf[kBuf];
  size_t n = 0;
  size_t pos = from;
  const size_t end = from + count;
  // A partial first cycle.
  while (pos < end && pos % cpe != 0) {
    buf[n++] = rows[b.data[pos / cpe]][pos % cpe];
    ++pos;
  }
  while (end - pos >= cpe) {
    // Tested by what still fits, since 65536 is no multiple of 12 and a partial first cycle shifts
    // the fill as well.
    if (n + cpe > kBuf) {
      fn(buf, n);
      n = 0;
    }
    std::memcpy(buf + n, rows[b.data[pos / cpe]].data(), cpe);
    n += cpe;
    pos += cpe;
  }
  // What is left is less than one cycle and goes character by character.
  while (pos < end) {
    if (n == kBuf) {
      fn(buf, n);
      n = 0;
    }
    buf[n++] = rows[b.data[pos / cpe]][pos % cpe];
    ++pos;
  }
  if (n) fn(buf, n);
}

template <typename Blocks>
void RunsOver(const Blocks& blocks, size_t first_offset, size_t count,
              const std::function<void(const char*, size_t)>& fn) {
  // Blocks that lie wholly before the offset are skipped; only the first block used starts inside,
  // later ones start at 0. `count` ends the walk, so characters added to the last block after a
  // slice was taken stay out of it.
  size_t offset = first_offset;
  for (const auto& b : blocks) {
    if (count == 0) break;
    const size_t chars = b->Chars();
    if (offset >= chars) {
      offset -= chars;
      continue;
    }
    const size_t n = std::min(count, chars - offset);
    BlockRuns(*b, offset, n, fn);
    count -= n;
    offset = 0;
  }
}

}  // namespace

// `out` needs room for 12 characters. Bits above the seventh are dropped from the code; kRaw
// returns 0 and writes nothing.
size_t ExpandPackedCycle(CycleShape shape, uint8_t code, char* out) {
  if (shape == CycleShape::kRaw) return 0;
  const size_t cpe = ShapeChars(shape);
  std::memcpy(out, Table().rows[static_cast<int>(shape)][code & 127].data(), cpe);
  return cpe;
}

size_t VectorBlock::Chars() const { return data.size() * ShapeChars(shape); }

// Holds a maker in place of blocks. The caller gives the size, so that nothing has to be made to
// learn it.
VectorSlice VectorSlice::Made(std::shared_ptr<const SliceMaker> maker, size_t size) {
  VectorSlice s;
  s.maker_ = std::move(maker);
  s.size_ = size;
  return s;
}

void VectorSlice::ForEachRun(const std::function<void(const char*, size_t)>& fn) const {
  if (maker_) {
    // The rows are made afresh for each reading and dropped at its end.
    VectorRowStream made;
    maker_->Make(made);
    made.ForEachRun(fn);
    return;
  }
  RunsOver(blocks_, first_offset_, size_, fn);
}

std::string VectorSlice::ToString() const {
  std::string s;
  s.reserve(size_);
  ForEachRun([&](const char* p, size_t n) { s.append(p, n); });
  return s;
}

void VectorRowStream::clear() {
  // Blocks that a slice also holds live on there; only this stream's share ends.
  blocks_.clear();
  starts_.clear();
  front_abs_ = end_abs_ = size_ = 0;
  sealed_ = false;
}

size_t VectorRowStream::FindBlock(size_t abs) const {
  // The last block whose start is <= abs.
  auto it = std::upper_bound(starts_.begin(), starts_.end(), abs);
  // With starts 0, 80 and 200, position 80 finds 200 as the first greater start and steps back to
  // block 1. The position must not lie before the first start, or the index would wrap.
  return static_cast<size_t>(it - starts_.begin()) - 1;
}

char VectorRowStream::operator[](size_t i) const {
  const size_t abs = front_abs_ + i;
  // The players read at the front: the first block holds it nearly always.
  if (abs - starts_.front() < blocks_.front()->Chars()) return BlockChar(*blocks_.front(), abs - starts_.front());
  const size_t k = FindBlock(abs);
  return BlockChar(*blocks_[k], abs - starts_[k]);
}

void VectorRowStream::PopFront(size_t n) {
  n = std::min(n, size_);
  // A pop inside a block only moves the front; the block's codes stay until the front has passed
  // its last character.
  front_abs_ += n;
  size_ -= n;
  while (!blocks_.empty() && starts_.front() + blocks_.front()->Chars() <= front_abs_ &&
         (blocks_.size() > 1 || size_ == 0)) {
    blocks_.pop_front();
    starts_.pop_front();
  }
  // An emptied stream counts from 0 again.
  if (size_ == 0) clear();
}

size_t VectorRowStream::TakeFront(char* out, size_t n) {
  n = std::min(n, size_);
  if (n == 0) return 0;
  // Copying comes before the pop, which may free the blocks being read. `out` needs room for the
  // smaller of n and the stream's size.
  RunsOver(blocks_, front_abs_ - starts_.front(), n, [&](const char* p, size_t m) {
    std::memcpy(out, p, m);
    out += m;
  });
  PopFront(n);
  return n;
}

PackedRun VectorRowStream::FrontPackedRun() const {
  PackedRun run;
  if (size_ == 0 || blocks_.empty()) return run;
  const VectorBlock& b = *blocks_.front();
  if (b.shape == CycleShape::kRaw) return run;
  const size_t cpe = ShapeChars(b.shape);
  const size_t offset = front_abs_ - starts_.front();
  // A front inside a cycle cannot be given as whole codes, so the run stays empty and the caller
  // has to read characters.
  if (offset % cpe != 0 || offset >= b.Chars()) return run;
  run.shape = b.shape;
  // Points into the front block: an append can move the codes and a pop can free them, so the run
  // holds only until the stream next changes. It ends with this block even if the next has the
  // same shape.
  run.codes = b.data.data() + offset / cpe;
  run.cycles = std::min(b.data.size() - offset / cpe, size_ / cpe);
  return run;
}

void VectorRowStream::erase(Position first, Position last) {
  if (first.index == 0 && last.index > 0) PopFront(last.index);
}

// Returns a last block of this shape with room for at least one byte, opening a new one when
// needed. A new block starts at end_abs_, so callers must add what they wrote to end_abs_ and
// size_ before they call again.
VectorBlock& VectorRowStream::Writable(CycleShape shape) {
  if (sealed_ || blocks_.empty() || blocks_.back()->shape != shape || blocks_.back()->data.size() >= kBlockBytes) {
    auto b = std::make_shared<VectorBlock>();
    b->shape = shape;
    // A stream that changes shape often opens many blocks: each starts
    // small and grows to its limit.
    b->data.reserve(64);
    starts_.push_back(end_abs_);
    blocks_.push_back(std::move(b));
    sealed_ = false;
  }
  return *blocks_.back();
}

void VectorRowStream::push_back(char c) { AppendRaw(&c, 1); }

void VectorRowStream::assign(size_t n, char c) {
  clear();
  std::string s(n, c);
  AppendRaw(s);
}

void VectorRowStream::AppendRaw(const char* p, size_t n) {
  while (n) {
    VectorBlock& b = Writable(CycleShape::kRaw);
    // 300000 characters on an empty stream make one block of 262144 and one of 37856.
    const size_t room = kBlockBytes - b.data.size();
    const size_t take = std::min(room, n);
    b.data.insert(b.data.end(), reinterpret_cast<const uint8_t*>(p), reinterpret_cast<const uint8_t*>(p) + take);
    p += take;
    n -= take;
    end_abs_ += take;
    size_ += take;
  }
}

void VectorRowStream::AppendCycles(CycleShape shape, char tdi, char tms, char tdo, uint64_t count) {
  if (count == 0) return;
  const int a = PinCode(tdi), b = PinCode(tms), c = TdoCode(tdo);
  if (shape == CycleShape::kRaw) return;
  if (a < 0 || b < 0 || c < 0) {
    // A character without a code, such as 'Z', sends the cycles out as raw text: the same
    // characters, at 8 or 12 bytes a cycle in place of one.
    char rows[12];
    ExpandCycle(shape, tdi, tms, tdo, rows);
    const size_t cpe = ShapeChars(shape);
    for (uint64_t k = 0; k < count; ++k) AppendRaw(rows, cpe);
    return;
  }
  // TDI '1', TMS '0', TDO 'X' give 1 | 0 << 2 | 2 << 4 = 33, which ExpandTable takes apart with
  // the same shifts.
  const uint8_t v = static_cast<uint8_t>(a | (b << 2) | (c << 4));
  const size_t cpe = ShapeChars(shape);
  while (count) {
    VectorBlock& blk = Writable(shape);
    // The minimum is taken in 64 bits, so a huge count is not cut short before it is compared.
    const size_t take = static_cast<size_t>(std::min<uint64_t>(count, kBlockBytes - blk.data.size()));
    blk.data.insert(blk.data.end(), take, v);
    count -= take;
    end_abs_ += take * cpe;
    size_ += take * cpe;
  }
}

// On false `code` is left as it was, and the cycle can only be appended by its characters.
bool PackCycleCode(char tdi, char tms, char tdo, uint8_t& code) {
  const int a = PinCode(tdi), b = PinCode(tms), c = TdoCode(tdo);
  if (a < 0 || b < 0 || c < 0) return false;
  code = static_cast<uint8_t>(a | (b << 2) | (c << 4));
  return true;
}

// The codes are stored as given and later index a table of 128 rows, so each must be a value that
// PackCycleCode makes.
void VectorRowStream::AppendPackedCycles(CycleShape shape, const uint8_t* codes, size_t n) {
  if (shape == CycleShape::kRaw) return;
  const size_t cpe = ShapeChars(shape);
  while (n) {
    VectorBlock& blk = Writable(shape);
    const size_t take = std::min(n, kBlockBytes - blk.data.size());
    blk.data.insert(blk.data.end(), codes, codes + take);
    codes += take;
    n -= take;
    end_abs_ += take * cpe;
    size_ += take * cpe;
  }
}

void VectorRowStream::AppendCycle(CycleShape shape, char tdi, char tms, char tdo) {
  const int a = PinCode(tdi), b = PinCode(tms), c = TdoCode(tdo);
  if (a >= 0 && b >= 0 && c >= 0 && shape != CycleShape::kRaw) {
    // Repeats Writable's test to spare the call for a cycle that continues the last block; the two
    // conditions must stay the same.
    VectorBlock& blk = (!sealed_ && !blocks_.empty() && blocks_.back()->shape == shape &&
                        blocks_.back()->data.size() < kBlockBytes)
                           ? *blocks_.back()
                           : Writable(shape);
    blk.data.push_back(static_cast<uint8_t>(a | (b << 2) | (c << 4)));
    const size_t cpe = ShapeChars(shape);
    end_abs_ += cpe;
    size_ += cpe;
    return;
  }
  // Cycles without a code go the raw way there; kRaw appends nothing.
  AppendCycles(shape, tdi, tms, tdo, 1);
}

VectorSlice VectorRowStream::Slice(size_t from) const {
  VectorSlice s;
  if (from >= size_) return s;
  const size_t abs = front_abs_ + from;
  const size_t k = FindBlock(abs);
  // Only block pointers are copied, whatever the length. The offset tells where in the first block
  // the slice begins, and size_ fixes its end.
  s.first_offset_ = abs - starts_[k];
  s.size_ = size_ - from;
  for (size_t j = k; j < blocks_.size(); ++j) s.blocks_.push_back(blocks_[j]);
  return s;
}

void VectorRowStream::AppendSlice(const VectorSlice& slice) {
  if (slice.empty()) return;
  if (slice.maker_) {
    VectorRowStream made;
    slice.maker_->Make(made);
    // The temporary stream's blocks outlive it through the shared pointers. Slice sets no maker,
    // so this calls itself only once.
    AppendSlice(made.Slice(0));
    return;
  }
  // Whole blocks are shared; the edges of the range are copied so that
  // every shared block is used from its start to its current end.
  size_t offset = slice.first_offset_;
  size_t count = slice.size_;
  for (size_t j = 0; j < slice.blocks_.size() && count; ++j) {
    const auto& b = slice.blocks_[j];
    const size_t chars = b->Chars();
    if (offset >= chars) {
      offset -= chars;
      continue;
    }
    const size_t n = std::min(count, chars - offset);
    if (offset == 0 && n == chars) {
      starts_.push_back(end_abs_);
      blocks_.push_back(b);
      end_abs_ += n;
      size_ += n;
      // The block also belongs to others, so the next append here has to open a new one.
      sealed_ = true;
    } else if (b->shape != CycleShape::kRaw && offset % ShapeChars(b->shape) == 0 && n % ShapeChars(b->shape) == 0) {
      // An edge that falls between cycles stays packed: offset 80 and n 40 at 8 characters copy
      // codes 10 to 14. The copy is this stream's own, so later appends may extend it.
      const size_t cpe = ShapeChars(b->shape);
      auto copy = std::make_shared<VectorBlock>();
      copy->shape = b->shape;
      copy->data.assign(b->data.begin() + static_cast<std::ptrdiff_t>(offset / cpe),
                        b->data.begin() + static_cast<std::ptrdiff_t>((offset + n) / cpe));
      starts_.push_back(end_abs_);
      blocks_.push_back(std::move(copy));
      end_abs_ += n;
      size_ += n;
      sealed_ = false;
    } else {
      // An edge inside a cycle has no whole codes to copy, so the range becomes raw characters, as
      // does part of a raw block.
      BlockRuns(*b, offset, n, [&](const char* p, size_t m) { AppendRaw(p, m); });
    }
    count -= n;
    offset = 0;
  }
}

void VectorRowStream::ForEachRun(const std::function<void(const char*, size_t)>& fn) const {
  // An empty stream has no first start to read.
  if (blocks_.empty()) return;
  RunsOver(blocks_, front_abs_ - starts_.front(), size_, fn);
}

std::string VectorRowStream::ToString() const {
  std::string s;
  s.reserve(size_);
  ForEachRun([&](const char* p, size_t n) { s.append(p, n); });
  return s;
}

size_t VectorRowStream::StorageBytes() const {
  size_t n = 0;
  // Spare capacity counts too, and a block shared with slices or other streams counts in full.
  for (const auto& b : blocks_) n += b->data.capacity();
  return n;
}
