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

#include "config/svf/cable_link.h"
#include "config/svf/player.h"
#include "config/svf/usb_cable.h"

namespace legacy {
inline constexpr uint32_t kPlayBufferSize = 8704;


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
int UsbPlayJtagNew(uint32_t speed_byte, uint32_t rows, bool skip_compare, const PlayIo& io, PlayBuffers& buf,
                   uint32_t error_limit, uint32_t& errors);
int UsbPlaySvfNew(uint32_t speed_byte, uint32_t rows, bool skip_compare, const PlayIo& io, PlayBuffers& buf,
                  uint32_t error_limit, uint32_t& errors);

// "svf" dispatchers: play the engine's pin stream whole; 0 when it played
// without compare errors.  The read-back map is cleared first and the pin
// stream is empty afterwards.
int PlaySvfServer(uint32_t speed_setting, uint32_t& errors);
int PlaySvfUsb(uint32_t speed_setting, const PlayIo& io, uint32_t& errors);
}  // namespace legacy
