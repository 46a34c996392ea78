// Short questions to a device over JTAG: which device is at a chain
// position, and whether it reports configuration done.
#pragma once

#include <tcl.h>

#include <cstdint>
#include <string>

struct ChainInfo;

// Reads the chain on `cable` (chain_scan.h) and picks the device at the
// position (the first device without one).  True with `idcode` and `name`
// set when the device database names it; false when the chain is empty or
// unreadable, the IDCODE is unknown, or the position is not on the chain
// (PRG-8000 "Total dev: <t>, current dev: <c>, bigger than real: <n>").
bool CheckChainPosition(Tcl_Interp* interp, std::string& name, uint32_t& idcode, int cable,
                        const ChainInfo* position);

// Plays the status-register check (IR 0x20, bit 26 must be 1) with
// "program -mode svf -spd 1" (" -cable <n>" for n != 0, RUN messages
// hidden); true when the play and its compare passed.
bool CheckDoneReg(Tcl_Interp* interp, int cable, const ChainInfo* position);

// Plays a fixed 16-bit data-register scan from the vector stream with
// "program  -spd 4 -cable <n>" and reads the captured TDO character 37.
// True when the play fails, or when more than 38 characters were captured
// and character 37 is '0'.
bool CheckDoneRegVec(Tcl_Interp* interp, int cable);
