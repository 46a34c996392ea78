/*
 * Builds and edits the list of bypass instructions that describes a JTAG chain, one entry per TAP,
 * and cuts it into the parts before and after a target. Entry `level` sits at index level - 1
 * throughout, and device_count has to grow with the list. ReplaceTarget does the edit behind
 * MakeBypassList and SetChainBypassEntry, which the chain builders and GetBypassIr call.
 * SplitMultiTapEntries instead expands entries already written as runs of ones, and GeneratorChain
 * relies on it.
 */
#include "config/svf/chain_info.h"

#include "arch/chip_type.h"
#include "config/svf/chain_scan_flags.h"

namespace {

constexpr const char* kQuadTapPattern = "11111111_1111_1111_11111";
constexpr const char* kDualTapPattern = "11111111_11111";

std::string JoinBypass(const std::vector<std::string>& list) {
  std::string text;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) text += '_';
    text += list[i];
  }
  return text;
}

// Puts the pieces of `pattern` in place of the target's entry. With two default devices, level 2
// and the four-piece pattern, the list becomes 8, 8, 4, 4 and 5 ones and device_count goes from 2
// to 5. The level needs no change because the first piece lands on the target's old index.
std::string ReplaceTarget(int& device_count, int level, std::vector<std::string>& list, const std::string& pattern) {
  if (list.empty() && device_count > 0) list.assign(static_cast<size_t>(device_count), kDefaultBypassInstr);
  if (level < 1 || static_cast<size_t>(level) > list.size()) return JoinBypass(list);
  std::vector<std::string> pieces;
  size_t start = 0;
  // The piece is stored before the test for the end, so the text after the last '_' is kept and a
  // pattern without '_' gives one piece.
  for (;;) {
    const size_t at = pattern.find('_', start);
    pieces.push_back(pattern.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  // One piece takes the place of the removed entry, so only the others add to the count.
  device_count += static_cast<int>(pieces.size()) - 1;
  // erase returns the position after the removed entry, or end() for the last one, so the insert
  // fills the same gap in both cases.
  const auto at = list.erase(list.begin() + (level - 1));
  list.insert(at, pieces.begin(), pieces.end());
  return JoinBypass(list);
}

// Count, level and list of `chain` (one device at level 1 when null).
ChainInfo StartChain(const ChainInfo* chain) {
  ChainInfo out;
  if (!chain) return out;
  out.device_count = chain->device_count;
  out.level = chain->level;
  // A negative count is taken as 0 below, because its cast to size_t would ask for a huge list.
  if (!chain->bypass_vec.empty())
    out.bypass_vec = chain->bypass_vec;
  else
    out.bypass_vec.assign(static_cast<size_t>(chain->device_count > 0 ? chain->device_count : 0), kDefaultBypassInstr);
  return out;
}

}  // namespace

ChainInfo::ChainInfo(int devices, int current) : device_count(devices), level(current) {
  if (devices > 0) bypass_vec.assign(static_cast<size_t>(devices), kDefaultBypassInstr);
}

// Two '_' in a row give an empty entry, while one at the end adds none. device_count stays as
// given even if the text has another number of pieces; SplitChainPosition replaces such a list by
// defaults.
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

// For entries of 8, 4, 4 and 5 ones and level 2, the part before is "0" with 8 ones and the part
// after is "00" with 4 + 5 = 9 ones.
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
  // Tested here because SplitChain returns four empty texts both for a bad level and for a valid
  // chain of one device.
  if (level < 1 || bypass_vec.size() < static_cast<size_t>(level)) return false;
  const ChainSplit s = SplitChain(level, bypass_vec);
  tdr = s.zeros_before;
  tir = s.instr_before;
  hdr = s.zeros_after;
  hir = s.instr_after;
  return true;
}

std::string MakeBypassList(int& device_count, int level, std::vector<std::string>& bypass_vec) {
  return ReplaceTarget(device_count, level, bypass_vec, Kd4McuOnChain() ? kQuadTapPattern : kDefaultBypassInstr);
}

std::string SetChainBypassEntry(int& device_count, int level, std::vector<std::string>& bypass_vec, bool force) {
  return ReplaceTarget(device_count, level, bypass_vec,
                       (force || Nw2pMcuOnChain()) ? kDualTapPattern : kDefaultBypassInstr);
}

