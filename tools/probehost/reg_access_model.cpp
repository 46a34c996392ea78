/*
 * Models the register ports of a simulated device: a general register port, a port under 0x31, a
 * processing-system bus, an ADC and an AXIS bridge. ForDevice decides from the name and the
 * chain-file node which of them exist. OwnsDr tells whether a scan belongs here, Capture supplies
 * the bits going out and Update acts on those that came in; all three test the general port first.
 * Except for the ADC, a read takes two scans: Update latches the value and a later Capture returns
 * it. ShiftIn and DrDone watch instruction 0x80 for the words that open and close the bridge.
 */
#include "reg_access_model.h"

#include <cctype>
#include <cstdarg>

#include <boost/property_tree/ptree.hpp>

#include "arch/chip_type.h"
#include "arch/open_constants.h"
#include "reg_file.h"

namespace probehost {

namespace {

constexpr uint32_t kIrGuard = 0x80, kIrCommand = 0x2A, kIrWrite = 0x2B, kIrRead = 0x2C, kIrBypass = 0xFF;
constexpr uint32_t kBypassCtrl2 = 0x7C01;
constexpr uint32_t kIrPhyPort = 0x31;
constexpr uint32_t kIrPsApb = 0xA, kIrPsApbRegisters = 0x5, kIrAdcAddress = 0x76, kIrAdcData = 0x77, kIrAdcRead = 0x78;
constexpr uint32_t kPsXadc = 0xF840B000u;
// A PHY's download control (control register 0x17 of its block) until written.
constexpr uint32_t kPhyDownloadCtrl = 0x17, kPhyDownloadCtrlStart = 3;



// Bits past the end read as 0, so a scan shorter than its register decodes without a length check
// in the callers.
uint32_t Bits32(const std::vector<uint8_t>& v, size_t at) {
  uint32_t x = 0;
  for (size_t i = 0; i < 32 && at + i < v.size(); ++i) x |= uint32_t(v[at + i] & 1u) << i;
  return x;
}

void PutBits32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (size_t i = 0; i < 32 && at + i < v.size(); ++i) v[at + i] = (x >> i) & 1u;
}

// "0x..." or decimal text of a chain-file value.
bool Number(const std::string& text, uint32_t& out) {
  if (text.empty()) return false;
  size_t pos = 0;
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    pos = 2;
    base = 16;
  }
  // The digit limit keeps the sum far inside 64 bits; ten digits can still exceed 32 bits, which
  // the test after the loop rejects.
  if (text.size() - pos > (base == 16 ? 8u : 10u)) return false;
  uint64_t v = 0;
  for (size_t i = pos; i < text.size(); ++i) {
    const int c = std::tolower(static_cast<unsigned char>(text[i]));
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else return false;
    v = v * base + d;
  }
  if (v > 0xFFFFFFFFull) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

// Register values of a node: {"0x10": "0xABCD", ...}.
bool Values(const boost::property_tree::ptree& node, std::map<uint32_t, uint32_t>& out, uint32_t max) {
  for (const auto& [addr, value] : node) {
    uint32_t a = 0, v = 0;
    // An entry with children is not a plain value and is refused. On failure `out` keeps the
    // entries read before the bad one.
    if (!value.empty() || !Number(addr, a) || !Number(value.data(), v) || v > max) return false;
    out[a] = v;
  }
  return true;
}

// Only the default for a die: the node's "bridge" key overrides it.
bool HasBridge(const std::string& name) {
  const ChipType c(name);
  return c.is_nw2_group || c.is_nw2a100_group || c.is_nw2_other_group || c.is_nw2p_group || c.is_nw_group ||
         c.is_kv7000 || c.is_kv9000 || c.is_kv9100;
}

}  // namespace

