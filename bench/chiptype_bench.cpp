// ChipType construction cost: builds descriptors from device names, part
// numbers and package names (the mix the commands use) and prints the time
// per construction.  Run by hand: chiptype_bench [count]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "arch/chip_type.h"

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::atol(argv[1]) : 10000;
  const std::vector<std::string> names = {"nw2_100",       "tr7_10e",         "TR7LA0CG484BE", "nw2a400sfg900",
                                          "tr6l25",        "NW2A100GSG324I7", "bga256x",       "kd4_90",
                                          "no_such_chip",  "QZTB20BG256",     "mz5_6",         "nw3_106"};
  long true_flags = 0;
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < count; ++i) {
    const ChipType chip(names[static_cast<size_t>(i) % names.size()]);
    true_flags += chip.is_nw_group + chip.is_tr_group + chip.is_kv9000_group;
  }
  const auto end = std::chrono::steady_clock::now();
  const double us = std::chrono::duration<double, std::micro>(end - start).count();
  std::printf("ChipType constructions: %ld\n", count);
  std::printf("total: %.1f ms, per construction: %.2f us (checksum %ld)\n", us / 1000.0, us / count, true_flags);
  return 0;
}
