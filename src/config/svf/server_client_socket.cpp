#include "config/svf/server_client.h"
#include "config/svf/server_client_report.h"
#include "config/svf/stop_flag.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <thread>


namespace {

// The end of a block on the stream: the reads asked and the bytes queued
// up to it.  Once the reply of its last read has come, the server has
// worked through its bytes.
struct Mark {
  uint64_t asked_end;
  uint64_t bytes_end;
};

// What ServerPace knows of the server: the blocks sent and not yet
// answered, the bytes it has answered, its pace, and when it last moved.
struct Pace {
  std::deque<Mark> marks;
  uint64_t answered = 0;   // bytes up to the last answered mark
  double bytes_per_us = 0;  // the server's pace while it had work
  int64_t looked_us = 0;
  // The start of the running pace sample.
  int64_t sample_us = 0;
  uint64_t sample_answered = 0;
  uint64_t sample_sent = 0;
  // Motion: replies arrived and bytes taken at the last change, and when.
  int64_t moved_ms = 0;
  uint64_t arrived = 0;
  uint64_t taken = 0;
};

struct ServerClientState {
  int fd = -1;
  bool connected = false;
  uint8_t send_buf[kServerBufferSize];
  uint64_t send_fill = 0;
  uint8_t recv_buf[kServerBufferSize];
  uint64_t recv_count = 0;
  uint64_t pending_reads = 0;
  int32_t rounds = kDefaultReceiveRounds;
  uint8_t last_mode = 0;
  bool silent = false;  // the last wait ended on the silence limit
  uint64_t recv_calls = 0;
  mutable uint64_t looks = 0;
  // Counts since the connect: 'R' bytes queued, bytes the socket took,
  // reply bytes received.
  uint64_t asked_total = 0;
  uint64_t sent_total = 0;
  uint64_t replies_total = 0;
  int bad_reply = -1;  // the first reply dropped unread that was not '0' or '1'
  Pace pace;
};

ServerClientState& S() {
  static ServerClientState* s = new ServerClientState();
  return *s;
}

constexpr uint32_t kRateTable[13] = {1000000, 750000, 500000, 250000, 125000, 75000, 2000000,
                                     3000000, 4500000, 9000000, 12000000, 15000000, 20000000};
constexpr uint32_t kSettingTable[13] = {75000,   125000,  250000,  500000,   750000,   1000000, 2000000,
                                        3000000, 4500000, 9000000, 12000000, 15000000, 20000000};

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Replies that have come (received, or queued in the socket) and bytes the
// server has taken off the socket (its kernel acknowledged them), since the
// connect: a look without receiving.
uint64_t Arrived(const ServerClientState& s) {
  ++s.looks;
  int queued = 0;
  if (s.fd < 0 || ioctl(s.fd, SIOCINQ, &queued) != 0 || queued < 0) queued = 0;
  return s.replies_total + static_cast<uint64_t>(queued);
}
uint64_t Taken(const ServerClientState& s) {
  ++s.looks;
  int unacked = 0;
  if (s.fd < 0 || ioctl(s.fd, SIOCOUTQ, &unacked) != 0 || unacked < 0) unacked = 0;
  return s.sent_total - std::min<uint64_t>(s.sent_total, static_cast<uint64_t>(unacked));
}

// The motion of the server during one wait: it is alive while it takes
// bytes or answers.  `at` is when it last did either.
struct Watch {
  int64_t at;
  uint64_t arrived, taken;
};
Watch StartWatch(const ServerClientState& s) { return Watch{NowMs(), Arrived(s), Taken(s)}; }
// Replies received: motion, without a look at the socket.
void Received(const ServerClientState& s, Watch& w) {
  w.at = NowMs();
  w.arrived = std::max(w.arrived, s.replies_total);
}
// Looks again: `at` moves to now when replies came or bytes were taken.
void LookAgain(const ServerClientState& s, Watch& w) {
  const uint64_t arrived = Arrived(s), taken = Taken(s);
  if (arrived != w.arrived || taken != w.taken) w.at = NowMs();
  w.arrived = arrived;
  w.taken = taken;
}

int64_t SilenceLimitMs(const ServerClientState& s) {
  return std::max<int64_t>(1, static_cast<int64_t>(s.rounds) * kServerReceiveRoundMs);
}

// The next wait of a loop whose last progress was at `last`: at most one
// slice, so that a stop request is seen; 0 (and `silent` set) when the
// silence limit has passed, -1 when a stop was requested.
int NextWaitMs(ServerClientState& s, int64_t last) {
  if (StopRequested()) return -1;
  const int64_t left = SilenceLimitMs(s) - (NowMs() - last);
  if (left <= 0) {
    s.silent = true;
    return 0;
  }
  return static_cast<int>(std::min<int64_t>(left, kServerWaitSliceMs));
}

// Sends len bytes while the server is alive: false when it took no byte
// and answered nothing for the silence limit, on a stop request or a
// socket error.  The socket is tried at once and waited for only when it is
// full; while it is, the bytes the server takes off it and the replies
// that come show it alive, however slow it is.
bool SendBytes(ServerClientState& s, const uint8_t* data, size_t len) {
  s.silent = false;
  size_t off = 0;
  Watch w{NowMs(), 0, 0};
  bool watching = false;
  bool full = false;
  while (off < len) {
    if (StopRequested()) return false;
    if (full) {
      if (!watching) {
        w = StartWatch(s);
        watching = true;
      }
      const int wait = NextWaitMs(s, w.at);
      if (wait <= 0) return false;
      pollfd p{s.fd, POLLOUT, 0};
      ++s.looks;
      const int pr = poll(&p, 1, wait);
      if (pr < 0 && errno == EINTR) continue;
      if (pr < 0 || (pr > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)))) return false;
      if (pr == 0) {
        // The socket may take a part before it counts as writable again.
        LookAgain(s, w);
        full = false;
        continue;
      }
    }
    ssize_t k = send(s.fd, data + off, len - off, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      full = true;
      continue;
    }
    if (k <= 0) return false;
    off += static_cast<size_t>(k);
    s.sent_total += static_cast<uint64_t>(k);
    // A part taken: the rest waits for room.
    full = off < len;
    if (watching) LookAgain(s, w);
  }
  return true;
}

