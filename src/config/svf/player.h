// Stream players: carry a prepared JTAG stream to the USB cable or the
// hardware server block by block, read TDO back, compare it and capture the
// bits asked for.
//
// Streams: "jtag" vector rows of four characters (TCK, TDI, TMS, TDO) from a
// .vec file or VectorStream; "svf" pin bytes from PinStream (embedded
// comments are skipped, never played); "test" rows of four 8-character
// groups.  Block results: 0 played, 1 stopped or stream ran dry, 2 transfer
// failed, 3 compare errors (added to the error counter).
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <vector>

#include "config/svf/usb_cable.h"
#include "config/svf/vector_stream.h"

// Vector rows written by the vector generators and played by "jtag"/"test".
extern VectorRowStream VectorStream;
// '0'/'1' per "jtag" row played, 17 characters per matching "test" row.
extern std::deque<char> ReadbackCharStream;

inline constexpr uint32_t kPlayBufferSize = 8704;
inline constexpr uint32_t kRowsPerBlock = 8192;
inline constexpr uint32_t kTestRowsPerBlock = 2048;
inline constexpr uint32_t kDefaultErrorLimit = 4096;

struct PlayBuffers {
  std::vector<uint8_t> write, read, expect, mask, capture;
  PlayBuffers();
  void Zero();
};

struct PlayIo {
  FILE* input = nullptr;  // .vec rows; none: the process-wide streams
  FILE* log = nullptr;
  UsbIoRecord* write_record = nullptr;
  UsbIoRecord* read_record = nullptr;
};

// ---- hardware server ----
int ServerPlayJtag(uint32_t rows, uint32_t block, bool skip_compare, const PlayIo& io, PlayBuffers& buf,
                   uint32_t& errors);
int ServerPlaySvf(uint32_t rows, uint32_t block, bool skip_compare, const PlayIo& io, PlayBuffers& buf,
                  uint32_t& errors);
bool ServerPlayTest(uint32_t rows, uint32_t block, const PlayIo& io, PlayBuffers& buf, uint32_t& errors);

// ---- USB, old protocol ----
int UsbPlayJtagOld(uint32_t rows, uint32_t block, bool skip_compare, const PlayIo& io, PlayBuffers& buf,
                   uint32_t& errors);
int UsbPlaySvfOld(uint32_t rows, uint32_t block, bool skip_compare, const PlayIo& io, PlayBuffers& buf,
                  uint32_t& errors);
bool UsbPlayTest(uint32_t rows, uint32_t block, const PlayIo& io, PlayBuffers& buf, uint32_t& errors);

// ---- USB, new protocol (the newer cable only) ----
// The whole stream in one call: 4096 TCK cycles per 1024-byte packet (mode
// packet 5), the rows left over by the old player after mode packet 1.
// `rows` counts vector rows (two per cycle; for the pin stream twice the
// pin bytes).  Full packets are compared and captured whatever
// `skip_compare` says; it applies to the old-protocol rest.  The players
// drive the console progress bar and report PRG 9512 / 9530 themselves;
// their compare errors are added to `errors`.
inline constexpr uint32_t kCyclesPerPacket = 4096;
inline constexpr uint32_t kPacketBytes = 1024;
inline constexpr uint32_t kPacketReplyBytes = 512;
int UsbPlayJtagNew(uint32_t speed_byte, uint32_t rows, bool skip_compare, const PlayIo& io, PlayBuffers& buf,
                   uint32_t error_limit, uint32_t& errors);
int UsbPlaySvfNew(uint32_t speed_byte, uint32_t rows, bool skip_compare, const PlayIo& io, PlayBuffers& buf,
                  uint32_t error_limit, uint32_t& errors);
// Packs 4096 cycles of TDI and TMS bits (cycle k at byte k/8, bit k%8) into
// the packet layout: 16 groups of 32 TDI bytes followed by 32 TMS bytes.
void PackNewProtocolPacket(const uint8_t* tdi_bits, const uint8_t* tms_bits, uint8_t* packet);

// The old-protocol byte of one pin byte (low nibble first phase).
uint8_t OldProtocolByte(uint8_t pin_byte);

// "svf" dispatchers: play the engine's pin stream whole; 0 when it played
// without compare errors.  The read-back map is cleared first and the pin
// stream is empty afterwards.
int PlaySvfServer(uint32_t speed_setting, uint32_t& errors);
int PlaySvfUsb(uint32_t speed_setting, const PlayIo& io, uint32_t& errors);
