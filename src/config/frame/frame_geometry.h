// Frame count and frame length of the older device families.
#pragma once

#include <cstdint>
#include <string>

class ChipType;

// True with both values for QV3, TR6, KV4030, TR7/TR8, MZ5, TR9L25 and
// TR9LF0 (tested in that order); else PRG-8000 "<tag>: Unkown chip type
// <device>" and false, outputs untouched.
bool GetFrameGeometry(const ChipType& chip, uint32_t& frame_count, uint32_t& frame_bits, const std::string& tag);
