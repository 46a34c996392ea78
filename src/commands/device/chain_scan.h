// The chain scan: which devices sit on the JTAG chain of a cable.
#pragma once

#include <string>
#include <vector>

#include "arch/chip_idcode.h"

// Shifts 1024 zeros through the data registers right after a TAP reset
// (every device with an IDCODE register presents it), plays that with
// "program -mode svf -spd 1" (" -cable <n>" for n != 0, RUN messages
// hidden) and cuts the capture into IDCODEs and one-bit bypass devices.
// Appends one record per identified device, ordered from TDI (position 1)
// to TDO, and stores whether the KD4 and NW2P processor TAPs were seen
// (chain_scan_flags.h).  False when the play failed (its own message),
// when the capture is not one run of 1024 bits ("Failed to readback
// idcode") or when an IDCODE is known nowhere (the csv message); `error`
// then holds the reason.  Takes the cable hold before it touches the shared
// engine: while another thread's command holds the cable it changes nothing
// and fails with PRG-9520.
bool GetChainInfo(std::vector<cfg::ChainInfo>& devices, std::string& error, int cable);

// Cuts a capture, the first captured bit first, as GetChainInfo does after
// its play (exposed for tests).
bool ParseChainCapture(const std::string& captured, std::vector<cfg::ChainInfo>& devices, std::string& error);
