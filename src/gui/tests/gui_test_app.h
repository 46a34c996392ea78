// One QApplication for a test program (offscreen when there is no X
// display), deleted when the tests end rather than by the exit handlers.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <functional>

#include <gtest/gtest.h>

namespace gui_test {

inline QApplication*& AppPointer() {
  static QApplication* app = nullptr;
  return app;
}

class AppEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    delete AppPointer();
    AppPointer() = nullptr;
  }
};

inline ::testing::Environment* const g_app_environment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "gui_test";
  static char* argv[] = {name, nullptr};
  if (!AppPointer()) {
    if (!qEnvironmentVariableIsSet("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    AppPointer() = new QApplication(argc, argv);
  }
  return *AppPointer();
}

inline bool SpinUntil(const std::function<bool()>& cond, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!cond() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return cond();
}

}  // namespace gui_test
