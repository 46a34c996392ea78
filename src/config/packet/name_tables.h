// Names of configuration instruction codes, packet registers, AXIS instance
// models and PLL locations.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class ChipType;

namespace cfg {

// Name of a configuration JTAG instruction code; empty when it has none.
std::string GetJtagInstrName(uint32_t code);
// Access class (0-4) of an instruction code: 0 no enable, 1 ISC_ENABLE,
// 2 XREAD_ENABLE, 3 IP instructions, 4 not usable.
uint32_t GetJtagInstrCodeClass(uint32_t code);
// Access class of an instruction name through the NW2 family's instruction
// table (name -> 8-character opcode bit text); 4 when the name is not there.
// An opcode text with a character other than '0'/'1' throws
// std::invalid_argument.
uint32_t GetJtagInstrClass(const std::string& name);
uint32_t GetJtagInstrClassIn(const std::map<std::string, std::string>& table, const std::string& name);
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
// The PLL location of a chip; PRG-8000 and (0, 0) for a chip of another die.
PllLocation GetPLLLocationFromMap(const ChipType& chip, uint32_t index);

// Register type written by a CPLD bitstream command (by name); false for an
// empty name or a command that writes no register.
bool GetCpldInstRegType(const std::string& name, int32_t& reg_type);

}  // namespace cfg
