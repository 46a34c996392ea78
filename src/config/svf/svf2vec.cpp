#include "config/svf/svf2vec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "bits/bit_text.h"
#include "bits/output_file.h"
#include "config/svf/deferred_svf.h"
#include "ui/cmd_flags.h"
#include "ui/message.h"

LoggingOptionFlag::operator bool() const { return IsDownloadDebugEnabled(); }
const LoggingOptionFlag& LoggingOptionFlag::operator=(bool on) const {
  SetDownloadDebugEnabled(on);
  return *this;
}

const char* const kInstrFF = "FF";
const char* const kInstr06 = "06";
const char* const kInstr80 = "80";
const char* const kInstrA7 = "A7";

namespace {

// Bits 3, 4 and 6 travel through the delay queue.
constexpr PinByte kDelayedBits = 0x58;
// TMS, TDI and bits 3, 4, 6 cleared after a move.
constexpr PinByte kAfterMove = 0xA4;

struct ScanRegister {
  std::string tdi, tdo, mask;
};

// Value of each hex digit character, -1 for every other byte.
constexpr std::array<int8_t, 256> kHexValues = [] {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) t[c] = static_cast<int8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) t[c] = static_cast<int8_t>(c - 'A' + 10);
  return t;
}();

int HexValue(char c) { return kHexValues[static_cast<unsigned char>(c)]; }

// The four '0'/'1' characters of each digit value, most significant first.
constexpr std::array<std::array<char, 4>, 16> kNibbleBits = [] {
  std::array<std::array<char, 4>, 16> t{};
  for (int v = 0; v < 16; ++v) {
    for (int k = 0; k < 4; ++k) t[v][k] = static_cast<char>('0' + ((v >> (3 - k)) & 1));
  }
  return t;
}();

// Writes the low n bits of `hex` as '0'/'1' at dst[offset .. offset+n),
// most significant first; positions the hex text does not reach get '0'.
// An empty text writes `empty_fill`; a text with a non-hex character
// reports PRG-5004 and writes '0's.
void FitInto(std::string& dst, size_t offset, const std::string& hex, size_t n, char empty_fill = '0') {
  if (n == 0) return;
  if (hex.empty()) {
    std::fill(dst.begin() + static_cast<std::ptrdiff_t>(offset),
              dst.begin() + static_cast<std::ptrdiff_t>(offset + n), empty_fill);
    return;
  }
  for (char c : hex) {
    if (HexValue(c) < 0) {
      ReportMessage(MSG_PRG, 5004, "HexToBin", hex.c_str());
      std::fill(dst.begin() + static_cast<std::ptrdiff_t>(offset),
                dst.begin() + static_cast<std::ptrdiff_t>(offset + n), '0');
      return;
    }
  }
  size_t pos = offset + n;  // one past the bit being written, from the end
  size_t digit = hex.size();
  while (pos > offset) {
    if (digit == 0) {
      std::fill(dst.begin() + static_cast<std::ptrdiff_t>(offset), dst.begin() + static_cast<std::ptrdiff_t>(pos),
                '0');
      break;
    }
    int v = HexValue(hex[--digit]);
    if (pos - offset >= 4) {
      pos -= 4;
      std::memcpy(&dst[pos], kNibbleBits[v].data(), 4);
      continue;
    }
    for (int b = 0; b < 4 && pos > offset; ++b) {
      dst[--pos] = static_cast<char>('0' + ((v >> b) & 1));
    }
  }
}

// The levels of each value of `Bits` bits as the bytes of one word, least
// significant bit at the lowest address (the order they are clocked in):
// times a pin, the pin bytes of two digits.
template <typename Word, int Bits>
constexpr std::array<Word, (1 << Bits)> LevelWords() {
  std::array<Word, (1 << Bits)> t{};
  for (int v = 0; v < (1 << Bits); ++v) {
    uint8_t bytes[Bits];
    for (int k = 0; k < Bits; ++k) bytes[k] = static_cast<uint8_t>((v >> k) & 1);
    t[v] = std::bit_cast<Word>(bytes);
  }
  return t;
}
constexpr auto kByteWords = LevelWords<uint64_t, 8>();

// One field of a scan's pins: `pin` at dst positions [start, start+n)
// where the low n bits of `hex` are 1 (its least significant bit at
// `start`), or at all of them when `all` is set.
// Left unset until assigned whole: a scan's fields are set as it is read.
struct PinField {
  size_t start, n;
  std::string_view hex;
  PinByte pin;
  bool all;
};

