// One Tcl interpreter per thread.
//
// A thread's interpreter is created on first use and holds every command of
// the registry and the sqlite3 command.  It is deleted on its own thread when
// that thread ends; ShutdownCommandLayer (exit routine) deletes the calling
// thread's interpreter, then releases the registry and finalises Tcl.
#pragma once

#include <tcl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ui/command_timers.h"

struct TclInterp {
  RtCounter rtcounter;
  Tcl_Interp* interp = nullptr;
};

// The calling thread's interpreter, created on first use.
Tcl_Interp* GetThreadInterp();
// 1 when no interpreter is given, else 0.
int InstallCommands(Tcl_Interp* interp);
// Deletes the calling thread's record (runs at thread end and at shutdown).
void ReleaseThreadInterp();
// Exit routine part of the command layer.
void ShutdownCommandLayer();
// Number of live per-thread interpreters.
size_t GetThreadInterpCount();

// Evaluates a script in the calling thread's interpreter; the result text
// stays in the interpreter.  record = true appends it to the script history
// (unless it equals the last entry).
int EvalTclScript(const std::string& script, bool record = false);
// Evaluates one command whose words are given separately: each word stays
// one Tcl word whatever characters it holds (no script text is built).
int EvalTclWords(const std::vector<std::string>& words);
// Appends a line to the script history (unless it equals the last entry),
// as EvalTclScript's record does: for a line evaluated as words, its text.
void RecordScriptHistory(const std::string& script);
// Copy of the recorded script history.
std::vector<std::string> GetScriptHistory();
// Result text of the calling thread's interpreter.
std::string GetThreadInterpResult();
