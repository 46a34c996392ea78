/*
 * Answers sensor reads of a simulated device on two routes: a mode register scanned under 0x73,
 * and slaves reached by command and data records under 0x2A and 0x2B. ForDevice fills the codes
 * and slaves from the chain-file node. For the records, ShiftIn keeps the last 96 bits and DrDone
 * decodes them at the end of the scan, leaving either a slave waiting for data or a value for
 * 0x2C. For the mode register, Update stores the mode and Capture looks up its code.
 */
#include "pvt_model.h"

#include <cctype>
#include <cstdarg>

#include <boost/property_tree/ptree.hpp>

#include "arch/chip_type.h"
#include "arch/open_constants.h"
#include "reg_file.h"

namespace probehost {

namespace {

constexpr uint32_t kIrCommand = 0x2A, kIrWrite = 0x2B, kIrRead = 0x2C, kIrInUse = 0x43, kIrStatus = 0x46,
                   kIrMode = 0x73;
constexpr uint32_t kSync = 0xCC55AA33u;
constexpr uint32_t kModeBits = 11;

// Slave bases and work-mode words of the AXIS-path dies.
struct AxisDie {
  bool ChipType::*die;
  uint32_t base0, base1;
  uint32_t temp_word, volt_word;
};
constexpr AxisDie kAxisDies[] = {
    {&ChipType::is_kv7000, 0x40000160u, 0x201u, 0x05, 0x0D},
    {&ChipType::is_nw2p100, 0x200u, 0x200u, 0x04, 0x0C},
    {&ChipType::is_nw2p35, 0x800u, 0x800u, 0x04, 0x0C},
    {&ChipType::is_nw2p55, 0x480u, 0x480u, 0x04, 0x0C},
    {&ChipType::is_kv9100, 0x200u, 0x200u, 0x24, 0x3C},
};

// Accepts at most 8 hex or 10 decimal digits, so the 64-bit sum cannot overflow and 4294967296 is
// caught by the range test below. `out` is written on success only.
bool Number(const std::string& text, uint32_t& out) {
  if (text.empty()) return false;
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (text.size() - (hex ? 2 : 0) > (hex ? 8u : 10u)) return false;
  uint64_t v = 0;
  for (size_t i = hex ? 2 : 0; i < text.size(); ++i) {
    const int c = std::tolower(static_cast<unsigned char>(text[i]));
    if (c >= '0' && c <= '9') v = v * (hex ? 16 : 10) + (c - '0');
    else if (hex && c >= 'a' && c <= 'f') v = v * 16 + (c - 'a' + 10);
    else return false;
  }
  if (v > 0xFFFFFFFFull) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

std::vector<uint8_t> Bits(uint32_t v, size_t n) {
  std::vector<uint8_t> out(n, 0);
  for (size_t i = 0; i < n && i < 32; ++i) out[i] = (v >> i) & 1u;
  return out;
}

// Bits past the end of the vector count as 0; n must not exceed 32, the width of the result.
uint32_t Value(const std::vector<uint8_t>& bits, size_t from, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n && from + i < bits.size(); ++i) v |= uint32_t(bits[from + i] & 1u) << i;
  return v;
}

}  // namespace

// Null with `error` untouched means there is nothing to model; null with `error` set means a bad
// node.
std::unique_ptr<PvtModel> PvtModel::ForDevice(const std::string& name, const boost::property_tree::ptree* node,
                                              std::string& error) {
  if (!node) return nullptr;
  auto pvt = node->get_child_optional("pvt");
  if (!pvt) return nullptr;
  const ChipType c(name);
  if (!(c.is_nw2_group || c.is_kv7000 || c.is_kv9000 || c.is_kv9100)) {
    error = "no PVT sensors on " + name;
    return nullptr;
  }
  auto m = std::make_unique<PvtModel>();
  m->wide_ = c.is_nw2a400 || c.is_nw2a180 || c.is_nw2a90 || (c.is_nw2a60 && !c.is_nw2a60c) || c.is_kv9000;
  for (const AxisDie& d : kAxisDies) {
    if (!(c.*d.die)) continue;
    m->slaves_[d.base0].sensor = 0;
    // Equal bases mean one slave. Without this test the second assignment would hit the same map
    // entry and turn it from sensor 0 to sensor 1.
    if (d.base1 != d.base0) m->slaves_[d.base1].sensor = 1;
    m->temp_word_ = d.temp_word;
    m->volt_word_ = d.volt_word;
  }
  size_t i = 0;
  if (auto sensors = pvt->get_child_optional("sensors")) {
    for (const auto& [key, s] : *sensors) {
      if (i >= 2) { error = "more than two PVT sensors on " + name; return nullptr; }
      Codes& codes = m->sensors_[i++];
      const std::pair<const char*, uint32_t*> fields[] = {
          {"temp", &codes.temp}, {"volt", &codes.volt}, {"lvt", &codes.lvt}, {"svt", &codes.svt}, {"hvt", &codes.hvt}};
      for (const auto& [field, out] : fields) {
        const std::string text = s.get<std::string>(field, "0");
        // An absent code counts as 0. Codes may have 12 bits, which a slave read returns whole,
        // while Capture under 0x73 passes the low 10.
        if (!Number(text, *out) || *out > 0xFFF) { error = "bad PVT " + std::string(field) + " for " + name; return nullptr; }
      }
    }
  }
  if (!Number(pvt->get<std::string>("s1", "0"), m->s1_)) { error = "bad PVT s1 for " + name; return nullptr; }
  if (auto status = pvt->get_optional<std::string>("status")) {
    if (!Number(*status, m->status_)) { error = "bad PVT status for " + name; return nullptr; }
    m->has_status_ = true;
  }
  return m;
}

void PvtModel::Log(const char* fmt, ...) {
  if (!log_) return;
  char buf[160];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  fprintf(log_, "%s\n", buf);
  fflush(log_);
}

// 0x2C is claimed only after a read command to one of this model's slaves, so other reads stay
// with whoever else answers them.
bool PvtModel::OwnsDr(uint32_t instr) const {
  if (instr == kIrRead) return read_pending_;
  if (instr == kIrStatus) return has_status_;
  return instr == kIrInUse || instr == kIrMode;
}

uint32_t PvtModel::ModeCode(const RegisterFile& store) const {
  const SimRegister* ctrl1 = store.Find("ctrl1");
  // A missing or short ctrl1 selects sensor 0.
  const int sensor = ctrl1 && ctrl1->value.size() > 21 && ctrl1->value[21] ? 1 : 0;
  const Codes& c = sensors_[sensor];
  switch (mode_) {
    case 0: return c.temp;
    case 4: return c.volt;
    case 2: return c.hvt;
    case 1: return wide_ ? c.lvt : 0;
    case 3: return wide_ ? c.svt : 0;
    case 6: return wide_ ? 0 : c.svt;
    default: return 0;
  }
}

// Instructions not tested here fall through to the mode code, so ask OwnsDr first.
std::vector<uint8_t> PvtModel::Capture(uint32_t instr, const RegisterFile& store) const {
  if (instr == kIrRead) return Bits(read_value_, 32);
  if (instr == kIrStatus) return Bits(status_, 32);
  if (instr == kIrInUse) return Bits(s1_, 32);
  return Bits(ModeCode(store) & 0x3FF, kModeBits);
}

void PvtModel::ShiftIn(uint32_t instr, bool bit) {
  if (instr != kIrCommand && instr != kIrWrite) return;
  // Bits enter at the top of snoop_[2] and move down towards snoop_[0], least significant first.
  // After a 96-bit command the words lie in the order sent, sync in [0]; after a 64-bit write
  // record the sync is in [1] and the data in [2].
  snoop_[0] = (snoop_[0] >> 1) | (snoop_[1] << 31);
  snoop_[1] = (snoop_[1] >> 1) | (snoop_[2] << 31);
  snoop_[2] = (snoop_[2] >> 1) | (uint32_t(bit ? 1 : 0) << 31);
  ++snooped_;
}

PvtModel::Slave* PvtModel::FindSlave(uint32_t address, uint32_t& reg) {
  // Clears the read flag and the register digit to leave the base: 0xC0001160 gives register 1 of
  // base 0x40000160.
  reg = (address >> 12) & 0xFu;
  auto it = slaves_.find(address & ~0x8000F000u);
  return it == slaves_.end() ? nullptr : &it->second;
}

// An unknown base also gives 0, the same number as a slave in JTAG access.
uint32_t PvtModel::access(uint32_t base) const {
  auto it = slaves_.find(base);
  return it == slaves_.end() ? 0 : it->second.access;
}

// A record's own bits are the last ones to enter the device (those of the
// devices nearer TDI follow them out of the scan).
void PvtModel::DrDone(uint32_t instr, uint64_t bits_shifted) {
  // The count restarts with every data scan, whatever the instruction, so bits of an earlier scan
  // cannot complete a short record.
  const uint64_t n = snooped_;
  snooped_ = 0;
  if (instr == kIrCommand && bits_shifted >= 96 && n >= 96 && snoop_[0] == kSync) {
    const uint32_t command = snoop_[2], address = snoop_[1];
    uint32_t reg = 0;
    Slave* s = FindSlave(address, reg);
    // Dropped before the slave is known to exist: a command to a foreign address must also end
    // this model's claim on 0x2C and on the next data record.
    read_pending_ = false;
    write_slave_ = nullptr;
    if (!s) return;
    if (address & 0x80000000u) {
      read_pending_ = true;
      read_value_ = 0;
      // The value is fixed now, not at capture. On KV9100, write 0 to the access word and 0x24 to
      // the work mode; command address 0x80001200 then latches the temperature code. In other
      // states the read is still answered, with 0.
      if (reg == 1 && s->access == 0) {
        const Codes& c = sensors_[s->sensor];
        read_value_ = s->work_mode == temp_word_ ? c.temp : s->work_mode == volt_word_ ? c.volt : 0;
      }
    } else {
      // The pointer stays valid because map entries do not move and slaves_ is filled only in
      // ForDevice.
      write_slave_ = s;
      write_command_ = command;
      write_reg_ = reg;
    }
  } else if (instr == kIrWrite && bits_shifted >= 64 && n >= 64 && snoop_[1] == kSync && write_slave_) {
    const uint32_t data = snoop_[2];
    Slave* s = write_slave_;
    // One command serves one data record, even when the register turns out not to be 2.
    write_slave_ = nullptr;
    if (write_reg_ != 2) return;
    if (write_command_ == 0xC0000000u) s->access = data;
    else if (write_command_ == 0xC0000001u) s->work_mode = data;
    else return;
    Log("PVT %zu sensor %d %s = %08x", device_, s->sensor, write_command_ == 0xC0000000u ? "access" : "mode", data);
  }
}

void PvtModel::Update(uint32_t instr, const std::vector<uint8_t>& dr, uint64_t bits_shifted) {
  if (instr != kIrMode) return;
  // The register holds the last bits that entered it: in a chain the scan
  // is longer by the bits of the other devices.
  const uint32_t width = wide_ ? 11 : 3;
  if (bits_shifted < width) return;
  // The newest bits sit at the top end, so a 3-bit mode is read from bits 8 to 10 of the 11-bit
  // register.
  const uint32_t word = Value(dr, kModeBits - width, width);
  if (wide_ && (word & 0xFFu) != arch_const::kPvtUnlockByte) {
    Log("PVT %zu ignored mode word %03x: no unlock byte", device_, word);
    return;
  }
  mode_ = static_cast<int>(wide_ ? (word >> 8) & 7u : word & 7u);
  Log("PVT %zu mode = %d", device_, mode_);
}

}  // namespace probehost
