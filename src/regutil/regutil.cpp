#include "regutil/regutil.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void GetProcessMemoryUsage(int64_t& used, int64_t& reserved, int64_t& peak) {
  used = reserved = peak = 0;
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    long long kb = 0;
    if (std::sscanf(line, "VmRSS: %lld kB", &kb) == 1) used = (kb * 1024) >> 20;
    else if (std::sscanf(line, "VmSize: %lld kB", &kb) == 1) reserved = (kb * 1024) >> 20;
    else if (std::sscanf(line, "VmHWM: %lld kB", &kb) == 1) peak = (kb * 1024) >> 20;
  }
  std::fclose(f);
}

namespace {

// Splits "<number><unit>": a number of '-'? then digits and dots (at least
// one), then a unit of one or more non-digit characters up to the end.
bool SplitNumberUnit(const std::string& text, double& number, size_t& unit_at) {
  size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  const size_t start = i;
  while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.')) ++i;
  if (i == start) return false;
  size_t split = i;
  if (split == text.size()) {
    // The unit may not be empty: a trailing '.' moves over to it ("1.5.").
    if (text.back() != '.' || split - 1 == start) return false;
    --split;
  }
  for (size_t j = split; j < text.size(); ++j)
    if (text[j] >= '0' && text[j] <= '9') return false;
  // Whole numbers of up to 15 digits (exact in a double) are read here;
  // every table key is compared this way, many times over at start-up.
  if (split - start <= 15 && std::memchr(text.data() + start, '.', split - start) == nullptr) {
    int64_t v = 0;
    for (size_t j = start; j < split; ++j) v = v * 10 + (text[j] - '0');
    number = static_cast<double>(start > 0 ? -v : v);
  } else {
    number = std::strtod(text.substr(0, split).c_str(), nullptr);
  }
  unit_at = split;
  return true;
}

}  // namespace

bool SplitValueUnit(const std::string& a, const std::string& b) {
  double va = 0, vb = 0;
  size_t ua = 0, ub = 0;
  if (SplitNumberUnit(a, va, ua) && SplitNumberUnit(b, vb, ub)) {
    if (va != vb) return va < vb;
    return a.compare(ua, std::string::npos, b, ub, std::string::npos) < 0;
  }
  return a < b;
}

void ToLowerInPlace(std::string& text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

void ToUpperInPlace(std::string& text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}
