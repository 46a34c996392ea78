// Failing read-back vector lines placed in configuration frames from the
// engine's pin stream (one byte a TCK; a vector file has two lines a TCK).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "arch/chip_type.h"

class PinByteStream;

namespace cfg {
class Frames2Data;
}

namespace analysis {

// What one pass over a pin stream gathers for the line placement: the runs
// of TCKs whose TDO is not compared, and every TCK with TMS 1, TDI 0 and no
// compare together with the TDI bits of the 25 TCKs from 3 after it.
class PinStreamIndex {
 public:
  explicit PinStreamIndex(const PinByteStream& pins);
  uint64_t TckCount() const { return tcks_; }
  // Offset of TCK j in the frame read: after the first uncompared TCK at
  // or before j (KV7000: the 10th one back); 0 without one.  False when j
  // itself is not compared.
  bool FrameOffset(uint64_t j, bool kv7000, uint32_t& offset) const;
  // The frame address word of TCK j: the 8th TMS-high mark back from j
  // (j included); `bits` of its TDI word.  False with fewer than 8 marks.
  bool FrameAddress(uint64_t j, int bits, uint32_t& word) const;

 private:
  struct Run {
    uint64_t first;
    uint64_t last;
  };
  struct Mark {
    uint64_t at;
    uint32_t tdi;  // TDI of TCK at + 3 + i in bit i
  };
  uint64_t tcks_ = 0;
  std::vector<Run> uncompared_;
  std::vector<Mark> marks_;
};

// The placement of get_bit_info's pin-stream analysis: each failing line
// text (decimal) reported as PRG-1000 with its word line and bit line;
// the texts reported are appended to `kept`.  False when a line could not
// be placed (past the read-back, or no compared bit): it is reported and
// the others are still placed.
bool ReportPinStreamErrors(const PinStreamIndex& index, const std::vector<std::string>& lines,
                           const cfg::Frames2Data& frames, const ChipType& chip, bool save_log,
                           std::vector<std::string>& kept);

}  // namespace analysis
