#include <QCloseEvent>
#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>
#include <QStackedWidget>

#include "gui/appearance_manager.h"
#include "gui/settings_window.h"
#include "gui/shortcuts_widget.h"
#include "gui/tcl_windows.h"
#include "harness_windows.h"
#include "screen_support.h"

namespace harness {

namespace {

// The settings window fills the harness's main window; when it closes (OK,
// Cancel) the main window closes with it.  With a screen name, its screen
// is saved shortly after it shows, and every message box's screen as
// <name>_box_<box id> once it is shown.  Scriptable ("Settings"): the
// window manager's close of the window is recorded and replays.
class SettingsHost : public gui::TclMainWindow {
 public:
  explicit SettingsHost(const QString& screen) : gui::TclMainWindow(QStringLiteral("Settings")), screen_(screen) {
    setWindowTitle(QStringLiteral("Settings"));
    settings_ = new gui::SettingsWindow(this);
    setCentralWidget(settings_);
    settings_->installEventFilter(this);
    if (!screen_.isEmpty()) qApp->installEventFilter(this);
    resize(800, 600);
  }
  gui::SettingsWindow* settings() const { return settings_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* box = qobject_cast<QMessageBox*>(watched);
    if (box && event->type() == QEvent::Show) {
      const QString name = screen_ + QStringLiteral("_box_") + box->objectName();
      QTimer::singleShot(100, box, [box, name] { qn_test::SaveScreen(box, name.toStdString()); });
    }
    // By the time of a close the X server shows the window no more: the
    // screen is taken once it had time to paint (a script's second line
    // plays later than this).
    if (watched == this && event->type() == QEvent::Show && !screen_.isEmpty())
      QTimer::singleShot(300, this, [this] {
        if (isVisible()) qn_test::SaveScreen(this, screen_.toStdString());
      });
    if (watched == settings_ && event->type() == QEvent::Close)
      QMetaObject::invokeMethod(this, "close", Qt::QueuedConnection);
    return false;
  }

 private:
  gui::SettingsWindow* settings_;
  QString screen_;
};

}  // namespace

QMainWindow* MakeSettingsWindow(const QString& screen) {
  auto* host = new SettingsHost(screen);
  gui::SettingsWindow* window = host->settings();
  QStandardItem* environment = window->addGroup(QStringLiteral("Environment"));
  window->addPage(new gui::AppFontColorsWidget, QStringLiteral("Fonts and Colors"), environment);
  window->addPage(new gui::ShortCutsWidget, QStringLiteral("Keyboard"), environment);
  window->showPage(window->pageStack()->widget(0));
  return host;
}

}  // namespace harness
