// The launcher window of the GUI modes and the control channel's slots.
//
// Main creates the launcher (with new: it deletes itself on close) with the
// start mode (0 launcher, 1 download window, 2 device-chain window, 3
// margin-analysis window), connects the control channel's newConnection
// signal to onControlChannelNewConnection, hands over the probe file named
// after "-download -gatescope_file" and calls openModeWindow.  Mode 0 shows
// the "Quillon" launcher with its three tiles and the Help menu; modes 1-3
// open the tool window at once and hide the launcher.  The tool window's
// destruction closes the launcher.  A client of the control channel that
// sends exactly "exit" closes the tool window, or the launcher when none is
// open; only clients running as the same user are heard.  The launcher's
// automation id is "DownloadOption"; it installs the log hook that carries
// log lines through gui::ThreadBridge, hands "-record_tcl" / "-run_tcl" to
// the automation manager and releases the manager when it is destroyed.
//
// Mode 2 opens the device chain window "Nexorel" (download/chain), mode 3
// the margin-analysis window "QSX Margin Analysis" (download/qsx).
#pragma once

#include <QColor>
#include <QFrame>
#include <QPointer>
#include <QString>

#include "download/base_main_window.h"
#include "download/download_gui.h"
#include "gui/tcl_controls.h"

class QGridLayout;
class QLocalServer;
class QMenuBar;
class QPropertyAnimation;

namespace dl_gui {


class ResizeButton : public gui::TclPushButton {
  Q_OBJECT
  Q_PROPERTY(QColor color READ color WRITE setColor)
 public:
  ResizeButton(const QString& id, const QIcon& icon, QWidget* parent);
  QColor color() const { return QColor(QStringLiteral("#FFFFFF")); }
  void setColor(const QColor& c);

 protected:
  void enterEvent(QEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  QPropertyAnimation* animation_;
};

class OptionFrame : public QFrame {
  Q_OBJECT
 public:
  explicit OptionFrame(QWidget* parent);
  void setupTile(const QString& icon, const QString& name, const QString& text);
 signals:
  void clicked();

 private:
  QGridLayout* grid_;
};

class DownloadOptionDlg : public BaseDialog {
  Q_OBJECT

 public:
  explicit DownloadOptionDlg(int start_mode, QWidget* parent = nullptr);
  ~DownloadOptionDlg() override;

  void setGateScopeFile(const QString& file_name);
  QString gateScopeFile() const { return gatescope_file_; }
  int startMode() const { return start_mode_; }

  // Mode 1-3 opens that tool window; any other mode shows the launcher.
  void openModeWindow();
  // Closes the tool windows the launcher opened; with none open, the
  // launcher itself.
  void closeToolWindows();
  QWidget* toolWindow() const;
  DownloadGui* downloadWindow() const { return download_window_; }

  // The title of the launcher for a start mode.
  static QString modeTitle(int start_mode);

 public slots:
  void onControlChannelNewConnection();
  void onControlChannelReadyRead();

 private slots:
  void slotOpenDownload();
  void slotOpenDeviceChain();
  void slotOpenQsxMarginAnalysis();
  void slotWakeUpWidget();
  void slotOpenUserGuide();
  void slotAbout();

 private:
  void openToolWindow(BaseMainWindow* window, bool resize);

  QString texts_[4];
  int start_mode_;
  QPointer<DownloadGui> download_window_;
  QPointer<BaseMainWindow> device_chain_window_;
  QPointer<BaseMainWindow> margin_window_;
  QMenuBar* menu_bar_ = nullptr;
  QString gatescope_file_;
};

// True when the peer of a connected local socket runs as the same user as
// this process (SO_PEERCRED).
bool IsSameUserPeer(qintptr socket_descriptor);

// The control channel's name for a start mode: "Scrivet", "Nexorel" or
// "QSX Margin Analysis" followed by "Gui Channel"; "Gui Channel" alone for
// the launcher.
QString ControlChannelName(int start_mode);

}  // namespace dl_gui