// Connects one address within the connect time limit.
int ConnectOne(const addrinfo* ai) {
  int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
  if (fd < 0) return -1;
  int flags = fcntl(fd, F_GETFL, 0);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int rc = connect(fd, ai->ai_addr, ai->ai_addrlen);
  if (rc != 0 && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    rc = -1;
    if (poll(&p, 1, kServerConnectTimeoutMs) == 1) {
      int err = 0;
      socklen_t len = sizeof err;
      if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) rc = 0;
    }
  }
  if (rc != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool ServerStartup() {
  S().fd = -1;
  S().connected = false;
  return true;
}

bool ServerConnect(const std::string& host, uint16_t port, int32_t receive_rounds) {
  ServerClientState& s = S();
  if (s.connected) return false;
  s.rounds = receive_rounds;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* list = nullptr;
  const std::string port_text = std::to_string(port);
  if (getaddrinfo(host.c_str(), port_text.c_str(), &hints, &list) != 0) return false;
  int fd = -1;
  for (addrinfo* ai = list; ai && fd < 0; ai = ai->ai_next) fd = ConnectOne(ai);
  freeaddrinfo(list);
  if (fd < 0) return false;
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  s.send_fill = 0;
  s.recv_count = 0;
  s.pending_reads = 0;
  s.last_mode = 0;
  s.recv_calls = 0;
  s.looks = 0;
  s.asked_total = s.sent_total = s.replies_total = 0;
  s.bad_reply = -1;
  s.pace = Pace{};
  s.fd = fd;
  s.connected = true;
  return true;
}

bool ServerCloseSocket() {
  ServerClientState& s = S();
  if (s.fd >= 0) close(s.fd);
  s.fd = -1;
  s.connected = false;
  s.send_fill = 0;
  s.recv_count = 0;
  s.pending_reads = 0;
  return true;
}

void ServerShutdown() {
  ServerClientState& s = S();
  if (s.connected && s.fd >= 0) {
    close(s.fd);
    s.fd = -1;
  }
}

bool ServerIsConnected() { return S().connected; }

bool ServerFlush() {
  ServerClientState& s = S();
  if (s.send_fill == 0) return true;
  bool ok = s.fd >= 0 && SendBytes(s, s.send_buf, s.send_fill);
  s.send_fill = 0;
  return ok;
}

bool ServerQueueCycle(bool tck, bool tms, bool tdi, bool read, bool mode) {
  ServerClientState& s = S();
  bool result = true;
  if (s.send_fill + 4 >= kServerBufferSize) result = ServerFlush();
  const uint8_t m = mode ? 1 : 0;
  if (m != s.last_mode) {
    s.last_mode = m;
    s.send_buf[s.send_fill++] = m ? 'A' : 'a';
  }
  const uint8_t pin = '0' + (tck ? 4 : 0) + (tms ? 2 : 0) + (tdi ? 1 : 0);
  if (!tck) {
    s.send_buf[s.send_fill++] = pin;
    if (read) {
      s.send_buf[s.send_fill++] = 'R';
      ++s.pending_reads;
      ++s.asked_total;
    }
  } else {
    if (read) {
      s.send_buf[s.send_fill++] = 'R';
      ++s.pending_reads;
      ++s.asked_total;
    }
    s.send_buf[s.send_fill++] = pin;
  }
  return result;
}

namespace {

// The wire bytes of each cycle byte, in the order ServerQueueCycle writes
// them (first state; then the second, its read before it when TCK is high
// and after it when low), and their number.
struct CycleWire {
  uint8_t bytes[4];
  uint8_t count;
};

constexpr uint8_t WirePin(unsigned nibble) {
  return static_cast<uint8_t>('0' + (nibble & 4) + ((nibble & 1) ? 2 : 0) + ((nibble & 2) ? 1 : 0));
}

constexpr std::array<CycleWire, 256> kCycleWire = [] {
  std::array<CycleWire, 256> t{};
  for (unsigned c = 0; c < 256; ++c) {
    CycleWire& w = t[c];
    const unsigned second = (c >> 4) & 7;
    w.bytes[w.count++] = WirePin(c & 7);
    if ((c & 8) && (second & 4)) w.bytes[w.count++] = 'R';
    w.bytes[w.count++] = WirePin(second);
    if ((c & 8) && !(second & 4)) w.bytes[w.count++] = 'R';
  }
  return t;
}();

}  // namespace

bool ServerQueueCycles(const uint8_t* cycles, size_t count, uint64_t* reads) {
  ServerClientState& s = S();
  bool result = true;
  uint64_t asked = 0;
  if (s.last_mode != 0) {
    if (s.send_fill + 4 >= kServerBufferSize) result = ServerFlush();
    s.last_mode = 0;
    s.send_buf[s.send_fill++] = 'a';
  }
  // Three wire bytes at most per cycle, four written (the last one spare).
  // A failed flush ends the block: what it told (a stall) stands.
  constexpr size_t kSpare = 4;
  while (count > 0 && result) {
    size_t room = (kServerBufferSize - s.send_fill - kSpare) / 3;
    if (room < 1024 && room < count) {
      result = ServerFlush();
      if (!result) break;
      room = (kServerBufferSize - kSpare) / 3;
    }
    const size_t n = count < room ? count : room;
    uint8_t* out = s.send_buf + s.send_fill;
    for (size_t i = 0; i < n; ++i) {
      const CycleWire& w = kCycleWire[cycles[i]];
      std::memcpy(out, w.bytes, 4);
      out += w.count;
      asked += (cycles[i] >> 3) & 1;
    }
    s.send_fill = static_cast<uint64_t>(out - s.send_buf);
    cycles += n;
    count -= n;
  }
  s.asked_total += asked;
  if (reads) *reads = asked;
  return result;
}

namespace {

// One receive into the free end of the buffer; `wait`: blocking (after a
// poll said there is data).  The bytes received, 0 for none; -1 when the
// connection broke.
ssize_t ReceiveSome(ServerClientState& s, bool wait) {
  if (s.recv_count >= kServerBufferSize) return 0;
  ++s.recv_calls;
  const ssize_t k =
      recv(s.fd, s.recv_buf + s.recv_count, kServerBufferSize - s.recv_count, wait ? 0 : MSG_DONTWAIT);
  if (k == 0 || (k < 0 && (errno == ECONNRESET || errno == ECONNABORTED || errno == EPIPE))) return -1;
  if (k < 0) return 0;
  s.recv_count += static_cast<uint64_t>(k);
  s.replies_total += static_cast<uint64_t>(k);
  return k;
}

// Receives until `want` reply bytes are buffered, while the server keeps
// answering; fewer when it answered nothing for the silence limit (silent
// set) or a stop was requested.  False when the connection broke.
bool FillReplies(ServerClientState& s, uint64_t want) {
  s.silent = false;
  // Replies that come, or have come, are taken after one poll: the socket's
  // queues are first looked at when a slice has passed without a reply, and
  // the server counts as moving then (a wait for a stalled server ends at
  // most a slice later than the silence limit).
  Watch w{NowMs(), 0, 0};
  bool watching = false;
  while (s.recv_count < want && s.recv_count < kServerBufferSize) {
    const int wait = NextWaitMs(s, w.at);
    if (wait <= 0) break;
    pollfd p{s.fd, POLLIN, 0};
    ++s.looks;
    const int pr = poll(&p, 1, wait);
    if (pr < 0 && errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(kServerReceiveRoundMs));
    if (pr == 0) {
      // Bytes taken show it alive too.
      if (watching) {
        LookAgain(s, w);
      } else {
        w = StartWatch(s);
        watching = true;
      }
    }
    if (pr <= 0) continue;
    const ssize_t k = ReceiveSome(s, true);
    if (k < 0) return false;
    if (k > 0) Received(s, w);
  }
  return true;
}

// Takes up to n buffered reply bytes from the front.  Bytes dropped
// unread (no `dest`) are the lone reads' replies: the first that is not
// '0' or '1' is kept for ServerTakeBadReply.
uint64_t TakeReplies(ServerClientState& s, uint8_t* dest, uint64_t n) {
  if (n > s.recv_count) n = s.recv_count;
  if (dest && n) memcpy(dest, s.recv_buf, static_cast<size_t>(n));
  if (!dest && s.bad_reply < 0)
    for (uint64_t i = 0; i < n; ++i)
      if (s.recv_buf[i] != '0' && s.recv_buf[i] != '1') {
        s.bad_reply = s.recv_buf[i];
        break;
      }
  memmove(s.recv_buf, s.recv_buf + n, static_cast<size_t>(s.recv_count - n));
  s.recv_count -= n;
  return n;
}

}  // namespace

bool ServerReadTdo(uint8_t* dest, size_t dest_size, uint64_t* received) {
  ServerClientState& s = S();
  if (received) *received = 0;
  if (!ServerFlush()) return false;
  const uint64_t wanted = s.pending_reads;
  s.pending_reads = 0;
  if (s.fd < 0 || !FillReplies(s, wanted)) {
    s.recv_count = 0;
    return false;
  }
  if (s.recv_count < wanted && !StopRequested()) ServerReportReceiveTimeout();
  // Replies beyond the reads asked are counted, so that the caller sees them.
  const uint64_t surplus = ServerSurplusReplies();
  const uint64_t total = s.recv_count;
  TakeReplies(s, dest, total < dest_size ? total : dest_size);
  s.recv_count = 0;
  if (received) *received = total;
  (void)surplus;
  return true;
}

bool ServerReceiveReplies(uint8_t* dest, uint64_t want, uint64_t* got) {
  ServerClientState& s = S();
  *got = 0;
  if (s.fd < 0 || want > kServerBufferSize || !FillReplies(s, want)) return false;
  *got = TakeReplies(s, dest, want);
  return true;
}

uint64_t ServerSurplusReplies() {
  ServerClientState& s = S();
  if (s.fd >= 0 && s.recv_count < kServerBufferSize) ReceiveSome(s, false);
  return s.recv_count;
}

namespace {

// Lead replies still to come beyond which a wait looks at the socket a
// slice apart: each is a block of the server's work, so many of them take
// the server many milliseconds.
constexpr uint64_t kPatientLead = 16;

// Waits for `lead` replies and drops them as they come (the buffer never
// holds more than it can); fewer when the server went silent or a stop was
// requested (*dropped tells).  False when the connection broke.
bool DropLead(ServerClientState& s, uint64_t lead, uint64_t* dropped) {
  s.silent = false;
  *dropped = TakeReplies(s, nullptr, lead);
  // Replies that have come are dropped at once, as FillReplies takes them.
  if (*dropped < lead) {
    if (ReceiveSome(s, false) < 0) return false;
    *dropped += TakeReplies(s, nullptr, lead - *dropped);
  }
  if (*dropped >= lead) return true;
  auto looked = std::chrono::steady_clock::now();
  uint64_t came = 0;  // replies at the last look
  Watch w = StartWatch(s);
  // The longest pause between two looks of a patient wait: short beside
  // the silence limit.
  const int64_t longest_us = 1000 * std::max<int64_t>(1, SilenceLimitMs(s) / 4);
  int64_t pause_us = 100;
  while (*dropped < lead) {
    const int wait = NextWaitMs(s, w.at);
    if (wait <= 0) break;
    ssize_t k = 0;
    if (lead - *dropped > kPatientLead) {
      // A pause of about the time half the replies still to come take at
      // the pace of the last look, so that the looks halve what is left
      // and the last one comes soon after the last reply; twice the last
      // pause while none has come.  Never past the silence limit, and
      // slept a slice at a time, so that a stop request is seen.
      if (came == 0) {
        pause_us *= 2;
      } else {
        const double spent_us = static_cast<double>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - looked).count());
        pause_us = static_cast<int64_t>(spent_us / static_cast<double>(came) *
                                        static_cast<double>(lead - *dropped - kPatientLead) / 2);
      }
      looked = std::chrono::steady_clock::now();
      const int64_t left_us = 1000 * (SilenceLimitMs(s) - (NowMs() - w.at));
      pause_us = std::clamp<int64_t>(pause_us, 100, std::max<int64_t>(100, std::min(longest_us, left_us)));
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(pause_us);
      for (auto now = std::chrono::steady_clock::now(); now < until && !StopRequested();
           now = std::chrono::steady_clock::now())
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            until - now, std::chrono::milliseconds(kServerWaitSliceMs)));
      k = ReceiveSome(s, false);
      came = k > 0 ? static_cast<uint64_t>(k) : 0;
    } else {
      pollfd p{s.fd, POLLIN, 0};
      ++s.looks;
      const int pr = poll(&p, 1, wait);
      if (pr < 0 && errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(kServerReceiveRoundMs));
      if (pr == 0) LookAgain(s, w);
      if (pr <= 0) continue;
      k = ReceiveSome(s, true);
    }
    if (k < 0) return false;
    if (k == 0) LookAgain(s, w);  // nothing came: bytes taken show it alive
    if (k > 0) Received(s, w);
    *dropped += TakeReplies(s, nullptr, lead - *dropped);
  }
  return true;
}

}  // namespace

