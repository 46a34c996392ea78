/*
 * Turns bus activity into text rows, one per clock phase, from the shared state that PcmState
 * hands out. Callers put characters into `data` and then ask for a cycle. Row joins clock, control
 * characters and data, and Emit passes the result to the sink or the vector stream. The two switch
 * functions move the control lines between writing and reading, and return early based on the csn
 * and rdwr left by earlier calls.
 */
#include "config/vecgen/pcm_vec.h"

#include "config/vecgen/bit2vec.h"

PcmRowState& PcmState() {
  static PcmRowState s;
  return s;
}

namespace {

void Emit(const char* p, size_t n) {
  PcmRowState& s = PcmState();
  if (s.sink)
    s.sink->Put(p, n);
  else
    vectorStream().AppendRaw(p, n);
}

void Row(char clock, bool force_control = false, const std::string* comment = nullptr) {
  PcmRowState& s = PcmState();
  char buf[64];
  std::string big;
  const size_t need = 5 + s.data.size() + (comment ? comment->size() : 0);
  // Rows up to 64 characters are built on the stack; the 5 counts clock, three controls and line
  // feed.
  char* r = need <= sizeof buf ? buf : (big.resize(need), big.data());
  size_t n = 0;
  r[n++] = clock;
  if (!s.no_control || force_control) {
    r[n++] = s.csn;
    r[n++] = s.rdwr;
    r[n++] = s.third;
  }
  s.data.copy(r + n, s.data.size());
  n += s.data.size();
  if (comment) {
    comment->copy(r + n, comment->size());
    n += comment->size();
  }
  r[n++] = '\n';
  Emit(r, n);
}

void Cycle() {
  Row('1');
  if (!PcmState().one_row) Row('0');
}

void Cycles(uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) Cycle();
}

}  // namespace

// The option switches and the sink keep their values from earlier calls.
void PcmVecBegin(uint32_t width) {
  PcmRowState& s = PcmState();
  vectorStream().clear();
  s.width = width;
  s.csn = '1';
  s.rdwr = '0';
  s.third = '1';
  s.data.assign(width, '0');
  Cycle();
  s.csn = '0';
  s.rdwr = '0';
}

void PcmVecPause(uint32_t n) {
  PcmRowState& s = PcmState();
  s.csn = '1';
  s.third = '1';
  if (s.data.empty()) s.data.assign(s.width, '0');
  Cycles(n);
}

void PcmVecSwitchToRead(uint32_t n, uint32_t m, bool keep) {
  PcmRowState& s = PcmState();
  if (s.csn == '0' && s.rdwr == '1') return;
  s.data.assign(s.width, '0');
  s.csn = '1';
  Cycle();
  for (uint32_t i = 0; i < n; ++i) {
    if (i + 1 == n) s.rdwr = '1';
    Cycle();
  }
  if (!keep) Cycles(2);
  s.csn = '0';
  // The test for 0 keeps the unsigned m - 1 from wrapping; m = 4 gives 2 cycles with keep, 1
  // without.
  Cycles(keep ? m / 2 : (m == 0 ? 0 : (m - 1) / 2));
  // A lone high phase: the matching '0' row comes from PcmVecSwitchToWrite, which recognises it by
  // third being '0'.
  Row('1', true);
  s.third = '0';
}

void PcmVecSwitchToWrite(uint32_t n) {
  PcmRowState& s = PcmState();
  if (s.csn == '0' && s.rdwr == '0') return;
  s.data.assign(s.width, '0');
  if (s.third == '0') {
    s.third = '1';
    if (!s.one_row) Row('0', true);
    if (n > 1) Cycles(n - 1);
  }
  s.csn = '1';
  Cycles(3);
  s.rdwr = '0';
  for (int i = 0; i < 3; ++i) PcmVecDataCycle(false, false);
  s.csn = '0';
}

namespace {

void DataCycle(bool read, bool inverted, const std::string* comment) {
  PcmRowState& s = PcmState();
  if (read) {
    // Converted in place, so `data` must be refilled before a write.
    for (char& c : s.data) {
      if (c == '1') c = 'H';
      else if (c == '0') c = 'L';
      else if (c == 'x' || c == 'X') c = 'X';
    }
  }
  const char saved = s.third;
  if (read) s.third = saved == '0' ? 'L' : 'H';
  const bool low_first = (read && !s.falling_read) || (!read && inverted);
  const char first = low_first ? '0' : '1';
  const char second = low_first ? '1' : '0';
  // With one_row the '0' row is dropped, so a '1','0' cycle carries its comment on the '1' row.
  const bool second_written = !(s.one_row && second == '0');
  if (!(s.one_row && first == '0')) Row(first, false, second_written ? nullptr : comment);
  if (second_written) Row(second, false, comment);
  s.third = saved;
}

}  // namespace

void PcmVecDataCycle(bool read, bool inverted) { DataCycle(read, inverted, nullptr); }

void PcmVecDataCycleComment(const std::string& text, bool read, bool inverted) {
  DataCycle(read, inverted, PcmState().print_comments ? &text : nullptr);
}

void PcmVecControlRow(char clock) { Row(clock, true); }

// Independent of print_comments.
void PcmVecComment(const std::string& text) {
  std::string t = "\t" + text + "\t";
  Emit(t.data(), t.size());
}
