#include "config/svf/cable_link.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "config/svf/host_settings.h"
#include "config/svf/server_client.h"
#include "config/svf/stop_flag.h"
#include "config/svf/usb_cable.h"
#include "ui/message.h"

uint8_t OldProtocolByte(uint8_t p) {
  const uint8_t low = p & 7;
  const uint8_t high = static_cast<uint8_t>((p & 3) | ((p & 4) ? 0 : 4));
  return static_cast<uint8_t>(low | (high << 4));
}

void PackNewProtocolPacket(const uint8_t* tdi, const uint8_t* tms, uint8_t* packet) {
  for (uint32_t g = 0; g < 16; ++g) {
    memcpy(packet + 64 * g, tdi + 32 * g, 32);
    memcpy(packet + 64 * g + 32, tms + 32 * g, 32);
  }
}

uint32_t SpeedByteToSetting(uint32_t b) {
  switch (b) {
    case 0: return 9;
    case 4: return 8;
    case 20: return 6;
    case 36: return 5;
    case 56: return 4;
    case 92: return 3;
    case 255: return 2;
    default: return 7;
  }
}

namespace {

// ---------------------------------------------------------------- server

// One phase per protocol byte; a read ('R') before the TCK-high byte of
// the cycles that ask for one.  Up to kDepth blocks are sent before the
// replies of the first are read; the server answers in order.  A block
// without reads gets one lone read at its end, so that every block is
// answered: the server's replies show it moving, and no more than kDepth
// blocks ever wait in its buffers, however deep they are.
//
// Bytes sitting in socket buffers are not bytes applied: a play ends on an
// answered read that was the last byte sent.  Where the last block was one
// without reads, the answer to its lone read is that; any other play ends
// with one more read round trip.
//
// A server that takes and answers nothing for the silence limit has
// stalled: the link reports it once, closes, and marks the command
// (stop_flag.h), which then opens no link again.  A stop request ends a
// wait at once; the stop is reported (once) instead of a failure.
class ServerLink : public CableLink {
 public:
  static constexpr size_t kDepth = 3;
  ServerLink() = default;
  ~ServerLink() override { Close(); }

  bool Connect() {
    ServerStartup();
    if (ServerConnect(GetServerHost(), GetServerPort(), GetReceiveRounds())) return open_ = true;
    ServerCloseSocket();
    ServerShutdown();
    return false;
  }
  void Close() override {
    if (!open_) return;
    open_ = false;
    ServerCloseSocket();
    ServerShutdown();
  }
  bool SetSpeed(RowKind kind, int setting, int usb_speed_byte) override {
    kind_ = kind;
    if (usb_speed_byte >= 0) setting = static_cast<int>(SpeedByteToSetting(static_cast<uint32_t>(usb_speed_byte)));
    confirmed_ = false;
    if (ServerSetSpeed(SpeedIndexToHz(setting < 0 ? 1u : static_cast<uint32_t>(setting)))) return true;
    return Failed(nullptr);
  }
  void Begin() override {
    sent_.clear();
    confirmed_ = false;
    ServerForgetReplies();
  }
  BlockForm Form(size_t) const override {
    BlockForm f;
    f.reads_on_request = true;
    return f;
  }
  size_t Depth() const override { return kDepth; }
  bool Finish() override {
    if (confirmed_) return true;
    if (ServerRoundTrip()) return true;
    return Failed(FailText());
  }

  bool Send(const LinkBlock& b) override {
    if (kind_ == RowKind::kTest) {
      // Parallel test rows have no encoding on the server's wire.
      ReportMessage(MSG_PRG, 8000, "test mode is not supported by the hardware server.");
      return false;
    }
    if (!open_) return false;
    confirmed_ = false;
    uint64_t reads = 0;
    bool queued = ServerQueueCycles(b.pins, b.count, &reads);
    const bool pacing = reads == 0;
    if (pacing) queued &= ServerQueueRead();
    ServerForgetReads();
    if (!ServerFlush() || !queued) return Failed(queued ? FailText() : "transfer failed.");
    sent_.push_back(Sent{reads, pacing});
    return true;
  }

