// The stream player: carries rows or pin bytes to a cable link block by
// block and owns everything between the source and the wire: the block
// split, the stop flag, the progress bar, the error limit, the one TDO
// compare, the capture into the read-back map or the read-back character
// stream, the .out play log and the compare messages.
//
//   PinStreamSource pins;                       // or VecRowSource, TestRowSource
//   PlayOptions o;  o.rows = 2 * engine->PinTckCount();  o.log = out;
//   uint32_t errors = 0;
//   PlayResult r = PlayStream(*link, pins, o, errors);
//
// Sources: "svf" pin bytes of the engine's pin stream (embedded comments
// are skipped, never played); "jtag" and "svf" rows of four characters
// (TCK, TDI, TMS, TDO) from a .vec file or the vector stream; "test" rows
// of four 8-character groups.  Two rows make one TCK cycle.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "config/svf/cable_link.h"
#include "config/svf/pin_stream.h"
#include "config/svf/progress.h"
#include "config/svf/vector_stream.h"

inline constexpr uint32_t kRowsPerBlock = 8192;
inline constexpr uint32_t kTestRowsPerBlock = 2048;
// Characters of one "test" row in the vector stream: four groups of eight
// with one separator after each of the first three.
inline constexpr size_t kTestRowChars = 35;
inline constexpr uint32_t kDefaultErrorLimit = 4096;
// The most cycles one play carries: every cycle of a play has its position
// in the read-back map, whose keys are 32-bit (0 to 2^31 - 1).  A longer
// play is refused before its first block (kTooLong, PRG-9532); program_svf
// plays longer files in segments.
inline constexpr uint64_t kMaxPlayCycles = uint64_t{1} << 31;
inline constexpr int kMsgPlayTooLong = 9532;

// The end of a play.  kStopped also when the source ran dry; kTooLong
// when the play would carry more than kMaxPlayCycles cycles (reported).
// The ends from kCableBusy on come before any block, from the play entry
// (play_entry.h).
enum class PlayResult {
  kOk,
  kStopped,
  kTransferFailed,
  kCompareErrors,
  kTooLong,
  kCableBusy,
  kServerUnreachable,
  kUsbUnavailable,
  kCommandEnding,
  kNoLink,
  kSpeedRefused,
};

// Per cycle of a block, beside its cycle byte (cable_link.h).
inline constexpr uint8_t kCheckFirst = 0x01;    // compare the TDO of the first state
inline constexpr uint8_t kCheckSecond = 0x02;   // ... of the second state
inline constexpr uint8_t kExpectFirst = 0x04;   // expected TDO of the first state
inline constexpr uint8_t kExpectSecond = 0x08;  // ... of the second state
inline constexpr uint8_t kCaptureTdo = 0x10;    // capture the second state's TDO

// The buffers of one block, kBlockCycles entries each ("test": bytes).
struct SourceBlock {
  uint8_t* pins;
  uint8_t* check;  // "test": the expected bytes
  uint8_t* mask;   // "test" only: the bytes' masked bits
};

class PlaySource {
 public:
  virtual ~PlaySource() = default;
  virtual RowKind kind() const = 0;
  // Fills up to `cycles` cycles ("test": rows, two bytes each) in the form
  // given; returns the number filled, fewer when the source ran dry.
  virtual size_t Fill(const BlockForm& form, size_t cycles, const SourceBlock& block) = 0;
  // Rows taken so far.
  virtual uint64_t RowsTaken() const = 0;
  // The byte that follows the `count` cycles in a fixed-size block.
  virtual uint8_t FillByte(const uint8_t* pins, size_t count) const = 0;
  // A play of open length: the rows still to come, up to `want` (made
  // first where needed); fewer only at the source's end.  Sources that
  // cannot look ahead give 0 (they play only plays of known length).
  virtual uint64_t RowsAhead(uint64_t want) {
    (void)want;
    return 0;
  }
  // Sources with marks (pin_stream.h; an SVF LOOP and its end): of the
  // next `cycles` cycles, those that come before the next mark (all of
  // them when no mark comes first or the source has none).
  virtual size_t CyclesToMark(size_t cycles) { return cycles; }
  // True when the cycles before a mark have all been taken and the mark is
  // next; TakeMark then gives it and the cycles after it follow.
  virtual bool AtMark() const { return false; }
  virtual std::optional<PinMark> TakeMark() { return std::nullopt; }
};

// What makes the engine's pin stream while it is played: a source that
// finds too few pins asks it for more.
class PinProducer {
 public:
  virtual ~PinProducer() = default;
  // Adds the pins of what comes next (possibly none); false once nothing is
  // left.
  virtual bool Step() = 0;
  virtual bool Done() const = 0;
  // TCKs of the whole stream into `tcks`; false while they are still being
  // counted (the play is then of open length, its bar scaled later).
  virtual bool Tcks(uint64_t& tcks) const = 0;
};
// While it lives, this thread's plays of the engine's pin stream take their
// pins from `producer` as it makes them (scopes nest; the inner one holds).
class PinProducerScope {
 public:
  explicit PinProducerScope(PinProducer& producer);
  ~PinProducerScope();
  PinProducerScope(const PinProducerScope&) = delete;
  PinProducerScope& operator=(const PinProducerScope&) = delete;
  // The producer of the innermost scope, or null.
  static PinProducer* Active();

