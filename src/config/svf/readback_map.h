// The read-back map: TDO levels captured while a pin stream is played,
// keyed by TCK position in the played stream (counted from 0).  Players
// capture in ascending order, so the map is kept as runs of consecutive
// positions whose levels are packed one bit each: a capture is almost
// always one bit appended to the last run (a frame read-back of a large
// device captures some 10^8 positions).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

class ReadbackBitMap {
 public:
  using Entry = std::pair<int32_t, bool>;

  // Enters (or replaces) the level captured at `position`.
  void Set(int32_t position, bool level);
  // False when nothing was captured at `position`.
  bool Get(int32_t position, bool& level) const;
  void Clear();
  // Empties the map and gives its memory back.
  void Release();
  void Reserve(size_t n) { bits_.reserve(n / 64 + 1); }
  bool empty() const { return count_ == 0; }
  size_t size() const { return count_; }

  // Positions that follow one another without a gap, in ascending order.
  struct Run {
    int32_t first;   // position of the run's first level
    uint32_t count;  // levels in the run
    uint64_t at;     // index of its first level among all levels
  };
  const std::vector<Run>& runs() const { return runs_; }
  // The levels of a run as '0'/'1' characters appended to `out`.
  void AppendRunText(const Run& run, std::string& out) const;

  // The entries (position, level) in ascending order of position.
  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Entry;
    const_iterator(const ReadbackBitMap* map, size_t run, uint32_t offset) : map_(map), run_(run), offset_(offset) {}
    Entry operator*() const {
      const Run& r = map_->runs_[run_];
      return Entry(r.first + static_cast<int32_t>(offset_), map_->Bit(r.at + offset_));
    }
    const_iterator& operator++() {
      if (++offset_ == map_->runs_[run_].count) {
        ++run_;
        offset_ = 0;
      }
      return *this;
    }
    bool operator==(const const_iterator& o) const { return run_ == o.run_ && offset_ == o.offset_; }
    bool operator!=(const const_iterator& o) const { return !(*this == o); }

   private:
    const ReadbackBitMap* map_;
    size_t run_;
    uint32_t offset_;
  };
  const_iterator begin() const { return const_iterator(this, 0, 0); }
  const_iterator end() const { return const_iterator(this, runs_.size(), 0); }

 private:
  bool Bit(uint64_t i) const { return (bits_[i / 64] >> (i % 64)) & 1u; }
  void Append(int32_t position, bool level);

  std::vector<Run> runs_;
  std::vector<uint64_t> bits_;  // every level, run after run, bit i of the map at bit i % 64 of word i / 64
  uint64_t count_ = 0;
};