  bool Receive(const LinkBlock& b) override {
    if (!open_ || sent_.empty()) return false;
    const Sent sent = sent_.front();
    sent_.pop_front();
    const uint64_t want = sent.reads + (sent.pacing ? 1 : 0);
    replies_.resize(want);
    uint64_t got = 0;
    if (!ServerReceiveReplies(replies_.data(), want, &got)) return Failed(FailText());
    if (got < want && (StopRequested() || ServerWentSilent())) return Failed(nullptr);
    if (sent.pacing) {
      // The block's lone read: it only showed the server moving.
      const bool answered = got == want;
      if (answered) --got;
      for (size_t i = 0; i < b.count; ++i) b.tdo[i] = 0;
      const uint64_t extra = sent_.empty() ? ServerSurplusReplies() : 0;
      if (got == 0 && extra == 0) {
        // The last block in flight, answered at its last byte with
        // nothing beyond: everything sent has been applied.
        confirmed_ = answered && sent_.empty();
        return true;
      }
      return Mismatch(got + extra, 0);
    }
    // The last block of the play also sees replies that came beyond it.
    const uint64_t extra = sent_.empty() ? ServerSurplusReplies() : 0;
    if (got != want || extra != 0) return Mismatch(got + extra, want);
    size_t next = 0;
    for (size_t i = 0; i < b.count; ++i) {
      if (!(b.pins[i] & kCycleRead)) {
        b.tdo[i] = 0;
        continue;
      }
      const uint8_t c = replies_[next++];
      if (c != '0' && c != '1') {
        ReportMessage(MSG_PRG, 8000, "transfer failed");
        return false;
      }
      b.tdo[i] = c == '1' ? 3 : 0;
    }
    return true;
  }

 private:
  const char* FailText() const { return kind_ == RowKind::kJtag ? "get tdo buffer failed." : "transfer failed"; }

  // A failed transfer: a stop request ended it (reported once for the
  // command); a server that went silent has stalled; else `text` (if any).
  bool Failed(const char* text) {
    if (TakeStopRequest()) return false;
    if (ServerWentSilent()) {
      char seconds[32];
      snprintf(seconds, sizeof seconds, "%g", static_cast<double>(ServerSilenceLimitMs()) / 1000.0);
      ReportMessage(MSG_PRG, 9590, seconds);
      NoteServerStalled();
      Close();
      return false;
    }
    if (text) ReportMessage(MSG_PRG, 8000, text);
    return false;
  }

  // Missing or surplus replies cannot be matched to the cycles.
  static bool Mismatch(uint64_t got, uint64_t want) {
    char text[96];
    snprintf(text, sizeof text, "read back len: %llu, inputIdx len: %llu", static_cast<unsigned long long>(got),
             static_cast<unsigned long long>(want));
    ReportMessage(MSG_PRG, 8000, text);
    return false;
  }

  struct Sent {
    uint64_t reads;  // reads asked by the block
    bool pacing;     // and the lone read at its end
  };

  bool open_ = false;
  // The server answered the last byte sent, and nothing was sent since.
  bool confirmed_ = false;
  RowKind kind_ = RowKind::kSvf;
  std::deque<Sent> sent_;  // the blocks in flight
  std::vector<uint8_t> replies_;
};

// ---------------------------------------------------------------- USB, older protocol

constexpr uint32_t kOldBlockBytes = 4096;

// Sends one 4096-byte block (the cycles, then the fill) and reads 4096.
bool OldBlock(const LinkBlock& b, bool raw, std::vector<uint8_t>& out, std::vector<uint8_t>& in) {
  const size_t n = std::min<size_t>(b.count, kOldBlockBytes);
  for (size_t i = 0; i < n; ++i) out[i] = raw ? b.pins[i] : static_cast<uint8_t>(b.pins[i] & 0x77);
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), b.fill);
  if (!UsbTransfer(nullptr, nullptr, kOldBlockBytes, kOldBlockBytes, out.data(), in.data())) return false;
  for (size_t i = 0; i < n; ++i) b.tdo[i] = raw ? in[i] : static_cast<uint8_t>((in[i] & 1) | ((in[i] >> 3) & 2));
  return true;
}

class UsbLink : public CableLink {
 public:
  UsbLink() : out_(kOldBlockBytes), in_(kOldBlockBytes) {}
  ~UsbLink() override { Close(); }
  void Close() override {
    if (!open_) return;
    open_ = false;
    UsbCloseCable();
  }
  bool Send(const LinkBlock&) override { return true; }

