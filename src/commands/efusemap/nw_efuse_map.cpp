/*
 * Builds the eFuse map of one device from included tables and answers which cells hold a field,
 * which to blow for a value, and what value a list of blown cells stands for. The constructor
 * fills the fields, read instructions, locks and chain position; CheckFieldTable computes the cell
 * addresses that the later setters and getters index. A thread-local pointer, set by
 * NwEfusePlaceScope, tells a map under construction about the other devices of the chain. The
 * scramble functions work on key text alone and need no map.
 */
#include "commands/efusemap/nw_efuse_map.h"

#include <algorithm>
#include <set>

#include "arch/chip_type.h"
#include "arch/open_constants.h"
#include "bits/bit_text.h"
#include "ui/message.h"
#include "ui/text_compare.h"

// The extern declarations in the header give these const pointers external linkage; without that
// include they would be local to this source file.
const char* const kDecryptKeyLock = "decrypt_key_lock";
const char* const kDnaLock = "dna_lock";
const char* const kMfgKeyPriority = "mfg_key_priority";

namespace {

using Layout = EfuseLayout;
constexpr Layout kNw2a = Layout::kNw2a, kKv7000 = Layout::kKv7000, kKv9000 = Layout::kKv9000,
                 kKv9100 = Layout::kKv9100, kNw2p = Layout::kNw2p, kMz6 = Layout::kMz6, kNone = Layout::kNone;

struct FieldRow {
  Layout layout;
  const char* name;
  uint32_t cells, redundancy;
  int first_column, columns, rows;
};

const FieldRow kFieldRows[] = {
#define QN_EFUSE_FIELD(layout, name, cells, red, first, cols, rows) {layout, name, cells, red, first, cols, rows},
#include "commands/efusemap/nw_efuse_layouts.inc"
#undef QN_EFUSE_FIELD
};

enum Variant { kAll, kKv7000Only, kKv9100Only, kNotKv7000, kNotKv9100 };

struct ReadRow {
  const char* field;
  Variant variant;
  std::vector<uint8_t> instructions;
};

struct LockRow {
  const char* lock;
  const char* field;
  int bit;
};

// A variant written kKv7000 or kKv9100 in the table has to become a Variant enumerator, while the
// same names are Layout constants above. The renaming ends right after the table because
// BuildReadInstructions compares against the Layout constants.
#define kKv7000 kKv7000Only
#define kKv9100 kKv9100Only
const ReadRow kReadRows[] = {
#define QN_EFUSE_READ(field, variant, ...) {field, variant, {__VA_ARGS__}},
#define QN_EFUSE_LOCK(lock, field, bit)
#include "commands/efusemap/efuse_tables.inc"
#undef QN_EFUSE_READ
#undef QN_EFUSE_LOCK
};
#undef kKv7000
#undef kKv9100

// The same table is included a second time, now with the read rows expanding to nothing and the
// lock rows kept.
const LockRow kLockRows[] = {
#define QN_EFUSE_READ(field, variant, ...)
#define QN_EFUSE_LOCK(lock, field, bit) {lock, field, bit},
#include "commands/efusemap/efuse_tables.inc"
#undef QN_EFUSE_READ
#undef QN_EFUSE_LOCK
};

Layout LayoutOf(const ChipType& chip) { return FamilyRowOf(chip).efuse_layout; }

std::string Hex8(uint32_t v) {
  std::string bits(32, '0');
  for (int i = 0; i < 32; ++i)
    if ((v >> i) & 1u) bits[31 - i] = '1';
  std::string hex = BinStrToHexStr(bits);
  hex = ToUpperText(hex);
  return hex;
}

}  // namespace

// An empty name or one without a layout is reported by BuildFieldTable, but construction goes on:
// fields stays empty, so Find gives null for whatever name is asked.
NwEfuseInfo::NwEfuseInfo(const std::string& name) : device_name(name) {
  BuildFieldTable();
  BuildReadInstructions();
  BuildLockTable();
  ChipType chip;
  if (!name.empty()) chip.Init(name);
  address_width = FamilyRowOf(chip).efuse_address_width;
  BuildChainPosition();
}

void NwEfuseInfo::BuildFieldTable() {
  fields.clear();
  if (device_name.empty()) {
    ReportMessage(MSG_PRG, 8000, "Get Device Eufse info failed.");
    return;
  }
  const Layout layout = LayoutOf(ChipType(device_name));
  if (layout == kNone) {
    const std::string text = "Current device: " + device_name + " not support, please contact owner to support";
    ReportMessage(MSG_PRG, 8000, text.c_str());
    return;
  }
  for (const FieldRow& r : kFieldRows) {
    if (r.layout != layout) continue;
    EfuseField f;
    f.name = r.name;
    f.cells = r.cells;
    f.redundancy = r.redundancy;
    f.first_column = r.first_column;
    f.columns = r.columns;
    f.rows = r.rows;
    fields.push_back(std::move(f));
  }
  CheckFieldTable();
}

