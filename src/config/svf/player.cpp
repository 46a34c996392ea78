#include "config/svf/player.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "config/svf/chain_pad.h"
#include "config/svf/progress.h"
#include "config/svf/stop_flag.h"
#include "config/svf/svf2vec.h"
#include "config/svf/vector_producer.h"
#include "ui/message.h"

namespace {

bool PinHigh(char c) { return c == '1' || c == 'H'; }
bool ExpectHigh(char c) { return c == '1' || c == 'H' || c == 'X' || c == 'x'; }
bool Masked(char c) { return c == 'X' || c == 'x' || c == 'r'; }
bool NoRead(char c) { return c == 'X' || c == 'x'; }


// A cycle that clocks TDI and TMS as given: TCK low, then high.
uint8_t PlainCycle(bool tdi, bool tms) {
  const uint8_t pins = static_cast<uint8_t>((tdi ? 2 : 0) | (tms ? 1 : 0));
  return static_cast<uint8_t>(pins | ((pins | 4) << 4));
}

// One line of a .vec file, its first `width` characters ('0' beyond its
// end); false at the end of the file.
bool ReadLine(FILE* in, char* row, size_t width) {
  char line[64];
  if (!fgets(line, sizeof line, in)) return false;
  const size_t n = strcspn(line, "\r\n");
  for (size_t k = 0; k < width; ++k) row[k] = k < n ? line[k] : '0';
  if (n >= sizeof line - 1) {  // a longer line: drop its remainder
    int c;
    while ((c = fgetc(in)) != EOF && c != '\n') {
    }
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- sources

namespace {

// The cycle byte and the check byte of each pin byte, for both clock forms.
struct PinCycle {
  uint8_t pins;
  uint8_t check;
};
struct PinCycleTables {
  PinCycle plain[256], inverted[256];
  PinCycleTables() {
    for (unsigned v = 0; v < 256; ++v) {
      const uint8_t p = static_cast<uint8_t>(v);
      const uint8_t read = (p & (kPinCompare | kPinCapture)) ? kCycleRead : 0;
      const uint8_t check = static_cast<uint8_t>(((p & kPinCompare) ? kCheckSecond : 0) |
                                                 ((p & kPinExpect) ? kExpectFirst | kExpectSecond : 0) |
                                                 ((p & kPinCapture) ? kCaptureTdo : 0));
      plain[v] = PinCycle{static_cast<uint8_t>(PlainCycle(p & kPinTdi, p & kPinTms) | read), check};
      inverted[v] = PinCycle{static_cast<uint8_t>(OldProtocolByte(p) | read), check};
    }
  }
};

const PinCycleTables& PinCycles() {
  static const PinCycleTables tables;
  return tables;
}

}  // namespace

namespace {
thread_local PinProducer* t_pin_producer = nullptr;
}  // namespace

PinProducerScope::PinProducerScope(PinProducer& producer) : outer_(t_pin_producer) { t_pin_producer = &producer; }
PinProducerScope::~PinProducerScope() { t_pin_producer = outer_; }
PinProducer* PinProducerScope::Active() { return t_pin_producer; }

size_t TakeStreamPins(uint8_t* out, size_t max) {
  cfg::Svf2Vec* engine = cfg::Svf2Vec::Instance();
  PinProducer* more = PinProducerScope::Active();
  size_t n = 0;
  for (;;) {
    const bool last = !more || more->Done();
    n += engine->TakePins(out + n, max - n, last ? 0 : kPinsKeptForLater);
    if (n == max || last) return n;
    more->Step();
  }
}

size_t TakeStreamPins(uint8_t* out, size_t max, std::optional<PinMark>& mark) {
  cfg::Svf2Vec* engine = cfg::Svf2Vec::Instance();
  PinProducer* more = PinProducerScope::Active();
  size_t n = 0;
  for (;;) {
    const bool last = !more || more->Done();
    n += engine->TakePins(out + n, max - n, last ? 0 : kPinsKeptForLater, mark);
    if (mark || n == max || last) return n;
    more->Step();
  }
}

size_t PinStreamSource::Take(uint8_t* out, size_t max) {
  if (ended_ || mark_) return 0;
  const size_t got = TakeStreamPins(out, max, mark_);
  ended_ = got < max && !mark_;
  return got;
}

size_t PinStreamSource::CyclesToMark(size_t cycles) {
  const size_t ahead = static_cast<size_t>(RowsAhead(2 * static_cast<uint64_t>(cycles)) / 2);
  return mark_ ? std::min(cycles, ahead) : cycles;
}

std::optional<PinMark> PinStreamSource::TakeMark() {
  if (!AtMark()) return std::nullopt;
  std::optional<PinMark> m = mark_;
  mark_.reset();
  return m;
}

bool StreamPinTcks(uint64_t& tcks) {
  const PinProducer* more = PinProducerScope::Active();
  if (more) return more->Tcks(tcks);
  tcks = cfg::Svf2Vec::Instance()->PinTckCount();
  return true;
}

uint64_t PinStreamSource::RowsAhead(uint64_t want) {
  const size_t cycles = static_cast<size_t>(std::min<uint64_t>(want / 2, sizeof ahead_));
  if (ahead_end_ - ahead_at_ < cycles && !ended_ && !mark_) {
    // Moved to the front, then topped up from the stream.
    std::memmove(ahead_, ahead_ + ahead_at_, ahead_end_ - ahead_at_);
    ahead_end_ -= ahead_at_;
    ahead_at_ = 0;
    ahead_end_ += Take(ahead_ + ahead_end_, cycles - ahead_end_);
  }
  return 2 * static_cast<uint64_t>(std::min(cycles, ahead_end_ - ahead_at_));
}

size_t PinStreamSource::Fill(const BlockForm& form, size_t cycles, const SourceBlock& b) {
  cycles = std::min(cycles, kBlockCycles);
  const uint8_t* from = bytes_;
  size_t n;
  if (ahead_end_ > ahead_at_) {
    // A play of open length: the pins taken ahead come first.
    n = std::min(cycles, ahead_end_ - ahead_at_);
    from = ahead_ + ahead_at_;
    ahead_at_ += n;
    if (n < cycles && !ended_ && !mark_) {
      std::memcpy(bytes_, from, n);
      from = bytes_;
      n += Take(bytes_ + n, cycles - n);
    }
  } else {
    n = Take(bytes_, cycles);
  }
  const PinCycle* table = form.inverted_clock ? PinCycles().inverted : PinCycles().plain;
  for (size_t i = 0; i < n; ++i) {
    const PinCycle c = table[from[i]];
    b.pins[i] = c.pins;
    b.check[i] = c.check;
  }
  rows_ += 2 * n;
  return n;
}

VecRowSource::VecRowSource(RowKind kind, FILE* input)
    : kind_(kind), in_(input), vectors_(cfg::Svf2Vec::Instance()->Vectors()) {}

bool VecRowSource::Peek(char row[4]) {
  if (!has_) {
    if (ahead_pos_ < ahead_.size()) {
      memcpy(row_, ahead_.data() + ahead_pos_, 4);
      ahead_pos_ += 4;
    } else if (in_) {
      if (!ReadLine(in_, row_, 4)) return false;
    } else {
      if (vectors_.size() < 4 && !FillVectorStream(4)) return false;
      vectors_.TakeFront(row_, 4);
    }
    has_ = true;
  }
  memcpy(row, row_, 4);
  return true;
}

void VecRowSource::TakeAhead(size_t rows) {
  // Only the rows the block will play leave the stream.
  if (in_ || has_ || ahead_pos_ < ahead_.size()) return;
  FillVectorStream(4 * rows);
  const size_t chars = std::min(4 * rows, vectors_.size() / 4 * 4);
  ahead_.resize(chars);
  ahead_pos_ = 0;
  ahead_.resize(vectors_.TakeFront(ahead_.data(), chars));
}

size_t VecRowSource::Fill(const BlockForm& form, size_t cycles, const SourceBlock& b) {
  cycles = std::min(cycles, kBlockCycles);
  // Rows still to be made come first (three rows a cycle at most).
  if (!in_) FillVectorStream(12 * cycles);
  return form.packet ? FillByClock(cycles, b) : FillPairs(cycles, b);
}

namespace {

// Character classes of the row columns, one bit each.
constexpr uint8_t kClassHigh = 1;    // pin high: '1', 'H'
constexpr uint8_t kClassExpect = 2;  // expect-high TDO: '1', 'H', 'X', 'x'
constexpr uint8_t kClassMask = 4;    // not compared: 'X', 'x', 'r'
constexpr uint8_t kClassNoRead = 8;  // 'X', 'x'
struct RowClasses {
  uint8_t c[256] = {};
  constexpr RowClasses() {
    c['1'] = c['H'] = kClassHigh | kClassExpect;
    c['X'] = c['x'] = kClassExpect | kClassMask | kClassNoRead;
    c['r'] = kClassMask;
  }
};
constexpr RowClasses kRowClasses;
inline uint8_t Class(char ch) { return kRowClasses.c[static_cast<uint8_t>(ch)]; }

// The cycle byte and the check flags of a row pair.
inline void PairBytes(const char* r0, const char* r1, bool jtag, uint8_t& pins_out, uint8_t& check_out) {
  const uint8_t t0 = Class(r0[3]), t1 = Class(r1[3]);
  uint8_t pins = static_cast<uint8_t>(((Class(r0[0]) & kClassHigh) << 2) | ((Class(r0[1]) & kClassHigh) << 1) |
                                      (Class(r0[2]) & kClassHigh) | ((Class(r1[0]) & kClassHigh) << 6) |
                                      ((Class(r1[1]) & kClassHigh) << 5) | ((Class(r1[2]) & kClassHigh) << 4));
  uint8_t check = static_cast<uint8_t>(((t0 & kClassExpect) ? kExpectFirst : 0) | ((t1 & kClassExpect) ? kExpectSecond : 0));
  if (jtag) {
    // Masked: 'X', 'x', 'r'; the second row also after an 'r' first row.
    if (!(t0 & kClassMask)) check |= kCheckFirst;
    if (!(t1 & kClassMask) && r0[3] != 'r') check |= kCheckSecond;
    if (!(t1 & kClassNoRead)) pins |= kCycleRead;
  } else {
    // "svf" rows compare their '1', 'H', 'X' and 'x' TDO and capture at 'R'/'r'.
    if (t0 & (kClassHigh | kClassNoRead)) check |= kCheckFirst;
    if (t1 & (kClassHigh | kClassNoRead)) check |= kCheckSecond;
    if (r1[3] == 'R' || r1[3] == 'r') check |= kCaptureTdo;
    if (check & (kCheckFirst | kCheckSecond | kCaptureTdo)) pins |= kCycleRead;
  }
  pins_out = pins;
  check_out = check;
}

// PairBytes of the two rows of every packed cycle, per row kind and shape
// (shapes of two rows only; the others stay unusable).
struct PackedPairTables {
  PinCycle pair[2][kCycleShapeCount][128];
  bool usable[kCycleShapeCount] = {};
  PackedPairTables() {
    for (int s = 0; s < kCycleShapeCount; ++s) {
      const CycleShape shape = static_cast<CycleShape>(s);
      for (unsigned v = 0; v < 128; ++v) {
        char rows[12];
        if (ExpandPackedCycle(shape, static_cast<uint8_t>(v), rows) != 8) break;
        usable[s] = true;
        for (int jtag = 0; jtag < 2; ++jtag)
          PairBytes(rows, rows + 4, jtag != 0, pair[jtag][s][v].pins, pair[jtag][s][v].check);
      }
    }
  }
};

const PackedPairTables& PackedPairs() {
  static const PackedPairTables tables;
  return tables;
}

}  // namespace

size_t VecRowSource::FillPairs(size_t cycles, const SourceBlock& b) {
  const bool jtag = kind_ == RowKind::kJtag;
  size_t i = 0;
  if (!in_ && !has_ && ahead_pos_ >= ahead_.size()) {
    // Packed cycles of two rows are a pair each: their bytes come from a
    // table, without the rows being written out.
    const PackedPairTables& tables = PackedPairs();
    while (i < cycles) {
      const PackedRun run = vectors_.FrontPackedRun();
      if (run.cycles == 0 || !tables.usable[static_cast<int>(run.shape)]) break;
      const PinCycle* table = tables.pair[jtag ? 1 : 0][static_cast<int>(run.shape)];
      const size_t n = std::min(cycles - i, run.cycles);
      for (size_t k = 0; k < n; ++k) {
        const PinCycle c = table[run.codes[k] & 127];
        b.pins[i + k] = c.pins;
        b.check[i + k] = c.check;
      }
      vectors_.PopFront(8 * n);
      i += n;
      rows_ += 2 * n;
    }
    if (i == cycles) return cycles;
  }
  TakeAhead(2 * (cycles - i));
  if (!has_) {
    // Whole pairs straight from the rows taken ahead.
    const size_t n = std::min(cycles - i, (ahead_.size() - ahead_pos_) / 8);
    const char* p = ahead_.data() + ahead_pos_;
    for (size_t k = 0; k < n; ++k, p += 8) PairBytes(p, p + 4, jtag, b.pins[i + k], b.check[i + k]);
    i += n;
    ahead_pos_ += 8 * n;
    rows_ += 2 * n;
  }
  for (; i < cycles; ++i) {
    char r0[4], r1[4];
    if (!Peek(r0)) return i;
    Take();
    if (!Peek(r1)) return i;
    Take();
    PairBytes(r0, r1, jtag, b.pins[i], b.check[i]);
  }
  return cycles;
}

size_t VecRowSource::FillByClock(size_t cycles, const SourceBlock& b) {
  // Only rows with TCK high make cycles; for "jtag" a TCK-high row right
  // after another belongs to the same cycle (its high TDI and TMS added).
  const bool jtag = kind_ == RowKind::kJtag;
  size_t n = 0;
  bool tdi = false, tms = false, last_high = false, low_captures = false;
  char row[4];
  auto store = [&](bool compare, bool expect) {
    b.pins[n - 1] = PlainCycle(tdi, tms);
    b.check[n - 1] = static_cast<uint8_t>((compare ? kCheckSecond : 0) | (expect ? kExpectFirst | kExpectSecond : 0));
  };
  while (Peek(row)) {
    const bool high = PinHigh(row[0]);
    if (jtag && high && last_high && n > 0) {
      tdi |= PinHigh(row[1]);
      tms |= PinHigh(row[2]);
      store(!Masked(row[3]), ExpectHigh(row[3]));
      Take();
      continue;
    }
    if (n == cycles) break;  // the first row of the next block stays
    Take();
    last_high = high;
    if (!high) {
      low_captures = row[3] == 'r';
      continue;
    }
    ++n;
    tdi = PinHigh(row[1]);
    tms = PinHigh(row[2]);
    // "jtag" as in row pairs: a capture ('r') is read, not compared, and so
    // is the high row after a low row that captures.
    store(jtag ? !Masked(row[3]) && !low_captures : PinHigh(row[3]), ExpectHigh(row[3]));
    low_captures = false;
  }
  return n;
}

uint8_t VecRowSource::FillByte(const uint8_t* pins, size_t count) const {
  if (kind_ != RowKind::kJtag) return 0x44;
  // "jtag": the last pin state held in both halves (a block without cycles
  // holds the state of the block before it).
  if (count == 0) return hold_;
  const uint8_t last = pins[count - 1] & 0x77;
  hold_ = static_cast<uint8_t>((last >> 4) | (last & 0xF0));
  return hold_;
}

namespace {

uint8_t GroupByte(const char* g, bool (*pred)(char)) {
  uint8_t v = 0;
  for (int k = 0; k < 8; ++k)
    if (pred(g[k])) v |= static_cast<uint8_t>(0x80 >> k);
  return v;
}
bool IsX(char c) { return c == 'X'; }

void RenderByte(uint8_t v, std::string& out) {
  for (int k = 7; k >= 0; --k) out.push_back((v >> k) & 1 ? '1' : '0');
}

}  // namespace

TestRowSource::TestRowSource(FILE* input) : in_(input), vectors_(cfg::Svf2Vec::Instance()->Vectors()) {}

size_t TestRowSource::Fill(const BlockForm&, size_t rows, const SourceBlock& b) {
  rows = std::min<size_t>(rows, kTestRowsPerBlock);
  if (!in_) FillVectorStream(rows * kTestRowChars);
  size_t i = 0;
  for (; i < rows; ++i) {
    char row[40];
    memset(row, '0', sizeof row);
    if (in_) {
      if (!ReadLine(in_, row, 39)) break;
    } else {
      if (vectors_.size() < kTestRowChars) break;
      for (size_t k = 0; k < kTestRowChars; ++k) {
        row[k] = vectors_.front();
        vectors_.pop_front();
      }
    }
    ++rows_;
    b.pins[2 * i] = GroupByte(row + 9, PinHigh);
    b.pins[2 * i + 1] = GroupByte(row + 0, PinHigh);
    b.check[2 * i] = GroupByte(row + 27, ExpectHigh);
    b.check[2 * i + 1] = GroupByte(row + 18, ExpectHigh);
    b.mask[2 * i] = GroupByte(row + 27, IsX);
    b.mask[2 * i + 1] = GroupByte(row + 18, IsX);
  }
  // The rest of the block repeats the last row.
  if (i > 0)
    for (size_t j = i; j < kTestRowsPerBlock; ++j) {
      b.pins[2 * j] = b.pins[2 * i - 2];
      b.pins[2 * j + 1] = b.pins[2 * i - 1];
    }
  return i;
}

// ---------------------------------------------------------------- the player

namespace {

void ReportTooLong(uint64_t cycles) {
  ReportMessage(MSG_PRG, kMsgPlayTooLong, static_cast<unsigned long long>(cycles),
                static_cast<unsigned long long>(kMaxPlayCycles));
}

}  // namespace

bool RefusePlayTooLong(RowKind kind, uint64_t rows) {
  // Two rows make one cycle ("test": one row each); a lone last row is a
  // cycle of its own.
  const uint64_t cycles = kind == RowKind::kTest ? rows : rows / 2 + rows % 2;
  if (cycles <= kMaxPlayCycles) return false;
  ReportTooLong(cycles);
  return true;
}

namespace {

struct Slot {
  std::vector<uint8_t> pins, check, mask, tdo;
  size_t count = 0;      // cycles ("test": rows)
  uint8_t fill = 0;
  uint64_t index = 0;    // block number
  uint64_t first = 0;    // cycle number of its first cycle in the play
  BlockForm form;
  bool full = false;     // a whole block of the split
  bool cut = false;      // short, ended by a mark: not the rest of the play
  bool last_full = false;  // no full block follows
  uint64_t checks = 0;     // rows compared
  Slot() : pins(2 * kBlockCycles), check(2 * kBlockCycles), mask(2 * kBlockCycles), tdo(2 * kBlockCycles) {}
};

class Player {
 public:
  Player(CableLink& link, PlaySource& source, const PlayOptions& o, uint32_t& errors)
      : link_(link), src_(source), map_(cfg::Svf2Vec::Instance()->Readback()),
        chars_(cfg::Svf2Vec::Instance()->tdoCaptureStream()), o_(o), errors_(errors), kind_(source.kind()),
        packets_(kind_ != RowKind::kTest && link.Form(kBlockCycles).packet), bar_(o.bar ? *o.bar : unseen_bar_),
        keep_rows_(o.keep_rows), open_(o.open_length && kind_ == RowKind::kSvf),
        pin_lines_(dynamic_cast<PinStreamSource*>(&source) ? &cfg::Svf2Vec::Instance()->Pins() : nullptr) {}

  // The read characters of the last checked block reach the read-back
  // character stream only after the blocks that follow it are sent, so
  // that growing the stream overlaps the target's work; every end of the
  // play adds them first.
  PlayResult Run() {
    const PlayResult r = RunBlocks();
    // A play that ended early still scales its bar if the total came.
    LearnScale(false);
    FlushReadChars();
    return r;
  }

 private:
  PlayResult RunBlocks() {
    // Longer than a play carries: refused before the bar or the link moves.
    if (!open_ && RefusePlayTooLong(kind_, o_.rows)) return PlayResult::kTooLong;
    const uint64_t per_block = kind_ == RowKind::kTest ? kTestRowsPerBlock : kRowsPerBlock;
    if (open_) {
      // The bar is scaled when the total arrives (LearnScale).
      if (packets_ || o_.scale_bar) bar_.StartOpen();
      scale_pending_ = packets_ || o_.scale_bar;
    } else if (packets_) {
      StartPacketBar(o_.rows);
    }
    link_.Begin();
    // No more slots than the play has blocks (a short play needs one): the
    // ring only bounds the blocks in flight, and each slot is four buffers
    // of a whole block.
    const uint64_t blocks = open_ ? UINT64_MAX : o_.rows / per_block + (o_.rows % per_block ? 1 : 0);
    std::vector<Slot> ring(static_cast<size_t>(std::clamp<uint64_t>(blocks, 1, std::max<size_t>(1, link_.Depth()))));
    size_t head = 0, in_flight = 0;
    // Of open length: the rows of this block and the next one, as far as
    // the source has them (the split asks whether a full block follows).
    uint64_t left = open_ ? src_.RowsAhead(2 * per_block) : o_.rows;
    bool source_done = left == 0 && !src_.AtMark();
    // A mark (a loop's start) is next: the blocks before it are received
    // first, then the loop is played.
    bool at_mark = false;
    for (;;) {
      // Send while there is room: blocks in flight, oldest first.
      while (!source_done && !at_mark && in_flight < ring.size() && (left > 0 || open_)) {
        if (open_) left = src_.RowsAhead(2 * per_block);
        if (left == 0 && src_.AtMark()) {
          at_mark = true;
          break;
        }
        if (left == 0) {
          source_done = true;
          break;
        }
        bool full = left >= per_block;
        size_t cycles = kind_ == RowKind::kTest ? static_cast<size_t>(full ? per_block : left)
                                                 : static_cast<size_t>((full ? per_block : left) / 2);
        // A block ends at a mark; one that would be empty is none.
        bool cut = false;
        if (const size_t to_mark = src_.CyclesToMark(cycles); to_mark < cycles) {
          cycles = to_mark;
          full = false;
          cut = true;
          if (cycles == 0) {
            at_mark = true;
            break;
          }
        }
        // A single row left over is a block of no cycles: the link sends
        // its fill (the pins held) as a remainder block of one row.
        Slot& s = ring[(head + in_flight) % ring.size()];
        s.form = link_.Form(full ? kBlockCycles : cycles);
        // The error limit, tested before each full block of the split: the
        // blocks in flight are first received while their compares could
        // still take the count past it.
        const bool limited = full && !s.form.packet && kind_ != RowKind::kTest;
        if (limited && in_flight > 0 && errors_ + pending_checks_ > o_.error_limit) break;
        if (limited && errors_ > o_.error_limit) {
          ReportMessage(MSG_PRG, 9530, o_.error_limit);
          return PlayResult::kCompareErrors;
        }
        if (kind_ != RowKind::kTest && TakeStopRequest()) return PlayResult::kStopped;
        // A play of open length learns its length as it goes: it ends at
        // the block that would take it past the limit.
        if (open_ && cycle_ + cycles > kMaxPlayCycles) {
          ReportTooLong(cycle_ + cycles);
          return PlayResult::kTooLong;
        }
        const uint64_t before = src_.RowsTaken();
        s.count = src_.Fill(s.form, cycles, SourceBlock{s.pins.data(), s.check.data(), s.mask.data()});
        if (s.count < cycles) return PlayResult::kStopped;  // the stream ran dry
        const uint64_t used = src_.RowsTaken() - before;
        left = (used >= left || cycles == 0) ? 0 : left - used;
        s.index = block_++;
        s.first = cycle_;
        cycle_ += s.count;
        s.full = full;
        s.cut = cut;
        s.last_full = full && left < per_block;
        const size_t bytes = kind_ == RowKind::kTest ? kOldBlockBytes() : s.count;
        s.fill = src_.FillByte(s.pins.data(), s.count);
        s.checks = 0;
        if (kind_ != RowKind::kTest && !o_.skip_compare)
          for (size_t i = 0; i < s.count; ++i)
            s.checks += ((s.check[i] & kCheckFirst) ? 1 : 0) + ((s.check[i] & kCheckSecond) ? 1 : 0);
        pending_checks_ += s.checks;
        if (!link_.Send(LinkBlock{s.pins.data(), bytes, s.fill, s.tdo.data()})) return TransferFailed();
        ++in_flight;
        if (left == 0 && !open_ && !cut) source_done = true;
      }
      if (in_flight == 0) {
        if (!at_mark) break;
        at_mark = false;
        const PlayResult r = PlayLoop(left);
        if (r != PlayResult::kOk) return r;
        if (!open_ && left == 0) source_done = true;
        continue;
      }
      FlushReadChars();
      Slot& s = ring[head];
      const size_t bytes = kind_ == RowKind::kTest ? kOldBlockBytes() : s.count;
      if (!link_.Receive(LinkBlock{s.pins.data(), bytes, s.fill, s.tdo.data()})) return TransferFailed();
      head = (head + 1) % ring.size();
      --in_flight;
      pending_checks_ -= s.checks;
      const PlayResult r = Check(s);
      if (r != PlayResult::kOk) return r;
    }
    if (!link_.Finish()) return TransferFailed();
    if (kind_ == RowKind::kTest) return PlayResult::kOk;
    // Cycles of cut blocks still short of a step (a play that ends in a loop).
    if (bar_cycles_ > 0) StepBar(0, true);
    LearnScale(true);
    if (packet_errors_ && !rest_played_) return PacketTotal();
    if (errors_ != 0 && !packets_) {
      ReportMessage(MSG_PRG, 9512, static_cast<int>(errors_));
      return PlayResult::kCompareErrors;
    }
    return failed_ ? PlayResult::kCompareErrors : PlayResult::kOk;
  }

  // A loop (its start mark taken next): its cycles, up to the next mark,
  // are played again until they play without a mismatch, at most the
  // mark's count of times; only the pass that counts (the clean one, or
  // the last) is checked, captured, logged and reported as any block.
  // Counted once in the play's rows and cycles, also when repeated.
  PlayResult PlayLoop(uint64_t& left) {
    const std::optional<PinMark> begin = src_.TakeMark();
    if (!begin || begin->count == 0) return PlayResult::kOk;  // an end with no start: nothing to repeat
    size_t blocks = 0;
    uint64_t cycles = 0;
    for (;;) {
      const size_t n = src_.CyclesToMark(kBlockCycles);
      if (n == 0) {
        if (!src_.AtMark()) return PlayResult::kStopped;  // the stream ran dry
        src_.TakeMark();  // the loop's end (loops do not nest)
        break;
      }
      if (blocks == body_.size()) body_.emplace_back();
      Slot& s = body_[blocks++];
      s.form = link_.Form(n);
      s.count = src_.Fill(s.form, n, SourceBlock{s.pins.data(), s.check.data(), s.mask.data()});
      if (s.count < n) return PlayResult::kStopped;
      s.index = block_++;
      s.first = cycle_ + cycles;
      cycles += s.count;
      s.full = n == kBlockCycles;
      s.cut = !s.full;
      s.last_full = false;
      s.fill = src_.FillByte(s.pins.data(), s.count);
      s.checks = 0;
      if (open_ && s.first + s.count > kMaxPlayCycles) {
        ReportTooLong(s.first + s.count);
        return PlayResult::kTooLong;
      }
    }
    cycle_ += cycles;
    if (!open_) left -= std::min(left, 2 * cycles);
    const size_t depth = std::max<size_t>(1, link_.Depth());
    for (uint32_t pass = 1;; ++pass) {
      if (TakeStopRequest()) return PlayResult::kStopped;
      for (size_t sent = 0, got = 0; got < blocks; ++got) {
        for (; sent < blocks && sent - got < depth; ++sent) {
          Slot& s = body_[sent];
          if (!link_.Send(LinkBlock{s.pins.data(), s.count, s.fill, s.tdo.data()})) return TransferFailed();
        }
        Slot& s = body_[got];
        if (!link_.Receive(LinkBlock{s.pins.data(), s.count, s.fill, s.tdo.data()})) return TransferFailed();
      }
      if (pass < begin->count && !o_.skip_compare &&
          std::any_of(body_.begin(), body_.begin() + static_cast<std::ptrdiff_t>(blocks), Mismatched))
        continue;
      for (size_t i = 0; i < blocks; ++i) {
        const PlayResult r = Check(body_[i]);
        if (r != PlayResult::kOk) return r;
      }
      return PlayResult::kOk;
    }
  }

  // What a compare message names as the line of row `r` (cycle `i`) of a
  // block: for pins an SVF text made, the line of the statement that made
  // the cycle (as the interpreter numbers its lines); else the row's number
  // in the play.
  uint64_t FailureLine(const Slot& s, size_t i, uint32_t r) const {
    uint64_t line = 0;
    if (pin_lines_ && pin_lines_->line_of_tck(s.first + i, line)) return line;
    return s.index * kRowsPerBlock + r;
  }

  // True when a received block of pins reads a compared TDO other than
  // expected.
  static bool Mismatched(const Slot& s) {
    for (size_t i = 0; i < s.count; ++i) {
      const uint8_t c = s.check[i];
      if (s.form.packet) {
        if ((c & kCheckSecond) && (s.tdo[i] & 1) != ((c & kExpectSecond) ? 1 : 0)) return true;
        continue;
      }
      const bool read = !s.form.reads_on_request || (s.pins[i] & kCycleRead);
      if (read && (c & (s.tdo[i] ^ (c >> 2)) & 3)) return true;
    }
    return false;
  }

  // A link that failed because a stop was requested ended a stopped play.
  static PlayResult TransferFailed() {
    return TakeStopRequest() ? PlayResult::kStopped : PlayResult::kTransferFailed;
  }

  void FlushReadChars() {
    if (read_chars_pending_ == 0) return;
    chars_.insert(chars_.end(), read_chars_, read_chars_ + read_chars_pending_);
    read_chars_pending_ = 0;
  }

  static size_t kOldBlockBytes() { return 2 * kTestRowsPerBlock; }

  PlayResult PacketTotal() {
    errors_ += packet_errors_;
    ReportMessage(MSG_PRG, 9512, packet_errors_);
    return PlayResult::kCompareErrors;
  }

  void LogBit(int bit) {
    if (o_.log) fputs(bit ? "1\n" : "0\n", o_.log);
  }

  // The packet player's own bar: one step per packet (and one for an
  // "svf" rest).
  void StartPacketBar(uint64_t rows) {
    const uint64_t per_block = kRowsPerBlock;
    const uint64_t full = rows / per_block;
    if (kind_ == RowKind::kJtag)
      bar_.Start(static_cast<uint32_t>(full == 0 ? 1 : full));
    else
      bar_.Start(static_cast<uint32_t>(rows == 0 ? 1 : full + (rows % per_block ? 1 : 0)));
  }

  // A play of open length scales its bar once the total is known: asked
  // before each step; at the play's end (`ended`) the rows played are the
  // total when the count has not come.
  void LearnScale(bool ended) {
    if (!scale_pending_) return;
    uint64_t rows = 0;
    if (!(o_.total_rows && o_.total_rows(rows))) {
      if (!ended) return;
      rows = 2 * cycle_;
    }
    scale_pending_ = false;
    bar_.Scaled([&] {
      if (packets_)
        StartPacketBar(rows);
      else
        o_.scale_bar(rows);
    });
  }

  // Compare, capture and log of one block whose TDO is in.
  PlayResult Check(Slot& s) {
    if (kind_ == RowKind::kTest) return CheckTestRows(s);
    // The lines of the cycles checked before are no longer asked for.
    if (pin_lines_) pin_lines_->drop_lines_before(s.first);
    LearnScale(false);
    if (s.form.packet) {
      uint32_t count = 0;
      for (size_t k = 0; k < s.count; ++k) {
        const int bit = s.tdo[k] & 1;
        if (o_.log) fprintf(o_.log, "%d\n%d\n", bit, bit);
        if (kind_ == RowKind::kJtag) {
          if (keep_rows_) {
            chars_.push_back(static_cast<char>('0' + bit));
            chars_.push_back(static_cast<char>('0' + bit));
          }
        } else if (s.check[k] & kCaptureTdo) {
          map_.Set(static_cast<int32_t>(s.first + k), bit != 0);
        }
        const int expected = (s.check[k] & kExpectSecond) ? 1 : 0;
        if ((s.check[k] & kCheckSecond) && bit != expected) {
          if (o_.log)
            fprintf(o_.log, "N   Error: frame %llu edge %u read = 0x%02X   ref = 0x%02X\n",
                    static_cast<unsigned long long>(s.index), static_cast<unsigned>(k), bit, expected);
          ++count;
          if (o_.report_errors)
            ReportMessage(MSG_PRG, 9508, static_cast<unsigned long long>(s.index), static_cast<int>(k), bit, expected);
        }
      }
      packet_errors_ += count;
      if (packet_errors_ > o_.error_limit) {
        errors_ += packet_errors_;
        ReportMessage(MSG_PRG, 9530, o_.error_limit);
        return PlayResult::kCompareErrors;
      }
      bar_.Step();
      // The packets' total, before any rest is played.
      if (s.last_full && packet_errors_) return PacketTotal();
      return PlayResult::kOk;
    }
    uint32_t count = 0;
    if (!o_.skip_compare) {
      // Without a log or "jtag" characters a cycle that neither compares
      // nor captures has nothing to do.
      const bool every_cycle = o_.log || (kind_ == RowKind::kJtag && keep_rows_);
      const uint8_t* check = s.check.data();
      const uint8_t* tdo = s.tdo.data();
      const uint8_t* pins = s.pins.data();
      const size_t cycles = s.count;
      const bool on_request = s.form.reads_on_request;
      for (size_t i = 0; i < cycles; ++i) {
        const uint8_t c = check[i];
        if (!every_cycle && !(c & (kCheckFirst | kCheckSecond | kCaptureTdo))) continue;
        if (c & kCaptureTdo) map_.Set(static_cast<int32_t>(s.first + i), (tdo[i] & 2) != 0);
        // A server cycle without a read has nothing to compare.
        const bool read = !on_request || (pins[i] & kCycleRead);
        // Bit k: state k compared and its TDO not the expected level.
        const uint8_t wrong = read ? static_cast<uint8_t>(c & (tdo[i] ^ (c >> 2)) & 3) : 0;
        if (!every_cycle && !wrong) continue;
        if (!wrong && !o_.log) {
          // Nothing to report: the two read characters alone.
          read_chars_[2 * i] = (tdo[i] & 1) ? '1' : '0';
          read_chars_[2 * i + 1] = (tdo[i] & 2) ? '1' : '0';
          continue;
        }
        for (int k = 0; k < 2; ++k) {
          const uint32_t r = static_cast<uint32_t>(2 * i + k);
          const int bit = (tdo[i] >> k) & 1;
          const int expected = (c >> (2 + k)) & 1;
          if ((wrong >> k) & 1) {
            if (o_.log) fprintf(o_.log, "N   Error: line %d read = 0x%02X   ref = 0x%02X\n", r, bit, expected);
            ++count;
            if (o_.report_errors)
              ReportMessage(MSG_PRG, 9507, static_cast<unsigned long long>(FailureLine(s, i, r)), bit, expected);
          }
          LogBit(bit);
          read_chars_[r] = bit ? '1' : '0';
        }
      }
      if (kind_ == RowKind::kJtag && keep_rows_) read_chars_pending_ = 2 * s.count;
    }
    errors_ += count;
    if (!s.full && !s.cut) {
      // The rest of the split.
      rest_played_ = true;
      if (packets_) {
        if (count) {
          ReportMessage(MSG_PRG, 9512, count);
          return PlayResult::kCompareErrors;
        }
        if (kind_ == RowKind::kSvf) StepBar(s.count, true);
        return PlayResult::kOk;
      }
      // An svf rest with mismatches ends the play without a total; a jtag
      // rest counts in the play's total like any block.
      if (count && kind_ != RowKind::kJtag) return PlayResult::kCompareErrors;
      if (count) failed_ = true;
      if (o_.progress) StepBar(s.count, true);
      return PlayResult::kOk;
    }
    if (count) failed_ = true;
    if (o_.progress || (packets_ && s.cut)) StepBar(s.count, false);
    return PlayResult::kOk;
  }

  // The bar counts blocks of kBlockCycles cycles: blocks cut short by the
  // marks of loops step it by the cycles they hold, so that its steps stay
  // those of its scale; the `last` block steps it for what is left.
  void StepBar(size_t cycles, bool last) {
    bar_cycles_ += cycles;
    for (; bar_cycles_ >= kBlockCycles; bar_cycles_ -= kBlockCycles) bar_.Step();
    if (last && bar_cycles_ > 0) {
      bar_.Step();
      bar_cycles_ = 0;
    }
  }

  PlayResult CheckTestRows(Slot& s) {
    std::string text;
    const uint8_t* read = s.tdo.data();
    const uint8_t* expect = s.check.data();
    const uint8_t* mask = s.mask.data();
    for (size_t i = 0; i < s.count; ++i) {
      const uint8_t r0 = read[2 * i] | mask[2 * i];
      const uint8_t r1 = read[2 * i + 1] | mask[2 * i + 1];
      if (r0 == expect[2 * i] && r1 == expect[2 * i + 1]) {
        text.clear();
        RenderByte(r1, text);
        text.push_back('_');
        RenderByte(r0, text);
        if (o_.log) fprintf(o_.log, "%s\n", text.c_str());
        chars_.insert(chars_.end(), text.begin(), text.end());
        continue;
      }
      if (errors_ < 1000) {
        ReportMessage(MSG_PRG, 9506, static_cast<unsigned long long>(s.index * kTestRowsPerBlock + i + 1), read[2 * i + 1],
                      read[2 * i], expect[2 * i + 1], expect[2 * i]);
        return PlayResult::kCompareErrors;
      }
      ++errors_;
      if (o_.log) {
        text.clear();
        for (int half = 1; half >= 0; --half) {
          const uint8_t e = expect[2 * i + half], r = read[2 * i + half];
          for (int k = 7; k >= 0; --k) {
            const int eb = (e >> k) & 1, rb = (r >> k) & 1;
            text.push_back(eb == rb ? (eb ? '1' : '0') : (eb ? 'N' : 'P'));
          }
          if (half) text.push_back('_');
        }
        fprintf(o_.log, "%s", text.c_str());
        fprintf(o_.log, "    Error!  Read = 0x%02X%02X, Ref = 0x%02X%02X\n", read[2 * i + 1], read[2 * i],
                expect[2 * i + 1], expect[2 * i]);
        return PlayResult::kCompareErrors;
      }
    }
    if (o_.progress) bar_.Step();
    return PlayResult::kOk;
  }

  CableLink& link_;
  PlaySource& src_;
  ReadbackBitMap& map_;
  std::deque<char>& chars_;
  const PlayOptions& o_;
  uint32_t& errors_;
  const RowKind kind_;
  const bool packets_;
  uint64_t cycle_ = 0;
  uint64_t block_ = 0;  // blocks made so far
  uint64_t bar_cycles_ = 0;  // cycles played since the bar's last step
  std::vector<Slot> body_;  // the blocks of the loop being played
  uint64_t pending_checks_ = 0;  // compares of the blocks in flight
  char read_chars_[2 * kBlockCycles];  // the bits read of one block, a row each
  size_t read_chars_pending_ = 0;      // of them, not yet in the stream
  ProgressBar unseen_bar_{.enabled = false};  // steps of a play that shows no bar
  ProgressBar& bar_;
  const bool keep_rows_;  // "jtag": every row's TDO into the character stream
  const bool open_;       // of open length (svf pins only)
  PinByteStream* const pin_lines_;  // the engine's stream when it is played: its lines
  bool scale_pending_ = false;  // the bar waits for its scale
  uint32_t packet_errors_ = 0;
  bool rest_played_ = false;
  bool failed_ = false;
};

}  // namespace

PlayResult PlayStream(CableLink& link, PlaySource& source, const PlayOptions& o, uint32_t& errors) {
  auto* rows = dynamic_cast<VecRowSource*>(&source);
  if (!rows || rows->kind() != RowKind::kJtag || !rows->FromVectorStream() || !o.chain) {
    const PlayResult r = Player(link, source, o, errors).Run();
    // The engine's own scans (padded by its header and trailer) leave the
    // TAP where the engine stands.
    if (o.chain && dynamic_cast<PinStreamSource*>(&source))
      o.chain->SetTapState(cfg::Svf2Vec::Instance()->CurrentTapState());
    return r;
  }
  // A target inside a chain: the rows padded for the other devices, the
  // captured rows taken back to the target's own.
  cfg::Svf2Vec* engine = cfg::Svf2Vec::Instance();
  FinishVectorProducer();  // the padding rewrites the whole stream
  const size_t chars = engine->Vectors().size();
  o.chain->PadStream(engine->Vectors());
  PlayOptions padded = o;
  padded.rows = o.rows + (engine->Vectors().size() - chars) / 4;
  const size_t from = engine->tdoCaptureStream().size();
  const PlayResult r = Player(link, source, padded, errors).Run();
  if (o.keep_rows) o.chain->UnpadCaptured(engine->tdoCaptureStream(), from);
  return r;
}
