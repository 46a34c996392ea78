// One link to the cable: the hardware server, the USB cable in its older
// block protocol, or the newer cable's packet protocol.  A link moves a
// block of TCK cycles to the pins and gives back the TDO it sampled; it
// knows nothing of streams, compares, captures or files (the player does
// that, player.h).
//
//   LinkRequest r;  r.cable = 0;  r.speed = 6;
//   std::unique_ptr<CableLink> link;
//   if (OpenCableLink(r, link) == LinkOpen::kOpen && link->SetSpeed(RowKind::kSvf, 6)) {
//     LinkBlock b{pins, n, 0x44, tdo};
//     link->Send(b) && link->Receive(b);   // tdo[i]: bit 0 first state, bit 1 second
//   }
//   link.reset();                          // closes the transport
//
// Lifecycle: `OpenCableLink` is the one place that chooses the transport
// (server host set: the server; else the USB cable, and on the newer cable
// above speed 4 its packet protocol).  It hands out only links whose
// transport it opened: the link then owns the USB device or the socket,
// and `Close` (called by the destructor when the caller did not) gives it
// back exactly once.  A link is used only by the thread of the command that
// holds the cable (cable_hold.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// The two pin states of one TCK cycle in one byte, low nibble first
// (nibble bit 2 TCK, bit 1 TDI, bit 0 TMS): the older cable's own byte.
// Bit 3 asks for the TDO of the cycle; only the server samples on request,
// the cables sample every state.
inline constexpr uint8_t kCycleRead = 0x08;
inline constexpr size_t kBlockCycles = 4096;

// What the rows of a play are (the session's mode): "jtag" rows, "svf" pin
// bytes or rows, "test" rows of 16 parallel pins.
enum class RowKind { kJtag, kSvf, kTest };

// How a link plays a block.
struct BlockForm {
  // The newer cable's packet of exactly kBlockCycles cycles: one TDI and
  // one TMS level per cycle, one TDO bit per cycle (both bits of tdo[i]).
  bool packet = false;
  // A pin byte's TCK-inverted bit is played (the older cable only).
  bool inverted_clock = false;
  // Only cycles marked kCycleRead are sampled; the others read as 0.
  bool reads_on_request = false;
};

// One block.  `pins` holds `count` cycle bytes ("test": two raw bytes per
// row, count = bytes); a link whose blocks have a fixed size sends `fill`
// after them.  `tdo` receives one byte per cycle (bit 0 the TDO of the
// first state, bit 1 of the second; "test": the raw reply bytes).
struct LinkBlock {
  const uint8_t* pins = nullptr;
  size_t count = 0;
  uint8_t fill = 0;
  uint8_t* tdo = nullptr;
};

class CableLink {
 public:
  virtual ~CableLink() = default;
  // Gives the transport back; later calls do nothing.
  virtual void Close() = 0;
  // Sets the clock (and the older cable's mode for the kind of rows) for
  // the plays that follow: the speed setting (-1: none given, the server
  // takes 1, the cable 0), or on the cable a speed byte as it is (the
  // server takes its setting); false when the cable refused it.
  virtual bool SetSpeed(RowKind kind, int setting, int usb_speed_byte = -1) = 0;
  // Forgets what an ended play left in flight; called before each play.
  virtual void Begin() {}
  // The form of a block of `cycles` cycles.
  virtual BlockForm Form(size_t cycles) const = 0;
  // Cycles per block; blocks sent before their replies are read.
  size_t PreferredBlockCycles() const { return kBlockCycles; }
  virtual size_t Depth() const { return 1; }
  // Sends a block; Receive then gives its TDO, blocks in the order sent
  // (at most Depth() sent and not received).  False: transfer failed.
  virtual bool Send(const LinkBlock& block) = 0;
  virtual bool Receive(const LinkBlock& block) = 0;
  // After the last block: true when the transport took every block sent
  // and no reply is left over.
  virtual bool Finish() { return true; }
};

struct LinkRequest {
  int32_t cable = 0;        // USB device number
  int speed = -1;       // speed setting (-spd), -1 when none was given
  bool packets = true;  // the newer cable's packet protocol may be chosen
};

// kCommandEnding: the command's server stalled (stop_flag.h); that has
// been reported, the caller adds nothing.
enum class LinkOpen { kOpen, kServerUnreachable, kUsbUnavailable, kCommandEnding };

// Called at the start of every OpenCableLink (one hook; null for none): the
// holder of a link kept open between plays closes it there.
void SetBeforeLinkOpenHook(void (*hook)());
// Chooses and opens the link; the caller reports a failure in its words.
LinkOpen OpenCableLink(const LinkRequest& request, std::unique_ptr<CableLink>& link);

// The older-cable byte of one pin byte (low nibble first phase).
uint8_t OldProtocolByte(uint8_t pin_byte);
// Packs 4096 cycles of TDI and TMS bits (cycle k at byte k/8, bit k%8) into
// the packet layout: 16 groups of 32 TDI bytes followed by 32 TMS bytes.
void PackNewProtocolPacket(const uint8_t* tdi_bits, const uint8_t* tms_bits, uint8_t* packet);
inline constexpr uint32_t kPacketBytes = 1024;
inline constexpr uint32_t kPacketReplyBytes = 512;
// Server path of the cable session: speed byte to the speed setting.
uint32_t SpeedByteToSetting(uint32_t speed_byte);
