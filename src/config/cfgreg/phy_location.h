// Locations of the hard blocks (PHYs, PCIe and MAC blocks, PLLs, sensors,
// IO banks, ERAM control) on the AXIS/APB bus behind the JTAG access path,
// per die, and the access word of a block.
#pragma once

#include <cstdint>
#include <string>

class ChipType;

namespace cfg {

// The location word of a named block (exact name) of the chip's die, with
// 0x80001000 added for a read and 0x2000 for a write; KV7000 blocks other
// than HPIO, CMAC_0, CMAC_1 and PVT_SENSOR_1 also carry bit 30.  False with
// PRG-8000 when the die has no table or the block is not in it; `location`
// is then left alone.
bool GetPhyLocation(const std::string& block, uint32_t& location, const ChipType& chip, bool read);

}  // namespace cfg
