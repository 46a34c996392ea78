#include "wire_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace probehost {

bool WireDecoder::Feed(const uint8_t* data, size_t n, std::string& replies) {
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = data[i];
    if (want_rate_) {
      want_rate_ = false;
      if (c >= '0' && c <= '<') rate_index_ = c - '0';
      continue;
    }
    if (c >= '0' && c <= '7') {
      // Long runs of idle clocks (RUNTEST) are counted at once.
      if (const size_t k = chain_.SetPinsHeld(data + i, n - i)) {
        i += k - 1;
        continue;
      }
      const int v = c - '0';
      chain_.SetPins((v & 4) != 0, (v & 2) != 0, (v & 1) != 0);
    } else if (c == 'R') {
      ++reply_count_;
      char r = chain_.Tdo() ? '1' : '0';
      if (!reply_faults_) {
        replies.push_back(r);
        continue;
      }
      if (static_cast<int64_t>(reply_count_) == faults_.wrong_reply_at) r = 'x';
      if (static_cast<int64_t>(reply_count_) != faults_.missing_reply_at) replies.push_back(r);
      if (static_cast<int64_t>(reply_count_) == faults_.extra_reply_at) replies.push_back(r);
    } else if (c == 'S') {
      want_rate_ = true;
    } else if (c >= 'r' && c <= 'u') {
      // bit 1: TRST asserted, bit 0: SRST asserted
      if ((c - 'r') & 2) chain_.Reset();
    } else if (c == 'Q') {
      return false;
    }
    // 'A'/'a', 'B'/'b' and line ends change nothing in the chain.
  }
  return true;
}

namespace {

bool SendAll(int fd, const std::string& data) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t k = send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    off += static_cast<size_t>(k);
  }
  return true;
}

}  // namespace

namespace {
volatile sig_atomic_t stall_armed = 0;

// The port as one line, under a temporary name renamed into place: a reader
// sees no file or the whole number.
bool WritePortFile(const std::string& path, unsigned port) {
  const std::string tmp = path + ".tmp";
  FILE* f = fopen(tmp.c_str(), "w");
  if (!f) return false;
  const bool ok = fprintf(f, "%u\n", port) > 0;
  if (fclose(f) != 0 || !ok || rename(tmp.c_str(), path.c_str()) != 0) {
    remove(tmp.c_str());
    return false;
  }
  return true;
}

void ArmStall(int) { stall_armed = 1; }
}  // namespace