// `error` must be empty on entry, because the check after the eye scan returns null for whatever
// text it holds. Null with an empty `error` means that the device has none of these ports.
std::unique_ptr<RegAccessModel> RegAccessModel::ForDevice(const std::string& name,
                                                          const boost::property_tree::ptree* node,
                                                          std::string& error) {
  auto m = std::make_unique<RegAccessModel>();
  m->bridge_ = HasBridge(name);
  if (node) {
    m->bridge_ = node->get<bool>("bridge", m->bridge_);
    m->open_ = m->bridge_ && node->get<bool>("bridge_open", false);  // open from the start
    if (auto axis = node->get_child_optional("axis")) {
      if (!m->bridge_) {
        error = "no AXIS bridge on " + name;
        return nullptr;
      }
      for (const auto& [target, regs] : *axis) {
        uint32_t t = 0;
        if (!Number(target, t)) { error = "bad axis target " + target + " for " + name; return nullptr; }
        for (const auto& [addr, value] : regs) {
          uint32_t a = 0, v = 0;
          if (!value.empty() || !Number(addr, a) || !Number(value.data(), v)) {
            error = "bad axis register " + addr + " for " + name;
            return nullptr;
          }
          // The target is cut to 12 bits as in the bridge commands, so that both build the same
          // key.
          m->axis_[Key(t & 0xFFF, a)] = v;
        }
      }
    }
    if (auto reg = node->get_child_optional("reg_access")) {
      m->reg_ = true;
      m->addr_len_ = reg->get<uint32_t>("addr_len", 15);
      // Update collects the address in a 32-bit word, hence the upper limit.
      if (m->addr_len_ < 1 || m->addr_len_ > 32) { error = "bad reg_access addr_len for " + name; return nullptr; }
      if (auto instr = reg->get_optional<std::string>("instr")) {
        if (!Number(*instr, m->reg_instr_)) { error = "bad reg_access instr for " + name; return nullptr; }
        m->by_instr_ = true;
      }
      m->behind_bypass_ = reg->get<bool>("behind_bypass", false);
      m->mode_bit_ = reg->get<bool>("mode_bit", m->by_instr_ || m->behind_bypass_);
      if (auto regs = reg->get_child_optional("registers")) {
        for (const auto& [addr, value] : *regs) {
          uint32_t a = 0, v = 0;
          if (!value.empty() || !Number(addr, a) || !Number(value.data(), v)) {
            error = "bad reg_access register " + addr + " for " + name;
            return nullptr;
          }
          m->regs_[a] = v;
        }
      }
    }
    if (auto port = node->get_child_optional("phy_port")) {
      m->port_ = true;
      for (const auto& [addr, value] : *port) {
        uint32_t a = 0, v = 0;
        // Address and value are held to 16 bits, the room they have in the port's 18-bit scan
        // word.
        if (!value.empty() || !Number(addr, a) || !Number(value.data(), v) || a > 0xFFFF || v > 0xFFFF) {
          error = "bad phy_port register " + addr + " for " + name;
          return nullptr;
        }
        m->port_regs_[a] = v;
      }
    }
  }
  {
    const ChipType c(name);
    // Set before the ps_tap block, which turns it off again: a node with both "ps_tap" and "adc"
    // is therefore refused below.
    m->adc_ = c.is_kv9000 || c.is_kv9100;
  }
  if (node) {
    if (auto ps = node->get_child_optional("ps_tap")) {
      m->ps_tap_ = true;
      m->bridge_ = false;
      m->adc_ = false;
      m->ps_efuse_ = std::make_unique<PsEfuseArray>();
      if (auto cells = ps->get_child_optional("efuse")) {
        // The keys are ignored and each value is a cell number; Preset refuses numbers from 2048
        // up. The list may name a lock before the cells it guards, as presets pass the locks by.
        for (const auto& [ck, cn] : *cells) {
          uint32_t cell = 0;
          if (!cn.empty() || !Number(cn.data(), cell) || !m->ps_efuse_->Preset(cell)) {
            error = "bad ps_tap efuse cell for " + name;
            return nullptr;
          }
        }
      }
      if (auto regs = ps->get_child_optional("registers"))
        if (!Values(*regs, m->ps_regs_, 0xFFFFFFFFu)) { error = "bad ps_tap register for " + name; return nullptr; }
    }
    if (auto adc = node->get_child_optional("adc")) {
      if (!m->adc_ || !Values(*adc, m->adc_regs_, 0xFFFF)) { error = "bad adc for " + name; return nullptr; }
    }
  }
  // Comes after the ps_tap block because the test below needs the final bridge_.
  m->eye_ = EyeScanModel::ForDevice(name, node, error);
  if (!error.empty()) return nullptr;
  if (m->eye_ && !m->bridge_) {
    error = "the eye scan needs the bridge of " + name;
    return nullptr;
  }
  if (!m->bridge_ && !m->reg_ && !m->port_ && !m->ps_tap_ && !m->adc_) return nullptr;
  return m;
}

void RegAccessModel::Log(const char* fmt, ...) {
  if (!log_) return;
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  fprintf(log_, "%s\n", buf);
  fflush(log_);
}

