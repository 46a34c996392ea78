/*
 * Screens user-given paths by length and byte pattern, and tells whether two names lead to one
 * file. CheckPathLength() tests the length first and returns before IsNonEnglishPath() runs, so a
 * bad path gets a single message. Both OutputNamesInput() overloads ask IsSameFile() about the
 * inputs in turn, stop at the first match and report nothing themselves.
 */
#include "bits/path_check.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "ui/message.h"

bool CheckPathLength(const std::string& path) {
  if (path.size() > kMaxPathLength) {
    const std::string text = "path: " + path + ", size is: " + std::to_string(path.size()) +
                             ", bigger than max length " + std::to_string(kMaxPathLength);
    ReportMessage(MSG_PRG, 8000, text.c_str());
    return false;
  }
  return !IsNonEnglishPath(path);
}

bool IsNonEnglishPath(const std::string& path) {
  // Starts at 1 to look back at the previous byte, so empty and one-byte paths pass.
  for (size_t i = 1; i < path.size(); ++i) {
    if ((static_cast<unsigned char>(path[i - 1]) & 0x80) && (static_cast<unsigned char>(path[i]) & 0x80)) {
      const std::string text = "File path: " + path + " invalid, please modify to correct English path";
      ReportMessage(MSG_PRG, 8000, text.c_str());
      return true;
    }
  }
  return false;
}

bool IsSameFile(const std::string& a, const std::string& b) {
  // OutputFile::Open() relies on this: its default empty input blocks no target.
  if (a.empty() || b.empty()) return false;
  struct stat sa, sb;
  const bool has_a = ::stat(a.c_str(), &sa) == 0, has_b = ::stat(b.c_str(), &sb) == 0;
  if (has_a && has_b) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  // At least one is missing: the same name, however it is written.
  std::error_code ea, eb;
  const std::filesystem::path pa = std::filesystem::weakly_canonical(a, ea);
  const std::filesystem::path pb = std::filesystem::weakly_canonical(b, eb);
  // When either name cannot be resolved, just the identical spelling counts as the same file.
  if (ea || eb) return a == b;
  return pa == pb;
}

bool OutputNamesInput(const std::string& output, std::initializer_list<std::string> inputs) {
  for (const std::string& in : inputs)
    if (IsSameFile(output, in)) return true;
  return false;
}

bool OutputNamesInput(const std::string& output, const std::vector<std::string>& inputs) {
  for (const std::string& in : inputs)
    if (IsSameFile(output, in)) return true;
  return false;
}
