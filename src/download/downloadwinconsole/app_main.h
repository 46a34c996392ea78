// Process entry and application main of qn_commands_prompt.
#pragma once

#include <string>

// The process entry: default start mode, crash handler, application main.
int processMain(int argc, char** argv);
// The application main; returns only in the GUI modes.
int runApplication(int argc, char** argv);
// "Release: 1.2.2" a newline and "Build: 190657".
std::string versionText();
// Registered with atexit: command layer, message catalogue, log (once).
void exitRoutine();