// ORs the field's pins that fall in positions [w0, w1) into dst[0 .. w1-w0).
// Its text holds hex digits only.
void FitFieldWindow(uint8_t* dst, size_t w0, size_t w1, const PinField& f) {
  const size_t a = std::max(w0, f.start), b = std::min(w1, f.start + f.n);
  if (a >= b) return;
  uint8_t* out = dst + (a - w0);
  if (f.all) {
    for (size_t q = 0; q < b - a; ++q) out[q] |= f.pin;
    return;
  }
  const std::string_view hex = f.hex;
  size_t p = a - f.start;  // bit of the field, least significant first
  const size_t have = std::min(b - f.start, hex.size() * 4);  // bits the text holds
  const PinByte pin = f.pin;
  // A group of eight bits (two digits) at a time, as the bytes of one word.
  // Bytes of 0 or 1 times the pin cannot carry into each other.
  auto levels = [&](size_t group) {
    const size_t digit = hex.size() - 1 - group / 4;
    // A text of an odd number of digits ends with half a group.
    const int hi = digit > 0 ? HexValue(hex[digit - 1]) : 0;
    return kByteWords[static_cast<size_t>(hi << 4 | HexValue(hex[digit]))] * pin;
  };
  // A group cut by the window or the text's end gives only its bytes
  // there: bits [p, to) of one group.
  auto part = [&](size_t to) {
    const size_t group = p & ~size_t{7};
    uint8_t bytes[8];
    const uint64_t word = levels(group);
    std::memcpy(bytes, &word, 8);
    for (size_t q = p - group; q < to - group; ++q) *out++ |= bytes[q];
    p = to;
  };
  if ((p & 7) != 0) part(std::min(have, (p & ~size_t{7}) + 8));
  // The whole groups, the text read from its low digit down.
  if (p + 8 <= have) {
    const char* text = hex.data();
    size_t digit = hex.size() - 1 - p / 4;
    const size_t groups = (have - p) / 8;
    for (size_t g = 0; g < groups; ++g, digit -= 2, out += 8) {
      uint64_t word;
      std::memcpy(&word, out, 8);
      word |= kByteWords[static_cast<size_t>(HexValue(text[digit - 1]) << 4 | HexValue(text[digit]))] * pin;
      std::memcpy(out, &word, 8);
    }
    p += 8 * groups;
  }
  if (p < have) part(have);
}

// The pins of a scan's positions, a window at a time: fields of hex texts
// and the bits of a bit source, ORed into a fill byte.  Made for every
// scan, so it holds views only (fields[count..] stay unset).
struct ScanPins {
  PinField fields[10];
  size_t count = 0;
  std::shared_ptr<const ScanBits> bits;
  size_t bits_start = 0;
  uint8_t fill = 0;

  // The pins of positions [w0, w1) ORed into dst, which holds `fill_byte` there.
  void Window(uint8_t* dst, size_t w0, size_t w1, uint8_t fill_byte) const {
    std::memset(dst, fill_byte, w1 - w0);
    for (size_t k = 0; k < count; ++k) FitFieldWindow(dst, w0, w1, fields[k]);
    if (bits) {
      const size_t a = std::max(w0, bits_start), b = std::min(w1, bits_start + bits->size());
      if (a < b) bits->OrPins(dst + (a - w0), a - bits_start, b - a, kPinTdi);
    }
  }
};

// A deferred scan in the pin stream: its pins, owning the texts its fields
// view.
class DeferredScanPins final : public PinSource {
 public:
  ScanPins pins;
  std::string owned[10];
  void Fill(uint8_t* out, size_t at, size_t n) const override { pins.Window(out, at, at + n, pins.fill); }
};

// The one byte of a long RUNTEST, repeated.
class SamePins final : public PinSource {
 public:
  explicit SamePins(uint8_t pins) : pins_(pins) {}
  void Fill(uint8_t* out, size_t, size_t n) const override { std::memset(out, pins_, n); }

 private:
  uint8_t pins_;
};

// A short value character by character, in line; a long one many
// characters at a time (its value is checked before its pins are made,
// once in each run over the text).
bool AllHex(std::string_view hex) {
  if (hex.size() > 16) return IsHexString(hex);
  bool ok = true;
  for (char c : hex) ok &= HexValue(c) >= 0;
  return ok;
}

// TMS levels of every move between two of the states 0-16: the first
// matching row of the move table, else the path through the state graph.
constexpr int kStateCount = 17;
struct MovePath {
  bool slow = false;  // left to the general way
  bool found = false;
  uint8_t count = 0;
  uint8_t levels[16] = {};
};

const std::array<MovePath, kStateCount * kStateCount>& MovePaths() {
  static const auto paths = [] {
    std::array<MovePath, kStateCount * kStateCount> t{};
    std::vector<uint8_t> graph;
    for (int from = 0; from < kStateCount; ++from) {
      for (int to = 0; to < kStateCount; ++to) {
        MovePath& m = t[static_cast<size_t>(from) * kStateCount + static_cast<size_t>(to)];
        for (const TapMove& row : TapMoveTable) {
          if (row.from == from && row.to == to) {
            m.found = true;
            m.count = row.count;
            if (row.count > 8) m.slow = true;
            for (int i = 0; i < row.count && i < 8; ++i) m.levels[i] = (row.pattern >> (7 - i)) & 1;
            break;
          }
        }
        if (!m.found && TapGraphPath(static_cast<TapState>(from), static_cast<TapState>(to), graph)) {
          m.found = true;
          if (graph.size() > sizeof m.levels) m.slow = true;
          m.count = static_cast<uint8_t>(std::min(graph.size(), sizeof m.levels));
          for (size_t i = 0; i < m.count; ++i) m.levels[i] = graph[i] != 0;
        }
        // A move of no clocks takes the general way too.
        if (m.found && m.count == 0) m.slow = true;
      }
    }
    return t;
  }();
  return paths;
}

}  // namespace

