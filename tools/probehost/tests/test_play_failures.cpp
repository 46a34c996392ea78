// A play that does not end well fails its command and says why: program
// (a stream in memory, an -input file; jtag, svf and test rows) and the
// download that plays through it, when the play is stopped, the fake USB
// cable fails a transfer, or probehost closes the connection, stalls or
// lies about what it read, or an -input file holds fewer rows than its
// count.  The cells run and skipped are printed; an error result with no
// error message of its own, or TCL_OK after a failed play, fails a cell.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/svf/stop_flag.h"
#include "config/svf/svf2vec.h"
#include "fake_cable_target.h"
#include "family_cells.h"

namespace {

using qn_test::Cells;

// Rows in Run-Test/Idle, the last one TCK low, each TDO read and not
// compared, as a .vec file's lines.
std::string IdleVecLines(size_t rows) {
  std::string out;
  out.reserve(rows * 5);
  for (size_t i = 0; i < rows; ++i) out += (i % 2) ? "100r\n" : "000r\n";
  return out;
}

// The same rows in the vector stream.
void IdleVectors(size_t rows) {
  auto& v = cfg::Svf2Vec::Instance()->Vectors();
  v.clear();
  for (size_t i = 0; i < rows; ++i) v.AppendRaw((i % 2) ? "100r" : "000r");
}

// A test row whose expected bytes are masked (it always matches).
std::string TestVecLines(size_t rows) {
  std::string out;
  for (size_t i = 0; i < rows; ++i) out += "10000001_01000000_XXXXXXXX_XXXXXXXX\n";
  return out;
}

// The engine's pin stream: a TAP reset, then data-register reads of 32
// bits (their TDO captured) and cycles in Run-Test/Idle, `tcks` in all.
void IdlePins(uint32_t tcks) {
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  e->Reset("idle");
  for (uint32_t i = 0; i < tcks / 100; ++i) {
    e->SdrReadback(32, "ffffffff");
    e->RunTest(60);
  }
}

class PlayFailures : public qn_test::FamilyCells {
 protected:
  // The fake USB cable on a TR6 alone; `stop_after` pin changes raise the
  // stop request (0: never); `fail_read_at` fails that read of the cable.
  void UseCable(uint64_t stop_after, int fail_read_at) {
    Leave();
    std::string error;
    ASSERT_TRUE(chain_.LoadJsonText(R"({"devices":[{"device":"tr6_4"}]})", error)) << error;
    qn_platform::FakeCableConfig cable;
    cable.vendor_id = 0x0547;
    cable.product_id = 0x1002;
    cable.product = "USB-JTAG-Cable";
    cable.fail_read_at = fail_read_at;
    qn_platform::FakeJtagTarget target = probehost::FakeCableTarget(chain_);
    if (stop_after > 0) {
      auto pins = target.set_pins;
      auto seen = std::make_shared<uint64_t>(0);
      target.set_pins = [pins, seen, stop_after](bool tck, bool tms, bool tdi) {
        if (++*seen == stop_after) RequestStop();
        pins(tck, tms, tdi);
      };
    }
    qn_platform::SetUsbBackend(
        std::make_unique<qn_platform::FakeUsbBackend>(std::vector<qn_platform::FakeCableConfig>{cable}, target));
    UsbResetMode();
    ClearServerHost();
    Fresh();
  }

  // The roads of a play: what fills the stream, and the command line.
  struct Road {
    const char* name;
    std::function<void()> prepare;
    std::string line;
    bool on_server;  // the hardware server plays it (it takes no test rows and no packets)
    bool stoppable;  // the test rows' player takes no stop request: its rows are played whole
  };
  static constexpr size_t kRows = 200000;  // 25 full blocks
  std::vector<Road> Roads() {
    const std::filesystem::path d = dir_.path();
    return {
        {"program -mode jtag (stream)", [] { IdleVectors(kRows); }, "program -mode jtag -spd 4", true, true},
        {"program -mode jtag -input", [d] { qn_test::WriteFile(d / "idle.vec", IdleVecLines(kRows)); },
         "program -mode jtag -spd 4 -input idle.vec", true, true},
        {"program -mode jtag (packets)", [] { IdleVectors(kRows); }, "program -mode jtag -spd 6", false, true},
        {"program -mode svf", [] { IdlePins(kRows / 2); }, "program -mode svf -spd 4", true, true},
        {"program -mode test -input", [d] { qn_test::WriteFile(d / "t.vec", TestVecLines(20000)); },
         "program -mode test -input t.vec", false, false},
        {"download -bit (tr6_4)", [this] { WriteBit("tr6_4", "x.bit"); }, "download -bit x.bit", true, true},
    };
  }

