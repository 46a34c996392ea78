// The cable link seen from the program's console: connect_cable and
// program_svf run in qn_commands_prompt against probehost on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <cstdio>

#include "loopback_wait.h"
#include "platform/process.h"
#include "probehost_start.h"
#include "test_support.h"

namespace {

constexpr const char* kChain =
    R"({"devices":[{"device":"a","idcode":"0x1234567f","registers":[{"instr":"0x02","length":16}]}]})";

// Reads the IDCODE that the device holds after reset and checks it.
std::string IdcodeSvf(const char* expected, int runtest = 10) {
  return std::string("TRST OFF;\nENDIR IDLE;\nENDDR IDLE;\nSTATE RESET;\nSTATE IDLE;\n"
                     "SIR 8 TDI (02);\nSDR 16 TDI (a5a5);\nSDR 16 TDI (0000) TDO (a5a5) MASK (ffff);\n"
                     "STATE RESET;\nSTATE IDLE;\nSDR 32 TDI (00000000) TDO (") +
         expected + ") MASK (ffffffff);\nRUNTEST " + std::to_string(runtest) + " TCK;\n";
}

class LinkConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = qn_test::StageBin("qn_commands_prompt");
    if (!std::filesystem::exists(program_) || !std::filesystem::exists(qn_test::StageBin("probehost")))
      GTEST_SKIP() << "programs not built";
    opts_.cwd = dir_.path();
    opts_.env["ZR_ROOT"] = qn_test::StageDir().string();
    opts_.env["HOME"] = dir_.path().string();
    opts_.timeout_ms = 60000;
    qn_test::WriteFile(dir_ / "chain.json", kChain);
  }
  void TearDown() override { StopServer(); }

  void StartServer() {
    port_ = 0;
    server_ = std::make_unique<qn_platform::ChildProcess>();
    ASSERT_TRUE((port_ = qn_test::StartProbehost(
                     *server_, {qn_test::StageBin("probehost").string(), "-r", "-f", "1", "-s", std::to_string(port_),
                                "--chain", (dir_ / "chain.json").string(), "--scan-log", (dir_ / "scan.log").string(),
                                "--max-seconds", "120"})) != 0);
    ASSERT_TRUE(qn_test::WaitListening(port_));
  }
  void StopServer() {
    if (!server_) return;
    server_->Kill(9);
    server_->Wait(5000);
    server_.reset();
  }
  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }

  qn_test::RunResult Shell(const std::string& input) {
    opts_.stdin_text = input;
    return qn_test::RunProgram(program_, {"-log", (dir_ / "run.log").string()}, opts_);
  }

  std::filesystem::path program_;
  qn_test::TempDir dir_;
  qn_test::RunOptions opts_;
  std::unique_ptr<qn_platform::ChildProcess> server_;
  int port_ = 0;
};

bool Has(const std::string& text, const std::string& line) { return text.find(line) != std::string::npos; }

