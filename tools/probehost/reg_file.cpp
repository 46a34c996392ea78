/*
 * Turns a device name into a map from instruction code to register operation, then answers data
 * scans from it. Build picks the family's opcode table, keeps the rows it can serve and sizes each
 * register; values can be set by name only after that, because SetValue takes the width from the
 * built register. During a scan the caller looks up the operation with Op, loads the shift bits
 * with Capture and hands the shifted result to Update. The DONE state lives beside the registers
 * in done_ and is laid over the stored status bits on capture.
 */
#include "reg_file.h"

#include <iterator>
#include <set>

#include "arch/chip_type.h"

namespace probehost {

namespace {

enum class Family { kQV, kTR6, kTR7, kMZ5, kMZ6, kNW2, kNW5, kKV4030, kTR8, kKV7000, kKV9000, kKV9100, kNW2A100P,
                    kNW2P35, kNW2P55, kKV4800, kKV4830 };
struct OpcodeRow {
  const char* op;
  const char* bits;
};
struct FamilyOps {
  Family family;
  const OpcodeRow* rows;
  size_t count;
};

#include "reg_opcodes.inc"

// The register family of a device, by its family flags (first match).
bool FamilyOf(const ChipType& c, Family& f) {
  // With no flag set, f stays unassigned, so the caller must test the result before using it, as
  // Build does.
  if (c.is_qv3) f = Family::kQV;
  else if (c.is_tr6) f = Family::kTR6;
  else if (c.is_tr9l25) f = Family::kKV4800;
  else if (c.is_tr9lf0) f = Family::kKV4830;
  else if (c.is_kv4030) f = Family::kKV4030;
  else if (c.is_tr8) f = Family::kTR8;
  else if (c.is_mz5) f = Family::kMZ5;
  else if (c.is_mz6) f = Family::kMZ6;
  else if (c.is_tr7) f = Family::kTR7;
  else if (c.is_nw2a400 || c.is_nw2a180 || c.is_nw2a90 || c.is_nw2a60 || c.is_nw2a60c) f = Family::kNW5;
  else if (c.is_nw2a100) f = Family::kNW2;
  else if (c.is_kv7000) f = Family::kKV7000;
  else if (c.is_kv9000) f = Family::kKV9000;
  else if (c.is_kv9100) f = Family::kKV9100;
  else if (c.is_nw2p100) f = Family::kNW2A100P;
  else if (c.is_nw2p35) f = Family::kNW2P35;
  else if (c.is_nw2p55) f = Family::kNW2P55;
  else return false;
  return true;
}

// Null for a family without rows in kFamilyOps; Build then treats the device as if it had no
// family and gives it only the status register.
const FamilyOps* OpsOf(Family f) {
  for (const FamilyOps& ops : kFamilyOps)
    if (ops.family == f) return &ops;
  return nullptr;
}

// Register names of the read_ and write_ operations the store answers.
const std::set<std::string>& RegisterNames() {
  static const std::set<std::string> names = {
      "crc",      "gcrc",      "mfg_key",   "status",    "status0",   "status1",   "status2",
      "status3",  "ctrl",      "ctrl0",     "ctrl1",     "ctrl2",     "trim",      "trim0",
      "trim1",    "trim2",     "trim3",     "startup",   "startup0",  "startup1",  "usercode",
      "usercode0", "usercode1", "usercode2", "mfg",       "ecc",       "ecc_gcrc",  "bg_refresh",
      "bitstream_id", "watch_dog"};
  return names;
}

// Digits are taken from the right, so bits come out LSB first: "0x1A" sets bits 1 and 3 from A and
// bit 4 from 1. Text that is empty, or empty after the prefix, fails.
bool HexToBits(const std::string& text, size_t n, std::vector<uint8_t>& bits, bool& too_wide) {
  std::string t = text;
  if (t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
  too_wide = false;
  if (t.empty()) return false;
  bits.assign(n, 0);
  size_t pos = 0;
  for (auto it = t.rbegin(); it != t.rend(); ++it) {
    int d;
    const char c = *it;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    for (int k = 0; k < 4; ++k, ++pos) {
      const bool bit = (d >> k) & 1;
      // Zero digits beyond the width are harmless; only a set bit there is refused. With n = 16,
      // "0FFFF" passes and "10000" fails.
      if (pos < n) bits[pos] = bit;
      else if (bit) too_wide = true;
    }
  }
  return !too_wide;
}

// Reads the text most significant bit first, so "00100000" gives 0x20. Any length other than
// eight, or any other character, gives -1, and Build drops the row.
int OpcodeOf(const std::string& bits) {
  if (bits.size() != 8) return -1;
  int v = 0;
  for (char c : bits) {
    if (c != '0' && c != '1') return -1;
    v = (v << 1) | (c - '0');
  }
  return v;
}

}  // namespace

uint32_t RegOpWidth(const std::string& op, bool svf_family) {
  if (op == "read_crc") return 16;
  if (op == "write_mfg") return 64;
  if (svf_family && (op == "read_mfg" || op == "write_mfgshift")) return 64;
  if (svf_family && op == "write_mfg_key") return 265;
  return 32;
}

// Finds or appends, and returns an index rather than a pointer because push_back may move the
// vector's elements while Build is still adding. A new register has no bits until the end of
// Build.
size_t RegisterFile::RegIndex(const std::string& name) {
  for (size_t i = 0; i < regs_.size(); ++i)
    if (regs_[i].name == name) return i;
  regs_.push_back(SimRegister{name, {}, false, false});
  return regs_.size() - 1;
}

void RegisterFile::Build(const std::string& device_name) {
  regs_.clear();
  ops_.clear();
  ChipType chip(device_name);
  if (chip.die_name.empty()) return;
  kv9100_ = chip.is_kv9100;
  kv4030_ = chip.is_kv4030;
  const bool svf_family = chip.is_nw2a100_group || chip.is_nw2_other_group || chip.is_kv7000_group ||
                          chip.is_kv9000_group || chip.is_nw2p_group;
  Family family;
  const FamilyOps* table = FamilyOf(chip, family) ? OpsOf(family) : nullptr;
  if (table) {
    for (size_t i = 0; i < table->count; ++i) {
      const std::string op = table->rows[i].op;
      const std::string bits = table->rows[i].bits;
      bool write;
      std::string name;
      if (op.rfind("read_", 0) == 0) {
        write = false;
        name = op.substr(5);
      } else if (op.rfind("write_", 0) == 0) {
        write = true;
        name = op.substr(6);
        // Both write names share one register, so a value written through either is what read_mfg
        // returns.
        if (name == "mfgshift") name = "mfg";
      } else {
        continue;
      }
      const int code = OpcodeOf(bits);
      // The first row that claims a code keeps it. This test runs before RegIndex, so a skipped
      // row leaves no register behind.
      if (code < 0 || !RegisterNames().count(name) || ops_.count(static_cast<uint32_t>(code))) continue;
      const size_t r = RegIndex(name);
      (write ? regs_[r].writable : regs_[r].readable) = true;
      // The width comes from the full operation name, not from the shortened register name:
      // write_mfgshift must still be told apart from write_mfg here.
      ops_[static_cast<uint32_t>(code)] = RegOp{r, RegOpWidth(op, svf_family), write};
    }
  }
  // If the table already has status under another code, RegIndex returns that same register and
  // both codes read it.
  if (!ops_.count(kIrStatus)) {
    const size_t r = RegIndex("status");
    regs_[r].readable = true;
    ops_[kIrStatus] = RegOp{r, 32, false};
  }
  // A register becomes as wide as its widest operation. Where mfg has a 32-bit read and a 64-bit
  // write, it holds 64 bits and the read returns the low 32.
  for (auto& [code, op] : ops_) {
    SimRegister& reg = regs_[op.reg];
    if (reg.value.size() < op.width) reg.value.resize(op.width, 0);
  }
}

SimRegister* RegisterFile::Find(const std::string& name) {
  for (auto& r : regs_)
    if (r.name == name) return &r;
  return nullptr;
}

const SimRegister* RegisterFile::Find(const std::string& name) const {
  return const_cast<RegisterFile*>(this)->Find(name);
}

bool RegisterFile::SetValue(const std::string& name, const std::string& hex, std::string& error) {
  SimRegister* reg = Find(name);
  if (!reg) {
    error = "unknown register " + name;
    return false;
  }
  std::vector<uint8_t> bits;
  bool too_wide = false;
  // The bits are parsed into a local vector, so a bad value leaves the register as it was.
  if (!HexToBits(hex, reg->value.size(), bits, too_wide)) {
    error = "bad value " + hex + " for register " + name;
    return false;
  }
  reg->value = std::move(bits);
  // A set DONE bit raises done_, but a clear one does not lower it; SetDone(false) does that.
  if (name == "status" && reg->value.size() > kDoneBit && reg->value[kDoneBit]) done_ = true;
  if (kv9100_ && name == "status0" && reg->value.size() > kDoneBitKv9100 && reg->value[kDoneBitKv9100]) done_ = true;
  return true;
}

// The pointer refers into ops_ and is valid until the next Build.
const RegOp* RegisterFile::Op(uint32_t instr) const {
  auto it = ops_.find(instr);
  return it == ops_.end() ? nullptr : &it->second;
}

std::vector<uint8_t> RegisterFile::Capture(const RegOp& op) const {
  std::vector<uint8_t> bits(op.width, 0);
  if (op.write) return bits;
  const SimRegister& reg = regs_[op.reg];
  for (size_t i = 0; i < op.width && i < reg.value.size(); ++i) bits[i] = reg.value[i];
  // done_ replaces the stored bit in both directions: a stored 1 at bit 26 still reads 0 while
  // done_ is false.
  if (reg.name == "status" && op.width > kDoneBit) bits[kDoneBit] = done_;
  if (kv9100_ && reg.name == "status0" && op.width > kDoneBitKv9100) bits[kDoneBitKv9100] = done_;
  return bits;
}

void RegisterFile::Update(const RegOp& op, const std::vector<uint8_t>& dr) {
  SimRegister& reg = regs_[op.reg];
  if (!op.write) {
    // KV4030 hands STATUS1 over through USERCODE: the Update-DR of a
    // STATUS1 read copies the status into the USERCODE register.
    if (kv4030_ && reg.name == "status1") {
      // The source is the stored STATUS1, not the shifted bits in dr. USERCODE bits beyond its
      // width are cleared. Find adds no register, so the reference reg stays valid.
      if (SimRegister* usercode = Find("usercode")) {
        for (size_t i = 0; i < usercode->value.size(); ++i) usercode->value[i] = i < reg.value.size() ? reg.value[i] : 0;
      }
    }
    return;
  }
  // A short dr changes only the bits it covers: 8 bits into a 32-bit register leave bits 31:8 as
  // they were.
  for (size_t i = 0; i < op.width && i < dr.size() && i < reg.value.size(); ++i) reg.value[i] = dr[i];
}

}  // namespace probehost
