// probehost as the target of the server client: the pin stream of the
// engine played over loopback TCP, the scan log, injected faults and
// connect_cable.
#include <gtest/gtest.h>
#include <tcl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "config/svf/cable_hold.h"
#include "config/svf/host_settings.h"
#include "config/svf/player.h"
#include "config/svf/server_client.h"
#include "config/svf/server_client_report.h"
#include "config/svf/svf2vec.h"
#include "config/svf/stop_flag.h"
#include "config/svf/svf_commands.h"
#include "config/svf/tests/play_pins.h"
#include "log/log.h"
#include "platform/process.h"
#include "probehost_start.h"
#include "test_support.h"
#include "ui/message.h"

namespace {

struct Probehost {
  qn_platform::ChildProcess child;
  int port = 0;
  explicit Probehost(std::vector<std::string> extra = {}) {
    std::vector<std::string> argv{qn_test::StageBin("probehost").string(), "-r", "-f", "1", "-s",
                                  std::to_string(port), "--max-seconds", "60"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    EXPECT_TRUE((port = qn_test::StartProbehost(child, argv)) != 0);
    for (int i = 0; i < 200; ++i) {  // until it listens
      ServerStartup();
      bool ok = ServerConnect("127.0.0.1", static_cast<uint16_t>(port), 10);
      ServerCloseSocket();
      if (ok) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~Probehost() {
    child.Kill(9);
    child.Wait(5000);
  }
};

void QueueIdcodeRead(int sdr_bits) {
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  e->Reset("sim");
  e->State(TAP_RESET);
  e->State(TAP_IDLE);
  e->SirValue(8, 0x06);
  e->SdrReadback(sdr_bits, std::string((sdr_bits + 3) / 4, 'f'));
  e->State(TAP_IDLE);
}

uint32_t Captured() {
  std::vector<std::string> bits;
  cfg::Svf2Vec::Instance()->GetReadbackData(bits);
  if (bits.empty() || bits[0].size() < 32) return 0;
  uint32_t v = 0;
  for (int i = 0; i < 32; ++i)
    if (bits[0][i] == '1') v |= 1u << i;
  return v;
}

// The pin stream played into the server at 127.0.0.1:port.
int PlayOnce(int port, int rounds = 2000) {
  SetServerHost("127.0.0.1:" + std::to_string(port));
  SetReceiveRounds(rounds);
  uint32_t errors = 0;
  const int rc = PlayPins(5, errors);
  ClearServerHost();
  SetReceiveRounds(kDefaultReceiveRounds);
  return rc;
}

TEST(ProbehostSim, IdcodeChainAndScanLog) {
  qn_test::TempDir dir;
  qn_test::WriteFile(dir / "chain.json",
                     R"({"devices":[{"device":"x","idcode":"0x1234567f"},)"
                     R"({"device":"y","idcode":"0x0badc0df","ir_length":6}]})");
  Probehost ph({"--chain", (dir / "chain.json").string(), "--scan-log", (dir / "scan.log").string()});
  // Both devices hold IDCODE after reset: 64 DR bits, nearest-TDO device first.
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  e->Reset("chain");
  e->State(TAP_RESET);
  e->State(TAP_IDLE);
  e->SdrReadback(64, std::string(16, 'f'));
  e->State(TAP_IDLE);
  ASSERT_EQ(PlayOnce(ph.port), 0);
  std::vector<std::string> bits;
  e->GetReadbackData(bits);
  ASSERT_EQ(bits.size(), 1u);
  ASSERT_EQ(bits[0].size(), 64u);
  uint64_t v = 0;
  for (int i = 0; i < 64; ++i)
    if (bits[0][i] == '1') v |= uint64_t(1) << i;
  EXPECT_EQ(v, (uint64_t(0x1234567f) << 32) | 0x0badc0df);
  // Scan with an IR of both devices (8 + 6 bits).
  e->Reset("ir");
  e->State(TAP_RESET);
  e->State(TAP_IDLE);
  e->Sir(14, "3fff", "", "", "");
  e->State(TAP_IDLE);
  ASSERT_EQ(PlayOnce(ph.port), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto lines = qn_test::SplitLines(qn_test::ReadFile(dir / "scan.log"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "DR 64 TDI 0000000000000000 TDO 1234567f0badc0df");
  EXPECT_EQ(lines[1], "IR 14 TDI 3fff TDO 0041");
}

TEST(ProbehostSim, FaultsFailTheBlockWithinTheBoundedWait) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"drop", {"--drop-after", "40"}},
      {"stall", {"--stall-after", "40"}},
      {"extra reply", {"--extra-reply-at", "3"}},
      {"wrong reply", {"--wrong-reply-at", "2"}},
      {"stuck TDO", {"--tdo-stuck", "1"}},
  };
  for (const Case& c : cases) {
    CableHold command;  // each case a command of its own
    Probehost ph(c.args);
    QueueIdcodeRead(32);
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = PlayOnce(ph.port, 300);
    if (std::string(c.name) == "stuck TDO") {
      EXPECT_EQ(rc, 0) << c.name;  // played; the captured bits show the fault
      EXPECT_EQ(Captured(), 0xFFFFFFFFu);
    } else {
      EXPECT_NE(rc, 0) << c.name;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5)) << c.name;
    EXPECT_EQ(cfg::Svf2Vec::Instance()->PinTckCount(), 0u);
  }
}

TEST(ProbehostSim, KilledServerEndsThePlay) {
  auto ph = std::make_unique<Probehost>();
  QueueIdcodeRead(32);
  SetServerHost("127.0.0.1:" + std::to_string(ph->port));
  std::unique_ptr<CableLink> link;
  ASSERT_EQ(OpenCableLink(LinkRequest{}, link), LinkOpen::kOpen);
  ClearServerHost();
  ASSERT_TRUE(link->SetSpeed(RowKind::kSvf, 5));
  ph.reset();  // killed before the play
  uint32_t errors = 0;
  const auto t0 = std::chrono::steady_clock::now();
  PinStreamSource pins;
  PlayOptions o;
  o.rows = 2 * cfg::Svf2Vec::Instance()->PinTckCount();
  EXPECT_NE(PlayStream(*link, pins, o, errors), PlayResult::kOk);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  link.reset();
  cfg::Svf2Vec::Instance()->ReleasePins();
}

// A write-only stream: nothing read back, so only the play's closing round
// trip can tell whether the server applied it.
void QueueWriteOnly() {
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  e->Reset("wo");
  e->State(TAP_RESET);
  e->State(TAP_IDLE);
  e->SirValue(8, 0x02);
  e->SdrValue(32, 0xc0ffee11);
  e->RunTest(20000);
}

// TDO read back (the IDCODE captured), then a long run of clocks.
void QueueChecked() {
  QueueIdcodeRead(32);
  cfg::Svf2Vec::Instance()->RunTest(20000);
}

TEST(ProbehostSim, EveryPlayEndsWithAnAnsweredRead) {
  struct Case {
    const char* fault;  // "stall", "drop", "kill" or "" (no fault)
    int offset;         // bytes the server takes first
    bool checked;       // TDO compared, or write-only
  };
  std::vector<Case> cases;
  for (bool checked : {false, true}) {
    cases.push_back({"", 0, checked});
    for (int offset : {0, 40, 5000, 30000}) {
      cases.push_back({"stall", offset, checked});
      cases.push_back({"drop", offset, checked});
    }
    cases.push_back({"kill", 0, checked});
  }
  for (const Case& c : cases) {
    CableHold command;  // each case a command of its own
    const std::string fault = c.fault;
    std::vector<std::string> args;
    if (fault == "stall" || fault == "drop") args = {"--" + fault + "-after", std::to_string(c.offset)};
    auto ph = std::make_unique<Probehost>(args);
    const std::string name = fault + " " + std::to_string(c.offset) + (c.checked ? " checked" : " write-only");
    c.checked ? QueueChecked() : QueueWriteOnly();
    SetServerHost("127.0.0.1:" + std::to_string(ph->port));
    SetReceiveRounds(300);
    std::unique_ptr<CableLink> link;
    ASSERT_EQ(OpenCableLink(LinkRequest{}, link), LinkOpen::kOpen) << name;
    ClearServerHost();
    SetReceiveRounds(kDefaultReceiveRounds);
    link->SetSpeed(RowKind::kSvf, 5);
    if (fault == "kill") ph.reset();
    PinStreamSource pins;
    PlayOptions o;
    o.rows = 2 * cfg::Svf2Vec::Instance()->PinTckCount();
    uint32_t errors = 0;
    const auto t0 = std::chrono::steady_clock::now();
    const PlayResult r = PlayStream(*link, pins, o, errors);
    if (fault.empty()) {
      EXPECT_EQ(r, PlayResult::kOk) << name;
    } else {
      EXPECT_EQ(r, PlayResult::kTransferFailed) << name;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5)) << name;
    link.reset();
    cfg::Svf2Vec::Instance()->ReleasePins();
  }
}

std::vector<std::string>* g_lines = nullptr;
void CollectLine(const char* text, int, const char*) {
  if (g_lines) g_lines->emplace_back(text);
}
int CountLines(const std::vector<std::string>& lines, const std::string& part) {
  return static_cast<int>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

PlayResult PlayQueued(CableLink& link) {
  PinStreamSource pins;
  PlayOptions o;
  o.rows = 2 * cfg::Svf2Vec::Instance()->PinTckCount();
  uint32_t errors = 0;
  const PlayResult r = PlayStream(link, pins, o, errors);
  cfg::Svf2Vec::Instance()->ReleasePins();
  return r;
}

// A server that stops answering mid-play: one message naming the limit,
// the link closed, and no link opened again until the command ends.
TEST(ProbehostSim, AStallIsReportedOnceAndEndsTheCommandsLinks) {
  RegisterMessageCatalogue();
  std::vector<std::string> lines;
  g_lines = &lines;
  SetLogHook(CollectLine);
  {
    Probehost ph({"--stall-after", "5000"});
    CableHold command;
    SetServerHost("127.0.0.1:" + std::to_string(ph.port));
    SetReceiveRounds(300);
    std::unique_ptr<CableLink> link;
    ASSERT_EQ(OpenCableLink(LinkRequest{}, link), LinkOpen::kOpen);
    ASSERT_TRUE(link->SetSpeed(RowKind::kSvf, 5));
    QueueChecked();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(PlayQueued(*link), PlayResult::kTransferFailed);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    EXPECT_EQ(CountLines(lines, "PRG-9590 ERROR: hardware server did not answer within 0.3 s"), 1);
    EXPECT_EQ(CountLines(lines, "read back len"), 0);
    EXPECT_EQ(CountLines(lines, "recv timeout"), 0);
    EXPECT_FALSE(ServerIsConnected());
    std::unique_ptr<CableLink> again;
    EXPECT_EQ(OpenCableLink(LinkRequest{}, again), LinkOpen::kCommandEnding);
    EXPECT_EQ(again, nullptr);
  }
  {
    // The next command connects afresh.
    Probehost ph;
    CableHold command;
    SetServerHost("127.0.0.1:" + std::to_string(ph.port));
    std::unique_ptr<CableLink> link;
    EXPECT_EQ(OpenCableLink(LinkRequest{}, link), LinkOpen::kOpen);
  }
  SetReceiveRounds(kDefaultReceiveRounds);
  ClearServerHost();
  SetLogHook(nullptr);
  g_lines = nullptr;
}

// A server whose socket takes everything at once (a deep receive buffer)
// but that works through it slowly: a play far longer than the limit
// passes, as every block in flight is answered while the server moves.
TEST(ProbehostSim, ADeepSlowServerIsWaitedForWhileItMoves) {
  Probehost ph({"--recv-buffer", "1000000000", "--bytes-per-second", "400000"});
  CableHold command;
  SetServerHost("127.0.0.1:" + std::to_string(ph.port));
  SetReceiveRounds(300);
  std::unique_ptr<CableLink> link;
  ASSERT_EQ(OpenCableLink(LinkRequest{}, link), LinkOpen::kOpen);
  ClearServerHost();
  SetReceiveRounds(kDefaultReceiveRounds);
  ASSERT_TRUE(link->SetSpeed(RowKind::kSvf, 5));
  QueueWriteOnly();
  cfg::Svf2Vec::Instance()->RunTest(200000);  // about 400 KB on the wire: a second of the server's
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(PlayQueued(*link), PlayResult::kOk);
  EXPECT_GT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(600));
}

// Pins made a block at a time, `pause` after each: a play that runs on
// while the server has answered all it was sent.
class SlowPins : public PinProducer {
 public:
  SlowPins(int blocks, std::chrono::milliseconds pause) : left_(blocks), pause_(pause) {}
  bool Step() override {
    if (left_ == 0) return false;
    std::this_thread::sleep_for(pause_);
    cfg::Svf2Vec::Instance()->RunTest(static_cast<uint32_t>(kBlockCycles));
    return --left_ > 0;
  }
  bool Done() const override { return left_ == 0; }
  bool Tcks(uint64_t&) const override { return false; }

