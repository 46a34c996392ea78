#include "config/svf/chain_pad.h"

#include <algorithm>
#include <vector>

#include "config/spiport/spi_flash_port.h"
#include "config/svf/svf2vec.h"
#include "config/svf/tap.h"
#include "config/svf/vector_stream.h"

namespace {

// What a play's captured rows become, clock by clock, in stream order.
enum class Edit : uint8_t { kKeep, kDrop, kAdd };
struct EditRun {
  Edit edit;
  uint64_t clocks;
};

}  // namespace

struct PadState {
  bool active = false;
  ChainPadding p;
  TapState state = TAP_RESET;
  // Instruction scan: the own bits, first shifted first.
  std::string ir_bits;
  uint32_t instruction = 0;
  bool instruction_known = false;
  // Data scan.
  std::deque<uint16_t> marks;  // the two mark characters of each clock on their way
  bool marked = false;         // a row of the scan compares or captures
  bool bridge = false;         // the scan is a bridge transaction
  bool counted = false;        // the scan's clocks count (frame stepping): no pad clocks
  uint64_t kept = 0;           // captures of the scan kept so far
  uint32_t opcode = 0;         // its first eight bits, first bit highest
  uint64_t own = 0;            // own clocks of the scan so far
  uint64_t delayed = 0;        // own or pad clocks whose capture is still dropped
  std::vector<EditRun> edits;
  std::string out;             // rows of the chunk being written
};

namespace {

uint32_t Delay(const PadState& s) { return s.p.before + s.p.after; }

// Clocks by which the answers of the data scan under way are late: a
// bridge answers the bits it received, late by the devices nearer TDI as
// well; a register of the target shifts out what it captured, late only by
// the devices nearer TDO.
uint32_t ScanDelay(const PadState& s) { return s.bridge ? Delay(s) : s.p.after; }

// SPI commands that answer: identification, status, unique ID, SFDP, reads.
bool ReadsTdo(const PadState& s) {
  if (!s.bridge) return s.marked;
  if (s.own < 8) return false;
  return spiport::Answers(static_cast<uint8_t>(s.opcode));
}

void Note(PadState& s, Edit e, uint64_t clocks) {
  if (clocks == 0) return;
  if (!s.edits.empty() && s.edits.back().edit == e) s.edits.back().clocks += clocks;
  else s.edits.push_back({e, clocks});
}

bool Marked(char c) { return c != 'X' && c != 'x'; }

void Row(PadState& s, char tck, char tdi, char tms, char tdo) {
  const char r[4] = {tck, tdi, tms, tdo};
  s.out.append(r, 4);
}

// One clock of two rows "0..." "1..." with these pins and marks.
void Clock(PadState& s, char tdi, char tms, uint16_t marks) {
  Row(s, '0', tdi, tms, static_cast<char>(marks >> 8));
  Row(s, '1', tdi, tms, static_cast<char>(marks & 0xFF));
}

constexpr uint16_t kNoMarks = ('X' << 8) | 'X';

// The marks that leave the delay line after `in` went in.
uint16_t Through(PadState& s, uint16_t in) {
  s.marks.push_back(in);
  if (s.marks.size() <= ScanDelay(s)) return kNoMarks;
  const uint16_t m = s.marks.front();
  s.marks.pop_front();
  return m;
}

// The capture of an own or pad clock of a data scan: the first ScanDelay()
// clocks come before the first answer, and no more answers are kept than
// the scan has own clocks.
void NoteDataClock(PadState& s) {
  if (s.delayed > 0) {
    --s.delayed;
    Note(s, Edit::kDrop, 1);
  } else if (s.kept < s.own) {
    ++s.kept;
    Note(s, Edit::kKeep, 1);
  } else {
    Note(s, Edit::kDrop, 1);
  }
}

// The clocks a data scan gets after its own: the BYPASS bits of the devices
// nearer TDI, so that the own bits reach the target, and, when it reads, one
// per device nearer TDO, so that the answers leave the chain.  A scan whose
// clocks count (each steps the frame address) gets none.
uint64_t PadClocks(const PadState& s) {
  if (s.counted) return 0;
  return s.p.before + (ReadsTdo(s) ? s.p.after : 0);
}

// Bits of an SVF header or trailer text in shift order (its last character first).
void ShiftText(PadState& s, const std::string& text, bool exit_last) {
  for (size_t i = text.size(); i-- > 0;) Clock(s, text[i] == '1' ? '1' : '0', exit_last && i == 0 ? '1' : '0', kNoMarks);
  Note(s, Edit::kDrop, text.size());
}

void EnterShiftIr(PadState& s) {
  s.ir_bits.clear();
  ShiftText(s, s.p.hir, false);
}

void EnterShiftDr(PadState& s) {
  s.marks.clear();
  s.marked = false;
  s.bridge = s.instruction_known && s.instruction == s.p.bridge_instruction;
  s.counted = s.instruction_known && s.p.counted_instruction != 0 && s.instruction == s.p.counted_instruction;
  s.opcode = 0;
  s.own = 0;
  s.kept = 0;
  s.delayed = ScanDelay(s);
  if (s.p.guard && s.bridge) {
    for (const char bit : spiport::GuardBits()) Clock(s, bit, '0', kNoMarks);
    Note(s, Edit::kDrop, 8);
  }
}

// The last own clock of a data scan has been written with TMS low: the pad
// clocks follow, the last of them leaving Shift-DR.
void EndShiftDr(PadState& s) {
  const uint64_t pad = PadClocks(s);
  for (uint64_t i = 0; i < pad; ++i) {
    Clock(s, '0', i + 1 == pad ? '1' : '0', Through(s, kNoMarks));
    NoteDataClock(s);
  }
  // A scan that reads nothing, or is shorter than the delay, still gives
  // one capture per own clock.
  const uint64_t given = s.own + pad - std::min<uint64_t>(s.own + pad, ScanDelay(s));
  if (given < s.own) Note(s, Edit::kAdd, s.own - given);
  s.marks.clear();
}

// One pair of rows: a clock when TCK rises between them.
void Pair(PadState& s, const char* r0, const char* r1) {
  const bool edge = r0[0] == '0' && r1[0] == '1';
  if (!edge) {
    s.out.append(r0, 4);
    s.out.append(r1, 4);
    Note(s, Edit::kKeep, 1);
    return;
  }
  const TapState before = s.state;
  const bool tms = r1[2] == '1';
  if (before == TAP_IRSHIFT) {
    s.ir_bits += r1[1] == '1' ? '1' : '0';
    if (tms && !s.p.tir.empty()) {
      Row(s, r0[0], r0[1], '0', r0[3]);
      Row(s, r1[0], r1[1], '0', r1[3]);
      Note(s, Edit::kKeep, 1);
      ShiftText(s, s.p.tir, true);
    } else {
      s.out.append(r0, 4);
      s.out.append(r1, 4);
      Note(s, Edit::kKeep, 1);
    }
  } else if (before == TAP_DRSHIFT) {
    if (Marked(r0[3]) || Marked(r1[3])) s.marked = true;
    if (s.own < 8) s.opcode = (s.opcode << 1) | (r1[1] == '1' ? 1u : 0u);
    ++s.own;
    const uint16_t m = Through(s, static_cast<uint16_t>((static_cast<uint8_t>(r0[3]) << 8) | static_cast<uint8_t>(r1[3])));
    const bool last = tms && PadClocks(s) > 0;
    Row(s, r0[0], r0[1], last ? '0' : r0[2], static_cast<char>(m >> 8));
    Row(s, r1[0], r1[1], last ? '0' : r1[2], static_cast<char>(m & 0xFF));
    NoteDataClock(s);
    if (tms) EndShiftDr(s);
  } else {
    s.out.append(r0, 4);
    s.out.append(r1, 4);
    Note(s, Edit::kKeep, 1);
  }
  s.state = TapNextState(before, tms);
  if (before == TAP_IRSHIFT && s.state != TAP_IRSHIFT) {
    uint32_t v = 0;
    for (size_t i = 0; i < s.ir_bits.size() && i < 32; ++i)
      if (s.ir_bits[i] == '1') v |= 1u << i;
    s.instruction = v;
    s.instruction_known = true;
  }
  if (s.state == TAP_RESET) s.instruction_known = false;
  if (s.state != before) {
    if (s.state == TAP_IRSHIFT) EnterShiftIr(s);
    else if (s.state == TAP_DRSHIFT) EnterShiftDr(s);
  }
}

}  // namespace

