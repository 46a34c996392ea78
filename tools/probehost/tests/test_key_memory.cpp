// Key values typed at the console leave no copy in the memory of the idle
// program: after program_efuse DECRYPT_KEY, encrypt -key and their mistyped,
// nested and failing forms, the writable memory of qn_commands_prompt (read
// through /proc/PID/mem, and once through a gcore core file) holds neither
// the key's hexadecimal text nor its bytes; its logs and working folder
// hold no key either.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "loopback_wait.h"
#include "platform/process.h"
#include "probehost_start.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

std::string FindKey(const std::string& data, const std::string& hex) { return qn_test::FindKeyForms(data, hex); }

std::string WritableMemory(pid_t pid) { return qn_test::ProcessWritableMemory(pid); }

bool HasGcore() { return fs::exists("/usr/bin/gcore") || fs::exists("/usr/local/bin/gcore"); }

// qn_commands_prompt reading its lines from a pipe that stays open, so
// that the program sits idle at its prompt while its memory is read.
class IdleShell {
 public:
  IdleShell(const fs::path& dir, const std::vector<std::string>& args) : dir_(dir) {
    fifo_ = dir / "stdin.fifo";
    out_ = dir / "stdout.txt";
    mkfifo(fifo_.c_str(), 0600);
    qn_platform::SpawnOptions o;
    o.cwd = dir.string();
    o.env = {"ZR_ROOT=" + qn_test::StageDir().string(), "HOME=" + dir.string()};
    o.stdin_path = fifo_.string();
    o.stdout_path = out_.string();
    o.stderr_path = (dir / "stderr.txt").string();
    std::vector<std::string> argv = {qn_test::StageBin("qn_commands_prompt").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    // Opened for reading and writing, the pipe does not wait for the
    // program's end; the program sees the end of input once it is closed.
    in_ = open(fifo_.c_str(), O_RDWR | O_CLOEXEC);
    started_ = in_ >= 0 && child_.Start(argv, o);
  }
  ~IdleShell() { Finish(); }

  // Sends the lines, then waits until the program has printed the marker
  // of a line sent after them: everything before it has run.
  bool Run(const std::string& lines) {
    if (in_ < 0) return false;
    const std::string marker = "IDLE-" + std::to_string(++rounds_);
    const std::string text = lines + "puts " + marker + "\n";
    if (write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return false;
    for (int i = 0; i < 2400; ++i) {
      if (qn_test::ReadFile(out_).find(marker + "\n") != std::string::npos) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // back at the prompt
        return true;
      }
      if (child_.Wait(0)) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
  pid_t pid() const { return child_.pid(); }
  std::string Output() const { return qn_test::ReadFile(out_); }

  // Ends the input; the program leaves.
  int Finish() {
    if (in_ >= 0) {
      close(in_);
      in_ = -1;
    }
    if (!started_) return -1;
    started_ = false;
    if (!child_.Wait(20000)) {
      child_.Kill(9);
      child_.Wait(5000);
    }
    return child_.exit_code();
  }

 private:
  fs::path dir_, fifo_, out_;
  qn_platform::ChildProcess child_;
  bool started_ = false;
  int in_ = -1;
  int rounds_ = 0;
};

class KeyMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(qn_test::StageBin("qn_commands_prompt")) || !fs::exists(qn_test::StageBin("probehost")))
      GTEST_SKIP() << "programs not built";
    qn_test::WriteFile(dir_ / "chain.json", R"({"devices":[{"device":"tr6_4"}]})");
    qn_test::WriteFile(dir_ / "p.bin", std::string(64, '\x5a'));
    std::vector<std::string> argv = {qn_test::StageBin("probehost").string(), "-r", "-f", "1", "-s", "0",
                                     "--chain", (dir_ / "chain.json").string(), "--max-seconds", "300"};
    port_ = qn_test::StartProbehost(probehost_, argv);
    ASSERT_NE(port_, 0);
    ASSERT_TRUE(qn_test::WaitListening(port_));
  }
  void TearDown() override {
    if (port_ != 0) {
      probehost_.Kill(9);
      probehost_.Wait(5000);
    }
  }
  std::string Connect() const { return "connect_cable -host_name 127.0.0.1:" + std::to_string(port_) + "\n"; }

  qn_test::TempDir dir_;
  qn_platform::ChildProcess probehost_;
  int port_ = 0;
};

std::string WithKey(std::string text, const std::string& key) {
  for (size_t at = text.find("{K}"); at != std::string::npos; at = text.find("{K}", at + key.size()))
    text.replace(at, 3, key);
  return text;
}

