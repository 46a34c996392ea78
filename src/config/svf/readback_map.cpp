#include "config/svf/readback_map.h"

#include <algorithm>

void ReadbackBitMap::Set(int32_t position, bool level) {
  if (entries_.empty() || entries_.back().first < position) {
    entries_.emplace_back(position, level);
    return;
  }
  auto it = std::lower_bound(entries_.begin(), entries_.end(), position,
                             [](const Entry& e, int32_t key) { return e.first < key; });
  if (it != entries_.end() && it->first == position) {
    it->second = level;
  } else {
    entries_.insert(it, Entry(position, level));
  }
}

bool ReadbackBitMap::Get(int32_t position, bool& level) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), position,
                             [](const Entry& e, int32_t key) { return e.first < key; });
  if (it == entries_.end() || it->first != position) return false;
  level = it->second;
  return true;
}
