// The 2048-bit eFuse array of a simulated KD4M processing system and its
// controller, as the processing-system TAP's APB writes reach it
// (reg_access_model.h, README.md in this folder):
//   0xF8801040  controller mode; 4 = programming
//   0xF8801410  a write of L & 0x7FF names a location, a write with bit 17
//               (0x20000) blows it while the mode is 4; reads give bit 20
//               (ready)
//   0xF88061F0  EFUSE_SRST: the GLB (0x200..0x25C), reserved (0x280..0x2BC)
//               and CSUM (0x400..0x448) words of 0xF8806000 are loaded
//               from the array by the field map (triple fields by majority)
// A set write lock (enc_key0/1, ppk0/1_hash, cpu_type_sel "__wr_lk")
// refuses later blows into its field.  Its own table, independent of the
// program's map.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

namespace probehost {

class PsEfuseArray {
 public:
  static constexpr uint32_t kCells = 2048;
  // An APB write to the processing system; true when the array took it.
  bool Write(uint32_t address, uint32_t data, std::map<uint32_t, uint32_t>& regs);
  // An APB read the controller answers (ready bit); false for other addresses.
  bool Read(uint32_t address, uint32_t& data) const;
  bool Blown(uint32_t cell) const { return cell < kCells && cells_[cell]; }
  bool Preset(uint32_t cell);
  std::vector<uint32_t> BlownCells() const;
  void SetLog(FILE* log, size_t device) {
    log_ = log;
    device_ = device;
  }

 private:
  void Blow(uint32_t cell);
  void Reload(std::map<uint32_t, uint32_t>& regs) const;
  std::vector<uint8_t> cells_ = std::vector<uint8_t>(kCells, 0);
  uint32_t mode_ = 0;
  FILE* log_ = nullptr;
  size_t device_ = 0;
};

}  // namespace probehost
