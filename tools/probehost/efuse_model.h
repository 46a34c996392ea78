// The eFuse array of a simulated device: cells that only go from 0 to 1,
// the instructions that blow and read them, and the locks the device keeps.
// An oracle for the eFuse roads: its cell layouts are its own tables, never
// the program's maps.  README.md in this folder describes the behaviour.
//
//   TR (512 cells, 9-bit address) and QV3 (256 cells, 8-bit address): after
//   IR 0x30 (until 0x32 or 0x3D), under 0x61 every Update-DR blows the cell
//   its address names; 0x83/0x23/0x84/0x85 read DNA/TRIM/TRIM_EXTRA/key
//   (64/32/32/128 bits, bit 0 first) while access is open: between the
//   access-enable and access-disable words under 0x80 (a TAP reset keeps it).
//   NW families: under 0x82 every Update-DR of `address_width` bits blows a
//   cell; the field reads answer as the program's NW reads expect them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace probehost {

// One field of an NW array: its name, cells, copies per bit and first column.
struct EfuseFieldLayout {
  const char* name;
  uint32_t cells;
  uint32_t copies;
  uint32_t first_column;
  uint32_t columns;
};

class EfuseModel {
 public:
  enum class Kind { kTr, kQv, kNw };

  // The model of a device (part or device name); null for a device without
  // an eFuse array of these families.
  static std::unique_ptr<EfuseModel> ForDevice(const std::string& name);

  Kind kind() const { return kind_; }
  uint32_t cells() const { return cell_count_; }
  bool Blown(uint32_t cell) const { return cell < cell_count_ && cells_[cell]; }
  // Marks a cell blown as it comes (the chain file's list); false past the array.
  bool Preset(uint32_t cell);
  // A cell that never blows.
  void SetStuck(uint32_t cell) { stuck_.insert(cell); }
  void SetLog(FILE* log, size_t device) {
    log_ = log;
    device_ = device;
  }

  // TAP hooks.
  void TapReset() { enabled_ = false; }
  void Instruction(uint32_t instr);
  bool OwnsDr(uint32_t instr) const;
  std::vector<uint8_t> Capture(uint32_t instr) const;  // bits LSB first
  void Update(uint32_t instr, const std::vector<uint8_t>& dr);
  // Every bit shifted into the device's DR while `instr` is current.
  void ShiftIn(uint32_t instr, bool bit);
  // Update-DR of any DR scan (the access words are seen whoever owns 0x80).
  void DrDone(uint32_t instr, uint64_t bits_shifted);

  // The blown cells, ascending.
  std::vector<uint32_t> BlownCells() const;
  bool access_open() const { return access_; }
  bool key_locked() const;
  bool dna_locked() const;

 private:
  EfuseModel() = default;
  void Blow(uint32_t cell);
  bool TrBit(uint32_t first_row, uint32_t k) const;
  bool TrKeyBit(uint32_t k) const;
  // NW: the array address of copy `copy` of logical bit `bit` of a field.
  uint32_t NwCell(const EfuseFieldLayout& f, uint32_t bit, uint32_t copy) const;
  const EfuseFieldLayout* NwField(const char* name) const;
  bool NwBit(const EfuseFieldLayout& f, uint32_t bit) const;
  bool InField(const EfuseFieldLayout& f, uint32_t cell) const;
  void Log(const char* what, uint32_t cell, const char* why = nullptr) const;

  Kind kind_ = Kind::kTr;
  uint32_t cell_count_ = 0;
  uint32_t rows_ = 0;     // TR 64, QV 32, NW the layout's rows
  uint32_t width_ = 0;    // NW: columns of the array
  uint32_t addr_bits_ = 9;
  std::vector<EfuseFieldLayout> fields_;  // NW only
  bool kv7000_ = false, kv9100_ = false;
  std::vector<uint8_t> cells_;
  std::set<uint32_t> stuck_;
  bool enabled_ = false;  // TR/QV: after 0x30
  bool access_ = false;   // TR/QV: access word seen
  uint64_t snoop_ = 0;    // the last 64 bits shifted under 0x80
  FILE* log_ = nullptr;
  size_t device_ = 0;
};

}  // namespace probehost
