/*
 * Keeps, for each row and sector, a list of minor-frame counts indexed by column, and derives
 * counting, stepping, listing and address conversion from it. A derived class's constructor sets
 * the dimensions and then calls Fill, and the public methods only read the lists afterwards.
 * FrameAddrToFuse and FuseToFrameAddr are opposite directions of one mapping: word lines count
 * frames through the sectors of a row, while bit lines stack the rows in reverse order.
 * CreateFrames2Data chooses the class for a chip.
 */
#include "config/frame/frames2data.h"

#include <cstdio>
#include <string>

#include "arch/chip_type.h"
#include "bits/int_hex.h"
#include "ui/message.h"

namespace cfg {

// Every (row, sector) starts with an empty column list, so a pair that Fill doesn't set has no
// frames.
Frames2Data::Frames2Data(uint32_t rows, uint32_t sectors, int32_t lay)
    : frame_map_(rows, std::vector<std::vector<int32_t>>(sectors)), c_row_(rows), c_sec_(sectors), layout(lay) {}

Frames2Data::~Frames2Data() = default;

// Expands each run into one entry per column: a run of 4 minors and 2 columns appends 4, 4. If a
// (row, sector) occurs twice, the later entry replaces the earlier one.
void Frames2Data::Fill(const FrameListUse* uses, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const FrameListUse& u = uses[i];
    // The sign is tested before the casts, which would turn a negative index into a huge unsigned
    // one.
    if (u.row < 0 || u.sector < 0 || static_cast<uint32_t>(u.row) >= c_row_ ||
        static_cast<uint32_t>(u.sector) >= c_sec_)
      continue;
    std::vector<int32_t>& v = frame_map_[u.row][u.sector];
    v.clear();
    for (size_t r = 0; r < u.count; ++r) v.insert(v.end(), u.runs[r].columns, u.runs[r].minors);
  }
}

uint32_t Frames2Data::ColumnCount(uint32_t row, uint32_t sector) const {
  if (row >= c_row_ || sector >= c_sec_) return 0;
  return static_cast<uint32_t>(frame_map_[row][sector].size());
}

int32_t Frames2Data::GetFrameCount(uint32_t row, uint32_t sector) const {
  if (row >= c_row_ || sector >= c_sec_) return 0;
  int32_t sum = 0;
  for (int32_t m : frame_map_[row][sector]) sum += m;
  return sum;
}

int32_t Frames2Data::GetColumnMinorCount(const FrameAddress& a) const {
  // Layout 1 has no sector field, so its single list is under sector 0.
  const int32_t sec = a.layout == 0 ? a.sector : 0;
  if (a.row < 0 || sec < 0 || a.column < 0) return 0;
  if (static_cast<uint32_t>(a.row) >= c_row_ || static_cast<uint32_t>(sec) >= c_sec_) return 0;
  const auto& v = frame_map_[a.row][sec];
  if (static_cast<size_t>(a.column) >= v.size()) return 0;
  return v[a.column];
}

// Stays within one row and sector. After the last frame the address is left at minor 0 of the
// column past the end, and the result is false. The caller moves on to another sector or row
// itself.
bool Frames2Data::NextFrameAddr(FrameAddress& a) const {
  const int32_t sec = a.layout == 0 ? a.sector : 0;
  if (a.row < 0 || sec < 0 || static_cast<uint32_t>(a.row) >= c_row_ || static_cast<uint32_t>(sec) >= c_sec_)
    return false;  // outside the table: nothing to step through
  const auto& v = frame_map_[a.row][sec];
  a.minor += 1;
  // Minors run from 0 to count - 1, so in a column of 4, minor 3 steps to minor 0 of the next
  // column.
  if (a.column >= 0 && static_cast<size_t>(a.column) < v.size() && a.minor == v[a.column]) {
    a.minor = 0;
    a.column += 1;
  }
  return a.column >= 0 && static_cast<size_t>(a.column) < v.size();
}

void Frames2Data::GetAllFrameAddr(std::vector<FrameAddress>& list) const {
  // A first pass counts the frames so that the list grows at most once; entries already in it are
  // kept.
  size_t total = 0;
  for (uint32_t r = 0; r < c_row_; ++r)
    for (uint32_t s = 0; s < c_sec_; ++s) total += static_cast<size_t>(GetFrameCount(r, s));
  list.reserve(list.size() + total);
  for (uint32_t r = 0; r < c_row_; ++r) {
    for (uint32_t s = 0; s < c_sec_; ++s) {
      const auto& v = frame_map_[r][s];
      for (size_t c = 0; c < v.size(); ++c) {
        for (int32_t m = 0; m < v[c]; ++m) {
          FrameAddress a;
          a.row = static_cast<int32_t>(r);
          a.sector = layout == 1 ? 0 : static_cast<int32_t>(s);
          a.column = static_cast<int32_t>(c);
          a.minor = m;
          a.type = 0;
          a.layout = layout;
          list.push_back(a);
        }
      }
    }
  }
}

