#include "config/vecgen/pcm_vec.h"

#include "config/vecgen/bit2vec.h"

PcmRowState& PcmState() {
  static PcmRowState s;
  return s;
}

namespace {

void Row(char clock, bool force_control = false, const std::string* comment = nullptr) {
  PcmRowState& s = PcmState();
  std::string r;
  r.reserve(s.data.size() + 5);
  r.push_back(clock);
  if (!s.no_control || force_control) {
    r.push_back(s.csn);
    r.push_back(s.rdwr);
    r.push_back(s.third);
  }
  r += s.data;
  if (comment) r += *comment;
  r.push_back('\n');
  vectorStream().AppendRaw(r);
}

void Cycle() {
  Row('1');
  if (!PcmState().one_row) Row('0');
}

void Cycles(uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) Cycle();
}

}  // namespace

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
  Cycles(keep ? m / 2 : (m == 0 ? 0 : (m - 1) / 2));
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

void PcmVecComment(const std::string& text) {
  std::string t = "\t" + text + "\t";
  vectorStream().AppendRaw(t);
}
