// Case-insensitive text comparison in the C locale.
#include "ui/text_compare.h"

#include <cctype>

namespace {

inline int Lower(char c) { return std::tolower(static_cast<unsigned char>(c)); }

}  // namespace

bool IsEqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool ContainsNoCase(std::string_view haystack, std::string_view needle) {
  if (haystack.size() < needle.size()) return false;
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