struct Svf2VecState {
  bool trst = false;
  uint32_t frequency_hz = 1000000;
  TapState end_ir = TAP_IDLE;
  TapState end_dr = TAP_IDLE;
  uint16_t hir_len = 0, tir_len = 0, hdr_len = 0, tdr_len = 0;
  ScanRegister hir, tir, hdr, tdr;
  std::unique_ptr<SvfRecorder> recorder;
  // Data pins of each bit of the scan being clocked, kept so that long
  // scans reuse their memory.
  std::vector<uint8_t> data;
  // The pin bytes of a scan in clock order, before they join the stream.
  std::vector<uint8_t> clocked;
  // The pin byte the next TCK emits, and the simulated TAP state.
  PinByte current_pins = 0;
  uint8_t tap_state = TAP_RESET;
  PinByteStream stream;
  // Delayed copies of the expect/compare/capture bits (SVF DELAY).
  std::deque<uint8_t> delay;
  ReadbackBitMap readback;
  VectorRowStream vectors;
  std::deque<char> readback_chars;
};

std::string HexToBitsFit(const std::string& hex, size_t n) {
  std::string bits(n, '0');
  FitInto(bits, 0, hex, n);
  return bits;
}

size_t cfg::Svf2Vec::PinTckCount() const {
  const PinByteStream& stream = state_->stream;
  // A contiguous part of the stream at a time: pin bytes are counted up to
  // the next comment opener, comment bytes skipped up to their closer (a
  // comment may run on into the next part).
  size_t count = 0;
  bool in_comment = false;
  size_t at = 0;
  size_t n = 0;
  for (;;) {
    // An unwritten part of a deferred scan holds pin bytes only.
    if (stream.deferred_at(at, n)) {
      if (!in_comment) count += n;
      at += n;
      continue;
    }
    const uint8_t* p = stream.span_at(at, n);
    if (n == 0) break;
    const uint8_t* const end = p + n;
    at += n;
    while (p < end) {
      const uint8_t wanted = in_comment ? kCommentClose : kCommentOpen;
      const auto* hit = static_cast<const uint8_t*>(std::memchr(p, wanted, static_cast<size_t>(end - p)));
      const uint8_t* stop = hit ? hit : end;
      if (!in_comment) count += static_cast<size_t>(stop - p);
      if (!hit) break;
      in_comment = !in_comment;
      p = hit + 1;
    }
  }
  return count;
}

size_t cfg::Svf2Vec::TakePins(uint8_t* out, size_t max, size_t keep) {
  const size_t taken = TakePinsUpTo(out, max, keep, nullptr);
  // Marks passed on the way are of no use to this caller.
  state_->stream.drop_marks_before(state_->stream.front_position() + 1);
  return taken;
}

size_t cfg::Svf2Vec::TakePins(uint8_t* out, size_t max, size_t keep, std::optional<PinMark>& mark) {
  mark.reset();
  return TakePinsUpTo(out, max, keep, &mark);
}

size_t cfg::Svf2Vec::TakePinsUpTo(uint8_t* out, size_t max, size_t keep, std::optional<PinMark>* mark) {
  PinByteStream& stream = state_->stream;
  size_t taken = 0;
  for (;;) {
    const PinMark* next = mark ? stream.next_mark() : nullptr;
    if (next && next->at <= stream.front_position()) {
      *mark = *next;
      stream.pop_mark();
      break;
    }
    if (!(taken < max && stream.size() > keep)) break;
    size_t avail = 0;
    const uint8_t* p = stream.front_span(avail);
    size_t want = std::min({avail, max - taken, stream.size() - keep});
    if (next) want = static_cast<size_t>(std::min<uint64_t>(want, next->at - stream.front_position()));
    const void* open = std::memchr(p, kCommentOpen, want);
    const size_t plain = open ? static_cast<size_t>(static_cast<const uint8_t*>(open) - p) : want;
    std::memcpy(out + taken, p, plain);
    taken += plain;
    stream.drop_front(plain);
    if (open) {
      // A comment, opener to closer, is dropped.
      stream.pop_front();
      while (!stream.empty()) {
        const uint8_t c = stream.front();
        stream.pop_front();
        if (c == kCommentClose) break;
      }
    }
  }
  stream.count_front_tcks(taken);
  return taken;
}

size_t cfg::Svf2Vec::DropPins(size_t keep) {
  PinByteStream& stream = state_->stream;
  size_t dropped = 0;
  while (stream.size() > keep) {
    size_t avail = 0;
    // An unwritten part of a deferred scan holds pin bytes only.
    if (stream.deferred_at(0, avail)) {
      avail = std::min(avail, stream.size() - keep);
      dropped += avail;
      stream.drop_front(avail);
      continue;
    }
    const uint8_t* p = stream.front_span(avail);
    const size_t want = std::min(avail, stream.size() - keep);
    const void* open = std::memchr(p, kCommentOpen, want);
    const size_t plain = open ? static_cast<size_t>(static_cast<const uint8_t*>(open) - p) : want;
    dropped += plain;
    stream.drop_front(plain);
    if (open) {
      stream.pop_front();
      while (!stream.empty()) {
        const uint8_t c = stream.front();
        stream.pop_front();
        if (c == kCommentClose) break;
      }
    }
  }
  stream.drop_marks_before(stream.front_position() + 1);
  // No play names the lines of the dropped pins.
  stream.count_front_tcks(dropped);
  stream.drop_lines_before(stream.front_tck());
  return dropped;
}

