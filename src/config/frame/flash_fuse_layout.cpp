#include "config/frame/flash_fuse_layout.h"

#include "arch/chip_type.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace cfg {

namespace {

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
  for (size_t at = line.find(key); at != std::string::npos; at = line.find(key, at + 1)) {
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
  const LayoutRow* row = chip.is_tr6      ? &kTr6
                         : chip.is_kv4030 ? &kKv4030
                         : chip.is_mz5    ? &kMz5
                         : chip.is_qv3    ? &kQv3
                         : (chip.is_tr7 || chip.is_tr8) ? &kTr78
                         : chip.is_tr9l25 ? &kTr9l25
                         : chip.is_tr9lf0 ? &kTr9lf0
                                          : nullptr;
  if (!row) {
    ReportMessage(MSG_PRG, 8000, "The choosing device not support this command currently.");
    return 1;
  }
  frame_length = row->length + 8ull * n;
  positions = row->positions;
  counts = row->counts;
  return 0;
}

int64_t FuseBitToFramePosition(const std::vector<int32_t>& positions, const std::vector<int32_t>& counts,
                               int64_t bit) {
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
