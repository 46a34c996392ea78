// The launcher window and its control-channel slots, in process.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QAction>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "download/chain/device_chain.h"
#include "download/download_option_dlg.h"
#include "log/log.h"
#include "screen_support.h"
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
  EXPECT_EQ(dl_gui::DownloadOptionDlg::modeTitle(0), "Quillon");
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

// Mode 0 shows the launcher with its tiles; "exit" on the channel closes
// the tool window it opened, and only exactly "exit" does.
TEST(Launcher, TilesAndTheControlChannel) {
  App();
  qn_test::TempDir dir;
  qputenv("HOME", dir.path().c_str());
  const QString name = QString::fromStdString((dir / "channel").string());
  QPointer<dl_gui::DownloadOptionDlg> dlg = new dl_gui::DownloadOptionDlg(7);
  EXPECT_EQ(dlg->startMode(), 0);
  QLocalServer server;
  server.setSocketOptions(QLocalServer::UserAccessOption);
  ASSERT_TRUE(server.listen(name));
  QObject::connect(&server, &QLocalServer::newConnection, dlg.data(),
                   &dl_gui::DownloadOptionDlg::onControlChannelNewConnection);
  dlg->openModeWindow();
  ASSERT_TRUE(SpinUntil([&] { return dlg->isVisible(); }));
  EXPECT_EQ(dlg->windowTitle(), "Quillon");
  for (const char* id : {"Open Scrivet Tool_Button", "Open Nexorel Tool_Button", "Open QSX Margin Analysis Tool_Button"})
    EXPECT_NE(dlg->findChild<QPushButton*>(id), nullptr) << id;
  qn_test::SaveScreen(dlg, "launcher");
  // The Nexorel tile opens the device chain window and hides the launcher.
  dlg->findChild<QPushButton*>("Open Nexorel Tool_Button")->click();
  ASSERT_TRUE(SpinUntil([&] { return dlg->toolWindow() && dlg->toolWindow()->isVisible(); }));
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(dlg->toolWindow()->objectName(), "Nexorel");
  EXPECT_NE(qobject_cast<dl_gui::DeviceChain*>(dlg->toolWindow()), nullptr);
  EXPECT_EQ(dlg->toolWindow()->size(), QSize(1600, 900));
  for (const char* other : {"hello", "exit\n", "EXIT", "exi"}) {
    SendOnChannel(name, other);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(dlg->toolWindow() && dlg->toolWindow()->isVisible()) << other;
  }
  SendOnChannel(name, "exit");
  // The tool window goes, and the launcher with it.
  EXPECT_TRUE(SpinUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return dlg.isNull();
  }));
}

// The Help entries without their PDFs: the "installed correctly" warning.
TEST(Launcher, MissingUserGuideWarns) {
  App();
  auto* dlg = new dl_gui::DownloadOptionDlg(0);
  dlg->show();
  QString text;
  QTimer::singleShot(200, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
        text = box->text();
        box->accept();
      }
  });
  dlg->findChild<QAction*>("QN_release_note")->trigger();
  EXPECT_EQ(text, "Failed to open the QN_release_note. Please make sure the product was installed correctly and try again.");
  delete dlg;
}
