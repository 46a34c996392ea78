// The download window in the program: a GUI script played with -run_tcl
// against probehost's demo chain, and the launcher of -gui.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocalSocket>
#include <QString>
#include <filesystem>
#include <sstream>

#include "download_gui_fixture.h"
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
  for (int i = 0; i < 60; ++i) script << "get_progressbar_value -id \"progress_bar\" -file p.txt -new false\n";
  script << "close_window -id \"Scrivet\"\n";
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
