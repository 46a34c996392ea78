#include "nw_config_engine.h"

#include <algorithm>

#include "arch/chip_type.h"
#include "eye_scan_model.h"
#include "sram_frames.h"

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
constexpr uint32_t kRegEmbId = 4;
constexpr uint32_t kRegEmb = 5;
constexpr uint32_t kRegIdcode = 14;
constexpr uint32_t kRegAxis = 27;
constexpr uint32_t kRegSmfw = 28;
constexpr uint32_t kRegHmac = 29;
// A signed stream: the words that V counts (V / 32) stand from 25 words
// before the sync word's successor on (inner key block, fillers, sync),
// wherever the HMAC packet stands among the first packets after the sync
// word; the authentication block after the signed words holds
// 16 + 16 + 64 + 8 words.
constexpr uint64_t kHmacWordsBeforeStream = 25;
constexpr uint64_t kHmacPaddingAndOuterKey = 32;
constexpr uint64_t kHmacBlockWords = 104;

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
  if (chip.is_nw_group || chip.is_kv9000_group) geo_ = SramFrames::Of(chip);
  layout_ = geo_ ? geo_->Layout() : (chip.is_kv7000 ? 1 : 0);
  kv7000_ = chip.is_kv7000;
  nw2a100_ = chip.is_nw2a100;
  kv9000_ = chip.is_kv9000;
  kv9100_ = chip.is_kv9100;
  nw2_class_ = chip.is_nw2_group;
  nw2p_ = chip.is_nw2p_group;
  words_ = layout_ == 0 ? 81 : 91;
  // Frame numbers by (row, sector, column): the frames before each column.
  if (geo_) {
    const uint32_t sectors = layout_ == 0 ? geo_->Sectors() : 1;
    col_base_.resize(static_cast<size_t>(geo_->Rows()) * sectors);
    for (uint32_t r = 0; r < geo_->Rows(); ++r) {
      for (uint32_t sec = 0; sec < sectors; ++sec) {
        std::vector<uint32_t>& base = col_base_[r * sectors + sec];
        const uint32_t columns = geo_->ColumnCount(r, sec);
        base.resize(columns + 1);
        base[0] = frames_;
        for (uint32_t c = 0; c < columns; ++c) {
          const cfg::FrameAddress a(static_cast<int32_t>(r), static_cast<int32_t>(sec), static_cast<int32_t>(c), 0,
                                    layout_);
          const int32_t minors = geo_->ColumnMinors(layout_ == 0 ? a : cfg::FrameAddress(0, r, c, 0, 1));
          base[c + 1] = base[c] + static_cast<uint32_t>(std::max(minors, 0));
        }
        frames_ = base[columns];
      }
    }
  }
  frame_.reserve(words_);
}

bool NwConfigEngine::IndexOf(uint32_t addr, uint32_t& index) const {
  if (!geo_) return false;
  const cfg::FrameAddress a = cfg::FrameAddress::Decode(addr, layout_);
  if (a.ToWord() != addr || a.type != 0 || a.reserved != 0) return false;  // reserved bits, or a GCAP type
  const uint32_t sectors = layout_ == 0 ? geo_->Sectors() : 1;
  const int32_t sec = layout_ == 0 ? a.sector : 0;
  if (a.row < 0 || sec < 0 || static_cast<uint32_t>(a.row) >= geo_->Rows() || static_cast<uint32_t>(sec) >= sectors)
    return false;
  const std::vector<uint32_t>& base = col_base_[a.row * sectors + sec];
  if (a.column < 0 || static_cast<size_t>(a.column) + 1 >= base.size() || a.minor < 0) return false;
  if (base[a.column] + static_cast<uint32_t>(a.minor) >= base[a.column + 1]) return false;
  index = base[a.column] + static_cast<uint32_t>(a.minor);
  return true;
}

