// The console shell on a real terminal (a detached tmux session): Tab
// completion with hints, history saved with Ctrl-S and recalled after a
// restart, and Ctrl-D on an empty line.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/process.h"
#include "test_support.h"

namespace {

class TmuxSession {
 public:
  explicit TmuxSession(const qn_test::TempDir& dir) : dir_(dir) {}
  ~TmuxSession() {
    if (!socket_.empty()) Tmux({"kill-server"});
  }

  int Tmux(const std::vector<std::string>& args, std::string* out = nullptr) {
    std::vector<std::string> argv = {"tmux", "-S", socket_, "-f", "/dev/null"};
    argv.insert(argv.end(), args.begin(), args.end());
    qn_platform::SpawnOptions o;
    o.stdout_path = (dir_ / "tmux.out").string();
    o.stderr_path = (dir_ / "tmux.err").string();
    int rc = qn_platform::RunChildProcess(argv, o);
    if (out) *out = qn_test::ReadFile(dir_ / "tmux.out");
    return rc;
  }

  // Starts the program in a fresh session; its exit code lands in rc.txt.
  bool Start() {
    const std::string exe = qn_test::StageBin("qn_commands_prompt").string();
    const std::string script =
        "trap : INT; '" + exe + "' -log t.log; rc=$?; stty -a > stty.txt; echo \"rc=$rc\" > rc.txt";
    std::filesystem::remove(dir_ / "rc.txt");
    // Each start gets a server of its own: the server of an ended session
    // may still be going away.
    if (!socket_.empty()) Tmux({"kill-server"});
    socket_ = (dir_ / ("tmux" + std::to_string(++starts_) + ".sock")).string();
    return Tmux({"new-session", "-d", "-s", "qn", "-x", "150", "-y", "40", "-c", dir_.path().string(), "/bin/sh",
                 "-c", script}) == 0;
  }

  std::string Screen() {
    std::string out;
    Tmux({"capture-pane", "-p", "-t", "qn"}, &out);
    return out;
  }

  void Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"send-keys", "-t", "qn"};
    args.insert(args.end(), keys.begin(), keys.end());
    Tmux(args);
  }
  void Literal(const std::string& text) { Tmux({"send-keys", "-t", "qn", "-l", text}); }

  // The last non-empty row of the screen.
  std::string LastRow() {
    auto rows = qn_test::SplitLines(Screen());
    while (!rows.empty() && rows.back().find_first_not_of(' ') == std::string::npos) rows.pop_back();
    return rows.empty() ? std::string() : rows.back();
  }

  bool WaitFor(const std::function<bool()>& cond, int ms = 10000) {
    for (int i = 0; i < ms / 25; ++i) {
      if (cond()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return cond();
  }
  bool WaitLastRow(const std::string& row) {
    return WaitFor([&] { return TrimRight(LastRow()) == row; });
  }
  bool WaitExit(std::string& rc) {
    bool ok = WaitFor([&] { return std::filesystem::exists(dir_ / "rc.txt") && !qn_test::ReadFile(dir_ / "rc.txt").empty(); });
    rc = ok ? qn_test::ReadFile(dir_ / "rc.txt") : "";
    return ok;
  }
  static std::string TrimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

 private:
  const qn_test::TempDir& dir_;
  std::string socket_;
  int starts_ = 0;
};

}  // namespace

