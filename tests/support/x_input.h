// Real X input for tests that drive a program's windows from outside its
// process: the program started in a fresh home, finding a window by its
// title, its geometry, a widget's centre from a dumped widget tree, clicks,
// typed text and keys through xdotool, and the window manager's close
// (python3-xlib).
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "test_support.h"

namespace qn_test::x {

inline void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// One xdotool or python3 call (30 s at most).
inline RunResult XCall(const std::vector<std::string>& argv) {
  RunOptions opts;
  opts.timeout_ms = 30000;
  return RunProgram(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()), opts);
}

// The X window id of the first visible window titled `title`, waiting for
// it (tries of 100 ms); empty when none shows.
inline std::string FindWindow(const std::string& title, int tries = 100) {
  for (int i = 0; i < tries; ++i) {
    auto r = XCall({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
    if (r.exit_code == 0 && !r.out.empty()) return SplitLines(r.out)[0];
    Pause(100);
  }
  return std::string();
}

// Whether no visible window is titled `title` any more, waiting up to
// `timeout_ms` for the last to go (FindWindow answers at once while one
// shows, so it cannot wait for a window to close).
inline bool WaitGone(const std::string& title, int timeout_ms = 10000) {
  for (int waited = 0;; waited += 100) {
    auto r = XCall({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
    if (r.exit_code != 0 || r.out.empty()) return true;
    if (waited >= timeout_ms) return false;
    Pause(100);
  }
}

// x, y, width, height of a window on the screen.
inline std::vector<int> Geometry(const std::string& window) {
  auto r = XCall({"/usr/bin/xdotool", "getwindowgeometry", "--shell", window});
  std::map<std::string, int> v;
  for (const std::string& l : SplitLines(r.out)) {
    const auto eq = l.find('=');
    if (eq != std::string::npos) v[l.substr(0, eq)] = std::atoi(l.c_str() + eq + 1);
  }
  return {v["X"], v["Y"], v["WIDTH"], v["HEIGHT"]};
}

// A click at a point given from the window's top left.
inline bool ClickIn(const std::string& window, int x, int y) {
  const std::vector<int> g = Geometry(window);
  return XCall({"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(g[0] + x), std::to_string(g[1] + y),
                "click", "1"})
             .exit_code == 0;
}

// A click at a point {x, y} of the screen, the keys `modifiers` (xdotool
// key names) held down meanwhile; false for anything but a point.
inline bool ClickAt(const std::vector<int>& point, const std::vector<std::string>& modifiers = {}) {
  if (point.size() != 2) return false;
  std::vector<std::string> argv = {"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(point[0]),
                                   std::to_string(point[1])};
  for (const auto& m : modifiers) argv.insert(argv.end(), {"keydown", m});
  argv.insert(argv.end(), {"click", "1"});
  for (const auto& m : modifiers) argv.insert(argv.end(), {"keyup", m});
  return XCall(argv).exit_code == 0;
}

// The screen centre {x, y} of the first widget `id` (depth first) in a
// widget tree file (--dump-tree, --trees-on-show), waiting up to 10 s for
// the file, then `settle_ms` for the window it shows to settle; empty when
// the tree holds no such widget.
inline std::vector<int> Centre(const std::filesystem::path& tree, const std::string& id, int settle_ms = 200) {
  for (int i = 0; i < 100 && !std::filesystem::exists(tree); ++i) Pause(100);
  Pause(settle_ms);
  const char* script =
      "import json, sys\n"
      "def walk(n, x, y):\n"
      "    g = n['geometry']\n"
      "    if n['id'] == sys.argv[2]:\n"
      "        print(x + g[0] + g[2] // 2, y + g[1] + g[3] // 2)\n"
      "        sys.exit(0)\n"
      "    for c in n.get('children', []):\n"
      "        walk(c, x + g[0], y + g[1])\n"
      "walk(json.load(open(sys.argv[1])), 0, 0)\n"
      "sys.exit(1)\n";
  const RunResult r = XCall({"/usr/bin/python3", "-c", script, tree.string(), id});
  if (r.exit_code != 0) return {};
  const std::string xy = SplitLines(r.out)[0];
  const auto space = xy.find(' ');
  if (space == std::string::npos) return {};
  return {std::atoi(xy.c_str()), std::atoi(xy.c_str() + space + 1)};
}

// Text typed into the focused window, `delay_ms` between its keys.
inline bool Type(const std::string& text, int delay_ms = 20) {
  return XCall({"/usr/bin/xdotool", "type", "--delay", std::to_string(delay_ms), text}).exit_code == 0;
}

// Keys pressed one after the other, 60 ms apart.
inline bool Keys(const std::vector<std::string>& keys) {
  std::vector<std::string> argv = {"/usr/bin/xdotool", "key", "--delay", "60"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  return XCall(argv).exit_code == 0;
}

// Asks the window manager's way for the window to close (WM_DELETE_WINDOW).
inline bool SendDeleteWindow(const std::string& window) {
  const char* script =
      "import sys\n"
      "from Xlib import display, X\n"
      "from Xlib.protocol import event\n"
      "d = display.Display()\n"
      "w = d.create_resource_object('window', int(sys.argv[1]))\n"
      "p = d.intern_atom('WM_PROTOCOLS')\n"
      "e = event.ClientMessage(window=w, client_type=p,\n"
      "    data=(32, [d.intern_atom('WM_DELETE_WINDOW'), X.CurrentTime, 0, 0, 0]))\n"
      "w.send_event(e, event_mask=X.NoEventMask)\n"
      "d.flush()\n";
  return XCall({"/usr/bin/python3", "-c", script, window}).exit_code == 0;
}

// A program started in the background in a test folder: HOME at
// <folder>/home, its output in <folder>/out.txt and <folder>/err.txt.  One
// still running at the end of its test is killed, so a test that stops
// early leaves no window behind for the next one.
struct Program {
  qn_platform::ChildProcess process;
  Program() = default;
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program() {
    if (process.running()) {
      process.Kill(9);
      process.Wait(5000);
    }
  }
  // `argv` started in `dir`; `env` adds "NAME=value" entries beside HOME.
  bool Start(const TempDir& dir, const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    qn_platform::SpawnOptions o;
    o.cwd = dir.path().string();
    o.stdout_path = (dir / "out.txt").string();
    o.stderr_path = (dir / "err.txt").string();
    o.env = {"HOME=" + (dir / "home").string()};
    o.env.insert(o.env.end(), env.begin(), env.end());
    return process.Start(argv, o);
  }
};

}  // namespace qn_test::x
