// The console shell: the read-evaluate loop of console mode.
//
// Lines are read with the line editor (ui/shell/linenoise.h), which gets a
// completion callback (options, command names, file names) and a hints
// callback (usage text, the names behind the last completion).  A line
// whose first word is a program command is evaluated in the main thread's
// interpreter; a line whose first word is another Tcl command is evaluated
// and its result written as a log line; any other line goes to /bin/sh.
#pragma once

#include <tcl.h>

#include <set>
#include <string>
#include <vector>

#include "ui/shell/linenoise.h"

// Names behind the last completion, shown once by the next hint.
struct ShellCandidates {
  bool pending = false;
  std::vector<std::string> names;
};

// Runs the loop.  words[0] (the program path) is ignored; the other words
// form the start script: a Tcl `source` of them, each word one list
// element.  Returns at the end of input or on the line "go on": 1 when the
// start script or a line that did not come from a terminal failed (so that
// a script that pipes commands in sees the failure), else 0.
int RunConsoleShell(const std::vector<std::string>& words);

// What an interrupt (Ctrl-C, SIGINT) does while a line runs: request_stop
// asks the running command to stop (it is called from the signal handler,
// so it must be async-signal-safe, such as a store to a lock-free atomic);
// clear_stop drops a request that no command took, before the next line.
// At the prompt Ctrl-C clears the line; a second interrupt within two
// seconds of the first ends the process as an unhandled interrupt does.
struct ShellInterruptHooks {
  void (*request_stop)() = nullptr;
  void (*clear_stop)() = nullptr;
};
void SetShellInterruptHooks(const ShellInterruptHooks& hooks);

// Fills the command words from the registry, installs the callbacks, sets
// the history maximum to 200 and loads ".history".
void InitConsoleShell();

// Runs one (trimmed) line; false when it failed (a Tcl error, or a
// command-processor line with a non-zero exit status).
bool ExecuteShellLine(Tcl_Interp* interp, const std::string& line);

// Editor callbacks; user_data is a ShellCandidates.
void CompleteShellLine(const char* line, size_t cursor, CompletionList& list, void* user_data);
const char* HintShellLine(const char* line, int* color, int* bold, void* user_data);

// The shell's process-wide state.
std::set<std::string>& ShellCommandWords();
const std::set<std::string>& TclBuiltinWords();
ShellCandidates& GetShellCandidates();
// The prompt: the lower-case product short name and " > ".
std::string ShellPrompt();
// The start-script line for the start words (words[0] ignored); empty when
// there are no start words.
std::string BuildStartScriptLine(const std::vector<std::string>& words);

// Helpers.
std::string CommonPrefix(const std::vector<std::string>& names);
std::vector<std::string> CollectCommandNames(const std::string& prefix, size_t max);
std::vector<std::string> CollectCommandOptions(const std::string& command, const std::string& prefix);
std::vector<std::string> CollectFileNames(const std::string& dir, const std::string& prefix, size_t max);