TEST_F(KeyMemory, KeyLinesLeaveNoCopyInTheIdleProgram) {
  const struct {
    const char* name;
    const char* lines;  // {K} stands for the key
    bool device;        // needs the cable
    bool fails;         // the line fails (the piped session then ends with 1)
  } cases[] = {
      {"program_efuse", "program_efuse DECRYPT_KEY 0x{K}\n", true, false},
      {"program_efuse in catch", "catch {program_efuse DECRYPT_KEY 0x{K}}\n", true, false},
      {"program_efuse refused: other chip", "program_efuse DECRYPT_KEY 0x{K} -chip TR6L25\n", true, true},
      {"program_efuse without a cable", "program_efuse DECRYPT_KEY 0x{K}\n", false, true},
      {"program_efuse with debug log", "debug_mode ON\nprogram_efuse DECRYPT_KEY 0x{K}\n", true, false},
      {"encrypt -key", "encrypt -mode aes128 -key {K} -plain_bin p.bin -encrypt_bin e.bin\n", false, false},
      {"encrypt -key, input missing", "encrypt -mode aes128 -key {K} -plain_bin none.bin -encrypt_bin e.bin\n", false,
       true},
      {"encrypt -ke (refused)", "encrypt -ke {K} -mode aes128 -plain_bin p.bin -encrypt_bin e.bin\n", false, true},
      {"encrypt -ke in catch", "catch {encrypt -ke {K} -mode aes128 -plain_bin p.bin -encrypt_bin e.bin}\n", false,
       false},
      {"aes_encrypt -key", "aes_encrypt -key {K} -plain_bin p.bin -encrypt_bin e2.bin\n", false, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A key of its own for every case: a7e2c1d4 b5f60819 c3d2e1f0 a9b8c7dN.
    const std::string key = "a7e2c1d4b5f60819c3d2e1f0a9b8c7d" + std::string(1, "0123456789abcdef"[n++ % 16]);
    const fs::path log = dir_ / ("run" + std::to_string(n) + ".log");
    IdleShell shell(dir_.path(), {"-log", log.string()});
    ASSERT_TRUE(shell.Run((c.device ? Connect() : std::string()) + WithKey(c.lines, key)))
        << c.name << "\n" << shell.Output();
    EXPECT_EQ(FindKey(WritableMemory(shell.pid()), key), "") << c.name;
    EXPECT_EQ(shell.Finish(), c.fails ? 1 : 0) << c.name << "\n" << shell.Output();
    for (const fs::path& f : {log, fs::path(log.string() + "w")})
      if (fs::exists(f)) EXPECT_EQ(FindKey(qn_test::ReadFile(f), key), "") << c.name << " " << f;
  }
}

// The whole session at once, written to a core file by gdb's gcore: no key
// in the core, the logs, the history or any other file of the folder.
TEST_F(KeyMemory, GcoreOfTheIdleProgramHoldsNoKey) {
  if (!HasGcore()) GTEST_SKIP() << "gcore (gdb) not installed";
  const std::string efuse_key = "5ec0de17a9b8c7d6e5f40312a1b2c3d4";
  const std::string aes_key = "d4c3b2a11203f4e5d6c7b8a917dec05e";
  IdleShell shell(dir_.path(), {"-log", (dir_ / "run.log").string()});
  ASSERT_TRUE(shell.Run(Connect() + "program_efuse DECRYPT_KEY 0x" + efuse_key + "\n" +
                        "encrypt -mode aes128 -key " + aes_key + " -plain_bin p.bin -encrypt_bin e.bin\n" +
                        "encrypt -ke " + aes_key + " -mode aes128\n"))
      << shell.Output();
  const fs::path core = dir_ / "idle";
  qn_platform::SpawnOptions o;
  o.null_stdio = true;
  ASSERT_EQ(qn_platform::RunChildProcess({"gcore", "-o", core.string(), std::to_string(shell.pid())}, o), 0);
  const fs::path core_file = core.string() + "." + std::to_string(shell.pid());
  ASSERT_TRUE(fs::exists(core_file));
  const std::string image = qn_test::ReadFile(core_file);
  EXPECT_GT(image.size(), 100000u);
  EXPECT_EQ(FindKey(image, efuse_key), "");
  EXPECT_EQ(FindKey(image, aes_key), "");
  fs::remove(core_file);
  shell.Finish();
  // The encrypted file is the only one asked for; the fixture's own files and
  // the program's outputs hold no key.
  for (const auto& e : fs::recursive_directory_iterator(dir_.path())) {
    if (!e.is_regular_file()) continue;
    const std::string text = qn_test::ReadFile(e.path());
    EXPECT_EQ(FindKey(text, efuse_key), "") << e.path();
    EXPECT_EQ(FindKey(text, aes_key), "") << e.path();
  }
  EXPECT_TRUE(fs::exists(dir_ / "e.bin"));
}

}  // namespace
