#include "config_engine.h"

#include <algorithm>
#include <cstring>

namespace probehost {

namespace {

// Dies of the older families: bits per frame, frames.
constexpr FrameGeometry kQv3{3904, 1259, false};
constexpr FrameGeometry kTr6{1632, 765, false};
constexpr FrameGeometry kKv4030{2616, 1198, false};
constexpr FrameGeometry kTr7{2288, 1046, false};
constexpr FrameGeometry kMz5{1648, 952, false};
constexpr FrameGeometry kTr9l25{1424, 486, false};
constexpr FrameGeometry kTr9lf0{2944, 1350, true};

struct DieRow {
  const char* device;
  FrameGeometry geometry;
  bool guarded_bridge;  // the SPI bridge wants the write-guard byte first (not QV3, not TR6)
  uint32_t own_flash_mbit;  // the die's own SPI flash (0: QV3, whose flash is on the board)
};

constexpr DieRow kDies[] = {
    {"varkel_15", kQv3, false, 0},  {"varkel_20", kQv3, false, 0},   {"varkel_s20", kQv3, false, 0},
    {"tr6_1", kTr6, false, 4},      {"tr6_2", kTr6, false, 4},       {"tr6_4", kTr6, false, 4},
    {"tr6_s4", kTr6, false, 4},     {"tr7_1", kTr6, true, 4},        {"tr7_2", kTr6, true, 4},
    {"tr7_45", kTr6, true, 4},      {"tr7_5", kKv4030, true, 8},     {"tr7_5e", kKv4030, true, 8},
    {"tr7_7", kKv4030, true, 8},    {"tr7_7e", kKv4030, true, 8},    {"tr7_10", kKv4030, true, 8},
    {"tr7_10e", kKv4030, true, 8},  {"tr7_4", kTr7, true, 8},        {"tr7_9", kTr7, true, 8},
    {"tr8_9", kTr7, true, 8},       {"mz5_6", kMz5, true, 8},        {"tr9l25", kTr9l25, true, 4},
    {"tr9l150", kTr9lf0, true, 16},
};

// Lengths in bits, command word included, by the command code (bits 30-24
// of the command word).  0 marks a code the engine refuses.
uint32_t CommandLength(uint32_t code, bool wide_i3c) {
  switch (code) {
    case 0x70:  // VERIFY_IDCODE
      return 80;
    case 0x71:  // RST_ADDR
    case 0x60:  // VERIFY_GCRC
    case 0x77:  // PROG_DONE
    case 0x7F:  // NOOP
    case 0x75:  // SWITCH_CLK
      return 64;
    case 0x50:  // WRITE_I3C_R0
      return wide_i3c ? 656 : 80;
    case 0x6C:  // WRITE_INCR
      return 32;
    case 0x6D:  // WRITE_EMB
      return 9296;
    case 0x41: case 0x42: case 0x43: case 0x44: case 0x47: case 0x48: case 0x4A: case 0x4B:
    case 0x4C: case 0x4D: case 0x4E: case 0x4F: case 0x5F:
      return 80;
    default:
      if (code >= 0x51 && code <= 0x5E) return 80;  // WRITE_I3C_R1 .. R14
      return 0;
  }
}

std::vector<uint8_t> WordBitsLsbFirst(uint32_t v) {
  std::vector<uint8_t> bits(32);
  for (int i = 0; i < 32; ++i) bits[i] = (v >> i) & 1u;
  return bits;
}

}  // namespace

FrameGeometry OlderFamilyGeometry(const std::string& device_name) {
  for (const DieRow& row : kDies)
    if (device_name == row.device) return row.geometry;
  return {};
}

bool OlderFamilyGuardedBridge(const std::string& device_name) {
  for (const DieRow& row : kDies)
    if (device_name == row.device) return row.guarded_bridge;
  return false;
}

uint32_t OlderFamilyOwnFlashMbit(const std::string& device_name) {
  for (const DieRow& row : kDies)
    if (device_name == row.device) return row.own_flash_mbit;
  return 0;
}

std::vector<std::string> OlderFamilyDeviceNames() {
  std::vector<std::string> names;
  for (const DieRow& row : kDies) names.emplace_back(row.device);
  return names;
}

ConfigEngine::ConfigEngine(uint32_t idcode, FrameGeometry geometry)
    : idcode_(idcode), geo_(geometry), frame_bytes_((geometry.frame_bits + 7) / 8),
      memory_(static_cast<size_t>(geometry.frames) * ((geometry.frame_bits + 7) / 8), 0),
      scan_ring_(32 + geometry.frame_bits / 8 * 8, 0) {}

ConfigEngine::Dr ConfigEngine::DrOf(uint32_t instr) const {
  switch (instr) {
    case kIrStatus:
    case kIrStatus1:
      return Dr::kRegister;
    case kIrReadFrame:
      return read_armed_ ? Dr::kRegister : Dr::kBypass;
    case kIrBurst:
    case kIrWriteFrame:
      return (open_ || rewrite_) ? Dr::kSink : Dr::kBypass;
    case kIrRewrite:
      return Dr::kSink;
    case kIrFrameStep:
      return (rewrite_ || read_armed_) ? Dr::kSink : Dr::kNone;
    case kIrEramWriteWid:
    case kIrEramWrite:
    case kIrEramReadWid:
      return IsEramSink(instr) ? Dr::kSink : Dr::kNone;
    case kIrEramRead:
      return (open_ || read_open_) ? Dr::kRegister : Dr::kNone;
    case kIrProgDone:
    case kIrEnable:
    case kIrReadEnable:
    case kIrDisable:
    case kIrResetAddr:
    case kIrDone:
    case kIrErase:
      return Dr::kBypass;
    default:
      return Dr::kNone;
  }
}

void ConfigEngine::Instruction(uint32_t instr) {
  instr_ = instr;
  switch (instr) {
    case kIrEnable:
      open_ = true;
      rewrite_ = false;
      loading_ = false;  // the next data begins a new load
      read_armed_ = false;
      id_armed_ = true;
      erased_ = false;
      break;
    case kIrErase:
      // The erase empties the configuration memory; the load that follows
      // it in the same open configuration is the device's whole content, so
      // a per-command load needs no IDCODE word of its own (the SVF that
      // sends it compares the IDCODE register itself).
      done_ = false;
      if (open_) {
        std::fill(memory_.begin(), memory_.end(), uint8_t{0});
        erased_ = true;
        loading_ = false;
      }
      break;
    case kIrReadEnable:
      read_open_ = true;
      read_armed_ = false;
      break;
    case kIrDisable:
      open_ = read_open_ = read_armed_ = id_armed_ = erased_ = rewrite_ = false;
      break;
    case kIrResetAddr:
      if (rewrite_) rewrite_addr_ = 0;
      if (open_ || read_open_) {
        read_addr_ = 0;
        read_armed_ = true;
      }
      if (open_ && loading_ && step_ != Step::kFrame) write_addr_ = 0;  // the per-command RST_ADDR
      break;
    case kIrProgDone:
      if (open_) {
        if (!loading_) StartLoad();
        if (!error_) prog_done_ = true;
      }
      break;
    case kIrDone:
      if (rewrite_) {  // the end of one-frame rewrites: DONE stays as it is
        rewrite_ = false;
        id_armed_ = erased_ = false;
        break;
      }
      id_armed_ = false;
      if (loading_) {
        const bool complete = !error_ && idcode_ok_ && frames_done_ && prog_done_;
        done_ = complete;
        error_ = !complete;
      }
      erased_ = false;
      break;
    default:
      break;
  }
}

std::vector<uint8_t> ConfigEngine::Eram(uint32_t wid) const {
  const auto it = eram_.find(wid);
  return it == eram_.end() ? std::vector<uint8_t>() : it->second;
}

std::vector<uint8_t> ConfigEngine::Capture(uint32_t instr) {
  if (instr == kIrEramRead) {
    std::vector<uint8_t> bits = Eram(eram_read_wid_);
    bits.resize(kEramBits, 0);
    for (const auto& f : eram_flips_) {
      const size_t at = size_t(f[1]) * 32 + (31 - f[2]);
      if (f[0] == eram_read_wid_ && at < bits.size()) bits[at] ^= 1u;
    }
    return bits;
  }
  if (instr == kIrStatus) return WordBitsLsbFirst(Status());
  if (instr == kIrStatus1) return WordBitsLsbFirst(Status1());
  std::vector<uint8_t> bits(geo_.frame_bits, 0);
  if (instr == kIrReadFrame && read_addr_ < geo_.frames) {
    const uint8_t* f = memory_.data() + static_cast<size_t>(read_addr_) * frame_bytes_;
    for (uint32_t k = 0; k < geo_.frame_bits; ++k) bits[k] = (f[k / 8] >> (7 - k % 8)) & 1u;
    if (flip_ && read_addr_ == flip_frame_ && flip_bit_ < geo_.frame_bits) bits[flip_bit_] ^= 1u;
  }
  if (instr == kIrReadFrame) ++read_addr_;
  return bits;
}

uint32_t ConfigEngine::Status() const {
  return status_other_ | (uint32_t(done_) << kDoneBit) | (uint32_t(error_) << kLoadErrorBit);
}

void ConfigEngine::SetStatus(uint32_t value) {
  done_ = (value >> kDoneBit) & 1u;
  error_ = (value >> kLoadErrorBit) & 1u;
  status_other_ = value & ~((1u << kDoneBit) | (1u << kLoadErrorBit));
}

uint32_t ConfigEngine::Status1() const { return uint32_t(crc_error_) << kCrcErrorBit; }

std::vector<uint8_t> ConfigEngine::Frame(uint32_t i) const {
  if (i >= geo_.frames) return {};
  const uint8_t* f = memory_.data() + static_cast<size_t>(i) * frame_bytes_;
  return std::vector<uint8_t>(f, f + frame_bytes_);
}

void ConfigEngine::StartLoad() {
  loading_ = true;
  done_ = error_ = false;
  idcode_ok_ = erased_;
  frames_done_ = prog_done_ = false;
  step_ = Step::kHunt;
  word_ = got_ = 0;
  left_ = 0;
  write_addr_ = frame_pos_ = frames_loaded_ = 0;
}

void ConfigEngine::Fail() {
  error_ = true;
  done_ = false;
  step_ = Step::kIgnore;
}

void ConfigEngine::Command(uint32_t word) {
  const uint32_t code = (word >> 24) & 0x7Fu;
  if (code == 0x6E) {  // end of the command stream: the rest is not read
    step_ = Step::kIgnore;
    return;
  }
  if (code == 0x6C) {  // WRITE_INCR: frames follow from the write address
    if (write_addr_ >= geo_.frames) return Fail();
    step_ = Step::kFrame;
    frame_pos_ = 0;
    return;
  }
  const uint32_t length = CommandLength(code, geo_.wide_i3c);
  if (length == 0) {
    // After PROG_DONE trailing bits are no longer a load; before it a code
    // outside the table makes the stream foreign.
    if (prog_done_) step_ = Step::kIgnore;
    else Fail();
    return;
  }
  if (code == 0x71) write_addr_ = 0;  // RST_ADDR
  body_ = code == 0x70 ? Body::kIdcode : code == 0x77 ? Body::kProgDone : Body::kSkip;
  left_ = length - 32;
  got_ = 0;
  word_ = 0;
  step_ = Step::kBody;
}

void ConfigEngine::IdcodeScan(uint32_t word, uint64_t bits) {
  if (!id_armed_ || !open_ || bits == 0) return;
  if (!loading_) StartLoad();
  // Fewer than 32 bits leave captured bits in the register: not a word of the load.
  if (bits < 32 || word != idcode_) return Fail();  // a load made for another device
  if (!error_) idcode_ok_ = true;
}

void ConfigEngine::ScanStart() {
  scan_pos_ = 0;
  if (instr_ == kIrRewrite) rewrite_word_ = 0;
  eram_scan_.clear();
}

void ConfigEngine::FrameBit(bool bit) {
  if (scan_ring_.empty()) return;
  scan_ring_[scan_pos_ % scan_ring_.size()] = bit ? 1 : 0;
  ++scan_pos_;
}

void ConfigEngine::ScanEnd() {
  if (instr_ == kIrRewrite) {
    // A load's own 0x14 word (after its IDCODE word, or after an erase) is
    // no rewrite: only an open configuration with no load begun takes one.
    rewrite_ = open_ && !loading_ && !erased_ && scan_pos_ >= 32 && rewrite_word_ == 1;
    rewrite_addr_ = 0;
    return;
  }
  if (rewrite_ && instr_ == kIrWriteFrame) return RewriteFrame();
  if (IsEramSink(instr_)) {
    if (instr_ == kIrEramWrite) {
      eram_scan_.resize(kEramBits, 0);
      eram_[eram_write_wid_] = eram_scan_;
      return;
    }
    // The WID: the first eleven bits shifted, most significant first.
    uint32_t wid = 0;
    for (size_t i = 0; i < 11 && i < eram_scan_.size(); ++i) wid = (wid << 1) | eram_scan_[i];
    (instr_ == kIrEramWriteWid ? eram_write_wid_ : eram_read_wid_) = wid;
    return;
  }
  if (instr_ != kIrWriteFrame || scan_pos_ == 0 || !loading_ || error_) return;
  // The frame register holds the last bits shifted: the sync word, then the
  // frame's whole bytes, byte b as bit 0 to bit 7 (its last character first).
  const size_t n = scan_ring_.size();
  if (scan_pos_ < n || write_addr_ >= geo_.frames) return Fail();
  const size_t oldest = static_cast<size_t>(scan_pos_ % n);
  auto at = [&](size_t j) { return scan_ring_[(oldest + j) % n]; };
  for (size_t j = 0; j < 32; ++j)
    if (at(j) != ((kSyncWord >> j) & 1u)) return Fail();
  // The memory keeps the frame's first character as the most significant
  // bit of byte 0.
  uint8_t* frame = memory_.data() + static_cast<size_t>(write_addr_) * frame_bytes_;
  for (size_t b = 0; b < n / 8 - 4; ++b) {
    uint8_t v = 0;
    for (size_t t = 0; t < 8; ++t) v |= uint8_t(at(32 + 8 * b + t) << t);
    frame[b] = v;
  }
  ++frames_loaded_;
  if (++write_addr_ == geo_.frames) frames_done_ = true;
}

void ConfigEngine::RewriteFrame() {
  // The frame register as a load's frame scan leaves it; a scan without the
  // sync word, or an address past the last frame, writes nothing.
  const size_t n = scan_ring_.size();
  if (scan_pos_ < n || rewrite_addr_ >= geo_.frames) return;
  const size_t oldest = static_cast<size_t>(scan_pos_ % n);
  auto at = [&](size_t j) { return scan_ring_[(oldest + j) % n]; };
  for (size_t j = 0; j < 32; ++j)
    if (at(j) != ((kSyncWord >> j) & 1u)) return;
  uint8_t* frame = memory_.data() + static_cast<size_t>(rewrite_addr_) * frame_bytes_;
  for (size_t b = 0; b < n / 8 - 4; ++b) {
    uint8_t v = 0;
    for (size_t t = 0; t < 8; ++t) v |= uint8_t(at(32 + 8 * b + t) << t);
    frame[b] = v;
  }
  ++rewrite_addr_;
}

void ConfigEngine::Feed(bool bit) {
  if (instr_ == kIrRewrite) {  // the 0x14 word, first shifted bit lowest
    if (scan_pos_ < 32 && bit) rewrite_word_ |= 1u << scan_pos_;
    ++scan_pos_;
    return;
  }
  if (rewrite_ && instr_ == kIrFrameStep) {
    ++rewrite_addr_;
    return;
  }
  if (read_armed_ && instr_ == kIrFrameStep) {  // read-back: steps the read address
    ++read_addr_;
    return;
  }
  if (rewrite_ && instr_ == kIrWriteFrame) return FrameBit(bit);
  if (IsEramSink(instr_)) {
    if (eram_scan_.size() < kEramBits) eram_scan_.push_back(bit ? 1 : 0);
    return;
  }
  if (!loading_) StartLoad();
  if (instr_ == kIrWriteFrame) return FrameBit(bit);
  switch (step_) {
    case Step::kHunt:
      word_ = (word_ << 1) | uint32_t(bit);
      if (got_ < 32) ++got_;
      if (got_ == 32 && word_ == kSyncWord) {
        step_ = Step::kCommand;
        word_ = got_ = 0;
      }
      break;
    case Step::kCommand:
      word_ = (word_ << 1) | uint32_t(bit);
      if (++got_ == 32) {
        const uint32_t w = word_;
        word_ = got_ = 0;
        Command(w);
      }
      break;
    case Step::kBody:
      if (body_ == Body::kIdcode && got_ < 32) {
        word_ = (word_ << 1) | uint32_t(bit);
        if (++got_ == 32) {
          if (word_ != idcode_) return Fail();  // a load made for another device
          idcode_ok_ = true;
        }
      }
      if (--left_ == 0) {
        if (body_ == Body::kProgDone) prog_done_ = true;
        step_ = Step::kCommand;
        word_ = got_ = 0;
      }
      break;
    case Step::kFrame: {
      // Per-command frame writes (IR 0x37) move the write address too: a
      // burst that goes on past the last frame is not a load of this die.
      if (write_addr_ >= geo_.frames) return Fail();
      if (frame_pos_ < geo_.frame_bits) {
        uint8_t& byte = memory_[static_cast<size_t>(write_addr_) * frame_bytes_ + frame_pos_ / 8];
        const uint8_t mask = uint8_t(0x80u >> (frame_pos_ % 8));
        byte = bit ? uint8_t(byte | mask) : uint8_t(byte & ~mask);
      }
      if (++frame_pos_ == geo_.frame_bits + 48) {  // the frame and its 48 trailing bits
        frame_pos_ = 0;
        ++frames_loaded_;
        if (++write_addr_ == geo_.frames) {
          step_ = Step::kCloseLine;
          left_ = 120;
        }
      }
      break;
    }
    case Step::kCloseLine:
      if (--left_ == 0) {
        frames_done_ = true;
        step_ = Step::kCommand;
        word_ = got_ = 0;
      }
      break;
    case Step::kIgnore:
      break;
  }
}

}  // namespace probehost
