// Which download cables are attached, and a display text for each.
#pragma once

#include <tcl.h>

#include <cstdint>
#include <string>
#include <vector>

struct ChainInfo;

// One flag per USB device on the cable interface: 1 for an accepted
// download cable, 0 for another device.  While a command holds the cable:
// PRG-9520 and no entries.
std::vector<uint8_t> ScanUsbCables();
// {1} when a hardware-server host is set, else ScanUsbCables().
std::vector<uint8_t> GetCableIndexList();
// One text per cable, in cable-index order: the name of the device at the
// position on the cable's chain (the first device without one), or "USB
// cable is connected" when none is named, for a usable cable (one entry,
// cable 0, for the hardware server); "Unknown cable" for another USB device.
void GetCableList(std::vector<std::string>& list, Tcl_Interp* interp, const ChainInfo* position);