// Being behind the bypass takes precedence over an instruction of its own. With neither,
// since_reset_ alone decides and `instr` plays no part.
bool RegAccessModel::RegSelected(uint32_t instr, const RegisterFile& store) const {
  if (!reg_) return false;
  if (behind_bypass_) {
    if (instr != kIrBypass) return false;
    const SimRegister* ctrl2 = store.Find("ctrl2");
    if (!ctrl2) return false;
    // The low 32 bits of ctrl2 must match as a whole; one further set bit among them deselects the
    // port.
    return Bits32(ctrl2->value, 0) == kBypassCtrl2;
  }
  if (by_instr_) return instr == reg_instr_;
  return since_reset_;
}

bool RegAccessModel::OwnsDr(uint32_t instr, const RegisterFile& store) const {
  if (RegSelected(instr, store)) return true;
  if (port_ && instr == kIrPhyPort) return true;
  // A processing-system TAP stops here, so the ADC and bridge instructions below are not claimed
  // for it.
  if (ps_tap_) return instr == kIrPsApb || instr == kIrPsApbRegisters;
  if (adc_ && (instr == kIrAdcAddress || instr == kIrAdcData || instr == kIrAdcRead)) return true;
  // The records belong to the bridge while it is open; otherwise to the
  // configuration model's AXIS and ERAM slaves (nw_config_engine.h), if any.
  return bridge_ && open_ && (instr == kIrCommand || instr == kIrWrite || instr == kIrRead);
}

std::vector<uint8_t> RegAccessModel::Capture(uint32_t instr, const RegisterFile& store) {
  if (RegSelected(instr, store)) {
    const uint32_t width = reg_width();
    // Read data fills the last 32 bits of the register. Behind the bypass one more bit follows it
    // and stays 0.
    std::vector<uint8_t> v(width + (behind_bypass_ ? 1 : 0), 0);
    if (pending_read_) PutBits32(v, width - 32, pending_value_);
    return v;
  }
  if (ps_tap_) {
    // Bits 0 and 1 are the operation, 2 to 33 the address and 35 to 66 the data; Update unpacks
    // the same layout. The value returns in the data bits.
    std::vector<uint8_t> v(67, 0);
    if (ps_pending_) PutBits32(v, 35, ps_value_);
    return v;
  }
  if (adc_ && instr == kIrAdcAddress) return std::vector<uint8_t>(16, 0);
  if (adc_ && instr == kIrAdcData) return std::vector<uint8_t>(24, 0);
  if (adc_ && instr == kIrAdcRead) {
    std::vector<uint8_t> v(16, 0);
    // Looked up at capture time, so it shows the register as it is now and repeated scans need no
    // new address.
    const uint32_t x = AdcDeaf() ? 0 : AdcValue(adc_addr_);
    for (int i = 0; i < 16; ++i) v[i] = (x >> i) & 1u;
    return v;
  }
  if (port_ && instr == kIrPhyPort) {
    std::vector<uint8_t> v(18, 0);
    // Without a latched read the loop does not run and the scan returns zeros.
    for (int i = 0; i < 16 && port_pending_; ++i) v[i] = (port_value_ >> i) & 1u;
    return v;
  }
  if (instr == kIrCommand) return std::vector<uint8_t>(96, 0);
  if (instr == kIrWrite) return std::vector<uint8_t>(64, 0);
  std::vector<uint8_t> v(32, 0);
  PutBits32(v, 0, open_ ? read_latch_ : 0);
  return v;
}

void RegAccessModel::ShiftIn(uint32_t instr, bool bit) {
  if (!bridge_ || instr != kIrGuard) return;
  // Bits enter at the top, least significant first, so the window holds the last 64 bits of the
  // scan.
  snoop_ = (snoop_ >> 1) | (uint64_t(bit ? 1 : 0) << 63);
}

void RegAccessModel::DrDone(uint32_t instr, uint64_t bits_shifted) {
  // At least 64 bits must come from this scan, or older bits still in the window could complete a
  // match.
  if (!bridge_ || instr != kIrGuard || bits_shifted < 64) return;
  if (snoop_ == arch_const::kAxisBridgeEnableWord) {
    open_ = true;
    Log("AXIS %zu bridge open", device_);
  } else if (snoop_ == arch_const::kAxisBridgeReleaseWord) {
    open_ = false;
    // After the bridge opens again, a data record needs a fresh command.
    have_command_ = false;
    Log("AXIS %zu bridge closed", device_);
  }
}

