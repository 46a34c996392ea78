#include "download/download_option_dlg.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/download_thread.h"
#include "gui/gui_cmd_manager.h"
#include "log/log.h"
#include "ui/product.h"

namespace dl_gui {


QString ControlChannelName(int start_mode) {
  switch (start_mode) {
    case 1: return QStringLiteral("Scrivet") + QStringLiteral("Gui Channel");
    case 2: return QStringLiteral("Nexorel") + QStringLiteral("Gui Channel");
    case 3: return QStringLiteral("QSX Margin Analysis") + QStringLiteral("Gui Channel");
    default: return QStringLiteral("Gui Channel");
  }
}

QString DownloadOptionDlg::modeTitle(int start_mode) {
  const QString product = QString::fromStdString(GetProductName());
  switch (start_mode) {
    case 1: return product + QStringLiteral(" - Download");
    case 2: return product + QStringLiteral(" - Device Chain");
    case 3: return product + QStringLiteral(" - QSX Margin Analysis");
    default: return product;
  }
}

DownloadOptionDlg::DownloadOptionDlg(int start_mode, QWidget* parent)
    : gui::TclDialog(QStringLiteral("DownloadOption"), parent), start_mode_(start_mode) {
  SetLogHook(gui::forwardLogLineToBridge);
  connect(gui::ThreadBridge::instance(), &gui::ThreadBridge::sigLogInfoStrings, this,
          &DownloadOptionDlg::appendLogLine);
  setWindowTitle(modeTitle(start_mode));
  auto* layout = new QVBoxLayout(this);
  mode_label_ = new QLabel(QString::fromStdString(GetProductName()) + QStringLiteral(" V") +
                               QString::fromStdString(GetFullVersion()),
                           this);
  layout->addWidget(mode_label_);
  auto* buttons = new QHBoxLayout;
  const char* names[] = {"Download", "Device Chain", "QSX Margin Analysis"};
  for (const char* n : names) {
    auto* b = new QPushButton(QString::fromUtf8(n), this);
    b->setEnabled(false);
    b->setToolTip(QStringLiteral("This window is not available in this build."));
    buttons->addWidget(b);
  }
  layout->addLayout(buttons);
  gatescope_label_ = new QLabel(this);
  gatescope_label_->setVisible(false);
  layout->addWidget(gatescope_label_);
  log_view_ = new QPlainTextEdit(this);
  log_view_->setObjectName(QStringLiteral("logView"));
  log_view_->setReadOnly(true);
  layout->addWidget(log_view_);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  layout->addWidget(close);
  resize(560, 360);

  const QStringList args = QCoreApplication::arguments();
  if (args.contains(QStringLiteral("-record_tcl")) || args.contains(QStringLiteral("-run_tcl")))
    gui::GuiCmdManager::processAppArguments(gui::GuiCmdManager::instance(), args);
}

DownloadOptionDlg::~DownloadOptionDlg() {
  SetLogHook(nullptr);
  gui::GuiCmdManager::release();
}

void DownloadOptionDlg::setGateScopeFile(const QString& file_name) {
  gatescope_file_ = file_name;
  gatescope_label_->setText(QStringLiteral("Probe file: ") + file_name);
  gatescope_label_->setVisible(!file_name.isEmpty());
}

void DownloadOptionDlg::openModeWindow() {
  setWindowTitle(modeTitle(start_mode_));
  show();
  raise();
  activateWindow();
}

void DownloadOptionDlg::onControlChannelNewConnection() {
  auto* server = qobject_cast<QLocalServer*>(sender());
  if (!server) return;
  while (QLocalSocket* socket = server->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!IsSameUserPeer(socket->socketDescriptor())) {
      socket->abort();
      continue;
    }
    connect(socket, &QLocalSocket::readyRead, this, &DownloadOptionDlg::onControlChannelReadyRead);
    if (socket->bytesAvailable() > 0) QMetaObject::invokeMethod(socket, "readyRead", Qt::QueuedConnection);
  }
}

void DownloadOptionDlg::onControlChannelReadyRead() {
  auto* socket = qobject_cast<QLocalSocket*>(sender());
  if (!socket) return;
  const QByteArray data = socket->readAll();
  if (data == "exit") close();
  socket->disconnectFromServer();
}

void DownloadOptionDlg::appendLogLine(const QString& text, int /*level*/, const QString& /*tag*/) {
  log_view_->appendPlainText(text);
}

bool IsSameUserPeer(qintptr socket_descriptor) {
  if (socket_descriptor < 0) return false;
  struct ucred cred = {};
  socklen_t len = sizeof cred;
  if (getsockopt(static_cast<int>(socket_descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == geteuid();
}

}  // namespace dl_gui
