// The framework's test program (qn_gui_harness) as the tests that drive it
// from outside run it: its path in the build, and a helper program (xdotool,
// python3, sqlite3) run from its argument vector with the default options.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace gui_test {

inline std::filesystem::path Harness() { return qn_test::BuildDir() / "tests" / "qn_gui_harness"; }

// A recording split before its last line when that line is the close of
// window `id` (the window manager's close that ended the recording): the
// lines before it, and that line (empty when the recording ends otherwise).
// A replay plays its own lines between the two, and the close ends it.
struct EndingClose {
  std::string body, close;
};
inline EndingClose SplitEndingClose(const std::string& script, const std::string& id) {
  const std::string line = "close_window -id \"" + id + "\"\n";
  if (script.size() >= line.size() && script.compare(script.size() - line.size(), line.size(), line) == 0)
    return {script.substr(0, script.size() - line.size()), line};
  return {script, std::string()};
}

inline qn_test::RunResult Tool(const std::vector<std::string>& argv) {
  return qn_test::RunProgram(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()));
}

}  // namespace gui_test
