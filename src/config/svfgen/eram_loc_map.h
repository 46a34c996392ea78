// Where the embedded RAM blocks of the older flash families sit: their WIDs
// are stored in the configuration frames, at fixed offsets per column.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "config/svfgen/bit_content.h"

class ChipType;

using EramWidLocMap = std::map<int32_t, std::string>;  // WID -> "x6y2_0"
using EramLocWidMap = std::map<std::string, int32_t>;  // location -> WID

// QV3, then TR8, then KV4030 (a TR9 reaches the KV4030 builder and is
// refused there); PRG-8000 "Get eram wid & loc mapping not support current
// device." and false for any other device.
bool GetEramWidLocMap(const ChipType& chip, const PartialBitContent& content, EramWidLocMap& wid_loc,
                      EramLocWidMap& loc_wid);