ChainPad::ChainPad(const ChainPadding& padding) : s_(new PadState) {
  s_->active = true;
  s_->p = padding;
  // The TAP where the engine's last scans left it.
  const int state = cfg::Svf2Vec::Instance()->CurrentTapState();
  if (state >= TAP_RESET && state <= TAP_IRUPDATE) s_->state = static_cast<TapState>(state);
}

ChainPad::~ChainPad() { delete s_; }

const ChainPadding& ChainPad::padding() const { return s_->p; }

void ChainPad::SetTapState(int state) {
  if (state < TAP_RESET || state > TAP_IRUPDATE) return;
  s_->state = static_cast<TapState>(state);
  s_->instruction_known = false;
}

uint32_t ChainPad::Delay() const { return ::Delay(*s_); }

void ChainPad::PadStream(VectorRowStream& stream) {
  PadState& s = *s_;
  s.edits.clear();
  // The stream is a queue: the padded rows go behind the rows still to be
  // taken, chunk by chunk, so a long stream is never held twice.
  const size_t total = stream.size();
  size_t left = total - total % 8;
  std::vector<char> chunk(size_t(1) << 20);
  while (left > 0) {
    const size_t n = stream.TakeFront(chunk.data(), std::min(left, chunk.size()));
    left -= n;
    s.out.clear();
    for (size_t i = 0; i + 8 <= n; i += 8) Pair(s, chunk.data() + i, chunk.data() + i + 4);
    stream.AppendRaw(s.out);
  }
  // A single row left over stays as it is, behind the pairs.
  if (total % 8) {
    char rest[8];
    const size_t n = stream.TakeFront(rest, total % 8);
    stream.AppendRaw(rest, n);
  }
  s.out.clear();
  s.out.shrink_to_fit();
}

void ChainPad::UnpadCaptured(std::deque<char>& captured, size_t from) {
  PadState& s = *s_;
  if (from > captured.size()) return;
  std::deque<char> out;
  size_t at = from;
  for (const EditRun& e : s.edits) {
    const size_t chars = static_cast<size_t>(2 * e.clocks);
    if (e.edit == Edit::kAdd) {
      out.insert(out.end(), chars, '0');
      continue;
    }
    const size_t n = std::min(chars, captured.size() - at);
    if (e.edit == Edit::kKeep) out.insert(out.end(), captured.begin() + static_cast<std::ptrdiff_t>(at),
                                          captured.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
    if (at == captured.size()) break;
  }
  // Rows past the notes (a single row left over) stay.
  out.insert(out.end(), captured.begin() + static_cast<std::ptrdiff_t>(at), captured.end());
  captured.erase(captured.begin() + static_cast<std::ptrdiff_t>(from), captured.end());
  captured.insert(captured.end(), out.begin(), out.end());
  s.edits.clear();
}

