// The line editor's terminal on the process's standard input and output.
#pragma once

#include "ui/shell/editor_terminal.h"

// True when standard input and output are both terminals that can edit
// (TERM is not "dumb").
bool StdTerminalAvailable();
// The process-wide terminal object over file descriptors 0 and 1.
EditorTerminal& StdTerminal();
