// Number conversions of the settings readers.  Each takes the whole text
// (white space around it allowed) and on failure gives an error text
// instead of throwing.
#pragma once

#include <cstdint>
#include <string>

namespace cfg {

// Unsigned decimal (0 to 2^32 - 1, a "+" allowed), signed decimal (32
// bits) and decimal floating point.  `error` on failure: the text and what
// is wrong with it ("99999999999: out of range 0 to 4294967295").
bool ParseUnsignedText(const std::string& text, uint32_t& value, std::string& error);
bool ParseIntText(const std::string& text, int32_t& value, std::string& error);
bool ParseFloatText(const std::string& text, float& value, std::string& error);
// PRG-8001 "<file> <name> <error>" for a number of a settings file that
// did not convert (`name`: the key or list that holds it).
void ReportSettingsNumber(const std::string& file, const std::string& name, const std::string& error);

}  // namespace cfg