bool ServerReceiveAfter(uint64_t lead, uint8_t* dest, uint64_t want, uint64_t* got) {
  ServerClientState& s = S();
  *got = 0;
  if (s.fd < 0 || want > kServerBufferSize) return false;
  if (s.recv_count >= lead + want) {
    // Already here: what is queued may wait for a fuller send.
    TakeReplies(s, nullptr, lead);
    *got = TakeReplies(s, dest, want);
    return true;
  }
  if (!ServerFlush()) return false;
  uint64_t dropped = 0;
  if (!DropLead(s, lead, &dropped)) return false;
  if (dropped < lead) return true;
  if (want == 0) return true;
  if (!FillReplies(s, want)) return false;
  *got = TakeReplies(s, dest, want);
  return true;
}

uint64_t ServerDropArrivedReplies(uint64_t max) {
  ServerClientState& s = S();
  if (s.fd < 0) return 0;
  uint64_t dropped = TakeReplies(s, nullptr, max);
  while (dropped < max) {
    // Another look only when this one filled the buffer.
    const bool room = s.recv_count == 0;
    const ssize_t k = ReceiveSome(s, false);
    dropped += TakeReplies(s, nullptr, max - dropped);
    if (k <= 0 || !room || static_cast<uint64_t>(k) < kServerBufferSize) break;
  }
  return dropped;
}

