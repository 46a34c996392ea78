// Helpers of the lower floors as the vector generators use them on
// bitstream lines.
#pragma once

#include <string>
#include <vector>

#include "arch/open_constants.h"
#include "config/cfgreg/device_caps.h"
#include "bits/bit_text.h"
#include "config/vecgen/bit_lines.h"
#include "ui/text_compare.h"

// The feature code of bitstream lines (only the first characters of a data
// line can hold it).
inline std::string GetFeatureCode(const BitLines& lines, const ChipType& chip) {
  std::vector<std::string> heads;
  heads.reserve(lines.size());
  for (const BitLine& l : lines) heads.push_back(l.IsPacked() ? l.Substr(0, 256) : l.text());
  return GetFeatureCode(heads, chip);
}

// Whether the header of bitstream lines has a "Feature code" line.  Without
// one the image carries no feature row: bit_to_bin's file and the flash SVF
// have none, and the flash roads put none in front of the image either.
inline bool HasFeatureCodeLine(const BitLines& lines) {
  for (const BitLine& l : lines)
    if (!l.IsPacked() && ContainsNoCase(l.text(), "Feature code")) return true;
  return false;
}

inline uint32_t HexStrToIntValue(const std::string& text) { return HexStrToInt(text); }
