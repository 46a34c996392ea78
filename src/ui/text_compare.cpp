// Case-insensitive text comparison in the C locale and letter-case copies.
#include "ui/text_compare.h"

#include <cctype>

namespace {

// The cast matters where char is signed: a byte above 0x7F would reach std::tolower as a negative
// value, which is undefined behaviour.
inline int Lower(char c) { return std::tolower(static_cast<unsigned char>(c)); }

}  // namespace

bool IsEqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool IsOneOfNoCase(std::string_view text, std::initializer_list<const char*> words) {
  // Each word becomes a string_view up to its terminating zero, so null pointers are not allowed;
  // an empty list matches nothing.
  for (const char* w : words)
    if (IsEqualNoCase(text, w)) return true;
  return false;
}

bool ContainsNoCase(std::string_view haystack, std::string_view needle) {
  if (haystack.size() < needle.size()) return false;
  // The size check above keeps this from wrapping. For "bit" in "x.bit", last is 2, so starts 0 to
  // 2 are tried.
  const size_t last = haystack.size() - needle.size();
  for (size_t p = 0; p <= last; ++p) {
    size_t k = 0;
    while (k < needle.size() && Lower(haystack[p + k]) == Lower(needle[k])) ++k;
    // A match at the end of the haystack (only an empty needle can sit
    // there) does not count.
    if (k == needle.size()) return p != haystack.size();
  }
  return false;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && IsEqualNoCase(text.substr(0, prefix.size()), prefix);
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  // The length test comes first: with a longer suffix the subtraction would wrap and substr would
  // throw.
  return text.size() >= suffix.size() && IsEqualNoCase(text.substr(text.size() - suffix.size()), suffix);
}

std::string ToLowerText(std::string_view text) {
  std::string out(text);
  // ToLowerChar folds by ASCII range, whatever the locale.
  for (char& c : out) c = ToLowerChar(c);
  return out;
}

std::string ToUpperText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToUpperChar(c);
  return out;
}
