// A hardware server that stops answering, seen from the commands: every
// road fails within one silence limit with one message, and a stop request
// ends a stalled identification at once.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "commands/download/download_cmd.h"
#include "config/svf/stop_flag.h"
#include "spi_flash_fixture.h"

namespace {

constexpr const char* kChain = R"({"devices":[{"device":"tr6_4"}]})";
constexpr const char* kStalled = "PRG-9590 ERROR: hardware server did not answer within 2 s";

class ServerStall : public qn_test::SpiFlashTest {
 protected:
  int Count(const std::string& part) const {
    int n = 0;
    for (const auto& m : qn_test::FlashMessages()) n += m.find(part) != std::string::npos;
    return n;
  }
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

TEST_F(ServerStall, EveryRoadFailsWithinOneLimitWithOneMessage) {
  WriteBit("tr6_4", "x.bit");
  struct Road {
    std::string setup;  // played before the stall is armed ("" for none)
    std::string line;
    std::string deep;   // an offset deep in the road's longest connection ("" for none)
  };
  const std::vector<Road> roads = {
      {"", "download -bit x.bit", ""},
      {"download -bit x.bit", "download -bit x.bit -mode x_rdbk", ""},
      // Its flash-ID reads take about 2 MB each; the programming 11 MB.
      {"", "download -bit x.bit -mode program_spi -v", "6000000"},
      {"", "read_sram -level 1 -total 1 -output f.txt", ""},
  };
  for (const Road& road : roads) {
    // Each road passes, and moves more than the deepest offset, when
    // nothing stalls.
    UseServer(kChain);
    if (!road.setup.empty()) ASSERT_EQ(Eval(road.setup), TCL_OK) << road.setup << Messages();
    ASSERT_EQ(Eval(road.line), TCL_OK) << road.line << Messages();
    // Offsets (on each connection) in the identification, early in a play
    // and deep in it; and a server stopped before the command (its socket
    // still accepts).
    std::vector<std::string> faults = {"3000", "300000", "1500000", "SIGSTOP"};
    if (!road.deep.empty()) faults.push_back(road.deep);
    for (const std::string& fault : faults) {
      const std::string name = road.line + " / " + fault;
      if (fault == "SIGSTOP") {
        UseServer(kChain);
        if (!road.setup.empty()) ASSERT_EQ(Eval(road.setup), TCL_OK) << name << Messages();
        ASSERT_TRUE(server_->Kill(SIGSTOP));
      } else {
        UseServer(kChain, {"--stall-after", fault, "--stall-on-signal"});
        if (!road.setup.empty()) ASSERT_EQ(Eval(road.setup), TCL_OK) << name << Messages();
        ASSERT_TRUE(server_->Kill(SIGUSR1));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      Fresh();
      const auto t0 = std::chrono::steady_clock::now();
      EXPECT_EQ(Eval(road.line), TCL_ERROR) << name;
      EXPECT_LT(Seconds(t0), 5.0) << name;
      EXPECT_EQ(Count(kStalled), 1) << name << Messages();
      for (const char* wrong : {"read back len", "PHY Configuration", "recv timeout", "PRG-9525", "transfer failed",
                                "Get Flash ID error"})
        EXPECT_EQ(Count(wrong), 0) << name << ": " << wrong << Messages();
      if (fault == "SIGSTOP") server_->Kill(SIGCONT);
    }
  }
}

TEST_F(ServerStall, AStopEndsAStalledIdentificationAtOnce) {
  WriteBit("tr6_4", "x.bit");
  UseServer(kChain);
  ASSERT_TRUE(server_->Kill(SIGSTOP));
  SetReceiveRounds(30000);  // a 30 s limit: only the stop can end the wait in time
  std::atomic<bool> asked{false};
  std::chrono::steady_clock::time_point at;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    at = std::chrono::steady_clock::now();
    asked = true;
    RequestStop();
  });
  EXPECT_EQ(Eval("download -bit x.bit"), TCL_ERROR);
  stopper.join();
  ASSERT_TRUE(asked);
  EXPECT_LT(Seconds(at), 1.0);
  SetReceiveRounds(kDefaultReceiveRounds);
  EXPECT_EQ(Count("PRG-8000 ERROR: Stop requested: the play was stopped."), 1) << Messages();
  EXPECT_EQ(Count("PRG-9525"), 0) << Messages();
  EXPECT_EQ(Count("PRG-9590"), 0) << Messages();
  // The request ended with the command.
  EXPECT_FALSE(StopRequested());
  server_->Kill(SIGCONT);
}

// A flash-ID read whose connection breaks (not a stall) is reported as a
// flash-ID failure, and download's flash-ID retries go on as before.
TEST_F(ServerStall, AFailedFlashIdReadSaysSo) {
  WriteBit("tr6_4", "x.bit");
  // The chain scan takes a few KB; the flash-ID scan's long wait more.
  UseServer(kChain, {"--drop-after", "100000"});
  SetDownloadSleep([](int) {});
  EXPECT_EQ(Eval("download -bit x.bit -mode program_spi"), TCL_ERROR);
  SetDownloadSleep(nullptr);
  EXPECT_GE(Count("PRG-8001 ERROR: Read SPI flash ID: program failed."), 1) << Messages();
  EXPECT_EQ(Count("PHY Configuration"), 0) << Messages();
  EXPECT_EQ(Count("PRG-8000 ERROR: Get Flash ID error, please check connect."), 1) << Messages();
}

}  // namespace
