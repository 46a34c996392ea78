/*
 * Answers questions about TAP states and SVF words from constant tables. One transition table
 * serves both the single step of TapNextState and the shortest paths, which are searched once for
 * all pairs and then only looked up. The move table stands apart from that search and holds fixed
 * sequences. The text lookups keep no state; the hex test works in blocks because scan data can be
 * very long.
 */
#include "config/svf/tap.h"

#include <array>
#include <cstring>
#include <deque>

// The levels are read from bit 7 down: IDLE to DRSHIFT is 0x80 with count 3, so TMS 1, 0, 0
// through DRSELECT and DRCAPTURE. A row may also lead back to its own state, as DRPAUSE to DRPAUSE
// does in 6 TCKs, where TapGraphPath gives no path.
const TapMove TapMoveTable[kTapMoveRows] = {
    {TAP_RESET, TAP_RESET, 0xFF, 8},      {TAP_RESET, TAP_IDLE, 0x00, 1},
    {TAP_RESET, TAP_DRPAUSE, 0x50, 5},    {TAP_RESET, TAP_IRPAUSE, 0x68, 6},
    {TAP_IDLE, TAP_RESET, 0xE0, 3},       {TAP_IDLE, TAP_DRPAUSE, 0xA0, 4},
    {TAP_IDLE, TAP_IRPAUSE, 0xD0, 5},     {TAP_IDLE, TAP_IRSHIFT, 0xC0, 4},
    {TAP_IDLE, TAP_DRSHIFT, 0x80, 3},     {TAP_DRPAUSE, TAP_RESET, 0xF8, 5},
    {TAP_DRPAUSE, TAP_IDLE, 0xC0, 3},     {TAP_DRPAUSE, TAP_IRPAUSE, 0xF4, 7},
    {TAP_DRPAUSE, TAP_DRPAUSE, 0xE8, 6},  {TAP_DRPAUSE, TAP_IRSHIFT, 0xF0, 6},
    {TAP_DRPAUSE, TAP_DRSHIFT, 0xE0, 5},  {TAP_IRPAUSE, TAP_RESET, 0xF8, 5},
    {TAP_IRPAUSE, TAP_IDLE, 0xC0, 3},     {TAP_IRPAUSE, TAP_DRPAUSE, 0xE8, 6},
    {TAP_DRPAUSE, TAP_DRSHIFT, 0x80, 2},  {TAP_IRPAUSE, TAP_DRSHIFT, 0xE0, 5},
    {TAP_DRSHIFT, TAP_DRPAUSE, 0x80, 2},  {TAP_DRSHIFT, TAP_IDLE, 0xC0, 3},
    {TAP_IRPAUSE, TAP_IRSHIFT, 0x80, 2},  {TAP_IRSHIFT, TAP_IRPAUSE, 0x80, 2},
    {TAP_IRSHIFT, TAP_IDLE, 0xC0, 3},     {TAP_DRPAUSE, TAP_DRCAPTURE, 0xE0, 4},
    {TAP_DRCAPTURE, TAP_DRPAUSE, 0x80, 2}, {TAP_IDLE, TAP_DRCAPTURE, 0x80, 2},
    {TAP_IRPAUSE, TAP_DRCAPTURE, 0xE0, 4},
};

namespace {

// Indexed by TapState, so the order must follow the enum.
constexpr const char* kStateNames[17] = {
    "INIT",    "RESET",    "IDLE",      "DRSELECT", "DRCAPTURE", "DRSHIFT",   "DREXIT1", "DRPAUSE",  "DREXIT2",
    "DRUPDATE", "IRSELECT", "IRCAPTURE", "IRSHIFT",  "IREXIT1",   "IRPAUSE",   "IREXIT2", "IRUPDATE",
};

// {next on TMS 0, next on TMS 1}, indexed by state (INIT behaves as RESET).
constexpr TapState kNext[17][2] = {
    {TAP_IDLE, TAP_RESET},          // INIT
    {TAP_IDLE, TAP_RESET},          // RESET
    {TAP_IDLE, TAP_DRSELECT},       // IDLE
    {TAP_DRCAPTURE, TAP_IRSELECT},  // DRSELECT
    {TAP_DRSHIFT, TAP_DREXIT1},     // DRCAPTURE
    {TAP_DRSHIFT, TAP_DREXIT1},     // DRSHIFT
    {TAP_DRPAUSE, TAP_DRUPDATE},    // DREXIT1
    {TAP_DRPAUSE, TAP_DREXIT2},     // DRPAUSE
    {TAP_DRSHIFT, TAP_DRUPDATE},    // DREXIT2
    {TAP_IDLE, TAP_DRSELECT},       // DRUPDATE
    {TAP_IRCAPTURE, TAP_RESET},     // IRSELECT
    {TAP_IRSHIFT, TAP_IREXIT1},     // IRCAPTURE
    {TAP_IRSHIFT, TAP_IREXIT1},     // IRSHIFT
    {TAP_IRPAUSE, TAP_IRUPDATE},    // IREXIT1
    {TAP_IRPAUSE, TAP_IREXIT2},     // IRPAUSE
    {TAP_IRSHIFT, TAP_IRUPDATE},    // IREXIT2
    {TAP_IDLE, TAP_DRSELECT},       // IRUPDATE
};

// The word of a text: up to its end or the first blank.
std::string_view FirstWord(std::string_view text) {
  size_t end = text.find(' ');
  return end == std::string_view::npos ? text : text.substr(0, end);
}

// Shortest paths by a breadth-first search from each state. IDLE to IRSHIFT comes out as 1, 1, 0,
// 0 by way of DRSELECT, IRSELECT and IRCAPTURE.
struct GraphPaths {
  // paths[from][to]: TMS levels, empty when from == to.
  std::array<std::array<std::vector<uint8_t>, 17>, 17> paths;
  GraphPaths() {
    for (int from = 1; from <= 16; ++from) {
      std::array<int, 17> prev{};
      std::array<int, 17> level{};
      std::array<bool, 17> seen{};
      prev.fill(-1);
      std::deque<int> queue{from};
      seen[from] = true;
      while (!queue.empty()) {
        int s = queue.front();
        queue.pop_front();
        for (int tms = 0; tms < 2; ++tms) {
          int n = kNext[s][tms];
          // The first visit is the shortest and stays; with TMS 0 tried before 1, this also
          // settles ties.
          if (seen[n]) continue;
          seen[n] = true;
          prev[n] = s;
          level[n] = tms;
          queue.push_back(n);
        }
      }
      for (int to = 1; to <= 16; ++to) {
        if (to == from) continue;
        std::vector<uint8_t> levels;
        // Walks back from the target, hence the insertion at the front. It ends because each state
        // from 1 to 16 can be reached from every other; a change to kNext that broke this would
        // leave -1 in prev and index out of range.
        for (int s = to; s != from; s = prev[s]) levels.insert(levels.begin(), static_cast<uint8_t>(level[s]));
        paths[from][to] = std::move(levels);
      }
    }
  }
};

const GraphPaths& Paths() {
  static const GraphPaths paths;
  return paths;
}

}  // namespace

