#include "bits/path_check.h"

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
  for (size_t i = 1; i < path.size(); ++i) {
    if ((static_cast<unsigned char>(path[i - 1]) & 0x80) && (static_cast<unsigned char>(path[i]) & 0x80)) {
      const std::string text = "File path: " + path + " invalid, please modify to correct English path";
      ReportMessage(MSG_PRG, 8000, text.c_str());
      return true;
    }
  }
  return false;
}
