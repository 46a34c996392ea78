// The download window in the program: a GUI script played with -run_tcl
// against probehost's demo chain, and the launcher of -gui.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocalSocket>
#include <QString>
#include <filesystem>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "download_gui_fixture.h"
#include "x_input.h"
#include "gui/ini_settings.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;

TEST(DownloadProgram, RunTclScriptDownloadsAndSaves) {
  if (!qEnvironmentVariableIsSet("DISPLAY")) GTEST_SKIP() << "needs an X display (xvfb-run)";
  int argc = 1;
  char name[] = "t";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  dl_test::Home home;
  dl_test::DemoServer server(home.dir.path(), dl_test::SlowServerArgs());
  ASSERT_TRUE(server.listening());
  ASSERT_TRUE(dl_test::SimBit(home.dir / "demo.bit"));
  std::ostringstream script;
  script << "trigger_action -id \"Add\" -check false -file \"BIT File(*.bit):demo.bit\"\n"
         << "trigger_action -id \"Run\" -check false\n";
  // The reads go to the running download; the comment line waits for its
  // end, so the last read sees the finished bar.
  for (int i = 0; i < 60; ++i) script << "get_progressbar_value -id \"progress_bar\" -file p.txt -new false\n";
  script << "# the download's end\n"
         << "get_progressbar_value -id \"progress_bar\" -file p.txt -new false\n"
         << "close_window -id \"Scrivet\"\n";
  qn_test::WriteFile(home.dir / "s.tcl", script.str());
  qn_test::RunOptions opts;
  opts.cwd = home.dir.path();
  opts.env["HOME"] = home.dir.path().string();
  opts.timeout_ms = 180000;
  const auto r = qn_test::RunProgram(qn_test::StageBin("qn_commands_prompt"),
                                     {"-log", "g.log", "-download", "-run_tcl", "s.tcl"}, opts);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string p = qn_test::ReadFile(home.dir / "p.txt");
  std::vector<int> values;
  std::istringstream lines(p);
  for (std::string line; std::getline(lines, line);) {
    const auto colon = line.rfind(':');
    const std::string number = colon == std::string::npos ? line : line.substr(colon + 1);
    if (!number.empty()) values.push_back(std::stoi(number));
  }
  ASSERT_FALSE(values.empty()) << p;
  for (size_t i = 1; i < values.size(); ++i) EXPECT_GE(values[i], values[i - 1]) << p;
  // The bar rises through values below 100 while the reads reach it.
  std::set<int> rising;
  for (int v : values)
    if (v > 0 && v < 100) rising.insert(v);
  EXPECT_GE(rising.size(), 2u) << p;
  EXPECT_EQ(values.back(), 100) << p;
  gui::IniSettings s("gui-download");
  EXPECT_EQ(s.value("files.size").toString(), "1");
  EXPECT_EQ(fs::path(s.value("files.f0").toString().toStdString()).filename(), "demo.bit");
  EXPECT_NE(qn_test::ReadFile(home.dir / "g.log").find("GUI-1001 : Downloading succeeded!"), std::string::npos);
}

}  // namespace

namespace {

// "exit" on the control channel (what `printf exit | socat - UNIX-CONNECT:
// "$TMPDIR/ScrivetGui Channel"` sends, here by a local socket) closes the idle window; the
// program ends with status 0.
TEST(DownloadProgram, ExitOnTheChannelClosesTheWindow) {
  if (!qEnvironmentVariableIsSet("DISPLAY")) GTEST_SKIP() << "needs an X display (xvfb-run)";
  int argc = 1;
  char name[] = "t";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  qn_test::TempDir dir;
  qn_platform::SpawnOptions opts;
  opts.cwd = dir.path().string();
  opts.env = {"HOME=" + dir.path().string(), "TMPDIR=" + dir.path().string()};
  opts.stdout_path = (dir / "out.txt").string();
  opts.stderr_path = (dir / "err.txt").string();
  qn_platform::ChildProcess child;
  ASSERT_TRUE(child.Start({qn_test::StageBin("qn_commands_prompt").string(), "-download"}, opts));
  const fs::path socket = dir / "ScrivetGui Channel";
  ASSERT_TRUE(dl_test::SpinUntil([&] { return fs::exists(socket); }, 30000));
  dl_test::Spin(1500);  // the window is up
  EXPECT_TRUE(child.running());
  QLocalSocket client;
  client.connectToServer(QString::fromStdString(socket.string()));
  ASSERT_TRUE(client.waitForConnected(5000));
  client.write("exit");
  client.flush();
  client.waitForDisconnected(5000);
  ASSERT_TRUE(child.Wait(20000)) << qn_test::ReadFile(dir / "err.txt");
  EXPECT_EQ(child.exit_code(), 0) << qn_test::ReadFile(dir / "err.txt");
}

}  // namespace

