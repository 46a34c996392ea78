// The SPI flash program and verify walks of bit_to_vec (multi_boot,
// program_spibin, verify_spi, verify_spi130) and the verify scan that the
// download command's flash roads append themselves.
#pragma once

#include <cstdint>
#include <string>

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
// The same scan (no prefix) cut into 10 or 11 pieces, each a stream of
// pageStreamList (replaced), to be played in order: the first enters
// Shift-DR, the last leaves it (and waits 250 clocks), those between only
// shift.  vectorStream is left empty of them.
bool VerifySpiBitstream130K(const BitLines& rows, uint32_t start);
}  // namespace BIT2VEC

void InstallSpiFlashWalks(DataWalks& w);
