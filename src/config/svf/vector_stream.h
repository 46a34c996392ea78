// The vector stream: the characters of vector rows (TCK, TDI, TMS, TDO and
// the other row forms) that the vector generators append and the "jtag" and
// "test" players take from the front.
//
// It reads like a queue of characters (size, index, front, pop_front), but
// stores the common clock cycles packed: one byte per cycle holds TDI, TMS
// and TDO, and a block of such bytes shares one row shape (two rows "0..."
// "1...", three rows with the clock back to '0', the SPI-direct clock that
// rises only while chip select is low, ...).  Characters that fit no packed
// shape are kept as they are.  So a stream of a hundred million cycles costs
// about a hundred megabytes, not eight times that.
//
// Slices of a stream (the per-page lists of the flash generators) share the
// stream's blocks: a slice is a range over blocks that are only ever
// appended to, never rewritten.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Row shapes of one packed cycle; a, b, c are the cycle's TDI, TMS and TDO.
enum class CycleShape : uint8_t {
  kRaw = 0,     // plain characters
  kTck01,       // "0abc" "1abc"
  kTck010,      // "0abc" "1abc" "0abc"
  kTck10,       // "1abc" "0abc"
  kSpiDir,      // "0abc", then "1abc" when b is '0', else "0abc"
  kStrobe,      // "0abX" "1abc"
  kStrobe3,     // "0abX" "1abc" "0abX"
};
inline constexpr int kCycleShapeCount = 7;

// One block of stored characters or packed cycles (append-only).
struct VectorBlock {
  CycleShape shape = CycleShape::kRaw;
  std::vector<uint8_t> data;  // characters, or one byte per cycle
  size_t Chars() const;
};

class VectorRowStream;

// The packed byte of one cycle's TDI, TMS and TDO characters; false when one
// of them has no packed form (TDI/TMS '0', '1', 'X'; TDO 'L', 'H', 'X',
// 'r', '0', '1').
bool PackCycleCode(char tdi, char tms, char tdo, uint8_t& code);

// The rows of one packed cycle (PackCycleCode) in the given shape, written
// to `out` (room for 12 characters); returns their number of characters, 0
// for kRaw.
size_t ExpandPackedCycle(CycleShape shape, uint8_t code, char* out);

// Packed cycles at the front of a stream: `cycles` codes of one shape,
// valid until the stream changes.
struct PackedRun {
  CycleShape shape = CycleShape::kRaw;
  const uint8_t* codes = nullptr;
  size_t cycles = 0;
};

// Makes the characters of a slice that is not stored (a flash page made
// when it is played): appends them to `out`.
class SliceMaker {
 public:
  virtual ~SliceMaker() = default;
  virtual void Make(VectorRowStream& out) const = 0;
};

// A fixed range of a stream's characters that shares its storage.
class VectorSlice {
 public:
  // A slice of `size` characters that `maker` makes each time it is read.
  static VectorSlice Made(std::shared_ptr<const SliceMaker> maker, size_t size);
  bool IsMade() const { return maker_ != nullptr; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Calls `fn` with consecutive runs of the slice's characters.
  void ForEachRun(const std::function<void(const char*, size_t)>& fn) const;
  std::string ToString() const;

 private:
  friend class VectorRowStream;
  std::vector<std::shared_ptr<VectorBlock>> blocks_;
  size_t first_offset_ = 0;                           // characters into the first block
  size_t size_ = 0;
  std::shared_ptr<const SliceMaker> maker_;           // set: nothing stored
};

class VectorRowStream {
 public:
  VectorRowStream() = default;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear();
  char operator[](size_t i) const;
  char front() const { return (*this)[0]; }
  void pop_front() { PopFront(1); }
  void PopFront(size_t n);
  // Copies the first min(n, size()) characters to `out` and removes them;
  // returns the number taken.
  size_t TakeFront(char* out, size_t n);
  // The whole packed cycles that start at the front, up to the end of
  // their block; none (cycles 0) when the front is plain characters or
  // stands inside a cycle.  PopFront(cycles * characters per cycle) takes
  // them.
  PackedRun FrontPackedRun() const;
  void push_back(char c);
  void assign(size_t n, char c);
  void AppendRaw(const char* p, size_t n);
  void AppendRaw(const std::string& s) { AppendRaw(s.data(), s.size()); }
  // One cycle of the given shape; characters that do not pack are written
  // as plain rows of the same content.
  void AppendCycle(CycleShape shape, char tdi, char tms, char tdo);
  // `count` equal cycles.
  void AppendCycles(CycleShape shape, char tdi, char tms, char tdo, uint64_t count);
  // `n` cycles of one shape given by their packed bytes (PackCycleCode).
  void AppendPackedCycles(CycleShape shape, const uint8_t* codes, size_t n);

  // Characters [from, size()) as a slice that shares the storage.
  VectorSlice Slice(size_t from) const;
  // Appends a slice's characters, sharing its storage.
  void AppendSlice(const VectorSlice& slice);

  void ForEachRun(const std::function<void(const char*, size_t)>& fn) const;
  std::string ToString() const;

  // Front erase in the form of a queue: erase(begin(), begin() + n).
  struct Position {
    size_t index;
    Position operator+(size_t n) const { return {index + n}; }
  };
  Position begin() const { return {0}; }
  Position end() const { return {size_}; }
  void erase(Position first, Position last);
  // Appends characters (a queue's insert at its end).
  template <typename It>
  void insert(Position at, It first, It last) {
    if (at.index != size_) return;
    for (; first != last; ++first) push_back(*first);
  }

  // Bytes of storage held (for the benchmarks).
  size_t StorageBytes() const;

 private:
  VectorBlock& Writable(CycleShape shape);
  size_t FindBlock(size_t abs) const;

  std::deque<std::shared_ptr<VectorBlock>> blocks_;
  std::deque<size_t> starts_;  // absolute start of each block
  size_t front_abs_ = 0;       // absolute position of character 0
  size_t end_abs_ = 0;
  size_t size_ = 0;
  bool sealed_ = false;        // the last block is shared: open a new one
};
