#include "config/svf/server_client.h"
#include "config/svf/server_client_report.h"
#include "config/svf/stop_flag.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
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
bool SendBytes(ServerClientState& s, const uint8_t* data, size_t len) {
  s.silent = false;
  size_t off = 0;
  int64_t last = NowMs();
  while (off < len) {
    const int wait = NextWaitMs(s, last);
    if (wait <= 0) return false;
    pollfd p{s.fd, POLLOUT, 0};
    const int pr = poll(&p, 1, wait);
    if (pr < 0 && errno == EINTR) continue;
    if (pr < 0 || (pr > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)))) return false;
    if (pr == 0) continue;
    ssize_t k = send(s.fd, data + off, len - off, MSG_NOSIGNAL);
    if (k < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (k <= 0) return false;
    off += static_cast<size_t>(k);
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
    ssize_t k = recv(s.fd, s.recv_buf + s.recv_count, kServerBufferSize - s.recv_count, 0);
    if (k == 0 || (k < 0 && (errno == ECONNRESET || errno == ECONNABORTED || errno == EPIPE))) return false;
    if (k > 0) {
      s.recv_count += static_cast<uint64_t>(k);
      last = NowMs();
    }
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
  if (s.fd >= 0 && s.recv_count < kServerBufferSize) {
    ssize_t k = recv(s.fd, s.recv_buf + s.recv_count, kServerBufferSize - s.recv_count, MSG_DONTWAIT);
    if (k > 0) s.recv_count += static_cast<uint64_t>(k);
  }
  return s.recv_count;
}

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