TEST_F(LinkConsole, ConnectReadIdcodeAndCompare) {
  StartServer();
  qn_test::WriteFile(dir_ / "id.svf", IdcodeSvf("1234567f"));
  // Bits 0 and 4 of the IDCODE differ from what the file expects.  The
  // RUNTEST makes the play longer than one block, so that the mismatches
  // fall in a full block and the total is reported.
  qn_test::WriteFile(dir_ / "wrong.svf", IdcodeSvf("1234566e", 6000));
  // Within a single short block the command fails without the total.
  qn_test::WriteFile(dir_ / "short.svf", IdcodeSvf("1234566e"));
  auto r = Shell("connect_cable -host_name " + Host() +
                 "\n"
                 "puts \"good=[catch {program_svf -svf id.svf -spd 6}]\"\n"
                 "puts \"wrong=[catch {program_svf -svf wrong.svf -spd 6}]\"\n"
                 "puts \"short=[catch {program_svf -svf short.svf -spd 6}]\"\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "good=0")) << r.out;
  EXPECT_TRUE(Has(r.out, "PRG-2505 : ProgramSvf:  program id.svf successfully")) << r.out;
  EXPECT_TRUE(Has(r.out, "wrong=1")) << r.out;
  EXPECT_TRUE(Has(r.out, "short=1")) << r.out;
  EXPECT_FALSE(Has(r.out, "program wrong.svf successfully")) << r.out;
  EXPECT_FALSE(Has(r.out, "program short.svf successfully")) << r.out;
  std::vector<std::string> errors;
  for (const auto& line : qn_test::SplitLines(r.out))
    if (line.rfind("PRG-9507", 0) == 0) errors.push_back(line);
  ASSERT_EQ(errors.size(), 4u) << r.out;
  for (const auto& e : errors) EXPECT_TRUE(Has(e, "read = 0x01   ref = 0x00")) << e;
  EXPECT_EQ(errors[0], errors[2]);
  EXPECT_EQ(errors[1], errors[3]);
  const auto total = r.out.find("PRG-9512 ERROR: Total error line : 2");
  EXPECT_NE(total, std::string::npos) << r.out;
  EXPECT_LT(total, r.out.find("short.svf")) << r.out;
  EXPECT_EQ(r.out.find("PRG-9512", total + 1), std::string::npos) << r.out;
  // Both plays reached the chain: the IDCODE scan was logged twice.
  const std::string log = qn_test::ReadFile(dir_ / "scan.log");
  size_t count = 0;
  for (const auto& line : qn_test::SplitLines(log))
    if (line == "DR 32 TDI 00000000 TDO 1234567f") ++count;
  EXPECT_EQ(count, 3u) << log;
}

TEST_F(LinkConsole, NothingListening) {
  port_ = qn_test::FreeLoopbackPort();
  const auto t0 = std::chrono::steady_clock::now();
  auto r = Shell("puts \"rc=[catch {connect_cable -host_name " + Host() + "}]\"\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "Connect server failed. Please check whether server is opened.")) << r.out;
  EXPECT_TRUE(Has(r.out, "rc=1")) << r.out;
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
}

TEST_F(LinkConsole, PortOutsideTheRangeIsNamedInTheCastMessage) {
  auto r = Shell("catch {connect_cable -host_name 127.0.0.1:99999}\nconnect_cable -current\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "PRG-8000 ERROR: host cast error: the port \"99999\" is not a number from 1 to 65535, "
                         "using default: 5555"))
      << r.out;
  EXPECT_FALSE(Has(r.out, "lexical")) << r.out;
  EXPECT_TRUE(Has(r.out, "host: 127.0.0.1, port: 5555")) << r.out;
}

TEST_F(LinkConsole, ServerKilledDuringThePlay) {
  StartServer();
  // Long enough to be still playing when the server goes away.
  qn_test::WriteFile(dir_ / "long.svf",
                     "STATE RESET;\nSTATE IDLE;\nSDR 32 TDI (00000000) TDO (1234567f);\nRUNTEST 30000000 TCK;\n"
                     "SDR 32 TDI (00000000) TDO (1234567f);\n");
  // Killed once the first scan has reached the chain.
  std::thread killer([this] {
    for (int i = 0; i < 3000 && qn_test::ReadFile(dir_ / "scan.log").empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    StopServer();
  });
  const auto t0 = std::chrono::steady_clock::now();
  auto r = Shell("connect_cable -host_name " + Host() +
                 "\n"
                 "puts \"rc=[catch {program_svf -svf long.svf -spd 6}]\"\n");
  const auto took = std::chrono::steady_clock::now() - t0;
  killer.join();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "rc=1")) << r.out;
  EXPECT_FALSE(Has(r.out, "successfully")) << r.out;
  EXPECT_LT(took, std::chrono::seconds(30));
  EXPECT_FALSE(Has(r.out, "PRG-9010")) << r.out;
  EXPECT_TRUE(Has(r.out, "PRG-8000 ERROR: transfer failed")) << r.out;
}

// A file of one scan, a RUNTEST of `runtest` TCK and a second scan.
std::string RunTestBetweenScans(uint64_t runtest) {
  return "SIR 8 TDI (06);\nRUNTEST " + std::to_string(runtest) + " TCK;\nSDR 32 TDI (00000000);\n";
}

// The numbers that follow `word` in the lines that begin with `prefix`.
std::vector<uint64_t> NumbersAfter(const std::string& text, const std::string& prefix, const std::string& word) {
  std::vector<uint64_t> out;
  for (const auto& line : qn_test::SplitLines(text)) {
    if (line.rfind(prefix, 0) != 0) continue;
    const size_t at = line.find(word);
    if (at != std::string::npos) out.push_back(std::stoull(line.substr(at + word.size())));
  }
  return out;
}