 private:
  PinProducer* outer_;
};
// Bytes at the end of the stream that stay while the producer has more to
// make: a later statement may take them back.
inline constexpr size_t kPinsKeptForLater = 4;
// Moves up to `max` TCK bytes from the front of the engine's pin stream
// into `out`, the active producer making them first where needed: the
// number stored, fewer only at the stream's end.
size_t TakeStreamPins(uint8_t* out, size_t max);
// The same, stopping at the stream's next mark: when the bytes before it
// have been taken, the mark is taken into `mark`.
size_t TakeStreamPins(uint8_t* out, size_t max, std::optional<PinMark>& mark);
// TCKs a play of the engine's pin stream plays into `tcks`: the active
// producer's count, else those in the stream; false while the producer's
// count is still to come.
bool StreamPinTcks(uint64_t& tcks);

// The engine's pin stream, taken from its front (made as it is taken while
// a PinProducerScope lives).
class PinStreamSource : public PlaySource {
 public:
  RowKind kind() const override { return RowKind::kSvf; }
  size_t Fill(const BlockForm& form, size_t cycles, const SourceBlock& block) override;
  uint64_t RowsTaken() const override { return rows_; }
  uint8_t FillByte(const uint8_t*, size_t) const override { return 0x44; }
  uint64_t RowsAhead(uint64_t want) override;
  size_t CyclesToMark(size_t cycles) override;
  bool AtMark() const override { return mark_.has_value() && ahead_at_ == ahead_end_; }
  std::optional<PinMark> TakeMark() override;

 private:
  // Moves up to `max` pins of the stream into `out`, not past a mark.
  size_t Take(uint8_t* out, size_t max);

  uint64_t rows_ = 0;
  std::optional<PinMark> mark_;  // reached: the pins before it are in ahead_ or taken
  uint8_t bytes_[kBlockCycles];
  // Pins taken ahead for a play of open length: [ahead_at_, ahead_end_).
  uint8_t ahead_[2 * kBlockCycles];
  size_t ahead_at_ = 0, ahead_end_ = 0;
  bool ended_ = false;  // the stream gave fewer than asked: nothing follows
};

// "jtag" or "svf" rows of a .vec file (`input`, read from where it stands)
// or, without a file, of the engine's vector stream (taken from its front).
class VecRowSource : public PlaySource {
 public:
  VecRowSource(RowKind kind, FILE* input);
  RowKind kind() const override { return kind_; }
  size_t Fill(const BlockForm& form, size_t cycles, const SourceBlock& block) override;
  uint64_t RowsTaken() const override { return rows_; }
  uint8_t FillByte(const uint8_t* pins, size_t count) const override;
  // The rows come from the engine's vector stream (no file).
  bool FromVectorStream() const { return in_ == nullptr; }

 private:
  bool Peek(char row[4]);
  void Take() {
    has_ = false;
    ++rows_;
  }
  size_t FillPairs(size_t cycles, const SourceBlock& block);
  // Moves the next `rows` rows of the vector stream into ahead_ at once.
  void TakeAhead(size_t rows);
  size_t FillByClock(size_t cycles, const SourceBlock& block);

  RowKind kind_;
  FILE* in_;
  VectorRowStream& vectors_;
  char row_[4] = {};
  bool has_ = false;
  uint64_t rows_ = 0;
  mutable uint8_t hold_ = 0;  // the fill of the last block with cycles
  std::string ahead_;         // rows taken from the stream, not yet played
  size_t ahead_pos_ = 0;
};

// "test" rows: four groups of eight characters at offsets 0, 9, 18, 27; a
// line of the file, or kTestRowChars characters of the vector stream.
class TestRowSource : public PlaySource {
 public:
  explicit TestRowSource(FILE* input);
  RowKind kind() const override { return RowKind::kTest; }
  size_t Fill(const BlockForm& form, size_t rows, const SourceBlock& block) override;
  uint64_t RowsTaken() const override { return rows_; }
  uint8_t FillByte(const uint8_t*, size_t) const override { return 0; }

 private:
  FILE* in_;
  VectorRowStream& vectors_;
  uint64_t rows_ = 0;
};

class ChainPad;

// Everything a play is to do beyond its source and link; the player reads
// no setting from anywhere else.
struct PlayOptions {
  uint64_t rows = 0;            // rows to play: two per cycle, one per "test" row
  bool skip_compare = false;    // send only: no compare, capture or log of read bits
  uint32_t error_limit = kDefaultErrorLimit;
  bool report_errors = true;    // every compare error also as a message
  // "jtag": every row's TDO kept in the read-back character stream; off,
  // the compare is still made block by block as the TDO comes in.
  bool keep_rows = true;
  // A target inside a chain: its "jtag" plays of the vector stream padded
  // for the other devices, its captured rows taken back (chain_pad.h).
  ChainPad* chain = nullptr;
  FILE* log = nullptr;          // the .out play log
  bool progress = false;        // step the bar per block
  ProgressBar* bar = &progressBar();  // the bar the play steps (null: none)
  // A play of open length: `rows` is not read, the source's end ends the
  // play (the split looks two blocks ahead, RowsAhead).  The bar learns its
  // scale when the total arrives: `total_rows` is asked before each step
  // of the bar until it gives the total (and once at the end of the play:
  // the rows played then are the total).  The bar stays open until then;
  // `scale_bar` (when set) starts it as the caller would have started it
  // for those rows, after which the steps made so far are replayed.
  bool open_length = false;
  std::function<bool(uint64_t& rows)> total_rows;
  std::function<void(uint64_t rows)> scale_bar;
};

// True, after PRG-9532, when a play of `rows` rows of `kind` would carry
// more than kMaxPlayCycles cycles.
bool RefusePlayTooLong(RowKind kind, uint64_t rows);

// Plays `o.rows` rows of the source on the link (its speed already set).
// Compare errors are added to `errors`.  On the newer cable's packets the
// player drives the progress bar itself (started here) and reports its
// totals; elsewhere the caller starts the bar and reports the total.
PlayResult PlayStream(CableLink& link, PlaySource& source, const PlayOptions& o, uint32_t& errors);