namespace {

// A look of the pace at the server: the marks it has answered, its pace
// while it had work, and whether it moved.  False once it has been owing
// replies of bytes it was sent, and has taken no byte and answered none,
// for the silence limit (silent set), or when the connection broke.
bool PaceLook(ServerClientState& s) {
  Pace& p = s.pace;
  const int64_t now_us = NowUs();
  const uint64_t arrived = Arrived(s);
  // Replies that came show the server alive; else the bytes it took do,
  // and the poll tells whether it closed or the connection broke (the
  // replies left in the socket hide its end from a receive).
  const uint64_t taken = arrived != p.arrived ? p.taken : Taken(s);
  if (arrived == p.arrived) {
    pollfd hang{s.fd, POLLRDHUP, 0};
    ++s.looks;
    if (poll(&hang, 1, 0) > 0 && (hang.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))) return false;
  }
  while (!p.marks.empty() && p.marks.front().asked_end <= arrived) {
    p.answered = p.marks.front().bytes_end;
    p.marks.pop_front();
  }
  // A pace sample between looks a few milliseconds apart.  The server had
  // work all along when at the end it had still not answered all that it
  // was sent at the start: the sample, none answered included, is its pace
  // (a server that answers in bursts averages out).  Else it caught up and
  // waited for the sender: it is at least that fast.
  constexpr int64_t kSampleUs = 4000;
  if (now_us - p.sample_us >= kSampleUs) {
    if (p.sample_us > 0) {
      const double sample =
          static_cast<double>(p.answered - p.sample_answered) / static_cast<double>(now_us - p.sample_us);
      if (p.answered < p.sample_sent)
        p.bytes_per_us = p.bytes_per_us > 0 ? 0.75 * p.bytes_per_us + 0.25 * sample : sample;
      else
        p.bytes_per_us = std::max(p.bytes_per_us, sample);
    }
    p.sample_us = now_us;
    p.sample_answered = p.answered;
    p.sample_sent = s.sent_total;
  }
  p.looked_us = now_us;
  // Owing: a block that the server has been sent in full is unanswered.
  const bool owing = !p.marks.empty() && p.marks.front().bytes_end <= s.sent_total;
  const int64_t now = now_us / 1000;
  if (!owing || arrived != p.arrived || taken != p.taken) p.moved_ms = now;
  p.arrived = arrived;
  p.taken = taken;
  if (now - p.moved_ms < SilenceLimitMs(s)) return true;
  s.silent = true;
  return false;
}

