/*
 * Places failing read-back line numbers in configuration frames. The index constructor makes one
 * pass over the pin bytes and gathers the runs of uncompared TCKs and the address marks; both
 * lists grow in TCK order, which lets the two lookups use binary search. The report routine then
 * turns each line number into a TCK, asks the index for the offset in the frame and for the
 * address word, and has Frames2Data turn the pair into word line and bit line. A line that fails
 * one of these steps is passed over and the rest go on.
 */
#include "commands/analysis/pin_stream_failures.h"

#include <algorithm>
#include <string>

#include "bits/bit_text.h"
#include "bits/int_hex.h"
#include "config/frame/frame_address.h"
#include "config/frame/frames2data.h"
#include "config/svf/pin_stream.h"
#include "ui/message.h"

namespace analysis {

namespace {

constexpr uint8_t kTms = 0x01;
constexpr uint8_t kTdi = 0x02;
constexpr uint8_t kCompare = 0x10;
constexpr uint8_t kCommentStart = '#';
constexpr uint8_t kCommentEnd = 0xFF;
constexpr int kMarkBits = 25;

void Info(const std::string& text) { ReportMessage(MSG_PRG, 1000, text.c_str()); }
void Error(const std::string& text) { ReportMessage(MSG_PRG, 8000, text.c_str()); }

// Decimal text to a value as the failing-line lists carry it; false (with
// PRG-8000 "error line <text>, <reason>") when it is not a number.
bool LineNumber(const std::string& text, int64_t& value) {
  if (text.empty()) {
    Error("error line " + text + ", bad lexical cast: source type value could not be interpreted as target");
    return false;
  }
  size_t i = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    i = 1;
  }
  if (i == text.size()) {
    Error("error line " + text + ", bad lexical cast: source type value could not be interpreted as target");
    return false;
  }
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    // The range test stands before the multiplication, so v enters it no larger than 2147483647
    // and the 64-bit product cannot overflow.
    if (text[i] < '0' || text[i] > '9' || v > 0x7FFFFFFF) {
      Error("error line " + text + ", bad lexical cast: source type value could not be interpreted as target");
      return false;
    }
    v = v * 10 + (text[i] - '0');
  }
  // A negative number may reach 2147483648, one more than a positive one, which gives the range of
  // a signed 32-bit integer.
  if (v > 0x7FFFFFFFll + (negative ? 1 : 0)) {
    Error("error line " + text + ", bad lexical cast: source type value could not be interpreted as target");
    return false;
  }
  value = negative ? -v : v;
  return true;
}

}  // namespace

PinStreamIndex::PinStreamIndex(const PinByteStream& pins) {
  bool in_comment = false;
  bool in_run = false;
  size_t open_marks = 0;  // marks_[open_marks..] still take TDI bits
  for (uint8_t b : pins) {
    // Comment bytes, start and end included, take no TCK number: t counts clocks, not bytes of the
    // stream.
    if (in_comment) {
      if (b == kCommentEnd) in_comment = false;
      continue;
    }
    if (b == kCommentStart) {
      in_comment = true;
      continue;
    }
    const uint64_t t = tcks_++;
    const bool compared = (b & kCompare) != 0;
    if (!compared) {
      // in_run only tells that back() exists; adjacency decides whether t extends the run.
      // Uncompared TCKs 4, 5 and 8 give the runs 4..5 and 8..8.
      if (in_run && uncompared_.back().last + 1 == t) {
        uncompared_.back().last = t;
      } else {
        uncompared_.push_back({t, t});
        in_run = true;
      }
    }
    // TDI bits of the marks whose window holds this TCK.
    while (open_marks < marks_.size() && t >= marks_[open_marks].at + 3 + kMarkBits) ++open_marks;
    for (size_t k = open_marks; k < marks_.size(); ++k) {
      const uint64_t first = marks_[k].at + 3;
      if (t >= first && (b & kTdi)) marks_[k].tdi |= 1u << (t - first);
    }
    // A mark is added after the loop above because its own window opens three TCKs later: a mark
    // at 10 takes TCKs 13 to 37 into bits 0 to 24. Marks are in TCK order, so their windows also
    // close in order and open_marks only moves forward.
    if ((b & (kTms | kTdi | kCompare)) == kTms) marks_.push_back({t, 0});
  }
}

