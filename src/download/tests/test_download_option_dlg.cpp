// The launcher window and its control-channel slots, in process.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPlainTextEdit>
#include <functional>

#include "download/download_option_dlg.h"
#include "log/log.h"
#include "test_support.h"

namespace {

// One application for the test program, deleted when the tests end and
// not by the exit handlers: a function-static one was destroyed after Qt's
// own globals were gone and crashed the program at exit.
QApplication* g_app = nullptr;

class AppEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    delete g_app;
    g_app = nullptr;
  }
};
const auto* const g_app_environment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

QApplication& App() {
  static int argc = 1;
  static char name[] = "test_download_option_dlg";
  static char* argv[] = {name, nullptr};
  if (!g_app) {
    if (!qEnvironmentVariableIsSet("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    g_app = new QApplication(argc, argv);
  }
  return *g_app;
}

bool SpinUntil(const std::function<bool()>& cond, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!cond() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return cond();
}

// Connects a client, sends the bytes and waits until the server side has
// dropped the connection.
void SendOnChannel(const QString& name, const QByteArray& bytes) {
  QLocalSocket client;
  client.connectToServer(name);
  ASSERT_TRUE(SpinUntil([&] { return client.state() == QLocalSocket::ConnectedState; }));
  client.write(bytes);
  client.flush();
  SpinUntil([&] { return client.state() == QLocalSocket::UnconnectedState; });
}

}  // namespace

TEST(LauncherNames, ChannelNamesAndTitles) {
  EXPECT_EQ(dl_gui::ControlChannelName(0), "Gui Channel");
  EXPECT_EQ(dl_gui::ControlChannelName(1), "ScrivetGui Channel");
  EXPECT_EQ(dl_gui::ControlChannelName(2), "NexorelGui Channel");
  EXPECT_EQ(dl_gui::ControlChannelName(3), "QSX Margin AnalysisGui Channel");
  EXPECT_EQ(dl_gui::DownloadOptionDlg::modeTitle(0), "Scrivet");
  EXPECT_EQ(dl_gui::DownloadOptionDlg::modeTitle(1), "Scrivet - Download");
}

TEST(LauncherNames, PeerCheck) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  EXPECT_TRUE(dl_gui::IsSameUserPeer(sv[0]));
  close(sv[0]);
  close(sv[1]);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  EXPECT_FALSE(dl_gui::IsSameUserPeer(p[0]));  // not a socket
  close(p[0]);
  close(p[1]);
  EXPECT_FALSE(dl_gui::IsSameUserPeer(-1));
}

TEST(Launcher, ControlChannelClosesOnExitOnly) {
  App();
  qn_test::TempDir dir;
  const QString name = QString::fromStdString((dir / "channel").string());
  dl_gui::DownloadOptionDlg dlg(1);
  dlg.setGateScopeFile("probe.txt");
  EXPECT_EQ(dlg.gateScopeFile(), "probe.txt");
  EXPECT_EQ(dlg.startMode(), 1);
  QLocalServer server;
  server.setSocketOptions(QLocalServer::UserAccessOption);
  ASSERT_TRUE(server.listen(name));
  QObject::connect(&server, &QLocalServer::newConnection, &dlg,
                   &dl_gui::DownloadOptionDlg::onControlChannelNewConnection);
  dlg.openModeWindow();
  ASSERT_TRUE(SpinUntil([&] { return dlg.isVisible(); }));
  EXPECT_EQ(dlg.windowTitle(), "Scrivet - Download");

  for (const char* other : {"hello", "exit\n", "EXIT", "exi"}) {
    SendOnChannel(name, other);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(dlg.isVisible()) << other;
  }
  SendOnChannel(name, "exit");
  EXPECT_TRUE(SpinUntil([&] { return !dlg.isVisible(); }));
}

TEST(Launcher, LogLinesReachTheWindow) {
  App();
  auto* dlg = new dl_gui::DownloadOptionDlg(0);
  WriteLogLine("PRG-8002 ERROR: Cannot open file a.bit", 1, "PRG-8002");
  auto* view = dlg->findChild<QPlainTextEdit*>("logView");
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(SpinUntil([&] { return view->toPlainText().contains("Cannot open file a.bit"); }));
  delete dlg;
  WriteLogLine("after the window", 0, "");  // the hook is gone with the window
  QCoreApplication::processEvents();
}
