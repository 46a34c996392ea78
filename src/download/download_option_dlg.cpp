/*
 * Shows a start dialog with one tile per tool, opens the chosen tool as a window of its own and
 * keeps the hidden dialog alive behind it. A start mode of 1 to 3 goes straight to a tool through
 * openModeWindow(), without a click. Each open slot hides the dialog, creates the window and
 * passes it to openToolWindow(), which ties the dialog's end to that window's destruction. While
 * it lives, the dialog owns process-wide state: the log hook set in its constructor and cleared in
 * its destructor. Outside control comes from lines on standard input, which wake a window, and
 * from a local socket, which can ask for closing.
 */
#include "download/download_option_dlg.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaObject>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QTextStream>
#include <QUrl>
#include <QVBoxLayout>
#include <iostream>
#include <string>

#include "download/chain/device_chain.h"
#include "download/qsx/qsx_eye_diagram.h"
#include "download/download_gui.h"
#include "gui/colors.h"
#include "gui/download_thread.h"
#include "gui/gui_cmd_manager.h"
#include "gui/tcl_controls.h"
#include "gui/tcl_dialogs.h"
#include "log/log.h"
#include "ui/product.h"

namespace dl_gui {

namespace {
const QString kLauncherTitle = QStringLiteral("Quillon");
}

// Uses the same mode numbers as openModeWindow(), so each directly started tool has its own
// channel name. Mode 0 and unknown values share the bare "Gui Channel".
QString ControlChannelName(int start_mode) {
  switch (start_mode) {
    case 1: return QStringLiteral("Scrivet") + QStringLiteral("Gui Channel");
    case 2: return QStringLiteral("Nexorel") + QStringLiteral("Gui Channel");
    case 3: return QStringLiteral("QSX Margin Analysis") + QStringLiteral("Gui Channel");
    default: return QStringLiteral("Gui Channel");
  }
}

// The mode is ignored: every mode gets the launcher's title.
QString DownloadOptionDlg::modeTitle(int) { return kLauncherTitle; }

// ---- tiles -----------------------------------------------------------------------

ResizeButton::ResizeButton(const QString& id, const QIcon& icon, QWidget* parent)
    : gui::TclPushButton(id, icon, QString(), parent) {
  animation_ = new QPropertyAnimation(this, "color", this);
  animation_->setDuration(500);
  animation_->setStartValue(QColor(QStringLiteral("#FFFFFF")));
  animation_->setEndValue(QColor(QStringLiteral("#00FFFF")));
}

// Works on a copy of the palette and sets it back, so only the Button role changes and the other
// colours stay.
void ResizeButton::setColor(const QColor& c) {
  QPalette p = palette();
  p.setBrush(QPalette::All, QPalette::Button, QBrush(c));
  setPalette(p);
}

// Reversing a running animation continues from its current point, and start() does nothing while
// it runs. A pointer that leaves after 200 of the 500 ms therefore fades back over 200 ms, without
// a jump to full colour.
void ResizeButton::enterEvent(QEvent* e) {
  QWidget::enterEvent(e);
  animation_->setDirection(QAbstractAnimation::Forward);
  animation_->start();
}

void ResizeButton::leaveEvent(QEvent* e) {
  QWidget::leaveEvent(e);
  animation_->setDirection(QAbstractAnimation::Backward);
  animation_->start();
}

// Squares the button on its longer side: 40x60 becomes 60x60. The resize this causes has equal
// sides and asks for the same size again, so the recursion ends there. The fixed size also stops
// the layout from stretching the button later.
void ResizeButton::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  const int side = std::max(e->size().width(), e->size().height());
  setFixedSize(side, side);
}

OptionFrame::OptionFrame(QWidget* parent) : QFrame(parent), grid_(new QGridLayout(this)) {
  grid_->setAlignment(Qt::AlignLeft);
  setAttribute(Qt::WA_DeleteOnClose);
}