// Fuse bits run down the rows of a field's first column, then down its next column, while
// addresses count along a whole row of all fields. With 32 rows, a total width of 64 and first
// column 4, fuse bit 33 is row 1, second column: 1 * 64 + 4 + 1 = 69. The total width is needed in
// each address, so the first loop must finish before the second starts.
void NwEfuseInfo::CheckFieldTable() {
  int width = 0;
  for (const EfuseField& f : fields) {
    if (static_cast<uint32_t>(f.rows * f.columns) != f.cells) {
      const std::string text = "Sanity check filed name: " + f.name + ", size error";
      ReportMessage(MSG_PRG, 8000, text.c_str());
    }
    width += f.columns;
  }
  for (EfuseField& f : fields) {
    f.cell_addresses.clear();
    const uint32_t c = f.Copies();
    f.cell_addresses.reserve(f.cells);
    for (uint32_t g = 0; g < f.cells / c; ++g)
      for (uint32_t k = 0; k < c; ++k) {
        // The copies of one logical bit are neighbours in fuse-bit order: with three copies, bit 1
        // owns entries 3, 4 and 5 of cell_addresses. The setters and getters index by this rule.
        const uint32_t d = g * c + k;
        f.cell_addresses.push_back(static_cast<int>((d % f.rows) * width + f.first_column + d / f.rows));
      }
  }
}

void NwEfuseInfo::BuildReadInstructions() {
  ChipType chip;
  if (!device_name.empty()) chip.Init(device_name);
  const Layout layout = LayoutOf(chip);
  for (const ReadRow& r : kReadRows) {
    bool take = false;
    switch (r.variant) {
      case kAll: take = true; break;
      case kKv7000Only: take = layout == kKv7000; break;
      case kKv9100Only: take = layout == kKv9100; break;
      case kNotKv7000: take = layout != kKv7000; break;
      case kNotKv9100: take = layout != kKv9100; break;
    }
    // A later matching row for the same field replaces an earlier one, so the row order of the
    // table matters.
    if (take) read_instructions[r.field] = r.instructions;
  }
}

void NwEfuseInfo::BuildLockTable() {
  locks.clear();
  for (const LockRow& r : kLockRows) locks[r.lock] = EfuseLockBit{r.field, r.bit};
}

namespace {
thread_local const ChainInfo* first_device_place = nullptr;
}  // namespace

// Keeps its own copy of the place, so the caller's object may go away. The former pointer is saved
// for the destructor, which lets scopes nest as long as they end in reverse order on the same
// thread.
NwEfusePlaceScope::NwEfusePlaceScope(const ChainInfo& place) : was_(first_device_place), place_(place) {
  first_device_place = &place_;
}

NwEfusePlaceScope::~NwEfusePlaceScope() { first_device_place = was_; }

// The device is always position 1, alone unless a scope on this thread names a chain of more than
// one device. Only the kJoined kind takes over the scope's ChainInfo whole; the other kinds build
// a bypass text from its list first.
void NwEfuseInfo::BuildChainPosition() {
  ChipType chip;
  if (!device_name.empty()) chip.Init(device_name);
  int count = 1;
  std::vector<std::string> list;
  if (first_device_place && first_device_place->device_count > 1) {
    count = first_device_place->device_count;
    list = first_device_place->bypass_vec;
  }
  const ChainBypass kind = FamilyRowOf(chip).bypass;
  if (kind != ChainBypass::kJoined) {
    const std::string text = kind == ChainBypass::kList ? MakeBypassList(count, 1, list)
                                                        : SetChainBypassEntry(count, 1, list, false);
    chain = std::make_unique<ChainInfo>(count, 1, text);
    return;
  }
  chain = count > 1 ? std::make_unique<ChainInfo>(*first_device_place) : std::make_unique<ChainInfo>(1, 1);
}

EfuseField* NwEfuseInfo::Find(const std::string& name) {
  for (EfuseField& f : fields)
    if (IsEqualNoCase(f.name, name)) return &f;
  return nullptr;
}

const EfuseField* NwEfuseInfo::Find(const std::string& name) const {
  for (const EfuseField& f : fields)
    if (IsEqualNoCase(f.name, name)) return &f;
  return nullptr;
}

std::vector<std::string> NwEfuseInfo::GetFieldNames() const {
  std::vector<std::string> names;
  for (const EfuseField& f : fields) names.push_back(f.name);
  return names;
}

void NwEfuseInfo::SetFieldBits(const std::string& name, const std::string& bits) {
  EfuseField* f = Find(name);
  if (!f) {
    const std::string text = "Get filed name: " + name + " fail.";
    ReportMessage(MSG_PRG, 8000, text.c_str());
    return;
  }
  std::string v = bits;
  const size_t width = f->Width();
  if (v.size() < width) v.insert(0, width - v.size(), '0');
  const size_t c = f->Copies();
  // A text longer than the field's width ends here, before program_cells is cleared, so a refused
  // call keeps the former cells.
  if (c * v.size() > f->cell_addresses.size()) {
    const std::string text = "Filed name: " + f->name + " size sanity check failed.";
    ReportMessage(MSG_PRG, 8000, text.c_str());
    return;
  }
  f->program_cells.clear();
  for (size_t i = 0; i < v.size(); ++i) {
    // The last character is bit 0. With three copies, "10" skips i = 0 and for i = 1 adds entries
    // 3, 4 and 5.
    if (v[v.size() - 1 - i] != '1') continue;
    for (size_t k = 0; k < c; ++k) f->program_cells.push_back(f->cell_addresses[c * i + k]);
  }
}

