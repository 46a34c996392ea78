#include "download/gui_module.h"

#include <QApplication>
#include <QLocalServer>
#include <QPointer>
#include <QString>

#include "config/svf/progress.h"
#include "download/download_option_dlg.h"
#include "gui/download_thread.h"
#include "gui/widget_tree.h"

int QnRunGuiModule(int argc, char** argv, int start_mode, const char* channel_name, const char* gatescope_file) {
  gui::mapLargeBlocks();
  QApplication app(argc, argv);
  gui::installTreeDumps(&app, QCoreApplication::arguments());
  // The windows show progress themselves; the console bar stays silent.
  SetConsoleBarShown(false);
  // The launcher deletes itself on close (with the tool window it opened).
  QPointer<dl_gui::DownloadOptionDlg> launcher = new dl_gui::DownloadOptionDlg(start_mode);
  const QString channel = QString::fromUtf8(channel_name ? channel_name : "");
  QLocalServer::removeServer(channel);
  auto* server = new QLocalServer(&app);
  // Only this user may connect; the peer is checked again per connection.
  server->setSocketOptions(QLocalServer::UserAccessOption);
  server->listen(channel);  // without a channel the window still opens
  // A message after the launcher is gone reaches no one (the context ends
  // the connection with it).
  QObject::connect(server, &QLocalServer::newConnection, launcher.data(),
                   &dl_gui::DownloadOptionDlg::onControlChannelNewConnection);
  launcher->setGateScopeFile(QString::fromUtf8(gatescope_file ? gatescope_file : ""));
  launcher->openModeWindow();
  const int rc = app.exec();
  delete launcher.data();
  return rc;
}