// The button spans two rows and two columns, with name and text stacked in column 2. Its id comes
// from the text, for example "Open Scrivet Tool_Button", so changing the text also changes the id.
// A click is passed on as the frame's own clicked signal.
void OptionFrame::setupTile(const QString& icon, const QString& name, const QString& text) {
  auto* button = new ResizeButton(text + QStringLiteral("_Button"), QIcon(icon), this);
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  button->setIconSize(QSize(40, 40));
  connect(button, &QPushButton::clicked, this, &OptionFrame::clicked);
  auto* name_label = new QLabel(name, this);
  QFont f = name_label->font();
  f.setWeight(75);
  f.setPointSize(f.pointSize() + 5);
  name_label->setFont(f);
  auto* text_label = new QLabel(text, this);
  grid_->addWidget(button, 0, 0, 2, 2);
  grid_->addWidget(name_label, 0, 2);
  grid_->addWidget(text_label, 1, 2);
}

// ---- launcher --------------------------------------------------------------------------

DownloadOptionDlg::DownloadOptionDlg(int start_mode, QWidget* parent)
    : BaseDialog(QStringLiteral("DownloadOption"), parent), start_mode_(start_mode > 3 || start_mode < 0 ? 0 : start_mode) {
  // The hook is global, so the destructor has to clear it again. A start mode outside 0 to 3 has
  // already become 0 here, which makes openModeWindow() show the dialog itself.
  SetLogHook(gui::forwardLogLineToBridge);
  QFont app_font = QApplication::font();
  app_font.setFamily(gui::defaultFontFamily());
  // Set before the labels are created, because the title's enlarged font is derived from the font
  // it has by then.
  QApplication::setFont(app_font);
  setWindowTitle(kLauncherTitle);
  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel(kLauncherTitle, this);
  title->setObjectName(QStringLiteral("title"));
  QFont tf = title->font();
  tf.setWeight(75);
  tf.setPointSize(tf.pointSize() + 10);
  title->setFont(tf);
  title->setAlignment(Qt::AlignCenter);
  layout->addWidget(title);
  layout->addStretch();
  auto* grid = new QGridLayout;
  // One row per tool: the name is both the label and part of the button text, and the slot is what
  // a click runs. A new tool also needs its mode number in ControlChannelName() and
  // openModeWindow().
  struct Tile {
    const char* name;
    const char* icon;
    int row, column;
    void (DownloadOptionDlg::*slot)();
  } tiles[] = {
      {"Scrivet", ":/ico/download.png", 0, 0, &DownloadOptionDlg::slotOpenDownload},
      {"Nexorel", ":/ico/bram_data.png", 0, 1, &DownloadOptionDlg::slotOpenDeviceChain},
      {"QSX Margin Analysis", ":/ico/eye_scan.png", 1, 0, &DownloadOptionDlg::slotOpenQsxMarginAnalysis},
  };
  for (const Tile& t : tiles) {
    auto* frame = new OptionFrame(this);
    const QString name = QString::fromUtf8(t.name);
    frame->setupTile(QString::fromUtf8(t.icon), name, QStringLiteral("Open ") + name + QStringLiteral(" Tool"));
    connect(frame, &OptionFrame::clicked, this, t.slot);
    grid->addWidget(frame, t.row, t.column);
  }
  layout->addLayout(grid);
  layout->addStretch();
  menu_bar_ = new QMenuBar(this);
  QMenu* help = menu_bar_->addMenu(QStringLiteral("Help"));
  help->setObjectName(QStringLiteral("Help"));
  QMenu* guide = help->addMenu(QStringLiteral("Software User Guide"));
  // Scriptable entries: a choice is recorded and replays.
  auto* guide_action =
      new gui::TclAction(QStringLiteral("DOCQ110_Quillon_User_Guide"), QStringLiteral("DOCQ110_Quillon_User_Guide"), guide);
  guide->addAction(guide_action);
  auto* note = new gui::TclAction(QStringLiteral("QN_release_note"), QStringLiteral("Release Note"), help);
  help->addAction(note);
  auto* about = new gui::TclAction(QStringLiteral("About"), QStringLiteral("About ") + kLauncherTitle, help);
  help->addAction(about);
  // Guide and release note share one slot, which tells them apart by the sender's object name.
  connect(guide_action, &QAction::triggered, this, &DownloadOptionDlg::slotOpenUserGuide);
  connect(note, &QAction::triggered, this, &DownloadOptionDlg::slotOpenUserGuide);
  connect(about, &QAction::triggered, this, &DownloadOptionDlg::slotAbout);
  layout->setMenuBar(menu_bar_);
  // Closing deletes the dialog, so it must be created with new, and its destructor then undoes the
  // global set-up.
  setAttribute(Qt::WA_DeleteOnClose);
  resize(430, 160);

  // Comes last, when the tiles and menu entries that a script may address exist.
  const QStringList args = QCoreApplication::arguments();
  if (args.contains(QStringLiteral("-record_tcl")) || args.contains(QStringLiteral("-run_tcl")))
    gui::GuiCmdManager::processAppArguments(gui::GuiCmdManager::instance(), args);
}

