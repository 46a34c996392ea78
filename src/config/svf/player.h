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

// Vector rows written by the vector generators and played by "jtag"/"test".
extern std::deque<char> VectorStream;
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

// The old-protocol byte of one pin byte (low nibble first phase).
uint8_t OldProtocolByte(uint8_t pin_byte);

// "svf" dispatchers: play the engine's pin stream whole; 0 when it played
// without compare errors.  The read-back map is cleared first and the pin
// stream is empty afterwards.
int PlaySvfServer(uint32_t speed_setting, uint32_t& errors);
int PlaySvfUsb(uint32_t speed_setting, const PlayIo& io, uint32_t& errors);