bool NwEfuseInfo::SetFieldValue(const std::string& name, const std::string& bits) {
  EfuseField* f = Find(name);
  if (!f) return false;
  const size_t width = f->Width();
  // Excess characters are cut from the most significant end: for width 3, "1101" becomes "101",
  // and "1" is padded to "001".
  std::string v = bits.size() > width ? bits.substr(bits.size() - width) : bits;
  if (v.size() < width) v.insert(0, width - v.size(), '0');
  f->value = v;
  SetFieldBits(f->name, v);
  return true;
}

void NwEfuseInfo::SetFieldFromCells(const std::string& name, const std::vector<int>& cells) {
  EfuseField* f = Find(name);
  if (!f) {
    const std::string text = "Get filed name: " + name + " fail.";
    ReportMessage(MSG_PRG, 8000, text.c_str());
    return;
  }
  if (cells.size() > f->cells) {
    const std::string text = "Filed: " + f->name + " vector size: " + Hex8(static_cast<uint32_t>(cells.size())) +
                             " to long.";
    ReportMessage(MSG_PRG, 8000, text.c_str());
    return;
  }
  // The list holds cell addresses in whatever order; the set makes duplicates harmless and the
  // lookups below quick.
  const std::set<int> blown(cells.begin(), cells.end());
  const size_t c = f->Copies();
  std::string value;
  value.reserve(f->cell_addresses.size() / c);
  for (size_t g = 0; g + c <= f->cell_addresses.size(); g += c) {
    bool all = true;
    for (size_t k = 0; k < c; ++k) all = all && blown.count(f->cell_addresses[g + k]) != 0;
    value.push_back(all ? '1' : '0');
  }
  // The groups were visited from bit 0 upwards, but a value is kept most significant bit first.
  std::reverse(value.begin(), value.end());
  f->value = value;
}

std::vector<int> NwEfuseInfo::GetProgramCells(const std::string& name) const {
  const EfuseField* f = Find(name);
  return f ? f->program_cells : std::vector<int>{};
}

std::vector<int> NwEfuseInfo::GetBitCells(const std::string& name, int bit) const {
  const EfuseField* f = Find(name);
  if (!f) return {};
  if (bit < 0 || static_cast<uint32_t>(bit) >= f->Width()) {
    const std::string text = "Failed to get: " + f->name + ". Index: " + Hex8(static_cast<uint32_t>(bit));
    ReportMessage(MSG_PRG, 8000, text.c_str());
    return {};
  }
  const size_t c = f->Copies();
  std::vector<int> out;
  for (size_t k = 0; k < c; ++k) out.push_back(f->cell_addresses[c * bit + k]);
  return out;
}

EfuseLockBit NwEfuseInfo::GetLockBit(const std::string& lock) const {
  // Unlike Find, this lookup is case-sensitive. An unknown lock gives an empty field name and bit
  // 0, so callers have to test the field name, not the bit.
  const auto it = locks.find(lock);
  if (it == locks.end()) {
    const std::string text = "Not found lock filed: " + lock + ". ";
    ReportMessage(MSG_PRG, 8000, text.c_str());
    return {};
  }
  return it->second;
}

// Each 32-character quarter is rotated left by its own amount, then output place q takes the
// quarter named by kEfuseKeyQuarterOrder[q]. A rotation of 8, for example, would bring character 8
// of a quarter to its front.
std::string ScrambleEfuseKey(const std::string& key) {
  if (key.size() != 128) return key;
  std::string quarters[4];
  for (int q = 0; q < 4; ++q) {
    quarters[q] = key.substr(static_cast<size_t>(q) * 32, 32);
    std::rotate(quarters[q].begin(), quarters[q].begin() + arch_const::kEfuseKeyQuarterRotation[q], quarters[q].end());
  }
  std::string out;
  out.reserve(128);
  for (int q = 0; q < 4; ++q) out += quarters[arch_const::kEfuseKeyQuarterOrder[q]];
  for (auto& s : quarters) std::fill(s.begin(), s.end(), '0');
  return out;
}

// A text that is not 256 characters long goes to the single form: 128 characters are scrambled as
// one key, other lengths come back unchanged.
std::string ScrambleEfuseKey256(const std::string& key) {
  if (key.size() != 256) return ScrambleEfuseKey(key);
  return ScrambleEfuseKey(key.substr(0, 128)) + ScrambleEfuseKey(key.substr(128));
}
