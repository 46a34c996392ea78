/*
 * Reads the process's memory figures from Linux procfs, and orders texts such as "10ns" by number
 * before unit.
 */
#include "commands/regutil/regutil.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>

void GetProcessMemoryUsage(int64_t& used, int64_t& reserved, int64_t& peak) {
  used = reserved = peak = 0;
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    long long kb = 0;
    // Whole MiB, rounded down: 2047 kB gives 1. A figure whose line is absent stays 0.
    if (std::sscanf(line, "VmRSS: %lld kB", &kb) == 1) used = (kb * 1024) >> 20;
    else if (std::sscanf(line, "VmSize: %lld kB", &kb) == 1) reserved = (kb * 1024) >> 20;
    else if (std::sscanf(line, "VmHWM: %lld kB", &kb) == 1) peak = (kb * 1024) >> 20;
  }
  std::fclose(f);
}

bool SplitValueUnit(const std::string& a, const std::string& b) {
  static const std::regex kValueUnit(R"((-?[\d\.]+)([\D]+))");
  std::smatch ma, mb;
  if (std::regex_match(a, ma, kValueUnit) && std::regex_match(b, mb, kValueUnit)) {
    double va = std::strtod(ma[1].str().c_str(), nullptr);
    double vb = std::strtod(mb[1].str().c_str(), nullptr);
    // "9ns" sorts before "10ns"; equal numbers fall back to the unit text, and texts not both
    // number plus unit compare as plain strings.
    if (va != vb) return va < vb;
    return ma[2].str() < mb[2].str();
  }
  return a < b;
}