DownloadOptionDlg::~DownloadOptionDlg() {
  SetLogHook(nullptr);
  gui::GuiCmdManager::release();
}

void DownloadOptionDlg::setGateScopeFile(const QString& file_name) { gatescope_file_ = file_name; }

void DownloadOptionDlg::openModeWindow() {
  switch (start_mode_) {
    case 1: slotOpenDownload(); break;
    case 2: slotOpenDeviceChain(); break;
    case 3: slotOpenQsxMarginAnalysis(); break;
    default:
      show();
      raise();
      activateWindow();
  }
}

// Returns the first window that exists, in the order download, chain, margin, or null when none is
// open.
QWidget* DownloadOptionDlg::toolWindow() const {
  if (download_window_) return download_window_;
  if (device_chain_window_) return device_chain_window_;
  return margin_window_;
}

// Uses close() rather than delete, so a window's closeEvent can still refuse. The dialog closes
// itself only when no tool window exists; otherwise it follows the window's destruction, and a
// refused close leaves both alive.
void DownloadOptionDlg::closeToolWindows() {
  bool any = false;
  for (QWidget* w : {static_cast<QWidget*>(download_window_.data()), static_cast<QWidget*>(device_chain_window_.data()),
                     static_cast<QWidget*>(margin_window_.data())})
    if (w) {
      any = true;
      w->close();
    }
  if (!any) close();
}

// Expects a newly created window. Its destruction closes the hidden dialog, which would otherwise
// linger unseen. Centring follows the resize so that it works with the final size.
void DownloadOptionDlg::openToolWindow(BaseMainWindow* window, bool resize_window) {
  connect(window, &QObject::destroyed, this, &QWidget::close);
  connect(gui::ThreadBridge::instance(), &gui::ThreadBridge::sigLogInfoStrings, window,
          &BaseMainWindow::slotLogInfoStrings, Qt::UniqueConnection);
  window->show();
  if (resize_window) window->resize(1600, 900);
  centerOnCursorScreen(window);
}

void DownloadOptionDlg::slotOpenDownload() {
  hide();
  download_window_ = new DownloadGui(texts_[0], texts_[1], texts_[2], texts_[3], gatescope_file_);
  openToolWindow(download_window_, true);
}

void DownloadOptionDlg::slotOpenDeviceChain() {
  hide();
  device_chain_window_ = new DeviceChain(texts_[0], texts_[1]);
  openToolWindow(device_chain_window_, true);
}

// Passes false, so this window keeps its own size instead of 1600 x 900.
void DownloadOptionDlg::slotOpenQsxMarginAnalysis() {
  hide();
  margin_window_ = new QsxEyeDiagram();
  openToolWindow(margin_window_, false);
}

// Reads one line per call and blocks until it arrives; end of input returns without effect.
// Unknown words, or a tool that is not open, are ignored.
void DownloadOptionDlg::slotWakeUpWidget() {
  std::string line;
  if (!std::getline(std::cin, line)) return;
  QWidget* w = nullptr;
  if (line == "WakeQN") w = download_window_;
  else if (line == "WakeNX") w = device_chain_window_;
  if (!w) return;
  // Clears only the minimized bit, so a window that was maximized before comes back maximized.
  w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
  w->activateWindow();
  QApplication::alert(w, 0);
}

