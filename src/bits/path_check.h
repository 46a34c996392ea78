// Checks that every command applies to a user-given file name before it
// opens it: a length limit and plain (single-byte) characters.
#pragma once

#include <string>

inline constexpr size_t kMaxPathLength = 255;

// True when the path may be used.  A path of more than 255 bytes reports
// PRG-8000 "path: <p>, size is: <n>, bigger than max length 255" and gives
// false; otherwise the path must pass IsNonEnglishPath.
bool CheckPathLength(const std::string& path);

// True, after PRG-8000 "File path: <p> invalid, please modify to correct
// English path", when two consecutive bytes both have their top bit set (a
// multi-byte character).  A lone byte above 0x7F passes.
bool IsNonEnglishPath(const std::string& path);
