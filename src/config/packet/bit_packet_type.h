// Register addresses of configuration packets and the records the readers fill.
#pragma once

#include <cstdint>
#include <map>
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

struct BitPacket {
  std::string name;
  std::vector<uint32_t> words;  // the command word first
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
