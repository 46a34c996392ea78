/*
 * Turns compact per-die column tables into an array of minor frames per column and answers
 * geometry questions from it. SramFrames::Of picks the table by the chip's flags and expands its
 * text runs into minors_, which the other methods only read. ColumnMinors gives 0 for a column
 * outside that array, and Step relies on this to know where the columns end.
 */
#include "sram_frames.h"

#include <cstdlib>
#include <iterator>

#include "arch/chip_type.h"

namespace probehost {

namespace {

struct FrameListText {
  uint32_t row;
  uint32_t sector;
  const char* minors;  // "v xN" runs, column 0 first
};
struct DieFrames {
  uint32_t rows;
  uint32_t sectors;
  int32_t layout;
  const FrameListText* lists;
  size_t count;
};

#include "sram_frame_tables.inc"

// "34, 40 x6, 30" -> 34, 40, 40, 40, 40, 40, 40, 30.
std::vector<int32_t> Expand(const char* text) {
  std::vector<int32_t> out;
  const char* p = text;
  while (*p) {
    char* end = nullptr;
    const long v = std::strtol(p, &end, 10);
    p = end;
    // Without an "x" the value stands for one column. Each entry must begin with a number, since
    // strtol moves the pointer on only past digits.
    long n = 1;
    while (*p == ' ') ++p;
    if (*p == 'x') n = std::strtol(p + 1, &end, 10), p = end;
    out.insert(out.end(), static_cast<size_t>(n), static_cast<int32_t>(v));
    while (*p == ',' || *p == ' ') ++p;
  }
  return out;
}

// The first matching flag wins, so the order counts for a chip that sets several. One with both
// is_nw2a100 and is_nw2p100 fails the first test and can still reach kNw2p100.
const DieFrames* DieOf(const ChipType& c) {
  if (c.is_nw2a100 && !c.is_nw2p100) return &kNw2a100;
  if (c.is_nw2a60) return &kNw2a60;
  if (c.is_nw2a90) return &kNw2a90;
  if (c.is_nw2a180) return &kNw2a180;
  if (c.is_nw2a400) return &kNw2a400;
  if (c.is_nw2p100) return &kNw2p100;
  if (c.is_nw2p35) return &kNw2p35;
  if (c.is_nw2p55) return &kNw2p55;
  if (c.is_kv9000) return &kKv9000;
  if (c.is_kv9100) return &kKv9100;
  if (c.is_mz6) return &kMz6;
  if (c.is_kv7000) return &kKv7000;
  return nullptr;
}

}  // namespace

std::optional<SramFrames> SramFrames::Of(const ChipType& chip) {
  const DieFrames* die = DieOf(chip);
  if (!die) return std::nullopt;
  SramFrames g;
  g.rows_ = die->rows;
  g.sectors_ = die->sectors;
  g.layout_ = die->layout;
  // A (row, sector) pair that no list names keeps an empty column list, so ColumnCount gives 0 for
  // it.
  g.minors_.assign(die->rows, std::vector<std::vector<int32_t>>(die->sectors));
  for (size_t i = 0; i < die->count; ++i) {
    const FrameListText& l = die->lists[i];
    g.minors_[l.row][l.sector] = Expand(l.minors);
  }
  return g;
}

uint32_t SramFrames::ColumnCount(uint32_t row, uint32_t sector) const {
  if (row >= rows_ || sector >= sectors_) return 0;
  return static_cast<uint32_t>(minors_[row][sector].size());
}

int32_t SramFrames::ColumnMinors(const cfg::FrameAddress& a) const {
  const int32_t sec = a.layout == 0 ? a.sector : 0;
  if (a.row < 0 || sec < 0 || a.column < 0) return 0;
  if (static_cast<uint32_t>(a.row) >= rows_ || static_cast<uint32_t>(sec) >= sectors_) return 0;
  const std::vector<int32_t>& v = minors_[a.row][sec];
  return static_cast<size_t>(a.column) < v.size() ? v[a.column] : 0;
}

void SramFrames::Step(cfg::FrameAddress& a) const {
  const int32_t minors = ColumnMinors(a);
  a.minor += 1;
  // In a column of 34 minor frames, minor 33 becomes 34 and then 0 of the next column. Past the
  // last column the count is 0, so minor keeps rising while column stays.
  if (minors > 0 && a.minor == minors) {
    a.minor = 0;
    a.column += 1;
  }
}

std::vector<cfg::FrameAddress> SramFrames::AllAddresses() const {
  std::vector<cfg::FrameAddress> list;
  for (uint32_t r = 0; r < rows_; ++r)
    for (uint32_t s = 0; s < sectors_; ++s)
      for (size_t c = 0; c < minors_[r][s].size(); ++c)
        for (int32_t m = 0; m < minors_[r][s][c]; ++m) {
          cfg::FrameAddress a;
          a.row = static_cast<int32_t>(r);
          a.sector = layout_ == 1 ? 0 : static_cast<int32_t>(s);
          a.column = static_cast<int32_t>(c);
          a.minor = m;
          a.type = 0;
          a.layout = layout_;
          list.push_back(a);
        }
  return list;
}

}  // namespace probehost
