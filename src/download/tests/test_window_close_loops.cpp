// A window closed while one of its dialogs, message boxes or menus runs its
// loop ("exit" on the control channel, a played close_window): the inner
// loop is finished, the window closes after it has returned, and the
// program ends with status 0 and no crash report.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "test_support.h"
#include "x_input.h"

namespace {

namespace fs = std::filesystem;
using namespace qn_test::x;

struct Window {
  const char* mode;
  const char* channel;
  const char* id;     // automation id
  const char* title;  // window title
  int click_x, click_y;  // a point of the window that takes the Add shortcut
};
const Window kDownload{"-download", "ScrivetGui Channel", "Scrivet", "Scrivet", 260, 290};
const Window kChain{"-device_chain", "NexorelGui Channel", "Nexorel", "Nexorel", 400, 200};
const Window kMargin{"-qsx_margin_analysis", "QSX Margin AnalysisGui Channel", "qsx_margin_analysis",
                     "QSX Margin Analysis", 0, 0};

// Connects to the control channel, sends the bytes and waits until the
// program has dropped the connection.
bool SendOnChannel(const fs::path& socket_path, const std::string& bytes) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string p = socket_path.string();
  if (p.size() >= sizeof addr.sun_path) {
    close(fd);
    return false;
  }
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                  write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  char c;
  if (ok) (void)read(fd, &c, 1);
  close(fd);
  return ok;
}

bool WaitForFile(const fs::path& p, int ms) {
  for (int i = 0; i < ms / 50; ++i) {
    if (fs::exists(p)) return true;
    Pause(50);
  }
  return fs::exists(p);
}

struct Launched {
  qn_test::TempDir dir;
  qn_platform::ChildProcess child;
  ~Launched() {
    if (child.running()) {
      child.Kill(9);
      child.Wait(5000);
    }
  }
  bool Start(const Window& w, const std::vector<std::string>& extra) {
    qn_platform::SpawnOptions o;
    o.cwd = dir.path().string();
    o.env = {"HOME=" + dir.path().string(), "TMPDIR=" + dir.path().string()};
    o.stdout_path = (dir / "out.txt").string();
    o.stderr_path = (dir / "err.txt").string();
    std::vector<std::string> argv = {qn_test::StageBin("qn_commands_prompt").string(), "-log", "w.log", w.mode};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return child.Start(argv, o);
  }
  // Ends within 30 s with status 0, no crash report and no abort text.
  void ExpectCleanEnd(const std::string& what) {
    ASSERT_TRUE(child.Wait(30000)) << what << ": still running";
    const std::string err = qn_test::ReadFile(dir / "err.txt");
    EXPECT_EQ(child.exit_code(), 0) << what << "\n" << err;
    EXPECT_EQ(err.find("munmap_chunk"), std::string::npos) << what << "\n" << err;
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
      EXPECT_NE(e.path().extension(), ".dmp") << what << ": crash report " << e.path();
  }
};

enum class Closer { kExit, kPlayedClose };

const char kEncryptBox[] = "trigger_action -id \"Encrypt\" -check false\nclick_button -id \"generate\"";

// Played: the line that opens the box or menu, then (consumed from the
// inner loop's wait) a marker file, then the played close or nothing.
TEST(WindowCloseLoops, PlayedBoxesAndMenusCloseFirst) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (xvfb-run)";
  struct Case {
    const char* what;
    Window window;
    std::string open_line;
    Closer closer;
  } cases[] = {
      // The box of the Encrypt page, a window that the download window owns.
      {"download window, box", kDownload, kEncryptBox, Closer::kExit},
      {"download window, box", kDownload, kEncryptBox, Closer::kPlayedClose},
      {"chain window, menu", kChain, "send_custom_event -id \"Device Chain\" -event 82,0,20_40", Closer::kExit},
      {"chain window, menu", kChain, "send_custom_event -id \"Device Chain\" -event 82,0,20_40",
       Closer::kPlayedClose},
      {"chain window, box", kChain, "trigger_action -id \"Program\" -check false", Closer::kExit},
      {"chain window, box", kChain, "trigger_action -id \"Program\" -check false", Closer::kPlayedClose},
      {"margin window, box", kMargin, "click_button -id \"Download\"", Closer::kExit},
      {"margin window, box", kMargin, "click_button -id \"Download\"", Closer::kPlayedClose},
  };
  for (const Case& c : cases) {
    const std::string what =
        std::string(c.what) + (c.closer == Closer::kExit ? ", exit on the channel" : ", played close_window");
    Launched run;
    std::string script = c.open_line + "\nget_window_title -id \"" + c.window.id + "\" -file ready.txt -new true\n";
    if (c.closer == Closer::kPlayedClose) script += std::string("close_window -id \"") + c.window.id + "\"\n";
    qn_test::WriteFile(run.dir / "s.tcl", script);
    ASSERT_TRUE(run.Start(c.window, {"-run_tcl", "s.tcl"})) << what;
    // The marker line runs from the wait of the box or menu.
    ASSERT_TRUE(WaitForFile(run.dir / "ready.txt", 30000)) << what << "\n" << qn_test::ReadFile(run.dir / "err.txt");
    if (c.closer == Closer::kExit) EXPECT_TRUE(SendOnChannel(run.dir / c.window.channel, "exit")) << what;
    run.ExpectCleanEnd(what);
  }
}

