// Ctrl-C (SIGINT) while the console plays an SVF file into probehost: one
// interrupt stops the play with the stop message, the command fails, the log
// closes the command with its finish line and the cable is free for the next
// command; a second interrupt within two seconds ends the program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "loopback_wait.h"
#include "platform/process.h"
#include "probehost_start.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kChain =
    R"({"devices":[{"device":"a","idcode":"0x1234567f","registers":[{"instr":"0x02","length":16}]}]})";
// An IDCODE scan, a long run of clocks (about a second of play), and a
// second IDCODE scan that a stopped play never reaches.
constexpr const char* kLongSvf =
    "STATE RESET;\nSTATE IDLE;\nSDR 32 TDI (00000000) TDO (1234567f);\nRUNTEST 50000000 TCK;\n"
    "SDR 32 TDI (00000000) TDO (1234567f);\n";
constexpr const char* kIdSvf = "STATE RESET;\nSTATE IDLE;\nSDR 32 TDI (00000000) TDO (1234567f);\n";

bool WaitFor(const std::function<bool()>& cond, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return cond();
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

size_t Count(const std::string& text, const std::string& line) {
  size_t n = 0;
  for (const auto& l : qn_test::SplitLines(text))
    if (l == line) ++n;
  return n;
}

class ConsoleInterrupt : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(qn_test::StageBin("qn_commands_prompt")) || !fs::exists(qn_test::StageBin("probehost")))
      GTEST_SKIP() << "programs not built";
    qn_test::WriteFile(dir_ / "chain.json", kChain);
    qn_test::WriteFile(dir_ / "long.svf", kLongSvf);
    qn_test::WriteFile(dir_ / "id.svf", kIdSvf);
    port_ = 0;
    ASSERT_TRUE((port_ = qn_test::StartProbehost(
                     server_, {qn_test::StageBin("probehost").string(), "-r", "-f", "1", "-s", std::to_string(port_),
                               "--chain", (dir_ / "chain.json").string(), "--scan-log", (dir_ / "scan.log").string(),
                               "--max-seconds", "120"})) != 0);
    ASSERT_TRUE(qn_test::WaitListening(port_));

    // Standard input is a fifo that the test holds open, so the program
    // reads lines as the test sends them.
    const std::string fifo = (dir_ / "in.fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    writer_ = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer_, 0);
    qn_platform::SpawnOptions o;
    o.cwd = dir_.path().string();
    o.stdin_path = fifo;
    o.stdout_path = (dir_ / "out.txt").string();
    o.stderr_path = (dir_ / "err.txt").string();
    o.env = {"ZR_ROOT=" + qn_test::StageDir().string(), "HOME=" + dir_.path().string()};
    ASSERT_TRUE(program_.Start({qn_test::StageBin("qn_commands_prompt").string(), "-log", "run.log"}, o))
        << program_.error();
    Send("connect_cable -host_name 127.0.0.1:" + std::to_string(port_));
  }
  void TearDown() override {
    if (writer_ >= 0) close(writer_);
    if (program_.running()) {
      program_.Kill(9);
      program_.Wait(5000);
    }
    if (server_.running()) {
      server_.Kill(9);
      server_.Wait(5000);
    }
  }

  void Send(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(write(writer_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  std::string Out() const { return qn_test::ReadFile(dir_ / "out.txt"); }
  // Sends a play of long.svf and waits until the command has started.
  void StartLongPlay() {
    Send("puts \"long=[catch {program_svf -svf long.svf -spd 6}]\"");
    ASSERT_TRUE(WaitFor([&] { return Has(Out(), "RUN-1002 : start command \"program_svf -svf long.svf"); }, 20000))
        << Out();
  }

  qn_test::TempDir dir_;
  int port_ = 0;
  int writer_ = -1;
  qn_platform::ChildProcess server_, program_;
};

TEST_F(ConsoleInterrupt, OneInterruptStopsThePlayAndTheShellGoesOn) {
  StartLongPlay();
  ASSERT_TRUE(program_.Kill(SIGINT));
  ASSERT_TRUE(WaitFor([&] { return Has(Out(), "long="); }, 30000)) << Out();
  const std::string out = Out();
  EXPECT_TRUE(Has(out, "long=1")) << out;
  // On a line of its own, also when the progress bar had begun.
  EXPECT_TRUE(Has(out, "\nPRG-8000 ERROR: Stop requested: the play was stopped.\n")) << out;
  EXPECT_FALSE(Has(out, "program long.svf successfully")) << out;
  EXPECT_FALSE(Has(out, "transfer failed")) << out;
  // The second scan of the file never reached the chain.
  EXPECT_LE(Count(qn_test::ReadFile(dir_ / "scan.log"), "DR 32 TDI 00000000 TDO 1234567f"), 1u);

  // The cable is free and no stop request is left over: the next play runs
  // to its end.
  Send("puts \"next=[catch {program_svf -svf id.svf -spd 6}]\"");
  ASSERT_TRUE(WaitFor([&] { return Has(Out(), "next="); }, 30000)) << Out();
  EXPECT_TRUE(Has(Out(), "next=0")) << Out();
  EXPECT_TRUE(Has(Out(), "PRG-2505 : ProgramSvf:  program id.svf successfully")) << Out();

  close(writer_);
  writer_ = -1;
  ASSERT_TRUE(program_.Wait(20000));
  EXPECT_EQ(program_.exit_code(), 0) << Out();  // every line itself succeeded

  // The log holds the stop, and the command's finish line after it.
  const std::string log = qn_test::ReadFile(dir_ / "run.log");
  const auto stop = log.find("PRG-8000 ERROR: Stop requested: the play was stopped.");
  ASSERT_NE(stop, std::string::npos) << log;
  EXPECT_NE(log.find("RUN-1003 : finish command \"program_svf -svf long.svf -spd 6\"", stop), std::string::npos)
      << log;
}

TEST_F(ConsoleInterrupt, SecondInterruptWithinTwoSecondsEndsTheProgram) {
  StartLongPlay();
  ASSERT_TRUE(program_.Kill(SIGINT));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(program_.Kill(SIGINT));
  ASSERT_TRUE(program_.Wait(20000));
  EXPECT_EQ(program_.exit_code(), 128 + SIGINT);
}

}  // namespace