TEST(ShellOnTerminal, CompletionHintsHistoryAndCtrlD) {
  qn_test::TempDir dir;
  TmuxSession t(dir);
  ASSERT_TRUE(t.Start());
  ASSERT_TRUE(t.WaitLastRow("qn >")) << t.Screen();

  t.Literal("bit_to");
  // While typing, the hint lists the command names that begin with the line.
  ASSERT_TRUE(t.WaitLastRow("qn > bit_to bit_to_bin bit_to_vec")) << t.Screen();
  t.Keys({"Tab"});
  EXPECT_TRUE(t.WaitLastRow("qn > bit_to_ bit_to_bin bit_to_vec")) << t.Screen();
  t.Keys({"Tab"});
  EXPECT_TRUE(t.WaitLastRow("qn > bit_to_bin")) << t.Screen();
  t.Keys({"Tab"});
  EXPECT_TRUE(t.WaitLastRow("qn > bit_to_vec")) << t.Screen();
  t.Keys({"Tab"});
  EXPECT_TRUE(t.WaitLastRow("qn > bit_to bit_to_bin bit_to_vec")) << t.Screen();
  t.Keys({"C-u"});
  EXPECT_TRUE(t.WaitLastRow("qn >")) << t.Screen();

  t.Literal("expr 6*7");
  t.Keys({"Enter"});
  EXPECT_TRUE(t.WaitFor([&] { return t.Screen().find("\n42\n") != std::string::npos; })) << t.Screen();
  ASSERT_TRUE(t.WaitLastRow("qn >")) << t.Screen();
  // A line with a key is neither kept nor saved.
  t.Literal("encrypt -key 00112233445566778899aabbccddeeff -plain_bit a.bit");
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitLastRow("qn >")) << t.Screen();
  t.Keys({"C-s"});
  EXPECT_TRUE(t.WaitFor([&] { return std::filesystem::exists(dir / ".history"); })) << t.Screen();
  std::string history = qn_test::ReadFile(dir / ".history");
  EXPECT_NE(history.find("expr 6*7\n"), std::string::npos) << history;
  EXPECT_EQ(history.find("00112233"), std::string::npos) << history;
  // Nor a key after an abbreviated key option, which the command refuses.
  t.Literal("encrypt -ke 5e17c0de9a3b4f21d8e6c7b5a4f3e2d1 -mode aes128");
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor([&] { return t.Screen().find("invalid option -ke") != std::string::npos; })) << t.Screen();
  ASSERT_TRUE(t.WaitLastRow("qn >")) << t.Screen();
  std::filesystem::remove(dir / ".history");
  t.Keys({"C-s"});
  EXPECT_TRUE(t.WaitFor([&] { return std::filesystem::exists(dir / ".history"); })) << t.Screen();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // written whole
  history = qn_test::ReadFile(dir / ".history");
  EXPECT_NE(history.find("expr 6*7\n"), std::string::npos) << history;
  EXPECT_EQ(history.find("5e17c0de"), std::string::npos) << history;
  t.Keys({"Up"});
  EXPECT_TRUE(t.WaitLastRow("qn > expr 6*7")) << t.Screen();
  t.Keys({"C-u"});
  ASSERT_TRUE(t.WaitLastRow("qn >")) << t.Screen();

  t.Keys({"C-d"});
  std::string rc;
  ASSERT_TRUE(t.WaitExit(rc)) << t.Screen();
  EXPECT_EQ(rc, "rc=0\n");

  // After a restart the saved line comes back with Up.
  ASSERT_TRUE(t.Start());
  ASSERT_TRUE(t.WaitLastRow("qn >")) << t.Screen();
  t.Keys({"Up"});
  EXPECT_TRUE(t.WaitLastRow("qn > expr 6*7")) << t.Screen();
  t.Keys({"Enter"});
  EXPECT_TRUE(t.WaitFor([&] { return t.Screen().find("\n42\n") != std::string::npos; })) << t.Screen();
  ASSERT_TRUE(t.WaitLastRow("qn >")) << t.Screen();
  t.Literal("download ");
  EXPECT_TRUE(t.WaitFor([&] { return t.LastRow().rfind("qn > download  -h -help -v -d -mode <string>", 0) == 0; }))
      << t.Screen();
  t.Keys({"C-u", "C-d"});
  ASSERT_TRUE(t.WaitExit(rc)) << t.Screen();
  EXPECT_EQ(rc, "rc=0\n");
}