namespace {

using namespace qn_test::x;

qn_test::RunResult Tool(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {}) {
  qn_test::RunOptions opts;
  opts.timeout_ms = 30000;
  opts.env = env;
  return qn_test::RunProgram(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()), opts);
}

// "exit" into a control channel through socat, as a user's shell sends it.
int SendExitWithSocat(const fs::path& tmpdir, const std::string& channel = "ScrivetGui Channel") {
  return Tool({"/bin/sh", "-c", "printf exit | socat - \"UNIX-CONNECT:$TMPDIR/$CHANNEL\""},
              {{"TMPDIR", tmpdir.string()}, {"CHANNEL", channel}})
      .exit_code;
}

// Where the window's controls stand, from its top left (the tool bar of
// actions is laid from the top: Run, Stop, Add; the file table below the
// mode table).
constexpr int kRunX = 76, kRunY = 111, kAddX = 77, kAddY = 226, kFileTableX = 260, kFileTableY = 290;

// The program in a window mode, in a fresh HOME and TMPDIR of `dir`.
bool StartProgram(qn_platform::ChildProcess& child, const qn_test::TempDir& dir, const std::vector<std::string>& args) {
  qn_platform::SpawnOptions opts;
  opts.cwd = dir.path().string();
  opts.env = {"HOME=" + dir.path().string(), "TMPDIR=" + dir.path().string()};
  opts.stdout_path = (dir / "out.txt").string();
  opts.stderr_path = (dir / "err.txt").string();
  std::vector<std::string> argv = {qn_test::StageBin("qn_commands_prompt").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return child.Start(argv, opts);
}

struct Killer {
  qn_platform::ChildProcess& child;
  ~Killer() {
    if (child.running()) {
      child.Kill(9);
      child.Wait(5000);
    }
  }
};

// -gui opens the launcher "Quillon"; "exit" sent with socat closes it and
// the program ends with status 0.
TEST(DownloadProgram, GuiShowsTheLauncherAndExitOnTheChannelEndsIt) {
  if (!qEnvironmentVariableIsSet("DISPLAY")) GTEST_SKIP() << "needs an X display (xvfb-run)";
  qn_test::TempDir dir;
  qn_platform::ChildProcess child;
  Killer killer{child};
  ASSERT_TRUE(StartProgram(child, dir, {"-gui"}));
  const std::string launcher = FindWindow("Quillon");
  ASSERT_FALSE(launcher.empty()) << qn_test::ReadFile(dir / "err.txt");
  ASSERT_TRUE(dl_test::SpinUntil([&] { return fs::exists(dir / "Gui Channel"); }, 10000));
  Pause(500);
  EXPECT_EQ(SendExitWithSocat(dir.path(), "Gui Channel"), 0);
  ASSERT_TRUE(child.Wait(20000)) << qn_test::ReadFile(dir / "err.txt");
  EXPECT_EQ(child.exit_code(), 0) << qn_test::ReadFile(dir / "err.txt");
}

// probehost with the demo chain on a given port, writing a scan log.
bool StartDemoServer(qn_platform::ChildProcess& server, int port, const fs::path& scan_log) {
  if (!server.Start({qn_test::StageBin("probehost").string(), "-r", "-f", "0", "-s", std::to_string(port), "--chain",
                     QN_DEMO_CHAIN, "--scan-log", scan_log.string(), "--max-seconds", "300"}))
    return false;
  for (int i = 0; i < 500; ++i) {
    auto r = Tool({"/usr/bin/python3", "-c",
                   "import socket,sys\ns=socket.socket()\ns.settimeout(0.2)\nsys.exit(s.connect_ex(('127.0.0.1'," +
                       std::to_string(port) + ")))\n"});
    if (r.exit_code == 0) return true;
    Pause(20);
  }
  return false;
}

// The server row of the download window's hardware server in `home`: the
// simulated server on 127.0.0.1:`port`.
void WriteServerRow(const fs::path& home, int port) {
  int argc = 1;
  char name[] = "t";
  char* argv[] = {name, nullptr};
  std::unique_ptr<QCoreApplication> app;
  if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);
  dl_test::WriteServerRow(port, dl_test::HomeSettingsFile(home));
}

