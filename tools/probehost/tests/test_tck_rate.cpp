// probehost's TCK-rate cap, seen from a raw wire client.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "probehost_start.h"
#include "platform/process.h"
#include "test_support.h"

namespace {

// Raw wire client: `clocks` TCK cycles (TMS and TDI low), then one TDO read;
// the time until its reply comes back.  -1 ms on a socket failure.
std::chrono::milliseconds ClockAndRead(int port, size_t clocks, std::chrono::milliseconds idle_first = {}) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) close(fd);
    return std::chrono::milliseconds(-1);
  }
  std::this_thread::sleep_for(idle_first);
  std::string wire;
  wire.reserve(clocks * 2 + 1);
  for (size_t i = 0; i < clocks; ++i) wire += "04";
  wire += 'R';
  const auto t0 = std::chrono::steady_clock::now();
  bool ok = true;
  for (size_t off = 0; ok && off < wire.size();) {
    const ssize_t k = send(fd, wire.data() + off, wire.size() - off, MSG_NOSIGNAL);
    ok = k > 0;
    if (ok) off += static_cast<size_t>(k);
  }
  char reply = 0;
  ok = ok && recv(fd, &reply, 1, 0) == 1 && (reply == '0' || reply == '1');
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  close(fd);
  return ok ? took : std::chrono::milliseconds(-1);
}

// --tck-rate caps the clock: 1,000,000 TCK at 500000 a second take 2 s
// (within 10 %), and a pause before a burst earns the burst no head start.
TEST(ProbehostTckRate, CapsTheClock) {
  qn_platform::ChildProcess ph;
  const int port = qn_test::StartProbehost(
      ph, {qn_test::StageBin("probehost").string(), "-r", "-f", "1", "--max-seconds", "60", "--tck-rate", "500000"});
  ASSERT_NE(port, 0);
  const auto two_seconds = ClockAndRead(port, 1000000);
  EXPECT_GE(two_seconds.count(), 1800);
  EXPECT_LE(two_seconds.count(), 2200);
  const auto after_idle = ClockAndRead(port, 250000, std::chrono::milliseconds(1000));
  EXPECT_GE(after_idle.count(), 450);
  EXPECT_LE(after_idle.count(), 700);

  // The option's value is checked.
  for (const char* bad : {"0", "-5", "x"})
    EXPECT_EQ(qn_platform::RunChildProcess({qn_test::StageBin("probehost").string(), "-s", "1", "--tck-rate", bad}),
              1)
        << bad;
  ph.Kill(9);
  ph.Wait(5000);
}

}  // namespace
