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

inline qn_test::RunResult Tool(const std::vector<std::string>& argv) {
  return qn_test::RunProgram(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()));
}

}  // namespace gui_test
