// The GUI modes: the launcher opens, listens on its control channel and
// closes when a client sends "exit".
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/process.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Polls the condition about every 20 ms, for ms / 20 rounds, and tests it once more after the last
// sleep. With 20000 ms that is 1000 sleeps; the time spent in the condition itself is not counted,
// so a slow one stretches the limit.
bool WaitFor(const std::function<bool()>& cond, int ms) {
  for (int i = 0; i < ms / 20; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return cond();
}

// Connects to a local socket, sends the bytes and closes.
bool Send(const fs::path& socket_path, const std::string& bytes) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string p = socket_path.string();
  // The path and its closing NUL must both fit in sun_path, so a path exactly as long as the array
  // is refused too. The copy below relies on this check for its size() + 1 bytes.
  if (p.size() >= sizeof addr.sun_path) {
    close(fd);
    return false;
  }
  memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  // The write is tried only once the connection stands, and a short write counts as a failure, so
  // true means that the whole message was handed over.
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  // Wait until the program has read and dropped the connection.
  char c;
  // The read blocks until the other end closes or sends a byte; its result does not matter. This
  // gives the tests their order: the message has been dealt with before the caller checks whether
  // the launcher still runs.
  if (ok) (void)read(fd, &c, 1);
  close(fd);
  return ok;
}

struct Launched {
  qn_platform::ChildProcess process;
  fs::path channel;
};

// Starts the program with its output sent to files in the temporary folder, then waits up to 20
// seconds for the channel's path to appear. True means that a client can look for the socket at
// out.channel. After a timeout out.process still holds the started program.
bool Launch(const qn_test::TempDir& dir, const std::vector<std::string>& args, const std::string& channel,
            Launched& out) {
  qn_platform::SpawnOptions o;
  o.cwd = dir.path().string();
  o.stdout_path = (dir / "out.txt").string();
  o.stderr_path = (dir / "err.txt").string();
  // The control channel lives in the temporary folder that Qt uses.
  o.env = {"TMPDIR=" + dir.path().string()};
  // Without an X display the windows are opened on Qt's offscreen platform, so the same tests run
  // on a machine with no screen.
  if (!getenv("DISPLAY")) o.env.push_back("QT_QPA_PLATFORM=offscreen");
  std::vector<std::string> argv = {qn_test::StageBin("qn_commands_prompt").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  if (!out.process.Start(argv, o)) return false;
  out.channel = dir / channel;
  return WaitFor([&] { return fs::exists(out.channel); }, 20000);
}

}  // namespace

// The messages go from harmless to final: the launcher must outlive the first ones, so each
// refusal is checked by a Wait that is expected to time out. The real "exit" comes last because
// nothing can be sent after it.
TEST(GuiLauncher, ExitOnTheControlChannelClosesTheLauncher) {
  qn_test::TempDir dir;
  Launched l;
  ASSERT_TRUE(Launch(dir, {"-log", "g.log", "-gui"}, "Gui Channel", l)) << qn_test::ReadFile(dir / "err.txt");
  EXPECT_TRUE(fs::is_socket(l.channel));
  // Another message leaves the launcher open.
  ASSERT_TRUE(Send(l.channel, "hello"));
  EXPECT_FALSE(l.process.Wait(500));
  ASSERT_TRUE(Send(l.channel, "exit\n"));  // not the exact word
  EXPECT_FALSE(l.process.Wait(300));
  // Changing to another user needs root, so for an ordinary user this part is skipped and the rest
  // of the test still runs.
  if (geteuid() == 0) {
    // Another user is not heard on the channel.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The group is changed first: once the user id is no longer root, setgid would be refused.
      // Leaving through _exit runs no exit handlers and no destructors of the copied test objects,
      // which belong to the parent.
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
      // The result is dropped on purpose of the check: being refused at connect and being ignored
      // after it are both fine. Exit status 2 is kept for a failed change of identity, which the
      // parent reports as a failed setup.
      Send(l.channel, "exit");
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(l.process.Wait(500)) << "a client of another user closed the launcher";
  }
  ASSERT_TRUE(Send(l.channel, "exit"));
  ASSERT_TRUE(l.process.Wait(20000));
  EXPECT_EQ(l.process.exit_code(), 0) << qn_test::ReadFile(dir / "err.txt");
  std::string log = qn_test::ReadFile(dir / "g.log");
  // The log must open with a rule of 60 equals signs. A shorter or empty log gives a shorter
  // substring and so a plain mismatch, not an exception.
  EXPECT_EQ(log.substr(0, 60), std::string(60, '='));
  EXPECT_TRUE(fs::exists(dir / "g.logw"));
  // In the GUI modes log lines do not go to the console.
  EXPECT_EQ(qn_test::ReadFile(dir / "out.txt").find("Scrivet, V"), std::string::npos);
}