void DownloadOptionDlg::slotOpenUserGuide() {
  auto* action = qobject_cast<QAction*>(sender());
  if (!action) return;
  const QString name = action->objectName();
  // The release note lies directly in doc, the guides in its DOCQ folder: "QN_release_note" gives
  // ../doc/QN_release_note.pdf, and the guide gives ../doc/DOCQ/DOCQ110_Quillon_User_Guide.pdf,
  // both relative to the program's directory.
  const QString doc = name.contains(QStringLiteral("release_note")) ? name : QStringLiteral("DOCQ/%1").arg(name);
  const QString path = QStringLiteral("%1/../doc/%2.pdf").arg(QCoreApplication::applicationDirPath(), doc);
  QString message;
  if (QFile::exists(path)) {
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(path))) return;
    message = QStringLiteral("Failed to open the %1. Please make sure the PDF reader was installed correctly and try again.");
  } else {
    message = QStringLiteral("Failed to open the %1. Please make sure the product was installed correctly and try again.");
  }
  gui::TclMessageBox::warning(QStringLiteral("user_guide_warning"), this, QStringLiteral("WARNING"), message.arg(name),
                              QMessageBox::Ok);
}

void DownloadOptionDlg::slotAbout() {
  const QString text =
      QStringLiteral("<h2>%1 %2 %3").arg(kLauncherTitle, QString::fromStdString(GetVersionNumber()),
                                          QString::fromStdString(GetReleaseVersion())) +
      QStringLiteral("</h2><hr/><hr/>") + QStringLiteral("<p>") + QString::fromStdString(GetReleaseTitle()) +
      QStringLiteral("</p>") + QStringLiteral("Build number:") + QString::fromStdString(GetBuildNumber()) +
      QStringLiteral("<hr/><hr/>") +
      QStringLiteral("<p>Copyright the maker of %1. All rights reserved.</p>"
                     "<p>Unauthorised copying or distribution of this program may be an offence.</p>")
          .arg(kLauncherTitle);
  gui::TclMessageBox box(QStringLiteral("about"), this);
  box.setIcon(QMessageBox::Information);
  box.setWindowTitle(kLauncherTitle);
  box.setText(text);
  box.setStandardButtons(QMessageBox::Ok);
  box.setTextFormat(Qt::RichText);
  box.exec();
}

void DownloadOptionDlg::onControlChannelNewConnection() {
  auto* server = qobject_cast<QLocalServer*>(sender());
  if (!server) return;
  // Loops because one signal can stand for several waiting connections.
  while (QLocalSocket* socket = server->nextPendingConnection()) {
    // Connected before the peer check, so that a socket dropped by abort() is freed too.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!IsSameUserPeer(socket->socketDescriptor())) {
      socket->abort();
      continue;
    }
    connect(socket, &QLocalSocket::readyRead, this, &DownloadOptionDlg::onControlChannelReadyRead);
    // Bytes that came in before the connect above have already raised their signal, so it is
    // raised once more through the event loop. Should a real one arrive as well, the extra read
    // finds nothing and has no effect.
    if (socket->bytesAvailable() > 0) QMetaObject::invokeMethod(socket, "readyRead", Qt::QueuedConnection);
  }
}

void DownloadOptionDlg::onControlChannelReadyRead() {
  auto* socket = qobject_cast<QLocalSocket*>(sender());
  if (!socket) return;
  const QByteArray data = socket->readAll();
  // The bytes must be exactly "exit"; "exit" with a newline does nothing. Either way the
  // connection ends after this one read.
  if (data == "exit") closeToolWindows();
  socket->disconnectFromServer();
}

// Asks the kernel for the peer's user id, so the answer does not depend on anything the peer
// sends. A negative descriptor or a failed query counts as a different user. The match is exact:
// with this process running as 1000, a peer running as 0 is refused.
bool IsSameUserPeer(qintptr socket_descriptor) {
  if (socket_descriptor < 0) return false;
  struct ucred cred = {};
  socklen_t len = sizeof cred;
  if (getsockopt(static_cast<int>(socket_descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == geteuid();
}

}  // namespace dl_gui