uint64_t PaceAllowance(const Pace& p, int ahead_ms, uint64_t floor_bytes) {
  const double by_pace = p.bytes_per_us * 1000.0 * ahead_ms;
  return std::max<uint64_t>(floor_bytes, static_cast<uint64_t>(by_pace));
}

}  // namespace

void ServerPaceBegin() {
  ServerClientState& s = S();
  Pace& p = s.pace;
  p.marks.clear();
  p.answered = s.sent_total + s.send_fill;
  p.sample_us = 0;
  p.moved_ms = NowMs();
  p.arrived = Arrived(s);
  p.taken = Taken(s);
}

void ServerMarkBlock() {
  ServerClientState& s = S();
  s.pace.marks.push_back(Mark{s.asked_total, s.sent_total + s.send_fill});
}

bool ServerPace(int ahead_ms, uint64_t floor_bytes) {
  ServerClientState& s = S();
  if (s.fd < 0) return false;
  s.silent = false;
  Pace& p = s.pace;
  auto standing = [&] { return s.sent_total + s.send_fill - p.answered; };
  // Between looks only the clock is read.
  constexpr int64_t kLookUs = 2000;
  if (NowUs() - p.looked_us < kLookUs && standing() <= PaceAllowance(p, ahead_ms, floor_bytes)) return true;
  if (!PaceLook(s)) return false;
  if (standing() <= PaceAllowance(p, ahead_ms, floor_bytes)) {
    // A server that has answered all it was sent gets what waits here.
    if (p.answered == s.sent_total && s.send_fill > 0) return ServerFlush();
    return true;
  }
  // Too far ahead: what is queued goes out, and the sender waits until no
  // more than half the allowance stands unanswered, looking a slice apart
  // at most (a stop request is seen at once).
  if (!ServerFlush()) return false;
  int64_t pause_us = 100;
  for (;;) {
    const uint64_t allowance = PaceAllowance(p, ahead_ms, floor_bytes);
    const uint64_t now_standing = standing();
    if (now_standing <= allowance / 2) return true;
    if (StopRequested()) return false;
    // The time the server needs for the excess at its pace (half the
    // allowance is still its work then); while it does not move, twice the
    // last pause.
    const uint64_t answered = p.answered;
    if (p.bytes_per_us > 0)
      pause_us = std::max<int64_t>(
          pause_us, static_cast<int64_t>(static_cast<double>(now_standing - allowance / 2) / p.bytes_per_us));
    pause_us = std::clamp<int64_t>(pause_us, 100, 1000 * kServerWaitSliceMs);
    std::this_thread::sleep_for(std::chrono::microseconds(pause_us));
    if (!PaceLook(s)) return false;
    pause_us = p.answered == answered ? 2 * pause_us : 100;
  }
}