 protected:
  bool open_ = true;  // the factory opened the device
  RowKind kind_ = RowKind::kSvf;
  std::vector<uint8_t> out_, in_;
};

class OldUsbLink : public UsbLink {
 public:
  bool SetSpeed(RowKind kind, int setting, int usb_speed_byte) override {
    kind_ = kind;
    const uint8_t b = usb_speed_byte >= 0 ? static_cast<uint8_t>(usb_speed_byte)
                                          : UsbSpeedByteOld(setting < 0 ? 0u : static_cast<uint32_t>(setting));
    return UsbSetMode(kind == RowKind::kTest ? 2 : 1, b, nullptr);
  }
  BlockForm Form(size_t) const override {
    BlockForm f;
    f.inverted_clock = true;
    return f;
  }
  bool Receive(const LinkBlock& b) override { return OldBlock(b, kind_ == RowKind::kTest, out_, in_); }
};

// ---------------------------------------------------------------- USB, newer protocol

// Full blocks as packets (mode 5); a shorter block, the rest of a play, on
// the older protocol after mode 1 with the same speed byte.
class NewUsbLink : public UsbLink {
 public:
  NewUsbLink()
      : packet_(kPacketBytes), reply_(kPacketReplyBytes), tdi_(kPacketReplyBytes),
        tms_(kPacketReplyBytes) {}
  bool SetSpeed(RowKind kind, int setting, int) override {
    kind_ = kind;
    speed_byte_ = UsbSpeedByteNew(setting < 0 ? 0u : static_cast<uint32_t>(setting));
    return true;  // the mode packet goes with the first block of its protocol
  }
  BlockForm Form(size_t cycles) const override {
    BlockForm f;
    f.packet = cycles == kBlockCycles;
    f.inverted_clock = !f.packet;
    return f;
  }
  bool Receive(const LinkBlock& b) override {
    if (b.count != kBlockCycles) {
      if (!UsbSetMode(1, speed_byte_, nullptr)) return false;
      return OldBlock(b, false, out_, in_);
    }
    if (!UsbSetMode(5, speed_byte_, nullptr)) return false;
    std::fill(tdi_.begin(), tdi_.end(), 0);
    std::fill(tms_.begin(), tms_.end(), 0);
    for (size_t k = 0; k < kBlockCycles; ++k) {
      const uint8_t bit = static_cast<uint8_t>(1u << (k % 8));
      if (b.pins[k] & 0x20) tdi_[k / 8] |= bit;
      if (b.pins[k] & 0x10) tms_[k / 8] |= bit;
    }
    PackNewProtocolPacket(tdi_.data(), tms_.data(), packet_.data());
    std::fill(reply_.begin(), reply_.end(), 0);
    if (!UsbWriteRead(packet_.data(), kPacketBytes, reply_.data(), kPacketReplyBytes)) return false;
    for (size_t k = 0; k < kBlockCycles; ++k) b.tdo[k] = ((reply_[k / 8] >> (k % 8)) & 1) ? 3 : 0;
    return true;
  }

 private:
  uint8_t speed_byte_ = 0;
  std::vector<uint8_t> packet_, reply_, tdi_, tms_;
};

}  // namespace

namespace {
std::atomic<void (*)()> g_before_open{nullptr};
}  // namespace

void SetBeforeLinkOpenHook(void (*hook)()) { g_before_open.store(hook); }

LinkOpen OpenCableLink(const LinkRequest& r, std::unique_ptr<CableLink>& link) {
  link.reset();
  // One link at a time: a link kept open elsewhere goes first.
  if (auto hook = g_before_open.load()) hook();
  // A command whose server stalled opens nothing more (a stopped one is
  // ended by the player before its first block).
  if (ServerStalled()) return LinkOpen::kCommandEnding;
  if (HasServerHost()) {
    auto server = std::make_unique<ServerLink>();
    if (!server->Connect()) return LinkOpen::kServerUnreachable;
    link = std::move(server);
    return LinkOpen::kOpen;
  }
  if (!UsbOpenCable(static_cast<uint8_t>(r.cable))) return LinkOpen::kUsbUnavailable;
  // The newer cable plays its packet protocol above speed 4.
  if (r.packets && UsbIsJtagCable() && r.speed > 4)
    link = std::make_unique<NewUsbLink>();
  else
    link = std::make_unique<OldUsbLink>();
  return LinkOpen::kOpen;
}
