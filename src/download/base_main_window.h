// Bases of the tool's windows.  dl_gui::BaseMainWindow carries what every
// main window shares: the log pane with its console under a work area, the
// "debug_server" button that opens the server-connection dialog, cable
// hot-plug handling, and the log slot.  A derived window builds its content
// in workArea() and implements refreshDevice().
//
// Cable work of the GUI thread (a refresh after a hot-plug event, after the
// server dialog or from the window's own controls) never runs while a job
// of the window is on the worker: it is kept until jobRunning() turns false
// and the window calls runPendingCableWork().
#pragma once

#include <QString>
#include <cstdint>
#include <memory>

#include "gui/tcl_windows.h"

class QSplitter;
class QTimer;
class QSocketNotifier;
class CableHotplugWatch;

namespace gui {
class TclPushButton;
namespace connect_server {
class ConnectServer;
}
}  // namespace gui

namespace dl_gui {

class GuiTerminal;

class BaseDialog : public gui::TclDialog {
  Q_OBJECT
 public:
  BaseDialog(const QString& id, QWidget* parent = nullptr);
};

class BaseWidget : public gui::TclWidget {
  Q_OBJECT
 public:
  BaseWidget(const QString& id, QWidget* parent = nullptr);
};

class BaseMainWindow : public gui::TclMainWindow {
  Q_OBJECT
 public:
  BaseMainWindow(const QString& id, QWidget* parent = nullptr);
  ~BaseMainWindow() override;

  virtual void applyDebugView(const QString& command);
  virtual void refreshDevice() = 0;

  QWidget* workArea() const { return work_area_; }
  GuiTerminal* terminal() const { return terminal_; }
  gui::TclPushButton* debugServerButton() const { return debug_server_button_; }
  gui::connect_server::ConnectServer* serverDialog() const { return server_dialog_; }

  // Hot-plug: an arriving download cable refreshes after 3 s (by timer,
  // the window answers meanwhile), a removed one at once; other devices
  // change nothing.  False when the hot-plug source could not be opened
  // (GUI-5002 was reported).
  bool hotPlugWatched() const;

 signals:
  void SigCloseDebugServer();

 public slots:
  void slotLogInfoStrings(QString log_str, int msg_level, QString msg_tag);

 protected:
  // True while a job of this window runs on the worker.
  virtual bool jobRunning() const { return false; }
  // Asks for a refresh now, or when the window's job has ended.
  void requestRefresh();
  // Runs the refresh kept while a job ran.
  void runPendingCableWork();

 private slots:
  void onDebugServerClicked();
  void onHotPlugReadable();

 private:
  void startHotPlug();

  gui::TclPushButton* debug_server_button_ = nullptr;
  gui::connect_server::ConnectServer* server_dialog_ = nullptr;
  GuiTerminal* terminal_ = nullptr;
  QWidget* work_area_ = nullptr;
  QSplitter* splitter_ = nullptr;
  QSocketNotifier* hot_plug_notifier_ = nullptr;
  std::unique_ptr<CableHotplugWatch> hot_plug_;
  bool refresh_pending_ = false;
};

// Moves a top-level window onto the centre of the screen under the cursor.
void centerOnCursorScreen(QWidget* w);
// The working directory at start-up.
const QString& startupCurrentPath();

}  // namespace dl_gui