bool ServerReceiveAll(uint64_t* missing) {
  ServerClientState& s = S();
  *missing = 0;
  s.silent = false;
  if (s.fd < 0 || !ServerFlush()) return false;
  Watch w = StartWatch(s);
  const int64_t limit = SilenceLimitMs(s);
  // After the probe: replies that came after it, and the last one's time.
  bool probed = false;
  uint64_t at_probe = 0;
  int64_t came_ms = 0;
  const int64_t settle_ms = std::clamp<int64_t>(limit / 20, 20, 200);
  for (;;) {
    TakeReplies(s, nullptr, s.recv_count);
    if (s.replies_total >= s.asked_total) return true;
    if (probed && s.replies_total > at_probe && NowMs() - came_ms >= settle_ms) {
      *missing = s.asked_total - s.replies_total;
      return true;
    }
    const int wait = NextWaitMs(s, w.at);
    if (wait <= 0) return true;
    pollfd p{s.fd, POLLIN, 0};
    ++s.looks;
    const int pr = poll(&p, 1, std::min<int>(wait, probed ? static_cast<int>(settle_ms) : wait));
    if (pr < 0 && errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(kServerReceiveRoundMs));
    if (pr > 0) {
      const ssize_t k = ReceiveSome(s, true);
      if (k < 0) return false;
      if (k > 0) came_ms = NowMs();
    }
    LookAgain(s, w);
    // Silent for half the limit with every byte taken: one more read.  A
    // server that answers it is alive and has left replies out.
    if (!probed && NowMs() - w.at >= limit / 2 && s.send_fill == 0 && Taken(s) == s.sent_total) {
      // What came before it is counted first: the answer may come at once.
      at_probe = Arrived(s);
      const uint8_t read = 'R';
      if (!SendBytes(s, &read, 1)) return false;
      ++s.asked_total;
      probed = true;
      w.taken = s.sent_total;  // the probe's own byte is no motion
    }
  }
}

