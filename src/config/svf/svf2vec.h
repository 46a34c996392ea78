// The process-wide JTAG engine: a TAP simulator that turns SVF-level
// operations into the pin stream (one PinByte per TCK), records them as SVF
// text while the logging option is set, and renders the stream and the
// captured read-back bits.
//
//   Svf2Vec* engine = cfg::Svf2Vec::Instance();
//   engine->Reset("program");
//   engine->SetChainPosition(chain);
//   engine->SirValue(8, 0x06);
//   engine->SdrReadback(32, "ffffffff");
//   engine->FlushDelay();
//   ... a player consumes engine->Pins() and fills engine->Readback() ...
//   engine->GetReadbackData(bits);
//
// Nothing here takes a lock: one command drives the engine at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/svf/chain_info.h"
#include "config/svf/pin_stream.h"
#include "config/svf/readback_map.h"
#include "config/svf/svf_recorder.h"
#include "config/svf/tap.h"
#include "config/svf/vector_stream.h"

// When set, every engine operation also records its SVF statement.  One
// process-wide atomic switch shared with the GUI parameter "download_debug"
// and debug_mode; its owner is ui/cmd_flags (so that every layer can read
// it), and `LoggingOption` holds no state: it reads and sets that owner.
struct LoggingOptionFlag {
  operator bool() const;  // NOLINT: reads like the plain flag
  const LoggingOptionFlag& operator=(bool on) const;
  bool load() const { return static_cast<bool>(*this); }
  void store(bool on) const { *this = on; }
};
inline constexpr LoggingOptionFlag LoggingOption{};

// Instruction texts of the SVF generators (8-bit values).
extern const char* const kInstrFF;
extern const char* const kInstr06;
extern const char* const kInstr80;
extern const char* const kInstrA7;

struct Svf2VecState;

// The TDI levels of a long data scan, read a part at a time.
class ScanBits {
 public:
  virtual ~ScanBits() = default;
  virtual size_t size() const = 0;
  // ORs `pin` into out[0 .. n) where scan bits [at, at + n) are 1 (bit 0
  // is clocked first).
  virtual void OrPins(uint8_t* out, size_t at, size_t n, uint8_t pin) const = 0;
  // The same bits as the hex text of an SVF statement (least significant
  // bit = bit 0), for the recorder.
  virtual std::string Hex() const = 0;
};

namespace cfg {

class Svf2Vec {
 public:
  // The process-wide engine, created (and reset) on first use.
  static Svf2Vec* Instance();
  ~Svf2Vec();

  // Settings, pins, TAP state, delay queue and pin stream back to their
  // start (the read-back map and the vector streams stay).
  void Reset(const std::string& title);