// The download window's console, typed into with real keys (the second
// line after the first one's log lines): a value that
// download_debug does not allow fails and changes nothing (Debug stays
// hidden, its shortcut does nothing); 1 shows Debug (its shortcut opens
// the register window of the demo chain's device).  "exit" through socat
// then closes the idle window.
TEST(DownloadProgram, ConsoleDownloadDebugShowsDebug) {
  if (!qEnvironmentVariableIsSet("DISPLAY")) GTEST_SKIP() << "needs an X display (xvfb-run)";
  qn_test::TempDir dir;
  const int port = qn_test::FreeLoopbackPort();
  WriteServerRow(dir.path(), port);
  qn_platform::ChildProcess server;
  Killer server_killer{server};
  ASSERT_TRUE(StartDemoServer(server, port, dir / "scan.log"));
  qn_platform::ChildProcess child;
  Killer killer{child};
  ASSERT_TRUE(StartProgram(child, dir, {"-log", "g.log", "-download"}));
  const std::string win = FindWindow("Scrivet");
  ASSERT_FALSE(win.empty()) << qn_test::ReadFile(dir / "err.txt");
  ASSERT_TRUE(dl_test::SpinUntil([&] { return fs::exists(dir / "ScrivetGui Channel"); }, 10000));
  Pause(1000);
  const std::vector<int> g = Geometry(win);
  ASSERT_GT(g[3], 200);
  // The console fills the lower part of the window.
  auto click_console = [&] {
    return Tool({"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(g[0] + g[2] / 2),
                 std::to_string(g[1] + g[3] - 80), "click", "1"})
               .exit_code == 0;
  };
  auto type_line = [&](const std::string& line) {
    ASSERT_TRUE(click_console());
    Pause(200);
    ASSERT_EQ(Tool({"/usr/bin/xdotool", "type", "--delay", "15", line}).exit_code, 0);
    ASSERT_EQ(Tool({"/usr/bin/xdotool", "key", "Return"}).exit_code, 0);
    Pause(800);
  };
  // The shortcut from the file table (the console keeps its own keys).
  auto debug_shortcut_opens = [&] {
    ClickIn(win, kFileTableX, kFileTableY);
    Pause(200);
    Tool({"/usr/bin/xdotool", "key", "ctrl+d"});
    return !FindWindow("Download Debug", 15).empty();
  };
  type_line("set_gui_param download_debug 2");
  EXPECT_NE(qn_test::ReadFile(dir / "g.log").find("This is not a valid value."), std::string::npos)
      << qn_test::ReadFile(dir / "g.log");
  EXPECT_FALSE(debug_shortcut_opens());
  type_line("set_gui_param download_debug 1");
  const std::string debug_window = debug_shortcut_opens() ? FindWindow("Download Debug") : std::string();
  EXPECT_FALSE(debug_window.empty()) << qn_test::ReadFile(dir / "g.log");
  if (!debug_window.empty()) {
    EXPECT_TRUE(SendDeleteWindow(debug_window));
    for (int i = 0; i < 30 && !FindWindow("Download Debug", 1).empty(); ++i) Pause(100);
  }
  EXPECT_EQ(SendExitWithSocat(dir.path()), 0);
  ASSERT_TRUE(child.Wait(20000)) << qn_test::ReadFile(dir / "err.txt");
  EXPECT_EQ(child.exit_code(), 0) << qn_test::ReadFile(dir / "err.txt");
}

}  // namespace