 private:
  int left_;
  std::chrono::milliseconds pause_;
};

// A server that reads on but answers nothing is told from one that has
// answered all it was sent and waits for more, while a write-only play
// goes on: the stalled one ends the play soon after the limit with one
// message, long before the play's end; the idle one is waited for.
TEST(ProbehostSim, AWriteOnlyPlayTellsAStalledServerFromAnIdleOne) {
  RegisterMessageCatalogue();
  std::vector<std::string> lines;
  g_lines = &lines;
  SetLogHook(CollectLine);
  struct Case {
    const char* name;
    std::vector<std::string> server;
    int blocks, pause_ms;  // the play: some 1.2 s, or pauses past the limit
    bool stalls;
  } cases[] = {
      {"stalls", {"--stall-after", "100000"}, 60, 20, true},
      {"deep buffer, stalls", {"--recv-buffer", "1000000000", "--stall-after", "100000"}, 60, 20, true},
      {"moves", {}, 60, 20, false},
      {"deep buffer, idle past the limit between blocks", {"--recv-buffer", "1000000000"}, 4, 450, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lines.clear();
    Probehost ph(c.server);
    CableHold command;
    SetServerHost("127.0.0.1:" + std::to_string(ph.port));
    SetReceiveRounds(300);
    std::unique_ptr<CableLink> link;
    ASSERT_EQ(OpenCableLink(LinkRequest{}, link), LinkOpen::kOpen);
    ClearServerHost();
    SetReceiveRounds(kDefaultReceiveRounds);
    ASSERT_TRUE(link->SetSpeed(RowKind::kSvf, 5));
    cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
    e->Reset("sim");
    e->State(TAP_RESET);
    e->State(TAP_IDLE);
    SlowPins pins(c.blocks, std::chrono::milliseconds(c.pause_ms));
    PlayOptions o;
    o.open_length = true;
    PinStreamSource source;
    uint32_t errors = 0;
    const auto t0 = std::chrono::steady_clock::now();
    PlayResult r;
    {
      PinProducerScope scope(pins);
      r = PlayStream(*link, source, o, errors);
    }
    const auto took = std::chrono::steady_clock::now() - t0;
    e->ReleasePins();
    EXPECT_EQ(CountLines(lines, "PRG-9590"), c.stalls ? 1 : 0);
    if (c.stalls) {
      EXPECT_EQ(r, PlayResult::kTransferFailed);
      EXPECT_LT(took, std::chrono::milliseconds(1000));
    } else {
      EXPECT_EQ(r, PlayResult::kOk);
    }
    EXPECT_EQ(CountLines(lines, "read back len"), 0);
    EXPECT_EQ(CountLines(lines, "recv timeout"), 0);
  }
  ClearStopRequest();
  SetLogHook(nullptr);
  g_lines = nullptr;
}

// connect_cable through its handler, in this process.
struct TclRun {
  int code;
  std::string out;
};

std::string* g_captured = nullptr;
void CaptureLine(const char* text, int, const char*) {
  if (g_captured) *g_captured += std::string(text) + "\n";
}

void RegisterCatalogueOnce() {
  static bool registered = [] {
    RegisterMessageCatalogue();
    return true;
  }();
  (void)registered;
}

TclRun ConnectCable(std::vector<std::string> words) {
  RegisterCatalogueOnce();
  Tcl_Interp* interp = Tcl_CreateInterp();
  words.insert(words.begin(), "connect_cable");
  std::vector<Tcl_Obj*> objs;
  for (auto& w : words) {
    objs.push_back(Tcl_NewStringObj(w.c_str(), -1));
    Tcl_IncrRefCount(objs.back());
  }
  std::string out;
  g_captured = &out;
  SetLogHook(CaptureLine);
  int code = ConnectCableCmd(interp, static_cast<int>(objs.size()), objs.data());
  SetLogHook(nullptr);
  g_captured = nullptr;
  for (auto* o : objs) Tcl_DecrRefCount(o);
  Tcl_DeleteInterp(interp);
  return {code, out};
}

TEST(ConnectCable, HostsAndOutcomes) {
  {
    Probehost ph;
    auto r = ConnectCable({"-host_name", "127.0.0.1:" + std::to_string(ph.port)});
    EXPECT_EQ(r.code, TCL_OK) << r.out;
    r = ConnectCable({"-current"});
    EXPECT_NE(r.out.find("Current download will using one cable, host: 127.0.0.1, port: " + std::to_string(ph.port)),
              std::string::npos)
        << r.out;
  }
  const qn_test::RefusingPort nobody;
  auto r = ConnectCable({"-host_name", "127.0.0.1:" + std::to_string(nobody.port())});
  EXPECT_EQ(r.code, TCL_ERROR);
  EXPECT_NE(r.out.find("Connect server failed. Please check whether server is opened."), std::string::npos) << r.out;

  r = ConnectCable({"-host_name", "10.1.1.1", "-auto_start"});
  EXPECT_EQ(r.code, TCL_ERROR);
  EXPECT_NE(r.out.find("Remote server connect failed."), std::string::npos) << r.out;
  EXPECT_FALSE(ServerProcessRunning());

  r = ConnectCable({"-host_name", "nohost.invalid:1", "-auto_start"});
  EXPECT_EQ(r.code, TCL_ERROR);
  EXPECT_NE(r.out.find("Not local ip, can`t start up automaticlly."), std::string::npos) << r.out;

  r = ConnectCable({"-kvlink"});
  EXPECT_EQ(r.code, TCL_OK);
  r = ConnectCable({"-current"});
  EXPECT_NE(r.out.find("Current download will using kvlink cable"), std::string::npos) << r.out;
  EXPECT_FALSE(HasServerHost());
  r = ConnectCable({"-host_name", "  "});
  EXPECT_EQ(r.code, TCL_ERROR);
}

TEST(ConnectCable, AutoStartRunsProbehostBesideTheProgram) {
  SetProgramDirOverride(qn_test::StageBin("probehost").parent_path().string());
  setenv("QN_PROBEHOST_ARGS", "--max-seconds 60", 1);
  const int port = qn_test::FreeLoopbackPort();
  auto r = ConnectCable({"-host_name", "127.0.0.1:" + std::to_string(port), "-auto_start"});
  EXPECT_EQ(r.code, TCL_OK) << r.out;
  EXPECT_TRUE(ServerProcessRunning());
  std::vector<std::string> cables;
  EXPECT_TRUE(ListServerCables(cables));
  EXPECT_EQ(cables, std::vector<std::string>{"usb0:Simulated JTAG Cable"});
  r = ConnectCable({"-close"});
  EXPECT_EQ(r.code, TCL_OK);
  EXPECT_FALSE(ServerProcessRunning());
  unsetenv("QN_PROBEHOST_ARGS");
  SetProgramDirOverride("");
  ClearServerHost();
  SetServerPort(5555);
}

// -open (what the server dialog sends in every mode) starts a server only
// for a loopback address where none answers yet.
TEST(ConnectCable, OpenStartsAServerOnlyWhereNoneAnswersOnThisMachine) {
  SetProgramDirOverride(qn_test::StageBin("probehost").parent_path().string());
  setenv("QN_PROBEHOST_ARGS", "--max-seconds 60", 1);
  Probehost answering;
  struct Case {
    const char* what;
    std::string host;
    bool started;
  } cases[] = {
      {"a server already answers", "127.0.0.1:" + std::to_string(answering.port), false},
      {"another machine", "10.1.1.1:" + std::to_string(qn_test::FreeLoopbackPort()), false},
      {"a host name", "nohost.invalid:" + std::to_string(qn_test::FreeLoopbackPort()), false},
      {"a free local port", "127.0.0.1:" + std::to_string(qn_test::FreeLoopbackPort()), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = ConnectCable({"-host_name", c.host, "-usr_args", "{-v}", "-open"});
    EXPECT_EQ(r.code, TCL_OK) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ServerProcessRunning(), c.started);
    EXPECT_EQ(GetServerHost() + ":" + std::to_string(GetServerPort()), c.host);
    // A server it started already listens when the command returns.
    if (c.started) {
      EXPECT_TRUE(ServerLoopbackAnswers(GetServerHost(), GetServerPort(), 1));
    }
    ConnectCable({"-close"});
    EXPECT_FALSE(ServerProcessRunning());
  }
  unsetenv("QN_PROBEHOST_ARGS");
  SetProgramDirOverride("");
  ClearServerHost();
  SetServerPort(5555);
}

// A server program that -open starts but that never listens fails the
// command with a message: at once when it exits, after the bounded wait when
// it lives on without listening; no server is left running.
TEST(ConnectCable, OpenFailsWhenTheStartedServerNeverListens) {
  qn_test::TempDir dir;
  const auto fake = dir.path() / "probehost";
  SetProgramDirOverride(dir.path().string());
  struct Case {
    const char* script;
    const char* message;
    int at_most_s;
  } cases[] = {
      {"#!/bin/sh\nexit 3\n", "The hardware server exited before it accepted a connection at 127.0.0.1:", 5},
      {"#!/bin/sh\nexec sleep 60\n", "accepted no connection within 10 s.", 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    qn_test::WriteFile(fake, c.script);
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    const std::string host = "127.0.0.1:" + std::to_string(qn_test::FreeLoopbackPort());
    const auto t0 = std::chrono::steady_clock::now();
    auto r = ConnectCable({"-host_name", host, "-open"});
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(r.code, TCL_ERROR) << r.out;
    EXPECT_NE(r.out.find("PRG-8000 ERROR: The hardware server "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_LT(took, std::chrono::seconds(c.at_most_s));
    EXPECT_FALSE(ServerProcessRunning());
  }
  SetProgramDirOverride("");
  ClearServerHost();
  SetServerPort(5555);
}

// A cable listing that never answers is given up and said in the log.
TEST(ListServerCables, ListingThatNeverAnswersIsSaid) {
  qn_test::TempDir dir;
  const auto fake = dir.path() / "probehost";
  qn_test::WriteFile(fake, "#!/bin/sh\nexec sleep 60\n");
  std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
  SetProgramDirOverride(dir.path().string());
  RegisterCatalogueOnce();
  std::string out;
  g_captured = &out;
  SetLogHook(CaptureLine);
  std::vector<std::string> cables;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(ListServerCables(cables));
  const auto took = std::chrono::steady_clock::now() - t0;
  SetLogHook(nullptr);
  g_captured = nullptr;
  SetProgramDirOverride("");
  EXPECT_TRUE(cables.empty());
  EXPECT_LT(took, std::chrono::seconds(15));
  EXPECT_NE(out.find("Listing the cables timed out: " + fake.string() +
                     " -L gave no answer within 10 s, no cable is listed."),
            std::string::npos)
      << out;
}

}  // namespace
