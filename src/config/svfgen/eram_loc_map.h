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

// The WID/location map of a bitstream's own device (from its header, or
// from the IDCODE of an image), read from its frames.  False after PRG-8000
// "Input bitstream doesn`t contain eram value, please check" when it carries
// no ERAM contents, after the builder's message, or without a message for a
// device of none of the families above (nor TR9) or a file that cannot be
// read (the reader reports).
bool CheckEramInBitstream(const std::string& bit_file, EramWidLocMap& wid_loc);
