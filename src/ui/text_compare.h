// Case-insensitive comparison of names (ASCII letters only fold).
#pragma once

#include <string_view>

// Same length and equal characters after tolower.
bool IsEqualNoCase(std::string_view a, std::string_view b);
// The needle occurs in the haystack, characters compared after tolower;
// an empty needle is found in every non-empty haystack.
bool ContainsNoCase(std::string_view haystack, std::string_view needle);
