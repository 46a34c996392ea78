/*
 * Carries out register accesses sent as bit vectors; a read leaves its value in out_ for later
 * captures, and a write does not change it.
 */
#include "apb_port.h"

#include <cstdio>

namespace probehost {

namespace {

// Bit `low` becomes bit 0; bits past the end of the vector read 0.
uint32_t Field(const std::vector<uint8_t>& bits, size_t low) {
  uint32_t v = 0;
  for (size_t i = 0; i < 32 && low + i < bits.size(); ++i) v |= uint32_t(bits[low + i] & 1u) << i;
  return v;
}

}  // namespace

std::vector<uint8_t> ApbPort::Capture() const {
  std::vector<uint8_t> bits(kWordBits, 0);
  for (size_t i = 0; i < 32; ++i) bits[35 + i] = (out_ >> i) & 1u;
  return bits;
}

std::string ApbPort::Update(const std::vector<uint8_t>& bits) {
  if (bits.size() < kWordBits) return {};
  // Bits {0, 1} give 2, a write; {1, 0} give 1, a read; 0 and 3 change nothing.
  const unsigned op = (bits[0] & 1u) | ((bits[1] & 1u) << 1);
  const uint32_t address = Field(bits, 2), data = Field(bits, 35);
  char line[64];
  if (op == 2) {
    regs_[address] = data;
    writes_.emplace_back(address, data);
    std::snprintf(line, sizeof line, "APB W %08x %08x", address, data);
    return line;
  }
  if (op == 1) {
    out_ = Value(address);
    std::snprintf(line, sizeof line, "APB R %08x %08x", address, out_);
    return line;
  }
  return {};
}

}  // namespace probehost
