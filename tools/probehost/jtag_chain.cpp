/*
 * Simulates a chain of JTAG devices, or a lone SPI flash on the cable pins, one TCK at a time.
 * SetSingle and the loaders fill devices_ or direct_ and end in Reset. From then on Clock moves a
 * bit through the devices and steps the shared TAP state; entering a capture or update state calls
 * Capture or Update. Capture picks the model that answers a device's data scan and notes it in the
 * selected code, which the shifting, Tdo and Update then follow. Finished scans go to the log when
 * one is set.
 */
#include "jtag_chain.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "arch/device_table.h"

namespace probehost {

namespace {

// The values are what state_ holds and also the row numbers of kTapSteps, so this order and the
// rows there must change together. Counting from 1 leaves 0 free to mean no state.
enum {
  kReset = 1, kIdle, kDrSelect, kDrCapture, kDrShift, kDrExit1, kDrPause, kDrExit2, kDrUpdate,
  kIrSelect, kIrCapture, kIrShift, kIrExit1, kIrPause, kIrExit2, kIrUpdate
};

// One byte per bit, bit 0 first, which is also the order out to TDO. Positions from 64 up stay 0.
// WordBits(1, 8) gives a 1 and then seven 0s, so a scan reads the 1 first.
std::vector<uint8_t> WordBits(uint64_t v, size_t n) {
  std::vector<uint8_t> bits(n, 0);
  for (size_t i = 0; i < n && i < 64; ++i) bits[i] = (v >> i) & 1u;
  return bits;
}

// Hex text ("0x" optional) to LSB-first bits of length n.
bool HexBits(const std::string& text, size_t n, std::vector<uint8_t>& bits) {
  std::string t = text;
  if (t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
  bits.assign(n, 0);
  size_t pos = 0;
  // Goes from the last digit to the first, so the lowest four bits land at bits[0]. Empty text, or
  // a bare "0x", passes and gives all zeros.
  for (auto it = t.rbegin(); it != t.rend(); ++it) {
    int d;
    char c = *it;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    // Bits past n are dropped without an error, though their digits are still checked. "0x3F" with
    // n = 5 sets bits 0 to 3 from the F and bit 4 from the 3, and loses the other set bit of the
    // 3.
    for (int k = 0; k < 4; ++k, ++pos)
      if (pos < n) bits[pos] = (d >> k) & 1;
  }
  return true;
}

// The device name behind a part or device name ("TR6L45BG256B" -> "tr6_4").
std::string DeviceNameOf(const std::string& name) {
  // A name the table does not know comes back unchanged, so a device name can be passed as well as
  // a part name.
  const DeviceTable& table = DeviceTable::Instance();
  if (const DeviceRecord* r = table.Find(name)) return r->device_name;
  return name;
}

// Whether a device's JTAG-to-SPI bridge wants the write-guard byte in front
// of every transaction when the chain file does not say: every older family
// but QV3 and TR6, and the whole newer (NW) line, whose flash roads guard
// every bridge transaction.
bool BridgeGuardedByDefault(const std::string& name) {
  return OlderFamilyGuardedBridge(DeviceNameOf(name)) || IsNwFamilyDevice(name);
}

// The flash behind a device's bridge when the chain file says nothing of
// it: the die's own flash for a family that has one (the older families'
// die table; of the NW line only MZ6, 8 Mbit), with a GigaDevice-coded
// identification of that size; else the 32 Mbit board flash of
// SpiNorConfig.
SpiNorConfig DefaultFlashOf(const std::string& name) {
  SpiNorConfig c;
  const std::string device = DeviceNameOf(name);
  uint32_t mbit = OlderFamilyOwnFlashMbit(device);
  if (device == "mz6_1") mbit = 8;
  if (mbit) {
    // Finds the smallest power of two, in bytes, that holds the die's flash; 0x20000 bytes are 1
    // Mbit. For 8 Mbit that is 0x100000 bytes, so capacity is 20 (0x14) and the identification is
    // 0xC84014.
    uint32_t capacity = 0;
    while ((uint64_t{1} << capacity) < uint64_t{mbit} * 0x20000u) ++capacity;
    c.jedec_id = 0xC84000u | capacity;
  }
  return c;
}

// Tries the name as a part, then as a device with a default part, then scans the parts for one of
// that device. A result of 0 means unknown: LoadTree refuses it, SetSingle puts 1 in its place.
uint32_t IdcodeOf(const std::string& name) {
  const DeviceTable& table = DeviceTable::Instance();
  if (const DeviceRecord* r = table.Find(name)) return r->idcode;
  std::string part = table.GetDefaultPartName(name);
  if (!part.empty())
    if (const DeviceRecord* r = table.Find(part)) return r->idcode;
  for (const auto& [key, rec] : table.Parts())
    if (rec.device_name == name) return rec.idcode;
  return 0;
}

}  // namespace

// The usual reflected CRC-32, without its first and last inversion, so that a long scan can be fed
// in pieces. ScanRecord starts from 0xFFFFFFFF and Text does the final inversion. The table is
// built once, on the first call.
uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t n) {
  static const auto table = [] {
    std::vector<uint32_t> t(256);
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
  return crc;
}

void ScanRecord::Clear() {
  bits_ = 0;
  tdi_.clear();
  tdo_.clear();
  crc_tdi_ = crc_tdo_ = 0xFFFFFFFFu;
}

// Moves the stored bytes into the running CRCs to bound the memory of a long scan. It must run on
// a byte boundary: after it the vectors are empty, and Bit would have no last byte to set a bit
// in.
void ScanRecord::Fold() {
  crc_tdi_ = Crc32Update(crc_tdi_, tdi_.data(), tdi_.size());
  crc_tdo_ = Crc32Update(crc_tdo_, tdo_.data(), tdo_.size());
  tdi_.clear();
  tdo_.clear();
}

void ScanRecord::Bit(bool tdi, bool tdo) {
  // The first bit of a scan is bit 0 of the first byte. A new zero byte is begun at every eighth
  // bit, so the unused high bits of a last, partial byte are 0.
  const unsigned k = bits_ % 8;
  if (k == 0) {
    tdi_.push_back(0);
    tdo_.push_back(0);
  }
  if (tdi) tdi_.back() |= uint8_t(1u << k);
  if (tdo) tdo_.back() |= uint8_t(1u << k);
  ++bits_;
  // Text prints a scan of up to kScanLogHexBits in hex and needs all its bytes, so nothing is
  // folded before that length is passed. Beyond it only the CRCs are printed and 4096-byte blocks
  // can go.
  if (k == 7 && bits_ > kScanLogHexBits && tdi_.size() >= 4096) Fold();  // whole bytes only
}

std::string ScanRecord::Text() const {
  if (bits_ <= kScanLogHexBits) {
    auto hex = [&](const std::vector<uint8_t>& bytes) {
      static const char kDigits[] = "0123456789abcdef";
      // The scan prints as one number with the first bit shifted as its lowest. Ten bits take
      // three digits: the low half of byte 0 is the rightmost, its high half the middle one, and
      // the low half of byte 1 the leftmost.
      const size_t digits = static_cast<size_t>((bits_ + 3) / 4);
      std::string out(digits, '0');
      for (size_t d = 0; d < digits; ++d) {
        const uint8_t byte = bytes[d / 2];
        const int v = (d % 2) ? byte >> 4 : byte & 0x0F;  // bits past the end are 0
        out[digits - 1 - d] = kDigits[v];
      }
      return out;
    };
    return std::to_string(bits_) + " TDI " + hex(tdi_) + " TDO " + hex(tdo_);
  }
  char buf[64];
  // Works on copies of the CRCs and takes in the bytes not yet folded, so the record is unchanged
  // and can go on growing after a call.
  const uint32_t ci = Crc32Update(crc_tdi_, tdi_.data(), tdi_.size()) ^ 0xFFFFFFFFu;
  const uint32_t co = Crc32Update(crc_tdo_, tdo_.data(), tdo_.size()) ^ 0xFFFFFFFFu;
  snprintf(buf, sizeof buf, " TDI crc32 %08x TDO crc32 %08x", ci, co);
  return std::to_string(bits_) + buf;
}

void ShiftReg::Load(const std::vector<uint8_t>& value) {
  bits = value;
  head = 0;
}

// The register is a ring whose head marks the next bit out. Rotating by head puts that bit at
// index 0: bits a, b, c after one shift of x are stored as x, b, c with head 1, and come back as
// b, c, x.
std::vector<uint8_t> ShiftReg::Value() const {
  std::vector<uint8_t> v(bits.size());
  std::rotate_copy(bits.begin(), bits.begin() + static_cast<std::ptrdiff_t>(head), bits.end(), v.begin());
  return v;
}

// The incoming bit overwrites the slot of the bit that is leaving, so the caller must read Out
// first, as Clock does. After as many shifts as there are bits, head is back at 0 and the old
// content is gone.
void ShiftReg::Shift(bool in) {
  if (bits.empty()) return;
  bits[head] = in ? 1 : 0;
  if (++head == bits.size()) head = 0;  // a step of the ring, without a division per clock
}

// The last element becomes the highest bit, and a short top digit is filled up with zeros: the
// five bits 1, 0, 0, 0, 1 give "11". An empty vector gives an empty string.
std::string BitsToHex(const std::vector<uint8_t>& bits) {
  static const char kDigits[] = "0123456789abcdef";
  const size_t digits = (bits.size() + 3) / 4;
  std::string out(digits, '0');
  for (size_t d = 0; d < digits; ++d) {
    int v = 0;
    for (int k = 0; k < 4; ++k) {
      size_t i = d * 4 + k;
      if (i < bits.size() && bits[i]) v |= 1 << k;
    }
    out[digits - 1 - d] = kDigits[v];
  }
  return out;
}

namespace {
// The TAP's next state by state (1..16) and TMS; row 0 leads to reset.
struct TapStep {
  int next[17][2];
};
// In each row the first entry is for TMS low and the second for TMS high. Five clocks with TMS
// high reach reset from wherever the TAP is; from Shift-DR they pass Exit1-DR, Update-DR,
// Select-DR-Scan and Select-IR-Scan.
constexpr TapStep MakeTapSteps() {
  TapStep t{};
  const int rows[17][2] = {
      {kReset, kReset},         // not a state
      {kIdle, kReset},          // Test-Logic-Reset
      {kIdle, kDrSelect},       // Run-Test/Idle
      {kDrCapture, kIrSelect},  // Select-DR-Scan
      {kDrShift, kDrExit1},     // Capture-DR
      {kDrShift, kDrExit1},     // Shift-DR
      {kDrPause, kDrUpdate},    // Exit1-DR
      {kDrPause, kDrExit2},     // Pause-DR
      {kDrShift, kDrUpdate},    // Exit2-DR
      {kIdle, kDrSelect},       // Update-DR
      {kIrCapture, kReset},     // Select-IR-Scan
      {kIrShift, kIrExit1},     // Capture-IR
      {kIrShift, kIrExit1},     // Shift-IR
      {kIrPause, kIrUpdate},    // Exit1-IR
      {kIrPause, kIrExit2},     // Pause-IR
      {kIrShift, kIrUpdate},    // Exit2-IR
      {kIdle, kDrSelect},       // Update-IR
  };
  for (int i = 0; i < 17; ++i)
    for (int m = 0; m < 2; ++m) t.next[i][m] = rows[i][m];
  return t;
}
constexpr TapStep kTapSteps = MakeTapSteps();
// Catches a state added to or taken from the enum while the table still has its 17 rows.
static_assert(kIrUpdate == 16);
}  // namespace

// Checks the range first, so a caller may pass a number that is no state. Clock indexes the table
// directly and relies on state_ being valid.
int NextTapState(int s, bool tms) {
  if (s < kReset || s > kIrUpdate) return kReset;
  return kTapSteps.next[s][tms ? 1 : 0];
}

JtagChain::JtagChain() { SetSingle("nw2_100"); }

void JtagChain::SetSingle(const std::string& name) {
  devices_.clear();
  SimDevice d;
  d.name = name;
  d.idcode = IdcodeOf(name);
  // An unknown name still makes a device. IDCODE 1 keeps bit 0 set, by which a host tells an
  // IDCODE from a bypass register, whose single bit reads 0.
  if (d.idcode == 0) d.idcode = 1;
  const std::string device = DeviceNameOf(name);
  const FrameGeometry g = OlderFamilyGeometry(device);
  // A device gets at most one configuration engine. One that belongs to neither family group has
  // no engine and no bridge, and is answered by the register file and the other models below.
  if (g.known()) {
    d.config = std::make_unique<ConfigEngine>(d.idcode, g);
    d.bridge = std::make_unique<SpiBridge>(DefaultFlashOf(name), BridgeGuardedByDefault(name));
    d.bridge->flash().SetClock(pins_);
  } else if (IsNwFamilyDevice(name)) {
    d.nw = std::make_unique<NwConfigEngine>(d.idcode, name);
    AttachNw(d);
    d.bridge = std::make_unique<SpiBridge>(DefaultFlashOf(name), BridgeGuardedByDefault(name));
    d.bridge->flash().SetClock(pins_);
  }
  d.regfile.Build(name);
  AttachEfuse(d, 0);
  std::string why;
  d.regaccess = RegAccessModel::ForDevice(name, nullptr, why);
  if (d.regaccess) d.regaccess->SetLog(log_, 0);
  d.serdes = SerdesTaps::ForDevice(name, d.regaccess.get());
  if (d.serdes) d.serdes->SetLog(log_, 0);
  if (d.regaccess && d.nw) d.regaccess->ShareAxisStore(&d.nw->axis_store());
  // A leftover direct flash has to go, because Tdo and flash() look at direct_ before the devices.
  direct_.reset();
  // d.nw and d.regaccess own objects on the heap, so the pointers to them handed out above stay
  // valid when d is moved into the vector.
  devices_.push_back(std::move(d));
  Reset();
}

bool JtagChain::LoadJson(const std::string& path, std::string& error) {
  namespace pt = boost::property_tree;
  pt::ptree root;
  try {
    pt::read_json(path, root);
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  return LoadTree(root, error);
}

bool JtagChain::LoadJsonText(const std::string& text, std::string& error) {
  namespace pt = boost::property_tree;
  pt::ptree root;
  try {
    std::istringstream in(text);
    pt::read_json(in, root);
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  return LoadTree(root, error);
}

bool JtagChain::LoadTree(const boost::property_tree::ptree& root, std::string& error) {
  // Devices are collected here and replace devices_ only when the whole file has passed, so a
  // refused file leaves the present chain as it was.
  std::vector<SimDevice> devs;
  // In this mode a "devices" list in the file is not read. The chain has no devices then, and
  // done() is false for every index.
  if (root.get<bool>("spi_direct", false)) {  // the flash alone on the cable pins
    SpiNorConfig c;
    if (auto flash = root.get_child_optional("flash"))
      if (!ParseSpiNorConfig(*flash, c, error)) return false;
    devices_.clear();
    direct_ = std::make_unique<SpiDirect>(c);
    direct_->flash().SetClock(pins_);
    Reset();
    return true;
  }
  auto list = root.get_child_optional("devices");
  if (!list) {
    error = "chain file has no \"devices\" list";
    return false;
  }
  try {
    for (const auto& [k, node] : *list) {
      SimDevice d;
      d.name = node.get<std::string>("device", "");
      d.ir_length = node.get<uint32_t>("ir_length", 8);
      // Two bits are the least that can hold the 01 that Capture loads. Of an instruction longer
      // than 32 bits, Update uses the low 32.
      if (d.ir_length < 2 || d.ir_length > 64) {
        error = "ir_length out of range for " + d.name;
        return false;
      }
      std::vector<uint8_t> bits;
      // A given IDCODE is taken without looking the name up, so a device the table does not know
      // can be simulated as long as the file states its IDCODE.
      if (auto id = node.get_optional<std::string>("idcode")) {
        if (!HexBits(*id, 32, bits)) { error = "bad idcode " + *id; return false; }
        d.idcode = 0;
        for (int i = 0; i < 32; ++i) d.idcode |= uint32_t(bits[i]) << i;
      } else {
        d.idcode = IdcodeOf(d.name);
        if (d.idcode == 0) { error = "unknown device " + d.name; return false; }
      }
      if (auto ins = node.get_optional<std::string>("idcode_instr")) {
        if (!HexBits(*ins, 32, bits)) { error = "bad idcode_instr " + *ins; return false; }
        d.idcode_instr = 0;
        for (int i = 0; i < 32; ++i) d.idcode_instr |= uint32_t(bits[i]) << i;
      }
      const std::string device = DeviceNameOf(d.name);
      FrameGeometry g = OlderFamilyGeometry(device);
      g.frame_bits = node.get<uint32_t>("frame_bits", g.frame_bits);
      g.frames = node.get<uint32_t>("frames", g.frames);
      // Starts from the family's geometry, so a file may override just one of the two values. The
      // check runs only if one is given; otherwise a device without a known geometry simply gets
      // no ConfigEngine.
      if (node.get_child_optional("frame_bits") || node.get_child_optional("frames")) {
        if (!g.known() || g.frame_bits > 65536 || g.frames > 65536) {
          error = "bad frame_bits or frames for " + d.name;
          return false;
        }
      }
      if (g.known()) {
        d.config = std::make_unique<ConfigEngine>(d.idcode, g);
        d.config->SetCrcError(node.get<bool>("crc_error", false));
        if (auto flip = node.get_child_optional("flip_frame_bit")) {
          const uint32_t frame = flip->get<uint32_t>("frame", 0), bit = flip->get<uint32_t>("bit", 0);
          if (frame >= g.frames || bit >= g.frame_bits) {
            error = "bad flip_frame_bit for " + d.name;
            return false;
          }
          d.config->SetReadFlip(frame, bit);
        }
      }
      // "config": false holds back the NW engine alone; the ConfigEngine above does not look at
      // that key. A device that already has a ConfigEngine, such as an NW name given its own
      // frame_bits and frames, gets no second engine.
      if (!d.config && node.get<bool>("config", true) && IsNwFamilyDevice(d.name)) {
        d.nw = std::make_unique<NwConfigEngine>(d.idcode, d.name);
        d.nw->SetCrcError(node.get<bool>("crc_error", false));
        AttachNw(d);
      }
      if (auto gc = node.get_child_optional("gcap")) {  // KV7000 GCAP captures by address
        if (!d.nw || d.nw->layout() != 1) { error = "no GCAP capture on " + d.name; return false; }
        for (const auto& [gk, gn] : *gc) {
          std::vector<uint8_t> ab;
          uint32_t addr = 0;
          // A property tree node that is not empty() has children, so an object or a list where
          // the bit text belongs is refused here.
          if (!HexBits(gk, 32, ab) || !gn.empty()) { error = "bad gcap address " + gk + " for " + d.name; return false; }
          for (int i = 0; i < 32; ++i) addr |= uint32_t(ab[i]) << i;
          if (!d.nw->SetGcap(addr, gn.data())) { error = "bad gcap bits at " + gk + " for " + d.name; return false; }
        }
      }
      // Also true for a device with an NW engine, despite the name. It asks the family's geometry
      // again and not g, so a device whose geometry comes only from the file gets no bridge unless
      // the file also has "flash".
      const bool older = OlderFamilyGeometry(device).known() || d.nw;
      if (auto flash = node.get_child_optional("flash")) {
        SpiNorConfig c = DefaultFlashOf(d.name);
        if (!ParseSpiNorConfig(*flash, c, error)) {
          error += " for " + d.name;
          return false;
        }
        d.bridge = std::make_unique<SpiBridge>(c, flash->get<bool>("guarded", BridgeGuardedByDefault(d.name)));
        d.bridge->flash().SetClock(pins_);
      } else if (older) {
        d.bridge = std::make_unique<SpiBridge>(DefaultFlashOf(d.name), BridgeGuardedByDefault(d.name));
        d.bridge->flash().SetClock(pins_);
      }
      d.regfile.Build(d.name);
      if (auto regs = node.get_child_optional("registers")) {
        // The property tree gives list elements an empty key. The first key thus tells an object
        // of names and values from a list of entries with instr, length and value.
        const bool by_name = !regs->empty() && !regs->begin()->first.empty();
        for (const auto& [rk, rn] : *regs) {
          if (by_name) {  // "registers": {"ctrl0": "0x...", ...}
            if (!rn.empty()) { error = "bad register " + rk + " for " + d.name; return false; }
            std::string why;
            if (!d.regfile.SetValue(rk, rn.data(), why)) { error = why + " for " + d.name; return false; }
            // The engine keeps a status of its own, and that is the one StateDump prints, so the
            // value must go there as well as to the register file.
            if (rk == "status" && d.config) {
              std::vector<uint8_t> sb;
              HexBits(rn.data(), 32, sb);
              uint32_t v = 0;
              for (int i = 0; i < 32; ++i) v |= uint32_t(sb[i]) << i;
              d.config->SetStatus(v);
            }
            if (rk == "status0" && d.nw) {  // DONE as the chain file's status 0 gives it
              std::vector<uint8_t> sb;
              HexBits(rn.data(), 32, sb);
              d.nw->SetDone(sb[NwConfigEngine::kDoneBit] != 0);
            }
            continue;
          }
          DataReg r;
          std::vector<uint8_t> ib;
          if (!HexBits(rn.get<std::string>("instr"), 32, ib)) { error = "bad register instr"; return false; }
          for (int i = 0; i < 32; ++i) r.instr |= uint32_t(ib[i]) << i;
          uint32_t len = rn.get<uint32_t>("length");
          // Bits are stored one to a byte, so the upper limit of 2^26 bits already costs 64 MiB
          // for one register. A missing instr or length throws and is reported by the catch below.
          if (len == 0 || len > (1u << 26)) { error = "bad register length"; return false; }
          if (!HexBits(rn.get<std::string>("value", "0"), len, r.value)) { error = "bad register value"; return false; }
          d.regs.push_back(std::move(r));
        }
      }
      // The device is not in devs yet, so the list's size is the index it is about to get. The
      // models use it for their log.
      AttachEfuse(d, devs.size());
      std::string why;
      d.regaccess = RegAccessModel::ForDevice(d.name, &node, why);
      // A null model with an empty reason just means that the device has none; a reason means that
      // the node's settings were refused.
      if (!why.empty()) { error = why; return false; }
      if (d.regaccess) d.regaccess->SetLog(log_, devs.size());
      d.serdes = SerdesTaps::ForDevice(d.name, d.regaccess.get());
      if (d.serdes) d.serdes->SetLog(log_, devs.size());
      d.pvt = PvtModel::ForDevice(d.name, &node, why);
      if (!why.empty()) { error = why; return false; }
      if (d.pvt) d.pvt->SetLog(log_, devs.size());
      if (d.regaccess && d.nw) d.regaccess->ShareAxisStore(&d.nw->axis_store());
      if (d.regaccess && d.nw) d.nw->SetEyeModel(d.regaccess->eye());
      if (auto cells = node.get_child_optional("efuse")) {
        if (!d.efuse) { error = "no eFuse array on " + d.name; return false; }
        for (const auto& [ck, cn] : *cells) {
          std::vector<uint8_t> cb;
          const std::string text = cn.data();
          // Unlike the other numbers here, a cell is decimal unless it starts with 0x: "10" is
          // cell 10 and "0x10" is cell 16. Decimal text is held to nine digits, at most 999999999,
          // which fits in 32 bits.
          const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
          uint32_t cell = 0;
          bool ok = !text.empty() && cn.empty();
          if (ok && hex) {
            ok = HexBits(text, 32, cb);
            for (int i = 0; ok && i < 32; ++i) cell |= uint32_t(cb[i]) << i;
          } else if (ok) {
            for (char c : text) ok = ok && isdigit(static_cast<unsigned char>(c));
            ok = ok && text.size() < 10;
            if (ok) cell = static_cast<uint32_t>(std::stoul(text));
          }
          if (!ok || !d.efuse->Preset(cell)) { error = "bad efuse cell " + text + " for " + d.name; return false; }
        }
      }
      // Comes after the registers, so it wins over the DONE bit of a "status0" given there. False
      // or missing, it changes nothing.
      if (node.get<bool>("done", false)) {
        d.regfile.SetDone(true);
        if (d.config) d.config->SetDone(true);
        if (d.nw) d.nw->SetDone(true);
      }
      devs.push_back(std::move(d));
    }
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  if (devs.empty()) {
    error = "chain file lists no device";
    return false;
  }
  // A processing-system TAP belongs to the main TAP listed before it.
  for (size_t i = 1; i < devs.size(); ++i) {
    if (!devs[i].regaccess || !devs[i].regaccess->is_ps_tap()) continue;
    // Searches backwards for the nearest main TAP and skips devices without a register-access
    // model. If there is none before it, the processing-system TAP stays unlinked.
    for (size_t j = i; j-- > 0;)
      if (devs[j].regaccess && !devs[j].regaccess->is_ps_tap()) {
        devs[j].regaccess->SetPsTap(devs[i].regaccess.get());
        break;
      }
  }
  devices_ = std::move(devs);
  direct_.reset();
  Reset();
  return true;
}

// The engine's DONE counts where there is an engine, and the register file's only without one.
// Code that changes DONE must therefore reach the engine.
bool JtagChain::done(size_t i) const {
  if (i >= devices_.size()) return false;
  const SimDevice& d = devices_[i];
  if (d.nw) return d.nw->done();
  return d.config ? d.config->done() : d.regfile.done();
}

void JtagChain::AttachEfuse(SimDevice& d, size_t index) {
  d.efuse = EfuseModel::ForDevice(d.name);
  if (!d.efuse) return;
  d.efuse->SetLog(log_, index);
  // Stuck cells are remembered in the chain, so they also apply to devices that are built after
  // SetEfuseStuck was called.
  for (uint32_t c : efuse_stuck_) d.efuse->SetStuck(c);
}

void JtagChain::AttachNw(SimDevice& d) {
  if (!d.nw) return;
  for (const auto& f : frame_flips_) d.nw->AddFrameFlip(f[0], f[1], f[2]);
  for (const auto& f : eram_flips_) d.nw->AddEramFlip(f[0], f[1], f[2]);
}

// Applies the flip to the NW engines in place and keeps it for AttachNw, which gives it to those
// built later.
void JtagChain::AddFrameFlip(uint32_t addr, uint32_t word, uint32_t bit) {
  frame_flips_.push_back({addr, word, bit});
  for (auto& d : devices_)
    if (d.nw) d.nw->AddFrameFlip(addr, word, bit);
}

void JtagChain::AddEramFlip(uint32_t wid, uint32_t word, uint32_t bit) {
  eram_flips_.push_back({wid, word, bit});
  for (auto& d : devices_) {
    if (d.nw) d.nw->AddEramFlip(wid, word, bit);
    if (d.config) d.config->AddEramFlip(wid, word, bit);
  }
}

// Hands the file to the models that exist now; those built later get log_ as they are made. A null
// file turns the chain's own log lines off.
void JtagChain::SetScanLog(FILE* f) {
  log_ = f;
  for (size_t i = 0; i < devices_.size(); ++i) {
    if (devices_[i].efuse) devices_[i].efuse->SetLog(f, i);
    if (devices_[i].regaccess) devices_[i].regaccess->SetLog(f, i);
    if (devices_[i].serdes) devices_[i].serdes->SetLog(f, i);
    if (devices_[i].pvt) devices_[i].pvt->SetLog(f, i);
  }
}

void JtagChain::SetEfuseStuck(uint32_t cell) {
  efuse_stuck_.push_back(cell);
  for (auto& d : devices_)
    if (d.efuse) d.efuse->SetStuck(cell);
}

std::string JtagChain::EfuseDump() const {
  std::string out;
  char buf[32];
  for (size_t i = 0; i < devices_.size(); ++i) {
    if (!devices_[i].efuse) continue;
    for (uint32_t c : devices_[i].efuse->BlownCells()) {
      // A line holds the device's index, its name and the cell in hex, at least three digits wide:
      // cell 31 ends its line as 01F.
      snprintf(buf, sizeof buf, " %03X\n", c);
      out += std::to_string(i) + " " + devices_[i].name + buf;
    }
  }
  for (size_t i = 0; i < devices_.size(); ++i) {  // the processing systems' arrays
    const RegAccessModel* m = devices_[i].regaccess.get();
    if (!m || !m->ps_efuse()) continue;
    for (uint32_t c : m->ps_efuse()->BlownCells()) {
      snprintf(buf, sizeof buf, " %03X\n", c);
      out += std::to_string(i) + " " + devices_[i].name + buf;
    }
  }
  return out;
}

void JtagChain::Reset() {
  state_ = kReset;
  for (auto& d : devices_) {
    if (d.efuse) d.efuse->TapReset();
    if (d.regaccess) d.regaccess->TapReset();
    if (d.serdes) d.serdes->TapReset();
    // Has to run before selected is overwritten below, since -5 is the only sign that the bridge
    // was in use.
    if (d.selected == -5) d.bridge->Deselect();  // a scan cut by the reset: chip select goes high
    d.instr = d.idcode_instr;
    d.selected = -2;
  }
}

void JtagChain::SetDirectPins(bool tck, bool tms, bool tdi) {
  if (direct_->SetPins(tck, tms, tdi)) LogLine(direct_->flash().TakeLogLine());
  tck_ = tck;
}

// Fast path for a run of pin characters with TMS low, in which '4' and '5' have TCK high. It stops
// at the first other character and returns how many it took. The state is not checked here: the
// caller must be in one that TMS low holds and that shifts nothing, as the assertion spells out.
// From TCK low, "0404" takes four characters and counts two clocks.
size_t JtagChain::CountHeldPins(const uint8_t* pins, size_t n) {
  static_assert(kTmsLowHolds == ((1u << kIdle) | (1u << kDrPause) | (1u << kIrPause)));
  size_t i = 0;
  uint64_t edges = 0;
  bool tck = tck_;
  for (; i < n; ++i) {
    const uint8_t c = pins[i];
    if (c != '0' && c != '1' && c != '4' && c != '5') break;
    const bool t = c >= '4';
    edges += t && !tck ? 1 : 0;
    tck = t;
  }
  tck_ = tck;
  tcks_ += edges;
  *pins_ += i;
  return i;
}

// A stuck TDO overrides everything else. Otherwise the last device in the list is the one at the
// TDO end, and outside the two shift states the pin reads 0.
bool JtagChain::Tdo() const {
  if (tdo_stuck_ >= 0) return tdo_stuck_ != 0;
  if (direct_) return direct_->Tdo();
  if (devices_.empty()) return false;
  const SimDevice& last = devices_.back();
  // Joined SerDes TAPs sit behind the device's own register, so their output is the one that
  // reaches the pin. Clock passes bits in the same order.
  if (last.serdes && last.serdes->joined() && (state_ == kDrShift || state_ == kIrShift))
    return last.serdes->Out(state_ == kIrShift);
  if (state_ == kDrShift) {
    if (last.selected == -4 || last.selected == -9) return last.sink_bit;
    if (last.selected == -5) return last.bridge->Out();
    return last.dr.Out();
  }
  if (state_ == kIrShift) return last.ir.Out();
  return false;
}

void JtagChain::Capture(bool ir) {
  scan_.Clear();
  for (auto& d : devices_) {
    if (d.serdes && d.serdes->joined()) d.serdes->Capture(ir);
    if (ir) {
      d.ir.Load(WordBits(1, d.ir_length));  // "...01"
      continue;
    }
    // The codes are: 0 and up an entry of regs, -1 bypass, -2 IDCODE, -3 and -4 a register and the
    // stream sink of the ConfigEngine, -5 the bridge, -6 the register file, -7 eFuse, -8 and -9 a
    // register and the sink of the NW engine, -10 register access, -11 PVT. The tests below run in
    // order of priority, and the first model to claim the instruction gets the scan.
    d.selected = -1;
    d.dr_bits = 0;
    if (d.pvt && d.pvt->OwnsDr(d.instr)) {
      d.selected = -11;
      d.dr.Load(d.pvt->Capture(d.instr, d.regfile));
      continue;
    }
    if (d.regaccess && d.regaccess->OwnsDr(d.instr, d.regfile)) {
      d.selected = -10;
      d.dr.Load(d.regaccess->Capture(d.instr, d.regfile));
      continue;
    }
    if (d.bridge && d.instr == SpiBridge::kIrBridge) {
      d.selected = -5;
      continue;  // selected below, once the other devices' registers are known
    }
    if (d.nw) {
      switch (d.nw->DrOf(d.instr)) {
        case NwConfigEngine::Dr::kRegister: {
          static const std::vector<uint8_t> kNone;
          const SimRegister* s0 = d.regfile.Find("status0");
          const SimRegister* s1 = d.regfile.Find("status1");
          d.selected = -8;
          d.dr.Load(d.nw->Capture(d.instr, s0 ? s0->value : kNone, s1 ? s1->value : kNone));
          continue;
        }
        case NwConfigEngine::Dr::kSink:
          d.selected = -9;
          d.sink_bit = false;
          d.nw->ScanStart();
          continue;
        case NwConfigEngine::Dr::kBypass:
          // selected stays -1, so Update stores nothing from a bypass scan.
          d.dr.Load(WordBits(0, 1));
          continue;
        case NwConfigEngine::Dr::kNone:
          break;
      }
    }
    if (d.config) {
      switch (d.config->DrOf(d.instr)) {
        case ConfigEngine::Dr::kRegister:
          d.selected = -3;
          d.dr.Load(d.config->Capture(d.instr));
          continue;
        case ConfigEngine::Dr::kSink:
          d.selected = -4;
          d.sink_bit = false;
          d.config->ScanStart();
          continue;
        case ConfigEngine::Dr::kBypass:
          d.dr.Load(WordBits(0, 1));
          continue;
        case ConfigEngine::Dr::kNone:
          break;
      }
    }
    if (d.instr == d.idcode_instr) d.selected = -2;
    // Runs through to the end, so of two entries with the same instruction the later one answers.
    // A match also replaces the IDCODE choice made just above.
    for (size_t i = 0; i < d.regs.size(); ++i)
      if (d.regs[i].instr == d.instr) d.selected = static_cast<int>(i);
    if (d.selected == -1 && d.efuse && d.efuse->OwnsDr(d.instr)) {
      // The eFuse array answers its instructions; a register of the store
      // read by the same instruction (a trim word of the chain file) adds its bits.
      d.selected = -7;
      std::vector<uint8_t> v = d.efuse->Capture(d.instr);
      if (const RegOp* op = d.regfile.Op(d.instr); op && !op->write) {
        const std::vector<uint8_t> r = d.regfile.Capture(*op);
        for (size_t i = 0; i < r.size() && i < v.size(); ++i) v[i] |= r[i];
      }
      d.dr.Load(v);
      continue;
    }
    // The operation is kept in d.op because Update needs it again to store what was shifted in.
    if (d.selected == -1 && (d.op = d.regfile.Op(d.instr)) != nullptr) {
      d.selected = -6;
      d.dr.Load(d.regfile.Capture(*d.op));
    } else if (d.selected == -2) d.dr.Load(WordBits(d.idcode, 32));
    else if (d.selected == -1) d.dr.Load(WordBits(0, 1));
    else d.dr.Load(d.regs[d.selected].value);
  }
  if (!ir) SelectBridges();
}

// A bridge's own bits follow those the other devices hold: the captures of
// the devices nearer TDI come out of them first, and a host pads the scan
// for the devices nearer TDO ahead of the target's bits.
void JtagChain::SelectBridges() {
  // Counts the bits the whole chain holds, with a sink or a bridge as one bit; all - 1 is then
  // what lies outside the bridge. A bridge between two bypassed devices gives 3 and is selected
  // with 2, a bridge alone with 0. This needs the registers of all devices, hence the separate
  // pass after Capture's loop.
  uint64_t all = 0;
  for (const auto& d : devices_) all += (d.selected == -4 || d.selected == -5) ? 1 : d.dr.bits.size();
  for (auto& d : devices_)
    if (d.selected == -5) d.bridge->Select(static_cast<uint32_t>(std::min<uint64_t>(all - 1, UINT32_MAX)));
}

void JtagChain::Update(bool ir) {
  for (auto& d : devices_) {
    if (d.serdes && d.serdes->joined()) d.serdes->Update(ir);
    if (ir) {
      auto v = d.ir.Value();
      uint32_t instr = 0;
      for (size_t i = 0; i < v.size() && i < 32; ++i) instr |= uint32_t(v[i]) << i;
      d.instr = instr;
      // The engines and models are told of each instruction, also of those they do not answer.
      if (d.config) d.config->Instruction(instr);
      if (d.nw) d.nw->Instruction(instr);
      if (d.efuse) d.efuse->Instruction(instr);
      if (d.regaccess) d.regaccess->Instruction(instr);
      continue;
    }
    // These calls are made whether or not the model's register was selected, and before the Update
    // calls below. dr_bits is the number of clocks spent in Shift-DR.
    if (d.efuse) d.efuse->DrDone(d.instr, d.dr_bits);
    if (d.regaccess) d.regaccess->DrDone(d.instr, d.dr_bits);
    if (d.pvt) d.pvt->DrDone(d.instr, d.dr_bits);
    if (d.selected == -11) {
      d.pvt->Update(d.instr, d.dr.Value(), d.dr_bits);
    } else if (d.selected == -10) {
      d.regaccess->Update(d.instr, d.dr.Value(), d.regfile);
    } else if (d.selected == -7) {
      d.efuse->Update(d.instr, d.dr.Value());
    } else if (d.selected >= 0) {
      d.regs[d.selected].value = d.dr.Value();
    } else if (d.selected == -2 && d.config) {
      // After 32 or more clocks the register holds the last 32 bits shifted in. The engine gets
      // the count too, since the word alone does not show a shorter or longer scan.
      const auto v = d.dr.Value();
      uint32_t word = 0;
      for (size_t i = 0; i < v.size() && i < 32; ++i) word |= uint32_t(v[i]) << i;
      d.config->IdcodeScan(word, d.dr_bits);
    } else if (d.selected == -4) {
      d.config->ScanEnd();
    } else if (d.selected == -9) {
      d.nw->ScanEnd();
    } else if (d.selected == -5) {
      // Deselect ends the flash transaction, so its log line is taken afterwards.
      d.bridge->Deselect();
      LogLine(d.bridge->flash().TakeLogLine());
    } else if (d.selected == -6) {
      d.regfile.Update(*d.op, d.dr.Value());
      // Must follow the register file's update, as the SerDes model is handed the store with the
      // new value in it.
      if (d.serdes) d.serdes->StoreWritten(d.regfile, *d.op);
    }
    if (!ir && d.bridge && d.instr == SpiBridge::kIrMfg) {  // the MFG control word opens or closes the bridge
      const int cmd = d.bridge->Mfg(d.dr.Value());
      if (cmd >= 0) {
        char line[16];
        snprintf(line, sizeof line, "MFG %02x", cmd);
        LogLine(line);
      }
    }
  }
  // Written after the device loop, so a flash or MFG line stands in the log ahead of the scan that
  // caused it.
  LogScan(ir);
}

void JtagChain::LogLine(const std::string& line) {
  if (log_ && !line.empty()) {
    fprintf(log_, "%s\n", line.c_str());
    fflush(log_);
  }
}

SpiNor* JtagChain::flash() {
  if (direct_) return &direct_->flash();
  for (auto& d : devices_)
    if (d.bridge) return &d.bridge->flash();
  return nullptr;
}

std::vector<SpiNor*> JtagChain::flashes() {
  std::vector<SpiNor*> all;
  if (direct_) all.push_back(&direct_->flash());
  for (auto& d : devices_)
    if (d.bridge) all.push_back(&d.bridge->flash());
  return all;
}

// A chain without a flash counts as success, and no file is written.
bool JtagChain::DumpFlash(const std::string& path, std::string& error) {
  SpiNor* f = flash();
  return !f || f->Dump(path, error);
}

std::string JtagChain::StateDump() const {
  std::string out = "{\"devices\": [";
  char hex[16];
  for (size_t i = 0; i < devices_.size(); ++i) {
    const SimDevice& d = devices_[i];
    std::string name;
    for (char c : d.name) {
      if (c == '"' || c == '\\') name += '\\';
      name += c;
    }
    std::snprintf(hex, sizeof hex, "0x%08X", d.idcode);
    out += std::string(i ? ", " : "") + "{\"name\": \"" + name + "\", \"idcode\": \"" + hex + "\", \"done\": " +
           (done(i) ? "true" : "false");
    uint32_t s0 = 0, s1 = 0;
    bool has = false;
    // The status fields appear only for a device with an engine; for others the keys are left out,
    // so a reader must not expect them.
    if (d.config) {
      s0 = d.config->Status();
      s1 = d.config->Status1();
      has = true;
    } else if (d.nw) {
      s0 = d.nw->Status0();
      s1 = d.nw->Status1();
      has = true;
    }
    if (has) {
      std::snprintf(hex, sizeof hex, "0x%08X", s0);
      out += std::string(", \"status\": \"") + hex + "\"";
      std::snprintf(hex, sizeof hex, "0x%08X", s1);
      out += std::string(", \"status1\": \"") + hex + "\"";
    }
    out += "}";
  }
  return out + "]}\n";
}

void JtagChain::LogScan(bool ir) {
  // A pass from capture to update without a shift has no bits and leaves no line.
  if (log_ && scan_.bits() != 0) {
    fprintf(log_, "%s %s\n", ir ? "IR" : "DR", scan_.Text().c_str());
    fflush(log_);
  }
  scan_.Clear();
}

// Acts on the present state first and steps afterwards. The clock that leaves a shift state with
// TMS high therefore still shifts its bit, and n bits take n clocks including that one.
void JtagChain::Clock(bool tms, bool tdi) {
  ++tcks_;
  if (state_ == kDrShift || state_ == kIrShift) {
    const bool ir = state_ == kIrShift;
    // Tdo is read before the registers move, so the log pairs the TDI bit with the TDO bit the
    // host sees on the same clock.
    if (log_) scan_.Bit(tdi, Tdo());
    // Carries the bit from device to device, from the TDI end to the TDO end. Each stage gives its
    // old output before taking the new bit, so a bit advances by one place per clock.
    bool in = tdi;
    for (auto& d : devices_) {
      if (!ir) ++d.dr_bits;
      // These models see the bit arriving at their device even when another register is selected;
      // in is at this point the output of the device before.
      if (!ir && d.efuse) d.efuse->ShiftIn(d.instr, in);
      if (!ir && d.regaccess) d.regaccess->ShiftIn(d.instr, in);
      if (!ir && d.pvt) d.pvt->ShiftIn(d.instr, in);
      if (!ir && (d.selected == -4 || d.selected == -9)) {  // a stream sink: the bit goes in, one bit of delay on the way out
        if (d.selected == -4) d.config->Feed(in);
        else d.nw->Feed(in);
        const bool out = d.sink_bit;
        d.sink_bit = in;
        in = out;
        if (d.serdes && d.serdes->joined()) in = d.serdes->Shift(ir, in);
        continue;
      }
      if (!ir && d.selected == -5) {  // the SPI bridge: TDI to the flash, its output (one bit late) on
        const bool out = d.bridge->Out();
        d.bridge->Shift(in);
        in = out;
        if (d.serdes && d.serdes->joined()) in = d.serdes->Shift(ir, in);
        continue;
      }
      ShiftReg& r = ir ? d.ir : d.dr;
      bool out = r.Out();
      r.Shift(in);
      in = out;
      if (d.serdes && d.serdes->joined()) in = d.serdes->Shift(ir, in);
    }
  }
  // Capture and Update run on the clock that enters their state, so the first bit is already at
  // TDO when the shift state is reached.
  const int next = kTapSteps.next[state_][tms ? 1 : 0];  // state_ is always 1..16
  state_ = next;
  if (next == kReset) Reset();
  else if (next == kDrCapture) Capture(false);
  else if (next == kIrCapture) Capture(true);
  else if (next == kDrUpdate) Update(false);
  else if (next == kIrUpdate) Update(true);
}

}  // namespace probehost