namespace {

// The one settings.ini under a HOME.
std::string SettingsText(const fs::path& home) {
  for (const auto& e : fs::recursive_directory_iterator(home))
    if (e.path().filename() == "settings.ini") return qn_test::ReadFile(e.path());
  return std::string();
}

// A session recorded from real keys (Add through the file chooser, Run,
// the window manager's close) replays in a fresh HOME holding only the
// server row, in the same working folder: probehost sees the same scans and
// the same settings are stored.
TEST(DownloadProgram, RecordedSessionReplaysToTheSameScansAndSettings) {
  if (!qEnvironmentVariableIsSet("DISPLAY")) GTEST_SKIP() << "needs an X display (xvfb-run)";
  qn_test::TempDir dir;
  const fs::path work = dir / "work", rec_home = dir / "rec_home", play_home = dir / "play_home";
  for (const fs::path& p : {work, rec_home, play_home}) fs::create_directories(p);
  ASSERT_TRUE(dl_test::SimBit(work / "demo.bit"));
  const int port = qn_test::FreeLoopbackPort();
  // The server row, the same in both homes.
  for (const fs::path& home : {rec_home, play_home}) WriteServerRow(home, port);
  const std::string row = SettingsText(rec_home);
  ASSERT_FALSE(row.empty());
  ASSERT_EQ(row, SettingsText(play_home));
  auto options = [&](const fs::path& home) {
    qn_platform::SpawnOptions o;
    o.cwd = work.string();
    o.env = {"HOME=" + home.string(), "TMPDIR=" + home.string()};
    o.stdout_path = (home / "out.txt").string();
    o.stderr_path = (home / "err.txt").string();
    return o;
  };
  const std::string program = qn_test::StageBin("qn_commands_prompt").string();

  // Recording.
  {
    qn_platform::ChildProcess server;
    Killer server_killer{server};
    ASSERT_TRUE(StartDemoServer(server, port, dir / "rec_scan.log"));
    qn_platform::ChildProcess rec;
    Killer killer{rec};
    ASSERT_TRUE(rec.Start({program, "-log", "rec.log", "-download", "-record_tcl", "r.tcl"}, options(rec_home)));
    const std::string win = FindWindow("Scrivet");
    ASSERT_FALSE(win.empty()) << qn_test::ReadFile(rec_home / "err.txt");
    Pause(1500);
    // Add: the chooser, the file name typed, Return.
    std::string chooser;
    for (int attempt = 0; attempt < 3 && chooser.empty(); ++attempt) {
      ClickIn(win, kAddX, kAddY);
      chooser = FindWindow("Downloading & Programming", 30);
    }
    ASSERT_FALSE(chooser.empty());
    Pause(500);
    ASSERT_EQ(Tool({"/usr/bin/xdotool", "type", "--delay", "20", "demo.bit"}).exit_code, 0);
    Tool({"/usr/bin/xdotool", "key", "Return"});
    for (int i = 0; i < 50 && !FindWindow("Downloading & Programming", 1).empty(); ++i) Pause(100);
    ASSERT_TRUE(FindWindow("Downloading & Programming", 1).empty());
    Pause(500);
    ASSERT_TRUE(ClickIn(win, kRunX, kRunY));
    ASSERT_TRUE(dl_test::SpinUntil(
        [&] { return qn_test::ReadFile(work / "rec.log").find("GUI-1001 : Downloading succeeded!") != std::string::npos; },
        120000))
        << qn_test::ReadFile(work / "rec.log");
    Pause(500);
    ASSERT_TRUE(SendDeleteWindow(win));
    ASSERT_TRUE(rec.Wait(30000));
    EXPECT_EQ(rec.exit_code(), 0) << qn_test::ReadFile(rec_home / "err.txt");
  }
  const std::string script = qn_test::ReadFile(work / "r.tcl");
  EXPECT_NE(script.find("trigger_action -id \"Add\""), std::string::npos) << script;
  EXPECT_NE(script.find("trigger_action -id \"Run\""), std::string::npos) << script;
  EXPECT_NE(script.find("close_window -id \"Scrivet\""), std::string::npos) << script;

  // Replay.
  {
    qn_platform::ChildProcess server;
    Killer server_killer{server};
    ASSERT_TRUE(StartDemoServer(server, port, dir / "play_scan.log"));
    qn_platform::ChildProcess play;
    Killer killer{play};
    ASSERT_TRUE(play.Start({program, "-log", "play.log", "-download", "-run_tcl", "r.tcl"}, options(play_home)));
    ASSERT_TRUE(play.Wait(180000));
    EXPECT_EQ(play.exit_code(), 0) << qn_test::ReadFile(play_home / "err.txt");
  }
  EXPECT_NE(qn_test::ReadFile(work / "play.log").find("GUI-1001 : Downloading succeeded!"), std::string::npos);
  const std::string rec_scans = qn_test::ReadFile(dir / "rec_scan.log");
  EXPECT_FALSE(rec_scans.empty());
  EXPECT_TRUE(rec_scans == qn_test::ReadFile(dir / "play_scan.log")) << "the scan logs differ";
  const std::string rec_settings = SettingsText(rec_home);
  EXPECT_NE(rec_settings.find("files.size=1"), std::string::npos) << rec_settings;
  EXPECT_EQ(rec_settings, SettingsText(play_home));
}

}  // namespace