void SplitMultiTapEntries(std::vector<std::string>& list, int& level, int& device_count) {
  std::vector<std::string> rebuilt;
  // Entries are compared with the level as it came in, since `level` moves during the loop and
  // would make later entries look as if they stood before the target.
  const int given_level = level;
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string& e = list[i];
    // The target's own entry does not count as before, so the level stays on its first piece. With
    // level 2 and a list of 21 ones and 8 ones, the level becomes 5 and device_count goes from 2
    // to 5.
    const bool before = static_cast<int>(i) + 1 < given_level;
    size_t added = 0;
    if (e == std::string(kQuadTapOnes, '1')) {
      for (const char* p : {"11111111", "1111", "1111", "11111"}) rebuilt.emplace_back(p);
      added = 3;
    } else if (e == std::string(kDualTapOnes, '1')) {
      rebuilt.emplace_back("11111111");
      rebuilt.emplace_back("11111");
      added = 1;
    } else {
      rebuilt.push_back(e);
    }
    if (before) level += static_cast<int>(added);
    device_count += static_cast<int>(added);
  }
  list = std::move(rebuilt);
}

std::string GeneratorChain(const ChipType& chip, bool list_given, int& device_count, int& level,
                           std::vector<std::string>& list, bool* mcu_on) {
  const bool quad = FamilyRowOf(chip).ps_tap, dual = FamilyRowOf(chip).processor_tap;
  if (mcu_on) *mcu_on = false;
  if (!quad && !dual) {
    // Another target's chain is every device's default instruction, unless
    // the list gives a die of several TAPs beside it as one entry of ones:
    // its TAPs are counted then.
    bool wide = false;
    for (size_t i = 0; list_given && i < list.size(); ++i) {
      const std::string& e = list[i];
      wide = wide || (static_cast<int>(i) != level - 1 && e.find_first_not_of('1') == std::string::npos &&
                      (e.size() == kQuadTapOnes || e.size() == kDualTapOnes));
    }
    // An empty result leaves the count, level and list unchanged. The count must match the list,
    // as the split only adds to it.
    if (!wide || static_cast<size_t>(device_count) != list.size()) return {};
    SplitMultiTapEntries(list, level, device_count);
    return JoinBypass(list);
  }
  if (!list_given) {
    // Whatever the list held is overwritten. For a quad target with count 3 and level 2, the
    // entries are 8, 21 and 8 ones, which the split below turns into six entries with the level
    // still 2.
    list.assign(static_cast<size_t>(device_count > 0 ? device_count : 0), kDefaultBypassInstr);
    if (quad && level >= 1 && static_cast<size_t>(level) <= list.size())
      list[static_cast<size_t>(level - 1)] = std::string(kQuadTapOnes, '1');
  }
  // Read before the split, which breaks the 13 ones into 8 and 5 and so removes the entry tested
  // here.
  if (mcu_on && dual && level >= 1 && static_cast<size_t>(level) <= list.size())
    *mcu_on = list[static_cast<size_t>(level - 1)] == std::string(kDualTapOnes, '1');
  SplitMultiTapEntries(list, level, device_count);
  return JoinBypass(list);
}

// Despite the name, the target can become four entries, since the edit is the one of
// MakeBypassList. The edit updates the fields of `out` by reference, so its returned text is not
// needed.
ChainInfo MakeDualTapChain(const ChainInfo* chain) {
  ChainInfo out = StartChain(chain);
  MakeBypassList(out.device_count, out.level, out.bypass_vec);
  return out;
}

ChainInfo MakeDaisyChainBypass(const ChainInfo* chain, bool force) {
  ChainInfo out = StartChain(chain);
  SetChainBypassEntry(out.device_count, out.level, out.bypass_vec, force);
  return out;
}

// The ps_tap test comes first and wins if a family row sets both flags. For other chips the bypass
// entries of `chain` are not carried over.
std::optional<ChainInfo> GetScanChainForDevice(const ChipType& chip, const ChainInfo* chain) {
  if (FamilyRowOf(chip).ps_tap) return MakeDualTapChain(chain);
  if (FamilyRowOf(chip).processor_tap) return MakeDaisyChainBypass(chain, false);
  if (!chain) return std::nullopt;
  return ChainInfo(chain->device_count, chain->level);
}

// Edits a chain of this one chip, whose empty list ReplaceTarget fills first. The entries are
// joined again here because the returned text has '_' between them; four TAPs give 8 + 4 + 4 + 5 =
// 21 bits.
std::string GetBypassIr(const ChipType& chip) {
  int count = 1;
  std::vector<std::string> list;
  if (FamilyRowOf(chip).ps_tap)
    MakeBypassList(count, 1, list);
  else if (FamilyRowOf(chip).processor_tap)
    SetChainBypassEntry(count, 1, list, false);
  else
    return kDefaultBypassInstr;
  std::string bits;
  for (const std::string& entry : list) bits += entry;
  return bits;
}
