#include <QCloseEvent>
#include <QMainWindow>
#include <QStackedWidget>

#include "gui/appearance_manager.h"
#include "gui/settings_window.h"
#include "gui/shortcuts_widget.h"
#include "harness_windows.h"

namespace harness {

namespace {

// The settings window fills the harness's main window; when it closes (OK,
// Cancel) the main window closes with it.
class SettingsHost : public QMainWindow {
 public:
  SettingsHost() {
    setObjectName(QStringLiteral("Settings"));
    setWindowTitle(QStringLiteral("Settings"));
    settings_ = new gui::SettingsWindow(this);
    setCentralWidget(settings_);
    settings_->installEventFilter(this);
    resize(800, 600);
  }
  gui::SettingsWindow* settings() const { return settings_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == settings_ && event->type() == QEvent::Close) QMetaObject::invokeMethod(this, "close", Qt::QueuedConnection);
    return false;
  }

 private:
  gui::SettingsWindow* settings_;
};

}  // namespace

QMainWindow* MakeSettingsWindow() {
  auto* host = new SettingsHost;
  gui::SettingsWindow* window = host->settings();
  QStandardItem* environment = window->addGroup(QStringLiteral("Environment"));
  window->addPage(new gui::AppFontColorsWidget, QStringLiteral("Fonts and Colors"), environment);
  window->addPage(new gui::ShortCutsWidget, QStringLiteral("Keyboard"), environment);
  window->showPage(window->pageStack()->widget(0));
  return host;
}

}  // namespace harness
