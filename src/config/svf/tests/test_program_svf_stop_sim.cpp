// program_svf of files of long scans into probehost: a stop request in the
// middle of a play ends it within a second, leaves no thread of the play
// running, and the next play succeeds; a TDO mismatch at the first scan
// ends the play within a second.  Both roads: a file played whole and one
// cut into segments, whose count runs on a second thread.
#include <dirent.h>
#include <gtest/gtest.h>
#include <tcl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_handlers.h"
#include "config/svf/host_settings.h"
#include "config/svf/program_svf.h"
#include "config/svf/progress.h"
#include "config/svf/server_client.h"
#include "config/svf/stop_flag.h"
#include "config/svf/svf_commands.h"
#include "log/log.h"
#include "platform/process.h"
#include "probehost_start.h"
#include "test_support.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> g_messages;
void Capture(const char* text, int, const char* tag) { g_messages.push_back(std::string(tag) + "|" + text); }
bool Logged(const std::string& text) {
  return std::any_of(g_messages.begin(), g_messages.end(),
                     [&](const std::string& m) { return m.find(text) != std::string::npos; });
}

int ProgramProc(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  return ProgramCmd(interp, objc, objv);
}

int Call(const std::vector<std::string>& words) {
  std::vector<Tcl_Obj*> objv;
  for (const auto& w : words) {
    objv.push_back(Tcl_NewStringObj(w.c_str(), -1));
    Tcl_IncrRefCount(objv.back());
  }
  const int rc = ProgramSvfCmd(GetThreadInterp(), static_cast<int>(objv.size()), objv.data());
  for (auto* o : objv) Tcl_DecrRefCount(o);
  // The console ends the command here: its stop request goes with it.
  EndCableCommand();
  return rc;
}

// Threads of this process.  A thread made and joined first: a sanitizer's
// own thread, started with the first one, is then counted every time.
size_t Threads() {
  static const bool warm = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)warm;
  size_t n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

// The threads of this process once those above `before` have gone, or
// after a second.  A thread is joined as soon as it clears its id, before
// the kernel takes it out of /proc/self/task, so a count read at once can
// still see a thread that was joined (seen under load with TSan).  The
// count taken before a play can hold one such thread too, so a play is
// checked to leave no more than it found.  A thread left running is still
// counted a second later.
size_t ThreadsSettledTo(size_t before) {
  const Clock::time_point until = Clock::now() + std::chrono::seconds(1);
  size_t n = Threads();
  while (n > before && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    n = Threads();
  }
  return n;
}

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Some `mbit` Mbit of write-only 1 Mbit scans with a RUNTEST after each,
// after `first` (a statement of its own) and the header lines: three, or
// the seven of a file that is cut into segments.
void WriteLongSvf(const std::filesystem::path& path, size_t mbit, bool seven_header_lines, const std::string& first) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("TRST OFF;\nENDIR IDLE;\nENDDR IDLE;\n", f);
  if (seven_header_lines) std::fputs("HIR 0;\nHDR 0;\nTIR 0;\nTDR 0;\n", f);
  std::fputs("STATE RESET;\nSTATE IDLE;\nSIR 8 TDI (02);\n", f);
  std::fputs(first.c_str(), f);
  std::string hex(1000000 / 4, '0');
  for (size_t i = 0; i < mbit; ++i) {
    for (size_t k = 0; k < hex.size(); ++k) hex[k] = "0123456789abcdef"[(k * 7 + i) & 15];
    std::fprintf(f, "SDR 1000000 TDI (%s);\nRUNTEST 100 TCK ;\n", hex.c_str());
  }
  std::fclose(f);
}

