// Short questions to a device over JTAG: which device is at a chain
// position, and whether it reports configuration done.
#pragma once

#include <tcl.h>

#include <cstdint>
#include <string>

struct ChainInfo;
class LineRunner;
class ChipType;

// Reads the chain on `cable` (chain_scan.h) and picks the device at the
// position (the first device without one).  True with `idcode` and `name`
// set when the device database names it; false when the chain is empty or
// unreadable, the IDCODE is unknown, or the position is not on the chain
// (PRG-8000 "Total dev: <t>, current dev: <c>, bigger than real: <n>").
bool CheckChainPosition(Tcl_Interp* interp, std::string& name, uint32_t& idcode, int cable,
                        const ChainInfo* position);

// The checks and reads below hold the cable from resetting the engine (or
// emptying the streams) until they have read their answer; with the cable
// held by another thread they give false with PRG-9520, playing nothing.

// Plays the status-register check (IR 0x20, bit 26 must be 1) with
// "program -mode svf -spd 1" (" -cable <n>" for n != 0, RUN messages
// hidden); true when the play and its compare passed.
bool CheckDoneReg(Tcl_Interp* interp, int cable, const ChainInfo* position);
// The same for a KV9100 device: its status 0 (IR 0x46), bit 31.
bool CheckDoneRegKv9100(Tcl_Interp* interp, int cable, const ChainInfo* position, const ChipType& chip);

// Plays a fixed 16-bit data-register scan from the vector stream with
// "program  -spd 4 -cable <n>" and reads the captured TDO character 37.
// True when more than 38 characters were captured and character 37 is
// '0'; false otherwise, and when the play fails.
bool CheckDoneRegVec(Tcl_Interp* interp, int cable);
// The same, the play evaluated by `run` (its interpreter, its filters).
bool CheckDoneRegVec(const LineRunner& run, int cable);

// The device's 32-bit USERCODE as '0'/'1' text, most significant first,
// read with its family's "read_usercode0" (else "read_usercode") through a
// recorded SVF program; false when the device is not found, has no such
// instruction (PRG-8000 "Get usercode command failed from <name>."), the
// play fails or the read-back is not one run of 32 bits.
bool ReadUsercodeBits(Tcl_Interp* interp, std::string& bits, int cable, const ChainInfo* position);
// The top byte of the USERCODE as two upper-case hex digits ("5A").  With
// the cable held elsewhere: "00" and false, without a message.
bool ReadUsercode(Tcl_Interp* interp, std::string& version, int cable);
