// Small text helpers of the register model.
#pragma once

#include <string>

#include "ui/text_compare.h"

namespace cfg {

// Replaces the first {} placeholder of `format` by `arg`.
inline std::string FillBraces(const std::string& format, const std::string& arg) {
  const size_t pos = format.find("{}");
  if (pos == std::string::npos) return format;
  std::string out;
  out.reserve(format.size() + arg.size());
  out.append(format, 0, pos);
  out += arg;
  out.append(format, pos + 2, std::string::npos);
  return out;
}

}  // namespace cfg
