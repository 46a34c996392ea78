/*
 * Prepares the process once per test program, then sets the switches and the log capture anew
 * before each test.
 */
#include "window_fixture.h"

#include <QTest>
#include <cstdlib>

#include "commands/command_handlers.h"
#include "config/svf/progress.h"
#include "gui/download_thread.h"
#include "test_support.h"
#include "ui/cmd_flags.h"
#include "ui/message.h"
#include "ui/product.h"

namespace qn_test {

// A window not exposed in time fails the test without stopping it, so the caller's next lines
// still run.
void ShowExposed(QWidget* window, int width, int height) {
  window->show();
  window->resize(width, height);
  EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
}

void WindowTest::SetUpTestSuite() {
  // The installation tree of the build: its doc/config holds the download
  // settings.
  setenv("ZR_ROOT", StageDir().c_str(), 1);
  InitRootDir(StageBin("qn_commands_prompt").c_str());
  RegisterMessageCatalogue();
  RegisterCommandTable();
}

void WindowTest::SetUp() {
  App();
  consoleEcho = false;
  if (switches_.progress_bar_off) progressBar().enabled = false;
  if (switches_.download_debug_off) SetDownloadDebugEnabled(false);
  InstallLogCapture();
}

// Captured text outlives the hook: ReadLog still gives it until the next InstallLogCapture clears
// it.
void WindowTest::TearDown() { SetLogHook(nullptr); }

void WindowTest::WaitForWorker() { gui::DownloadThread::instance()->wait(); }

}  // namespace qn_test
