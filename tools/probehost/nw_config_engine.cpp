#include "nw_config_engine.h"

#include <algorithm>

#include "arch/chip_type.h"
#include "config/frame/frames2data.h"

namespace probehost {

namespace {

// CRC-32/MPEG-2 (polynomial 0x04C11DB7, no reflection, initial 0xFFFFFFFF,
// no final XOR) continued over one word, most significant byte first.
uint32_t CrcWord(uint32_t crc, uint32_t w) {
  static const auto table = [] {
    std::vector<uint32_t> t(256);
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i << 24;
      for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
      t[i] = c;
    }
    return t;
  }();
  for (int s = 24; s >= 0; s -= 8) crc = (crc << 8) ^ table[((crc >> 24) ^ (w >> s)) & 0xFFu];
  return crc;
}

constexpr uint32_t kCrcInit = 0xFFFFFFFFu;
constexpr uint32_t kFill = 0xFFFFFFFFu;
constexpr size_t kMaxPacketWords = 4096;    // data words kept of one packet
constexpr size_t kMaxExtraFrames = 65536;   // frames kept at addresses outside the table
constexpr size_t kMaxReadWords = 1u << 22;  // read-back words queued

// Stream registers.
constexpr uint32_t kRegAsr = 1;
constexpr uint32_t kRegDsr = 2;
constexpr uint32_t kRegCmd = 3;
constexpr uint32_t kRegIdcode = 14;
constexpr uint32_t kRegAxis = 27;
constexpr uint32_t kRegSmfw = 28;

// CMD values.
constexpr uint32_t kCmdReadBack = 2;
constexpr uint32_t kCmdStart = 5;
constexpr uint32_t kCmdEraseDone = 9;

}  // namespace

bool IsNwFamilyDevice(const std::string& name) {
  ChipType chip(name);
  return chip.is_nw_group || chip.is_kv9000_group;
}

