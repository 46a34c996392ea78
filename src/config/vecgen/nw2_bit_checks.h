// Read-only looks into an NW-family bitstream that decide details of the
// sequences generated for it.  Each opens the file itself and keeps nothing.
#pragma once

#include <string>

class ChipType;

// False when a header line reserves the JTAG dual-purpose pins (a line
// holding "Jtag Dual-Purpose pins" and "reserved", letter case ignored);
// true otherwise, also when the file cannot be opened.
bool CheckJtagDualPurposePins(const std::string& file);
// KV7000 only: true when two register packets in a row both write register 1.
// PRG-8000 "Get bitstream commands error" (false) when the packets cannot be read.
bool GetBitstreamCommands(const std::string& file, const ChipType& chip);
// NW2P35/NW2P55 only: true when the first CTRL2 write has bit 10 of its
// first data word clear.
bool IsCtrl2Bit10Clear(const ChipType& chip, const std::string& file);
// True when an AXIS packet for slave model 8, 13, 15 or 16 (KV7000 map) is
// directly followed by a packet that is not a NOOP.
bool HasAxisWithoutNoop(const std::string& file);
