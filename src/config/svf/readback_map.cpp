/*
 * Stores captured levels as sorted, disjoint runs over one shared bit array. Set hands a position
 * past the last run to Append, which extends that run or opens a new one. For other positions Set
 * and Get find the run by binary search and turn the offset in it into a bit index through `at`.
 */
#include "config/svf/readback_map.h"

#include <algorithm>

namespace {

// The run that holds `position`, or the one before it (runs.end() when
// `position` lies before every run).
template <class Runs>
auto RunAtOrBefore(Runs& runs, int32_t position) {
  auto it = std::upper_bound(runs.begin(), runs.end(), position,
                             [](int32_t key, const ReadbackBitMap::Run& r) { return key < r.first; });
  return it == runs.begin() ? runs.end() : it - 1;
}

}  // namespace

void ReadbackBitMap::Append(int32_t position, bool level) {
  // The sum is 64-bit because a run's end can pass the int32_t range.
  if (!runs_.empty() && runs_.back().first + static_cast<int64_t>(runs_.back().count) == position)
    ++runs_.back().count;
  else
    runs_.push_back(Run{position, 1, count_});
  // A new zero word starts at every 64th level, so `bits_.back()` holds bit `count_` and a low
  // level needs no write.
  if (count_ % 64 == 0) bits_.push_back(0);
  if (level) bits_.back() |= uint64_t(1) << (count_ % 64);
  ++count_;
}

void ReadbackBitMap::Set(int32_t position, bool level) {
  if (runs_.empty() || runs_.back().first + static_cast<int64_t>(runs_.back().count) <= position) {
    Append(position, level);
    return;
  }
  const auto it = RunAtOrBefore(runs_, position);
  if (it != runs_.end() && position - static_cast<int64_t>(it->first) < it->count) {
    // With a run of first 10 and `at` 64, position 12 gives index 66: word 1, bit 2.
    const uint64_t i = it->at + static_cast<uint64_t>(position - it->first);
    const uint64_t bit = uint64_t(1) << (i % 64);
    bits_[i / 64] = level ? (bits_[i / 64] | bit) : (bits_[i / 64] & ~bit);
    return;
  }
  // A new position between the captured ones (players never make one):
  // the map is laid out again with it in place.
  std::vector<Entry> all;
  all.reserve(count_ + 1);
  for (const_iterator e = begin(); e != end(); ++e) all.push_back(*e);
  all.insert(std::lower_bound(all.begin(), all.end(), position,
                              [](const Entry& e, int32_t key) { return e.first < key; }),
             Entry(position, level));
  // The entries are copied out before this, since Append refills the same vectors.
  Clear();
  for (const Entry& e : all) Append(e.first, e.second);
}

bool ReadbackBitMap::Get(int32_t position, bool& level) const {
  const auto it = RunAtOrBefore(runs_, position);
  if (it == runs_.end() || position - static_cast<int64_t>(it->first) >= it->count) return false;
  level = Bit(it->at + static_cast<uint64_t>(position - it->first));
  return true;
}

void ReadbackBitMap::Clear() {
  runs_.clear();
  bits_.clear();
  count_ = 0;
}

void ReadbackBitMap::Release() {
  // Swapping with an empty temporary frees the capacity that clear() may keep.
  std::vector<Run>().swap(runs_);
  std::vector<uint64_t>().swap(bits_);
  count_ = 0;
}

void ReadbackBitMap::AppendRunText(const Run& run, std::string& out) const {
  const size_t base = out.size();
  out.resize(base + run.count);
  char* p = out.data() + base;
  for (uint32_t k = 0; k < run.count; ++k) p[k] = Bit(run.at + k) ? '1' : '0';
}
