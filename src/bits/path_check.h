// Checks that every command applies to a user-given file name before it
// opens it: a length limit, plain (single-byte) characters, and that an
// output never names one of the command's inputs.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

inline constexpr size_t kMaxPathLength = 255;

// True when the path may be used.  A path of more than 255 bytes reports
// PRG-8000 "path: <p>, size is: <n>, bigger than max length 255" and gives
// false; otherwise the path must pass IsNonEnglishPath.
bool CheckPathLength(const std::string& path);

// True, after PRG-8000 "File path: <p> invalid, please modify to correct
// English path", when two consecutive bytes both have their top bit set (a
// multi-byte character).  A lone byte above 0x7F passes.
bool IsNonEnglishPath(const std::string& path);

// True when both names stand for the same file: the same file on disk
// (same device and inode, so also through a symbolic or a hard link), or,
// when one of them does not exist yet, the same path once "." and ".."
// and the symbolic links of its existing folders are resolved.  An empty
// name is never the same as another.
bool IsSameFile(const std::string& a, const std::string& b);

// True when `output` names the same file as one of `inputs` (IsSameFile);
// the one check of every command that writes a file next to what it reads.
bool OutputNamesInput(const std::string& output, std::initializer_list<std::string> inputs);
bool OutputNamesInput(const std::string& output, const std::vector<std::string>& inputs);