// Launch waits for the channel name of the row, so a wrong prefix shows up as a failed launch
// after 20 seconds and not as a text mismatch. Each row has its own temporary folder, which keeps
// one run's socket from satisfying the next.
TEST(GuiLauncher, ModeChannelsCarryTheirPrefix) {
  struct Case {
    std::vector<std::string> args;
    std::string channel;
  } cases[] = {
      {{"-log", "d.log", "-download", "-gatescope_file", "probe.txt"}, "ScrivetGui Channel"},
      {{"-log", "c.log", "-device_chain"}, "NexorelGui Channel"},
      {{"-log", "q.log", "-qsx_margin_analysis"}, "QSX Margin AnalysisGui Channel"},
  };
  for (const auto& c : cases) {
    qn_test::TempDir dir;
    Launched l;
    ASSERT_TRUE(Launch(dir, c.args, c.channel, l)) << c.channel << qn_test::ReadFile(dir / "err.txt");
    ASSERT_TRUE(Send(l.channel, "exit")) << c.channel;
    ASSERT_TRUE(l.process.Wait(20000)) << c.channel;
    EXPECT_EQ(l.process.exit_code(), 0) << c.channel;
  }
}

TEST(GuiLauncher, NoDisplayIsAClearError) {
  qn_test::TempDir dir;
  qn_test::RunOptions o;
  o.cwd = dir.path();
  // QT_QPA_PLATFORM goes as well as the two display variables: with an inherited "offscreen" the
  // windows could open without a display and there would be no error to check.
  o.unset_env = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  o.env = {{"TMPDIR", dir.path().string()}};
  auto r = qn_test::RunProgram(qn_test::StageBin("qn_commands_prompt"), {"-log", "n.log", "-gui"}, o);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("cannot open the windows: no display"), std::string::npos) << r.err;
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_NE(e.path().extension(), ".dmp") << "no crash report: " << e.path();
}

// The window code is a module beside the program's bin folder; a tree
// without it gives a clear error and no window libraries in the console.
TEST(GuiLauncher, MissingWindowModuleIsAClearError) {
  qn_test::TempDir dir;
  // The new tree gets a bin folder holding just the program, so the lookup of the window module
  // beside that folder finds nothing.
  fs::create_directories(dir.path() / "tree" / "bin");
  const fs::path program = dir.path() / "tree" / "bin" / "qn_commands_prompt";
  fs::copy_file(qn_test::StageBin("qn_commands_prompt"), program);
  qn_test::RunOptions o;
  o.cwd = dir.path();
  // The offscreen platform rules out a missing display as the cause of the error. ZR_ROOT points
  // two levels above the staged program, at the complete tree, and the module must still be
  // reported missing.
  o.env = {{"QT_QPA_PLATFORM", "offscreen"}, {"TMPDIR", dir.path().string()},
           {"ZR_ROOT", qn_test::StageBin("qn_commands_prompt").parent_path().parent_path().string()}};
  auto r = qn_test::RunProgram(program, {"-log", "m.log", "-gui"}, o);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("cannot open the windows: "), std::string::npos) << r.err;
  // The text checked above also begins the error for a missing display; the module's name tells
  // the two apart.
  EXPECT_NE(r.err.find("qn_gui.so"), std::string::npos) << r.err;
}

