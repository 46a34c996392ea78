// The read-back map: TDO levels captured while a pin stream is played,
// keyed by TCK position in the played stream (counted from 0).  A flat
// vector kept sorted by key: players capture in ascending order, so an
// entry is almost always appended at the back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class ReadbackBitMap {
 public:
  using Entry = std::pair<int32_t, bool>;

  // Enters (or replaces) the level captured at `position`.
  void Set(int32_t position, bool level);
  // False when nothing was captured at `position`.
  bool Get(int32_t position, bool& level) const;
  void Clear() { entries_.clear(); }
  // Empties the map and gives its memory back.
  void Release() { std::vector<Entry>().swap(entries_); }
  void Reserve(size_t n) { entries_.reserve(n); }
  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
};
