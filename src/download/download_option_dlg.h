// The launcher window of the GUI modes and the control channel's slots.
//
// Main creates the launcher with the start mode (0 launcher, 1 download
// window, 2 device-chain window, 3 margin-analysis window), connects the
// control channel's newConnection signal to onControlChannelNewConnection,
// hands over the probe file named after "-download -gatescope_file" and
// calls openModeWindow.  A client of the control channel that sends "exit"
// closes the launcher; only clients running as the same user are heard.
// The launcher's automation id is "DownloadOption"; it installs the log hook
// that carries log lines through gui::ThreadBridge, hands "-record_tcl" /
// "-run_tcl" to the automation manager and releases the manager when it is
// destroyed.
#pragma once

#include <QString>

#include "gui/tcl_windows.h"

class QLabel;
class QLocalServer;
class QPlainTextEdit;

namespace dl_gui {

class DownloadOptionDlg : public gui::TclDialog {
  Q_OBJECT

 public:
  explicit DownloadOptionDlg(int start_mode, QWidget* parent = nullptr);
  ~DownloadOptionDlg() override;

  void setGateScopeFile(const QString& file_name);
  QString gateScopeFile() const { return gatescope_file_; }
  int startMode() const { return start_mode_; }

  // Shows the window of the start mode.  The download, device-chain and
  // margin-analysis windows are not part of this build: every mode shows
  // the launcher, titled after the mode.
  void openModeWindow();

  // The title of the launcher for a start mode.
  static QString modeTitle(int start_mode);

 public slots:
  void onControlChannelNewConnection();
  void onControlChannelReadyRead();
  void appendLogLine(const QString& text, int level, const QString& tag);

 private:
  int start_mode_;
  QString gatescope_file_;
  QLabel* mode_label_ = nullptr;
  QLabel* gatescope_label_ = nullptr;
  QPlainTextEdit* log_view_ = nullptr;
};

// True when the peer of a connected local socket runs as the same user as
// this process (SO_PEERCRED).
bool IsSameUserPeer(qintptr socket_descriptor);

// The control channel's name for a start mode: "Scrivet", "Nexorel" or
// "QSX Margin Analysis" followed by "Gui Channel"; "Gui Channel" alone for
// the launcher.
QString ControlChannelName(int start_mode);

}  // namespace dl_gui