// A play whose RUNTEST takes it to 2^31 TCK or beyond is counted in 64 bits,
// not cut to the low 32 bits of its rows (which played nothing or only the
// first scan and reported success).  It is longer than one play carries:
// refused before its first block, with the TCK it reaches (the RUNTEST and
// the same clocks of the two scans), and nothing reaches the chain.
TEST_F(LinkConsole, PlayPastWhatOnePlayCarriesIsRefusedNotCut) {
  StartServer();
  const uint64_t runtests[] = {(uint64_t{1} << 31) - 1, uint64_t{1} << 31, (uint64_t{1} << 32) - 1};
  std::string script = "connect_cable -host_name " + Host() + "\n";
  for (const uint64_t n : runtests) {
    const std::string name = "r" + std::to_string(n) + ".svf";
    qn_test::WriteFile(dir_ / name, RunTestBetweenScans(n));
    script += "puts \"rc " + std::to_string(n) + "=[catch {program_svf -svf " + name + "}]\"\n";
  }
  const auto t0 = std::chrono::steady_clock::now();
  auto r = Shell(script);
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  for (const uint64_t n : runtests) EXPECT_TRUE(Has(r.out, "rc " + std::to_string(n) + "=1")) << r.out;
  EXPECT_FALSE(Has(r.out, "successfully")) << r.out;
  EXPECT_TRUE(Has(r.out, "more than the 2147483648 TCK that one play can carry; it is refused.")) << r.out;
  const std::vector<uint64_t> reached = NumbersAfter(r.out, "PRG-9532 ERROR: ", "the play reaches ");
  ASSERT_EQ(reached.size(), 3u) << r.out;
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(runtests[i]);
    EXPECT_GT(reached[i], runtests[i]);
    EXPECT_LT(reached[i] - runtests[i], 100u);
    EXPECT_EQ(reached[i] - runtests[i], reached[0] - runtests[0]);
  }
  EXPECT_EQ(qn_test::ReadFile(dir_ / "scan.log"), "");
  EXPECT_LT(took, std::chrono::seconds(30));
}

// A streamed file of more than 2^32 TCK (64 scans of 4 Mbit and two
// RUNTESTs of 2^32 - 1): its pins are made and dropped as it is read, so
// the program's peak memory stays within 24 MB of where it stood, below the
// 32 MB that the scans' bits alone take (counted in 32 bits, the play took
// a few rows, the rest of the file was made into memory and the command
// reported success); the play is refused as above.
TEST_F(LinkConsole, FileOfMoreThan2To32TckIsReadInFlatMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the peak under AddressSanitizer holds its quarantine of freed memory";
#elif defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the peak under ThreadSanitizer holds its shadow of every byte touched";
#endif
  StartServer();
  constexpr size_t kScanBits = size_t{4} << 20;
  const std::string scan = "SDR " + std::to_string(kScanBits) + " TDI (" + std::string(kScanBits / 4, 'a') + ");\n";
  std::string text = "SIR 8 TDI (06);\n";
  for (int half = 0; half < 2; ++half) {
    for (int i = 0; i < 32; ++i) text += scan;
    text += "RUNTEST 4294967295 TCK;\n";
  }
  qn_test::WriteFile(dir_ / "big.svf", text);
  text.clear();
  text.shrink_to_fit();
  auto r = Shell("connect_cable -host_name " + Host() +
                 "\n"
                 "puts \"rc=[catch {program_svf -svf big.svf}]\"\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "rc=1")) << r.out;
  EXPECT_FALSE(Has(r.out, "successfully")) << r.out;
  const std::vector<uint64_t> reached = NumbersAfter(r.out, "PRG-9532 ERROR: ", "the play reaches ");
  ASSERT_EQ(reached.size(), 1u) << r.out;
  EXPECT_GT(reached[0], uint64_t{1} << 33);
  // RUN-1004 after each command: the first after connect_cable, the last
  // after program_svf (peak memory, VmHWM, in MB).
  const std::vector<uint64_t> peaks = NumbersAfter(r.out, "RUN-1004 : ", "peak memory is ");
  ASSERT_GE(peaks.size(), 2u) << r.out;
  EXPECT_LT(peaks.back(), peaks.front() + 24) << r.out;
  EXPECT_EQ(qn_test::ReadFile(dir_ / "scan.log"), "");
}

// ---- slow, stalled and lying servers ---------------------------------

// `scans` write-only scans of 100,000 bits (200 KB each on the wire).
std::string WriteOnlyScans(int scans) {
  std::string text = "TRST OFF;\nENDIR IDLE;\nENDDR IDLE;\nSTATE RESET;\nSTATE IDLE;\nSIR 8 TDI (02);\n";
  uint32_t x = 2463534242u;
  const char* hex = "0123456789abcdef";
  for (int i = 0; i < scans; ++i) {
    std::string value(25000, '0');
    for (char& c : value) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      c = hex[x & 15];
    }
    text += "SDR 100000 TDI (" + value + ");\n";
  }
  return text;
}

