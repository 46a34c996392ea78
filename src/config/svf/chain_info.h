// A target's position in a JTAG daisy chain.
//
// Position 1 is the device nearest TDI (its instruction ends up at the most
// significant end of a composed scan); the devices after `level` form the
// header (shifted first), those before it the trailer.
#pragma once

#include <optional>
#include <string>
#include <vector>

class ChipType;

// The most devices a chain option may count (the chain scan reads 1024
// bits, one at least for each device).
constexpr int kMaxChainDevices = 1024;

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

// Dies that bring more than one TAP into the chain.  The pattern of a die is
// its TAPs' bypass instructions in chain order, separated by '_', its own
// 8-bit configuration TAP first: "11111111_1111_1111_11111" for the KV9000
// and KV9100 dies while the last chain scan saw their processor TAPs,
// "11111111_11111" for the NW2P35 and NW2P55 dies while it saw (or the
// caller asks for) their processor TAP, else "11111111".
//
// Both edits fill an empty list with one default instruction per device,
// replace entry `level` (counted from 1) by the pattern's pieces, raise
// `device_count` by the pieces added and return the list joined with '_'.
// The target keeps its level, which now names the die's own TAP.  A level
// outside the list leaves list and count as they are.
std::string MakeBypassList(int& device_count, int level, std::vector<std::string>& bypass_vec);
std::string SetChainBypassEntry(int& device_count, int level, std::vector<std::string>& bypass_vec, bool force);

// A die's TAPs written as one bypass entry of ones, as a chain option may
// give them: 21 ones for the four TAPs of a KV9000/KV9100 die (8, 4, 4 and
// 5 bits), 13 for an NW2P35/NW2P55 die with its processor TAP (8 and 5).
inline constexpr size_t kQuadTapOnes = 21;
inline constexpr size_t kDualTapOnes = 13;
// Splits every such entry of `list` into its TAPs' entries; a split entry
// before `level` (counted from 1) moves the level by the entries added, and
// `device_count` grows by them, so that the level names the same device's
// own configuration TAP.
void SplitMultiTapEntries(std::vector<std::string>& list, int& level, int& device_count);
// The chain a generator writes for a KV9000/KV9100 or NW2P35/NW2P55
// target, from the command's own inputs alone: the bypass entries given
// (`list`; none given: `device_count` default instructions) with the
// target's entry the die's TAPs: given as an entry of 21 (13) ones, or,
// with no list given, the KV9000/KV9100 die's four TAPs (the chain the die
// brings) and the NW2P die's configuration TAP alone (its processor TAP is
// off until a bitstream turns it on).  Multi-TAP entries are split as
// above; the result is the list joined with '_' (empty for another die,
// whose chain is every device's default instruction unless the list gives
// another die's TAPs as such an entry), with `device_count`,
// `level` and `list` updated.  `mcu_on`: the target's processor TAP is on
// the chain (an NW2P die's entry of 13 ones).
std::string GeneratorChain(const ChipType& chip, bool list_given, int& device_count, int& level,
                           std::vector<std::string>& list, bool* mcu_on = nullptr);

// A copy of `chain` (one device at level 1 when null; a default list when
// its list is empty) with the target's entry edited as above.
ChainInfo MakeDualTapChain(const ChainInfo* chain);
ChainInfo MakeDaisyChainBypass(const ChainInfo* chain, bool force);

// The chain the engine should use for `chip`: the multi-TAP form for the
// KV9000/KV9100 and NW2P35/NW2P55 dies (even without a chain given), a
// fresh default list of the given count and level for others, nothing when
// no chain is given and the die needs none.
std::optional<ChainInfo> GetScanChainForDevice(const ChipType& chip, const ChainInfo* chain);

// The bypass instruction bits of all of `chip`'s TAPs, joined without
// separator.
std::string GetBypassIr(const ChipType& chip);
