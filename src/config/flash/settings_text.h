// Number conversions of the settings readers.  Each takes the whole text
// (white space around it allowed) and on failure gives the conversion's
// error text instead of throwing.
#pragma once

#include <cstdint>
#include <string>

namespace cfg {

// Unsigned decimal: "invalid stoul argument" / "stoul argument out of range".
bool ParseUnsignedText(const std::string& text, uint32_t& value, std::string& error);
// Signed decimal: "invalid stoi argument" / "stoi argument out of range".
bool ParseIntText(const std::string& text, int32_t& value, std::string& error);
// Decimal floating point: "invalid stof argument" / "stof argument out of range".
bool ParseFloatText(const std::string& text, float& value, std::string& error);

}  // namespace cfg
