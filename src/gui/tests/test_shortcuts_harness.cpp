// Shortcuts saved on the shortcut page reach the actions of a new process:
// the test window of the test program, driven by real X keys, also under a
// German translation of Qt (whose native key names differ: "Strg").
#include <gtest/gtest.h>

#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "gui/shortcut_names.h"
#include "gui/shortcuts_widget.h"
#include "gui_test_app.h"
#include "harness_run.h"
#include "platform/process.h"
#include "screen_support.h"
#include "settings_home.h"
#include "test_support.h"
#include "x_input.h"

namespace fs = std::filesystem;

namespace {

using namespace qn_test::x;

// Runs the harness program once as a child process and captures its output in files of a temporary
// directory. Start has to succeed before Key and Close, as both work on the window it found.
struct TestWindow {
  qn_test::TempDir dir;
  qn_platform::ChildProcess process;
  std::string window;
  // A failed ASSERT leaves the test before Close, so a child still running is killed here. The
  // destructor body runs before the members are destroyed, so the child is dealt with while dir
  // still exists.
  ~TestWindow() {
    if (process.running()) {
      process.Kill(9);
      process.Wait(5000);
    }
  }
  bool Start(const std::string& home, const std::vector<std::string>& args) {
    qn_platform::SpawnOptions o;
    o.cwd = dir.path().string();
    o.stdout_path = (dir / "out.txt").string();
    o.stderr_path = (dir / "err.txt").string();
    // HOME decides which settings the child reads: a fresh directory makes it a first use, the
    // test's own home hands it the schema the page saved.
    o.env = {"HOME=" + home};
    std::vector<std::string> argv = {gui_test::Harness().string(), "--window", "testwin"};
    argv.insert(argv.end(), args.begin(), args.end());
    if (!process.Start(argv, o)) return false;
    window = FindWindow("TestWindow");
    Pause(300);
    return !window.empty();
  }
  std::string Log() const { return qn_test::ReadFile(dir / "out.txt"); }
  // Sends the key to the focused window; waits for `lines` log lines.
  std::string Key(const std::string& key, size_t lines, int tries = 5) {
    // The log is read whole, so `lines` counts from the program's start, not from this key. Each
    // round focuses the window, sends the key and polls up to ten times; the next round sends it
    // again. If the lines don't come, the log so far is returned, which is "" for a key that
    // triggers nothing.
    for (int i = 0; i < tries; ++i) {
      XCall({"/usr/bin/xdotool", "windowfocus", "--sync", window});
      XCall({"/usr/bin/xdotool", "key", key});
      for (int w = 0; w < 10 && qn_test::SplitLines(Log()).size() < lines; ++w) Pause(100);
      if (qn_test::SplitLines(Log()).size() >= lines) break;
    }
    return Log();
  }
  // The window's close ends the program, the message boxes it showed too.
  void Close() {
    // This ASSERT returns from Close alone; the calling test goes on after it.
    ASSERT_TRUE(SendDeleteWindow(window));
    EXPECT_TRUE(process.Wait(10000)) << "still running after its window closed";
    EXPECT_EQ(process.exit_code(), 0) << qn_test::ReadFile(dir / "err.txt");
  }
};

// Compared with the whole log, so a match also means that Open fired once and nothing else was
// logged.
const char kOpenLine[] = "Open triggered, checked = false\n";

// Binds Open to the key on the page, in the schema "Mine", and saves.
void BindOpen(gui::ShortCutsWidget& page, Qt::Key key) {
  QAbstractItemModel* m = page.tree()->model();
  // Rows by position: Main Menu is row 0, File row 1 below it and Open row 0 in File. The text
  // checks catch a changed menu order.
  const QModelIndex file = m->index(1, 0, m->index(0, 0));
  ASSERT_EQ(file.data().toString(), "File");
  const QModelIndex open = m->index(0, 0, file);
  ASSERT_EQ(open.data().toString(), "Open");
  page.tree()->setCurrentIndex(open);
  ASSERT_TRUE(page.modifyButton()->isEnabled());
  QTest::mouseClick(page.modifyButton(), Qt::LeftButton);
  // Row 0 holds for a second call too, because a successful save empties the pending table.
  auto* field = qobject_cast<QLineEdit*>(page.pendingTable()->cellWidget(0, 1));
  ASSERT_NE(field, nullptr);
  QTest::keyClick(field, key, Qt::ControlModifier);
  EXPECT_EQ(field->text(), QKeySequence(Qt::CTRL + key).toString(QKeySequence::PortableText));
  ASSERT_TRUE(page.save(""));
}

}  // namespace

TEST(ShortcutsInANewProcess, DefaultSchemaBindsOpenToCtrlO) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X server (xvfb-run)";
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--translate", "de"}}) {
    qn_test::TempDir home;  // a first use
    TestWindow w;
    ASSERT_TRUE(w.Start(home.path().string(), args)) << qn_test::ReadFile(w.dir / "err.txt");
    EXPECT_EQ(w.Key("ctrl+o", 1), kOpenLine) << qn_test::ReadFile(w.dir / "err.txt");
    w.Close();
    EXPECT_TRUE(fs::exists(home / ".korvane" / "Scrivet" / "settings.db"));
  }
}

TEST(ShortcutsInANewProcess, SavedShortcutsReachTheTestWindow) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X server (xvfb-run)";
  gui_test::App();
  const std::string home = settings_test::HomePath().toStdString();
  auto page = std::make_unique<gui::ShortCutsWidget>();
  page->resize(700, 700);
  page->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
  ASSERT_TRUE(page->store()->copySchema(gui::kDefaultSchemaName, "Mine"));
  // The copy was made in the store behind the page's back; the combo needs the new name before it
  // can be selected.
  page->refreshSchemaCombo(page->currentSchema());
  page->schemaBox()->setCurrentText("Mine");
  ASSERT_EQ(page->currentSchema(), "Mine");

  BindOpen(*page, Qt::Key_K);
  EXPECT_FALSE(qn_test::SaveScreen(page.get(), "shortcut_page_saved_ctrl_k").empty());
  {
    TestWindow w;
    ASSERT_TRUE(w.Start(home, {"--translate", "de"})) << qn_test::ReadFile(w.dir / "err.txt");
    // One try is enough where no line is expected: more rounds would only repeat the full wait.
    EXPECT_EQ(w.Key("ctrl+o", 1, 1), "");  // no longer Open's
    EXPECT_EQ(w.Key("ctrl+k", 1), kOpenLine);
    w.Close();
  }

  BindOpen(*page, Qt::Key_O);
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--translate", "de"}}) {
    TestWindow w;
    ASSERT_TRUE(w.Start(home, args)) << qn_test::ReadFile(w.dir / "err.txt");
    EXPECT_EQ(w.Key("ctrl+k", 1, 1), "");
    EXPECT_EQ(w.Key("ctrl+o", 1), kOpenLine);
    w.Close();
  }
}