// Several played menu openings queued under one another (each menu's wait
// plays the next line, which opens the next menu), then the window closed
// by every route: each menu ends, the code that opened it returns before
// the window goes, and the program ends cleanly.
TEST(WindowCloseLoops, QueuedMenusEndWhenTheWindowCloses) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (xvfb-run)";
  enum class Route { kExit, kPlayedClose, kWindowManager };
  const struct {
    const char* what;
    Route route;
    int menus;
  } cases[] = {
      {"two menus, exit on the channel", Route::kExit, 2},
      {"two menus, played close_window", Route::kPlayedClose, 2},
      {"two menus, the window manager's close", Route::kWindowManager, 2},
      {"four menus, exit on the channel", Route::kExit, 4},
      {"four menus, played close_window", Route::kPlayedClose, 4},
  };
  for (const auto& c : cases) {
    Launched run;
    std::string script;
    for (int i = 0; i < c.menus; ++i) script += "send_custom_event -id \"Device Chain\" -event 82,0,20_40\n";
    script += std::string("get_window_title -id \"") + kChain.id + "\" -file ready.txt -new true\n";
    if (c.route == Route::kPlayedClose)
      script += std::string("close_window -id \"") + kChain.id + "\"\n";
    qn_test::WriteFile(run.dir / "s.tcl", script);
    ASSERT_TRUE(run.Start(kChain, {"-run_tcl", "s.tcl"})) << c.what;
    ASSERT_TRUE(WaitForFile(run.dir / "ready.txt", 30000)) << c.what << "\n" << qn_test::ReadFile(run.dir / "err.txt");
    if (c.route == Route::kExit) EXPECT_TRUE(SendOnChannel(run.dir / kChain.channel, "exit")) << c.what;
    if (c.route == Route::kWindowManager) {
      const std::string win = FindWindow(kChain.title);
      ASSERT_FALSE(win.empty()) << c.what;
      EXPECT_TRUE(SendDeleteWindow(win)) << c.what;
    }
    run.ExpectCleanEnd(c.what);
  }
}

// A real file chooser opened by the window's Add shortcut; "exit" on the
// channel cancels it and closes the window.
TEST(WindowCloseLoops, ExitWhileAFileChooserIsOpen) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (xvfb-run)";
  for (const Window& w : {kDownload, kChain}) {
    Launched run;
    ASSERT_TRUE(run.Start(w, {}));
    const std::string win = FindWindow(w.title);
    ASSERT_FALSE(win.empty()) << w.title << qn_test::ReadFile(run.dir / "err.txt");
    ASSERT_TRUE(WaitForFile(run.dir / w.channel, 10000));
    Pause(1000);
    std::string chooser;
    for (int attempt = 0; attempt < 3 && chooser.empty(); ++attempt) {
      // Away from the console, which keeps its own keys.
      ClickIn(win, w.click_x, w.click_y);
      Pause(200);
      Keys({"ctrl+a"});
      chooser = FindWindow("Downloading & Programming", 30);
    }
    ASSERT_FALSE(chooser.empty()) << w.title;
    EXPECT_TRUE(SendOnChannel(run.dir / w.channel, "exit")) << w.title;
    run.ExpectCleanEnd(std::string(w.title) + ", file chooser, exit on the channel");
  }
}

}  // namespace
