#include "config/flash/settings_text.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include "ui/text_compare.h"

namespace cfg {

namespace {

bool AllDigits(const std::string& s, size_t from) {
  if (from >= s.size()) return false;
  for (size_t i = from; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

}  // namespace

bool ParseUnsignedText(const std::string& text, uint32_t& value, std::string& error) {
  const std::string s = TrimText(text);
  const size_t from = !s.empty() && s[0] == '+' ? 1 : 0;
  if (!AllDigits(s, from)) {
    error = "invalid stoul argument";
    return false;
  }
  uint64_t v = 0;
  for (size_t i = from; i < s.size(); ++i) {
    v = v * 10 + static_cast<uint64_t>(s[i] - '0');
    if (v > std::numeric_limits<uint32_t>::max()) {
      error = "stoul argument out of range";
      return false;
    }
  }
  value = static_cast<uint32_t>(v);
  return true;
}

bool ParseIntText(const std::string& text, int32_t& value, std::string& error) {
  const std::string s = TrimText(text);
  const bool negative = !s.empty() && s[0] == '-';
  const size_t from = !s.empty() && (s[0] == '-' || s[0] == '+') ? 1 : 0;
  if (!AllDigits(s, from)) {
    error = "invalid stoi argument";
    return false;
  }
  int64_t v = 0;
  for (size_t i = from; i < s.size(); ++i) {
    v = v * 10 + (s[i] - '0');
    if (v > int64_t{std::numeric_limits<int32_t>::max()} + 1) {
      error = "stoi argument out of range";
      return false;
    }
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min()) {
    error = "stoi argument out of range";
    return false;
  }
  value = static_cast<int32_t>(v);
  return true;
}

bool ParseFloatText(const std::string& text, float& value, std::string& error) {
  const std::string s = TrimText(text);
  // Plain decimal numbers only: no hex floats, infinities or NaNs.
  bool digit = false;
  for (char c : s) {
    const bool is_digit = c >= '0' && c <= '9';
    digit = digit || is_digit;
    if (!is_digit && c != '.' && c != '-' && c != '+' && c != 'e' && c != 'E') {
      error = "invalid stof argument";
      return false;
    }
  }
  if (!digit) {
    error = "invalid stof argument";
    return false;
  }
  errno = 0;
  char* end = nullptr;
  const float v = std::strtof(s.c_str(), &end);
  if (end == s.c_str() || *end != '\0') {
    error = "invalid stof argument";
    return false;
  }
  if (errno == ERANGE || !std::isfinite(v)) {
    error = "stof argument out of range";
    return false;
  }
  value = v;
  return true;
}

}  // namespace cfg
