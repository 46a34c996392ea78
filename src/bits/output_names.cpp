/*
 * Builds an output name by editing just the part after the last slash or backslash, and appends
 * instead when the edit would give back the input path.
 */
#include "bits/output_names.h"

#include "ui/text_compare.h"

namespace analysis {

namespace {

size_t NameStart(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

std::string ReplaceExtension(const std::string& path, const std::string& ext) {
  const size_t start = NameStart(path);
  const size_t dot = path.rfind('.');
  std::string out;
  // In "d.x/fw" start is 4 and the dot is at 1, in the folder, so ext is appended.
  if (dot != std::string::npos && dot > start) {
    out = path.substr(0, dot) + ext;
  } else {
    out = path + ext;
  }
  if (out == path) out = path + ext;
  return out;
}

std::string ReplaceLastNoCase(const std::string& path, const std::string& from, const std::string& to) {
  const size_t start = NameStart(path);
  const std::string name_lower = ToLowerText(std::string_view(path).substr(start));
  const size_t at = from.empty() ? std::string::npos : name_lower.rfind(ToLowerText(from));
  std::string out;
  if (at == std::string::npos) {
    out = path + to;
  } else {
    // at counts within the name: "a/TEST.VEC" has start 2 and at 4, so the cut is at 6.
    out = path.substr(0, start + at) + to + path.substr(start + at + from.size());
  }
  if (out == path) out = path + to;
  return out;
}

}  // namespace analysis
