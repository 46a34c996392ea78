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
// One text per cable, in cable-index order: "USB cable is connected" for a
// usable cable (one entry for the hardware server), "Unknown cable" for
// another USB device.  The device on a cable's chain is not named yet.
void GetCableList(std::vector<std::string>& list, Tcl_Interp* interp, const ChainInfo* position);
