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
#include <thread>


namespace {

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
  // ServerStillAnswering: when a reply was last seen coming, the last look
  // and the bytes waiting in the socket then (-1: a receive came since).
  int64_t answered_at = 0;
  int64_t looked_at = 0;
  int64_t waiting_seen = -1;
  uint64_t owed_seen = 0;  // the replies owed at the last look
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

// Sends len bytes while the socket keeps taking them: false when it took
// nothing for the silence limit, on a stop request or a socket error.
// The socket is tried at once and waited for only when it is full, so a
// send that fits costs one call.
bool SendBytes(ServerClientState& s, const uint8_t* data, size_t len) {
  s.silent = false;
  size_t off = 0;
  int64_t last = NowMs();
  bool full = false;
  while (off < len) {
    if (StopRequested()) return false;
    if (full) {
      const int wait = NextWaitMs(s, last);
      if (wait <= 0) return false;
      pollfd p{s.fd, POLLOUT, 0};
      const int pr = poll(&p, 1, wait);
      if (pr < 0 && errno == EINTR) continue;
      if (pr < 0 || (pr > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)))) return false;
      if (pr == 0) continue;
    }
    ssize_t k = send(s.fd, data + off, len - off, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      full = true;
      continue;
    }
    if (k <= 0) return false;
    off += static_cast<size_t>(k);
    // A part taken: the rest waits for room.
    full = off < len;
    last = NowMs();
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
    }
  } else {
    if (read) {
      s.send_buf[s.send_fill++] = 'R';
      ++s.pending_reads;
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
  constexpr size_t kSpare = 4;
  while (count > 0) {
    size_t room = (kServerBufferSize - s.send_fill - kSpare) / 3;
    if (room < 1024 && room < count) {
      result &= ServerFlush();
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
  if (k > 0) {
    s.answered_at = NowMs();
    s.waiting_seen = -1;
  }
  return k;
}

// Receives until `want` reply bytes are buffered, while the server keeps
// answering; fewer when it answered nothing for the silence limit (silent
// set) or a stop was requested.  False when the connection broke.
bool FillReplies(ServerClientState& s, uint64_t want) {
  s.silent = false;
  int64_t last = NowMs();
  while (s.recv_count < want && s.recv_count < kServerBufferSize) {
    const int wait = NextWaitMs(s, last);
    if (wait <= 0) break;
    pollfd p{s.fd, POLLIN, 0};
    const int pr = poll(&p, 1, wait);
    if (pr < 0 && errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(kServerReceiveRoundMs));
    if (pr <= 0) continue;
    const ssize_t k = ReceiveSome(s, true);
    if (k < 0) return false;
    if (k > 0) last = NowMs();
  }
  return true;
}

// Takes up to n buffered reply bytes from the front.
uint64_t TakeReplies(ServerClientState& s, uint8_t* dest, uint64_t n) {
  if (n > s.recv_count) n = s.recv_count;
  if (dest && n) memcpy(dest, s.recv_buf, static_cast<size_t>(n));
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
  auto looked = std::chrono::steady_clock::now();
  uint64_t came = 0;  // replies at the last look
  int64_t last = NowMs();
  // The longest pause between two looks of a patient wait: short beside
  // the silence limit.
  const int64_t longest_us = 1000 * std::max<int64_t>(1, SilenceLimitMs(s) / 4);
  int64_t pause_us = 100;
  while (*dropped < lead) {
    const int wait = NextWaitMs(s, last);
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
      const int64_t left_us = 1000 * (SilenceLimitMs(s) - (NowMs() - last));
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
      const int pr = poll(&p, 1, wait);
      if (pr < 0 && errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(kServerReceiveRoundMs));
      if (pr <= 0) continue;
      k = ReceiveSome(s, true);
    }
    if (k < 0) return false;
    if (k > 0) last = NowMs();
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

bool ServerStillAnswering(bool start, uint64_t owed) {
  ServerClientState& s = S();
  if (s.fd < 0) return false;
  const int64_t now = NowMs();
  if (start) {
    s.answered_at = s.looked_at = now;
    s.waiting_seen = -1;
    return true;
  }
  const int64_t limit = SilenceLimitMs(s);
  // Looks often enough that a stall is seen soon after the limit.
  if (now - s.looked_at < std::clamp<int64_t>(limit / 40, 1, 50)) return true;
  s.looked_at = now;
  if (!ServerFlush()) return false;
  int queued = 0;
  if (ioctl(s.fd, SIOCINQ, &queued) != 0) return true;  // no telling: the waits decide
  const int64_t waiting = queued + static_cast<int64_t>(s.recv_count);
  if (s.waiting_seen >= 0 && (waiting != s.waiting_seen || static_cast<uint64_t>(waiting) >= s.owed_seen))
    s.answered_at = now;  // moving, or idle with every reply in
  s.waiting_seen = waiting;
  s.owed_seen = owed;
  if (now - s.answered_at < limit) return true;
  s.silent = true;
  return false;
}

uint64_t ServerReceiveCalls() { return S().recv_calls; }

void ServerForgetReads() { S().pending_reads = 0; }

bool ServerRoundTrip() {
  ServerClientState& s = S();
  if (s.fd < 0 || !ServerFlush()) return false;
  const uint8_t read = 'R';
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
