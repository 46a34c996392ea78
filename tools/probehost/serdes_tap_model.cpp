/*
 * Simulates a row of small TAPs that enter a device's scan path when CTRL2 selects them and leave
 * it on another CTRL2 value, a reset or a release scan. While they are joined, Capture loads each
 * TAP's register, Shift moves bits through them in order and Update acts on what arrived. Register
 * accesses go to the RegAccessModel given at construction, with a bank code chosen by the TAP's
 * position.
 */
#include "serdes_tap_model.h"

#include <cstdarg>

#include "arch/chip_type.h"
#include "reg_access_model.h"
#include "reg_file.h"

namespace probehost {

namespace {

constexpr uint32_t kIrAccess = 0x3, kIrRead = 0x6, kIrEnable = 0x4, kIrMode = 0x5, kIrBypass = 0xF;

// Bank codes of the die by bank number (the die's own block numbering).
constexpr uint32_t kBankCode[7] = {0x181, 0x180, 0x102, 0x101, 0x100, 0x182, 0x103};

// Bits past the end of the vector read as 0. n must not exceed 32, or the shift would be
// undefined.
uint32_t Value(const std::vector<uint8_t>& bits, size_t from, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n && from + i < bits.size(); ++i) v |= uint32_t(bits[from + i] & 1u) << i;
  return v;
}

// Positions from 32 up are filled with 0 without shifting, which lets Capture ask for 65 bits.
std::vector<uint8_t> Bits(uint32_t v, size_t n) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = i < 32 ? (v >> i) & 1u : 0;
  return out;
}

}  // namespace

void SerdesTaps::Log(const char* fmt, ...) {
  if (!log_) return;
  char buf[160];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  fprintf(log_, "%s\n", buf);
  fflush(log_);
}

void SerdesTaps::Join() {
  // A repeated join keeps the TAPs' state; only a fresh one resets them.
  if (joined_) return;
  joined_ = true;
  for (Tap& t : taps_) t = Tap{};
  Log("SERDES %zu taps joined", device_);
}

void SerdesTaps::Leave(const char* why) {
  if (!joined_) return;
  joined_ = false;
  Log("SERDES %zu taps left: %s", device_, why);
}

// Only the low three bits count: 0x7C02 joins the TAPs, 0x7C01 takes them out.
void SerdesTaps::Ctrl2Written(uint32_t value) {
  if ((value & 7u) == 2u) Join();
  else Leave("ctrl2");
}

std::unique_ptr<SerdesTaps> SerdesTaps::ForDevice(const std::string& name, RegAccessModel* store) {
  if (!ChipType(name).is_kv7000) return nullptr;
  return std::make_unique<SerdesTaps>(store);
}

// Reads the value from the store, so the store's Update must have run first.
void SerdesTaps::StoreWritten(const RegisterFile& store, const RegOp& op) {
  if (!op.write || op.reg >= store.registers().size()) return;
  const SimRegister& r = store.registers()[op.reg];
  if (r.name == "ctrl2") Ctrl2Written(Value(r.value, 0, 32));
}

void SerdesTaps::TapReset() {
  Leave("reset");
}

// TAPs count from 1 and the table runs backwards: TAP 1 gives 0x103, TAP 7 gives 0x181, and a TAP
// beyond 7 gives 0, which Update refuses.
uint32_t SerdesTaps::BankCode(int tap) const {
  const int id = 7 - tap;
  return id >= 0 && id < 7 ? kBankCode[id] : 0;
}

// The bit leaving one TAP enters the next in the same clock, and the last one's bit is returned.
// An empty register passes its input straight on.
bool SerdesTaps::Shift(bool ir, bool in) {
  for (Tap& t : taps_) {
    std::vector<uint8_t>& r = ir ? t.ir : t.dr;
    if (r.empty()) continue;
    const bool out = r[0] != 0;
    r.erase(r.begin());
    r.push_back(in ? 1 : 0);
    in = out;
  }
  return in;
}

bool SerdesTaps::Out(bool ir) const {
  const std::vector<uint8_t>& r = ir ? taps_.back().ir : taps_.back().dr;
  return !r.empty() && r[0] != 0;
}

void SerdesTaps::Capture(bool ir) {
  for (Tap& t : taps_) {
    if (ir) {
      // IEEE 1149.1 requires the two lowest captured instruction bits to be 01.
      t.ir = Bits(1, 4);
      continue;
    }
    switch (t.instr) {
      case kIrAccess: t.dr = Bits(0, 65); break;
      case kIrRead: t.dr = Bits(t.latch, 32); break;
      case kIrEnable: t.dr = Bits(t.reg4, 1); break;
      case kIrMode: t.dr = Bits(t.reg5, 3); break;
      default: t.dr = Bits(0, 1); break;
    }
  }
}

void SerdesTaps::Update(bool ir) {
  bool release = false;
  for (int k = 1; k <= kTaps; ++k) {
    Tap& t = taps_[k - 1];
    if (ir) {
      t.instr = Value(t.ir, 0, 4);
      continue;
    }
    if (t.instr == kIrEnable) {
      const uint32_t v = Value(t.dr, 0, 1);
      // Tests reg5 as earlier scans left it. Leaving waits until after the loop, so the remaining
      // TAPs still get their update.
      if (v == 0 && t.reg5 == 2) release = true;
      if (v != t.reg4) Log("SERDES %zu tap %d reg4 = %u", device_, k, v);
      t.reg4 = v;
    } else if (t.instr == kIrMode) {
      const uint32_t v = Value(t.dr, 0, 3);
      if (v != t.reg5) Log("SERDES %zu tap %d reg5 = %u", device_, k, v);
      t.reg5 = v;
    } else if (t.instr == kIrAccess) {
      // Bits 31:0 are data, 63:32 the address and bit 64 asks for a write.
      const uint32_t data = Value(t.dr, 0, 32), address = Value(t.dr, 32, 32);
      const bool write = t.dr.size() > 64 && t.dr[64];
      const uint32_t code = BankCode(k);
      if (t.reg4 != 1 || code == 0 || !store_) {
        Log("SERDES %zu tap %d ignored access: %s", device_, k, code == 0 || !store_ ? "no bank" : "not enabled");
        continue;
      }
      if (write) {
        store_->PhyWrite(code, address, data);
        Log("SERDES %zu tap %d write %03x %08x = %08x", device_, k, code, address, data);
      } else {
        // The result is held until a later capture under kIrRead; a refused access leaves the old
        // one in place.
        t.latch = store_->PhyRead(code, address);
      }
    }
  }
  if (release) Leave("released");
}

}  // namespace probehost
