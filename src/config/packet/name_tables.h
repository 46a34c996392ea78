// Names of configuration instruction codes, packet registers, AXIS instance
// models and PLL locations.
#pragma once

#include <cstdint>
#include <string>

class ChipType;

namespace cfg {

// Name of a configuration JTAG instruction code; empty when it has none.
std::string GetJtagInstrName(uint32_t code);
// Access class (0-4) of an instruction code: 0 no enable, 1 ISC_ENABLE,
// 2 XREAD_ENABLE, 3 IP instructions, 4 not usable.
uint32_t GetJtagInstrCodeClass(uint32_t code);
// Name of a packet register address; "not found" outside 0-30.
std::string GetBitPacketName(uint32_t type);
// Name of an AXIS instance model; "unkown inst model" when it has none.
std::string GetInstModelName(int32_t model);

struct PllLocation {
  uint32_t x = 0;
  uint32_t y = 0;
};
// PLL location tables of the two dies that have them.  `index` is the PLL
// number (NW2A400) or carries it in bits 31-20 (NW2A100).
PllLocation GetPllLocationNw2a400(uint32_t index);
PllLocation GetPllLocationNw2a100(uint32_t index);

}  // namespace cfg