void Frames2Data::FrameAddrToFuse(uint32_t word, uint32_t bit, uint32_t& wl, uint32_t& bl) const {
  const FrameAddress a = FrameAddress::Decode(word, layout);
  const uint32_t f = FrameBits();
  const uint32_t row = static_cast<uint32_t>(a.row);
  const uint32_t sec = static_cast<uint32_t>(a.sector);
  bl = bit + (c_row_ - row - 1) * f;
  wl = 0;
  const std::string addr = IntToHexStr(a.ToWord(), 8);
  char text[256];
  if (row >= c_row_ || sec >= c_sec_) {
    std::snprintf(text, sizeof text, "Illegal input address Addr: %s, Row: %u, Sec: %u, real row: %u, real sec: %u",
                  addr.c_str(), row, sec, c_row_, c_sec_);
    ReportMessage(MSG_PRG, 8000, text);
    return;
  }
  // The word line is the sum of the frames in earlier sectors of the row, the frames in earlier
  // columns of this sector, and the minor.
  for (uint32_t s = 0; s < sec; ++s) wl += static_cast<uint32_t>(GetFrameCount(row, s));
  const auto& v = frame_map_[row][sec];
  const uint32_t col = static_cast<uint32_t>(a.column);
  if (col >= v.size()) {
    // No column there: report it and leave the word line at the first frame
    // of the sector.
    std::snprintf(text, sizeof text, "Illegal input address Addr: %s, Row: %u, Sec: %u, Col: %u, real col: %zu",
                  addr.c_str(), row, sec, col, v.size());
    ReportMessage(MSG_PRG, 8000, text);
    return;
  }
  for (uint32_t c = 0; c < col; ++c) wl += static_cast<uint32_t>(v[c]);
  if (v[col] < a.minor) {
    std::snprintf(text, sizeof text,
                  "Illegal input address Addr: %s, Row: %u, Sec: %u, Col: %u, Mif: %d, mif inside address is bigger "
                  "than real Mif: %d",
                  addr.c_str(), row, sec, col, a.minor, v[col]);
    ReportMessage(MSG_PRG, 8000, text);
  }
  wl += static_cast<uint32_t>(a.minor);
}

FrameAddress Frames2Data::FuseToFrameAddr(uint32_t wl, uint32_t bl, uint32_t& bit) const {
  const uint32_t f = FrameBits();
  bit = bl % f;
  const uint32_t q = bl / f;
  FrameAddress out;
  out.layout = layout;
  if (q >= c_row_) {
    char text[160];
    std::snprintf(text, sizeof text, "Illegal input fuse address WL: %u, BL: %u, real BL count: %u", wl, bl,
                  c_row_ * f);
    ReportMessage(MSG_PRG, 8000, text);
    // A row equal to the row count marks the failure for the caller; the other address fields stay
    // 0, but `bit` is already set.
    out.row = static_cast<int32_t>(c_row_);
    return out;
  }
  const uint32_t row = c_row_ - q - 1;
  out.row = static_cast<int32_t>(row);
  uint32_t n = wl;
  for (uint32_t s = 0; s < c_sec_; ++s) {
    const uint32_t t = static_cast<uint32_t>(GetFrameCount(row, s));
    if (n < t) {
      const auto& v = frame_map_[row][s];
      // As `n` is below the sector's total, the loop stops inside the list. With columns of 4 and
      // 36 minors, n = 6 gives column 1, minor 2.
      uint32_t c = 0;
      while (c < v.size() && n >= static_cast<uint32_t>(v[c])) n -= static_cast<uint32_t>(v[c++]);
      out.sector = layout == 1 ? 0 : static_cast<int32_t>(s);
      out.column = static_cast<int32_t>(c);
      out.minor = static_cast<int32_t>(n);
      return out;
    }
    n -= t;
  }
  // Every sector's total has been subtracted from `n` by now, so wl - n is the row's frame count.
  // The sector returned is one past the last.
  char text[160];
  std::snprintf(text, sizeof text, "Illegal input fuse address WL: %u, BL: %u, real WL count of row %u: %u", wl, bl,
                row, wl - n);
  ReportMessage(MSG_PRG, 8000, text);
  out.sector = static_cast<int32_t>(c_sec_);
  return out;
}

// The caller owns the object and must test for null before using it.
std::unique_ptr<Frames2Data> CreateFrames2Data(const ChipType& chip) {
  switch (FamilyRowOf(chip).frame_data) {
    case FrameData::kNone: break;
    case FrameData::kNw2: return std::make_unique<Nw2FrameData>();
    case FrameData::kNw2a60: return std::make_unique<NW2A60FrameData>();
    case FrameData::kNw2a90: return std::make_unique<NW2A90FrameData>();
    case FrameData::kNw2a180: return std::make_unique<NW2A180FrameData>();
    case FrameData::kNw2a400: return std::make_unique<NW2A400FrameData>();
    case FrameData::kNw2a100p: return std::make_unique<NW2A100PFrameData>();
    case FrameData::kNw2p35: return std::make_unique<NW2P35FrameData>();
    case FrameData::kNw2p55: return std::make_unique<NW2P55FrameData>();
    case FrameData::kKv9000: return std::make_unique<KV9000FrameData>();
    case FrameData::kKv9100: return std::make_unique<KV9100FrameData>();
    case FrameData::kMz6: return std::make_unique<MZ6FrameData>();
    case FrameData::kKv7000: return std::make_unique<KV7000FrameData>();
  }
  std::string text = "Unsupport chip name " + chip.device_name;
  ReportMessage(MSG_PRG, 8000, text.c_str());
  return nullptr;
}

}  // namespace cfg