namespace {

// A played script answers the key-burn question like any box: No burns
// nothing and lets the script go on; Yes burns the key as the console's
// command does.  The eFuse dump is probehost's, written as the program
// leaves.
TEST(DownloadProgram, PlayedScriptAnswersTheKeyBurnQuestion) {
  if (!qEnvironmentVariableIsSet("DISPLAY")) GTEST_SKIP() << "needs an X display (xvfb-run)";
  int argc = 1;
  char name[] = "t";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  dl_test::Home home;
  const fs::path d = home.dir.path();
  qn_test::RunOptions tool;
  tool.cwd = d;
  tool.env["HOME"] = d.string();
  tool.timeout_ms = 120000;
  ASSERT_EQ(qn_test::RunProgram(qn_test::StageBin("sim_bit"), {"-device", "tr7_4", "-o", (d / "tr7.bit").string()}, tool)
                .exit_code,
            0);
  qn_test::WriteFile(d / "k.dat", "2b7e151628aed2a6abf7158809cf4f3c\n");
  tool.stdin_text = "aes_encrypt -key_file k.dat -key_exp ke.dat -plain_bit tr7.bit -encrypt_bit e.bit\nexit\n";
  ASSERT_EQ(qn_test::RunProgram(qn_test::StageBin("qn_commands_prompt"), {}, tool).exit_code, 0);
  qn_test::WriteFile(d / "chain.json", R"({"devices":[{"device":"tr7_4"}]})");

  struct Run {
    const char* answers;  // the answers to the question, in order
    int key_lines;        // program_encrypt_key lines that ran
    bool burnt;
  };
  std::string dumps[2];
  const Run runs[] = {{"No", 0, false}, {"No Yes", 1, true}};
  for (const Run& run : runs) {
    SCOPED_TRACE(run.answers);
    const int n = static_cast<int>(&run - runs);
    const fs::path dump = d / ("efuse" + std::to_string(n) + ".txt");
    const fs::path scan = d / ("scan" + std::to_string(n) + ".log");
    dl_test::DemoServer server(d, {"--chain", (d / "chain.json").string(), "--efuse-dump", dump.string(),
                                   "--scan-log", scan.string()});
    ASSERT_TRUE(server.listening());
    std::ostringstream script;
    script << "trigger_action -id \"Encrypt\" -check false\n"
           << "set_lineedit_text -id \"target_bit\" -text \"e.bit\"\n"
           << "set_lineedit_text -id \"key_exp_path\" -text \"ke.dat\"\n";
    std::istringstream answers(run.answers);
    for (std::string a; answers >> a;) {
      script << "click_button -id \"program_efuse\"\n"
             << "confirm_message -id \"encrypt_key_confirm\" -button \"" << a << "\"\n";
      if (a == "Yes") script << "confirm_message -id \"encrypt_success\" -button \"OK\"\n";
    }
    script << "close_window -id \"EncryptWidget\"\n"
           << "close_window -id \"Scrivet\"\n";
    qn_test::WriteFile(d / "s.tcl", script.str());
    qn_test::RunOptions opts;
    opts.cwd = d;
    opts.env["HOME"] = d.string();
    opts.timeout_ms = 180000;
    const std::string log_name = "g" + std::to_string(n) + ".log";
    const auto r = qn_test::RunProgram(qn_test::StageBin("qn_commands_prompt"),
                                       {"-log", log_name, "-download", "-run_tcl", "s.tcl"}, opts);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::string log = qn_test::ReadFile(d / log_name);
    const std::string started = "start command \"program_encrypt_key -chip";
    int key_lines = 0;
    for (size_t at = log.find(started); at != std::string::npos; at = log.find(started, at + 1)) ++key_lines;
    EXPECT_EQ(key_lines, run.key_lines) << log;
    for (int i = 0; i < 50 && !fs::exists(dump); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(qn_test::ReadFile(scan).find("EFUSE") != std::string::npos, run.burnt) << qn_test::ReadFile(scan);
    dumps[n] = qn_test::ReadFile(dump);
  }
  EXPECT_FALSE(dumps[1].empty());
  EXPECT_NE(dumps[0], dumps[1]);
}

}  // namespace

namespace {

// Files the saved list holds by relative names (an SVF file, a name in
// capitals, a name that reads like an option), each chosen and run by a
// played script: each download succeeds on the demo chain, the SVF file
// plays its IDCODE scan, and no run fails on its option words.
TEST(DownloadProgram, PlayedRunsOfSvfCapitalAndOptionLikeFiles) {
  if (!qEnvironmentVariableIsSet("DISPLAY")) GTEST_SKIP() << "needs an X display (xvfb-run)";
  int argc = 1;
  char name[] = "t";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  dl_test::Home home;
  const fs::path d = home.dir.path();
  dl_test::DemoServer server(d);
  ASSERT_TRUE(server.listening());
  ASSERT_TRUE(dl_test::SimBit(d / "UP.BIT"));
  fs::copy_file(d / "UP.BIT", d / "-mode erase_spi.bit");
  qn_test::WriteFile(d / "x.svf", "STATE RESET;\nSTATE IDLE;\nSDR 32 TDI(5AA5C33C) TDO(00000000) MASK(00000000);\n"
                                  "RUNTEST 100 TCK;\n");
  const char* const files[] = {"x.svf", "UP.BIT", "-mode erase_spi.bit"};
  {
    gui::IniSettings s("gui-download");
    for (int i = 0; i < 3; ++i) s.setValue(QStringLiteral("files.f%1").arg(i), QString::fromUtf8(files[i]));
    s.setValue("files.size", 3);
    s.save();
  }
  std::ostringstream script;
  for (int i = 0; i < 3; ++i)
    script << "click_table -id \"file_table\" -text {" << files[i] << "} -index \"" << i << "|0\"\n"
           << "trigger_action -id \"Run\" -check false\n";
  script << "close_window -id \"Scrivet\"\n";
  qn_test::WriteFile(d / "s.tcl", script.str());
  qn_test::RunOptions opts;
  opts.cwd = d;
  opts.env["HOME"] = d.string();
  opts.timeout_ms = 180000;
  const auto r = qn_test::RunProgram(qn_test::StageBin("qn_commands_prompt"),
                                     {"-log", "g.log", "-download", "-run_tcl", "s.tcl"}, opts);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string log = qn_test::ReadFile(d / "g.log");
  int successes = 0;
  for (size_t at = log.find("Downloading succeeded!"); at != std::string::npos;
       at = log.find("Downloading succeeded!", at + 1))
    ++successes;
  EXPECT_EQ(successes, 3) << log;
  EXPECT_EQ(log.find("invalid option"), std::string::npos) << log;
  EXPECT_EQ(log.find("not match"), std::string::npos) << log;
  EXPECT_NE(qn_test::ReadFile(server.scanLog()).find("DR 32 TDI 5aa5c33c"), std::string::npos);
}

}  // namespace