int Serve(JtagChain& chain, const ServerOptions& opts) {
  if (opts.faults.stall_on_signal) {
    struct sigaction sa {};
    sa.sa_handler = ArmStall;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &sa, nullptr);
  }
  int lfd = socket(AF_INET, SOCK_STREAM, 0);
  if (lfd < 0) {
    perror("probehost: socket");
    return 2;
  }
  int one = 1;
  setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // A large receive buffer on request (each accepted client takes it
  // over): a client whose writes fail rather than wait on a full socket
  // (openocd's remote bit-bang driver) may then run ahead by whole RUNTEST
  // waits of pin bytes.  Not the default: a client that waits a bounded
  // time for its replies after sending would wait behind all of it.
  if (opts.recv_buffer > 0) {
    int rcvbuf = opts.recv_buffer;
    if (setsockopt(lfd, SOL_SOCKET, SO_RCVBUFFORCE, &rcvbuf, sizeof rcvbuf) != 0)
      setsockopt(lfd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(opts.port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(lfd, 4) != 0) {
    fprintf(stderr, "probehost: cannot listen on 127.0.0.1:%u: %s\n", opts.port, strerror(errno));
    close(lfd);
    return 2;
  }
  socklen_t addr_len = sizeof addr;
  getsockname(lfd, reinterpret_cast<sockaddr*>(&addr), &addr_len);
  const unsigned port = ntohs(addr.sin_port);
  if (!opts.port_file.empty() && !WritePortFile(opts.port_file, port)) {
    fprintf(stderr, "probehost: cannot write %s: %s\n", opts.port_file.c_str(), strerror(errno));
    close(lfd);
    return 2;
  }
  if (opts.debug) fprintf(stderr, "probehost: listening on 127.0.0.1:%u\n", port);
  chain.SetTdoStuck(opts.faults.tdo_stuck);

  const auto start = std::chrono::steady_clock::now();
  auto time_left_ms = [&]() -> int {
    if (opts.max_seconds <= 0) return 1000;
    auto used = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    long left = opts.max_seconds * 1000L - used.count();
    return left <= 0 ? 0 : static_cast<int>(left < 1000 ? left : 1000);
  };

  std::vector<uint8_t> buf(1 << 16);
  std::string replies;
  replies.reserve(1 << 16);
  for (;;) {
    int wait = time_left_ms();
    if (wait == 0) break;
    pollfd lp{lfd, POLLIN, 0};
    if (poll(&lp, 1, wait) <= 0) continue;
    int fd = accept(lfd, nullptr, nullptr);
    if (fd < 0) continue;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (opts.debug) fprintf(stderr, "probehost: client connected\n");
    WireDecoder decoder(chain, opts.faults);
    int64_t received = 0;
    bool stalled = false;
    const int64_t stall_after = opts.faults.stall_on_signal && !stall_armed ? -1 : opts.faults.stall_after;
    // A slow server: bytes taken in pieces of a fiftieth of a second, each
    // piece when its time has come.
    const auto client_start = std::chrono::steady_clock::now();
    size_t piece = opts.bytes_per_second > 0
                       ? static_cast<size_t>(std::clamp<int64_t>(opts.bytes_per_second / 50, 1, 1 << 16))
                       : buf.size();
    // A TCK cap: pieces of about a fiftieth of a second of clocks (a clock
    // takes two bytes at least), each piece's replies held back until its
    // clocks' time is over.
    if (opts.tck_rate > 0)
      piece = std::min(piece, static_cast<size_t>(std::clamp<int64_t>(opts.tck_rate / 25, 2, 1 << 16)));
    auto tck_free = client_start;  // when the clocks taken so far are paid for
    auto last_byte = client_start;  // when the last byte came
    auto stalled_at_time = client_start;  // when the stall began
    // When the last megabyte before the stall began to come: the pace the
    // client saw last.
    const int64_t last_mb_from = stall_after >= 0 ? std::max<int64_t>(0, stall_after - 1000000) : -1;
    auto last_mb_time = client_start;
    bool last_mb_seen = last_mb_from == 0;
    for (;;) {
      if (opts.bytes_per_second > 0)
        std::this_thread::sleep_until(client_start + std::chrono::microseconds(received * 1000000 / opts.bytes_per_second));
      int w = time_left_ms();
      if (w == 0) break;
      pollfd cp{fd, POLLIN, 0};
      int pr = poll(&cp, 1, w);
      if (pr < 0 && errno != EINTR) break;
      if (pr <= 0) continue;
      ssize_t k = recv(fd, buf.data(), piece, 0);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) break;
      last_byte = std::chrono::steady_clock::now();
      if (!last_mb_seen && last_mb_from >= 0 && received + k >= last_mb_from) {
        last_mb_seen = true;
        last_mb_time = last_byte;
      }
      size_t n = static_cast<size_t>(k);
      bool drop = false;
      if (opts.faults.drop_after >= 0 && received + k >= opts.faults.drop_after) {
        n = static_cast<size_t>(opts.faults.drop_after - received);
        drop = true;
      }
      if (!stalled && stall_after >= 0 && received + static_cast<int64_t>(n) >= stall_after) {
        n = static_cast<size_t>(stall_after - received);
        stalled = true;
        stalled_at_time = last_byte;
        replies.clear();
        decoder.Feed(buf.data(), n, replies);
        SendAll(fd, replies);
        replies.clear();
        received += k;
        continue;
      }
      received += k;
      if (stalled) continue;
      replies.clear();
      const uint64_t tcks_before = chain.tck_count();
      const auto fed_at = std::chrono::steady_clock::now();
      bool go_on = decoder.Feed(buf.data(), n, replies);
      if (opts.tck_rate > 0) {
        const uint64_t k = chain.tck_count() - tcks_before;
        if (k > 0) {
          // Idle time earns at most one piece of credit (the turn of the
          // loop between pieces is not idle time).
          tck_free = std::max(tck_free, fed_at - std::chrono::milliseconds(20)) +
                     std::chrono::nanoseconds(static_cast<int64_t>(k * 1000000000ull / static_cast<uint64_t>(opts.tck_rate)));
          std::this_thread::sleep_until(tck_free);
        }
      }
      if (!replies.empty() && !SendAll(fd, replies)) break;
      if (drop || !go_on) break;
    }
    close(fd);
    if (!opts.client_log.empty()) {
      if (FILE* f = fopen(opts.client_log.c_str(), "a")) {
        fprintf(f, "bytes %lld replies %llu", static_cast<long long>(received),
                static_cast<unsigned long long>(decoder.replies()));
        if (stalled)
          fprintf(f, " stalled-at %lld after-stall %lld last-byte-ms %lld stall-ms %lld last-mb-us %lld",
                  static_cast<long long>(stall_after), static_cast<long long>(received - stall_after),
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now() - last_byte)
                                             .count()),
                  static_cast<long long>(
                      std::chrono::duration_cast<std::chrono::milliseconds>(stalled_at_time - client_start).count()),
                  static_cast<long long>(
                      std::chrono::duration_cast<std::chrono::microseconds>(stalled_at_time - last_mb_time).count()));
        fputs("\n", f);
        fclose(f);
      }
    }
    if (opts.client_left) opts.client_left();
    if (opts.debug) fprintf(stderr, "probehost: client left after %lld bytes\n", static_cast<long long>(received));
    if (!opts.flash_dump.empty()) {
      std::string why;
      if (!chain.DumpFlash(opts.flash_dump, why)) fprintf(stderr, "probehost: %s\n", why.c_str());
    }
    if (opts.once) break;
  }
  close(lfd);
  return 0;
}

}  // namespace probehost
