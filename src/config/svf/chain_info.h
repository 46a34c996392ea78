// A target's position in a JTAG daisy chain.
//
// Position 1 is the device nearest TDI (its instruction ends up at the most
// significant end of a composed scan); the devices after `level` form the
// header (shifted first), those before it the trailer.
#pragma once

#include <string>
#include <vector>

struct ChainInfo {
  int device_count = 1;
  int level = 1;                        // counted from 1
  std::vector<std::string> bypass_vec;  // one bypass instruction per device, MSB first

  ChainInfo() : ChainInfo(1, 1) {}
  // Every device gets the bypass instruction "11111111".
  ChainInfo(int devices, int current);
  // The text is split at '_' (an empty text behaves as the form above).
  ChainInfo(int devices, int current, const std::string& bypass);
};

inline constexpr const char* kDefaultBypassInstr = "11111111";

// The four texts of a chain position: zeros and instructions before and
// after `level` (all empty when the list is shorter than `level`).
struct ChainSplit {
  std::string zeros_before;
  std::string instr_before;
  std::string zeros_after;
  std::string instr_after;
};

// Replaces a bypass list that does not hold exactly device_count entries by
// device_count default instructions, then splits the chain.
ChainSplit SplitChainPosition(ChainInfo& chain);
ChainSplit SplitChain(int level, const std::vector<std::string>& bypass_vec);

// The four chain texts of `level` (TDR = zeros before, TIR = instructions
// before, HDR = zeros after, HIR = instructions after); false, outputs
// untouched, when the list is shorter than `level` (or `level` < 1).
bool SplitBypassByLevel(int level, const std::vector<std::string>& bypass_vec, std::string& tdr, std::string& tir,
                        std::string& hdr, std::string& hir);
