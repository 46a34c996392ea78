// Reading of the program's command line.
#pragma once

#include <string>
#include <vector>

// Start modes: 0 launcher, 1 download window, 2 device-chain window,
// 3 margin-analysis window, 4 console shell.
enum StartMode : int {
  kStartLauncher = 0,
  kStartDownload = 1,
  kStartDeviceChain = 2,
  kStartMarginAnalysis = 3,
  kStartConsole = 4,
};

struct StartOptions {
  int start_mode = kStartConsole;
  std::string log_file;        // empty unless "-log" names one
  std::string gatescope_file;  // after "-download -gatescope_file"
  std::string channel_name = "Gui Channel";
  std::vector<std::string> shell_words;  // [0] is the program path
  bool show_version = false;   // "-v" / "-version" was read
  bool log_name_missing = false;  // "-log" was the last word
};

// Reads argv[1..]: the first mode switch chooses the mode and ends reading
// (after "-download" its "-gatescope_file <name>" pair is taken); "-v" or
// "-version" and a "-log" without a name end reading too (the caller acts
// on them); "-log <name>" names the log file; any other word goes to the
// shell.
StartOptions ParseCommandLine(int argc, const char* const argv[]);
