// The SPI flash program and verify walks of bit_to_vec (multi_boot,
// program_spibin, verify_spi, verify_spi130) and the verify scan that the
// download command's flash roads append themselves.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "config/svf/vector_producer.h"
#include "config/vecgen/vecgen.h"

namespace BIT2VEC {
// Clears vectorStream and puts the page streams of MainBitLines from the
// start address (hex text, "0x" allowed; empty: 0) into pageStreamList;
// a feature-code prefix on flash-group chips unless the mode is
// program_spibin.  False after PRG-8000 for a start of 16 MiB or more.
bool ProgramSpiFlash(const DebugModePtr& debug, const ChipType& chip, const std::string& mode,
                     const std::string& start_text);
// Appends one READ scan from `start` that compares every bit with the rows
// (feature-code prefix as above), and 250 idle clocks.
bool VerifySpiBitstream(const ChipType& chip, const BitLines& rows, uint32_t start);
// The rows of VerifySpiBitstream appended a piece at a time, as a play of
// the vector stream takes them (vector_producer.h): the scan costs a piece
// of memory, not a byte a flash bit.  Constructing it appends the scan's
// first three clocks (after PRG-8000 for a start of 16 MiB or more, ok()
// false and nothing appended).  `rows` must outlive it.  `raw`: the rows
// stand in the flash as they are, without a feature-code prefix (the image
// program_spibin writes).
class VerifyScanProducer final : public VectorProducer {
 public:
  VerifyScanProducer(const ChipType& chip, const BitLines& rows, uint32_t start, bool raw = false);
  bool ok() const { return ok_; }
  bool Step() override;
  bool Done() const override { return stage_ == Stage::kDone; }
  uint64_t CharsToCome() const override;
  // Rows that `tail` makes, played after the scan (the closing statements
  // of a generator that leaves its scan to the play): made here, with the
  // pins as the scan leaves them, and kept aside until the scan is made.
  void SetTail(const std::function<void()>& tail);
  // Clocks of the READ scan made by one step.
  static constexpr size_t kPieceClocks = size_t(1) << 17;

 private:
  enum class Stage { kScan, kDone };
  BitConcat content_;
  uint32_t start_ = 0;
  bool ok_ = false;
  Stage stage_ = Stage::kDone;
  size_t scan_clocks_ = 0;  // 33 + the content's bits
  size_t next_ = 0;         // the scan's next clock
  uint64_t chars_per_cycle_ = 0;
  VectorSlice tail_;
  char tail_pins_[4] = {};  // TDI, TDO, TMS, extra as the tail leaves them
};
// The same scan (no prefix) cut into 10 or 11 pieces, each a stream of
// pageStreamList (replaced), to be played in order: the first enters
// Shift-DR, the last leaves it (and waits 250 clocks), those between only
// shift.  vectorStream is left empty of them.
bool VerifySpiBitstream130K(const BitLines& rows, uint32_t start);
}  // namespace BIT2VEC

void InstallSpiFlashWalks(DataWalks& w);