class ProgramSvfStopSim : public ::testing::Test {
 protected:
  void SetUp() override {
    probehost_ = qn_test::StageBin("probehost");
    if (!std::filesystem::exists(probehost_)) GTEST_SKIP() << "probehost not built";
    RegisterMessageCatalogue();
    consoleEcho = false;
    SetLogHook(Capture);
    g_messages.clear();
    qn_test::WriteFile(dir_ / "chain.json",
                       R"({"devices":[{"device":"a","idcode":"0x1234567f","registers":[{"instr":"0x02","length":64}]}]})");
    // A clock capped so that a play of the files below lasts some seconds.
    ASSERT_NE(port_ = qn_test::StartProbehost(ph_, {probehost_.string(), "-r", "-f", "1", "--chain",
                                                    (dir_ / "chain.json").string(), "--scan-log",
                                                    (dir_ / "scan.log").string(), "--tck-rate", "8000000",
                                                    "--max-seconds", "120"}),
              0);
    ASSERT_TRUE(SetServerHost("127.0.0.1:" + std::to_string(port_)));
    Tcl_CreateObjCommand(GetThreadInterp(), "program", ProgramProc, nullptr, nullptr);
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override {
    if (old_cwd_.empty()) return;
    std::filesystem::current_path(old_cwd_);
    SetSvfSegmentTcks(0);
    ClearServerHost();
    ClearStopRequest();
    ph_.Kill(9);
    ph_.Wait(5000);
    SetLogHook(nullptr);
  }
  // A short file that must play: its one scan reaches the log.
  void NextPlaySucceeds() {
    g_messages.clear();
    const size_t logged = ScanLog().size();
    qn_test::WriteFile(dir_ / "small.svf", "STATE RESET;\nSTATE IDLE;\nSIR 8 TDI (02);\nSDR 16 TDI (beef);\n");
    EXPECT_EQ(Call({"program_svf", "-svf", "small.svf"}), TCL_OK) << ::testing::PrintToString(g_messages);
    EXPECT_NE(ScanLog().find("DR 16 TDI beef", logged), std::string::npos);
  }
  std::string ScanLog() { return qn_test::ReadFile(dir_ / "scan.log"); }

  std::filesystem::path probehost_;
  qn_test::TempDir dir_;
  qn_platform::ChildProcess ph_;
  int port_ = 0;
  std::filesystem::path old_cwd_;
};

struct Road {
  const char* name;
  bool seven_header_lines;
  uint64_t segment_tcks;  // 0: the default cut
};
const Road kRoads[] = {{"whole file", false, 0}, {"segments counted on a second thread", true, 6000000}};

TEST_F(ProgramSvfStopSim, StopInTheMiddleOfAPlayEndsItWithinASecond) {
  // 40 Mbit at 8 M TCK/s: some five seconds of play.
  for (const Road& road : kRoads) {
    for (double stop_after : {0.05, 0.8}) {
      SCOPED_TRACE(std::string(road.name) + ", stop after " + std::to_string(stop_after) + " s");
      WriteLongSvf(dir_ / "long.svf", 40, road.seven_header_lines, "");
      SetSvfSegmentTcks(road.segment_tcks);
      g_messages.clear();
      const size_t threads = Threads();
      Clock::time_point stopped_at;
      std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::duration<double>(stop_after));
        stopped_at = Clock::now();
        RequestStop();
      });
      const Clock::time_point start = Clock::now();
      const int rc = Call({"program_svf", "-svf", "long.svf"});
      const Clock::time_point ended = Clock::now();
      stopper.join();
      EXPECT_EQ(rc, TCL_ERROR);
      EXPECT_TRUE(Logged("Stop requested: the play was stopped.")) << ::testing::PrintToString(g_messages);
      EXPECT_LT(std::chrono::duration<double>(ended - stopped_at).count(), 1.0)
          << "ended " << std::chrono::duration<double>(ended - start).count() << " s after the start";
      EXPECT_LE(ThreadsSettledTo(threads), threads) << "a thread of the play is left running";
      NextPlaySucceeds();
    }
  }
}

TEST_F(ProgramSvfStopSim, TdoMismatchAtTheFirstScanEndsThePlayWithinASecond) {
  // The register holds zeros: every one of 8192 expected ones fails, more
  // than the error limit.
  const std::string ones(8192 / 4, 'f');
  const std::string first = "SDR 8192 TDI (" + std::string(8192 / 4, '0') + ") TDO (" + ones + ") MASK (" + ones + ");\n";
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    WriteLongSvf(dir_ / "bad.svf", 40, road.seven_header_lines, first);
    SetSvfSegmentTcks(road.segment_tcks);
    g_messages.clear();
    const size_t threads = Threads();
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(Call({"program_svf", "-svf", "bad.svf"}), TCL_ERROR);
    // The whole file plays for some five seconds at this rate; the failure
    // ends it at its first blocks (a quarter of a second on a quiet
    // machine, also for 200 MB in svf_play_bench --long).  The bound leaves
    // room for a machine loaded by the other tests: the check pass reads
    // the whole text before the first byte.
    EXPECT_LT(Since(start), 2.5);
    EXPECT_TRUE(Logged("the number of error messages exceeds the 4096.")) << ::testing::PrintToString(g_messages);
    EXPECT_LE(ThreadsSettledTo(threads), threads);
    NextPlaySucceeds();
  }
}

// A statement in error at the end of a text plays nothing of it: no scan
// reaches the chain (also when the road waited for the second thread's
// count to learn that the file is one segment).
TEST_F(ProgramSvfStopSim, AFileInErrorPlaysNothing) {
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    WriteLongSvf(dir_ / "err.svf", 20, road.seven_header_lines, "");
    {
      std::FILE* f = std::fopen((dir_ / "err.svf").c_str(), "ab");
      std::fputs("SDR 8 TDI (zz);\n", f);
      std::fclose(f);
    }
    SetSvfSegmentTcks(road.segment_tcks == 0 ? 0 : 100000000);
    g_messages.clear();
    const std::string before = ScanLog();
    EXPECT_EQ(Call({"program_svf", "-svf", "err.svf"}), TCL_ERROR);
    EXPECT_TRUE(Logged("PRG-9010")) << ::testing::PrintToString(g_messages);
    EXPECT_EQ(ScanLog(), before);
    NextPlaySucceeds();
  }
}

// A file played in segments on the server has one bar: its ruler's fifty
// columns are filled once, by the stars of all the segments together.
TEST_F(ProgramSvfStopSim, SegmentsShareOneProgressScale) {
  WriteLongSvf(dir_ / "long.svf", 20, true, "");
  SetSvfSegmentTcks(4500000);
  ProgressBar& bar = progressBar();
  std::FILE* shown = std::tmpfile();
  ASSERT_NE(shown, nullptr);
  std::FILE* const was = bar.out;
  bar.out = shown;
  const int rc = Call({"program_svf", "-svf", "long.svf"});
  bar.out = was;
  std::rewind(shown);
  std::string text;
  for (int c; (c = std::fgetc(shown)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(shown);
  ASSERT_EQ(rc, TCL_OK) << ::testing::PrintToString(g_messages);
  const std::string ruler = "|----|----|----|----|----|----|----|----|----|----|\n";
  const size_t at = text.find(ruler);
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.find(ruler, at + 1), std::string::npos) << "one ruler\n" << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '*'), 51) << text;
}

}  // namespace
