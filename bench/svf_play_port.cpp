// A free TCP port of 127.0.0.1 for the play benchmark (kept apart from the
// message header, whose module names meet the socket header's flags).
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

int SvfPlayBenchFreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}

// The raw client: pushes `bytes` into the server at 127.0.0.1:port on this
// thread while a second thread drains `replies` reply bytes; the seconds
// from the first byte to the last reply, or -1.
#include <netinet/tcp.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

// A socket connected to the port on the loopback address, without Nagle's
// delay; -1 when it can't be.
int ConnectLoopback(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  int one = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return s;
}

}  // namespace

double SvfPlayBenchRawPushDrain(int port, const std::vector<uint8_t>& bytes, uint64_t replies) {
  const int s = ConnectLoopback(port);
  if (s < 0) return -1;
  std::atomic<bool> ok{true};
  const auto t0 = std::chrono::steady_clock::now();
  std::thread drain([&] {
    uint64_t got = 0;
    char buf[65536];
    while (got < replies) {
      pollfd p{s, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) {
        ok = false;
        return;
      }
      const ssize_t k = recv(s, buf, sizeof buf, 0);
      if (k <= 0) {
        ok = false;
        return;
      }
      got += static_cast<uint64_t>(k);
    }
  });
  size_t off = 0;
  while (off < bytes.size()) {
    const ssize_t k = send(s, bytes.data() + off, std::min<size_t>(bytes.size() - off, 65536), MSG_NOSIGNAL);
    if (k <= 0) {
      ok = false;
      break;
    }
    off += static_cast<size_t>(k);
  }
  drain.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  close(s);
    return ok ? seconds : -1;
}

// The raw client held to the player's order of work: `bytes` cut into the
// player's blocks (block i ends at byte ends[i] and at reply replies[i],
// both counted from the start, and compares checks[i] cycles), sent on one
// thread, a block only while the compares of the blocks sent and not yet
// answered stay within `limit` (none in flight: always), the last block
// (the closing read) only when every other is answered; the blocks that
// may go are sent together.  It does no decoding, encoding or compare:
// what is left of the player's time beside it is the player's own.  The
// seconds from the first byte to the last reply, or -1.
double SvfPlayBenchRawGated(int port, const std::vector<uint8_t>& bytes, const std::vector<size_t>& ends,
                            const std::vector<uint64_t>& replies, const std::vector<uint64_t>& checks,
                            uint64_t limit) {
  const int s = ConnectLoopback(port);
  if (s < 0) return -1;
  const auto t0 = std::chrono::steady_clock::now();
  const size_t n = ends.size();
  size_t sent = 0, answered = 0;
  uint64_t got = 0, in_flight = 0;
  bool ok = true;
  char buf[65536];
  while (ok && answered < n) {
    const size_t first = sent;
    while (sent < n && (sent == answered || (sent + 1 < n && in_flight <= limit))) {
      in_flight += checks[sent];
      ++sent;
    }
    if (sent > first) {
      const size_t from = first == 0 ? 0 : ends[first - 1];
      for (size_t off = from; off < ends[sent - 1];) {
        const ssize_t k = send(s, bytes.data() + off, ends[sent - 1] - off, MSG_NOSIGNAL);
        if (k <= 0) {
          ok = false;
          break;
        }
        off += static_cast<size_t>(k);
      }
    }
    if (!ok) break;
    pollfd p{s, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) {
      ok = false;
      break;
    }
    const ssize_t k = recv(s, buf, sizeof buf, 0);
    if (k <= 0) {
      ok = false;
      break;
    }
    got += static_cast<uint64_t>(k);
    while (answered < sent && got >= replies[answered]) in_flight -= checks[answered++];
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  close(s);

  return ok ? seconds : -1;
}
