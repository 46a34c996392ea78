// The TDO compare mask of one configuration frame read back from an NW2P100
// die, where some words of some frames must not be compared.
#pragma once

#include <string>

#include "config/frame/frame_address.h"

// 648 hex digits, 8 per frame word, the frame's last word first: a column
// of four minor frames gives 40 "AAAAAAAA", "0000FFFF", 40 "AAAAAAAA";
// minor 26 or 27 alternating "FFFFFFF0"/"0FFFFFFF" pairs around an all-ones
// middle word; every other frame all 'F'.
std::string GetReadbackFrameMask(const cfg::FrameAddress& address);
