// Reading JTAG .vec files (four characters a line: clock phase, TDI, TMS,
// expected TDO; anything after them is a comment) and replaying them
// through the streaming TAP walker.  Lines end in LF or CR LF; empty lines
// are passed over without being counted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bits/line_reader.h"
#include "config/svf/vec_svf.h"

namespace analysis {

struct VecRow {
  char tck = '0';
  char tdi = '0';
  char tms = '0';
  char tdo = 'X';
};

class VecLineSource {
 public:
  VecLineSource() = default;
  explicit VecLineSource(std::string_view text) : reader_(text), name_("(memory)") { Prime(); }
  // False when the file cannot be opened.
  bool Open(const std::string& path);
  // No vector line at all.
  bool Empty() const { return !has_next_ && !failed_; }
  // The next row; false at the end or at a bad line (Failed() then tells,
  // after PRG-8000 was reported).
  bool Next(VecRow& row);
  bool Failed() const { return failed_; }
  // Rows returned so far.
  uint64_t Count() const { return count_; }
  uint64_t BytesRead() const { return reader_.BytesRead(); }

 private:
  void Prime();

  LineReader reader_;
  std::string name_;
  VecRow next_;
  bool has_next_ = false;
  bool failed_ = false;
  uint64_t count_ = 0;
};

// The vec_to_state walk: a row is kept when the next row's clock phase
// differs from its own (the last row never is); every second kept row,
// from the second on, steps the walker with its kept-row index as line
// number.  False after a bad line.
bool ReplayThinnedVec(VecLineSource& source, cfg::VecSvfStream& walker);

// The read-back walk: every clock-high row (line index 1, 3, 5, ...) steps
// the walker with its 0-based line index as line number.
bool ReplayClockHigh(VecLineSource& source, cfg::VecSvfStream& walker);

}  // namespace analysis
