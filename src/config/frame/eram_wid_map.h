// The embedded-RAM slice tables of the NW2-class, KV9000, KV7000 and MZ6
// dies: slice names ("eram_slice_x<X>y<Y>") and the WIDs of their two
// halves, one table per device class.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class ChipType;

// Slice name -> WID of its first half (even; the second half is WID + 1).
using EramNameWidMap = std::map<std::string, int32_t>;
// WID -> half-slice name (the slice name + "_0" or "_1").
using EramWidMap = std::map<uint32_t, std::string>;

// Each builder leaves exactly its device's table in the map.
void InitNw2EramWidMap(EramNameWidMap& map);
void InitNW2A100PEramWidMap(EramNameWidMap& map);
void InitNW2P35EramWidMap(EramNameWidMap& map);
void InitNW2A400EramWidMap(EramNameWidMap& map);
void InitNW2A60EramWidMap(EramNameWidMap& map);
void InitKV9000EramWidMap(EramNameWidMap& map);
void InitKV7000EramWidMap(EramNameWidMap& map);
void InitMZ6EramWidMap(EramNameWidMap& map);

// w -> name + "_0" and w + 1 -> name + "_1" for every entry, in name order.
void DeriveEramWidMap(const EramNameWidMap& names, EramWidMap& wids);
// Empties both maps, fills them with the chip's table (the first of NW2A100;
// NW2A400, NW2A180, NW2A90; NW2A60; KV9000; NW2P100; KV7000; NW2P35; MZ6
// whose die flag is set) and gives true; PRG-8000 "Eram wid map haven't
// support for Device <name>" and false for any other device.
bool GetEramWidMap(const ChipType& chip, EramNameWidMap& names, EramWidMap& wids);
