// Vector primitives: every clock cycle of the JTAG or SPI pins written as
// rows of pin characters into the process-wide vector stream, the TAP
// moves and shifters built from them, the SPI flash sequences, and the
// serial and parallel configuration byte cycles.
//
// Rows: JTAG "TCK TDI TMS TDO" (a fifth character, the extra pin, when
// pinExtra is '0' or '1'); burst rows of 11 characters; serial rows of 2;
// parallel rows of 35.  TDO characters: 'L' expect 0, 'H' expect 1, 'X'
// ignore, 'r' capture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/spiport/spi_flash_port.h"
#include "config/svf/svf2vec.h"
#include "config/svf/vector_stream.h"
#include "config/vecgen/bit_lines.h"
#include "config/vecgen/gen_state.h"

class ChipType;

// The engine's vector stream under the name the generators use.
inline VectorRowStream& vectorStream() { return cfg::Svf2Vec::Instance()->Vectors(); }

namespace BIT2VEC {

// ---- clocks ----
void ClockTck();
void ClockTckPlain();
void ClockTckPos();
void ClockTckStrobe();
void ClockTckMulti(const std::string& tdo_text);
void ClockSpiDir();
void RunTest(int count);
void RunTestSpiDir(int count);
void SetResetPinState();
void TapStep(int tap_state);

// ---- shifters (order "TDI": last character first; other words: first
// character first; TDO order "RTDO" reads the expected text in text order) ----
void ShiftExit1(std::string tdi, const std::string& order, std::string tdo, const std::string& tdo_order);
void ShiftExit1Pos(std::string tdi, const std::string& order, std::string tdo, const std::string& tdo_order);
void ShiftExit1Read(std::string tdi, const std::string& order, std::string tdo, const std::string& tdo_order);
void ShiftExit1Burst(std::string tdi, const std::string& order, std::string tdo, const std::string& tdo_order,
                     bool burst);
void ShiftExit1SpiDir(const std::string& tdi, const std::string& order, const std::string& tdo,
                      const std::string& tdo_order);
void SvfShiftExit1(const std::string& tdi, const std::string& order, const std::string& tdo);

// ---- scan wrappers (from and back to Run-Test/Idle) ----
void ShiftIR(std::string tdi, const std::string& order, std::string tdo, const std::string& tdo_order);
void ShiftDR(std::string tdi, const std::string& order, std::string tdo, const std::string& tdo_order);
void ShiftDRBurst(std::string tdi, const std::string& order, std::string tdo, const std::string& tdo_order,
                  bool burst);
void ShiftDRRead(std::string tdi, const std::string& order, std::string tdo, const std::string& tdo_order);
void ShiftDRPos(std::string tdi, const std::string& order, std::string tdo, const std::string& tdo_order);
void ShiftSpiDir(const std::string& tdi, const std::string& order, const std::string& tdo,
                 const std::string& tdo_order);
void SvfShiftIR(const std::string& tdi, const std::string& order, const std::string& tdo);
void SvfShiftDR(const std::string& tdi, const std::string& order, const std::string& tdo);
// The rows of SvfShiftIR / SvfShiftDR for a long scan, in pieces and without
// bit texts: the moves into Shift-IR or Shift-DR, the shift cycles as packed
// strobe-clock bytes in shift order (PackCycleCode, vector_stream.h), then the
// moves back.  Two-row clocks only (no extra pin, no third phase).
void SvfScanBegin(bool ir);
void SvfScanCycles(const uint8_t* packed, size_t n);
void SvfScanEnd();
void CaptureUpdateDR();

// ---- SPI flash roads (spiport::Road) into the vector stream ----
// The bridge: one data-register scan a command (from and back to
// Run-Test/Idle), the write-guard byte ahead of it when `guarded`, one
// clock after a read for the bridge's delay.  An answer's rows count from
// the command's first move: the three moves into Shift-DR, then two rows a
// clock; the capture holds the two moves back after the scan.
class BridgeRoad : public spiport::Road {
 public:
  explicit BridgeRoad(bool guarded = false) : bridge_(guarded) {}
  void Send(uint8_t command, const std::string& operand = {}) override;
  spiport::Answer Read(uint8_t command, const std::string& operand, size_t answer_bits) override;

 private:
  spiport::Bridge bridge_;
};
// The device's pins driven directly: chip select on TMS, no TAP moves; a
// read marks every bit for capture and the flash answers at once.
class PinRoad : public spiport::Road {
 public:
  void Send(uint8_t command, const std::string& operand = {}) override;
  spiport::Answer Read(uint8_t command, const std::string& operand, size_t answer_bits) override;
};

// The flash commands of the roads as the flash roads queue them; a read
// tells where its answer comes back (counted from the queue's start).
spiport::Answer SpiReadId();
spiport::Answer SpiReadStatus();   // then 16 idle clocks
spiport::Answer SpiReadStatus2();  // then 16 idle clocks
spiport::Answer SpiReadStatusIdle();     // 31 idle clocks, then SpiReadStatus
spiport::Answer SpiReadStatusGuarded();  // the same with the write-guard byte
void SpiWriteEnable();
void SpiWriteDisable();
void SpiWriteStatus(const std::string& status_bits);
spiport::Answer SpiDirReadId();
spiport::Answer SpiDirReadStatus();
void SpiDirWriteEnable();
void SpiDirWriteDisable();

// Bridge page programming of a whole data text (flash address 0 on);
// pageStreamList gets one stream per page.  False (PRG-8000, nothing
// appended) when the data reach past the 24-bit address range.
bool SpiPageProgram(const BitConcat& data, int page_bytes, const ChipType& chip);
// The program_spi vectors of a bitstream.
bool SpiProgram(const ChipType& chip, const BitLines& lines);
// SPI-direct page programming from `start_address` (rounded down to 256).
bool SpiDirPageProgram(const BitConcat& data, int page_bytes, uint32_t start_address);
bool SpiDirPageProgramCustom(const BitConcat& data, int page_bytes, uint32_t start_address);
// The program_spidir / program_spidircustom vectors of a bitstream.
bool SpiDirProgram(const BitLines& lines, const std::string& start_address);
bool SpiDirProgramCustom(const BitLines& lines, const std::string& start_address);

// ---- serial and parallel configuration ----
void ByteCycle(const char c[8]);
void PcmByteStream(const BitConcat& bits);
void StartParallelVec();
void StartSerialVec();
void GenSerialVec(const BitLines& lines);
void InitPcmPins();
// All data bits as parallel-bus byte cycles.
void PcmBitstream(const BitLines& lines);
void ScmBitstream(const BitLines& lines);

// ---- helpers ----
// 24 '0'/'1' characters of v, most significant first.  A value of 2^24 or
// more reports PRG-8000 "BIT2VEC::DecToBin: data is larger than 24 bits."
// and gives an empty text.
std::string DecToBin(uint32_t value);
void ShiftMfgSequence(const std::string& sequence);

}  // namespace BIT2VEC

std::vector<uint8_t> IntToBytesLE(uint32_t value);
