// Real X input for tests that drive a program's windows from outside its
// process: finding a window by its title, its geometry, clicks and keys
// through xdotool, and the window manager's close (python3-xlib).
#pragma once

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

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

}  // namespace qn_test::x
