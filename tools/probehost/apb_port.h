// The register bus behind a processing-system TAP (the debug port that sits
// next to a KV9000/KV9100 main TAP): instruction 0xA takes 67-bit access
// words, "10" writes the data field to the address, "01" reads it; the value
// read comes out in bits 66-35 of the next scan.  Registers not written
// read 0.  Each access gives one scan-log line.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace probehost {

class ApbPort {
 public:
  static constexpr uint32_t kIrApb = 0xA;
  static constexpr uint32_t kWordBits = 67;

  // Capture-DR: the last read's value in bits 66-35 (bit i at [i]).
  std::vector<uint8_t> Capture() const;
  // Update-DR of an access word (bit i at [i]); the scan-log line.
  std::string Update(const std::vector<uint8_t>& bits);

  uint32_t Value(uint32_t address) const {
    auto it = regs_.find(address);
    return it != regs_.end() ? it->second : 0;
  }
  void Set(uint32_t address, uint32_t value) { regs_[address] = value; }
  // Writes in order: {address, value}.
  const std::vector<std::pair<uint32_t, uint32_t>>& writes() const { return writes_; }

 private:
  std::map<uint32_t, uint32_t> regs_;
  std::vector<std::pair<uint32_t, uint32_t>> writes_;
  uint32_t out_ = 0;
};

}  // namespace probehost
