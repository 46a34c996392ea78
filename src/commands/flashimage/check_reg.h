// The status-register check of check_reg.
#pragma once

#include <string>

// Read-back entry of the status register's bit 0 in check_reg's pattern:
// its data scan's bit n is entry 2 n + 47 (the high row of clock 23 + n).
inline constexpr int kCheckRegFirstBitEntry = 47;

// The 496-character pin pattern (4-character rows, two per clock) that
// reads the 32-bit status register under instruction 0x20.
const std::string& CheckRegPattern();

// 0 or 1, the named status bit of the read-back stream; -1 when the name
// is unknown (PRG-8500 "Wrong register name %s!") or the stream too short.
int GetStatusBit(const std::string& name);
