// One 32-bit register on the processing-system side of a device, reached
// through the processing-system TAP (4-bit instructions) that follows the
// device's main TAP on the chain.
#pragma once

#include <cstdint>
#include <string>

struct ChainInfo;

// The 67-bit APB access word as 17 hex digits: data (0 for a read), a 0
// bit, the address, then "01" read or "10" write.
std::string MakeApbAccessWord(uint32_t address, uint32_t data, bool read);
// Records the access in the engine and plays it with a nested
// "program -mode svf -spd <min(speed, 7)> -cable <cable>"; a read stores the
// value into `data`.  0 on success, 1 on failure (nothing reported here).
int AccessPsSideRegister(const ChainInfo* chain, uint32_t address, uint32_t& data, int speed, int cable, bool read);
