/*
 * Turns compact per-device tables into maps from slice name to WID and from WID to half-slice
 * name. GetEramWidMap picks a builder by the chip's family row, the builder passes its table to
 * Build, and DeriveEramWidMap then expands each name into two halves. A WID follows from a slice's
 * place in the full grid, so slices missing on a device leave gaps and don't renumber the others.
 * An empty name map after the choice is the sign that the device has no table.
 */
#include "config/frame/eram_wid_map.h"

#include <initializer_list>
#include <set>
#include <string>
#include <utility>

#include "arch/chip_type.h"
#include "ui/message.h"

namespace {

// Both ends are inclusive, so equal ends drop one slice. `from` has to lie on the table's Y grid,
// because Build compares exact Y values.
struct Absent {
  int x;
  int from;
  int to;  // Y values from..to in steps of the table's Y step
};

// The lists only refer to their arrays. Those arrays live as long as the program because each
// table is a namespace-scope object initialised directly from braces.
struct EramTable {
  std::initializer_list<int> columns;  // X of each column, by ordinal
  int rows;
  int y_step;
  std::initializer_list<Absent> absent;
};

// The tables, one row each: columns, rows of ten slots, Y step, slices
// that the device does not have.
const EramTable kNw2{{7, 49, 55, 65}, 4, 4, {{65, 0, 36}, {65, 120, 156}}};
const EramTable kNw2a100p{{7, 39, 51, 61},
                          4,
                          4,
                          {{39, 16, 20}, {39, 56, 60}, {39, 76, 80}, {39, 96, 100}, {39, 136, 140}}};
// Three columns of two rows give 60 slots, and the three ranges remove two each, which leaves 54
// names.
const EramTable kNw2p35{{7, 23, 37}, 2, 4, {{23, 16, 20}, {23, 36, 40}, {23, 56, 60}}};
const EramTable kNw2a400{{23, 39, 61, 71, 95, 103, 113},
                         7,
                         4,
                         {{71, 16, 20},
                          {71, 40, 40},
                          {71, 56, 60},
                          {71, 80, 80},
                          {71, 96, 100},
                          {71, 120, 140},
                          {71, 160, 160},
                          {71, 176, 180},
                          {71, 200, 200},
                          {71, 216, 220},
                          {71, 240, 240},
                          {71, 256, 260},
                          {113, 160, 196}}};
const EramTable kNw2a60{{15, 31, 39}, 3, 4, {{31, 16, 20}, {31, 40, 60}, {31, 80, 80}, {31, 96, 100}}};
const EramTable kKv9000{{29, 41, 59, 75, 79, 89, 105},
                        3,
                        4,
                        {{29, 40, 116},
                         {41, 40, 116},
                         {59, 40, 116},
                         {79, 16, 20},
                         {79, 40, 40},
                         {79, 48, 60},
                         {79, 80, 80},
                         {79, 96, 100}}};
const EramTable kKv7000{{1, 9, 21, 29, 45, 61, 69, 77, 89, 105, 117, 143}, 5, 6, {}};
const EramTable kMz6{{7}, 1, 4, {{7, 16, 20}}};

std::string SliceName(int x, int y) { return "eram_slice_x" + std::to_string(x) + "y" + std::to_string(y); }

// Walks the full grid and skips the absent slices. `y_step` must be positive, or the loop over an
// absent range would not end.
void Build(const EramTable& t, EramNameWidMap& map) {
  map.clear();
  std::set<std::pair<int, int>> absent;
  for (const Absent& a : t.absent)
    for (int y = a.from; y <= a.to; y += t.y_step) absent.emplace(a.x, y);
  // The column's ordinal, not its X, goes into the WID, so the order of `columns` matters.
  int c = 0;
  for (int x : t.columns) {
    for (int r = 0; r < t.rows; ++r)
      for (int k = 0; k < 10; ++k) {
        const int y = t.y_step * (10 * r + k);
        if (absent.count({x, y})) continue;
        // A row uses 20 of its 32 WIDs, two for each of ten slots, and a column has room for 16
        // rows, so no two slices collide. In kNw2a400, X 113 is column 6 and Y 36 is row 0, slot
        // 9: 512 * 6 + 18 = 3090, or 0xC12.
        map[SliceName(x, y)] = 512 * c + 32 * r + 2 * k;
      }
    ++c;
  }
}

}  // namespace

void InitNw2EramWidMap(EramNameWidMap& map) { Build(kNw2, map); }
void InitNW2A100PEramWidMap(EramNameWidMap& map) { Build(kNw2a100p, map); }
void InitNW2P35EramWidMap(EramNameWidMap& map) { Build(kNw2p35, map); }
void InitNW2A400EramWidMap(EramNameWidMap& map) {
  Build(kNw2a400, map);
  // The one slice whose name does not follow the rule: the block of the
  // last column at Y 12 is named with X 114 and keeps the rule's WID.
  const auto it = map.find(SliceName(113, 12));
  // The iterator is used unchecked, so kNw2a400 must keep column 113 and must not list its Y 12 as
  // absent. The WID is copied first because erase invalidates the iterator.
  const int32_t wid = it->second;
  map.erase(it);
  map[SliceName(114, 12)] = wid;
}
void InitNW2A60EramWidMap(EramNameWidMap& map) { Build(kNw2a60, map); }
void InitKV9000EramWidMap(EramNameWidMap& map) { Build(kKv9000, map); }
void InitKV7000EramWidMap(EramNameWidMap& map) { Build(kKv7000, map); }
void InitMZ6EramWidMap(EramNameWidMap& map) { Build(kMz6, map); }

// Adds to `wids` without emptying it. The WIDs in `names` must be at least two apart, otherwise
// one slice's second half would overwrite another's first.
void DeriveEramWidMap(const EramNameWidMap& names, EramWidMap& wids) {
  for (const auto& [name, w] : names) {
    wids[static_cast<uint32_t>(w)] = name + "_0";
    wids[static_cast<uint32_t>(w) + 1] = name + "_1";
  }
}

bool GetEramWidMap(const ChipType& chip, EramNameWidMap& names, EramWidMap& wids) {
  names.clear();
  wids.clear();
  switch (FamilyRowOf(chip).eram_wids) {
    case EramWids::kNone: break;
    case EramWids::kNw2: InitNw2EramWidMap(names); break;
    case EramWids::kNw2a400: InitNW2A400EramWidMap(names); break;
    case EramWids::kNw2a60: InitNW2A60EramWidMap(names); break;
    case EramWids::kKv9000: InitKV9000EramWidMap(names); break;
    case EramWids::kNw2a100p: InitNW2A100PEramWidMap(names); break;
    case EramWids::kKv7000: InitKV7000EramWidMap(names); break;
    case EramWids::kNw2p35: InitNW2P35EramWidMap(names); break;
    case EramWids::kMz6: InitMZ6EramWidMap(names); break;
  }
  // kNone builds nothing, so it ends here with both maps empty.
  if (names.empty()) {
    const std::string text = "Eram wid map haven't support for Device " + chip.device_name;
    ReportMessage(MSG_PRG, 8000, text.c_str());
    return false;
  }
  DeriveEramWidMap(names, wids);
  return true;
}
