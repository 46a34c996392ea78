/*
 * Converts the text of settings values to numbers without throwing. Each converter trims the text,
 * checks it and writes `value` only on success, so a default placed there beforehand survives a
 * failure. The integer converters share one number parser and differ in range; the float converter
 * checks the characters itself before calling strtof.
 */
#include "config/flash/settings_text.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "ui/cmd_options.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace cfg {

bool ParseUnsignedText(const std::string& text, uint32_t& value, std::string& error) {
  const std::string s = TrimText(text);
  long long v = 0;
  std::string why;
  // A leading "+" is taken, as the settings files have always had it.
  const std::string digits = !s.empty() && s[0] == '+' ? s.substr(1) : s;
  if (!ParseNumberText(digits, NumberRange::Between(0, std::numeric_limits<uint32_t>::max()), v, why)) {
    // An empty text is shown as "" so that the message does not begin with a bare colon.
    error = (s.empty() ? std::string("\"\"") : s) + ": " + why;
    return false;
  }
  value = static_cast<uint32_t>(v);
  return true;
}

bool ParseIntText(const std::string& text, int32_t& value, std::string& error) {
  const std::string s = TrimText(text);
  long long v = 0;
  std::string why;
  const NumberRange range =
      NumberRange::Between(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
  if (!ParseNumberText(s, range, v, why)) {
    error = (s.empty() ? std::string("\"\"") : s) + ": " + why;
    return false;
  }
  value = static_cast<int32_t>(v);
  return true;
}

void ReportSettingsNumber(const std::string& file, const std::string& name, const std::string& error) {
  const std::string detail = name + " " + error;
  ReportMessage(MSG_PRG, 8001, file.c_str(), detail.c_str());
}

bool ParseFloatText(const std::string& text, float& value, std::string& error) {
  const std::string s = TrimText(text);
  // Plain decimal numbers only: no hex floats, infinities or NaNs.
  bool digit = false;
  // strtof alone would accept "0x1p3", "inf" and "nan"; their letters stop them here.
  for (char c : s) {
    const bool is_digit = c >= '0' && c <= '9';
    digit = digit || is_digit;
    if (!is_digit && c != '.' && c != '-' && c != '+' && c != 'e' && c != 'E') {
      error = s + ": not a decimal number";
      return false;
    }
  }
  if (!digit) {
    error = s + ": not a decimal number";
    return false;
  }
  // strtof does not clear errno, so an old ERANGE would otherwise fail a good number.
  errno = 0;
  char* end = nullptr;
  const float v = std::strtof(s.c_str(), &end);
  // Catches what the character test lets through: "e5" converts nothing, and "1.5.2" stops at the
  // second point.
  if (end == s.c_str() || *end != '\0') {
    error = s + ": not a decimal number";
    return false;
  }
  if (errno == ERANGE || !std::isfinite(v)) {
    error = s + ": out of the range of a float";
    return false;
  }
  value = v;
  return true;
}

}  // namespace cfg
