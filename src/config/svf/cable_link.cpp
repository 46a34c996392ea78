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
// replies of the first are read; the server answers in order.
//
// A block without reads gets one lone read at its end, so that every block
// is answered and the server's replies show it moving, but a run of such
// blocks is not waited for block by block: their bytes go out as the send
// buffer fills, and their replies are left in the socket until a block
// with reads, the end of the play, or the run's length asks for them (a
// look without waiting every kDrainEvery of them).  What may stand unsent
// or unanswered is bounded by time, not by bytes: no more than the server
// works through in kAheadMs at the pace it has shown, and never less than
// the blocks in flight (ServerPace, which counts the replies queued in the
// socket without receiving them).  So a slow server is never owed more
// than a fraction of a second of work, every reply it owes comes well
// within the silence limit, and a stalled one is sent no more than that
// before the link stops sending.  A server is alive while it takes bytes or
// answers, however slow; one that takes nothing and answers nothing for the
// whole silence limit has stalled.  The replies of lone reads are looked at
// as they are dropped: each is '0' or '1', or the play fails naming it.
//
// Bytes sitting in socket buffers are not bytes applied: a play ends on an
// answered read that was the last byte sent.  Where the last block was one
// without reads, the answer to its lone read is that, and every reply of
// the play must have come (a server that answers a further read but left
// replies out fails the play with their count); any other play ends with
// one more read round trip.
//
// A server that takes and answers nothing for the silence limit has
// stalled: the link reports it once, closes, and marks the command
// (stop_flag.h), which then opens no link again.  A stop request ends a
// wait at once; the stop is reported (once) instead of a failure.
class ServerLink : public CableLink {
 public:
  // Blocks in flight: their replies (at most one a cycle) must fit the
  // socket's receive buffer, for the server blocks on a full one and then
  // reads no more of what is sent (32 KB at most).
  static constexpr size_t kDepth = 8;
  // Write-only blocks between two drops of the replies that have come.
  static constexpr uint64_t kDrainEvery = 2048;
  // The server's work that may stand unsent or unanswered, at its pace;
  // at least the pins of the blocks in flight.
  static constexpr int kAheadMs = 20;
  static constexpr uint64_t kFloorBytes = kDepth * (2 * kBlockCycles + 1);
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
    last_is_lone_read_ = false;
    if (ServerSetSpeed(SpeedIndexToHz(setting < 0 ? 1u : static_cast<uint32_t>(setting)))) return true;
    return Failed(nullptr);
  }
  void Begin() override {
    sent_.clear();
    lead_ = 0;
    drained_at_ = 0;
    play_reads_ = 0;
    last_is_lone_read_ = false;
    ServerForgetReplies();
    ServerTakeBadReply();
    ServerPaceBegin();
  }
  BlockForm Form(size_t) const override {
    BlockForm f;
    f.reads_on_request = true;
    return f;
  }
  size_t Depth() const override { return kDepth; }
  bool Finish() override {
    if (!open_) return false;
    if (!ServerFlush()) return Failed(FailText());
    if (lead_ > 0 || last_is_lone_read_) {
      // Every block has been received: what is owed are lone reads' replies.
      uint64_t missing = 0;
      if (!ServerReceiveAll(&missing)) return Failed(FailText());
      if (StopRequested() || ServerWentSilent()) return Failed(nullptr);
      if (!RepliesWellFormed()) return false;
      if (missing != 0) return Mismatch(play_reads_ - std::min(missing, play_reads_), play_reads_);
      lead_ = drained_at_ = 0;
      if (last_is_lone_read_) {
        // The last byte sent was answered; nothing may come beyond it.
        const uint64_t extra = ServerSurplusReplies();
        if (extra != 0) return Mismatch(play_reads_ + extra, play_reads_);
        return true;
      }
    }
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
    uint64_t reads = 0;
    bool queued = ServerQueueCycles(b.pins, b.count, &reads);
    const bool lone = reads == 0;
    if (lone) queued &= ServerQueueRead();
    ServerForgetReads();
    // A block with reads leaves at once, so that the server has it while
    // the replies of the blocks before it are taken; a write-only one when
    // the buffer fills, a wait for replies needs it, or the server has
    // answered all it was sent.
    if (!queued || (!lone && !ServerFlush())) return Failed(queued ? FailText() : "transfer failed.");
    ServerMarkBlock();
    last_is_lone_read_ = lone;
    play_reads_ += lone ? 1 : reads;
    sent_.push_back(Sent{reads, lone});
    if (!ServerPace(kAheadMs, kFloorBytes)) return Failed(FailText());
    return true;
  }

  bool Receive(const LinkBlock& b) override {
    if (!open_ || sent_.empty()) return false;
    const Sent sent = sent_.front();
    sent_.pop_front();
    if (sent.lone) {
      // Nothing to read: its reply comes before those of every later block.
      for (size_t i = 0; i < b.count; ++i) b.tdo[i] = 0;
      ++lead_;
      return lead_ < drained_at_ + kDrainEvery || CatchUp();
    }
    replies_.resize(sent.reads);
    uint64_t got = 0;
    if (!ServerReceiveAfter(lead_, replies_.data(), sent.reads, &got)) return Failed(FailText());
    if (got < sent.reads && (StopRequested() || ServerWentSilent())) return Failed(nullptr);
    if (!RepliesWellFormed()) return false;
    lead_ = drained_at_ = 0;
    // The last block of the play also sees replies that came beyond it.
    const uint64_t extra = sent_.empty() ? ServerSurplusReplies() : 0;
    if (got != sent.reads || extra != 0) return Mismatch(got + extra, sent.reads);
    size_t next = 0;
    for (size_t i = 0; i < b.count; ++i) {
      if (!(b.pins[i] & kCycleRead)) {
        b.tdo[i] = 0;
        continue;
      }
      const uint8_t c = replies_[next++];
      if (c != '0' && c != '1') return BadReply(c);
      b.tdo[i] = c == '1' ? 3 : 0;
    }
    return true;
  }

 private:
  const char* FailText() const { return kind_ == RowKind::kJtag ? "get tdo buffer failed." : "transfer failed"; }

  // A long run of write-only blocks: the replies that have come are taken
  // without waiting (the pace bounds how many are owed).
  bool CatchUp() {
    lead_ -= ServerDropArrivedReplies(lead_);
    drained_at_ = lead_;
    return RepliesWellFormed();
  }

  // The lone reads' replies dropped so far were each '0' or '1'.
  static bool RepliesWellFormed() {
    const int bad = ServerTakeBadReply();
    return bad < 0 || BadReply(static_cast<uint8_t>(bad));
  }

  // A reply that the wire does not allow: the play fails, naming it.
  static bool BadReply(uint8_t c) {
    char what[16];
    if (c > ' ' && c < 0x7f && c != '\'')
      snprintf(what, sizeof what, "'%c'", c);
    else
      snprintf(what, sizeof what, "byte 0x%02x", c);
    char text[128];
    snprintf(text, sizeof text, "transfer failed: the server answered %s to a read, where only '0' or '1' can come",
             what);
    ReportMessage(MSG_PRG, 8000, text);
    return false;
  }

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
    bool lone;       // none: a lone read at its end instead
  };

  bool open_ = false;
  RowKind kind_ = RowKind::kSvf;
  std::deque<Sent> sent_;  // the blocks in flight
  // Replies of the lone reads of received write-only blocks, still in the
  // socket: they come before the replies of every block in flight.
  uint64_t lead_ = 0;
  uint64_t drained_at_ = 0;  // lead_ after the last look at them
  uint64_t play_reads_ = 0;  // reads the play has asked, lone ones included
  bool last_is_lone_read_ = false;  // the last byte queued is a lone read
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