void cfg::Svf2Vec::ReleasePins() { state_->stream.clear(); }

namespace {

// The vector lines of each pin byte: the clock's first half ("0" or "1",
// TDI, TMS, "X") and its second half (the other clock level, TDI, TMS and
// the TDO mark: R capture, H or L compare, X none), each ending in a
// newline.
struct VecLineText {
  char text[10];
};
constexpr std::array<VecLineText, 256> kVecLines = [] {
  std::array<VecLineText, 256> t{};
  for (int v = 0; v < 256; ++v) {
    const auto b = static_cast<uint8_t>(v);
    const bool inv = (b & kPinTckInv) != 0;
    const char tdi = (b & kPinTdi) ? '1' : '0';
    const char tms = (b & kPinTms) ? '1' : '0';
    char tdo = 'X';
    if (b & kPinCapture) {
      tdo = 'R';
    } else if (b & kPinCompare) {
      tdo = (b & kPinExpect) ? 'H' : 'L';
    }
    const char line[10] = {inv ? '1' : '0', tdi, tms, 'X', '\n', inv ? '0' : '1', tdi, tms, tdo, '\n'};
    for (int k = 0; k < 10; ++k) t[static_cast<size_t>(v)].text[k] = line[k];
  }
  return t;
}();

// Renders stream bytes from position `at` until `text` holds about `limit`
// bytes or the stream ends, and returns the position reached; a comment
// ('#' up to its closing byte) is always rendered whole, as "#text" and a
// tab.  Runs of pin bytes are rendered a contiguous part at a time.  Nothing
// that starts at `stop` or after it is rendered (a comment that starts
// before it is rendered whole).
size_t RenderPart(const PinByteStream& stream, size_t at, bool one_line, std::string& text, size_t limit,
                  size_t stop = SIZE_MAX) {
  const size_t end = stream.size();
  stop = std::min(stop, end);
  const size_t width = one_line ? 5 : 10;
  const size_t skip = one_line ? 5 : 0;
  while (at < stop && text.size() < limit) {
    size_t n = 0;
    const uint8_t* p = stream.span_at(at, n);
    if (*p == kCommentOpen) {
      text.push_back('#');
      ++at;
      while (at < end && stream[at] != kCommentClose) text.push_back(static_cast<char>(stream[at++]));
      if (at < end) ++at;
      text.push_back('\t');
      continue;
    }
    // Pin bytes up to the next comment, the end of this part or the limit.
    const void* open = std::memchr(p, kCommentOpen, n);
    size_t run = open ? static_cast<size_t>(static_cast<const uint8_t*>(open) - p) : n;
    run = std::min(run, stop - at);
    if (limit != std::string::npos) run = std::min(run, (limit - text.size()) / width + 1);
    const size_t old = text.size();
    text.resize(old + run * width);
    char* out = text.data() + old;
    for (size_t i = 0; i < run; ++i, out += width) std::memcpy(out, kVecLines[p[i]].text + skip, width);
    at += run;
  }
  return at;
}

}  // namespace

void RenderPinStream(const PinByteStream& stream, bool one_line, std::string& text) {
  text.clear();
  text.reserve(stream.size() * (one_line ? 5 : 10));
  RenderPart(stream, 0, one_line, text, std::string::npos);
}

