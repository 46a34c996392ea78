/*
 * Turns argv into a StartOptions in one left-to-right pass; a word that ends the reading leaves
 * the rest unread and keeps what was collected before it.
 */
#include "download/downloadwinconsole/command_line.h"

#include <cstring>

StartOptions ParseCommandLine(int argc, const char* const argv[]) {
  StartOptions o;
  // Slot 0 is filled even for an empty argv, so the first plain word is at index 1.
  o.shell_words.push_back(argc > 0 && argv[0] ? argv[0] : "");
  for (int i = 1; i < argc; ++i) {
    const std::string w = argv[i];
    if (w == "-download") {
      o.start_mode = kStartDownload;
      o.channel_name = "Scrivet" + std::string("Gui Channel");
      // With nothing after "-gatescope_file", i + 2 equals argc and the name stays empty.
      if (i + 2 < argc && std::strcmp(argv[i + 1], "-gatescope_file") == 0) o.gatescope_file = argv[i + 2];
      break;
    }
    if (w == "-device_chain") {
      o.start_mode = kStartDeviceChain;
      o.channel_name = "Nexorel" + std::string("Gui Channel");
      break;
    }
    if (w == "-qsx_margin_analysis") {
      o.start_mode = kStartMarginAnalysis;
      o.channel_name = "QSX Margin Analysis" + std::string("Gui Channel");
      break;
    }
    if (w == "-nogui") {
      o.start_mode = kStartConsole;
      break;
    }
    if (w == "-gui") {
      o.start_mode = kStartLauncher;
      break;
    }
    if (w == "-v" || w == "-version") {
      o.show_version = true;
      break;
    }
    if (w == "-log") {
      if (i + 1 >= argc) {
        o.log_name_missing = true;
        break;
      }
      // The increment keeps the name from being read as a switch; a later -log replaces it.
      o.log_file = argv[++i];
      continue;
    }
    o.shell_words.push_back(w);
  }
  return o;
}