const std::vector<uint32_t>& NwConfigEngine::frame_addresses() const {
  if (addrs_.empty() && geo_) {
    const std::vector<cfg::FrameAddress> list = geo_->AllAddresses();
    addrs_.reserve(list.size());
    for (const auto& a : list) addrs_.push_back(a.ToWord());
  }
  return addrs_;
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
    case kIrEmbId:
    case kIrEmbWrite:
      return nw2a100_ ? Dr::kSink : Dr::kNone;
    case kIrEmbRead:
      return nw2a100_ ? Dr::kRegister : Dr::kNone;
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
  if (instr == kIrEmbRead) {  // 1024 words of 20 bits, word 0 first, low bit first
    std::vector<uint32_t> block = Eram(emb_id_);
    block.resize(kEramWords, 0);
    ApplyEramFlips(emb_id_, block);
    std::vector<uint8_t> bits;
    bits.reserve(kEramWords * kEmbWordBits);
    for (uint32_t w : block)
      for (size_t k = 0; k < kEmbWordBits; ++k) bits.push_back((w >> k) & 1u);
    return bits;
  }
  if (instr == kIrAxisRead) {
    // An address word of 1024 words or more names an ERAM block; a shorter
    // one a register of its slave (32 bits, low bit first).
    if (((axis_addr_ >> 12) & 0x3FFFFu) >= kEramWords) return ReadEramBits(axis_key_);
    const uint32_t v =
        eye_ ? eye_->Read(axis_, axis_addr_ & 0xFFFu, axis_key_) : AxisRegister(axis_addr_ & 0xFFFu, axis_key_);
    std::vector<uint8_t> bits(32);
    for (int k = 0; k < 32; ++k) bits[k] = (v >> k) & 1u;
    return bits;
  }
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
    case kIrEmbId:
      scan_word_ = (scan_word_ >> 1) | (uint64_t(bit) << 63);
      return;
    case kIrEmbWrite:
    case kIrWriteFrame:
    case kIrAxisCmd:
    case kIrAxisData:
      // The data register holds the last bits shifted (bits ahead of them,
      // for the devices nearer TDO, fall through).
      if (ring_.empty()) ring_.assign(kRingBits, 0);
      ring_[n % kRingBits] = bit ? 1 : 0;
      return;
    default:
      return;
  }
}

std::vector<uint32_t> NwConfigEngine::LastWords(size_t n) const {
  // The last 32n bits of the scan, each word low bit first; a shorter scan
  // gives its bits from the first, the rest 0.
  std::vector<uint32_t> w(n, 0);
  const uint64_t want = uint64_t(n) * 32;
  const uint64_t start = scan_bits_ >= want ? scan_bits_ - want : 0;
  for (uint64_t i = start; i < scan_bits_ && i - start < want; ++i)
    if (ring_[i % kRingBits]) w[(i - start) / 32] |= 1u << ((i - start) % 32);
  return w;
}

