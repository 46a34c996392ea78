// Console line editor: reads one line with in-place editing, a history of
// earlier lines (saved to a file with Ctrl-S), incremental reverse search
// (Ctrl-R), completion supplied by a callback and cycled with Tab, a folder
// listing when completion finds nothing, and hints drawn after the text.
//
// The editor works on bytes; a typed character is stored as its Latin-1
// code (characters outside Latin-1 are not inserted).  When standard input
// or output is not a terminal it prints the prompt and reads a plain line.
// It is used from one thread only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/shell/editor_terminal.h"

// Candidates of one completion; each one is a whole replacement line.
struct CompletionList {
  std::vector<std::string> lines;
};

using CompletionCallback = void (*)(const char* line, size_t cursor, CompletionList& list, void* user_data);
// Returns the hint text (or nullptr for none); color is preset to -1 and
// bold to 0, the callback may change both.
using HintsCallback = const char* (*)(const char* line, int* color, int* bold, void* user_data);
// True for history entries that must not be written to a file.
using HistoryFilter = bool (*)(const std::string& entry);

// Reads one line.  std::nullopt at the end of input (Ctrl-D on an empty
// line, or the end of a non-terminal standard input).
std::optional<std::string> LineEditorRead(const std::string& prompt);

// History: 1 when the entry was added, 0 when it was not (a maximum of 0,
// or equal to the newest entry).
int LineEditorAddHistory(const std::string& line);
const std::vector<std::string>& LineEditorGetHistory();
void LineEditorClearHistory();
// 0 (and nothing changed) for a maximum below 1, else 1.
int LineEditorSetHistoryMaxLen(int max_len);
// 0, or -1 when the file cannot be opened.
int LineEditorLoadHistory(const std::string& path);
// 0, or -1 when the file cannot be written.  Entries for which the history
// filter returns true are left out.
int LineEditorSaveHistory(const std::string& path);
void LineEditorSetHistoryFilter(HistoryFilter filter);
// File that Ctrl-S saves to (".history" in the current folder by default).
void LineEditorSetHistoryFile(const std::string& path);

// Escaping of one history file line ("\\", "\n", "\r") and its reverse.
std::string EscapeHistoryLine(std::string_view entry);
std::string UnescapeHistoryLine(std::string_view line);

CompletionCallback LineEditorSetCompletionCallback(CompletionCallback callback, void* user_data);
void LineEditorSetHintsCallback(HintsCallback callback, void* user_data);
void LineEditorAddCompletion(CompletionList& list, const std::string& line);
// The same, taking the text over (no copy of it is left behind).
void LineEditorAddCompletion(CompletionList& list, std::string&& line);

void LineEditorSetMultiLine(bool on);

// Replaces the terminal (tests use a scripted one); nullptr restores the
// process's own terminal on standard input and output.
void LineEditorSetTerminal(EditorTerminal* terminal);
