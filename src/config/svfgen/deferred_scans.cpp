/*
 * Lets an SVF line list carry a short placeholder for a statement that is written later. Defer
 * keeps the writer in deferred_ and returns a mark byte with its index, which the caller puts in
 * the list. Materialize then runs the writers in list order and puts their text, split at
 * newlines, in place of the placeholders.
 */
#include "config/svfgen/svf_file_gen.h"

namespace {
constexpr char kMark = '\x01';
}

namespace cfg {

std::string SvfFileGen::Defer(DeferredWriter writer) {
  deferred_.push_back(std::move(writer));
  return std::string(1, kMark) + std::to_string(deferred_.size() - 1);
}

const SvfFileGen::DeferredWriter* SvfFileGen::Deferred(const std::string& line) const {
  if (line.size() < 2 || line[0] != kMark) return nullptr;
  size_t index = 0;
  for (size_t i = 1; i < line.size(); ++i) {
    if (line[i] < '0' || line[i] > '9') return nullptr;
    index = index * 10 + static_cast<size_t>(line[i] - '0');
  }
  return index < deferred_.size() ? &deferred_[index] : nullptr;
}

bool SvfFileGen::Materialize(SvfLineList& svf) const {
  if (deferred_.empty()) return true;
  SvfLineList out;
  out.reserve(svf.size());
  for (std::string& line : svf) {
    const DeferredWriter* w = Deferred(line);
    if (!w) {
      out.push_back(std::move(line));
      continue;
    }
    std::string text;
    if (!(*w)([&](const char* p, size_t n) {
          text.append(p, n);
          return true;
        }))
      return false;
    size_t at = 0;
    for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) out.push_back(text.substr(at, nl - at));
    // Text after the last newline still becomes a line, while a closing newline adds no empty one.
    if (at < text.size()) out.push_back(text.substr(at));
  }
  svf = std::move(out);
  return true;
}

}  // namespace cfg
