#include "config/svf/chain_info.h"

ChainInfo::ChainInfo(int devices, int current) : device_count(devices), level(current) {
  if (devices > 0) bypass_vec.assign(static_cast<size_t>(devices), kDefaultBypassInstr);
}

ChainInfo::ChainInfo(int devices, int current, const std::string& bypass) : ChainInfo(devices, current) {
  if (bypass.empty()) return;
  bypass_vec.clear();
  std::string piece;
  for (char c : bypass) {
    if (c == '_') {
      bypass_vec.push_back(piece);
      piece.clear();
    } else {
      piece.push_back(c);
    }
  }
  if (!piece.empty()) bypass_vec.push_back(piece);
}

ChainSplit SplitChain(int level, const std::vector<std::string>& bypass_vec) {
  ChainSplit split;
  int k = static_cast<int>(bypass_vec.size());
  if (level < 1 || k < level) return split;
  split.zeros_before.assign(static_cast<size_t>(level - 1), '0');
  for (int i = 0; i < level - 1; ++i) split.instr_before += bypass_vec[static_cast<size_t>(i)];
  split.zeros_after.assign(static_cast<size_t>(k - level), '0');
  for (int i = level; i < k; ++i) split.instr_after += bypass_vec[static_cast<size_t>(i)];
  return split;
}

ChainSplit SplitChainPosition(ChainInfo& chain) {
  if (chain.device_count < 0 || static_cast<int>(chain.bypass_vec.size()) != chain.device_count) {
    chain.bypass_vec.assign(static_cast<size_t>(chain.device_count > 0 ? chain.device_count : 0), kDefaultBypassInstr);
  }
  return SplitChain(chain.level, chain.bypass_vec);
}

bool SplitBypassByLevel(int level, const std::vector<std::string>& bypass_vec, std::string& tdr, std::string& tir,
                        std::string& hdr, std::string& hir) {
  if (level < 1 || bypass_vec.size() < static_cast<size_t>(level)) return false;
  const ChainSplit s = SplitChain(level, bypass_vec);
  tdr = s.zeros_before;
  tir = s.instr_before;
  hdr = s.zeros_after;
  hir = s.instr_after;
  return true;
}