int ServerTakeBadReply() {
  ServerClientState& s = S();
  const int bad = s.bad_reply;
  s.bad_reply = -1;
  return bad;
}

uint64_t ServerReceiveCalls() { return S().recv_calls; }
uint64_t ServerSocketLooks() { return S().looks; }

void ServerForgetReads() { S().pending_reads = 0; }

bool ServerRoundTrip() {
  ServerClientState& s = S();
  if (s.fd < 0 || !ServerFlush()) return false;
  const uint8_t read = 'R';
  ++s.asked_total;
  if (!SendBytes(s, &read, 1)) return false;
  const uint64_t before = s.recv_count;
  if (!FillReplies(s, before + 1) || s.recv_count < before + 1) return false;
  // The answer to this read is the last byte the server has sent.
  ServerSurplusReplies();
  const bool last = s.recv_count == before + 1;
  s.recv_count = 0;
  return last && before == 0;
}
void ServerForgetReplies() { S().recv_count = 0; }
bool ServerWentSilent() { return S().silent; }
int64_t ServerSilenceLimitMs() { return SilenceLimitMs(S()); }

bool ServerQueueRead() {
  ServerClientState& s = S();
  const bool result = s.send_fill + 4 >= kServerBufferSize ? ServerFlush() : true;
  s.send_buf[s.send_fill++] = 'R';
  ++s.asked_total;
  return result;
}