  // ---- the engine's state, reached only through these -----------------
  // Empties the pin stream, the compare delay queue, the read-back map and
  // the vector streams; pins 0, TAP state RESET.
  void ClearState();
  // The pin stream: PinBytes in time order with embedded comments ('#' ...
  // 0xFF); players take bytes from its front.
  PinByteStream& Pins();
  const PinByteStream& Pins() const;
  // Number of TCK bytes in the pin stream (embedded comments not counted).
  size_t PinTckCount() const;
  // Moves up to `max` TCK bytes from the front of the pin stream into
  // `out`, dropping embedded comments on the way, so that comment text
  // never reaches a cable.  Returns the number of bytes stored.  The last
  // `keep` bytes stay in the stream (a statement still to come may take
  // them back).
  size_t TakePins(uint8_t* out, size_t max, size_t keep = 0);
  // The same, stopping at the stream's next mark (pin_stream.h): when the
  // front reaches it, it is taken into `mark` and the bytes before it are
  // returned.
  size_t TakePins(uint8_t* out, size_t max, size_t keep, std::optional<PinMark>& mark);
  // Drops the front of the pin stream as TakePins would take it, all but
  // the last `keep` bytes, without writing the bytes of a long scan that
  // are not written yet: the number of TCK bytes dropped.
  size_t DropPins(size_t keep = 0);
  // Empties the pin stream and gives its memory back.
  void ReleasePins();
  // Captured TDO bits keyed by TCK position in the played stream.
  ReadbackBitMap& Readback();
  // Vector rows written by the vector generators and played by the
  // "jtag"/"test" sources.
  VectorRowStream& Vectors();
  // The TDO captured while those rows play: '0'/'1' per "jtag" row played,
  // 17 characters per matching "test" row.
  std::deque<char>& tdoCaptureStream();
  // The pin byte the next TCK emits; the simulated TAP state; the depth of
  // the compare delay queue (SVF DELAY).
  PinByte CurrentPins() const;
  TapState CurrentTapState() const;
  size_t DelayDepth() const;
  // The SVF interpreter's special cases: the TAP state set as it stands,
  // the last n TCKs taken back, `count` delayed compare slots queued.
  void SetTapState(TapState state);
  void DropLastTcks(size_t n);
  void DelayCompare(uint32_t count);
  void Trst(bool on);
  void Frequency(uint32_t hz);
  void EndIr(TapState state);
  void EndDr(TapState state);
  void State(TapState state);
  void RunTest(uint32_t count, TapState end = TAP_NONE);
  void Hir(int n, const std::string& tdi, const std::string& tdo, const std::string& mask);
  void Tir(int n, const std::string& tdi, const std::string& tdo, const std::string& mask);
  void Hdr(int n, const std::string& tdi, const std::string& tdo, const std::string& mask);
  void Tdr(int n, const std::string& tdi, const std::string& tdo, const std::string& mask);
  // Scan values are hex texts (the low n bits count); an empty TDO leaves
  // the scan without expected bits, an empty MASK compares every bit.
  void Sir(uint32_t n, std::string_view tdi, std::string_view tdo, std::string_view mask, std::string_view rmask);
  void Sdr(uint32_t n, std::string_view tdi, std::string_view tdo, std::string_view mask, std::string_view rmask,
           bool tck_inverted = false);
  // A data scan of bits->size() bits, TDI from `bits`, no expected or
  // captured bits.  A long one is written into the pin stream as a player
  // takes it, not at once: `bits` is kept until then.
  void SdrFromBits(const std::shared_ptr<const ScanBits>& bits);
  void SirValue(uint32_t n, uint32_t value);
  void SdrValue(uint32_t n, uint32_t value, bool tck_inverted = false);
  // '0'/'1' texts, most significant bit first; length = TDI length.
  void SdrBits(const std::string& tdi, const std::string& tdo, const std::string& mask, const std::string& rmask,
               bool tck_inverted = false);
  void SdrReadback(uint32_t n, const std::string& rmask);
  // A data scan whose TDI is key material: played as Sdr with no expected
  // TDO; the program log gets "SDR n TDI (******) ;", never the value.
  void SdrSecret(uint32_t n, std::string_view tdi);
  void FlushDelay();
  void Comment(const std::string& text);
  bool SetChainPosition(::ChainInfo& chain);

  // Renderings of the stream (Part of the .vec output) and of the map.
  void GetVecLines(std::vector<std::string>& out, bool one_line, bool with_comments) const;
  // False (PRG-8002) also when `path` names the file `input`.
  bool WriteVecFile(const std::string& path, bool one_line, const std::string& input = "") const;
  // Appends the rendering of the pin stream, as WriteVecFile writes it, to
  // `out` and empties the stream: a long program is written while it is
  // built, the parts joined giving the bytes of the whole.  The last `keep`
  // bytes stay (a statement still to come may take them back).  False when
  // a write fails.
  bool DrainVecText(std::FILE* out, bool one_line, size_t keep = 0);
  bool GetReadbackData(std::vector<std::string>& out) const;

  // Low-level steps, for the SVF interpreter's STATE special cases.
  void EmitTck(bool inverted);
  void MoveTapState(TapState target);
  // One TCK with TMS set to `tms`, the other pins as they stand.
  void ClockTms(bool tms);

  // Read access to the settings.
  SvfRecorder& Recorder();
  bool GetTrst() const;
  uint32_t GetFrequency() const;
  TapState GetEndIr() const;
  TapState GetEndDr() const;
  int GetHirLength() const;
  int GetTirLength() const;
  int GetHdrLength() const;
  int GetTdrLength() const;

 private:
  explicit Svf2Vec(std::unique_ptr<Svf2VecState> state);
  Svf2Vec(const Svf2Vec&) = delete;
  Svf2Vec& operator=(const Svf2Vec&) = delete;

  void Scan(bool ir, uint32_t n, std::string_view tdi, std::string_view tdo, std::string_view mask,
            std::string_view rmask, bool inverted, const std::shared_ptr<const ScanBits>& bits = nullptr);
  // TakePins; with `mark` it stops at the next mark.
  size_t TakePinsUpTo(uint8_t* out, size_t max, size_t keep, std::optional<PinMark>* mark);

  std::unique_ptr<Svf2VecState> state_;
};

}  // namespace cfg

// Renders one pin stream (the engine's renderer; exposed for tests and tools).
void RenderPinStream(const PinByteStream& stream, bool one_line, std::string& text);

// Exactly n '0'/'1' characters from a hex text: its low n bits, padded with
// '0' at the high end.  A text with a non-hex character reports PRG-5004 and
// counts as all zeros.
std::string HexToBitsFit(const std::string& hex, size_t n);