void NwConfigEngine::ScanEnd() {
  if (instr_ == kIrAddress && scan_bits_ > 0) {
    // The register is 23 bits wide (25 on KV7000): the last bits shifted,
    // the first of them the lowest.
    const uint64_t width = layout_ == 0 ? 23 : 25;
    const uint64_t n = std::min<uint64_t>(scan_bits_, width);
    jtag_addr_ = static_cast<uint32_t>(scan_word_ >> (64 - n));
    return;
  }
  if (scan_bits_ == 0) return;
  if (instr_ == kIrEmbId) {  // 14 bits, the last shifted
    const uint64_t n = std::min<uint64_t>(scan_bits_, 14);
    emb_id_ = static_cast<uint32_t>(scan_word_ >> (64 - n));
    return;
  }
  if (instr_ == kIrEmbWrite) {  // 1024 words of 20 bits, word 0 first, low bit first
    const uint64_t want = kEramWords * kEmbWordBits;
    const uint64_t start = scan_bits_ >= want ? scan_bits_ - want : 0;
    std::vector<uint32_t> block(kEramWords, 0);
    for (uint64_t i = start; i < scan_bits_ && i - start < want; ++i)
      if (ring_[i % kRingBits]) block[(i - start) / kEmbWordBits] |= 1u << ((i - start) % kEmbWordBits);
    eram_[emb_id_] = std::move(block);
    return;
  }
  if (instr_ == kIrAxisCmd) {
    // Sync word, the AXIS address word, then the block id (ERAM) or the
    // register (another slave).
    const std::vector<uint32_t> w = LastWords(3);
    if (w[0] != kSyncWord) return;
    axis_addr_ = w[1];
    axis_key_ = w[2];
    return;
  }
  if (instr_ == kIrAxisData) {
    if (scan_bits_ >= 32 * (kEramWords + 4)) {  // sync, three fillers, the block
      const std::vector<uint32_t> w = LastWords(kEramWords + 4);
      if (w[0] == kSyncWord) eram_[axis_key_].assign(w.begin() + 4, w.end());
    } else {  // sync, the register's value
      const std::vector<uint32_t> w = LastWords(2);
      if (w[0] != kSyncWord) return;
      if (eye_) eye_->Write(axis_, axis_addr_ & 0xFFFu, axis_key_, w[1]);
      else axis_[(uint64_t(axis_addr_ & 0xFFFu) << 32) | axis_key_] = w[1];
    }
    return;
  }
  if (instr_ == kIrWriteFrame) {
    // Sync word first, then the frame's words; a scan that does not begin
    // with the sync word writes nothing.
    const std::vector<uint32_t> w = LastWords(words_ + 1);
    if (w[0] != kSyncWord) return;
    WriteFrame(jtag_addr_, w.data() + 1);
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
  // A new configuration stream: DONE waits for its start command, except
  // for a stream sent after 0x31 alone (a partial or double write on a
  // running device), which leaves DONE as it is until its own start command.
  step_ = Step::kCommand;
  word_ = got_ = 0;
  if (!(read_open_ && !open_ && instr_ == kIrBurst)) done_ = false;
  id_error_ = false;
  last_cmd_ = 0;
  stream_words_ = 0;
  hmac_from_ = hmac_to_ = 0;
}

void NwConfigEngine::Word(uint32_t w) {
  if (step_ == Step::kHunt) return;
  const uint64_t at = stream_words_++;
  // The authentication block is checked by the device's HMAC engine, not
  // taken as packets (this model holds no key: the block is passed over).
  if (at >= hmac_from_ && at < hmac_to_) return;
  switch (step_) {
    case Step::kHunt:
      return;
    case Step::kCommand:
      if (w == kNoop || w == kFill || w == kSyncWord) return;
      header_at_ = at;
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
      for (uint32_t i = 0; i < count && read_queue_.size() + words_ <= kMaxReadWords; ++i) {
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
      if (d[0] == kCmdStart) {
        // The start command ends the stream: the walker looks for a sync word again.
        if (!crc_error_ && !id_error_) done_ = true;
        step_ = Step::kHunt;
        word_ = got_ = 0;
      }
      if (d[0] == kCmdEraseDone) done_ = false;
      break;
    case kRegIdcode:
      if (!d.empty() && d[0] != idcode_) id_error_ = true;  // a stream made for another device
      break;
    case kRegHmac:
      // V bits from the inner key block to the end of the outer key block:
      // the signed words end V / 32 - 32 words after the inner key block,
      // behind this packet (its CRC word and the NOOP after it).
      if (!d.empty() && d[0] / 32 >= kHmacWordsBeforeStream + kHmacPaddingAndOuterKey + header_at_ + 3) {
        hmac_from_ = d[0] / 32 - kHmacWordsBeforeStream - kHmacPaddingAndOuterKey;
        hmac_to_ = hmac_from_ + kHmacBlockWords;
      }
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
    case kRegEmbId:
      if (nw2a100_ && !d.empty()) emb_id_ = d[0];
      else regs_[reg_] = d;
      break;
    case kRegEmb:
      // NW2A100: five words, then the block's 1024 words.
      if (nw2a100_ && d.size() >= 5 + kEramWords) eram_[emb_id_].assign(d.begin() + 5, d.begin() + 5 + kEramWords);
      else regs_[reg_] = d;
      break;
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
  uint32_t index = 0;
  if (IndexOf(addr, index)) {
    if (memory_.empty()) memory_.assign(static_cast<size_t>(frames_) * words_, 0);  // the first write
    return memory_.data() + static_cast<size_t>(index) * words_;
  }
  auto e = extra_.find(addr);
  if (e != extra_.end()) return e->second.data();
  if (extra_.size() >= kMaxExtraFrames) return nullptr;
  return extra_.emplace(addr, std::vector<uint32_t>(words_, 0)).first->second.data();
}

const uint32_t* NwConfigEngine::Slot(uint32_t addr) const {
  uint32_t index = 0;
  if (IndexOf(addr, index)) return memory_.empty() ? nullptr : memory_.data() + static_cast<size_t>(index) * words_;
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
  uint32_t index = 0;
  if (IndexOf(addr, index)) {
    cfg::FrameAddress a = cfg::FrameAddress::Decode(addr, layout_);
    geo_->Step(a);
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
