#include "download/gui_module.h"

#include <QApplication>
#include <QLocalServer>
#include <QString>

#include "config/svf/progress.h"
#include "download/download_option_dlg.h"
#include "gui/download_thread.h"

int QnRunGuiModule(int argc, char** argv, int start_mode, const char* channel_name, const char* gatescope_file) {
  gui::mapLargeBlocks();
  QApplication app(argc, argv);
  // The windows show progress themselves; the console bar stays silent.
  progressBar.enabled = false;
  dl_gui::DownloadOptionDlg launcher(start_mode);
  const QString channel = QString::fromUtf8(channel_name ? channel_name : "");
  QLocalServer::removeServer(channel);
  auto* server = new QLocalServer(&app);
  // Only this user may connect; the peer is checked again per connection.
  server->setSocketOptions(QLocalServer::UserAccessOption);
  server->listen(channel);  // without a channel the window still opens
  QObject::connect(server, &QLocalServer::newConnection, &launcher,
                   &dl_gui::DownloadOptionDlg::onControlChannelNewConnection);
  launcher.setGateScopeFile(QString::fromUtf8(gatescope_file ? gatescope_file : ""));
  launcher.openModeWindow();
  return app.exec();
}