// Key lines typed, edited and run at the terminal leave no copy of the key
// in the idle program's memory: the line editor's line, its kill buffer and
// redraws, the line recalled and edited again, and the shell's own copies.
TEST(ShellOnTerminal, TypedKeyLinesLeaveNoCopyInMemory) {
  qn_test::TempDir dir;
  qn_test::WriteFile(dir / "p.bin", std::string(64, '\x5a'));
  TmuxSession t(dir);
  ASSERT_TRUE(t.Start());
  ASSERT_TRUE(t.WaitLastRow("qn >")) << t.Screen();
  const std::string k1 = "a7e2c1d4b5f60819c3d2e1f0a9b8c7d6", k2 = "5e17c0de9a3b4f21d8e6c7b5a4f3e2d1";
  t.Literal("encrypt -mode aes128 -key " + k1 + " -plain_bin p.bin -encrypt_bin e.bin");
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor([&] { return std::filesystem::exists(dir / "e.bin"); })) << t.Screen();
  ASSERT_TRUE(t.WaitLastRow("qn >")) << t.Screen();
  // Typed, cut and put back, a history entry visited meanwhile, then run.
  t.Literal("expr 1");
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitLastRow("qn >")) << t.Screen();
  t.Literal("encrypt -ke " + k2 + " -mode aes128");
  t.Keys({"C-a", "C-k", "C-y", "Up", "Down"});
  ASSERT_TRUE(t.WaitFor([&] { return t.LastRow().find("-ke " + k2) != std::string::npos; })) << t.Screen();
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor([&] { return t.Screen().find("invalid option -ke") != std::string::npos; })) << t.Screen();
  t.Literal("puts idle");
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor([&] { return t.Screen().find("\nidle\n") != std::string::npos; })) << t.Screen();
  ASSERT_TRUE(t.WaitLastRow("qn >")) << t.Screen();
  std::string pane;
  t.Tmux({"list-panes", "-t", "qn", "-F", "#{pane_pid}"}, &pane);
  pane = TmuxSession::TrimRight(pane.substr(0, pane.find('\n')));
  // The pane runs sh, whose child is the program.
  const std::string children = qn_test::ReadFile("/proc/" + pane + "/task/" + pane + "/children");
  ASSERT_FALSE(children.empty());
  const std::string memory = qn_test::ProcessWritableMemory(std::stoi(children));
  ASSERT_GT(memory.size(), 100000u);
  EXPECT_EQ(qn_test::FindKeyForms(memory, k1), "");
  EXPECT_EQ(qn_test::FindKeyForms(memory, k2), "");
  t.Keys({"C-d"});
  std::string rc;
  ASSERT_TRUE(t.WaitExit(rc)) << t.Screen();
}

// Ctrl-C at the prompt clears the line and the program goes on; while a
// command runs, one Ctrl-C asks it to stop and a second one within two
// seconds ends the program (the default action of the interrupt), and so
// does SIGTERM; either way the terminal is back in its normal mode
// afterwards.
TEST(ShellOnTerminal, InterruptAndTerminateRestoreTheTerminal) {
  struct Case {
    const char* name;
    bool by_key;
    std::string rc;
  } cases[] = {{"ctrl-c", true, "rc=130\n"}, {"sigterm", false, "rc=143\n"}};
  for (const auto& c : cases) {
    qn_test::TempDir dir;
    TmuxSession t(dir);
    ASSERT_TRUE(t.Start()) << c.name;
    ASSERT_TRUE(t.WaitLastRow("qn >")) << c.name << t.Screen();
    t.Literal("abc");
    ASSERT_TRUE(t.WaitFor([&] { return t.LastRow().rfind("qn > abc", 0) == 0; })) << c.name << t.Screen();
    if (c.by_key) {
      t.Keys({"C-c"});
      ASSERT_TRUE(t.WaitLastRow("qn >")) << c.name << t.Screen();
      // One interrupt during a command: the command and the program go on.
      t.Literal("after 2500; puts [expr 40+2]");
      t.Keys({"Enter"});
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      t.Keys({"C-c"});
      ASSERT_TRUE(t.WaitFor([&] { return t.Screen().find("42\n") != std::string::npos; })) << t.Screen();
      ASSERT_TRUE(t.WaitLastRow("qn >")) << c.name << t.Screen();
      EXPECT_FALSE(std::filesystem::exists(dir / "rc.txt"));
      // Two within two seconds end it.
      t.Literal("after 20000");
      t.Keys({"Enter"});
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      t.Keys({"C-c"});
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      t.Keys({"C-c"});
    } else {
      std::string pane;
      t.Tmux({"list-panes", "-t", "qn", "-F", "#{pane_pid}"}, &pane);
      pane = TmuxSession::TrimRight(pane.substr(0, pane.find('\n')));
      // The pane runs sh, whose child is the program.
      std::string children = qn_test::ReadFile("/proc/" + pane + "/task/" + pane + "/children");
      ASSERT_FALSE(children.empty()) << c.name;
      ASSERT_EQ(kill(std::stoi(children), SIGTERM), 0) << c.name;
    }
    std::string rc;
    ASSERT_TRUE(t.WaitExit(rc)) << c.name << t.Screen();
    EXPECT_EQ(rc, c.rc) << c.name;
    std::string stty = qn_test::ReadFile(dir / "stty.txt");
    ASSERT_NE(stty.find("icanon"), std::string::npos) << c.name << stty;
    for (const char* off : {"-icanon", "-isig", "-echo ", "-ixon", "-opost"})
      EXPECT_EQ(stty.find(off), std::string::npos) << c.name << ": " << off << "\n" << stty;
  }
}