bool ParseFlipSpec(const std::string& text, uint32_t& a, uint32_t& w, uint32_t& b) {
  uint64_t v[3] = {0, 0, 0};
  size_t pos = 0;
  for (int k = 0; k < 3; ++k) {
    const size_t end = k < 2 ? text.find(':', pos) : text.size();
    if (end == std::string::npos || end == pos) return false;
    std::string field = text.substr(pos, end - pos);
    int base = 10;
    if (field.size() > 2 && field[0] == '0' && (field[1] == 'x' || field[1] == 'X')) {
      field = field.substr(2);
      base = 16;
    }
    if (field.empty() || field.size() > 10) return false;
    for (char c : field) {
      const int d = (c >= '0' && c <= '9') ? c - '0'
                    : (base == 16 && c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (base == 16 && c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                           : -1;
      if (d < 0) return false;
      v[k] = v[k] * base + d;
    }
    pos = end + 1;
  }
  if (v[0] > 0xFFFFFFFFu || v[1] >= 4096 || v[2] >= 32) return false;
  a = static_cast<uint32_t>(v[0]);
  w = static_cast<uint32_t>(v[1]);
  b = static_cast<uint32_t>(v[2]);
  return true;
}

NwConfigEngine::NwConfigEngine(uint32_t idcode, const std::string& device_name) : idcode_(idcode) {
  ChipType chip(device_name);
  if (chip.is_nw_group || chip.is_kv9000_group) geo_ = cfg::CreateFrames2Data(chip);
  layout_ = geo_ ? geo_->Layout() : (chip.is_kv7000 ? 1 : 0);
  kv7000_ = chip.is_kv7000;
  kv9000_ = chip.is_kv9000;
  kv9100_ = chip.is_kv9100;
  nw2_class_ = chip.is_nw2_group;
  nw2p_ = chip.is_nw2p_group;
  words_ = layout_ == 0 ? 81 : 91;
  if (geo_) {
    std::vector<cfg::FrameAddress> list;
    geo_->GetAllFrameAddr(list);
    addrs_.reserve(list.size());
    for (const auto& a : list) {
      const uint32_t w = a.ToWord();
      if (index_.emplace(w, static_cast<uint32_t>(addrs_.size())).second) addrs_.push_back(w);
    }
  }
  memory_.assign(addrs_.size() * words_, 0);
  frame_.reserve(words_);
}

NwConfigEngine::~NwConfigEngine() = default;

NwConfigEngine::Dr NwConfigEngine::DrOf(uint32_t instr) const {
  switch (instr) {
    case kIrStatus0:
    case kIrStatus1:
    case kIrReadFrame:
    case kIrAxisRead:
      return Dr::kRegister;
    case kIrBurst:
      return (open_ || read_open_) ? Dr::kSink : Dr::kBypass;
    case kIrAddress:
    case kIrWriteFrame:
    case kIrAxisCmd:
    case kIrAxisData:
      return Dr::kSink;
    case kIrRefresh:
    case kIrEnable:
    case kIrReadEnable:
    case kIrDisable:
    case kIrErase:
    case kIrResetCrc:
    case kIrProgramDone:
      return Dr::kBypass;
    default:
      return Dr::kNone;
  }
}

void NwConfigEngine::Instruction(uint32_t instr) {
  instr_ = instr;
  switch (instr) {
    case kIrRefresh:
      done_ = crc_error_ = id_error_ = false;
      break;
    case kIrEnable:
      open_ = true;
      program_done_ = false;
      jtag_frames_ = 0;
      break;
    case kIrReadEnable:
      read_open_ = true;
      break;
    case kIrDisable:
      // A JTAG load (frames by 0x22, then 0x71) ends here.
      if (open_ && program_done_ && jtag_frames_ > 0 && !crc_error_ && !id_error_) done_ = true;
      open_ = read_open_ = program_done_ = false;
      jtag_frames_ = 0;
      break;
    case kIrErase:
      done_ = false;
      break;
    case kIrResetCrc:
      crc_error_ = false;
      break;
    case kIrProgramDone:
      if (open_) program_done_ = true;
      break;
    default:
      break;
  }
}

std::vector<uint8_t> NwConfigEngine::Capture(uint32_t instr, const std::vector<uint8_t>& status0,
                                             const std::vector<uint8_t>& status1) {
  if (instr == kIrStatus0 || instr == kIrStatus1) {
    std::vector<uint8_t> bits(32, 0);
    const std::vector<uint8_t>& given = instr == kIrStatus0 ? status0 : status1;
    for (size_t i = 0; i < given.size() && i < 32; ++i) bits[i] = given[i] ? 1 : 0;
    if (instr == kIrStatus0) bits[kDoneBit] = done_ ? 1 : 0;
    else if (crc_error_) bits[kCrcErrorBit] = 1;
    return bits;
  }
  if (instr == kIrAxisRead) return ReadEramBits(axis_key_);
  if (read_open_ && kv7000_ && ((jtag_addr_ >> 23) & 3u) != 0) {
    // A GCAP capture: 960 bits of the chain file's capture at the address.
    std::vector<uint8_t> bits(kGcapBits, 0);
    auto it = gcap_.find(jtag_addr_);
    if (it != gcap_.end()) bits = it->second;
    return bits;
  }
  // kIrReadFrame: the frame at the address, then the address steps on.
  std::vector<uint8_t> bits = ReadFrameBits(jtag_addr_);
  Advance(jtag_addr_);
  return bits;
}

std::vector<uint8_t> NwConfigEngine::ReadFrameBits(uint32_t addr) const {
  std::vector<uint32_t> f = Frame(addr);
  auto range = flips_.equal_range(addr);
  for (auto it = range.first; it != range.second; ++it)
    if (it->second.first < f.size()) f[it->second.first] ^= 1u << it->second.second;
  std::vector<uint8_t> bits;
  auto put = [&](uint32_t w) {
    for (int k = 0; k < 32; ++k) bits.push_back((w >> k) & 1u);
  };
  if (layout_ == 0) {
    // Word 0 first, each word low bit first: 2592 bits.
    bits.reserve(32 * f.size());
    for (uint32_t w : f) put(w);
  } else {
    // Nine 0 bits, word 0, one 0 bit, words 1 to 90: 2922 bits.
    bits.reserve(2922);
    bits.assign(9, 0);
    put(f[0]);
    bits.push_back(0);
    for (size_t i = 1; i < f.size(); ++i) put(f[i]);
  }
  return bits;
}

void NwConfigEngine::ScanStart() {
  scan_bits_ = 0;
  scan_word_ = 0;
  scan_acc_ = 0;
  scan_words_.clear();
  if (instr_ == kIrBurst) {  // each burst scan is a stream of its own: look for the sync word
    step_ = Step::kHunt;
    word_ = got_ = 0;
  }
}

void NwConfigEngine::Feed(bool bit) {
  const uint64_t n = scan_bits_++;
  switch (instr_) {
    case kIrBurst:
      word_ = (word_ << 1) | uint32_t(bit);
      if (step_ == Step::kHunt) {
        if (got_ < 32) ++got_;
        if (got_ == 32 && word_ == kSyncWord) StartStream();
        return;
      }
      if (++got_ == 32) {
        const uint32_t w = word_;
        word_ = got_ = 0;
        Word(w);
      }
      return;
    case kIrAddress:
      scan_word_ = (scan_word_ >> 1) | (uint64_t(bit) << 63);
      return;
    case kIrWriteFrame:
    case kIrAxisCmd:
    case kIrAxisData: {
      // Words low bit first; the sync word and what follows it are kept
      // (one frame; the three command words; the fillers and one ERAM block).
      const size_t keep = instr_ == kIrWriteFrame ? words_ + 1 : instr_ == kIrAxisCmd ? 3 : kEramWords + 4;
      if (bit) scan_acc_ |= 1u << (n % 32);
      if (n % 32 == 31) {
        if (scan_words_.size() < keep) scan_words_.push_back(scan_acc_);
        scan_acc_ = 0;
      }
      return;
    }
    default:
      return;
  }
}

void NwConfigEngine::ScanEnd() {
  if (instr_ == kIrAddress && scan_bits_ > 0) {
    const uint64_t n = std::min<uint64_t>(scan_bits_, 64);
    uint64_t v = scan_word_ >> (64 - n);  // first shifted bit lowest
    jtag_addr_ = static_cast<uint32_t>(v & 0xFFFFFFFFu);
    if (layout_ == 0) jtag_addr_ &= 0x7FFFFFu;  // 23 bits
    else jtag_addr_ &= 0x1FFFFFFu;              // 25 bits
    return;
  }
  if (instr_ == kIrAxisCmd) {
    // Sync word, the AXIS address word, then the block id (ERAM) or the
    // register (another slave).
    if (scan_words_.size() < 3 || scan_words_[0] != kSyncWord) return;
    axis_addr_ = scan_words_[1];
    axis_key_ = scan_words_[2];
    return;
  }
  if (instr_ == kIrAxisData) {
    if (scan_words_.size() < 2 || scan_words_[0] != kSyncWord) return;
    if (scan_words_.size() == kEramWords + 4) {  // sync, three fillers, the block
      eram_[axis_key_].assign(scan_words_.begin() + 4, scan_words_.end());
    } else {  // sync, the register's value
      axis_[(uint64_t(axis_addr_ & 0xFFFu) << 32) | axis_key_] = scan_words_[1];
    }
    return;
  }
  if (instr_ == kIrWriteFrame) {
    // Sync word first, then the frame's words; a scan that does not begin
    // with the sync word writes nothing.
    if (scan_words_.empty() || scan_words_[0] != kSyncWord) return;
    std::vector<uint32_t> f(words_, 0);
    for (size_t i = 1; i < scan_words_.size() && i <= words_; ++i) f[i - 1] = scan_words_[i];
    WriteFrame(jtag_addr_, f.data());
    Advance(jtag_addr_);
    ++jtag_frames_;
  }
}

void NwConfigEngine::FeedWord(uint32_t word) {
  if (step_ == Step::kHunt) {
    if (word == kSyncWord) StartStream();
    return;
  }
  Word(word);
}

void NwConfigEngine::StartStream() {
  // A new configuration stream: DONE waits for its start command.
  step_ = Step::kCommand;
  word_ = got_ = 0;
  done_ = false;
  id_error_ = false;
  last_cmd_ = 0;
}

void NwConfigEngine::Word(uint32_t w) {
  switch (step_) {
    case Step::kHunt:
      return;
    case Step::kCommand:
      if (w == kNoop || w == kFill || w == kSyncWord) return;
      if ((w >> 30) != 2u) {  // not a packet header: skipped
        ++stray_words_;
        return;
      }
      return Header(w);
    case Step::kPayload:
      if (left_ == 1 && closing_) {
        if (op_ == 1 && w != crc_) crc_error_ = true;
        left_ = 0;
        return EndPacket();
      }
      crc_ = CrcWord(crc_, w);
      if (data_.size() < kMaxPacketWords) data_.push_back(w);
      if (axis_probe_) {
        // An AXIS packet without a closing word: the address word's length
        // tells a write (the address and `length` words) from a read request
        // (the address and the block id).
        axis_probe_ = false;
        const uint64_t length = (w >> 12) & 0x3FFFFu;
        if (left_ != length + 1) {
          axis_read_ = true;
          left_ = 2;
        }
      }
      if (--left_ == 0) EndPacket();
      return;
    case Step::kFrame: {
      const uint32_t record = words_ + 2 + (closing_ ? 1u : 0u);
      if (frame_pos_ < words_) {
        frame_.push_back(w);
        crc_ = CrcWord(crc_, w);
        if (frame_pos_ + 1 == words_) crc_data_ = crc_;
      } else if (frame_pos_ < words_ + 2) {
        crc_ = CrcWord(crc_, w);  // the two trailing words
      } else if (w != kNoop && w != crc_data_ && w != crc_) {
        crc_error_ = true;  // the closing word: a NOOP, or the CRC of the frame
      }
      if (++frame_pos_ < record) return;
      WriteFrame(addr_, frame_.data());
      if (last_block_.size() < kMaxExtraFrames) last_block_.push_back(frame_);
      Advance(addr_);
      replay_addr_ = addr_;
      asr_since_write_ = false;
      frame_.clear();
      frame_pos_ = 0;
      crc_ = kCrcInit;  // later frames of the packet: their own words only
      if (--frames_left_ == 0) step_ = Step::kCommand;
      return;
    }
  }
}

void NwConfigEngine::Header(uint32_t w) {
  header_ = w;
  op_ = (w >> 28) & 3u;
  reg_ = (w >> 20) & 0xFFu;
  const bool frames = (w >> 19) & 1u;
  const uint32_t count = w & 0x7FFFFu;
  closing_ = op_ < 2;
  crc_ = CrcWord(kCrcInit, w);
  data_.clear();
  if (frames && reg_ == kRegDsr) {
    if (op_ >= 2 && last_cmd_ == kCmdReadBack) {  // a read request of `count` frames
      uint32_t a = addr_;
      for (uint32_t i = 0; i < count && read_queue_.size() < kMaxReadWords; ++i) {
        std::vector<uint32_t> f = Frame(a);
        auto range = flips_.equal_range(a);
        for (auto it = range.first; it != range.second; ++it)
          if (it->second.first < f.size()) f[it->second.first] ^= 1u << it->second.second;
        read_queue_.insert(read_queue_.end(), f.begin(), f.end());
        Advance(a);
      }
      return;
    }
    if (count == 0) return;
    frames_left_ = count;
    frame_pos_ = 0;
    frame_.clear();
    last_block_.clear();
    step_ = Step::kFrame;
    return;
  }
  axis_read_ = false;
  axis_probe_ = reg_ == kRegAxis && !closing_;
  if (count == 0) return EndPacket();
  left_ = count;
  step_ = Step::kPayload;
}

void NwConfigEngine::EndPacket() {
  step_ = Step::kCommand;
  const std::vector<uint32_t>& d = data_;
  switch (reg_) {
    case kRegAsr:
      if (!d.empty()) {
        addr_ = d[0];
        asr_since_write_ = true;
      }
      break;
    case kRegCmd:
      if (d.empty()) break;
      last_cmd_ = d[0];
      if (d[0] == kCmdStart && !crc_error_ && !id_error_) done_ = true;
      if (d[0] == kCmdEraseDone) done_ = false;
      break;
    case kRegIdcode:
      if (!d.empty() && d[0] != idcode_) id_error_ = true;  // a stream made for another device
      break;
    case kRegAxis: {
      if (d.empty()) break;
      const uint32_t slave = d[0] & 0xFFFu;
      const uint32_t length = (d[0] >> 12) & 0x3FFFFu;
      if (axis_read_) {  // a read request: address word and block id
        if (d.size() == 2) {
          std::vector<uint32_t> block = Eram(d[1]);
          if (block.empty()) block.assign(kEramWords, 0);
          ApplyEramFlips(d[1], block);
          if (read_queue_.size() + block.size() <= kMaxReadWords)
            read_queue_.insert(read_queue_.end(), block.begin(), block.end());
        }
        break;
      }
      if (length == kEramWords + 4 && d.size() >= 5 + kEramWords) {  // an ERAM block
        eram_[d[1]].assign(d.begin() + 5, d.begin() + 5 + kEramWords);
        break;
      }
      for (size_t i = 1; i < d.size(); ++i) axis_[(uint64_t(slave) << 32) | (i - 1)] = d[i];
      break;
    }
    case kRegSmfw:
      if (asr_since_write_ || last_block_.size() <= 1) {
        // The last frame once more, at the current address.
        if (!last_block_.empty()) {
          WriteFrame(addr_, last_block_.back().data());
          Advance(addr_);
          replay_addr_ = addr_;
        }
      } else {
        // The frames of the last frame packet again, at the addresses after them.
        uint32_t a = replay_addr_;
        for (const auto& f : last_block_) {
          WriteFrame(a, f.data());
          Advance(a);
        }
        replay_addr_ = a;
        addr_ = a;
      }
      asr_since_write_ = false;
      break;
    default:
      if (reg_ != kRegDsr) regs_[reg_] = d;
      break;
  }
}

uint32_t* NwConfigEngine::Slot(uint32_t addr) {
  auto it = index_.find(addr);
  if (it != index_.end()) return memory_.data() + static_cast<size_t>(it->second) * words_;
  auto e = extra_.find(addr);
  if (e != extra_.end()) return e->second.data();
  if (extra_.size() >= kMaxExtraFrames) return nullptr;
  return extra_.emplace(addr, std::vector<uint32_t>(words_, 0)).first->second.data();
}

const uint32_t* NwConfigEngine::Slot(uint32_t addr) const {
  auto it = index_.find(addr);
  if (it != index_.end()) return memory_.data() + static_cast<size_t>(it->second) * words_;
  auto e = extra_.find(addr);
  return e != extra_.end() ? e->second.data() : nullptr;
}

void NwConfigEngine::WriteFrame(uint32_t addr, const uint32_t* words) {
  uint32_t* slot = Slot(addr);
  if (!slot) return;
  std::copy(words, words + words_, slot);
  ++frames_written_;
}

void NwConfigEngine::Advance(uint32_t& addr) const {
  if (index_.count(addr) && geo_) {
    cfg::FrameAddress a = cfg::FrameAddress::Decode(addr, layout_);
    geo_->NextFrameAddr(a);
    addr = a.ToWord();
    return;
  }
  addr += 1;  // outside the table: the next minor frame
}

std::vector<uint32_t> NwConfigEngine::Frame(uint32_t addr) const {
  const uint32_t* slot = Slot(addr);
  if (!slot) return std::vector<uint32_t>(words_, 0);
  return std::vector<uint32_t>(slot, slot + words_);
}

void NwConfigEngine::AddFrameFlip(uint32_t addr, uint32_t word, uint32_t bit) {
  flips_.emplace(addr, std::make_pair(word, bit % 32));
}

void NwConfigEngine::AddEramFlip(uint32_t wid, uint32_t word, uint32_t bit) {
  eram_flips_.emplace(wid, std::make_pair(word, bit % 32));
}

void NwConfigEngine::ApplyEramFlips(uint32_t wid, std::vector<uint32_t>& block) const {
  auto range = eram_flips_.equal_range(wid);
  for (auto it = range.first; it != range.second; ++it)
    if (it->second.first < block.size()) block[it->second.first] ^= 1u << it->second.second;
}

uint32_t NwConfigEngine::EramGap(uint32_t wid) const {
  const uint32_t field = (wid >> 9) & 0x1Fu;
  if (kv9000_) return field > 2 ? 6 : 10;
  if (kv9100_) return field > 1 ? 6 : 10;
  if (nw2_class_ && !nw2p_ && (wid & 0x3E00u) == 0xC00u) return 7;
  return 6;
}

std::vector<uint8_t> NwConfigEngine::ReadEramBits(uint32_t wid) const {
  std::vector<uint32_t> block = Eram(wid);
  block.resize(kEramWords, 0);
  ApplyEramFlips(wid, block);
  const uint32_t gap = EramGap(wid);
  std::vector<uint8_t> bits;
  bits.reserve(32 * kEramWords + gap);
  for (size_t i = 0; i < block.size(); ++i) {
    for (int k = 0; k < 32; ++k) bits.push_back((block[i] >> k) & 1u);
    if (i == 0) bits.insert(bits.end(), gap, 0);
  }
  return bits;
}

bool NwConfigEngine::SetGcap(uint32_t addr, const std::string& bits01) {
  if (bits01.size() != kGcapBits) return false;
  std::vector<uint8_t> v(kGcapBits);
  for (size_t i = 0; i < kGcapBits; ++i) {
    if (bits01[i] != '0' && bits01[i] != '1') return false;
    v[i] = bits01[i] == '1';
  }
  gcap_[addr & 0x1FFFFFFu] = std::move(v);
  return true;
}

std::vector<uint32_t> NwConfigEngine::Eram(uint32_t wid) const {
  auto it = eram_.find(wid);
  return it != eram_.end() ? it->second : std::vector<uint32_t>();
}

std::vector<uint32_t> NwConfigEngine::Register(uint32_t reg) const {
  auto it = regs_.find(reg);
  return it != regs_.end() ? it->second : std::vector<uint32_t>();
}

std::vector<uint32_t> NwConfigEngine::TakeReadWords() {
  std::vector<uint32_t> out;
  out.swap(read_queue_);
  return out;
}

}  // namespace probehost