// One session against a probehost of its own, in a folder of its own, so
// that the sessions of a table run side by side (the slow ones take
// seconds each).  The server appends a line as each client leaves.
struct ServerRun {
  std::string name;
  std::vector<std::string> server;  // probehost's fault and rate options
  std::string connect;              // more words for connect_cable
  std::string line;                 // the command
  qn_test::RunResult result;
  std::string clients;              // the server's client log
  double seconds = 0;
};

void RunSide(ServerRun& run, const std::filesystem::path& dir, const std::filesystem::path& program) {
  qn_platform::ChildProcess server;
  std::vector<std::string> argv = {qn_test::StageBin("probehost").string(), "-r", "-f", "1", "-s", "0",
                                   "--chain", (dir / "chain.json").string(), "--client-log",
                                   (dir / "clients.log").string(), "--max-seconds", "120"};
  argv.insert(argv.end(), run.server.begin(), run.server.end());
  const int port = qn_test::StartProbehost(server, argv);
  if (port == 0 || !qn_test::WaitListening(port)) {
    run.result.out = "probehost did not start";
    return;
  }
  qn_test::RunOptions opts;
  opts.cwd = dir;
  opts.env["ZR_ROOT"] = qn_test::StageDir().string();
  opts.env["HOME"] = dir.string();
  opts.timeout_ms = 90000;
  opts.stdin_text = "connect_cable -host_name 127.0.0.1:" + std::to_string(port) + run.connect + "\nputs \"rc=[catch {" +
                    run.line + "}]\"\n";
  const auto t0 = std::chrono::steady_clock::now();
  run.result = qn_test::RunProgram(program, {"-log", (dir / "run.log").string()}, opts);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // The client has left: its line is written (or about to be).
  for (int i = 0; i < 200 && qn_test::ReadFile(dir / "clients.log").find("bytes") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  server.Kill(9);
  server.Wait(5000);
  run.clients = qn_test::ReadFile(dir / "clients.log");
}

int CountOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The number after `word` on the last client line of the server's log
// (-1 when absent).
long long ClientField(const std::string& clients, const std::string& word) {
  const auto lines = qn_test::SplitLines(clients);
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    const size_t at = it->find(word + " ");
    if (at != std::string::npos) return std::stoll(it->substr(at + word.size() + 1));
  }
  return -1;
}

class SlowServer : public LinkConsole {
 protected:
  // Runs every row side by side, each in dir_/<index>.
  void RunAll(std::vector<ServerRun>& runs) {
    const std::string bit_device = "varkel_20";  // the QV3 part of the demo
    std::vector<std::thread> threads;
    for (size_t i = 0; i < runs.size(); ++i) {
      const std::filesystem::path dir = dir_ / std::to_string(i);
      std::filesystem::create_directories(dir);
      qn_test::WriteFile(dir / "chain.json", R"({"devices":[{"device":")" + bit_device + R"("}]})");
      if (Has(runs[i].line, "w.svf")) qn_test::WriteFile(dir / "w.svf", svf_);
      if (Has(runs[i].line, "q.bit"))
        ASSERT_EQ(qn_platform::RunChildProcess(
                      {qn_test::StageBin("sim_bit").string(), "-device", bit_device, "-o", (dir / "q.bit").string()}),
                  0);
    }
    for (size_t i = 0; i < runs.size(); ++i)
      threads.emplace_back([&, i] { RunSide(runs[i], dir_ / std::to_string(i), program_); });
    for (auto& t : threads) t.join();
  }
  // 20 scans, 4 MB on the wire: more than the kernel's socket buffers on
  // both sides hold, so that the link waits for room on the way.
  std::string svf_ = WriteOnlyScans(20);
};