  // Runs `line` and checks the command's end: TCL_ERROR and an error
  // message said.  Returns the error lines.
  std::vector<std::string> Fails(const std::string& line) {
    const int rc = Eval(line);
    std::vector<std::string> errors;
    for (const auto& m : qn_test::FlashMessages())
      if (m.find(" ERROR: ") != std::string::npos) errors.push_back(m.substr(m.find('|') + 1));
    EXPECT_EQ(rc, TCL_ERROR) << line << " returned TCL_OK after a failed play: " << Messages();
    EXPECT_FALSE(errors.empty()) << line << " failed without an error message of its own: " << Messages();
    return errors;
  }
};

// The fake USB cable: a stop raised in the middle of the play, and a read
// of the cable that fails.
TEST_F(PlayFailures, UsbCableStopAndFailedTransferFailTheCommandAndSayWhy) {
  struct Fault {
    const char* name;
    uint64_t stop_after;
    int fail_read_at;
    const char* said;  // one of the error lines
  };
  const Fault kFaults[] = {
      {"stopped in the middle", 40000, -1, "PRG-8000 ERROR: Stop requested: the play was stopped."},
      {"the cable's third read fails", 0, 2, "PRG-9500 ERROR: USB Error: read data failed\n"},
  };
  Cells cells("play on the fake USB cable");
  for (const Road& road : Roads()) {
    for (const Fault& fault : kFaults) {
      SCOPED_TRACE(std::string(road.name) + ", " + fault.name);
      if (fault.stop_after > 0 && !road.stoppable) {
        cells.Skipped(std::string(road.name) + ", " + fault.name, "the test rows' player takes no stop request");
        continue;
      }
      UseCable(fault.stop_after, fault.fail_read_at);
      road.prepare();
      const std::vector<std::string> errors = Fails(road.line);
      EXPECT_NE(std::find(errors.begin(), errors.end(), fault.said), errors.end()) << Messages();
      EXPECT_FALSE(StopRequested()) << "the stop request outlived the command";
      cells.Ran(std::string(road.name) + ", " + fault.name);
    }
  }
}

// probehost: a stop raised in the middle of the play, the server closes
// the connection, stops answering, answers a read with a byte the wire
// does not allow or leaves a reply out.
TEST_F(PlayFailures, ServerThatClosesStallsOrLiesFailsTheCommandAndSaysWhy) {
  struct Fault {
    const char* name;
    std::vector<std::string> args;
    int stop_after_ms;  // a stop raised this long after the command began (0: none)
    bool slow;          // waits out the 2 s the link gives a silent server: one road only
    const char* said;   // one of the error lines, or ""
  };
  const Fault kFaults[] = {
      {"stopped in the middle", {"--tck-rate", "250000"}, 50, false,
       "PRG-8000 ERROR: Stop requested: the play was stopped."},
      {"the server closes", {"--drop-after", "40000"}, 0, false, ""},
      {"a wrong reply", {"--wrong-reply-at", "100"}, 0, false,
       "PRG-8000 ERROR: transfer failed: the server answered 'x' to a read, where only '0' or '1' can come"},
      {"the server stalls", {"--stall-after", "40000"}, 0, true, "PRG-9590 ERROR: hardware server did not answer within 2 s"},
      {"a reply left out", {"--missing-reply-at", "100"}, 0, true, ""},
  };
  Cells cells("play on probehost");
  bool first = true;
  for (const Road& road : Roads()) {
    if (!road.on_server) {
      cells.Skipped(road.name, "the hardware server plays no test rows and no packets");
      continue;
    }
    for (const Fault& fault : kFaults) {
      const std::string cell = std::string(road.name) + ", " + fault.name;
      SCOPED_TRACE(cell);
      if (fault.slow && !first) {
        cells.Skipped(cell, "waits out the silent server's 2 s: played on the first road");
        continue;
      }
      UseServer(R"({"devices":[{"device":"tr6_4"}]})", fault.args);
      road.prepare();
      std::thread stop;
      if (fault.stop_after_ms > 0)
        stop = std::thread([ms = fault.stop_after_ms] {
          std::this_thread::sleep_for(std::chrono::milliseconds(ms));
          RequestStop();
        });
      const std::vector<std::string> errors = Fails(road.line);
      if (stop.joinable()) stop.join();
      ClearStopRequest();
      if (*fault.said)
        EXPECT_NE(std::find(errors.begin(), errors.end(), fault.said), errors.end()) << Messages();
      cells.Ran(cell);
    }
    first = false;
  }
}

// A stream file that holds fewer rows than the count made of it (a line
// longer than a row's read is counted as two or more rows): the play runs
// dry before its end, on the cable and on the server, in each mode.
TEST_F(PlayFailures, AFileThatRunsDryBeforeItsCountFailsAndSaysSo) {
  const std::string long_line = "000r" + std::string(60, ' ') + "\n";
  const std::string long_test_line = "10000001_01000000_XXXXXXXX_XXXXXXXX" + std::string(30, ' ') + "\n";
  struct Case {
    const char* name;
    std::string text;
    const char* mode;
    bool on_server;
  } cases[] = {
      {"jtag rows", IdleVecLines(100) + long_line + IdleVecLines(100), "jtag", true},
      {"svf rows", IdleVecLines(100) + long_line + IdleVecLines(100), "svf", true},
      {"test rows", TestVecLines(10) + long_test_line + TestVecLines(10), "test", false},
  };
  Cells cells("program -input <file shorter than its count>");
  for (bool server : {false, true}) {
    for (const Case& c : cases) {
      const std::string cell = std::string(c.name) + (server ? ", probehost" : ", fake USB cable");
      SCOPED_TRACE(cell);
      if (server && !c.on_server) {
        cells.Skipped(cell, "the hardware server plays no test rows");
        continue;
      }
      if (server)
        UseServer(R"({"devices":[{"device":"tr6_4"}]})");
      else
        UseCable(0, -1);
      qn_test::WriteFile(dir_ / "s.vec", c.text);
      const std::vector<std::string> errors = Fails(std::string("program -input s.vec -mode ") + c.mode);
      EXPECT_NE(std::find(errors.begin(), errors.end(), "PRG-9509 ERROR: Content size error!"), errors.end())
          << Messages();
      cells.Ran(cell);
    }
  }
}

}  // namespace
