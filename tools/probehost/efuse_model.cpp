/*
 * Models one device's eFuse array as a byte per cell, with reads and locks worked out from those
 * cells on each call. ForDevice picks the family and its layout; after that, blow addresses pass
 * through Update to Blow, which may refuse them, and Capture builds the bits a read instruction
 * shifts out. TR and QV find bits by fixed row numbers, NW by a field table. For TR and QV,
 * Instruction must have enabled blowing before Update, and ShiftIn followed by DrDone must have
 * opened access before Capture shows the cells' contents.
 */
#include "efuse_model.h"

#include <cstring>

#include "arch/chip_type.h"
#include "arch/open_constants.h"

namespace probehost {

namespace {

// ---- the NW arrays, as the devices lay them out (rows, then fields in column order) ----
const EfuseFieldLayout kNw2aFields[] = {
    {"DNA", 64, 1, 0, 2},          {"TRIM0", 32, 1, 2, 1},       {"TRIM1", 32, 1, 3, 1},
    {"TRIM2", 32, 1, 4, 1},        {"DECRYPT_KEY", 768, 3, 5, 24}, {"USER0", 96, 1, 29, 3},
    {"ERAM_REPAIR", 800, 1, 32, 25}, {"USER1", 160, 1, 57, 5},   {"USER2", 64, 1, 62, 2}};
// The cells column counts copies too: DNA has 192 cells at 3 copies, so 64 logical bits. Each
// columns value must equal cells divided by the row count given in ForDevice (192 / 32 = 6), and
// each first column must follow on from the field before, or NwCell would map two fields onto the
// same cells.
const EfuseFieldLayout kKv7000Fields[] = {
    {"DNA", 192, 3, 0, 6},          {"TRIM0", 96, 3, 6, 3},       {"TRIM1", 96, 3, 9, 3},
    {"TRIM2", 96, 3, 12, 3},        {"DECRYPT_KEY", 768, 3, 15, 24}, {"ERAM_REPAIR", 2560, 1, 39, 80},
    {"TRIM3", 96, 3, 119, 3},       {"MISC", 192, 1, 122, 6}};
const EfuseFieldLayout kKv9000Fields[] = {
    {"DNA", 192, 3, 0, 6},   {"TRIM0", 96, 3, 6, 3},          {"TRIM1", 96, 3, 9, 3},
    {"TRIM2", 96, 3, 12, 3}, {"DECRYPT_KEY", 768, 3, 15, 24}, {"ERAM_REPAIR", 800, 1, 39, 25}};
// This array has 8 rows, so the 192 DNA cells take 24 columns. There is no DECRYPT_KEY entry,
// which is why OwnsDr declines 0x83 here.
const EfuseFieldLayout kKv9100Fields[] = {
    {"DNA", 192, 3, 0, 24},   {"TRIM0", 96, 3, 24, 12},    {"TRIM1", 96, 3, 36, 12},
    {"TRIM2", 96, 3, 48, 12}, {"TRIM3", 96, 3, 60, 12},    {"RESERVED", 672, 3, 72, 84},
    {"ERAM_REPAIR", 800, 1, 156, 100}};
// The same fields and cell counts as kNw2aFields, laid over 8 rows instead of 32, so each column
// figure is four times as large.
const EfuseFieldLayout kNw2pFields[] = {
    {"DNA", 64, 1, 0, 8},          {"TRIM0", 32, 1, 8, 4},        {"TRIM1", 32, 1, 12, 4},
    {"TRIM2", 32, 1, 16, 4},       {"DECRYPT_KEY", 768, 3, 20, 96}, {"USER0", 96, 1, 116, 12},
    {"ERAM_REPAIR", 800, 1, 128, 100}, {"USER1", 160, 1, 228, 20}, {"USER2", 64, 1, 248, 8}};
const EfuseFieldLayout kMz6Fields[] = {
    {"DNA", 64, 1, 0, 2},          {"TRIM0", 32, 1, 2, 1},        {"TRIM1", 32, 1, 3, 1},
    {"DECRYPT_KEY", 768, 3, 4, 24}, {"DNA_DOUBLE", 64, 1, 28, 2}, {"TRIM0_DOUBLE", 32, 1, 30, 1},
    {"TRIM1_DOUBLE", 32, 1, 31, 1}};

// TR/QV words: first row and width.
constexpr uint32_t kRowTrim = 0, kRowDna = 4, kRowTrimExtra = 12, kRowKey = 16;

// ERAM_REPAIR scans of the KV7000 die, the last one holding bits 0-255.
const uint32_t kKv7000Repair[] = {0x90, 0x8F, 0x8E, 0x8D, 0x8C, 0x8B, 0x8A, 0x88, 0x87, 0x86};

}  // namespace

std::unique_ptr<EfuseModel> EfuseModel::ForDevice(const std::string& name) {
  ChipType chip(name);
  // The constructor is private, so std::make_unique could not reach it.
  std::unique_ptr<EfuseModel> m(new EfuseModel());
  auto nw = [&](const EfuseFieldLayout* f, size_t n, uint32_t rows) {
    m->kind_ = Kind::kNw;
    m->fields_.assign(f, f + n);
    m->rows_ = rows;
    m->width_ = 0;
    // The width is summed from the table, so a field left out of it would shift the address of
    // each cell from row 1 on.
    for (const auto& x : m->fields_) m->width_ += x.columns;
    m->cell_count_ = rows * m->width_;
    // Address bits match the cell count: KV7000 has 32 rows of 128 columns, 4096 cells and 12
    // bits; MZ6 has 32 by 32, 1024 cells and 10 bits; the others come to 2048 cells and 11 bits.
    m->addr_bits_ = chip.is_kv7000 ? 12 : chip.is_mz6 ? 10 : 11;
  };
  if (chip.is_tr6 || chip.is_tr7 || chip.is_tr8 || chip.is_tr9 || chip.is_mz5 || chip.is_kv4030) {
    m->kind_ = Kind::kTr;
    m->rows_ = 64;
    m->cell_count_ = 512;
    m->addr_bits_ = 9;
  } else if (chip.is_qv3) {
    m->kind_ = Kind::kQv;
    m->rows_ = 32;
    m->cell_count_ = 256;
    m->addr_bits_ = 8;
  } else if (chip.is_nw2a100 || chip.is_nw2a400 || chip.is_nw2a180 || chip.is_nw2a90 || chip.is_nw2a60) {
    nw(kNw2aFields, std::size(kNw2aFields), 32);
  } else if (chip.is_kv7000) {
    nw(kKv7000Fields, std::size(kKv7000Fields), 32);
    m->kv7000_ = true;
  } else if (chip.is_kv9000) {
    nw(kKv9000Fields, std::size(kKv9000Fields), 32);
  } else if (chip.is_kv9100) {
    nw(kKv9100Fields, std::size(kKv9100Fields), 8);
    m->kv9100_ = true;
  } else if (chip.is_nw2p100 || chip.is_nw2p35 || chip.is_nw2p55) {
    nw(kNw2pFields, std::size(kNw2pFields), 8);
  } else if (chip.is_mz6) {
    nw(kMz6Fields, std::size(kMz6Fields), 32);
  } else {
    return nullptr;
  }
  m->cells_.assign(m->cell_count_, 0);
  return m;
}

// Sets the cell directly, past the stuck list, the locks and the log that Blow goes through, so a
// chain can start with a locked key already in place.
bool EfuseModel::Preset(uint32_t cell) {
  if (cell >= cell_count_) return false;
  cells_[cell] = 1;
  return true;
}

void EfuseModel::Log(const char* what, uint32_t cell, const char* why) const {
  if (!log_) return;
  if (why)
    fprintf(log_, "EFUSE %zu %s %03X %s\n", device_, what, cell, why);
  else
    fprintf(log_, "EFUSE %zu %s %03X\n", device_, what, cell);
  // Flushed per line, so a reader of the log sees each event as it happens.
  fflush(log_);
}

// ---------------------------------------------------------------- TR / QV

bool EfuseModel::TrBit(uint32_t first_row, uint32_t k) const {
  // Consecutive bits run across the eight columns before the row advances. On TR, DNA bit 9 is
  // column 1 of row 5: 1 * 64 + 4 + 1 = 69.
  return Blown((k % 8) * rows_ + first_row + k / 8);
}

bool EfuseModel::TrKeyBit(uint32_t k) const {
  for (uint32_t i = 0; i < 3; ++i) {
    // The three copies of a key bit are neighbours in bit order, and one unblown copy makes the
    // bit read 0. Key bit 5 uses j = 15, 16 and 17, which are cells 465, 18 and 82.
    const uint32_t j = 3 * k + i;
    if (!Blown((j % 8) * rows_ + kRowKey + j / 8)) return false;
  }
  return true;
}

// ---------------------------------------------------------------- NW

const EfuseFieldLayout* EfuseModel::NwField(const char* name) const {
  for (const auto& f : fields_)
    if (std::strcmp(f.name, name) == 0) return &f;
  return nullptr;
}

// Copies of a bit sit next to each other down a column, and a full column continues in the next
// one. For DECRYPT_KEY bit 11, copy 0 in kNw2aFields, d = 33, giving row 1, column 5 + 1 and
// address 1 * 64 + 6 = 70.
uint32_t EfuseModel::NwCell(const EfuseFieldLayout& f, uint32_t bit, uint32_t copy) const {
  const uint32_t d = bit * f.copies + copy;
  return (d % rows_) * width_ + f.first_column + d / rows_;
}

bool EfuseModel::NwBit(const EfuseFieldLayout& f, uint32_t bit) const {
  // Past the field's logical size the answer is 0, which keeps NwCell from running into the next
  // field's columns.
  if (bit >= f.cells / f.copies) return false;
  for (uint32_t c = 0; c < f.copies; ++c)
    if (!Blown(NwCell(f, bit, c))) return false;
  return true;
}

bool EfuseModel::InField(const EfuseFieldLayout& f, uint32_t cell) const {
  if (cell >= cell_count_) return false;
  const uint32_t col = cell % width_;
  return col >= f.first_column && col < f.first_column + f.columns;
}

bool EfuseModel::key_locked() const {
  if (kind_ == Kind::kTr) {
    // These are column 2, 3 and 4 of row 15, bits 26 to 28 of the word 0x84 reads. Two of the
    // three are enough to lock.
    const int n = Blown(0x08F) + Blown(0x0CF) + Blown(0x10F);
    return n >= 2;
  }
  if (kind_ == Kind::kNw) {
    const EfuseFieldLayout* t = NwField("TRIM0");
    // With three copies per bit, the lock holds once all three are blown.
    return t && NwBit(*t, 0);
  }
  return false;
}

bool EfuseModel::dna_locked() const {
  if (kind_ != Kind::kNw) return false;
  const EfuseFieldLayout* t = NwField("TRIM0");
  return t && NwBit(*t, 1);
}

// ---------------------------------------------------------------- the TAP side

void EfuseModel::Instruction(uint32_t instr) {
  // NW blows need no enable, so enabled_ is left alone there.
  if (kind_ == Kind::kNw) return;
  if (instr == 0x30) enabled_ = true;
  if (instr == 0x32 || instr == 0x3D) enabled_ = false;
}

bool EfuseModel::OwnsDr(uint32_t instr) const {
  if (kind_ != Kind::kNw) {
    switch (instr) {
      case 0x61: case 0x83: case 0x23: case 0x84: return true;
      case 0x85: return kind_ == Kind::kTr;
      default: return false;
    }
  }
  switch (instr) {
    case 0x82: case 0x84: case 0x6C: case 0x6D: case 0x6E: return true;
    case 0x83: return NwField("DECRYPT_KEY") != nullptr;
    case 0x85: return !kv7000_ && (NwField("USER0") || NwField("USER2"));
    case 0xA1: return !kv9100_ && NwField("TRIM3") != nullptr;
    case 0x91: return NwField("MISC") != nullptr;
    case 0x89: case 0x88: case 0x87: case 0x86: return true;
    default:
      if (kv7000_)
        for (uint32_t x : kKv7000Repair)
          if (x == instr) return true;
      if (kv9100_ && instr == 0x8B) return true;
      return false;
  }
}

std::vector<uint8_t> EfuseModel::Capture(uint32_t instr) const {
  std::vector<uint8_t> v;
  if (kind_ != Kind::kNw) {
    auto word = [&](uint32_t row, uint32_t n) {
      v.assign(n, 0);
      // With access closed the scan keeps its length and reads as zeros.
      if (!access_) return;
      for (uint32_t k = 0; k < n; ++k) v[k] = TrBit(row, k);
    };
    switch (instr) {
      case 0x61: v.assign(addr_bits_, 0); break;
      case 0x83: word(kRowDna, 64); break;
      case 0x23: word(kRowTrim, 32); break;
      case 0x84: word(kRowTrimExtra, 32); break;
      case 0x85:
        v.assign(128, 0);
        if (access_ && !key_locked())
          for (uint32_t k = 0; k < 128; ++k) v[k] = TrKeyBit(k);
        break;
    }
    return v;
  }
  auto field = [&](const char* name, uint32_t n, uint32_t at, uint32_t from_bit) {
    // Sized before the lookup, so a field the device lacks, such as TRIM2 on MZ6, still gives a
    // scan of full length, all zeros.
    if (v.size() < at + n) v.resize(at + n, 0);
    const EfuseFieldLayout* f = NwField(name);
    if (!f) return;
    for (uint32_t i = 0; i < n; ++i) v[at + i] = NwBit(*f, from_bit + i);
  };
  switch (instr) {
    case 0x82: v.assign(addr_bits_, 0); return v;
    case 0x84: field("DNA", 64, 0, 0); return v;
    case 0x6C: field("TRIM0", 32, 0, 0); return v;
    case 0x6D: field("TRIM1", 32, 0, 0); return v;
    case 0x6E: field("TRIM2", 32, 0, 0); return v;
    case 0xA1: field("TRIM3", 32, 0, 0); return v;
    case 0x91: field("MISC", 192, 0, 0); return v;
    case 0x83:
      v.assign(256, 0);
      if (!key_locked()) field("DECRYPT_KEY", 256, 0, 0);
      return v;
    case 0x85:
      // The 256-bit user scan: USER0 at positions 0-95, USER2 at 96-159.
      v.assign(256, 0);
      field("USER0", 96, 0, 0);
      field("USER2", 64, 96, 0);
      return v;
    default: break;
  }
  if (kv9100_ && instr == 0x8B) {
    field("TRIM3", 32, 0, 0);
    return v;
  }
  // ERAM_REPAIR: 256-bit scans, the last instruction holding bits 0-255.
  v.assign(256, 0);
  const EfuseFieldLayout* eram = NwField("ERAM_REPAIR");
  if (!eram) return v;
  uint32_t index = 0;
  if (kv7000_) {
    // The table skips 0x89, so the index comes from the position and not from subtraction: 0x88 is
    // entry 7 and index 2, 0x8A is entry 6 and index 3, bits 768-1023.
    for (uint32_t k = 0; k < 10; ++k)
      if (kKv7000Repair[9 - k] == instr) index = k;
  } else {
    index = instr - 0x86;  // 0x86 -> bits 0-255 ... 0x89 -> the first scan
  }
  if (!kv7000_ && index == 3) {
    // The first scan: the field's bits above 767 at positions 0-31 (the
    // part of this scan the read keeps), USER1 at positions 32-191.
    for (uint32_t p = 0; 768 + p < eram->cells && p < 256; ++p) v[p] = NwBit(*eram, 768 + p);
    field("USER1", 160, 32, 0);
    return v;
  }
  for (uint32_t p = 0; p < 256; ++p) v[p] = NwBit(*eram, index * 256 + p);
  return v;
}

void EfuseModel::ShiftIn(uint32_t instr, bool bit) {
  if (instr != 0x80) return;
  // New bits enter at the top and move down, so after 64 shifts the first one is bit 0.
  snoop_ = (snoop_ >> 1) | (uint64_t(bit ? 1 : 0) << 63);
}

void EfuseModel::DrDone(uint32_t instr, uint64_t bits_shifted) {
  // snoop_ is not cleared between scans; a shorter scan would be judged partly on bits of the one
  // before. A longer scan is judged on its last 64 bits.
  if (instr != 0x80 || bits_shifted < 64) return;
  const uint64_t word = snoop_;
  if (kind_ == Kind::kNw) {
    // On NW the access words are logged and change no state, as Capture does not consult access_
    // there.
    if (log_ && word == arch_const::kNwEfuseAccessEnableWord) fprintf(log_, "EFUSE %zu access-enable word\n", device_);
    if (log_ && word == arch_const::kNwEfuseAccessCloseWord) fprintf(log_, "EFUSE %zu access-closing word\n", device_);
    return;
  }
  if (word == arch_const::kTrEfuseAccessEnableWord) access_ = true;
  if (word == arch_const::kTrEfuseAccessDisableWord) access_ = false;
}

void EfuseModel::Blow(uint32_t cell) {
  if (cell >= cell_count_) return Log("refuse", cell, "outside the array");
  if (stuck_.count(cell)) return Log("refuse", cell, "stuck");
  // Key rows start at 16, so the lock cells in row 15 and the DNA and trim rows can still be blown
  // after the key is locked.
  if (kind_ == Kind::kTr && cell % rows_ >= kRowKey && key_locked()) return Log("refuse", cell, "key locked");
  if (kind_ == Kind::kNw) {
    const EfuseFieldLayout* key = NwField("DECRYPT_KEY");
    const EfuseFieldLayout* dna = NwField("DNA");
    if (key && InField(*key, cell) && key_locked()) return Log("refuse", cell, "key locked");
    if (dna && InField(*dna, cell) && dna_locked()) return Log("refuse", cell, "dna locked");
  }
  // The locks are read back from the cells, so a blow that completes one already binds the next
  // call. Blowing a cell twice leaves it at 1 and logs it again.
  cells_[cell] = 1;
  Log("blow", cell);
}

void EfuseModel::Update(uint32_t instr, const std::vector<uint8_t>& dr) {
  const uint32_t prog = kind_ == Kind::kNw ? 0x82 : 0x61;
  if (instr != prog) return;
  // The address is decoded even for a refused scan, so the log can name the cell that was aimed
  // at.
  if (kind_ != Kind::kNw && !enabled_) {
    uint32_t cell = 0;
    for (size_t i = 0; i < dr.size() && i < 32; ++i) cell |= uint32_t(dr[i]) << i;
    return Log("refuse", cell, "not enabled");
  }
  uint32_t cell = 0;
  // The first shifted bit is the lowest: 1, 0, 1 and then zeros names cell 5.
  for (size_t i = 0; i < dr.size() && i < 32; ++i) cell |= uint32_t(dr[i]) << i;
  Blow(cell);
}

std::vector<uint32_t> EfuseModel::BlownCells() const {
  std::vector<uint32_t> out;
  for (uint32_t c = 0; c < cell_count_; ++c)
    if (cells_[c]) out.push_back(c);
  return out;
}

}  // namespace probehost