// A slow server that keeps taking bytes and answering is alive, however
// slow: a write-only play of more than the socket buffers hold passes at
// every rate with the default time-out (the link held what stood unsent by
// bytes, waited for room in a socket holding seconds of the server's work
// and took that wait for a stall), and so does a download through the same
// link (10 MB).  The rows run side by side: about 20 s in all.
TEST_F(SlowServer, EveryPlayPassesAtEveryRate) {
  std::vector<ServerRun> runs = {
      {"100 K TCK/s", {"--tck-rate", "100000"}, "", "program_svf -svf w.svf"},
      {"250 K TCK/s", {"--tck-rate", "250000"}, "", "program_svf -svf w.svf"},
      {"500 K TCK/s", {"--tck-rate", "500000"}, "", "program_svf -svf w.svf"},
      {"300 K bytes/s", {"--bytes-per-second", "300000"}, "", "program_svf -svf w.svf"},
      {"850 K bytes/s", {"--bytes-per-second", "850000"}, "", "program_svf -svf w.svf"},
      {"QV3 download, 250 K TCK/s", {"--tck-rate", "250000"}, "", "download -bit q.bit"},
  };
  RunAll(runs);
  for (const ServerRun& run : runs) {
    SCOPED_TRACE(run.name);
    EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
    // The server's log of its clients tells whether it took the bytes.
    EXPECT_TRUE(Has(run.result.out, "rc=0")) << run.result.out << "server's clients:\n" << run.clients;
    EXPECT_FALSE(Has(run.result.out, "PRG-9590")) << run.result.out;
    EXPECT_FALSE(Has(run.result.out, "ERROR")) << run.result.out;
  }
}

// A server that stops answering fails the play once, with one PRG-9590,
// within 2.1 s of the last byte it took, and is sent no more than the link
// keeps in flight after it stalled (before: the rest of the file, and the
// report 2.2-2.3 s after the stall).  A server that answers a read with a
// byte the wire does not allow, or leaves a reply out, fails the play with
// a message naming what came (before: both passed, or a stall was
// reported).
TEST_F(SlowServer, AStalledOrLyingServerFailsThePlayOnce) {
  std::vector<ServerRun> runs = {
      {"QV3 download, stalls at 6 MB", {"--stall-after", "6000000"}, "", "download -bit q.bit"},
      {"250 K TCK/s, stalls at 1 MB", {"--tck-rate", "250000", "--stall-after", "1000000"}, "",
       "program_svf -svf w.svf"},
      {"the 100th reply is 'x'", {"--wrong-reply-at", "100"}, "", "program_svf -svf w.svf"},
      {"the last reply is 'x'", {"--wrong-reply-at", "489"}, "", "program_svf -svf w.svf"},
      {"the 100th reply left out", {"--missing-reply-at", "100"}, "", "program_svf -svf w.svf"},
      {"the last reply left out", {"--missing-reply-at", "489"}, "", "program_svf -svf w.svf"},
  };
  RunAll(runs);
  // The most sent after the stall: the full-speed server's 20 ms of work
  // (at the pace of the last megabyte it took before the stall, the pace
  // the link saw last, a quarter more; never less than 2 MB), and at
  // 250 K TCK/s the 8 blocks in flight, with the send buffer's 40 KB.
  auto most_after = [&runs](size_t i) -> long long {
    if (i != 0) return 160000;
    const long long us = std::max(1LL, ClientField(runs[i].clients, "last-mb-us"));
    return std::max(2000000LL, 1000000LL * 20000 * 5 / 4 / us);
  };
  for (size_t i = 0; i < runs.size(); ++i) {
    const ServerRun& run = runs[i];
    SCOPED_TRACE(run.name);
    EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
    EXPECT_TRUE(Has(run.result.out, "rc=1")) << run.result.out;
    EXPECT_FALSE(Has(run.result.out, "successfully")) << run.result.out;
    if (i < 2) {
      EXPECT_EQ(CountOf(run.result.out, "PRG-9590 ERROR: hardware server did not answer within 2 s"), 1)
          << run.result.out;
      EXPECT_EQ(CountOf(run.result.out, "ERROR"), 1) << run.result.out;
      const long long after = ClientField(run.clients, "after-stall");
      const long long quiet_ms = ClientField(run.clients, "last-byte-ms");
      EXPECT_GE(after, 0) << run.clients;
      EXPECT_LE(after, most_after(i)) << run.clients;
      EXPECT_GE(quiet_ms, 1990) << run.clients;
      EXPECT_LE(quiet_ms, 2100) << run.clients;
      continue;
    }
    EXPECT_FALSE(Has(run.result.out, "PRG-9590")) << run.result.out;
    EXPECT_EQ(CountOf(run.result.out, "ERROR"), 1) << run.result.out;
    if (i < 4)
      EXPECT_TRUE(Has(run.result.out, "PRG-8000 ERROR: transfer failed: the server answered 'x' to a read, where "
                                      "only '0' or '1' can come"))
          << run.result.out;
    else
      EXPECT_TRUE(Has(run.result.out, "PRG-8000 ERROR: read back len: 488, inputIdx len: 489")) << run.result.out;
    EXPECT_LT(run.seconds, 5.0);
  }
}

}  // namespace