bool ServerSetSpeed(uint32_t hz) {
  if (!ServerFlush()) return false;
  int index = -1;
  for (int i = 0; i < 13; ++i)
    if (kRateTable[i] == hz) index = i;
  if (index < 0) return false;
  ServerClientState& s = S();
  s.send_buf[s.send_fill++] = 'S';
  s.send_buf[s.send_fill++] = static_cast<uint8_t>('0' + index);
  return ServerFlush();
}

uint32_t SpeedIndexToHz(uint32_t setting) {
  const uint32_t v = setting & 0xFFu;
  return v < 13 ? kSettingTable[v] : 1000000;
}

size_t ServerSendFill() { return static_cast<size_t>(S().send_fill); }
const uint8_t* ServerSendData() { return S().send_buf; }
uint64_t ServerPendingReads() { return S().pending_reads; }

int ServerAddressKind(const std::string& host) {
  in_addr a4{};
  in6_addr a6{};
  if (inet_pton(AF_INET, host.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127 ? 0 : 1;
  if (inet_pton(AF_INET6, host.c_str(), &a6) == 1) return IN6_IS_ADDR_LOOPBACK(&a6) ? 0 : 1;
  return 2;
}

bool ServerLoopbackAnswers(const std::string& host, uint16_t port, int timeout_ms) {
  if (ServerAddressKind(host) != 0) return false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* list = nullptr;
  const std::string port_text = std::to_string(port);
  if (getaddrinfo(host.c_str(), port_text.c_str(), &hints, &list) != 0) return false;
  bool answers = false;
  for (addrinfo* ai = list; ai && !answers; ai = ai->ai_next) {
    const int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (fd < 0) continue;
    int rc = connect(fd, ai->ai_addr, ai->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      rc = -1;
      if (poll(&p, 1, timeout_ms) == 1) {
        int err = 0;
        socklen_t len = sizeof err;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) rc = 0;
      }
    }
    answers = rc == 0;
    close(fd);
  }
  freeaddrinfo(list);
  return answers;
}
