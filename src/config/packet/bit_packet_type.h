// Register addresses of configuration packets and the records the readers fill.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/frame/frame_address.h"

namespace cfg {

// Packet register address (bits 27-20 of a packet command word).
enum BitPacketType : uint32_t {
  PKT_NOOP = 0,
  PKT_ASR = 1,
  PKT_DSR = 2,
  PKT_CMD = 3,
  PKT_EMB_ID = 4,
  PKT_EMB = 5,
  PKT_HC = 6,
  PKT_GCRC = 7,
  PKT_STATUS0 = 8,
  PKT_STATUS1 = 9,
  PKT_STATUS2 = 10,
  PKT_CTRL0 = 11,
  PKT_CTRL1 = 12,
  PKT_CTRL2 = 13,
  PKT_IDCODE = 14,
  PKT_USERCODE0 = 15,
  PKT_USERCODE1 = 16,
  PKT_USERCODE2 = 17,
  PKT_STARTUP0 = 18,
  PKT_STARTUP1 = 19,
  PKT_TRIM0 = 20,
  PKT_TRIM1 = 21,
  PKT_TRIM2 = 22,
  PKT_TRIM_MASK = 23,
  PKT_JUMP_ADDR = 24,
  PKT_XSTARTUS0 = 25,
  PKT_XSTARTUS1 = 26,
  PKT_AXIS = 27,
  PKT_SMFW = 28,
  PKT_HMAC = 29,
  PKT_TRIM3 = 30,
};

// Fields of a packet command word.
inline constexpr uint32_t PacketRegister(uint32_t cmd) { return (cmd >> 20) & 0xFFu; }
inline constexpr bool PacketIsFrames(uint32_t cmd) { return (cmd >> 19) & 1u; }
// The readers use the low 15 bits of the count field.
inline constexpr uint32_t PacketCount(uint32_t cmd) { return cmd & 0x7FFFu; }
// 1 when a closing word follows the data (bit 29 clear), else 0.
inline constexpr uint32_t PacketClosing(uint32_t cmd) { return ((cmd >> 29) & 1u) ? 0u : 1u; }

// The IDCODE write packet header that begins the id frame of a stream.
inline constexpr uint32_t kIdcodePacketHeader = 0x90E00002u;

// The words of one packet: a view into the word buffer of the pass that
// read it (shared by all its packets), or words of its own once changed or
// made by hand.  Reading never copies; the first change copies the view.
class PacketWords {
 public:
  PacketWords() = default;
  PacketWords(std::initializer_list<uint32_t> words) : own_(words) {}
  PacketWords(std::vector<uint32_t> words) : own_(std::move(words)) {}  // NOLINT: reads like a vector
  PacketWords(std::shared_ptr<const std::vector<uint32_t>> buffer, size_t offset, size_t count)
      : buffer_(std::move(buffer)), offset_(offset), count_(count) {}

  size_t size() const { return buffer_ ? count_ : own_.size(); }
  bool empty() const { return size() == 0; }
  const uint32_t* data() const { return buffer_ ? buffer_->data() + offset_ : own_.data(); }
  const uint32_t* begin() const { return data(); }
  const uint32_t* end() const { return data() + size(); }
  uint32_t operator[](size_t i) const { return data()[i]; }
  uint32_t front() const { return data()[0]; }
  uint32_t back() const { return data()[size() - 1]; }
  // Changing access: the words become the packet's own first.
  uint32_t& operator[](size_t i) { return Own()[i]; }
  uint32_t& back() { return Own().back(); }
  std::vector<uint32_t>& Own() {
    if (buffer_) {
      own_.assign(buffer_->begin() + static_cast<std::ptrdiff_t>(offset_),
                  buffer_->begin() + static_cast<std::ptrdiff_t>(offset_ + count_));
      buffer_.reset();
    }
    return own_;
  }
  std::vector<uint32_t> ToVector() const { return std::vector<uint32_t>(begin(), end()); }
  friend bool operator==(const PacketWords& a, const std::vector<uint32_t>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  std::shared_ptr<const std::vector<uint32_t>> buffer_;
  size_t offset_ = 0;
  size_t count_ = 0;
  std::vector<uint32_t> own_;
};

struct BitPacket {
  std::string name;
  PacketWords words;  // the command word first
};

struct RegPacket {
  uint32_t reg = 0;             // a BitPacketType
  std::vector<uint32_t> data;   // data words without the closing word
};

struct FrameRecord {
  FrameAddress address;
  std::vector<uint32_t> words;  // 81 words, or 91 in wide frames
  uint8_t mark = 0;
  int32_t wide = 0;
};

// True when the frame's first 81 words (91 when wide) are all 0.  A record
// holding fewer words throws std::out_of_range without reading past them.
bool IsBlankFrame(const FrameRecord& frame);

// [row][sector] maps of frame records, ordered by frame address word.
using FrameMap = std::map<FrameAddress, FrameRecord>;
using FrameGrid = std::vector<std::vector<FrameMap>>;
// Embedded-memory block id -> its 1024 words.
using EmbBlockMap = std::map<uint32_t, std::vector<uint32_t>>;

struct CpldRegWrite {
  uint32_t code = 0;  // 0x42 CTRL, 0x43 STARTUP, 0x44 TRIM
  uint32_t data = 0;
};

}  // namespace cfg
