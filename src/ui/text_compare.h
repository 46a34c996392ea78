// Small text helpers shared by every layer above: case-insensitive
// comparison of names and trimming of white space.  Only ASCII letters
// fold and only ASCII white space trims; other bytes stay as they are.
//
//   if (EndsWithNoCase(file, ".bit")) ...;   // "a.BIT" too
//   std::string host = TrimText(raw);        // " pc1 \r\n" -> "pc1"
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// Same length and equal characters after tolower.
bool IsEqualNoCase(std::string_view a, std::string_view b);
// The needle occurs in the haystack, characters compared after tolower;
// an empty needle is found in every non-empty haystack.
bool ContainsNoCase(std::string_view haystack, std::string_view needle);
// The text begins / ends with the affix, letter case ignored; the empty
// affix begins and ends every text.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
bool EndsWithNoCase(std::string_view text, std::string_view suffix);
// The text equals one of the words, letter case ignored.
bool IsOneOfNoCase(std::string_view text, std::initializer_list<const char*> words);
// Copies with ASCII letters folded to lower / upper case.
std::string ToLowerText(std::string_view text);
std::string ToUpperText(std::string_view text);
// One character folded the same way.
inline char ToLowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline char ToUpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// White space of the trimming helpers: space, tab, LF, VT, FF, CR.
inline bool IsTrimSpace(char c) { return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t'; }
// The text without white space at either end, as a view into `text`.
inline std::string_view TrimView(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && IsTrimSpace(text[b])) ++b;
  while (e > b && IsTrimSpace(text[e - 1])) --e;
  return text.substr(b, e - b);
}
// The same, as a copy.
inline std::string TrimText(std::string_view text) { return std::string(TrimView(text)); }