// ldd also lists libraries pulled in by other libraries, so an indirect dependency on Qt 5 fails
// the test just as a direct one does.
TEST(GuiLauncher, ConsoleProgramLinksNoWindowLibrary) {
  auto r = qn_test::RunProgram("/usr/bin/ldd", {qn_test::StageBin("qn_commands_prompt").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find("libQt5"), std::string::npos) << r.out;
}

// A played script drives the launcher; a line that fails ends the program
// with status 1 and its message, and no later line runs.
TEST(GuiLauncher, PlaybackDrivesTheLauncherAndFailsWithStatusOne) {
  struct Case {
    std::string script;
    int status;
    std::string message;
  } cases[] = {
      {"# a comment\nclose_window -id \"DownloadOption\"\n", 0, ""},
      {"# a comment\ndownload -bit x.bit\nget_window_title -id \"DownloadOption\" -file line3.txt\n", 1,
       "(Line: 2)ERROR: download -bit x.bit run failed!"},
  };
  for (const Case& c : cases) {
    qn_test::TempDir dir;
    qn_test::WriteFile(dir / "s.tcl", c.script);
    qn_test::RunOptions o;
    o.cwd = dir.path();
    // HOME is the temporary folder too, so the outcome does not hang on files in the home folder
    // of whoever runs the tests.
    o.env = {{"TMPDIR", dir.path().string()}, {"HOME", dir.path().string()}};
    if (!getenv("DISPLAY")) o.env["QT_QPA_PLATFORM"] = "offscreen";
    auto r = qn_test::RunProgram(qn_test::StageBin("qn_commands_prompt"), {"-log", "p.log", "-gui", "-run_tcl", "s.tcl"},
                                 o);
    EXPECT_EQ(r.exit_code, c.status) << c.script << r.err;
    if (!c.message.empty()) {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_NE(qn_test::ReadFile(dir / "p.log").find(c.message), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(dir / "line3.txt"));
  }
}

// A script that cannot be played or a record file that cannot be written
// is reported on standard error and in the log, and the program ends with
// status 1 instead of waiting for a box that an unattended run never
// answers.
TEST(GuiLauncher, UnplayableScriptOrRecordFileEndsWithStatusOne) {
  struct Case {
    std::vector<std::string> args;
    std::string name, message;
  } cases[] = {
      {{"-gui", "-run_tcl", "missing.tcl"}, "missing.tcl", " doesn't exist!"},
      {{"-download", "-run_tcl", "missing.tcl"}, "missing.tcl", " doesn't exist!"},
      {{"-gui", "-record_tcl", "nodir/x/r.tcl"}, "nodir/x/r.tcl", " open failed!"},
      {{"-device_chain", "-record_tcl", "nodir/x/r.tcl"}, "nodir/x/r.tcl", " open failed!"},
  };
  for (const Case& c : cases) {
    qn_test::TempDir dir;
    qn_test::RunOptions o;
    o.cwd = dir.path();
    o.env = {{"TMPDIR", dir.path().string()}, {"HOME", dir.path().string()}};
    if (!getenv("DISPLAY")) o.env["QT_QPA_PLATFORM"] = "offscreen";
    // A program that did wait on a box would be held here for 30 seconds at most, and not block
    // the whole test run.
    o.timeout_ms = 30000;
    std::vector<std::string> args = {"-log", "s.log"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = qn_test::RunProgram(qn_test::StageBin("qn_commands_prompt"), args, o);
    // The scripts are given by relative names but reported by full path: "missing.tcl" is expected
    // as the temporary folder, a slash, and "missing.tcl doesn't exist!".
    const std::string text = (dir / c.name).string() + c.message;
    EXPECT_EQ(r.exit_code, 1) << c.args[0] << " " << c.args[1] << r.err;
    EXPECT_NE(r.err.find(text), std::string::npos) << r.err;
    EXPECT_NE(qn_test::ReadFile(dir / "s.log").find("GUI-8001 ERROR: " + text), std::string::npos)
        << qn_test::ReadFile(dir / "s.log");
    // A record file in a missing folder must not cause that folder to be created. The rows with a
    // missing script pass this check trivially.
    EXPECT_FALSE(fs::exists(dir / "nodir"));
  }
}

namespace {

// Pids of the probehost processes serving `port`.
std::vector<pid_t> ServersOnPort(int port) {
  std::vector<pid_t> found;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    // Process folders in /proc have purely numeric names; other entries are skipped, which also
    // keeps std::stoi below from meeting text.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = qn_test::ReadFile(e.path() / "cmdline");
    // The arguments in cmdline are separated and ended by NUL bytes. As blanks they let " -s 5000
    // " match a whole argument: port 50001 does not match, and a port given last still has a blank
    // after it.
    for (char& ch : cmdline)
      if (ch == '\0') ch = ' ';
    if (cmdline.find("probehost") != std::string::npos &&
        cmdline.find(" -s " + std::to_string(port) + " ") != std::string::npos) {
      const std::string stat = qn_test::ReadFile(e.path() / "stat");
      // The stat line reads like "123 (name) S ...". The name may itself hold blanks or brackets,
      // so the last ")" is sought and the state letter stands two places after it. State Z is a
      // process that has ended but is not yet reaped, and does not count as serving.
      const size_t paren = stat.rfind(')');
      if (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z') continue;
      found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
  }
  return found;
}

}  // namespace

// The server dialog starts a Local Host probehost; a failed line of the
// played script ends the program, and the server with it.
TEST(GuiLauncher, FailedPlaybackEndsTheServerItStarted) {
  qn_test::TempDir dir;
  // A port chosen at run time lets ServersOnPort tell this test's probehost from others on the
  // machine.
  const int port = qn_test::FreeLoopbackPort();
  std::string script =
      "click_button -id \"debug_server\"\n"
      "click_radiobutton -id \"KV-LINK-FT(Local Host)\" -check checked\n"
      "set_lineedit_text -id \"Local Port\" -text \"" + std::to_string(port) + "\"\n"
      "click_button -id \"Apply_and_Close\"\n";
  for (int i = 0; i < 10; ++i) script += "get_window_title -id \"Scrivet\" -file title.txt -new true\n";
  script += "download -bit x.bit\n";
  qn_test::WriteFile(dir / "s.tcl", script);
  qn_platform::SpawnOptions o;
  o.cwd = dir.path().string();
  o.env = {"TMPDIR=" + dir.path().string(), "HOME=" + dir.path().string()};
  if (!getenv("DISPLAY")) o.env.push_back("QT_QPA_PLATFORM=offscreen");
  o.stdout_path = (dir / "out.txt").string();
  o.stderr_path = (dir / "err.txt").string();
  qn_platform::ChildProcess program;
  ASSERT_TRUE(program.Start({qn_test::StageBin("qn_commands_prompt").string(), "-log", "f.log", "-download", "-run_tcl",
                             "s.tcl"},
                            o));
  // Wait(50) serves both as the end test and as the pause between looks. Once a server has been
  // seen the flag stays true and /proc is not scanned again.
  bool served = false;
  while (!program.Wait(50)) served = served || !ServersOnPort(port).empty();
  EXPECT_TRUE(served) << "no probehost on port " << port << "\n" << qn_test::ReadFile(dir / "f.log");
  EXPECT_EQ(program.exit_code(), 1) << qn_test::ReadFile(dir / "err.txt");
  EXPECT_NE(qn_test::ReadFile(dir / "err.txt").find("ERROR: download -bit x.bit run failed!"), std::string::npos);
  std::vector<pid_t> left;
  // The server may take a moment to go after the program has ended, so it gets up to 100 rounds of
  // 20 ms, about 2 seconds.
  for (int i = 0; i < 100; ++i) {
    left = ServersOnPort(port);
    if (left.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(left.empty()) << "probehost left running on port " << port;
  // Servers still there have already failed the test; they are killed so that they do not outlive
  // it and hold the port.
  for (pid_t pid : left) kill(pid, SIGKILL);
}
