/*
 * Simulates an array of 2048 fuse cells, one byte per cell, behind three controller addresses.
 * Write takes the bus writes: the mode must be 4 before a location write with bit 17 can blow a
 * cell, and Blow then tests the write locks. A blown cell does not show in the caller's register
 * map by itself; a write to the reload address makes Reload rebuild those words through kFields.
 */
#include "ps_efuse_model.h"

namespace probehost {

namespace {

// One field: first cell, value bits, triple storage, the word it loads
// into (from 0xF8806000) and either its mask (narrow) or the number of
// words from `word` down (wide, most significant bits first).
struct Field {
  uint32_t first, bits;
  bool triple;
  uint32_t word, mask_or_words;
};

// The bit count decides how Reload takes a row's last number: from 32 bits up it is a word count,
// below that a mask. The last row has 550 bits but 16 words, so the 512 bits at its high end are
// loaded.
constexpr Field kFields[] = {
    {0, 256, false, 0x41C, 8},        {256, 256, false, 0x43C, 8},       {512, 256, false, 0x21C, 8},
    {768, 256, false, 0x23C, 8},      {1024, 8, false, 0x440, 0xFF},     {1032, 8, false, 0x440, 0xFF00},
    {1040, 8, false, 0x440, 0xFF0000}, {1048, 8, false, 0x440, 0xFF000000}, {1056, 8, false, 0x444, 0xFF00},
    {1064, 8, false, 0x444, 0xFF0000}, {1072, 8, false, 0x444, 0xFF000000}, {1080, 8, false, 0x448, 0xFF},
    {1088, 8, false, 0x240, 0xFF},     {1096, 8, false, 0x240, 0xFF00},   {1104, 8, false, 0x240, 0xFF0000},
    {1112, 8, false, 0x240, 0xFF000000}, {1120, 8, false, 0x244, 0xFF},   {1128, 8, false, 0x244, 0xFF00},
    {1136, 8, false, 0x244, 0xFF0000}, {1144, 8, false, 0x244, 0xFF000000},
    {1152, 2, true, 0x448, 0x30000},   {1158, 1, true, 0x448, 0x40000},   {1161, 1, true, 0x248, 0x40000},
    {1164, 2, true, 0x248, 0xC00},     {1170, 2, true, 0x248, 0x300},     {1176, 8, false, 0x444, 0xFF},
    {1184, 8, false, 0x448, 0xFF00},   {1192, 1, true, 0x448, 0x200000},  {1195, 1, true, 0x248, 0x4000},
    {1198, 1, true, 0x248, 0x10000},   {1201, 1, true, 0x248, 0x8000},    {1204, 1, true, 0x248, 0x20000},
    {1207, 2, true, 0x248, 0x3000},    {1213, 1, true, 0x248, 0x100000},  {1216, 1, true, 0x248, 0x400000},
    {1219, 1, true, 0x248, 0x200000},  {1222, 1, true, 0x248, 0x800000},  {1225, 1, true, 0x448, 0x80000},
    {1228, 1, true, 0x248, 0x4000000}, {1231, 1, true, 0x248, 0x1000000}, {1234, 1, true, 0x248, 0x80000},
    {1237, 1, true, 0x248, 0x2000000}, {1240, 1, true, 0x448, 0x800000},  {1243, 1, true, 0x448, 0x1000000},
    {1246, 1, true, 0x448, 0x100000},  {1249, 1, false, 0x448, 0x400000}, {1250, 8, false, 0x248, 0xFF},
    {1258, 96, false, 0x254, 3},       {1354, 32, true, 0x258, 1},        {1450, 1, true, 0x248, 0x8000000},
    {1453, 5, true, 0x25C, 0x1F},      {1468, 5, true, 0x25C, 0x3E0},     {1483, 5, true, 0x25C, 0x7C00},
    {1498, 550, false, 0x2BC, 16},
};

// Write locks: the lock's triple cells and the cells it guards.
struct Lock {
  uint32_t lock_first;
  uint32_t from, to;  // guarded cells, inclusive
};
constexpr Lock kLocks[] = {
    {1195, 0, 255}, {1198, 256, 511}, {1213, 512, 767}, {1216, 768, 1023}, {1158, 1152, 1157},
};

constexpr uint32_t kMode = 0xF8801040u, kLocation = 0xF8801410u, kReload = 0xF88061F0u, kSys = 0xF8806000u;

}  // namespace

// Ignores mode and locks, so cells may be preset in whatever order; the register words follow at
// the next reload.
bool PsEfuseArray::Preset(uint32_t cell) {
  if (cell >= kCells) return false;
  cells_[cell] = 1;
  return true;
}

std::vector<uint32_t> PsEfuseArray::BlownCells() const {
  std::vector<uint32_t> out;
  for (uint32_t c = 0; c < kCells; ++c)
    if (cells_[c]) out.push_back(c);
  return out;
}

// Two blown cells of three set a lock, the same majority as in Reload. The raw cells are tested,
// so a lock holds from the next blow on, without a reload. The index is not checked here: Write's
// 0x7FF mask keeps it below 2048.
void PsEfuseArray::Blow(uint32_t cell) {
  for (const Lock& l : kLocks) {
    const int set = cells_[l.lock_first] + cells_[l.lock_first + 1] + cells_[l.lock_first + 2];
    if (set >= 2 && cell >= l.from && cell <= l.to) {
      if (log_) fprintf(log_, "PSEFUSE %zu refuse %03X locked\n", device_, cell);
      return;
    }
  }
  cells_[cell] = 1;
  if (log_) fprintf(log_, "PSEFUSE %zu blow %03X\n", device_, cell);
}

bool PsEfuseArray::Write(uint32_t address, uint32_t data, std::map<uint32_t, uint32_t>& regs) {
  if (address == kMode) {
    mode_ = data;
    return true;
  }
  if (address == kLocation) {
    // In mode 4, 0x204AB blows cell 0x4AB (1195), while 0x004AB changes nothing. A refused blow
    // still returns true, which keeps the caller from storing the word as a plain register.
    if (data & 0x20000u) {
      if (mode_ == 4) Blow(data & 0x7FFu);
      else if (log_) fprintf(log_, "PSEFUSE %zu refuse %03X mode %x\n", device_, data & 0x7FFu, mode_);
    }
    return true;
  }
  if (address == kReload) {
    Reload(regs);
    return true;
  }
  return false;
}

bool PsEfuseArray::Read(uint32_t address, uint32_t& data) const {
  if (address != kLocation) return false;
  data = 0x00100000u;
  return true;
}

void PsEfuseArray::Reload(std::map<uint32_t, uint32_t>& regs) const {
  // Cleared first because narrow fields merge into shared words, where bits outside their masks
  // would otherwise keep old contents.
  for (uint32_t w = 0x200; w <= 0x25C; w += 4) regs[kSys + w] = 0;
  for (uint32_t w = 0x280; w <= 0x2BC; w += 4) regs[kSys + w] = 0;
  for (uint32_t w = 0x400; w <= 0x448; w += 4) regs[kSys + w] = 0;
  for (const Field& f : kFields) {
    std::vector<uint8_t> value(f.bits);  // bit k of the field
    for (uint32_t k = 0; k < f.bits; ++k) {
      if (f.triple) {
        // Bit k owns three neighbouring cells: bit 1 of the field at 1152 is cells 1155 to 1157.
        const uint32_t c = f.first + 3 * k;
        value[k] = (cells_[c] + cells_[c + 1] + cells_[c + 2]) >= 2;
      } else {
        value[k] = cells_[f.first + k];
      }
    }
    if (f.bits >= 32) {
      // The value, most significant bit first, padded with zeros at its low
      // end to whole words; word j takes the j-th 32 bits.
      const uint32_t padded = (f.bits + 31) / 32 * 32;
      for (uint32_t j = 0; j < f.mask_or_words; ++j) {
        uint32_t word = 0;
        for (uint32_t i = 0; i < 32; ++i) {
          // Words run downward from f.word: for the 256 bits at cell 0, cell 255 becomes bit 31 of
          // 0x41C and cell 0 becomes bit 0 of 0x400.
          const uint32_t pos = 32 * j + i;  // from the most significant end
          const uint32_t bit = pos < f.bits ? value[f.bits - 1 - pos] : 0;
          word |= bit << (31 - i);
        }
        if (32 * j < padded) regs[kSys + f.word - 4 * j] = word;
      }
    } else {
      // The lowest set bit of the mask is the shift, so a mask needs at least one set bit. Mask
      // 0xC00 gives 10, and a value of 2 lands as 0x800.
      uint32_t shift = 0;
      while (!((f.mask_or_words >> shift) & 1u)) ++shift;
      uint32_t v = 0;
      for (uint32_t k = 0; k < f.bits; ++k) v |= uint32_t(value[k]) << k;
      uint32_t& reg = regs[kSys + f.word];
      reg = (reg & ~f.mask_or_words) | ((v << shift) & f.mask_or_words);
    }
  }
}

}  // namespace probehost