bool PinStreamIndex::FrameOffset(uint64_t j, bool kv7000, uint32_t& offset) const {
  // The last run of uncompared TCKs that starts at or before j.
  auto it = std::upper_bound(uncompared_.begin(), uncompared_.end(), j,
                             [](uint64_t v, const Run& r) { return v < r.first; });
  if (it == uncompared_.begin()) {
    offset = 0;
    return true;
  }
  --it;
  if (j <= it->last) return false;  // j itself is not compared
  if (!kv7000) {
    // The run 5..9 and j = 12 give 12 - 9 - 1 = 2, for the compared TCKs 10 and 11 that precede j.
    offset = static_cast<uint32_t>(j - it->last - 1);
    return true;
  }
  // The 10th uncompared TCK going back from j.
  uint64_t need = 10;
  for (;;) {
    const uint64_t len = it->last - it->first + 1;
    if (len >= need) {
      // Between p and j lie nine more uncompared TCKs, so j - p - 10 counts the compared ones.
      // With the runs 90..99 and 102..105 and j = 110, four come from the later run and six from
      // the earlier, p is 94 and the offset is 6.
      const uint64_t p = it->last - (need - 1);
      offset = static_cast<uint32_t>(j - p - 10);
      return true;
    }
    need -= len;
    if (it == uncompared_.begin()) {
      offset = 0;
      return true;
    }
    --it;
  }
}

bool PinStreamIndex::FrameAddress(uint64_t j, int bits, uint32_t& word) const {
  auto it = std::upper_bound(marks_.begin(), marks_.end(), j, [](uint64_t v, const Mark& m) { return v < m.at; });
  const size_t count = static_cast<size_t>(it - marks_.begin());
  if (count < 8) return false;
  // With ten marks at or before j this is marks_[2], the eighth one counted back from the end.
  const Mark& m = marks_[count - 8];
  // Shifting a 32-bit one by 32 is undefined, so full width is a case of its own.
  word = bits >= 32 ? m.tdi : (m.tdi & ((1u << bits) - 1));
  return true;
}

bool ReportPinStreamErrors(const PinStreamIndex& index, const std::vector<std::string>& lines,
                           const cfg::Frames2Data& frames, const ChipType& chip, bool save_log,
                           std::vector<std::string>& kept) {
  const bool kv7000 = FamilyRowOf(chip).Nw3Frames();
  bool placed = true;
  for (const std::string& text : lines) {
    int64_t number = 0;
    if (!LineNumber(text, number)) continue;
    const int64_t j = number / 2;
    if (j < 0) continue;
    if (static_cast<uint64_t>(j) >= index.TckCount()) {
      Error("error line " + text + " is greater than the vector size " + std::to_string(index.TckCount()));
      placed = false;
      continue;
    }
    uint32_t offset = 0;
    if (!index.FrameOffset(static_cast<uint64_t>(j), kv7000, offset)) {
      Error("error line " + text + " is not a compared bit of the read-back");
      placed = false;
      continue;
    }
    uint32_t word = 0;
    // Too few marks before j skips the line without a message and leaves the result true.
    if (!index.FrameAddress(static_cast<uint64_t>(j), kv7000 ? 25 : 23, word)) continue;
    uint32_t wl = 0, bl = 0;
    frames.FrameAddrToFuse(word, offset, wl, bl);
    std::string line;
    if (!kv7000) {
      // A bl of 2700 is bit 108 of its frame, which is dword 3, bit 12.
      const uint32_t in_frame = bl % 2592;
      line = "error line " + text + " : wl = " + std::to_string(wl) + ", bl = " + std::to_string(bl) +
             ", addr = " + IntToHexStr(cfg::FrameAddress::Decode(word, 0).ToWord(), 8) +
             ", dword = " + std::to_string(in_frame / 32) + ", bit = " + std::to_string(in_frame % 32);
    } else {
      const cfg::FrameAddress a = cfg::FrameAddress::Decode(word, 1);
      if (save_log) {
        line = "error line " + text + " : address = " + std::to_string(a.ToWord()) + ", bl = " + std::to_string(bl);
      } else {
        line = "error line " + text + " : wl = " + std::to_string(wl) + ", bl = " + std::to_string(bl) +
               ", row = " + std::to_string(a.row) + ", sec = 0, col = " + std::to_string(a.column) +
               ", mif = " + std::to_string(a.minor);
      }
    }
    // The message goes out first, since the move below gives the text away.
    Info(line);
    kept.push_back(std::move(line));
  }
  return placed;
}

}  // namespace analysis