std::string TapStateName(int state) {
  if (state < 0 || state > 16) return std::string();
  return kStateNames[state];
}

int TapStateFromName(std::string_view text) {
  std::string_view word = FirstWord(text);
  // Starts at 1, so "INIT" is not accepted although TapStateName returns it.
  for (int i = 1; i <= 16; ++i) {
    if (word == kStateNames[i]) return i;
  }
  return -1;
}

int ScanKindFromKeyword(std::string_view text) {
  // SIR SDR HIR HDR TIR TDR: three letters, the middle one I or D, the last R.
  std::string_view word = text.substr(0, 4);
  // The fourth character shows whether the word ends: "SIR 8" is cut to "SIR", while "SIRX" keeps
  // four characters and fails.
  if (word.size() == 4 && word[3] == ' ') word = word.substr(0, 3);
  if (word.size() != 3 || word[2] != 'R' || (word[1] != 'I' && word[1] != 'D')) return SCAN_UNKNOWN;
  // Each DR kind follows its IR kind in ScanKind, so ir is 0 for IR and 1 for DR: "HDR" gives
  // SCAN_HIR + 1.
  const int ir = word[1] == 'I' ? 0 : 1;
  switch (word[0]) {
    case 'S':
      return SCAN_SIR + ir;
    case 'H':
      return SCAN_HIR + ir;
    case 'T':
      return SCAN_TIR + ir;
    default:
      return SCAN_UNKNOWN;
  }
}

namespace {

constexpr std::array<bool, 256> kHexDigit = [] {
  std::array<bool, 256> t{};
  for (int c = '0'; c <= '9'; ++c) t[c] = true;
  for (int c = 'a'; c <= 'f'; ++c) t[c] = true;
  for (int c = 'A'; c <= 'F'; ++c) t[c] = true;
  return t;
}();

// Many characters at a time: a digit is c - '0' < 10, a letter of either
// case (c | 0x20) - 'a' < 6, both in unsigned bytes.
typedef uint8_t Bytes16 __attribute__((vector_size(16)));
typedef uint8_t Bytes8 __attribute__((vector_size(8)));

// True when all sizeof(Bytes) characters at p are hex digits.
template <typename Bytes>
bool AllHex(const char* p) {
  Bytes c;
  std::memcpy(&c, p, sizeof c);
  const Bytes digit = (Bytes)(static_cast<Bytes>(c - '0') < 10);
  // 'F' gives 5 and passes, 'G' gives 6 and fails; characters below the range wrap to large values
  // and fail too.
  const Bytes letter = (Bytes)(static_cast<Bytes>((c | 0x20) - 'a') < 6);
  const Bytes ok = digit | letter;
  // A vector comparison sets a passing byte to 0xFF and a failing one to 0, so the AND of the
  // words is all ones only when every byte passed.
  uint64_t words[sizeof c / 8];
  std::memcpy(words, &ok, sizeof c);
  uint64_t all = ~uint64_t{0};
  for (uint64_t w : words) all &= w;
  return all == ~uint64_t{0};
}

}  // namespace

bool IsHexString(std::string_view text) {
  const char* p = text.data();
  size_t n = text.size();
  // 29 characters go as 16, then 8, then 5 single lookups.
  for (; n >= 16; p += 16, n -= 16) {
    if (!AllHex<Bytes16>(p)) return false;
  }
  // Eight at once, the usual length of a short value.
  if (n >= 8) {
    if (!AllHex<Bytes8>(p)) return false;
    p += 8;
    n -= 8;
  }
  for (; n > 0; ++p, --n) {
    // Without the cast, a character above 0x7F could be a negative index where char is signed.
    if (!kHexDigit[static_cast<unsigned char>(*p)]) return false;
  }
  return true;
}

TapState TapNextState(TapState state, bool tms) {
  // A value that is no state, such as TAP_NONE, comes back unchanged.
  if (state < 0 || state > 16) return state;
  return kNext[state][tms ? 1 : 0];
}

bool TapGraphPath(TapState from, TapState to, std::vector<uint8_t>& tms_levels) {
  tms_levels.clear();
  // The output is already cleared, so false leaves it empty. INIT is refused here, though
  // TapNextState takes it.
  if (from < 1 || from > 16 || to < 1 || to > 16 || from == to) return false;
  tms_levels = Paths().paths[from][to];
  return !tms_levels.empty();
}
