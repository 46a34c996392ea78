// The feature code in its flash sector (KV4030 and TR9): erase, program and
// read back through the JTAG-to-SPI bridge.
#pragma once

#include <cstdint>
#include <string>

#include "config/svfgen/svf_text.h"

class ChipType;

// The feature sector's address: 0xFF000 (KV4030, TR9), 0x7F000 (TR9L25),
// 0x1FF000 (TR9LF0).
uint32_t FeatureFlashAddress(const ChipType& chip);
// Erase (then 500 ms), program (then 10 ms) and, with `verify`, the read-back
// compare; nothing for another device or an empty feature text.
void GenProgFeatureSvf(const ChipType& chip, const std::string& feature, SvfLineList& svf, bool verify, double freq,
                       uint32_t chain_skip);
// One bridge read of the feature sector compared with `expected`, the chain
// skip padding the read; then RUNTEST 100.  Nothing for another device or
// an empty text.
void GenSpiReadSvf(const ChipType& chip, const std::string& expected, SvfLineList& svf, uint32_t chain_skip);
