/*
 * Spells out the device's tile grid from two 148-letter column strings and answers which kind a
 * tile or band position holds. Each string gives one letter per column, and a '*' hands columns
 * 122 to 130 to code that also looks at the row or band. The two lookups fetch their grid through
 * its accessor, which builds it on the first call, then check the position and turn the letter
 * into a kind name.
 */
#include "config/vecgen/gcap_maps.h"

#include <cstdio>

#include "ui/message.h"

namespace {

constexpr int kColumns = 148;
constexpr int kRows = 300;
constexpr int kBandRows = 60;
constexpr int kBands = kRows / kBandRows;
constexpr int kFirstSpecial = 122;
constexpr int kLastSpecial = 130;

// The letter of every tile column that holds one kind in all its rows;
// '*' marks the columns 122 .. 130, laid out below.
constexpr char kTileColumns[] =
    "mfmfmmmfff" "mfmmmfmmmf" "ffmfmmmfff" "mfmmmfffmf" "mmmfffmffm"  // 0 .. 49
    "ffmmmfmmmf" "ffmfmmmfff" "mfmmmfffmf" "mmmfmmmfff" "mfmmmfffmf"  // 50 .. 99
    "mmmfffmfmm" "mfmmmfffmf" "fm********" "*fffmmmfmm" "mmffmffm";   // 100 .. 147
constexpr char kBandColumns[] =
    "0f0f00mfff" "0fm0mfm0mf" "ff0fm0mfff" "0fm0mfff0f" "m0mfff0ff0"  // 0 .. 49
    "ffm0mfm0mf" "ff0fm0mfff" "0fm0mfff0f" "m0mfm0mfff" "0fm0mfff0f"  // 50 .. 99
    "m0mfff0fm0" "mfm0mfff0f" "f0********" "*fffm0mfm0" "m0ff0ff0";   // 100 .. 147
// sizeof counts the terminating zero too, hence the + 1; a letter too many or too few in either
// string stops the build.
static_assert(sizeof(kTileColumns) == kColumns + 1 && sizeof(kBandColumns) == kColumns + 1);

// The kind letter of tile (x, y) in the columns 122 .. 130.
std::string SpecialTile(int x, int y) {
  // Rows 120 to 179, which are band 2 of the band map.
  const bool middle = y >= 2 * kBandRows && y < 3 * kBandRows;
  if (x == kLastSpecial) return middle ? "f" : "m";
  if (middle) return (x % 2 == 0) ? "m" : "f";
  // Row 29 of each band except the middle one, for example 209 = 3 * 60 + 29.
  if (x == 129 && (y == 29 || y == 89 || y == 209 || y == 269)) return "o";
  return "";
}

GcapMap BuildTileMap() {
  GcapMap map(kColumns, std::vector<std::string>(kRows));
  for (int x = 0; x < kColumns; ++x)
    for (int y = 0; y < kRows; ++y)
      map[x][y] = kTileColumns[x] == '*' ? SpecialTile(x, y) : std::string(1, kTileColumns[x]);
  return map;
}

GcapMap BuildBandMap() {
  GcapMap map(kColumns, std::vector<std::string>(kBands));
  for (int x = 0; x < kColumns; ++x)
    for (int b = 0; b < kBands; ++b) {
      // Of the '*' columns only band 2 gets a letter: 122 gives "m", 123 "f", and 130 "f" although
      // it is even, in step with SpecialTile's middle rows.
      if (kBandColumns[x] != '*')
        map[x][b] = std::string(1, kBandColumns[x]);
      else
        map[x][b] = b != 2 ? "0" : (x % 2 == 0 && x != kLastSpecial) ? "m" : "f";
    }
  return map;
}

}  // namespace

// Built when first asked for: a process that never looks at them does not
// make their 45,000 strings at its start.
const GcapMap& GcapTileMap() {
  static const GcapMap map = BuildTileMap();
  return map;
}
const GcapMap& GcapBandMap() {
  static const GcapMap map = BuildBandMap();
  return map;
}

std::string GcapTileKind(int x, int y) {
  const GcapMap& map = GcapTileMap();
  if (x < 0 || y < 0 || static_cast<size_t>(x) >= map.size() || static_cast<size_t>(y) >= map[0].size()) {
    char text[64];
    std::snprintf(text, sizeof text, "x is %d, y is %d", x, y);
    ReportMessage(MSG_PRG, 8000, text);
    return "";
  }
  const std::string& letter = map[x][y];
  if (letter == "f") return "pfb";
  if (letter == "m") return "pmb";
  if (letter == "i") return "pib";
  // Also the answer for an empty letter and for "o".
  return "eram/dsp/hpio/cgmac";
}

std::string GcapBandKind(int x, int band) {
  const GcapMap& map = GcapBandMap();
  // x is tested before map[x] is read for the band test.
  if (x < 0 || band < 0 || static_cast<size_t>(x) >= map.size() || static_cast<size_t>(band) >= map[x].size())
    return "";
  const std::string& letter = map[x][band];
  if (letter == "f" || letter == "F") return "pfb";
  if (letter == "m" || letter == "M") return "pmb";
  return "eram";
}
