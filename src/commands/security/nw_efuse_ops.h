// JTAG operations on the eFuse array of an NW-family device, built in the
// JTAG engine from an NwEfuseInfo map and played with "program -mode svf":
// the lock check, the read of every field, programming, key programming and
// the key lock.
#pragma once

#include <tcl.h>

#include <string>

#include "commands/efusemap/nw_efuse_map.h"

class ChipType;

// True when the check ran and the lock name is one of the three; `locked`
// then tells whether that lock is set.
bool CheckNwEfuseLock(Tcl_Interp* interp, const std::string& lock, bool& locked, NwEfuseInfo& map, int cable);
// Reads every field that has read instructions into the map's values.
bool ReadNwEfuse(Tcl_Interp* interp, NwEfuseInfo& map, int cable, int speed);
// Programs the fields of the map that hold a value (at speed 3).  A DNA or
// key field whose lock is set, or whose lock cannot be read, is refused; a
// run that programs no field plays nothing and fails.
bool ProgramNwEfuse(Tcl_Interp* interp, NwEfuseInfo& map, int cable, int speed);
bool NWProgramEncryptKey(Tcl_Interp* interp, const std::string& key, std::string& message, const ChipType& chip,
                         int cable);
bool NwSetEfuseKeyLock(Tcl_Interp* interp, const std::string& lock, NwEfuseInfo& map, int cable);
