/*
 * Streams vector rows from a line reader into the TAP walker with one row of lookahead. The source
 * parses a row ahead, so emptiness or a bad first line is known before the first Next call. Both
 * replay loops pull rows until Next returns false, then ask Failed to tell a clean end from an
 * error.
 */
#include "commands/analysis/vec_replay.h"

#include "ui/message.h"

namespace analysis {

bool VecLineSource::Open(const std::string& path) {
  name_ = path;
  if (!reader_.Open(path)) return false;
  Prime();
  return true;
}

void VecLineSource::Prime() {
  has_next_ = false;
  std::string_view line;
  while (reader_.Next(line)) {
    if (line.empty()) continue;
    if (line.size() < 4) {
      const std::string text = "Invalid vector line " + std::to_string(reader_.LineCount()) + " in " + name_ +
                               ": \"" + std::string(line.substr(0, 64)) + "\" has fewer than 4 characters";
      ReportMessage(MSG_PRG, 8000, text.c_str());
      failed_ = true;
      return;
    }
    // Characters past the fourth are dropped, so trailing comments and a CR do no harm.
    next_ = VecRow{line[0], line[1], line[2], line[3]};
    has_next_ = true;
    return;
  }
  if (reader_.Failed()) {
    const std::string text = "Read error in vector file " + name_;
    ReportMessage(MSG_PRG, 8000, text.c_str());
    failed_ = true;
  }
}

bool VecLineSource::Next(VecRow& row) {
  if (!has_next_) return false;
  row = next_;
  ++count_;
  Prime();
  return true;
}

bool ReplayThinnedVec(VecLineSource& source, cfg::VecSvfStream& walker) {
  VecRow prev;
  if (!source.Next(prev)) return !source.Failed();
  int64_t kept = 0;
  VecRow cur;
  while (source.Next(cur)) {
    if (prev.tck != cur.tck) {
      // With phases 0 0 1 0, row 1 is kept as 0 and row 2 as 1, so the walker steps on row 2 with
      // number 1.
      if (kept & 1) walker.Step(prev.tdi, prev.tms, prev.tdo, static_cast<int>(kept));
      ++kept;
    }
    prev = cur;
  }
  return !source.Failed();
}

bool ReplayClockHigh(VecLineSource& source, cfg::VecSvfStream& walker) {
  VecRow row;
  int64_t index = 0;
  while (source.Next(row)) {
    if (index & 1) walker.Step(row.tdi, row.tms, row.tdo, static_cast<int>(index));
    ++index;
  }
  return !source.Failed();
}

}  // namespace analysis