void RegAccessModel::Update(uint32_t instr, const std::vector<uint8_t>& dr, const RegisterFile& store) {
  if (RegSelected(instr, store)) {
    const uint32_t width = reg_width();
    // Operation 2 writes and 1 reads. The others change nothing, so a value already latched stays
    // for the next capture.
    const uint32_t op = (dr.size() > 1 ? (dr[1] << 1) : 0) | (dr.empty() ? 0 : dr[0]);
    uint32_t address = 0;
    for (uint32_t i = 0; i < addr_len_ && 2 + i < dr.size(); ++i) address |= uint32_t(dr[2 + i] & 1u) << i;
    const uint32_t data = Bits32(dr, width - 32);
    if (op == 2) {
      regs_[address] = data;
      pending_read_ = false;
      Log("REGACCESS %zu write %08x = %08x", device_, address, data);
    } else if (op == 1) {
      pending_read_ = true;
      pending_value_ = RegValue(address);
    }
    return;
  }
  if (ps_tap_) {
    const uint32_t op = (dr.size() > 1 ? (dr[1] << 1) : 0) | (dr.empty() ? 0 : dr[0]);
    const uint32_t address = Bits32(dr, 2), data = Bits32(dr, 35);
    // Cleared for each operation, unlike the general port above: a scan that is neither read nor
    // write also drops the latched value.
    ps_pending_ = false;
    if (op == 2) {
      // The fuse array gets the write first and only addresses it declines are stored. It receives
      // ps_regs_ because a reload fills in words there.
      if (!ps_efuse_ || !ps_efuse_->Write(address, data, ps_regs_)) ps_regs_[address] = data;
      Log("PSTAP %zu write %08x = %08x", device_, address, data);
    } else if (op == 1) {
      ps_pending_ = true;
      if (!ps_efuse_ || !ps_efuse_->Read(address, ps_value_)) ps_value_ = PsValue(address);
      Log("PSTAP %zu read %08x = %08x", device_, address, ps_value_);
    }
    return;
  }
  if (adc_ && (instr == kIrAdcAddress || instr == kIrAdcData)) {
    uint32_t word = 0;
    // The low byte must be the access byte. Above it an address scan carries 8 bits and a data
    // scan 16, so 0x41 in bits 8 to 15 selects register 0x41, and the next data scan writes there.
    for (size_t i = 0; i < 24 && i < dr.size(); ++i) word |= uint32_t(dr[i] & 1u) << i;
    if (AdcDeaf()) {
      Log("ADC %zu ignored %02x: ps access enabled", device_, instr);
      return;
    }
    if ((word & 0xFF) != arch_const::kAdcAccessByte) {
      Log("ADC %zu ignored %02x: no access byte", device_, instr);
      return;
    }
    if (instr == kIrAdcAddress) {
      adc_addr_ = (word >> 8) & 0xFF;
    } else {
      // The address does not advance, so a second data scan overwrites the same register.
      adc_regs_[adc_addr_] = (word >> 8) & 0xFFFF;
      Log("ADC %zu write %02x = %04x", device_, adc_addr_, (word >> 8) & 0xFFFF);
    }
    return;
  }
  if (adc_ && instr == kIrAdcRead) return;
  if (port_ && instr == kIrPhyPort) {
    uint32_t word = 0;
    for (size_t i = 0; i < 18 && i < dr.size(); ++i) word |= uint32_t(dr[i] & 1u) << i;
    // Bits 16 and 17 are the command. 0x00010 sets the write address to 0x0010, 0x1ABCD writes
    // 0xABCD there and 0x30010 latches it for reading; a read carries its own address and leaves
    // the write address alone.
    const uint32_t cmd = word >> 16, v = word & 0xFFFF;
    port_pending_ = false;
    if (cmd == 0) {
      port_addr_ = v;
    } else if (cmd == 1) {
      port_regs_[port_addr_] = v;
      Log("PHYPORT %zu write %04x = %04x", device_, port_addr_, v);
    } else if (cmd == 3) {
      port_pending_ = true;
      port_value_ = PhyPortValue(v);
    }
    return;
  }
  if (!open_) {
    if (instr == kIrCommand || instr == kIrWrite) Log("AXIS %zu ignored %02x: bridge closed", device_, instr);
    return;
  }
  if (instr == kIrCommand) {
    if (Bits32(dr, 0) != arch_const::kAxisRecordSync) {
      Log("AXIS %zu ignored command: no sync word", device_);
      return;
    }
    cmd_b_ = Bits32(dr, 32);
    cmd_a_ = Bits32(dr, 64);
    have_command_ = true;
    // Bit 31 of the second word marks a read, which is carried out now; 0x2C only returns the
    // latch.
    if (cmd_b_ & 0x80000000u) {
      const uint32_t target = cmd_b_ & 0xFFFu;
      // Both top bits set in the third word select a control register, with the offset in the
      // lower 30 bits: 0xC0000017 is offset 0x17. Other values address the target's own registers.
      read_latch_ = (cmd_a_ & 0xC0000000u) == 0xC0000000u ? Control(target, cmd_a_ & 0x3FFFFFFFu)
                                                          : PhyRead(target, cmd_a_);
    }
  } else if (instr == kIrWrite) {
    if (Bits32(dr, 0) != arch_const::kAxisRecordSync) {
      Log("AXIS %zu ignored write: no sync word", device_);
      return;
    }
    // The command stays in force after a write, so further data records go to the same address
    // until another command or the closing of the bridge.
    if (!have_command_ || (cmd_b_ & 0x80000000u)) {
      Log("AXIS %zu ignored write: no write command", device_);
      return;
    }
    const uint32_t target = cmd_b_ & 0xFFFu, d = Bits32(dr, 32);
    if ((cmd_a_ & 0xC0000000u) == 0xC0000000u) {
      control_[Key(target, cmd_a_ & 0x3FFFFFFFu)] = d;
      Log("AXIS %zu ctrl %03x %x = %08x", device_, target, cmd_a_ & 0x3FFFFFFFu, d);
    } else {
      PhyWrite(target, cmd_a_, d);
      Log("AXIS %zu write %03x %08x = %08x", device_, target, cmd_a_, d);
    }
  }
}

