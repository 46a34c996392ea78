// The flash busy poll: an SVF LOOP block that reads the status register
// until the flash's busy bits read 0.
#pragma once

#include <cstdint>
#include <string>

#include "config/svfgen/svf_text.h"

// LOOP, RUNTEST of the wait, the status read, ENDLOOP; the status command
// and busy mask from the flash's record.  The direct form leaves the chain
// skip's first TDI characters out and pads the end with '0' (the read keeps
// its length and its compare); false, after PRG-8000 and with nothing
// appended, when a left-out character is a '1'.
bool GenSpiBusyLoopSvf(SvfLineList& svf, bool bridge, double freq, uint32_t chain_skip, int32_t loops,
                       int32_t wait_us, const std::string& flash);
