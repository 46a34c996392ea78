/*
 * Holds the frame length and dummy-bit blocks of each flash family and applies them to bit
 * numbers, and also picks word-line and bit-line numbers out of report text. GetFlashFuseLayout
 * copies a family's row into the caller's variables, and its two lists are what
 * FuseBitToFramePosition expects. ParseWlBl works on text alone and shares no state with the other
 * two.
 */
#include "config/frame/flash_fuse_layout.h"

#include "arch/chip_type.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace cfg {

namespace {

// `positions` and `counts` run in parallel: entry i of both describes one dummy block.
struct LayoutRow {
  uint64_t length;
  std::vector<int32_t> positions;
  std::vector<int32_t> counts;
};

const LayoutRow kTr6{1632, {0, 768}, {4, 6}};
const LayoutRow kKv4030{2616, {0, 1368}, {4, 6}};
const LayoutRow kMz5{1648, {0, 776, 1644}, {6, 6, 2}};
const LayoutRow kQv3{3904, {974, 2932}, {6, 6}};
const LayoutRow kTr78{2288, {1142}, {6}};
const LayoutRow kTr9l25{1424, {0}, {2}};
const LayoutRow kTr9lf0{2944, {0, 1480}, {6, 4}};

// "<key>\s*=\s*(\d+)", first match in the line.
bool FindNumber(const std::string& line, const char* key, std::string& digits) {
  // A key without '=' and digits after it doesn't end the search: in "bl: x bl = 7" the first "bl"
  // is passed over and the second gives "7".
  for (size_t at = line.find(key); at != std::string::npos; at = line.find(key, at + 1)) {
    // The 2 is the key's length, so a key must have exactly two characters.
    size_t i = at + 2;
    while (i < line.size() && IsTrimSpace(line[i])) ++i;
    if (i >= line.size() || line[i] != '=') continue;
    ++i;
    while (i < line.size() && IsTrimSpace(line[i])) ++i;
    const size_t b = i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
    if (i == b) continue;
    digits = line.substr(b, i - b);
    return true;
  }
  return false;
}

}  // namespace

int32_t GetFlashFuseLayout(const ChipType& chip, uint64_t& frame_length, std::vector<int32_t>& positions,
                           std::vector<int32_t>& counts, uint8_t n) {
  const LayoutRow* row = nullptr;
  switch (FamilyRowOf(chip).fuse_layout) {
    case FuseLayout::kNone: break;
    case FuseLayout::kTr6: row = &kTr6; break;
    case FuseLayout::kKv4030: row = &kKv4030; break;
    case FuseLayout::kMz5: row = &kMz5; break;
    case FuseLayout::kQv3: row = &kQv3; break;
    case FuseLayout::kTr78: row = &kTr78; break;
    case FuseLayout::kTr9l25: row = &kTr9l25; break;
    case FuseLayout::kTr9lf0: row = &kTr9lf0; break;
  }
  if (!row) {
    ReportMessage(MSG_PRG, 8000, "The choosing device not support this command currently.");
    return 1;
  }
  // Only the length grows with `n`: 1632 with n = 2 gives 1648, while the dummy positions stay the
  // same.
  frame_length = row->length + 8ull * n;
  positions = row->positions;
  counts = row->counts;
  return 0;
}

int64_t FuseBitToFramePosition(const std::vector<int32_t>& positions, const std::vector<int32_t>& counts,
                               int64_t bit) {
  // `pos` already includes the blocks skipped so far, which is why the blocks must be in ascending
  // order. With positions {0, 768} and counts {4, 6}, bit 759 becomes 763, exceeds 768 - 6 = 762
  // and ends at 769.
  int64_t pos = bit;
  for (size_t i = 0; i < positions.size() && i < counts.size(); ++i) {
    const int64_t limit = i == 0 ? positions[i] : int64_t{positions[i]} - counts[i];
    if (pos > limit) pos += counts[i];
  }
  return pos;
}

void ParseWlBl(const std::string& line, std::string& wl, std::string& bl) {
  FindNumber(line, "wl", wl);
  FindNumber(line, "bl", bl);
}

}  // namespace cfg