namespace cfg {

Svf2Vec::Svf2Vec(std::unique_ptr<Svf2VecState> state) : state_(std::move(state)) {}
Svf2Vec::~Svf2Vec() = default;

Svf2Vec* Svf2Vec::Instance() {
  // Created once, on first use (also when two threads ask at once), and
  // released at exit by its shared owner.
  static const std::shared_ptr<Svf2Vec> owner = [] {
    std::shared_ptr<Svf2Vec> engine(new Svf2Vec(std::make_unique<Svf2VecState>()));
    engine->Reset("");
    return engine;
  }();
  assert(owner);
  return owner.get();
}

SvfRecorder& Svf2Vec::Recorder() { return *state_->recorder; }
bool Svf2Vec::GetTrst() const { return state_->trst; }
uint32_t Svf2Vec::GetFrequency() const { return state_->frequency_hz; }
TapState Svf2Vec::GetEndIr() const { return state_->end_ir; }
TapState Svf2Vec::GetEndDr() const { return state_->end_dr; }
int Svf2Vec::GetHirLength() const { return state_->hir_len; }
int Svf2Vec::GetTirLength() const { return state_->tir_len; }
int Svf2Vec::GetHdrLength() const { return state_->hdr_len; }
int Svf2Vec::GetTdrLength() const { return state_->tdr_len; }

void Svf2Vec::Reset(const std::string& title) {
  DropSvfForPlay();  // a stream made from here on replaces a file left for play
  Svf2VecState& s = *state_;
  s.trst = false;
  s.hdr_len = s.tdr_len = s.hir_len = s.tir_len = 0;
  s.frequency_hz = 1000000;
  s.end_ir = s.end_dr = TAP_IDLE;
  std::vector<uint8_t>().swap(s.data);
  std::vector<uint8_t>().swap(s.clocked);
  s.delay.clear();
  if (!s.recorder) s.recorder = std::make_unique<SvfRecorder>();
  s.recorder->Reset(true, true);
  s.recorder->Comment(title);
  s.current_pins = 0;
  s.tap_state = TAP_RESET;
  s.stream.clear();
}

void Svf2Vec::ClearState() {
  DropSvfForPlay();
  Svf2VecState& s = *state_;
  s.current_pins = 0;
  s.tap_state = TAP_RESET;
  s.stream.clear();
  s.delay.clear();
  s.readback.Clear();
  s.vectors.clear();
  s.readback_chars.clear();
}

PinByteStream& Svf2Vec::Pins() { return state_->stream; }
const PinByteStream& Svf2Vec::Pins() const { return state_->stream; }
ReadbackBitMap& Svf2Vec::Readback() { return state_->readback; }
VectorRowStream& Svf2Vec::Vectors() { return state_->vectors; }
std::deque<char>& Svf2Vec::tdoCaptureStream() { return state_->readback_chars; }
PinByte Svf2Vec::CurrentPins() const { return state_->current_pins; }
TapState Svf2Vec::CurrentTapState() const { return static_cast<TapState>(state_->tap_state); }
size_t Svf2Vec::DelayDepth() const { return state_->delay.size(); }
void Svf2Vec::SetTapState(TapState state) { state_->tap_state = static_cast<uint8_t>(state); }
void Svf2Vec::DropLastTcks(size_t n) {
  for (size_t i = 0; i < n && !state_->stream.empty(); ++i) state_->stream.pop_back();
}
void Svf2Vec::DelayCompare(uint32_t count) { state_->delay.insert(state_->delay.end(), count, uint8_t{0}); }

void Svf2Vec::Trst(bool on) {
  state_->trst = on;
  if (LoggingOption) state_->recorder->Trst(on);
}

void Svf2Vec::Frequency(uint32_t hz) {
  state_->frequency_hz = hz;
  if (LoggingOption) state_->recorder->Frequency(hz);
}

void Svf2Vec::EndIr(TapState state) {
  state_->end_ir = state;
  if (LoggingOption) state_->recorder->EndIr(state);
}

void Svf2Vec::EndDr(TapState state) {
  state_->end_dr = state;
  if (LoggingOption) state_->recorder->EndDr(state);
}

void Svf2Vec::EmitTck(bool inverted) {
  if (inverted) {
    state_->current_pins |= kPinTckInv;
  } else {
    state_->current_pins &= static_cast<PinByte>(~kPinTckInv);
  }
  if (state_->delay.empty()) {
    state_->stream.push_back(state_->current_pins);
    return;
  }
  state_->delay.push_back(state_->current_pins & kDelayedBits);
  state_->stream.push_back(static_cast<uint8_t>((state_->current_pins & 0xA7) | state_->delay.front()));
  state_->delay.pop_front();
}

void Svf2Vec::ClockTms(bool tms) {
  if (tms) {
    state_->current_pins |= kPinTms;
  } else {
    state_->current_pins &= static_cast<PinByte>(~kPinTms);
  }
  EmitTck(false);
}

void Svf2Vec::MoveTapState(TapState target) {
  const TapState current = static_cast<TapState>(state_->tap_state);
  if (target == current && current != TAP_RESET) return;

  if (state_->delay.empty() && current >= 0 && current < kStateCount && target >= 0 && target < kStateCount) {
    // No delayed marks: the clocks of the move go straight to the stream.
    const MovePath& path = MovePaths()[static_cast<size_t>(current) * kStateCount + static_cast<size_t>(target)];
    if (!path.slow && !path.found) {
      state_->current_pins &= kAfterMove;
      return;
    }
    if (!path.slow) {
      PinByte pins = state_->current_pins;
      uint8_t bytes[sizeof path.levels];
      for (size_t i = 0; i < path.count; ++i) {
        pins = static_cast<PinByte>((pins & static_cast<PinByte>(~(kPinTms | kPinTckInv))) | path.levels[i]);
        bytes[i] = pins;
        // The first TCK out of a shift state carries the last shifted bit.
        if (i == 0 && (current == TAP_DRSHIFT || current == TAP_IRSHIFT)) pins &= kAfterMove;
      }
      if (uint8_t* at = state_->stream.extend(path.count)) {
        std::memcpy(at, bytes, path.count);
      } else {
        state_->stream.append(bytes, path.count);
      }
      state_->current_pins = static_cast<PinByte>(pins & kAfterMove);
      state_->tap_state = static_cast<uint8_t>(target);
      return;
    }
  }

  // Levels from the move table, else from the IEEE 1149.1 state graph.
  uint8_t table_levels[8];
  const uint8_t* levels = nullptr;
  size_t count = 0;
  std::vector<uint8_t> graph_levels;
  for (const TapMove& row : TapMoveTable) {
    if (row.from == current && row.to == target) {
      for (int i = 0; i < row.count; ++i) table_levels[i] = (row.pattern >> (7 - i)) & 1;
      levels = table_levels;
      count = row.count;
      break;
    }
  }
  if (!levels && TapGraphPath(current, target, graph_levels)) {
    levels = graph_levels.data();
    count = graph_levels.size();
  }
  if (!levels) {
    state_->current_pins &= kAfterMove;
    return;
  }

  size_t i = 0;
  if (current == TAP_DRSHIFT || current == TAP_IRSHIFT) {
    // The first TCK of the move carries the last shifted bit.
    ClockTms(levels[0] != 0);
    state_->current_pins &= kAfterMove;
    i = 1;
  }
  for (; i < count; ++i) ClockTms(levels[i] != 0);
  state_->current_pins &= kAfterMove;
  state_->tap_state = static_cast<uint8_t>(target);
}

void Svf2Vec::State(TapState state) {
  MoveTapState(state);
  if (LoggingOption) state_->recorder->State(state);
}

void Svf2Vec::RunTest(uint32_t count, TapState end) {
  // The same bytes EmitTck would put there, one after another.  While
  // delayed marks are queued, the first clocks carry them one by one; once
  // the queue has moved through, every clock carries the pins as they stand
  // (and the queue holds their marks, as many as before), so the rest of a
  // long run is the same byte whatever the queue's depth.
  state_->current_pins &= static_cast<PinByte>(~kPinTckInv);
  const size_t singly = std::min<size_t>(count, state_->delay.size());
  for (size_t i = 0; i < singly; ++i) EmitTck(false);
  const size_t rest = count - singly;
  if (rest > 2 * PinByteStream::kChunk) {
    // Written as a player takes it.
    state_->stream.append_deferred(std::make_shared<SamePins>(state_->current_pins), rest);
  } else if (rest > 0) {
    state_->stream.append(rest, state_->current_pins);
  }
  if (end != TAP_NONE) MoveTapState(end);
  if (LoggingOption) state_->recorder->RunTest(count, end);
}

void Svf2Vec::Hir(int n, const std::string& tdi, const std::string& tdo, const std::string& mask) {
  state_->hir_len = static_cast<uint16_t>(n);
  state_->hir = {tdi, tdo, mask};
  if (LoggingOption) state_->recorder->Hir(n, tdi, tdo, mask);
}

void Svf2Vec::Tir(int n, const std::string& tdi, const std::string& tdo, const std::string& mask) {
  state_->tir_len = static_cast<uint16_t>(n);
  state_->tir = {tdi, tdo, mask};
  if (LoggingOption) state_->recorder->Tir(n, tdi, tdo, mask);
}

void Svf2Vec::Hdr(int n, const std::string& tdi, const std::string& tdo, const std::string& mask) {
  state_->hdr_len = static_cast<uint16_t>(n);
  state_->hdr = {tdi, tdo, mask};
  if (LoggingOption) state_->recorder->Hdr(n, tdi, tdo, mask);
}

void Svf2Vec::Tdr(int n, const std::string& tdi, const std::string& tdo, const std::string& mask) {
  state_->tdr_len = static_cast<uint16_t>(n);
  state_->tdr = {tdi, tdo, mask};
  if (LoggingOption) state_->recorder->Tdr(n, tdi, tdo, mask);
}

void Svf2Vec::Scan(bool ir, uint32_t n, std::string_view tdi, std::string_view tdo, std::string_view mask,
                   std::string_view rmask, bool inverted, const std::shared_ptr<const ScanBits>& bits) {
  Svf2VecState& s = *state_;
  const ScanRegister& trailer = ir ? s.tir : s.tdr;
  const ScanRegister& header = ir ? s.hir : s.hdr;
  const size_t tlen = ir ? s.tir_len : s.tdr_len;
  const size_t hlen = ir ? s.hir_len : s.hdr_len;
  const size_t T = tlen + n + hlen;

  // The data pins of every bit in clock order: the header first (its
  // least significant bit first), then the scan's own bits, then the
  // trailer, whose most significant bit is clocked by the exit move.
  ScanPins pins;
  PinField* const fields = pins.fields;
  size_t& count = pins.count;
  // A field of length 0 takes no part; an empty text sets every bit only
  // where `empty_set` says so; a text with a non-hex character reports
  // PRG-5004 and sets none (checked in this order, before any pin is set).
  auto field = [&](size_t start, std::string_view hex, size_t n, PinByte pin, bool empty_set = false) {
    if (n == 0) return;
    if (hex.empty()) {
      if (empty_set) fields[count++] = PinField{start, n, {}, pin, true};
      return;
    }
    if (!AllHex(hex)) {
      ReportMessage(MSG_PRG, 5004, "HexToBin", std::string(hex).c_str());
      return;
    }
    fields[count++] = PinField{start, n, hex, pin, false};
  };
  field(0, header.tdi, hlen, kPinTdi);
  if (bits) {
    pins.bits = bits;
    pins.bits_start = hlen;
  } else {
    field(hlen, tdi, n, kPinTdi);
  }
  field(hlen + n, trailer.tdi, tlen, kPinTdi);

  // A header or trailer of length 0 takes no part: its TDO text may be one
  // left over from before a reset.
  const bool has_expect =
      ir ? !tdo.empty() : (!tdo.empty() || (tlen > 0 && !trailer.tdo.empty()) || (hlen > 0 && !header.tdo.empty()));
  if (has_expect) {
    field(0, header.tdo, hlen, kPinExpect);
    field(hlen, tdo, n, kPinExpect);
    field(hlen + n, trailer.tdo, tlen, kPinExpect);
    field(0, header.mask, hlen, kPinCompare);
    field(hlen, mask, n, kPinCompare, true);
    field(hlen + n, trailer.mask, tlen, kPinCompare);
  }
  const bool has_rmask = !rmask.empty();
  if (has_rmask) {
    if (ir) {
      fields[count++] = PinField{hlen, n, {}, kPinCapture, true};
    } else {
      field(hlen, rmask, n, kPinCapture);
    }
  }
  auto window = [&](uint8_t* dst, size_t w0, size_t w1, uint8_t fill) { pins.Window(dst, w0, w1, fill); };

  MoveTapState(ir ? TAP_IRSHIFT : TAP_DRSHIFT);

  // Only the data pins change from one bit to the next.
  PinByte changing = kPinTdi;
  if (has_expect) changing |= kPinExpect | kPinCompare;
  if (has_rmask) changing |= kPinCapture;
  const PinByte keep = static_cast<PinByte>(~changing);
  auto set_bits = [&](uint8_t pins) {
    state_->current_pins = static_cast<PinByte>((state_->current_pins & keep) | pins);
  };
  const bool inv = ir ? false : inverted;
  // A scan of a whole bitstream is built a bounded part at a time: no copy
  // of all its pins beside the stream.
  constexpr size_t kPart = size_t(1) << 16;
  if (state_->delay.empty()) {
    // No delayed marks: each byte goes straight to the stream, as EmitTck
    // would put it there, written in place a chunk at a time.
    const PinByte clock = inv ? kPinTckInv : 0;
    if (T > 1) {
      const PinByte base =
          static_cast<PinByte>((state_->current_pins & keep & static_cast<PinByte>(~kPinTckInv)) | clock);
      if (T - 1 > 2 * PinByteStream::kChunk) {
        // Written as a player takes it: the source owns what it reads, so a
        // long scan holds its texts and not a byte per clock.
        auto source = std::make_shared<DeferredScanPins>();
        ScanPins& kept = source->pins;
        kept.bits = bits;
        kept.bits_start = hlen;
        kept.fill = base;
        for (size_t k = 0; k < count; ++k) {
          source->owned[k] = std::string(fields[k].hex);
          kept.fields[k] = fields[k];
          kept.fields[k].hex = source->owned[k];
        }
        kept.count = count;
        state_->stream.append_deferred(source, T - 1);
      } else {
        for (size_t at = 0; at < T - 1;) {
          size_t got = 0;
          uint8_t* c = state_->stream.extend_some(T - 1 - at, got);
          window(c, at, at + got, base);
          at += got;
        }
      }
      state_->current_pins = state_->stream.back();
    }
  } else {
    std::vector<uint8_t>& data = s.data;
    if (data.size() < std::min(T - 1, kPart)) data.resize(std::min(T - 1, kPart));
    for (size_t at = 0; at + 1 < T; at += kPart) {
      const size_t end = std::min(T - 1, at + kPart);
      window(data.data(), at, end, 0);
      for (size_t p = at; p < end; ++p) {
        set_bits(data[p - at]);
        EmitTck(inv);
      }
    }
  }
  uint8_t last = 0;
  window(&last, T - 1, T, 0);
  set_bits(last);
  MoveTapState(ir ? s.end_ir : s.end_dr);
}

void Svf2Vec::Sdr(uint32_t n, std::string_view tdi, std::string_view tdo, std::string_view mask,
                  std::string_view rmask, bool tck_inverted) {
  if (n == 0) return;
  Scan(false, n, tdi, tdo, mask, rmask, tck_inverted);
  if (LoggingOption) {
    state_->recorder->Sdr(n, std::string(tdi), std::string(tdo), std::string(mask),
                          std::string(rmask));
  }
}

void Svf2Vec::Sir(uint32_t n, std::string_view tdi, std::string_view tdo, std::string_view mask,
                  std::string_view rmask) {
  if (n == 0) return;
  Scan(true, n, tdi, tdo, mask, rmask, false);
  if (LoggingOption) {
    state_->recorder->Sir(n, std::string(tdi), std::string(tdo), std::string(mask),
                          std::string(rmask));
  }
}

void Svf2Vec::SdrFromBits(const std::shared_ptr<const ScanBits>& bits) {
  const size_t n = bits ? bits->size() : 0;
  if (n == 0 || n > UINT32_MAX) return;
  Scan(false, static_cast<uint32_t>(n), {}, {}, {}, {}, false, bits);
  if (LoggingOption) state_->recorder->Sdr(n, bits->Hex(), "", "", "");
}

void Svf2Vec::SirValue(uint32_t n, uint32_t value) { Sir(n, IntToHexText(value, (n + 3) / 4), "", "", ""); }

void Svf2Vec::SdrValue(uint32_t n, uint32_t value, bool tck_inverted) {
  Sdr(n, IntToHexText(value, (n + 3) / 4), "", "", "", tck_inverted);
}

void Svf2Vec::SdrBits(const std::string& tdi, const std::string& tdo, const std::string& mask,
                      const std::string& rmask, bool tck_inverted) {
  Sdr(static_cast<uint32_t>(tdi.size()), BinStrToHexStr(tdi), BinStrToHexStr(tdo), BinStrToHexStr(mask),
      BinStrToHexStr(rmask), tck_inverted);
}

void Svf2Vec::SdrReadback(uint32_t n, const std::string& rmask) {
  if (n == 0) return;
  Sdr(n, std::string((n + 3) / 4, '0'), "", "", rmask, false);
}

void Svf2Vec::SdrSecret(uint32_t n, std::string_view tdi) {
  if (n == 0) return;
  Scan(false, n, tdi, "", "", "", false);
  if (LoggingOption) state_->recorder->Sdr(n, "******", "", "", "");
}

void Svf2Vec::FlushDelay() {
  while (!state_->delay.empty()) {
    state_->stream.push_back(state_->delay.front());
    state_->delay.pop_front();
  }
  state_->current_pins &= 0xA0;
}

void Svf2Vec::Comment(const std::string& text) {
  // Comments are framed by '#' and 0xFF; a text without its '#' gets one so
  // that no comment byte can be taken for a pin state.
  const uint64_t from = state_->stream.end_position();
  if (text.empty() || static_cast<uint8_t>(text[0]) != kCommentOpen) state_->stream.push_back(kCommentOpen);
  for (char c : text) {
    if (static_cast<uint8_t>(c) != kCommentClose) state_->stream.push_back(static_cast<uint8_t>(c));
  }
  state_->stream.push_back(kCommentClose);
  state_->stream.count_comment_bytes(static_cast<size_t>(state_->stream.end_position() - from));
  if (LoggingOption) state_->recorder->Comment(text);
}

bool Svf2Vec::SetChainPosition(ChainInfo& chain) {
  ChainSplit split = SplitChainPosition(chain);
  Tdr(static_cast<int>(split.zeros_before.size()), BinStrToHexStr(split.zeros_before), "", "");
  Tir(static_cast<int>(split.instr_before.size()), BinStrToHexStr(split.instr_before), "", "");
  Hdr(static_cast<int>(split.zeros_after.size()), BinStrToHexStr(split.zeros_after), "", "");
  Hir(static_cast<int>(split.instr_after.size()), BinStrToHexStr(split.instr_after), "", "");
  return true;
}

void Svf2Vec::GetVecLines(std::vector<std::string>& out, bool one_line, bool with_comments) const {
  out.clear();
  out.reserve(state_->stream.size() * 2);
  std::string pending;
  auto it = state_->stream.begin();
  while (it != state_->stream.end()) {
    uint8_t b = *it++;
    if (b == kCommentOpen) {
      std::string text(1, '#');
      while (it != state_->stream.end() && *it != kCommentClose) text.push_back(static_cast<char>(*it++));
      if (it != state_->stream.end()) ++it;
      if (with_comments) pending += text;
      continue;
    }
    const bool inv = (b & kPinTckInv) != 0;
    const char tdi = (b & kPinTdi) ? '1' : '0';
    const char tms = (b & kPinTms) ? '1' : '0';
    char tdo = 'X';
    if (b & kPinCapture) {
      tdo = 'R';
    } else if (b & kPinCompare) {
      tdo = (b & kPinExpect) ? 'H' : 'L';
    }
    if (!one_line) out.push_back(std::string{inv ? '1' : '0', tdi, tms, 'X'});
    std::string last{inv ? '0' : '1', tdi, tms, tdo};
    if (!pending.empty()) {
      last += pending;
      pending.clear();
    }
    out.push_back(std::move(last));
  }
}

bool Svf2Vec::WriteVecFile(const std::string& path, bool one_line, const std::string& input) const {
  OutputFile out;
  if (!out.Open(path, input)) {
    ReportMessage(MSG_PRG, 8002, path.c_str());
    return false;
  }
  // Rendered and written in parts, so that a long stream never needs its
  // whole text in memory.
  constexpr size_t kPart = 1 << 22;
  std::string text;
  text.reserve(kPart + 4096);
  for (size_t at = 0; at < state_->stream.size();) {
    text.clear();
    at = RenderPart(state_->stream, at, one_line, text, kPart);
    if (std::fwrite(text.data(), 1, text.size(), out.Stream()) != text.size()) {
      ReportMessage(MSG_PRG, 8002, path.c_str());
      return false;
    }
  }
  if (!out.Commit()) {
    ReportMessage(MSG_PRG, 8002, path.c_str());
    return false;
  }
  return true;
}

bool Svf2Vec::DrainVecText(std::FILE* out, bool one_line, size_t keep) {
  constexpr size_t kPart = 1 << 22;
  PinByteStream& stream = state_->stream;
  const size_t stop = stream.size() - std::min(keep, stream.size());
  std::string text;
  text.reserve(std::min(stop * (one_line ? 5 : 10), kPart) + 4096);
  size_t at = 0;
  while (at < stop) {
    text.clear();
    at = RenderPart(stream, at, one_line, text, kPart, stop);
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) return false;
  }
  if (at >= stream.size())
    stream.clear();
  else
    stream.drop_front(at);
  return true;
}

bool Svf2Vec::GetReadbackData(std::vector<std::string>& out) const {
  out.clear();
  const ReadbackBitMap& map = state_->readback;
  out.reserve(map.runs().size());
  for (const ReadbackBitMap::Run& run : map.runs()) {
    out.emplace_back();
    map.AppendRunText(run, out.back());
  }
  return true;
}

}  // namespace cfg
