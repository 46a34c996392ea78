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

double SvfPlayBenchRawPushDrain(int port, const std::vector<uint8_t>& bytes, uint64_t replies) {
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
