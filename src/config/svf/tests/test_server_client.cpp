// Client side of the hardware-server protocol, host settings and the
// console progress bar, against a small recording server on 127.0.0.1.
#include <algorithm>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/svf/cable_link.h"
#include "config/svf/host_settings.h"
#include "config/svf/progress.h"
#include "config/svf/server_client.h"
#include "config/svf/stop_flag.h"
#include "config/svf/svf2vec.h"
#include "test_support.h"

namespace {

// Accepts one client, records what it sends and answers each 'R' with the
// next byte of `answers` (then '0'); ends by itself after a few seconds.
class RecordingServer {
 public:
  explicit RecordingServer(std::string answers = "", bool close_at_first_read = false)
      : answers_(std::move(answers)), close_at_read_(close_at_first_read) {
    lfd_ = qn_test::ListenLoopback(&port_, 1);
    thread_ = std::thread([this] { Run(); });
  }
  ~RecordingServer() {
    stop_ = true;
    thread_.join();
    close(lfd_);
  }
  uint16_t port() const { return static_cast<uint16_t>(port_); }
  std::string received() {
    std::lock_guard<std::mutex> l(m_);
    return got_;
  }
  // Waits until n bytes arrived (bounded).
  bool WaitBytes(size_t n) {
    for (int i = 0; i < 2000; ++i) {
      if (received().size() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  void Run() {
    pollfd p{lfd_, POLLIN, 0};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int fd = -1;
    while (!stop_ && fd < 0 && std::chrono::steady_clock::now() < end)
      if (poll(&p, 1, 20) > 0) fd = accept(lfd_, nullptr, nullptr);
    size_t next = 0;
    char buf[65536];
    while (fd >= 0 && !stop_ && std::chrono::steady_clock::now() < end) {
      pollfd c{fd, POLLIN, 0};
      if (poll(&c, 1, 20) <= 0) continue;
      ssize_t k = recv(fd, buf, sizeof buf, 0);
      if (k <= 0) break;
      std::string reply;
      bool quit = false;
      for (ssize_t i = 0; i < k; ++i) {
        if (buf[i] != 'R') continue;
        if (close_at_read_) quit = true;
        if (long_first_ && next == 0) {
          reply += answers_;  // every answer at the first read
          next = answers_.size();
        } else if (next < answers_.size()) {
          reply += answers_[next++];
        } else {
          reply += '0';
        }
      }
      {
        std::lock_guard<std::mutex> l(m_);
        got_.append(buf, static_cast<size_t>(k));
      }
      if (quit) break;
      if (!reply.empty()) send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    }
    if (fd >= 0) close(fd);
  }

 public:
  bool long_first_ = false;

 private:
  std::string answers_;
  bool close_at_read_;
  int port_ = 0;
  int lfd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex m_;
  std::string got_;
};

struct ClientGuard {
  ClientGuard() { ServerStartup(); }
  ~ClientGuard() {
    ServerCloseSocket();
    ServerShutdown();
  }
};

std::string Queued() { return std::string(reinterpret_cast<const char*>(ServerSendData()), ServerSendFill()); }

TEST(ServerClient, PinBytesAndReadOrder) {
  struct Case {
    bool tck, tms, tdi, read;
    const char* bytes;
  } cases[] = {
      {false, false, false, false, "0"}, {true, true, true, false, "7"}, {false, true, false, true, "2R"},
      {true, false, true, true, "R5"},   {true, false, false, false, "4"}, {false, false, true, false, "1"},
  };
  ClientGuard g;
  for (const Case& c : cases) {
    ServerCloseSocket();
    ASSERT_TRUE(ServerQueueCycle(c.tck, c.tms, c.tdi, c.read, false));
    EXPECT_EQ(Queued(), c.bytes) << c.tck << c.tms << c.tdi << c.read;
    EXPECT_EQ(ServerPendingReads(), c.read ? 1u : 0u);
  }
}

// The block encoder writes what two ServerQueueCycle calls per cycle byte
// write: every byte value, after a mode byte, and across the flushes of a
// buffer that fills up on the way.
TEST(ServerClient, BlockEncoderWritesThePhaseEncodersBytes) {
  auto per_phase = [](const std::vector<uint8_t>& block, bool mode_before, uint64_t& reads) {
    std::string wire;
    ServerCloseSocket();
    if (mode_before) ServerQueueCycle(false, false, false, false, true);
    const size_t skip = ServerSendFill();
    for (uint8_t c : block) {
      ServerQueueCycle(c & 4, c & 1, c & 2, false, false);
      ServerQueueCycle(c & 0x40, c & 0x10, c & 0x20, c & 8, false);
    }
    wire = Queued().substr(skip);
    reads = ServerPendingReads();
    return wire;
  };
  std::vector<uint8_t> every(256);
  for (int i = 0; i < 256; ++i) every[i] = static_cast<uint8_t>(i);
  ClientGuard g;
  for (bool mode_before : {false, true}) {
    uint64_t want_reads = 0, reads = 0;
    const std::string want = per_phase(every, mode_before, want_reads);
    ServerCloseSocket();
    if (mode_before) ServerQueueCycle(false, false, false, false, true);
    const size_t skip = ServerSendFill();
    ASSERT_TRUE(ServerQueueCycles(every.data(), every.size(), &reads));
    EXPECT_EQ(Queued().substr(skip), want) << mode_before;
    EXPECT_EQ(reads, want_reads);
    EXPECT_EQ(ServerPendingReads(), 0u);
  }

  // 40000 cycles, about 100 KB on the wire: the same byte stream arrives.
  std::vector<uint8_t> block(40000);
  uint32_t seed = 7;
  for (auto& c : block) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<uint8_t>(seed >> 16);
  }
  std::string streams[2];
  for (int way = 0; way < 2; ++way) {
    RecordingServer server;
    ClientGuard g2;
    ASSERT_TRUE(ServerConnect("127.0.0.1", server.port(), 100));
    for (size_t prefill = 0; prefill < 40900; ++prefill) ServerQueueCycle(prefill & 1, false, false, false, false);
    uint64_t reads = 0;
    if (way == 0) {
      for (uint8_t c : block) {
        ServerQueueCycle(c & 4, c & 1, c & 2, false, false);
        ServerQueueCycle(c & 0x40, c & 0x10, c & 0x20, c & 8, false);
      }
    } else {
      ASSERT_TRUE(ServerQueueCycles(block.data(), block.size(), &reads));
    }
    ASSERT_TRUE(ServerFlush());
    size_t expected = 40900;
    for (uint8_t c : block) expected += (c & 8) ? 3 : 2;
    // Take every reply before closing: a socket closed with replies unread
    // resets the connection, and the server may lose bytes it had not read.
    uint64_t want = way == 0 ? ServerPendingReads() : reads;
    if (way == 0) ServerForgetReads();
    std::vector<uint8_t> replies(4096);
    while (want > 0) {
      const uint64_t n = std::min<uint64_t>(want, replies.size());
      uint64_t got = 0;
      ASSERT_TRUE(ServerReceiveReplies(replies.data(), n, &got));
      ASSERT_EQ(got, n);
      want -= n;
    }
    ServerCloseSocket();
    ASSERT_TRUE(server.WaitBytes(expected));
    streams[way] = server.received();
    EXPECT_EQ(streams[way].size(), expected);
  }
  EXPECT_EQ(streams[0], streams[1]);
}

// A play ends on an answered read that was the last byte sent: a block
// without reads is answered at its own lone read and ends there; a block
// whose read is followed by more cycles gets one more read round trip.
// Every block sent before the last needs its round trip all the same.
TEST(ServerClient, APlayEndsOnItsLastAnsweredRead) {
  const uint8_t write_only[] = {0x44, 0x55, 0x66};
  const uint8_t read_inside[] = {0x44, 0x44 | kCycleRead, 0x55};
  struct Case {
    const char* name;
    std::vector<const uint8_t*> blocks;
    size_t reads;  // 'R' bytes the server gets in all
  } cases[] = {
      {"write only", {write_only}, 1},
      {"a read, then cycles", {read_inside}, 2},
      {"write only after a read", {read_inside, write_only}, 2},
      {"two write-only blocks", {write_only, write_only}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingServer server("1");
    ASSERT_TRUE(SetServerHost("127.0.0.1:" + std::to_string(server.port())));
    std::unique_ptr<CableLink> link;
    ASSERT_EQ(OpenCableLink(LinkRequest{}, link), LinkOpen::kOpen);
    link->Begin();
    uint8_t tdo[3] = {};
    for (const uint8_t* pins : c.blocks) {
      const LinkBlock b{pins, 3, 0, tdo};
      ASSERT_TRUE(link->Send(b));
      ASSERT_TRUE(link->Receive(b));
      if (pins == read_inside) EXPECT_EQ(tdo[1] & 1, 1);
    }
    EXPECT_TRUE(link->Finish());
    const std::string wire = server.received();
    EXPECT_EQ(static_cast<size_t>(std::count(wire.begin(), wire.end(), 'R')), c.reads) << wire;
    EXPECT_EQ(wire.back(), 'R') << wire;
    link.reset();
    ClearServerHost();
  }
}

// A run of write-only blocks is not waited for block by block: the link
// takes their lone reads' replies a few times in a long run and once at
// its end.  Blocks with reads get their own replies, in order, whatever
// runs of lone reads come before them.
TEST(ServerClient, WriteOnlyRunsAreNotWaitedForBlockByBlock) {
  std::vector<uint8_t> quiet(kBlockCycles, 0x44), reading(kBlockCycles, 0x44);
  for (size_t i = 0; i < kBlockCycles; i += 16) reading[i] |= kCycleRead;  // 256 reads a block
  struct Case {
    const char* name;
    size_t blocks;
    size_t read_every;  // every n-th block has reads (0: none)
    size_t reads;       // 'R' bytes the server gets in all
    uint64_t most_receives;  // (a block with reads waits for its replies)
  } cases[] = {
      {"3000 write-only blocks (24 MB)", 3000, 0, 3000, 40},
      {"a block with reads, then 2999 write-only", 3000, 3000, 256 + 2999, 50},
      // The last block's read is followed by cycles: one more round trip.
      {"40 blocks with reads", 40, 1, 40 * 256 + 1, UINT64_MAX},
      {"reads in every tenth of 300 blocks", 300, 10, 30 * 256 + 270, UINT64_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The server's answers, one per 'R' in order: '0' and '1' by turns of
    // three, so that a reply taken out of its place shows.
    std::string answers(c.reads, '0');
    for (size_t i = 0; i < answers.size(); ++i) answers[i] = (i / 3) % 2 ? '1' : '0';
    RecordingServer server(answers);
    ASSERT_TRUE(SetServerHost("127.0.0.1:" + std::to_string(server.port())));
    std::unique_ptr<CableLink> link;
    ASSERT_EQ(OpenCableLink(LinkRequest{}, link), LinkOpen::kOpen);
    link->Begin();
    std::vector<uint8_t> tdo(kBlockCycles);
    size_t r = 0;  // the index of the next 'R'
    bool order_kept = true;
    for (size_t k = 0; k < c.blocks; ++k) {
      const bool reads = c.read_every && k % c.read_every == 0;
      const LinkBlock b{reads ? reading.data() : quiet.data(), kBlockCycles, 0, tdo.data()};
      ASSERT_TRUE(link->Send(b));
      ASSERT_TRUE(link->Receive(b));
      if (!reads) {
        ++r;  // its lone read
        continue;
      }
      for (size_t i = 0; i < kBlockCycles; i += 16) order_kept &= (tdo[i] & 1) == (answers[r++] == '1');
    }
    EXPECT_TRUE(order_kept);
    EXPECT_TRUE(link->Finish());
    EXPECT_LE(ServerReceiveCalls(), c.most_receives);
    link.reset();
    ClearServerHost();
    const std::string wire = server.received();
    EXPECT_EQ(static_cast<size_t>(std::count(wire.begin(), wire.end(), 'R')), c.reads);
  }
}

TEST(ServerClient, BufferFlushesAtTheLastFourBytes) {
  for (size_t prefill : {size_t(40955), size_t(40956)}) {
    RecordingServer server;
    ClientGuard g;
    ASSERT_TRUE(ServerConnect("127.0.0.1", server.port(), 100));
    for (size_t i = 0; i < prefill; ++i) ServerQueueCycle(i & 1, false, false, false, false);
    ASSERT_EQ(ServerSendFill(), prefill);
    ASSERT_TRUE(ServerQueueCycle(true, true, true, false, false));
    if (prefill == 40956) {
      EXPECT_EQ(ServerSendFill(), 1u);
      ASSERT_TRUE(server.WaitBytes(40956));
      EXPECT_EQ(server.received().size(), 40956u);
    } else {
      EXPECT_EQ(ServerSendFill(), 40956u);
      EXPECT_TRUE(server.received().empty());
    }
    ASSERT_TRUE(ServerFlush());
    ASSERT_TRUE(server.WaitBytes(prefill + 1));
    EXPECT_EQ(server.received().back(), '7');
  }
}

TEST(ServerClient, SetSpeedTexts) {
  struct Case {
    uint32_t hz;
    bool ok;
    const char* sent;
  } cases[] = {{1000000, true, "S0"}, {20000000, true, "S<"}, {15000000, true, "S;"}, {12000000, true, "S:"},
               {1000, false, ""}};
  for (const Case& c : cases) {
    RecordingServer server;
    ClientGuard g;
    ASSERT_TRUE(ServerConnect("127.0.0.1", server.port(), 100));
    EXPECT_EQ(ServerSetSpeed(c.hz), c.ok);
    if (c.ok) {
      ASSERT_TRUE(server.WaitBytes(2));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(server.received(), c.sent);
  }
  struct Rate {
    uint32_t setting, hz;
  } rates[] = {{0, 75000}, {5, 1000000}, {6, 2000000}, {12, 20000000}, {13, 1000000}, {255, 1000000}, {0x102, 250000}};
  for (const Rate& r : rates) EXPECT_EQ(SpeedIndexToHz(r.setting), r.hz) << r.setting;
}

TEST(ServerClient, ConnectAndReadEdgeCases) {
  RecordingServer server("1");
  ClientGuard g;
  ASSERT_TRUE(ServerConnect("127.0.0.1", server.port(), 500));
  EXPECT_FALSE(ServerConnect("127.0.0.1", server.port(), 500));  // keeps the first connection
  EXPECT_TRUE(ServerIsConnected());

  uint8_t dest[4] = {0};
  uint64_t got = 99;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(ServerReadTdo(dest, sizeof dest, &got));  // nothing asked: no wait
  EXPECT_EQ(got, 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));

  ServerQueueCycle(false, false, false, true, false);
  EXPECT_TRUE(ServerReadTdo(dest, sizeof dest, &got));
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(dest[0], '1');
}

TEST(ServerClient, SurplusRepliesAreCountedButNotCopiedPastTheDestination) {
  RecordingServer server(std::string(300, '1'));
  server.long_first_ = true;
  ClientGuard g;
  ASSERT_TRUE(ServerConnect("127.0.0.1", server.port(), 500));
  uint8_t area[16];
  memset(area, 0xEE, sizeof area);
  ServerQueueCycle(false, false, false, true, false);
  uint64_t got = 0;
  ASSERT_TRUE(ServerReadTdo(area, 8, &got));
  EXPECT_GT(got, 1u);
  for (int i = 8; i < 16; ++i) EXPECT_EQ(area[i], 0xEE) << i;
}

// Replies that have already come are taken with one receive, after one
// poll at most and no look at the socket's queues, whether a lead of lone
// reads' replies comes before them or not.
TEST(ServerClient, RepliesThatHaveComeAreTakenWithoutAWait) {
  struct Case {
    uint64_t lead, want;
  } cases[] = {{0, 6}, {5, 6}, {40, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE("lead " + std::to_string(c.lead) + ", want " + std::to_string(c.want));
    std::string answers(c.lead, '0');
    answers += std::string(c.want, '1');
    RecordingServer server(answers);
    ClientGuard g;
    ASSERT_TRUE(ServerConnect("127.0.0.1", server.port(), 500));
    for (uint64_t i = 0; i < c.lead + c.want; ++i) ServerQueueRead();
    ASSERT_TRUE(ServerFlush());
    ASSERT_TRUE(server.WaitBytes(c.lead + c.want));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the answers, sent as the bytes came
    const uint64_t looks = ServerSocketLooks(), receives = ServerReceiveCalls();
    std::vector<uint8_t> dest(c.want, 0);
    uint64_t got = 0;
    ASSERT_TRUE(ServerReceiveAfter(c.lead, dest.data(), c.want, &got));
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(std::string(dest.begin(), dest.end()), std::string(c.want, '1'));
    EXPECT_LE(ServerSocketLooks() - looks, 1u);
    EXPECT_EQ(ServerReceiveCalls() - receives, 1u);
  }
}

TEST(ServerClient, DeadOrSilentServerEndsWithinTheBoundedWait) {
  {
    RecordingServer server("", /*close_at_first_read=*/true);
    ClientGuard g;
    ASSERT_TRUE(ServerConnect("127.0.0.1", server.port(), 2000));
    ServerQueueCycle(false, false, false, true, false);
    uint8_t dest[8];
    uint64_t got = 0;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(ServerReadTdo(dest, sizeof dest, &got));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
  }
  {
    // A server that accepts and never answers: the rounds bound the wait.
    int port = 0;
    const int lfd = qn_test::ListenLoopback(&port, 1);
    ASSERT_GE(lfd, 0);
    ClientGuard g;
    ASSERT_TRUE(ServerConnect("127.0.0.1", static_cast<uint16_t>(port), 100));
    ServerQueueCycle(false, false, false, true, false);
    uint8_t dest[8];
    uint64_t got = 7;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(ServerReadTdo(dest, sizeof dest, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    close(lfd);
  }
  {
    ClientGuard g;
    const qn_test::RefusingPort nobody;
    EXPECT_FALSE(ServerConnect("127.0.0.1", static_cast<uint16_t>(nobody.port()), 100));
  }
}

// Answers the reads of one client one at a time, `gap_ms` apart, and
// after `answers` replies no more.
class TricklingServer {
 public:
  TricklingServer(int gap_ms, int answers) : gap_ms_(gap_ms), answers_(answers) {
    lfd_ = qn_test::ListenLoopback(&port_, 1);
    thread_ = std::thread([this] { Run(); });
  }
  ~TricklingServer() {
    stop_ = true;
    thread_.join();
    close(lfd_);
  }
  uint16_t port() const { return static_cast<uint16_t>(port_); }

 private:
  void Run() {
    pollfd p{lfd_, POLLIN, 0};
    int fd = -1;
    while (!stop_ && fd < 0)
      if (poll(&p, 1, 20) > 0) fd = accept(lfd_, nullptr, nullptr);
    int asked = 0, sent = 0;
    char buf[4096];
    while (fd >= 0 && !stop_) {
      pollfd c{fd, POLLIN, 0};
      if (poll(&c, 1, gap_ms_) > 0) {
        const ssize_t k = recv(fd, buf, sizeof buf, 0);
        if (k <= 0) break;
        asked += static_cast<int>(std::count(buf, buf + k, 'R'));
        continue;
      }
      if (sent < asked && sent < answers_) {
        send(fd, "1", 1, MSG_NOSIGNAL);
        ++sent;
      }
    }
    if (fd >= 0) close(fd);
  }

  int gap_ms_, answers_;
  int port_ = 0;
  int lfd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The wait for replies measures a server that stopped moving, not the time
// to the last reply: a server that keeps answering is waited for however
// long it takes; one that falls silent ends the wait one limit after its
// last reply; a stop request ends it at once.
TEST(ServerClient, RepliesAreAwaitedWhileTheServerMoves) {
  struct Case {
    const char* name;
    int gap_ms, answers, rounds;
    bool stop;
    uint64_t got;
    bool silent;
    int at_least_ms, below_ms;
  } cases[] = {
      {"slow but moving", 40, 20, 200, false, 20, false, 700, 5000},
      {"silent after five", 40, 5, 200, false, 5, true, 350, 2000},
      {"stopped", 40, 0, 20000, true, 0, false, 150, 1000},
  };
  for (const Case& c : cases) {
    TricklingServer server(c.gap_ms, c.answers);
    ClientGuard g;
    ASSERT_TRUE(ServerConnect("127.0.0.1", server.port(), c.rounds)) << c.name;
    EXPECT_EQ(ServerSilenceLimitMs(), c.rounds) << c.name;
    for (int i = 0; i < 20; ++i) ServerQueueCycle(false, false, false, true, false);
    ServerForgetReads();
    ASSERT_TRUE(ServerFlush());
    std::thread stopper;
    if (c.stop)
      stopper = std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        RequestStop();
      });
    uint8_t dest[20];
    uint64_t got = 99;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(ServerReceiveReplies(dest, 20, &got)) << c.name;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    if (stopper.joinable()) stopper.join();
    EXPECT_EQ(got, c.got) << c.name;
    EXPECT_EQ(ServerWentSilent(), c.silent) << c.name;
    EXPECT_GE(ms.count(), c.at_least_ms) << c.name;
    EXPECT_LT(ms.count(), c.below_ms) << c.name;
    ClearStopRequest();
  }
}

// Takes the bytes of one client in pieces of `piece` bytes `gap_ms` apart
// and answers nothing; after `stop_after` bytes it takes no more.
class DrainingServer {
 public:
  DrainingServer(size_t piece, int gap_ms, size_t stop_after)
      : piece_(piece), gap_ms_(gap_ms), stop_after_(stop_after) {
    lfd_ = qn_test::ListenLoopback(&port_, 1);
    thread_ = std::thread([this] { Run(); });
  }
  ~DrainingServer() {
    stop_ = true;
    thread_.join();
    close(lfd_);
  }
  uint16_t port() const { return static_cast<uint16_t>(port_); }
  size_t taken() const { return taken_; }

 private:
  void Run() {
    pollfd p{lfd_, POLLIN, 0};
    int fd = -1;
    while (!stop_ && fd < 0)
      if (poll(&p, 1, 20) > 0) fd = accept(lfd_, nullptr, nullptr);
    std::vector<char> buf(piece_);
    while (fd >= 0 && !stop_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms_));
      if (taken_ >= stop_after_) continue;
      const ssize_t k = recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
      if (k == 0) break;
      if (k > 0) taken_ += static_cast<size_t>(k);
    }
    if (fd >= 0) close(fd);
  }

  size_t piece_;
  int gap_ms_;
  size_t stop_after_;
  int port_ = 0;
  int lfd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> taken_{0};
  std::thread thread_;
};

// A send into a full socket waits while the server takes bytes, however
// long the kernel's buffers take to drain (8 MB into a server of about 3 MB
// a second: the socket stays full for longer than the 0.2 s limit); one
// that stops taking them ends the send one limit after the last byte it
// took, as a stall (the flushes after it do not clear that).
TEST(ServerClient, ASendWaitsWhileTheServerTakesBytes) {
  struct Case {
    const char* name;
    size_t stop_after;
    bool ok;
  } cases[] = {
      {"takes on", SIZE_MAX, true},
      {"stops taking after 1 MB", 1u << 20, false},
  };
  std::vector<uint8_t> cycles(1u << 20, 0x44);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrainingServer server(32768, 10, c.stop_after);
    ClientGuard g;
    ASSERT_TRUE(ServerConnect("127.0.0.1", server.port(), 200));
    bool ok = true;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 8 && ok; ++i) {
      uint64_t reads = 0;
      ok = ServerQueueCycles(cycles.data(), cycles.size() / 2, &reads) && ServerFlush();  // 1 MB
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(ServerWentSilent(), !c.ok);
    // Stopped: a limit after the server's last byte (at about 0.35 s).
    if (!c.ok) EXPECT_LT(s, 1.0);
    ServerCloseSocket();
  }
}

// The tests' ports: a port a test keeps for "nothing listens there" stays
// refused and cannot become the server of a test running beside (a port
// that was only free a moment ago did, and a client expecting a refusal
// then held that server, which serves one client at a time, for seconds);
// a port chosen for a server the test starts itself lies below the range
// the kernel gives servers bound to port 0.
TEST(ServerClient, TestPortsNeverMeetAnotherTestsServer) {
  const qn_test::RefusingPort nobody;
  ASSERT_NE(nobody.port(), 0);
  int taken = 0;
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(nobody.port()));
  EXPECT_NE(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << "another server took the kept port";
  close(s);
  ClientGuard g;
  EXPECT_FALSE(ServerConnect("127.0.0.1", static_cast<uint16_t>(nobody.port()), 10));
  const int lfd = qn_test::ListenLoopback(&taken);
  ASSERT_GE(lfd, 0);
  close(lfd);
  for (int i = 0; i < 20; ++i) {
    const int chosen = qn_test::FreeLoopbackPort();
    EXPECT_GT(chosen, 1023);
    EXPECT_LT(chosen, taken) << "a chosen port lies in the range the kernel gives";
  }
}

TEST(HostSettings, HostTexts) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    uint16_t port;
  } cases[] = {
      {"10.0.0.5:6000", true, "10.0.0.5", 6000}, {"10.0.0.5", true, "10.0.0.5", 6000},
      {"10.0.0.5:", true, "10.0.0.5", 5555},     {"10.0.0.5:6001", true, "10.0.0.5", 6001},
      {"10.0.0.5:abc", true, "10.0.0.5", 5555},  {"h:+7:9", true, "h", 7},
      {"", false, "h", 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SetServerHost(c.text), c.ok) << c.text;
    EXPECT_EQ(GetServerHost(), c.host) << c.text;
    EXPECT_EQ(GetServerPort(), c.port) << c.text;
  }
  struct Kind {
    const char* host;
    int kind;
  } kinds[] = {{"127.8.9.10", 0}, {"::1", 0}, {"127.0.0.1", 0}, {"192.168.1.1", 1}, {"10.1.1.1", 1},
               {"fe80::1", 1},    {"localhost", 2}, {"", 2}};
  for (const Kind& k : kinds) EXPECT_EQ(ClassifyServerHost(k.host, 5555), k.kind) << k.host;
  ClearServerHost();
  SetServerPort(5555);
}

TEST(HostSettings, ServerCommandLine) {
  qn_test::TempDir dir;
  SetProgramDirOverride(dir.path().string());
  SetServerPort(5555);
  LoggingOption = true;
  auto argv = ServerCommandLine(1, "-x 2");
  LoggingOption = false;
  std::vector<std::string> want{(dir.path() / "probehost").string(), "-r", "-f", "1", "-x", "2", "-d", "-s", "5555"};
  EXPECT_EQ(argv, want);
  EXPECT_EQ(ServerCommandLine(1, ""), (std::vector<std::string>{want[0], "-r", "-f", "1", "-s", "5555"}));
  EXPECT_EQ(StartServerProcess(1, ""), 1);  // no program file here
  std::vector<std::string> cables;
  EXPECT_FALSE(ListServerCables(cables));
  SetProgramDirOverride("");
}

TEST(HostSettings, ProbehostConfig) {
  qn_test::TempDir dir;
  struct Case {
    const char* text;
    const char* given_args;
    const char* host;
    uint16_t port;
    const char* args;
  } cases[] = {
      // A "commands:" line gives the server's arguments and names no host.
      {"// note\n192.168.0.7:5000\nCOMMANDS: -v\n", "", "192.168.0.7", 5000, "-v"},
      {"# c\n\\ c\nCOMMANDS: -v\n  192.168.0.8:5001  \n", "", "192.168.0.8", 5001, "-v"},
      {"192.168.0.9:5002\ncommands: -v\n", "-q", "192.168.0.9", 5002, "-q"},
      {"\n\n", "", "", 5555, ""},
  };
  for (const Case& c : cases) {
    ClearServerHost();
    SetServerPort(5555);
    qn_test::WriteFile(dir / "probehost.config", c.text);
    std::string args = c.given_args;
    ReadProbehostConfig(dir.path().string(), args);
    EXPECT_EQ(GetServerHost(), c.host) << c.text;
    EXPECT_EQ(GetServerPort(), c.port) << c.text;
    EXPECT_EQ(args, c.args) << c.text;
  }
  ClearServerHost();
  SetServerPort(5555);
}

std::string RunBar(uint32_t total, uint32_t steps) {
  char* text = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&text, &len);
  ProgressBar bar;
  bar.out = f;
  bar.Start(total);
  for (uint32_t i = 0; i < steps; ++i) bar.Step();
  fclose(f);
  std::string s(text, len);
  free(text);
  return s;
}

TEST(ProgressBar, RulerAndStars) {
  EXPECT_EQ(RunBar(1000, 1000), "");
  EXPECT_EQ(RunBar(0, 1), "");
  const std::string s = RunBar(1001, 1001);
  const std::string head =
      "\n0%   10   20   30   40   50   60   70   80   90   100%\n|----|----|----|----|----|----|----|----|----|----|\n";
  ASSERT_EQ(s.substr(0, head.size()), head);
  EXPECT_EQ(s.substr(head.size()), std::string(51, '*') + "\n");
  // Steps past the scale (a count that came short of the play) leave the
  // bar full, never longer than its ruler.
  for (const auto& [total, steps] : std::vector<std::pair<uint32_t, uint32_t>>{{1001, 1002}, {1001, 4004}, {2000, 2500}})
    EXPECT_EQ(RunBar(total, steps).substr(head.size()), std::string(51, '*') + "\n") << total << " " << steps;
  ProgressBar bar;
  bar.out = nullptr;
  bar.enabled = false;
  bar.Start(0);
  EXPECT_EQ(bar.total, 1u);
  ProgressValue v;
  setProgressValue(v, 42);
  EXPECT_EQ(getProgressValue(v), 42);
}

}  // namespace