uint32_t RegAccessModel::AxisValue(uint32_t target, uint32_t address) const {
  auto it = store_->find(Key(target, address));
  return it == store_->end() ? 0 : it->second;
}

// With an eye scan model the store is handed over by reference, so that model decides what a read
// returns.
uint32_t RegAccessModel::PhyRead(uint32_t target, uint32_t address) {
  return eye_ ? eye_->Read(*store_, target, address) : AxisValue(target, address);
}

void RegAccessModel::PhyWrite(uint32_t target, uint32_t address, uint32_t value) {
  if (eye_) eye_->Write(*store_, target, address, value);
  else (*store_)[Key(target, address)] = value;
}

void RegAccessModel::ShareAxisStore(std::map<uint64_t, uint32_t>* store) {
  // The early return for the same map matters, since the clear below would otherwise empty it.
  if (!store || store == store_) return;
  // This model's entries win over equal keys in the shared map. Only the pointer is kept, so the
  // map must outlive its use here.
  for (const auto& [key, value] : *store_) (*store)[key] = value;
  store_->clear();
  store_ = store;
}

uint32_t RegAccessModel::Control(uint32_t target, uint32_t offset) const {
  auto it = control_.find(Key(target, offset));
  // An unwritten control register reads 0, except offset 0x17, which reads 3 on each target until
  // it is written.
  if (it == control_.end()) return offset == kPhyDownloadCtrl ? kPhyDownloadCtrlStart : 0;
  return it->second;
}

uint32_t RegAccessModel::PhyPortValue(uint32_t address) const {
  auto it = port_regs_.find(address & 0xFFFF);
  return it == port_regs_.end() ? 0 : it->second;
}

uint32_t RegAccessModel::PsValue(uint32_t address) const {
  auto it = ps_regs_.find(address);
  return it == ps_regs_.end() ? 0 : it->second;
}

uint32_t RegAccessModel::AdcValue(uint32_t address) const {
  auto it = adc_regs_.find(address);
  return it == adc_regs_.end() ? 0 : it->second;
}

// Evaluated at each ADC access: bit 31 of the peer's register at 0xF840B000 blocks the ADC, and
// clearing it lets the ADC answer again. Without a peer the ADC is not blocked.
bool RegAccessModel::AdcDeaf() const { return ps_peer_ && (ps_peer_->PsValue(kPsXadc) & 0x80000000u); }

uint32_t RegAccessModel::RegValue(uint32_t address) const {
  auto it = regs_.find(address);
  return it == regs_.end() ? 0 : it->second;
}

}  // namespace probehost
